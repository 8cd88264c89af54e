// The DirectX calls too small for a file of their own. Their rows, as every
// DirectX row, name their typed implementations (core/exports/export_rows.txt).
#include "i386/i386.h"
#include "machine/system.h"
#include "windows/core/com_objects.h"
#include "windows/core/dispatcher.h"
#include "windows/core/process.h"
#include "windows/directx/d3d_api.h"
#include "windows/directx/dmusic.h"
#include "windows/directx/dplay.h"
#include "windows/directx/guest_com.h"

namespace windows {

uint32_t ID3_Release(windows_process_t& process, uint32_t self) {
    // Nothing of these objects needs a last step; a pointer that names
    // nothing is answered the same way.
    release_com_object(process, self, {});
    return hresult::ok;
}

uint32_t IRC_GetTime(windows_process_t& process, uint32_t, uint32_t time) {
    if (time == 0) return hresult::invalid_arg;
    // Reference time counts 100 ns units: host ticks scaled by the host
    // clock's frequency, in 128 bits so that no product overflows.
    uint64_t units = 0;
    if (process.system && process.system->host && process.system->tick_frequency)
        units = uint64_t(static_cast<unsigned __int128>(process.system->host->now()) * 10'000'000u /
                         process.system->tick_frequency);
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = uint8_t(units >> (8 * i));
    process.cpu->write_linear(time, bytes, sizeof bytes);
    return hresult::ok;
}

uint32_t IDP3_InitializeConnection(windows_process_t& process, uint32_t, uint32_t) {
    return hresult::dp_unavailable;
}

} // namespace windows
