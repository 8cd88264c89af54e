// Code pages: every code page a program names is Windows-1252 (CP_UTF8
// included, whose bytes are therefore not decoded), and so is the answer of
// GetACP and GetOEMCP. The conversions take one unit per byte both ways, so
// a string's unit count and byte count are always equal; the byte table is
// the marshallers' own.
#include "windows/kernel/code_pages.h"

#include <array>
#include <optional>
#include <string>

#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_strings.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/errors.h"
#include "windows/kernel/kernel_api.h"
#include "windows/kernel/string_functions.h"

namespace windows {

namespace {

constexpr uint8_t default_character = '?';

// CPINFO: MaxCharSize (dword), DefaultChar (2 bytes), LeadByte (12 bytes).
constexpr std::array<uint8_t, 18> cpinfo_1252 = {1, 0, 0, 0, default_character, 0};

} // namespace

bool is_served_code_page(uint32_t code_page) {
    return code_page == 0 || code_page == 1 || code_page == 3 || code_page == code_page_ansi;
}

conversion_outcome_t conversion_outcome(uint32_t source, uint32_t destination_size, bool has_destination) {
    if (destination_size == 0) return {source, false, false};
    if (destination_size >= source && has_destination) return {source, true, false};
    return {0, false, true};
}

// Both conversions measure the source, then convert and store it a piece at
// a time: what the host holds does not grow with the count a program names.
uint32_t MultiByteToWideChar(windows_process_t& process, uint32_t, uint32_t, uint32_t source,
                             int32_t source_count, uint32_t destination, uint32_t destination_size) {
    // Below -1 a count names no string: refused rather than read as a
    // buffer of up to 4 GB.
    if (source_count < -1 || !counted_span_fits(process, source, source_count, 1)) {
        process.set_last_error(error_invalid_parameter);
        return 0;
    }
    if (source_count == 0) return 0;
    const std::optional<uint32_t> length = guest_text_length(*process.cpu, source, source_count, false);
    if (!length) return 0;
    // A terminated source is converted and counted with its terminator.
    const bool terminated = source_count < 0;
    const conversion_outcome_t outcome =
        conversion_outcome(*length + terminated, destination_size, destination != 0);
    if (outcome.insufficient) process.set_last_error(error_insufficient_buffer);
    if (outcome.write) {
        guest_text_reader_t reader(*process.cpu, source, source_count, false);
        uint32_t out = destination;
        for (std::u16string_view piece = reader.next(); !piece.empty(); piece = reader.next()) {
            process.cpu->write_linear(out, piece.data(), uint32_t(2 * piece.size()));
            if (process.cpu->pending_vector) return 0;
            out += uint32_t(2 * piece.size());
        }
        if (reader.faulted()) return 0;
        if (terminated) process.cpu->write_linear16(out, 0);
    }
    return outcome.result;
}

uint32_t WideCharToMultiByte(windows_process_t& process, uint32_t, uint32_t, uint32_t source,
                             int32_t source_count, uint32_t destination, uint32_t destination_size,
                             uint32_t default_char, uint32_t) {
    if (source_count < -1 || !counted_span_fits(process, source, source_count, 2)) {
        process.set_last_error(error_invalid_parameter);
        return 0;
    }
    if (source_count == 0) return 0;
    const std::optional<uint32_t> length = guest_text_length(*process.cpu, source, source_count, true);
    if (!length) return 0;
    const bool terminated = source_count < 0;
    const conversion_outcome_t outcome =
        conversion_outcome(*length + terminated, destination_size, destination != 0);
    if (outcome.insufficient) process.set_last_error(error_insufficient_buffer);
    if (outcome.write) {
        // lpUsedDefaultChar is never written: programs that test it find
        // what they stored there.
        const uint8_t fallback = default_char ? process.cpu->read_linear8(default_char) : default_character;
        guest_text_reader_t reader(*process.cpu, source, source_count, true);
        uint32_t out = destination;
        for (std::u16string_view piece = reader.next(); !piece.empty(); piece = reader.next()) {
            const std::string bytes = wide_to_cp1252_string(piece, fallback);
            process.cpu->write_linear(out, bytes.data(), uint32_t(bytes.size()));
            if (process.cpu->pending_vector) return 0;
            out += uint32_t(bytes.size());
        }
        if (reader.faulted()) return 0;
        if (terminated) process.cpu->write_linear8(out, 0);
    }
    return outcome.result;
}

uint32_t GetCPInfo(windows_process_t& process, uint32_t code_page, uint32_t info) {
    if (!is_served_code_page(code_page))
        fatal_report(process.machine, "GetCP info called for code page other than 1252");
    process.cpu->write_linear(info, cpinfo_1252.data(), uint32_t(cpinfo_1252.size()));
    return 1;
}

// GetACP and GetOEMCP.
uint32_t GetACP(windows_process_t& process) {
    return code_page_ansi;
}

uint32_t IsValidCodePage(windows_process_t& process, uint32_t code_page) {
    return is_served_code_page(code_page) ? 1 : 0;
}

} // namespace windows
