// DirectDraw's calls: ddraw.dll's creation and enumeration and the methods
// of IDirectDraw (2, 4 and 7), of its surfaces, palettes and clipper and of
// the gamma control. Free functions taking the process first, then the
// call's argument words (for a method the interface pointer, self, first),
// returning the guest's EAX; the export rows name them as "::name". They
// live outside the process class so that a change to one of them rebuilds
// DirectDraw and its few callers rather than everything that includes
// core/process.h.
#pragma once

#include <cstdint>

namespace windows {

class windows_process_t;

// --- Creation and enumeration (directdraw.cpp, dx_entry_points.cpp) ---

// A null out pointer answers E_INVALIDARG; a heap or handle table without
// room E_OUTOFMEMORY with the out pointer 0.
uint32_t DirectDrawCreate(windows_process_t& process, uint32_t guid, uint32_t out, uint32_t outer);
uint32_t DirectDrawCreateEx(windows_process_t& process, uint32_t guid, uint32_t out, uint32_t iid,
                            uint32_t outer);
uint32_t DirectDrawEnumerateA(windows_process_t& process, uint32_t callback, uint32_t context);
uint32_t DirectDrawEnumerateExA(windows_process_t& process, uint32_t callback, uint32_t context,
                                uint32_t flags);
// The DirectDraw information block, built once; its guest address, 0 when
// the heap has no room.
uint32_t build_ddraw_info_block(windows_process_t& process);

// --- IDirectDraw, IDirectDraw2, IDirectDraw4 and IDirectDraw7 (directdraw.cpp) ---

uint32_t IDD_QueryInterface(windows_process_t& process, uint32_t self, uint32_t riid, uint32_t out);
uint32_t IDD_Release(windows_process_t& process, uint32_t self);
uint32_t IDD_EnumDisplayModes(windows_process_t& process, uint32_t self, uint32_t flags, uint32_t description,
                              uint32_t context, uint32_t callback);
uint32_t IDD_FlipToGDISurface(windows_process_t& process, uint32_t self);
uint32_t IDD_GetCaps(windows_process_t& process, uint32_t self, uint32_t driver_caps, uint32_t hel_caps);
uint32_t IDD_GetDisplayMode(windows_process_t& process, uint32_t self, uint32_t description);
uint32_t IDD_GetMonitorFrequency(windows_process_t& process, uint32_t self, uint32_t frequency);
uint32_t IDD_GetVerticalBlankStatus(windows_process_t& process, uint32_t self, uint32_t in_blank);
uint32_t IDD_RestoreDisplayMode(windows_process_t& process, uint32_t self);
uint32_t IDD_SetCooperativeLevel(windows_process_t& process, uint32_t self, uint32_t window, uint32_t flags);
uint32_t IDD_SetDisplayMode(windows_process_t& process, uint32_t self, uint32_t width, uint32_t height,
                            uint32_t bits);
uint32_t IDD_WaitForVerticalBlank(windows_process_t& process, uint32_t self, uint32_t flags, uint32_t event);
uint32_t IDD2_GetAvailableVidMem(windows_process_t& process, uint32_t self, uint32_t caps, uint32_t total,
                                 uint32_t free);

// --- Surfaces, blits, palettes, the clipper and the gamma control
//     (dd_surface.cpp, dd_blit.cpp, dd_palette.cpp) ---

uint32_t IDD_CreateSurface(windows_process_t& process, uint32_t self, uint32_t description, uint32_t out,
                           uint32_t outer);
uint32_t IDD4_CreateSurface(windows_process_t& process, uint32_t self, uint32_t description, uint32_t out,
                            uint32_t outer);
uint32_t IDD7_CreateSurface(windows_process_t& process, uint32_t self, uint32_t description, uint32_t out,
                            uint32_t outer);
uint32_t IDD_CreatePalette(windows_process_t& process, uint32_t self, uint32_t flags, uint32_t colours,
                           uint32_t out, uint32_t outer);
uint32_t IDDS_QueryInterface(windows_process_t& process, uint32_t self, uint32_t riid, uint32_t out);
uint32_t IDDS_Release(windows_process_t& process, uint32_t self);
uint32_t IDDS_IsLost(windows_process_t& process, uint32_t self);
uint32_t IDDS_Restore(windows_process_t& process, uint32_t self);
uint32_t IDDS_GetSurfaceDesc(windows_process_t& process, uint32_t self, uint32_t description);
uint32_t IDDS4_GetSurfaceDesc(windows_process_t& process, uint32_t self, uint32_t description);
uint32_t IDDS_GetPixelFormat(windows_process_t& process, uint32_t self, uint32_t format);
uint32_t IDDS_GetCaps(windows_process_t& process, uint32_t self, uint32_t caps);
uint32_t IDDS_GetDC(windows_process_t& process, uint32_t self, uint32_t dc_out);
uint32_t IDDS_ReleaseDC(windows_process_t& process, uint32_t self, uint32_t dc);
uint32_t IDDS_SetColorKey(windows_process_t& process, uint32_t self, uint32_t flags, uint32_t key);
uint32_t IDDS_Lock(windows_process_t& process, uint32_t self, uint32_t rect, uint32_t description,
                   uint32_t flags, uint32_t event);
uint32_t IDDS4_Lock(windows_process_t& process, uint32_t self, uint32_t rect, uint32_t description,
                    uint32_t flags, uint32_t event);
uint32_t IDDS_Unlock(windows_process_t& process, uint32_t self, uint32_t rect);
uint32_t IDDS_Flip(windows_process_t& process, uint32_t self, uint32_t target, uint32_t flags);
uint32_t IDDS_AddAttachedSurface(windows_process_t& process, uint32_t self, uint32_t attached);
uint32_t IDDS_DeleteAttachedSurface(windows_process_t& process, uint32_t self, uint32_t flags,
                                    uint32_t attached);
uint32_t IDDS_EnumAttachedSurfaces(windows_process_t& process, uint32_t self, uint32_t context,
                                   uint32_t callback);
uint32_t IDDS_GetAttachedSurface(windows_process_t& process, uint32_t self, uint32_t caps, uint32_t out);
uint32_t IDDS_GetBltStatus(windows_process_t& process, uint32_t self, uint32_t flags);
uint32_t IDDS_GetFlipStatus(windows_process_t& process, uint32_t self, uint32_t flags);
uint32_t IDDS_Blt(windows_process_t& process, uint32_t self, uint32_t dest_rect, uint32_t source,
                  uint32_t source_rect, uint32_t flags, uint32_t effects);
uint32_t IDDS7_BltFast(windows_process_t& process, uint32_t self, uint32_t x, uint32_t y, uint32_t source,
                       uint32_t source_rect, uint32_t transfer);
uint32_t IDDS_SetPalette(windows_process_t& process, uint32_t self, uint32_t palette);
uint32_t IDDS_GetClipper(windows_process_t& process, uint32_t self, uint32_t out);
uint32_t IDDP_SetEntries(windows_process_t& process, uint32_t self, uint32_t flags, uint32_t start,
                         uint32_t count, uint32_t entries);
uint32_t IDDP_Release(windows_process_t& process, uint32_t self);
uint32_t IDDGC_GetGammaRamp(windows_process_t& process, uint32_t self, uint32_t flags, uint32_t ramp);
uint32_t IDDGC_SetGammaRamp(windows_process_t& process, uint32_t self, uint32_t flags, uint32_t ramp);
uint32_t IDDGC_Release(windows_process_t& process, uint32_t self);
uint32_t IDDC_Release(windows_process_t& process, uint32_t self);

} // namespace windows
