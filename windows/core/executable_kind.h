// Kind tests on the first bytes of a program file (at most 4096 of them):
// whether it is a 16-bit NE program, and whether it is a Windows program at
// all (NE or PE). Both read through the bounds-checking reader, so a header
// too short for a field they must read raises qel::safe_buffer_error_t
// ("Out of bounds reading size %d from offset %d/%d").
#pragma once

#include <cstdint>
#include <vector>

namespace windows {

// "MZ", relocation-table offset 40h, and "NE" at e_lfanew (which, plus 64,
// lies below the byte count).
bool is_ne_executable(const std::vector<uint8_t>& header);
// NE, or "MZ" with "PE\0\0" at e_lfanew (whose 20-byte file header lies
// below the byte count); the relocation-table offset is not tested.
bool is_windows_executable(const std::vector<uint8_t>& header);

} // namespace windows
