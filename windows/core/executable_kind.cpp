#include "windows/core/executable_kind.h"
#include "windows/core/win_constants/kernel.h"

#include "qel/safe_buffer.h"

namespace windows {

namespace {
constexpr uint64_t relocation_offset_field = 24;
constexpr uint64_t new_header_field = 60;
} // namespace

bool is_ne_executable(const std::vector<uint8_t>& header) {
    const qel::safe_buffer_t bytes(header);
    if (bytes.read_u16le(0) != image_dos_signature) return false;
    // Windows programs put their relocation table right after the 64-byte
    // DOS header; a DOS program's e_lfanew field is not reliable.
    if (bytes.read_u16le(relocation_offset_field) != 0x40) return false;
    const uint32_t new_header = bytes.read_u32le(new_header_field);
    // The sum is 32-bit as the header field is: a huge e_lfanew wraps and is
    // then caught by the bounds-checked read below.
    if (!(uint32_t(new_header + 64) < bytes.size())) return false;
    return bytes.read_u16le(new_header) == image_os2_signature;
}

bool is_windows_executable(const std::vector<uint8_t>& header) {
    if (is_ne_executable(header)) return true;
    const qel::safe_buffer_t bytes(header);
    if (bytes.read_u16le(0) != image_dos_signature) return false;
    const uint32_t new_header = bytes.read_u32le(new_header_field);
    if (!(uint32_t(new_header + 20) < bytes.size())) return false;
    return bytes.read_u32le(new_header) == image_nt_signature;
}

} // namespace windows
