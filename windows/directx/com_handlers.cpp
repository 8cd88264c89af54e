// The DirectX handlers: one adapter that reads a call's argument dwords and
// hands them to its implementation, the handlers that are their own
// implementation, and the registration lists of the COM method table and of
// the ddraw, dsound, dinput, dsetup and dplayx exports.
#include "windows/directx/com_handlers.h"

#include <tuple>
#include <utility>

#include "i386/i386.h"
#include "machine/system.h"
#include "windows/core/com_objects.h"
#include "windows/core/dispatcher.h"
#include "windows/core/process.h"
#include "windows/directx/guest_com.h"

namespace windows {

namespace {

template <class F>
struct directx_traits;
template <class... A>
struct directx_traits<uint32_t (windows_process_t::*)(A...)> {
    static constexpr size_t arguments = sizeof...(A);
};

} // namespace

template <auto implementation, unsigned slots>
uint32_t windows_process_t::directx_adapter(const api_export_t&) {
    constexpr size_t parameters = directx_traits<decltype(implementation)>::arguments;
    constexpr size_t count = slots ? slots : parameters;
    static_assert(count >= parameters, "a handler hands on no more values than it reads");
    // COM handlers always use the 32-bit ESP; the arguments are read in
    // ascending order, before anything else happens.
    const uint32_t esp = cpu->regs[4];
    uint32_t values[count + 2] = {};
    for (size_t i = 0; i < count; ++i)
        values[i] = cpu->read_linear32(esp + 4 + 4 * uint32_t(i));
    trace_api_call(*this, log, values[0], values[1]);
    return [&]<size_t... k>(std::index_sequence<k...>) {
        return (this->*implementation)(values[k]...);
    }(std::make_index_sequence<parameters>{});
}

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
        units = uint64_t(static_cast<unsigned __int128>(system->host->now()) * 10'000'000u / system->tick_frequency);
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

// COM rows: every row naming one of these handlers is served.
#define DIRECTX_COM_HANDLERS(X)                                                                                \
    X(IDD_QueryInterface, 3, &wp::directx_adapter<&wp::IDD_QueryInterface>)                                    \
    X(IDD_Release, 1, &wp::directx_adapter<&wp::IDD_Release>)                                                  \
    X(IDD_EnumDisplayModes, 5, &wp::directx_adapter<&wp::IDD_EnumDisplayModes>)                                \
    X(IDD_FlipToGDISurface, 1, &wp::directx_adapter<&wp::IDD_FlipToGDISurface>)                                \
    X(IDD_GetCaps, 3, &wp::directx_adapter<&wp::IDD_GetCaps>)                                                  \
    X(IDD_GetDisplayMode, 2, &wp::directx_adapter<&wp::IDD_GetDisplayMode>)                                    \
    X(IDD_GetMonitorFrequency, 2, &wp::directx_adapter<&wp::IDD_GetMonitorFrequency>)                          \
    X(IDD_GetVerticalBlankStatus, 2, &wp::directx_adapter<&wp::IDD_GetVerticalBlankStatus>)                    \
    X(IDD_RestoreDisplayMode, 1, &wp::directx_adapter<&wp::IDD_RestoreDisplayMode>)                            \
    X(IDD_SetCooperativeLevel, 3, &wp::directx_adapter<&wp::IDD_SetCooperativeLevel>)                          \
    X(IDD_SetDisplayMode, 4, &wp::directx_adapter<&wp::IDD_SetDisplayMode>)                                    \
    /* The later interfaces' form: the refresh rate and flags are read, not used. */                           \
    X(IDD2_SetDisplayMode, 6, (&wp::directx_adapter<&wp::IDD_SetDisplayMode, 6>))                              \
    X(IDD_WaitForVerticalBlank, 3, &wp::directx_adapter<&wp::IDD_WaitForVerticalBlank>)                        \
    X(IDD2_GetAvailableVidMem, 4, &wp::directx_adapter<&wp::IDD2_GetAvailableVidMem>)                          \
    X(ID3_Release, 1, &wp::ID3_Release_handler)                                                                \
    X(IRC_GetTime, 2, &wp::IRC_GetTime_handler)                                                                \
    X(IDP3_InitializeConnection, 3, &wp::IDP3_InitializeConnection_handler)

// ddraw.dll, dsound.dll, dinput.dll, dsetup.dll and dplayx.dll.
#define DIRECTX_EXPORT_HANDLERS(X)                                                                             \
    X(DirectDrawCreate, 3, &wp::directx_adapter<&wp::DirectDrawCreate>)                                        \
    X(DirectDrawCreateEx, 4, &wp::directx_adapter<&wp::DirectDrawCreateEx>)                                    \
    X(DirectDrawEnumerateA, 2, &wp::directx_adapter<&wp::DirectDrawEnumerateA>)                                \
    X(DirectDrawEnumerateExA, 3, &wp::directx_adapter<&wp::DirectDrawEnumerateExA>)                            \
    X(DirectSoundCreate, 3, &wp::directx_adapter<&wp::DirectSoundCreate>)                                      \
    X(DirectSoundEnumerateA, 2, &wp::directx_adapter<&wp::DirectSoundEnumerateA>)                              \
    /* dwVersion is read and not examined. */                                                                  \
    X(DirectInputCreateA, 4, (&wp::directx_adapter<&wp::DirectInputCreateA, 4>))                               \
    X(DirectXSetup, 3, &wp::directx_adapter<&wp::DirectXSetup>)                                                \
    X(DirectPlayEnumerateA, 2, &wp::directx_adapter<&wp::DirectPlayEnumerateA>)                                \
    /* lpData and dwDataSize are read and not used. */                                                         \
    X(DirectPlayLobbyCreateA, 5, (&wp::directx_adapter<&wp::DirectPlayLobbyCreateA, 5>))

#define DIRECTX_BINDING(name, slots, handler) {#name, static_cast<api_handler_t>(handler)},
#define DIRECTX_SHAPE(name, slots, handler) {#name, slots},

const handler_binding_t com_bindings[] = {DIRECTX_COM_HANDLERS(DIRECTX_BINDING)};
const directx_handler_shape_t com_shapes[] = {DIRECTX_COM_HANDLERS(DIRECTX_SHAPE)};
const handler_binding_t export_bindings[] = {DIRECTX_EXPORT_HANDLERS(DIRECTX_BINDING)};
const directx_handler_shape_t export_shapes[] = {DIRECTX_EXPORT_HANDLERS(DIRECTX_SHAPE)};

#undef DIRECTX_BINDING
#undef DIRECTX_SHAPE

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

} // namespace windows
