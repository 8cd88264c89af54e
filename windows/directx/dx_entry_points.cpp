// The enumerations of ddraw.dll, dsound.dll and dplayx.dll: each calls the
// guest's callback once for the one emulated driver (none for DirectPlay),
// with addresses inside a block built once per process.
#include <cstring>
#include <vector>

#include "i386/i386.h"
#include "qel/little_endian.h"
#include "windows/core/guest_calls.h"
#include "windows/core/process.h"
#include "windows/directx/ddraw_api.h"
#include "windows/directx/directdraw.h"
#include "windows/directx/directx_state.h"
#include "windows/directx/dplay.h"
#include "windows/directx/dsound_api.h"
#include "windows/directx/guest_com.h"

namespace windows {

namespace {

// The DirectSound driver block: 0, the device GUID, the description, the
// module name and the DSCAPS the device reports.
namespace dsound_block {
inline constexpr uint32_t device_guid = 4;
inline constexpr uint32_t description = 20;
inline constexpr uint32_t module_name = 36;
inline constexpr uint32_t caps = 68;
inline constexpr uint32_t size = 164;
} // namespace dsound_block

using qel::le::put32;

} // namespace

uint32_t DirectDrawEnumerateA(windows_process_t& process, uint32_t callback, uint32_t context) {
    if (callback == 0) return hresult::invalid_arg;
    const uint32_t block = build_ddraw_info_block(process);
    if (!block) return hresult::out_of_memory;
    // The primary driver is named by a null GUID here.
    const uint32_t args[4] = {0, block + ddraw_info::description, block + ddraw_info::driver_name, context};
    call_guest32(process, callback, args, 4);
    return hresult::ok;
}

uint32_t DirectDrawEnumerateExA(windows_process_t& process, uint32_t callback, uint32_t context, uint32_t) {
    if (callback == 0) return hresult::invalid_arg;
    const uint32_t block = build_ddraw_info_block(process);
    if (!block) return hresult::out_of_memory;
    // One driver, so the callback's answer ends nothing; the monitor is 0.
    const uint32_t args[5] = {block + ddraw_info::driver_guid, block + ddraw_info::description,
                              block + ddraw_info::driver_name, context, 0};
    call_guest32(process, callback, args, 5);
    return hresult::ok;
}

uint32_t build_dsound_driver_block(windows_process_t& process) {
    if (process.directx_state->dsound_driver_block) return process.directx_state->dsound_driver_block;
    const uint32_t block = process.process_heap ? process.process_heap->alloc_held(dsound_block::size) : 0;
    if (!block) return 0;
    std::vector<uint8_t> bytes(dsound_block::size, 0);
    std::memcpy(bytes.data() + dsound_block::description, "Emulator", 9);
    std::memcpy(bytes.data() + dsound_block::module_name, "Emulated dsound driver", 23);
    uint8_t* caps = bytes.data() + dsound_block::caps;
    put32(caps + 0, 96);        // dwSize
    put32(caps + 4, 0x0F5A);    // dwFlags
    put32(caps + 8, 8000);      // dwMinSecondarySampleRate
    put32(caps + 12, 44100);    // dwMaxSecondarySampleRate
    put32(caps + 16, 1);        // dwPrimaryBuffers
    put32(caps + 68, 0x100000); // dwTotalHwMemBytes
    put32(caps + 72, 0x100000); // dwFreeHwMemBytes
    put32(caps + 76, 0x100000); // dwMaxContigFreeHwMemBytes
    put32(caps + 80, 100);      // dwUnlockTransferRateHwBuffers
    put32(caps + 84, 1);        // dwPlayCpuOverheadSwBuffers
    process.cpu->write_linear(block, bytes.data(), dsound_block::size);
    write_guid(process, block + dsound_block::device_guid, emulated_device_guid(0x03));
    process.directx_state->dsound_driver_block = block;
    return block;
}

uint32_t DirectSoundEnumerateA(windows_process_t& process, uint32_t callback, uint32_t context) {
    if (callback == 0) return hresult::invalid_arg;
    const uint32_t block = build_dsound_driver_block(process);
    if (!block) return hresult::out_of_memory;
    const uint32_t args[4] = {block + dsound_block::device_guid, block + dsound_block::description,
                              block + dsound_block::module_name, context};
    // One device: whatever the callback answers, the enumeration is over.
    call_guest32(process, callback, args, 4);
    return hresult::ok;
}

uint32_t DirectPlayEnumerateA(windows_process_t& process, uint32_t, uint32_t) {
    // No service provider to list: the callback is never called.
    return hresult::ok;
}

} // namespace windows
