// The DirectX handlers: the shared adapter (core/export_adapter.h) for the
// typed implementations, the handlers that are their own
// implementation, and the registration lists of the COM method table and of
// the ddraw, dsound, dinput, dsetup and dplayx exports.
#include "windows/directx/com_handlers.h"

#include "i386/i386.h"
#include "machine/system.h"
#include "windows/core/com_objects.h"
#include "windows/core/dispatcher.h"
#include "windows/core/export_adapter.h"
#include "windows/core/process.h"
#include "windows/directx/dinput.h"
#include "windows/directx/dmusic.h"
#include "windows/directx/dplay.h"
#include "windows/directx/guest_com.h"

namespace windows {

uint32_t windows_process_t::ID3_Release_handler(const api_export_t&) {
    const uint32_t self = stack_argument(*this, 1);
    trace_api_call2(*this, log, self);
    // Nothing of these objects needs a last step; a pointer that names
    // nothing is answered the same way.
    release_com_object(*this, self, {});
    return hresult::ok;
}

uint32_t windows_process_t::IRC_GetTime_handler(const api_export_t&) {
    const uint32_t self = stack_argument(*this, 1);
    const uint32_t time = stack_argument(*this, 2);
    trace_api_call(*this, log, self, time);
    if (time == 0) return hresult::invalid_arg;
    // Reference time counts 100 ns units: host ticks scaled by the host
    // clock's frequency, in 128 bits so that no product overflows.
    uint64_t units = 0;
    if (system && system->host && system->tick_frequency)
        units = uint64_t(static_cast<unsigned __int128>(system->host->now()) * 10'000'000u /
                         system->tick_frequency);
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = uint8_t(units >> (8 * i));
    cpu->write_linear(time, bytes, sizeof bytes);
    return hresult::ok;
}

uint32_t windows_process_t::IDP3_InitializeConnection_handler(const api_export_t&) {
    const uint32_t self = stack_argument(*this, 1);
    const uint32_t connection = stack_argument(*this, 2);
    stack_argument(*this, 3);
    trace_api_call(*this, log, self, connection);
    return hresult::dp_unavailable;
}

namespace {

using wp = windows_process_t;

// COM rows: every row naming one of these handlers is served. ADAPTED rows
// hand their values to the implementation of that name (the slots read: its
// parameter count, unless given); OWN rows have a handler of their own.
#define DIRECTX_COM_HANDLERS(ADAPTED, OWN)                                                                   \
    ADAPTED(IDD_QueryInterface, IDD_QueryInterface, 0)                                                       \
    ADAPTED(IDD_Release, IDD_Release, 0)                                                                     \
    ADAPTED(IDD_EnumDisplayModes, IDD_EnumDisplayModes, 0)                                                   \
    ADAPTED(IDD_FlipToGDISurface, IDD_FlipToGDISurface, 0)                                                   \
    ADAPTED(IDD_GetCaps, IDD_GetCaps, 0)                                                                     \
    ADAPTED(IDD_GetDisplayMode, IDD_GetDisplayMode, 0)                                                       \
    ADAPTED(IDD_GetMonitorFrequency, IDD_GetMonitorFrequency, 0)                                             \
    ADAPTED(IDD_GetVerticalBlankStatus, IDD_GetVerticalBlankStatus, 0)                                       \
    ADAPTED(IDD_RestoreDisplayMode, IDD_RestoreDisplayMode, 0)                                               \
    ADAPTED(IDD_SetCooperativeLevel, IDD_SetCooperativeLevel, 0)                                             \
    ADAPTED(IDD_SetDisplayMode, IDD_SetDisplayMode, 0)                                                       \
    /* The later interfaces' form: the refresh rate and flags are read, not used. */                         \
    ADAPTED(IDD2_SetDisplayMode, IDD_SetDisplayMode, 6)                                                      \
    ADAPTED(IDD_WaitForVerticalBlank, IDD_WaitForVerticalBlank, 0)                                           \
    ADAPTED(IDD2_GetAvailableVidMem, IDD2_GetAvailableVidMem, 0)                                             \
    ADAPTED(IDD_CreateSurface, IDD_CreateSurface, 0)                                                         \
    ADAPTED(IDD4_CreateSurface, IDD4_CreateSurface, 0)                                                       \
    ADAPTED(IDD7_CreateSurface, IDD7_CreateSurface, 0)                                                       \
    ADAPTED(IDD_CreatePalette, IDD_CreatePalette, 0)                                                         \
    ADAPTED(IDDS_QueryInterface, IDDS_QueryInterface, 0)                                                     \
    ADAPTED(IDDS_Release, IDDS_Release, 0)                                                                   \
    ADAPTED(IDDS_IsLost, IDDS_IsLost, 0)                                                                     \
    ADAPTED(IDDS_Restore, IDDS_Restore, 0)                                                                   \
    ADAPTED(IDDS_GetSurfaceDesc, IDDS_GetSurfaceDesc, 0)                                                     \
    ADAPTED(IDDS4_GetSurfaceDesc, IDDS4_GetSurfaceDesc, 0)                                                   \
    ADAPTED(IDDS_GetPixelFormat, IDDS_GetPixelFormat, 0)                                                     \
    ADAPTED(IDDS_GetCaps, IDDS_GetCaps, 0)                                                                   \
    ADAPTED(IDDS_GetDC, IDDS_GetDC, 0)                                                                       \
    ADAPTED(IDDS_ReleaseDC, IDDS_ReleaseDC, 0)                                                               \
    ADAPTED(IDDS_SetColorKey, IDDS_SetColorKey, 0)                                                           \
    ADAPTED(IDDS_Lock, IDDS_Lock, 0)                                                                         \
    ADAPTED(IDDS4_Lock, IDDS4_Lock, 0)                                                                       \
    ADAPTED(IDDS_Unlock, IDDS_Unlock, 0)                                                                     \
    ADAPTED(IDDS_Flip, IDDS_Flip, 0)                                                                         \
    ADAPTED(IDDS_AddAttachedSurface, IDDS_AddAttachedSurface, 0)                                             \
    ADAPTED(IDDS_DeleteAttachedSurface, IDDS_DeleteAttachedSurface, 0)                                       \
    ADAPTED(IDDS_EnumAttachedSurfaces, IDDS_EnumAttachedSurfaces, 0)                                         \
    ADAPTED(IDDS_GetAttachedSurface, IDDS_GetAttachedSurface, 0)                                             \
    ADAPTED(IDDS_GetBltStatus, IDDS_GetBltStatus, 0)                                                         \
    ADAPTED(IDDS_GetFlipStatus, IDDS_GetFlipStatus, 0)                                                       \
    ADAPTED(IDDS_Blt, IDDS_Blt, 0)                                                                           \
    ADAPTED(IDDS7_BltFast, IDDS7_BltFast, 0)                                                                 \
    ADAPTED(IDDS_SetPalette, IDDS_SetPalette, 0)                                                             \
    ADAPTED(IDDS_GetClipper, IDDS_GetClipper, 0)                                                             \
    ADAPTED(IDDP_SetEntries, IDDP_SetEntries, 0)                                                             \
    ADAPTED(IDDP_Release, IDDP_Release, 0)                                                                   \
    ADAPTED(IDDGC_GetGammaRamp, IDDGC_GetGammaRamp, 0)                                                       \
    ADAPTED(IDDGC_SetGammaRamp, IDDGC_SetGammaRamp, 0)                                                       \
    ADAPTED(IDDGC_Release, IDDGC_Release, 0)                                                                 \
    ADAPTED(IDDC_Release, IDDC_Release, 0)                                                                   \
    ADAPTED(IDS_Release, IDS_Release, 0)                                                                     \
    ADAPTED(IDS_CreateSoundBuffer, IDS_CreateSoundBuffer, 0)                                                 \
    ADAPTED(IDS_GetCaps, IDS_GetCaps, 0)                                                                     \
    ADAPTED(IDS_DuplicateSoundBuffer, IDS_DuplicateSoundBuffer, 0)                                           \
    ADAPTED(IDS_SetCooperativeLevel, IDS_SetCooperativeLevel, 0)                                             \
    ADAPTED(IDSB_QueryInterface, IDSB_QueryInterface, 0)                                                     \
    ADAPTED(IDSB_Release, IDSB_Release, 0)                                                                   \
    ADAPTED(IDSB_GetCaps, IDSB_GetCaps, 0)                                                                   \
    ADAPTED(IDSB_GetCurrentPosition, IDSB_GetCurrentPosition, 0)                                             \
    ADAPTED(IDSB_GetFormat, IDSB_GetFormat, 0)                                                               \
    ADAPTED(IDSB_GetVolume, IDSB_GetVolume, 0)                                                               \
    ADAPTED(IDSB_GetStatus, IDSB_GetStatus, 0)                                                               \
    ADAPTED(IDSB_Lock, IDSB_Lock, 0)                                                                         \
    ADAPTED(IDSB_Play, IDSB_Play, 0)                                                                         \
    ADAPTED(IDSB_SetCurrentPosition, IDSB_SetCurrentPosition, 0)                                             \
    ADAPTED(IDSB_SetFormat, IDSB_SetFormat, 0)                                                               \
    ADAPTED(IDSB_SetVolume, IDSB_SetVolume, 0)                                                               \
    ADAPTED(IDSB_SetPan, IDSB_SetPan, 0)                                                                     \
    ADAPTED(IDSB_SetFrequency, IDSB_SetFrequency, 0)                                                         \
    ADAPTED(IDSB_Stop, IDSB_Stop, 0)                                                                         \
    ADAPTED(IDSB_Unlock, IDSB_Unlock, 0)                                                                     \
    ADAPTED(IDSB_Restore, IDSB_Restore, 0)                                                                   \
    ADAPTED(IDSN_SetNotificationPositions, IDSN_SetNotificationPositions, 0)                                 \
    ADAPTED(ID3_EnumDevices, ID3_EnumDevices, 0)                                                             \
    ADAPTED(ID37_EnumDevices, ID37_EnumDevices, 0)                                                           \
    ADAPTED(ID33_EnumZBufferFormats, ID33_EnumZBufferFormats, 0)                                             \
    ADAPTED(ID3D_EnumTextureFormats, ID3D_EnumTextureFormats, 0)                                             \
    ADAPTED(ID3D3_EnumTextureFormats, ID3D3_EnumTextureFormats, 0)                                           \
    ADAPTED(ID32_CreateDevice, ID32_CreateDevice, 0)                                                         \
    ADAPTED(ID33_CreateDevice, ID33_CreateDevice, 0)                                                         \
    ADAPTED(ID37_CreateDevice, ID37_CreateDevice, 0)                                                         \
    ADAPTED(ID3D_QueryInterface, ID3D_QueryInterface, 0)                                                     \
    ADAPTED(ID3D_Release, ID3D_Release, 0)                                                                   \
    ADAPTED(ID3D_BeginScene, ID3D_BeginScene, 0)                                                             \
    ADAPTED(ID3D_EndScene, ID3D_EndScene, 0)                                                                 \
    ADAPTED(ID3D7_Clear, ID3D7_Clear, 0)                                                                     \
    ADAPTED(ID3D2_GetRenderState, ID3D2_GetRenderState, 0)                                                   \
    ADAPTED(ID3D2_SetRenderState, ID3D2_SetRenderState, 0)                                                   \
    ADAPTED(ID3D2_SetTransform, ID3D2_SetTransform, 0)                                                       \
    ADAPTED(ID3D2_GetTransform, ID3D2_GetTransform, 0)                                                       \
    ADAPTED(ID3D3_SetTexture, ID3D3_SetTexture, 0)                                                           \
    ADAPTED(ID3D3_SetTextureStageState, ID3D3_SetTextureStageState, 0)                                       \
    ADAPTED(ID3D7_SetClipPlane, ID3D7_SetClipPlane, 0)                                                       \
    ADAPTED(ID3D7_SetViewport, ID3D7_SetViewport, 0)                                                         \
    ADAPTED(ID3D7_GetCaps, ID3D7_GetCaps, 0)                                                                 \
    ADAPTED(ID3D7_GetInfo, ID3D7_GetInfo, 0)                                                                 \
    ADAPTED(ID3_CreateViewport, ID3_CreateViewport, 0)                                                       \
    ADAPTED(ID3_CreateMaterial, ID3_CreateMaterial, 0)                                                       \
    ADAPTED(ID3D_AddViewport, ID3D_AddViewport, 0)                                                           \
    ADAPTED(ID3D2_SetCurrentViewport, ID3D2_SetCurrentViewport, 0)                                           \
    ADAPTED(ID3V_SetViewport, ID3V_SetViewport, 0)                                                           \
    ADAPTED(ID3V2_SetViewport2, ID3V2_SetViewport2, 0)                                                       \
    ADAPTED(ID3V_SetBackground, ID3V_SetBackground, 0)                                                       \
    ADAPTED(ID3V3_Clear2, ID3V3_Clear2, 0)                                                                   \
    ADAPTED(ID3M_SetMaterial, ID3M_SetMaterial, 0)                                                           \
    ADAPTED(ID3M_GetHandle, ID3M_GetHandle, 0)                                                               \
    ADAPTED(ID3D_CreateExecuteBuffer, ID3D_CreateExecuteBuffer, 0)                                           \
    ADAPTED(ID3EB_Lock, ID3EB_Lock, 0)                                                                       \
    ADAPTED(ID3EB_Unlock, ID3EB_Unlock, 0)                                                                   \
    ADAPTED(ID3EB_SetExecuteData, ID3EB_SetExecuteData, 0)                                                   \
    ADAPTED(ID3EB_Release, ID3EB_Release, 0)                                                                 \
    ADAPTED(ID37_CreateVertexBuffer, ID37_CreateVertexBuffer, 0)                                             \
    ADAPTED(ID3VB_Lock, ID3VB_Lock, 0)                                                                       \
    ADAPTED(ID3VB_Unlock, ID3VB_Unlock, 0)                                                                   \
    ADAPTED(ID3VB_ProcessVertices, ID3VB_ProcessVertices, 0)                                                 \
    ADAPTED(ID3VB_Release, ID3VB_Release, 0)                                                                 \
    ADAPTED(ID3T_GetHandle, ID3T_GetHandle, 0)                                                               \
    ADAPTED(ID3T_Load, ID3T_Load, 0)                                                                         \
    ADAPTED(ID3D2_DrawPrimitive, ID3D2_DrawPrimitive, 0)                                                     \
    ADAPTED(ID3D2_DrawIndexedPrimitive, ID3D2_DrawIndexedPrimitive, 0)                                       \
    ADAPTED(ID3D3_DrawIndexedPrimitiveStrided, ID3D3_DrawIndexedPrimitiveStrided, 0)                         \
    ADAPTED(ID3D7_DrawIndexedPrimitiveVB, ID3D7_DrawIndexedPrimitiveVB, 0)                                   \
    ADAPTED(ID3D_Execute, ID3D_Execute, 0)                                                                   \
    OWN(ID3_Release, ID3_Release_handler, 1)                                                                 \
    OWN(IRC_GetTime, IRC_GetTime_handler, 2)                                                                 \
    OWN(IDP3_InitializeConnection, IDP3_InitializeConnection_handler, 3)

// ddraw.dll, dsound.dll, dinput.dll, dsetup.dll and dplayx.dll.
#define DIRECTX_EXPORT_HANDLERS(ADAPTED, OWN)                                                                \
    ADAPTED(DirectDrawCreate, DirectDrawCreate, 0)                                                           \
    ADAPTED(DirectDrawCreateEx, DirectDrawCreateEx, 0)                                                       \
    ADAPTED(DirectDrawEnumerateA, DirectDrawEnumerateA, 0)                                                   \
    ADAPTED(DirectDrawEnumerateExA, DirectDrawEnumerateExA, 0)                                               \
    ADAPTED(DirectSoundCreate, DirectSoundCreate, 0)                                                         \
    ADAPTED(DirectSoundEnumerateA, DirectSoundEnumerateA, 0)                                                 \
    /* dwVersion is read and not examined. */                                                                \
    ADAPTED(DirectInputCreateA, DirectInputCreateA, 4)                                                       \
    ADAPTED(DirectXSetup, DirectXSetup, 0)                                                                   \
    ADAPTED(DirectPlayEnumerateA, DirectPlayEnumerateA, 0)                                                   \
    /* lpData and dwDataSize are read and not used. */                                                       \
    ADAPTED(DirectPlayLobbyCreateA, DirectPlayLobbyCreateA, 5)

// The rows of DirectInput, DirectMusic and DirectPlay: free functions,
// bound as their own list.
#define DIRECTX_DEVICE_HANDLERS(FREE)                                                                        \
    FREE(IDI_CreateDevice)                                                                                   \
    FREE(IDI_EnumDevices)                                                                                    \
    FREE(IDID_QueryInterface)                                                                                \
    FREE(IDID_Release)                                                                                       \
    FREE(IDID_GetCapabilities)                                                                               \
    FREE(IDID_GetProperty)                                                                                   \
    FREE(IDID_SetProperty)                                                                                   \
    FREE(IDID_Acquire)                                                                                       \
    FREE(IDID_Unacquire)                                                                                     \
    FREE(IDID_GetDeviceState)                                                                                \
    FREE(IDID_GetDeviceData)                                                                                 \
    FREE(IDID_SetDataFormat)                                                                                 \
    FREE(IDID_SetCooperativeLevel)                                                                           \
    FREE(IDID2_CreateEffect)                                                                                 \
    FREE(IDID2_Poll)                                                                                         \
    FREE(IDM_CreateMusicBuffer)                                                                              \
    FREE(IDM_CreatePort)                                                                                     \
    FREE(IDM_GetDefaultPort)                                                                                 \
    FREE(IDM_SetDirectSound)                                                                                 \
    FREE(IDM_Release)                                                                                        \
    FREE(IDMB_PackStructured)                                                                                \
    FREE(IDMB_Flush)                                                                                         \
    FREE(IDMB_Release)                                                                                       \
    FREE(IDMP_PlayBuffer)                                                                                    \
    FREE(IDMP_GetLatencyClock)                                                                               \
    FREE(IDMP_Activate)                                                                                      \
    FREE(IDMP_Release)                                                                                       \
    FREE(IRC_Release)                                                                                        \
    FREE(IDML_GetObject)                                                                                     \
    FREE(IDML_Release)                                                                                       \
    FREE(IDMC_GetInstrument)                                                                                 \
    FREE(IDMC_Release)                                                                                       \
    FREE(IDMI_Release)                                                                                       \
    FREE(IDP2_Release)                                                                                       \
    FREE(IDP3_EnumConnections)                                                                               \
    FREE(IDPL_QueryInterface)                                                                                \
    FREE(IDPL_GetConnectionSettings)                                                                         \
    FREE(IDPL_Release)

#define DIRECTX_FREE_BINDING(name) {#name, static_cast<api_handler_t>(&wp::export_adapter<&name, 0>)},
#define DIRECTX_FREE_SHAPE(name) {#name, unsigned(implementation_traits<decltype(&name)>::arguments)},

const handler_binding_t device_bindings[] = {DIRECTX_DEVICE_HANDLERS(DIRECTX_FREE_BINDING)};
const directx_handler_shape_t device_shapes[] = {DIRECTX_DEVICE_HANDLERS(DIRECTX_FREE_SHAPE)};

#undef DIRECTX_FREE_BINDING
#undef DIRECTX_FREE_SHAPE

#define DIRECTX_ADAPTED_BINDING(name, implementation, slots)                                                 \
    {#name, static_cast<api_handler_t>(&wp::export_adapter<&wp::implementation, slots>)},
#define DIRECTX_OWN_BINDING(name, handler, slots) {#name, &wp::handler},
#define DIRECTX_ADAPTED_SHAPE(name, implementation, slots) {#name, adapter_reads<&wp::implementation, slots>},
#define DIRECTX_OWN_SHAPE(name, handler, slots) {#name, slots},

const handler_binding_t com_bindings[] = {DIRECTX_COM_HANDLERS(DIRECTX_ADAPTED_BINDING, DIRECTX_OWN_BINDING)};
const directx_handler_shape_t com_shapes[] = {DIRECTX_COM_HANDLERS(DIRECTX_ADAPTED_SHAPE, DIRECTX_OWN_SHAPE)};
const handler_binding_t export_bindings[] = {
    DIRECTX_EXPORT_HANDLERS(DIRECTX_ADAPTED_BINDING, DIRECTX_OWN_BINDING)};
const directx_handler_shape_t export_shapes[] = {
    DIRECTX_EXPORT_HANDLERS(DIRECTX_ADAPTED_SHAPE, DIRECTX_OWN_SHAPE)};

#undef DIRECTX_ADAPTED_BINDING
#undef DIRECTX_OWN_BINDING
#undef DIRECTX_ADAPTED_SHAPE
#undef DIRECTX_OWN_SHAPE

} // namespace

std::span<const handler_binding_t> directx_com_handlers() {
    return com_bindings;
}

std::span<const directx_handler_shape_t> directx_com_handler_shapes() {
    return com_shapes;
}

std::span<const handler_binding_t> directx_export_handlers() {
    return export_bindings;
}

std::span<const directx_handler_shape_t> directx_export_handler_shapes() {
    return export_shapes;
}

std::span<const handler_binding_t> directx_device_com_handlers() {
    return device_bindings;
}

std::span<const directx_handler_shape_t> directx_device_com_handler_shapes() {
    return device_shapes;
}

} // namespace windows
