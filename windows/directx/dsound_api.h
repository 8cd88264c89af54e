// DirectSound's calls: dsound.dll's creation and enumeration and the methods
// of IDirectSound, its buffers and their notification interface. Free
// functions taking the process first, then the call's argument words (for a
// method the interface pointer, self, first), returning the guest's EAX; the
// export rows name them as "::name". A pointer that names no object of the
// row's type answers E_INVALIDARG.
#pragma once

#include <cstdint>

namespace windows {

class windows_process_t;

// --- Creation and enumeration (directsound.cpp, dx_entry_points.cpp) ---

// A null out pointer answers E_INVALIDARG; a heap or handle table without
// room E_OUTOFMEMORY with the out pointer 0.
uint32_t DirectSoundCreate(windows_process_t& process, uint32_t guid, uint32_t out, uint32_t outer);
uint32_t DirectSoundEnumerateA(windows_process_t& process, uint32_t callback, uint32_t context);
// The DirectSound driver block, built once; its guest address, 0 when the
// heap has no room.
uint32_t build_dsound_driver_block(windows_process_t& process);

// --- The object, its buffers and notifications (directsound.cpp, ds_streaming.cpp) ---

uint32_t IDS_Release(windows_process_t& process, uint32_t self);
uint32_t IDS_CreateSoundBuffer(windows_process_t& process, uint32_t self, uint32_t description, uint32_t out,
                               uint32_t outer);
uint32_t IDS_GetCaps(windows_process_t& process, uint32_t self, uint32_t caps);
uint32_t IDS_DuplicateSoundBuffer(windows_process_t& process, uint32_t self, uint32_t original, uint32_t out);
uint32_t IDS_SetCooperativeLevel(windows_process_t& process, uint32_t self, uint32_t window, uint32_t level);
uint32_t IDSB_QueryInterface(windows_process_t& process, uint32_t self, uint32_t riid, uint32_t out);
uint32_t IDSB_Release(windows_process_t& process, uint32_t self);
uint32_t IDSB_GetCaps(windows_process_t& process, uint32_t self, uint32_t caps);
uint32_t IDSB_GetCurrentPosition(windows_process_t& process, uint32_t self, uint32_t play_cursor,
                                 uint32_t write_cursor);
uint32_t IDSB_GetFormat(windows_process_t& process, uint32_t self, uint32_t format, uint32_t allocated,
                        uint32_t written);
uint32_t IDSB_GetVolume(windows_process_t& process, uint32_t self, uint32_t volume);
uint32_t IDSB_GetStatus(windows_process_t& process, uint32_t self, uint32_t status);
uint32_t IDSB_Lock(windows_process_t& process, uint32_t self, uint32_t cursor, uint32_t bytes,
                   uint32_t pointer1, uint32_t bytes1, uint32_t pointer2, uint32_t bytes2, uint32_t flags);
uint32_t IDSB_Play(windows_process_t& process, uint32_t self, uint32_t reserved, uint32_t priority,
                   uint32_t flags);
uint32_t IDSB_SetCurrentPosition(windows_process_t& process, uint32_t self, uint32_t position);
uint32_t IDSB_SetFormat(windows_process_t& process, uint32_t self, uint32_t format);
uint32_t IDSB_SetVolume(windows_process_t& process, uint32_t self, uint32_t volume);
uint32_t IDSB_SetPan(windows_process_t& process, uint32_t self, uint32_t pan);
uint32_t IDSB_SetFrequency(windows_process_t& process, uint32_t self, uint32_t frequency);
uint32_t IDSB_Stop(windows_process_t& process, uint32_t self);
uint32_t IDSB_Unlock(windows_process_t& process, uint32_t self, uint32_t pointer1, uint32_t bytes1,
                     uint32_t pointer2, uint32_t bytes2);
uint32_t IDSB_Restore(windows_process_t& process, uint32_t self);
uint32_t IDSN_SetNotificationPositions(windows_process_t& process, uint32_t self, uint32_t count,
                                       uint32_t positions);

} // namespace windows
