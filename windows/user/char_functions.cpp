// USER's character functions and its formatter: upper-casing, stepping
// through strings, OEM-to-ANSI text and wsprintfA/wvsprintfA.
//
// A character is one byte in the A functions and one UTF-16 unit in the W
// functions; no double-byte character sets. Upper-casing follows Windows-1252
// (windows/kernel/code_pages.h).
#include <string>

#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/exports/export_table.h"
#include "windows/core/guest_strings.h"
#include "windows/core/process.h"
#include "windows/kernel/code_pages.h"
#include "windows/services/crt/format_engine.h"
#include "windows/user/user_resource_api.h"

namespace windows {

namespace {

// 256 characters with the NUL: what OemToChar stores at most.
constexpr uint32_t oem_to_char_buffer = 256;
// Windows' wsprintf writes at most 1,024 bytes, and programs size their
// buffers by that.
constexpr uint32_t wsprintf_buffer = 1024;

// Where an upper-casing run must end at the latest: the end of the guest
// allocation the text starts in, or 64 KB on for text elsewhere. Windows
// stops a run into unmapped memory with an access violation; here a count
// such as FFFFFFFFh, or a string without its terminator, would otherwise
// hold the emulation thread for minutes.
uint32_t run_end(const windows_process_t& process, uint32_t text) {
    const va_allocator_t::range_t region = process.address_space.find_region(text, 1);
    if (region.end > text) return region.end;
    return text > 0xFFFFFFFFu - 0x10000 ? 0xFFFFFFFFu : text + 0x10000;
}

// A character given as a value: the whole 16-bit value is the character,
// no low byte is taken alone.
constexpr uint32_t upper_value_a(uint32_t c) {
    return c < 0x100 ? ansi_upper(uint8_t(c)) : c;
}

// The USER32 rows of the formatter (wsprintfA, wvsprintfA) keep the
// Windows limit; the C runtime's rows (sprintf, vsprintf) have none.
bool limited(const api_export_t& row) {
    return row.name && row.name[0] == 'w';
}

// Stores the formatted text and its NUL; the characters stored.
uint32_t store_formatted(windows_process_t& process, uint32_t destination, const format_result_t& result) {
    if (!result.supported) fatal_report(process.machine, "Unsupported sprintf character\n");
    std::string text = wide_to_cp1252_string(result.text);
    // A null buffer receives nothing: the answer is the room the text needs.
    if (!destination) return uint32_t(text.size() + 1);
    text.push_back('\0');
    process.cpu->write_linear(destination, text.data(), uint32_t(text.size()));
    return uint32_t(text.size() - 1);
}

uint32_t store_formatted(windows_process_t& process, const api_export_t& row, uint32_t destination,
                         uint32_t format, uint32_t values) {
    cpu_format_memory_t memory(*process.cpu);
    return store_formatted(
        process, destination,
        format_printf32(memory, format, values, limited(row) ? wsprintf_buffer - 1 : max_format_output));
}

} // namespace

uint32_t CharUpperA(windows_process_t& process, uint32_t text) {
    if (text < 0x10000) return upper_value_a(text & 0xFFFF);
    const uint32_t end = run_end(process, text);
    for (uint32_t p = text; p < end; ++p) {
        const uint8_t c = process.cpu->read_linear8(p);
        if (!c) break;
        if (ansi_upper(c) != c) process.cpu->write_linear8(p, ansi_upper(c));
    }
    return text;
}

uint32_t CharUpperW(windows_process_t& process, uint32_t text) {
    if (text < 0x10000) return ansi_upper_wide(uint16_t(text));
    const uint32_t end = run_end(process, text);
    for (uint32_t p = text; p < end && end - p >= 2; p += 2) {
        const uint16_t c = process.cpu->read_linear16(p);
        if (!c) break;
        if (ansi_upper_wide(c) != c) process.cpu->write_linear16(p, ansi_upper_wide(c));
    }
    return text;
}

uint32_t CharUpperBuffA(windows_process_t& process, uint32_t text, uint32_t length) {
    const uint32_t room = run_end(process, text) - text;
    for (uint32_t i = 0; i < length && i < room; ++i) {
        const uint8_t c = process.cpu->read_linear8(text + i);
        if (ansi_upper(c) != c) process.cpu->write_linear8(text + i, ansi_upper(c));
    }
    return length;
}

uint32_t CharUpperBuffW(windows_process_t& process, uint32_t text, uint32_t length) {
    const uint32_t room = (run_end(process, text) - text) / 2;
    for (uint32_t i = 0; i < length && i < room; ++i) {
        const uint16_t c = process.cpu->read_linear16(text + 2 * i);
        if (ansi_upper_wide(c) != c) process.cpu->write_linear16(text + 2 * i, ansi_upper_wide(c));
    }
    return length;
}

uint32_t CharNextA(windows_process_t& process, uint32_t text) {
    return process.cpu->read_linear8(text) ? text + 1 : text;
}

uint32_t CharNextW(windows_process_t& process, uint32_t text) {
    return process.cpu->read_linear16(text) ? text + 2 : text;
}

uint32_t CharPrevA(windows_process_t& process, uint32_t start, uint32_t current) {
    return start < current - 1 ? current - 1 : start;
}

uint32_t CharPrevW(windows_process_t& process, uint32_t start, uint32_t current) {
    return start < current - 2 ? current - 2 : start;
}

uint32_t OemToCharA(windows_process_t& process, uint32_t source, uint32_t destination) {
    // The whole source is read before anything is stored, so the two may be
    // one buffer. Bytes 81h, 8Dh, 8Fh, 90h and 9Dh, which Windows-1252 leaves
    // undefined, read as the control characters of the same value and are
    // written back as those bytes: the text is not cut at them.
    const qel::wstring_t text = read_guest_string_a(process, source);
    write_guest_string_a(process, destination, oem_to_char_buffer, text);
    return 1;
}

uint32_t OemToCharW(windows_process_t& process, uint32_t source, uint32_t destination) {
    if (source == destination) return 0;
    const qel::wstring_t text = read_guest_string_a(process, source);
    write_guest_string_w(process, destination, oem_to_char_buffer, text);
    return 1;
}

uint32_t wsprintfA(windows_process_t& process, const api_export_t& row, uint32_t destination,
                   uint32_t format) {
    // The values follow the two fixed arguments on the caller's stack.
    return store_formatted(process, row, destination, format, process.cpu->regs[4] + 12);
}

uint32_t wvsprintfA(windows_process_t& process, const api_export_t& row, uint32_t destination,
                    uint32_t format, uint32_t values) {
    return store_formatted(process, row, destination, format, values);
}

uint32_t wsprintf16(windows_process_t& process, uint32_t destination, uint32_t format, uint32_t values) {
    cpu_format_memory_t memory(*process.cpu);
    const far_to_linear_t linear = [&process](uint16_t selector, uint16_t offset) {
        return seg_off_to_linear(process, selector, offset);
    };
    return store_formatted(process, destination,
                           format_wsprintf16(memory, format, values, linear, wsprintf_buffer - 1));
}

} // namespace windows
