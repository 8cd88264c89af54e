// The Win16 call frame's conversions that need the process.
#include "windows/win16/frame.h"

#include "windows/core/guest_strings.h"
#include "windows/win16/win16_state.h"

namespace windows {

uint32_t frame16_t::linear(uint32_t offset) const {
    return far_to_linear(process.descriptor_host, dword(offset));
}

uint32_t frame16_t::module(uint32_t offset) const {
    return module_handle32(process, word(offset));
}

uint32_t module_handle32(windows_process_t& process, uint16_t handle) {
    // An absent key stays absent no more: it is entered as 0, as Windows'
    // own lookup of an unknown instance would leave it.
    return process.win16_state->instances.try_emplace(handle, 0).first->second;
}

} // namespace windows
