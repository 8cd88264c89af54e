// What a program learns about the system it runs on. Every answer is fixed,
// nothing comes from the host, so a game sees the same machine everywhere:
// Windows 5.0 build 1000 with the service-pack text "Emulated", one
// Pentium-class processor (type 586) with MMX and the time-stamp counter,
// the computer "BRANOX", and atoms named by their number.
#include <array>
#include <cstring>
#include <string>

#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_strings.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/kernel.h"
#include "windows/core/win_constants/structures.h"
#include "windows/kernel/kernel_api.h"

namespace windows {

namespace {

constexpr uint32_t major_version = 5;
constexpr uint32_t minor_version = 0;
constexpr uint32_t build_number = 1000;
// VER_PLATFORM_WIN32_WINDOWS: programs that test for NT take the paths
// written for the consumer systems, which ask less of the environment.
constexpr uint32_t platform_id = ver_platform_win32_windows;
constexpr char service_pack_text[] = "Emulated";
constexpr uint16_t service_pack_major = 1;

// OSVERSIONINFO: five dwords, then the service pack's 128 characters.
constexpr uint32_t version_text_offset = 20;
constexpr uint32_t version_text_characters = 128;

constexpr uint32_t page_size = 4096;
// The range in which a process's memory is handed out.
constexpr uint32_t minimum_application_address = 0x100000;
constexpr uint32_t maximum_application_address = 0x7FFFFFFF;
constexpr uint16_t processor_level = 15;

constexpr char16_t computer_name[] = u"BRANOX";

void put_u16(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void put_u32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

} // namespace

uint32_t GetVersionEx(windows_process_t& process, uint32_t information, bool wide) {
    const uint32_t size = process.cpu->read_linear32(information);
    const bool served = wide ? size == osversioninfow_size || size == osversioninfoexw_size
                             : size == osversioninfoa_size || size == osversioninfoexa_size;
    if (!served) {
        process.set_last_error(error_invalid_parameter);
        return 0;
    }
    std::array<uint8_t, osversioninfoexw_size> block{};
    put_u32(&block[0], size);
    put_u32(&block[4], major_version);
    put_u32(&block[8], minor_version);
    put_u32(&block[12], build_number);
    put_u32(&block[16], platform_id);
    const uint32_t unit = wide ? 2 : 1;
    for (size_t i = 0; service_pack_text[i]; ++i)
        block[version_text_offset + unit * i] = uint8_t(service_pack_text[i]);
    // The extended part: wServicePackMajor, wServicePackMinor, wSuiteMask,
    // wProductType, wReserved.
    const uint32_t extended = version_text_offset + unit * version_text_characters;
    put_u16(&block[extended], service_pack_major);
    block[extended + 6] = ver_nt_workstation;
    // Exactly the size the program gave: the extended fields only for the
    // extended structure.
    process.cpu->write_linear(information, block.data(), size);
    return 1;
}

uint32_t GetComputerName(windows_process_t& process, uint32_t buffer, uint32_t size_pointer, bool wide) {
    const uint32_t size = process.cpu->read_linear32(size_pointer);
    const uint32_t count = wide ? write_guest_string_w(process, buffer, size, computer_name)
                                : write_guest_string_a(process, buffer, size, computer_name);
    process.cpu->write_linear32(size_pointer, count);
    return size >= count ? 1 : 0;
}

uint32_t GlobalGetAtomName(windows_process_t& process, uint32_t atom, uint32_t buffer, uint32_t size,
                           bool wide) {
    // No atom table: every value names itself.
    qel::wstring_t name = u"#";
    wstring_append_decimal(name, atom);
    return wide ? write_guest_string_w(process, buffer, size, name)
                : write_guest_string_a(process, buffer, size, name);
}

// --- Exported calls ----------------------------------------------------------------------

uint32_t GetVersion(windows_process_t& process) {
    // Major version in the low byte, minor in the next; bit 31 clear.
    return major_version | minor_version << 8;
}

uint32_t GetVersionExA(windows_process_t& process, uint32_t information) {
    return GetVersionEx(process, information, false);
}

uint32_t GetVersionExW(windows_process_t& process, uint32_t information) {
    return GetVersionEx(process, information, true);
}

uint32_t GetSystemInfo(windows_process_t& process, uint32_t information) {
    uint8_t block[system_info_size] = {};
    // wProcessorArchitecture 0 (Intel) and wReserved stay zero.
    put_u32(block + 4, page_size);
    put_u32(block + 8, minimum_application_address);
    put_u32(block + 12, maximum_application_address);
    put_u32(block + 16, 1); // dwActiveProcessorMask
    put_u32(block + 20, 1); // dwNumberOfProcessors
    put_u32(block + 24, processor_intel_pentium);
    // The allocation granularity is the page: memory is handed out page by page.
    put_u32(block + 28, page_size);
    put_u16(block + 32, processor_level);
    // wProcessorRevision stays zero.
    process.cpu->write_linear(information, block, sizeof block);
    return 0;
}

uint32_t GetComputerNameA(windows_process_t& process, uint32_t buffer, uint32_t size_pointer) {
    return GetComputerName(process, buffer, size_pointer, false);
}

uint32_t GetComputerNameW(windows_process_t& process, uint32_t buffer, uint32_t size_pointer) {
    return GetComputerName(process, buffer, size_pointer, true);
}

uint32_t IsProcessorFeaturePresent(windows_process_t& process, uint32_t feature) {
    return feature == pf_mmx_instructions_available || feature == pf_rdtsc_instruction_available ? 1 : 0;
}

uint32_t GlobalGetAtomNameA(windows_process_t& process, uint32_t atom, uint32_t buffer, uint32_t size) {
    return GlobalGetAtomName(process, atom, buffer, size, false);
}

uint32_t GlobalGetAtomNameW(windows_process_t& process, uint32_t atom, uint32_t buffer, uint32_t size) {
    return GlobalGetAtomName(process, atom, buffer, size, true);
}

} // namespace windows
