// kernel32's string routines: the lstr family, CompareString, GetStringTypeW,
// LCMapStringW and MulDiv. An A function and its W twin differ only in the
// marshaller: A text passes through Windows-1252 both ways, so its characters
// compare by their Unicode values, not their bytes.
#include "windows/kernel/string_functions.h"
#include "windows/kernel/kernel_api.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_strings.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/kernel.h"

namespace windows {

namespace {

char16_t fold_lower(char16_t unit) {
    return unit >= u'A' && unit <= u'Z' ? char16_t(unit + 0x20) : unit;
}

bool in_range(char16_t c, char16_t first, char16_t last) {
    return c >= first && c <= last;
}

} // namespace

// A counted guest string longer than all the memory the process has names no
// string it can hold: the callers refuse it (ERROR_INVALID_PARAMETER). A count
// below that is read a piece at a time (guest_text_reader_t), so what the host
// holds never grows with it.
bool counted_span_fits(const windows_process_t& process, uint32_t address, int32_t count,
                       uint32_t unit_size) {
    if (count <= 0 || address < 0x10000) return true;
    const uint64_t bytes = uint64_t(uint32_t(count)) * unit_size;
    return uint64_t(address) + bytes <= 0x100000000ull && bytes <= process.address_space.region_bytes;
}

// --- Cores ---------------------------------------------------------------------------------

int32_t compare_lstr(std::u16string_view first, std::u16string_view second, bool ignore_case) {
    for (size_t i = 0;; ++i) {
        char16_t c1 = i < first.size() ? first[i] : 0;
        char16_t c2 = i < second.size() ? second[i] : 0;
        if (ignore_case) {
            c1 = fold_lower(c1);
            c2 = fold_lower(c2);
        }
        if (c1 != c2 || c1 == 0) return c1 < c2 ? -1 : c1 > c2 ? 1 : 0;
    }
}

namespace {

// CompareString's order of two texts handed over a unit at a time (each
// source answers the next unit, or -1 after its last).
template <typename First, typename Second>
uint32_t compare_units(First&& first, Second&& second) {
    for (;;) {
        const int32_t a = first(), b = second();
        if (a != b) return a < b ? 1 : 3;
        if (a < 0) return 2;
    }
}

// The units of a guest text, a piece at a time.
class guest_units_t {
public:
    guest_units_t(i386::i386_t& cpu, uint32_t address, int32_t count, bool wide)
        : reader(cpu, address, count < 0 ? -1 : count, wide) {}
    int32_t operator()() {
        while (at == piece.size()) {
            piece = reader.next();
            at = 0;
            if (piece.empty()) return -1;
        }
        return piece[at++];
    }
    guest_text_reader_t reader;

private:
    std::u16string_view piece;
    size_t at = 0;
};

// The units of a host text.
auto units_of(std::u16string_view text) {
    return [text, at = size_t(0)]() mutable { return at < text.size() ? int32_t(text[at++]) : -1; };
}

} // namespace

uint32_t compare_string(std::u16string_view first, std::u16string_view second) {
    return compare_units(units_of(first), units_of(second));
}

uint16_t character_type1(char16_t unit) {
    const char16_t c = unit & 0xFF;
    uint16_t bits = 0;
    if (in_range(c, u'A', u'Z')) bits |= c1_upper | c1_alpha;
    if (in_range(c, u'a', u'z')) bits |= c1_lower | c1_alpha;
    if (in_range(c, u'0', u'9')) bits |= c1_digit | c1_xdigit;
    if (in_range(c, u'A', u'F') || in_range(c, u'a', u'f')) bits |= c1_xdigit;
    if (in_range(c, 0x09, 0x0D) || c == 0x20) bits |= c1_space;
    if (in_range(c, 0x21, 0x2F) || in_range(c, 0x3A, 0x40) || in_range(c, 0x5B, 0x60) ||
        in_range(c, 0x7B, 0x7E))
        bits |= c1_punct;
    if (c <= 0x1F || c == 0x7F) bits |= c1_cntrl;
    if (c == 0x09 || c == 0x20) bits |= c1_blank;
    return bits;
}

qel::wstring_t map_case(std::u16string_view text, uint32_t flags) {
    qel::wstring_t out(text);
    for (char16_t& unit : out) {
        if ((flags & lcmap_lowercase) && in_range(unit, u'A', u'Z')) unit = char16_t(unit + 0x20);
        if ((flags & lcmap_uppercase) && in_range(unit, u'a', u'z')) unit = char16_t(unit - 0x20);
    }
    return out;
}

int32_t mul_div(int32_t number, int32_t numerator, int32_t denominator) {
    if (denominator == 0) return -1;
    int64_t product = int64_t(number) * int64_t(numerator);
    int64_t divisor = denominator;
    if (divisor < 0) {
        product = -product;
        divisor = -divisor;
    }
    // |product| <= 2^62 and divisor <= 2^31: the sum cannot overflow.
    return int32_t(uint32_t(uint64_t((product + divisor / 2) / divisor)));
}

// --- Handlers ------------------------------------------------------------------------------

uint32_t lstrlenA(windows_process_t& process, uint32_t text) {
    return uint32_t(read_guest_string_a(process, text).size());
}

uint32_t lstrlenW(windows_process_t& process, uint32_t text) {
    return uint32_t(read_guest_string_w(process, text).size());
}

uint32_t lstrcpyA(windows_process_t& process, uint32_t destination, uint32_t source) {
    const qel::wstring_t text = read_guest_string_a(process, source);
    write_guest_string_a(process, destination, uint32_t(text.size() + 1), text);
    return destination;
}

uint32_t lstrcpyW(windows_process_t& process, uint32_t destination, uint32_t source) {
    const qel::wstring_t text = read_guest_string_w(process, source);
    write_guest_string_w(process, destination, uint32_t(text.size() + 1), text);
    return destination;
}

uint32_t lstrcpynA(windows_process_t& process, uint32_t destination, uint32_t source, uint32_t limit) {
    const qel::wstring_t text = read_guest_string_a(process, source);
    // Unsigned: a negative limit limits nothing.
    write_guest_string_a(process, destination, std::min(uint32_t(text.size() + 1), limit), text);
    return destination;
}

uint32_t lstrcpynW(windows_process_t& process, uint32_t destination, uint32_t source, uint32_t limit) {
    const qel::wstring_t text = read_guest_string_w(process, source);
    write_guest_string_w(process, destination, std::min(uint32_t(text.size() + 1), limit), text);
    return destination;
}

uint32_t lstrcatA(windows_process_t& process, uint32_t destination, uint32_t source) {
    // Both are read before anything is written: overlapping arguments join
    // their contents as they were at the call.
    qel::wstring_t text = read_guest_string_a(process, destination);
    text += read_guest_string_a(process, source);
    write_guest_string_a(process, destination, uint32_t(text.size() + 1), text);
    return destination;
}

uint32_t lstrcatW(windows_process_t& process, uint32_t destination, uint32_t source) {
    qel::wstring_t text = read_guest_string_w(process, destination);
    text += read_guest_string_w(process, source);
    write_guest_string_w(process, destination, uint32_t(text.size() + 1), text);
    return destination;
}

uint32_t lstrcmpA(windows_process_t& process, uint32_t first, uint32_t second) {
    return uint32_t(
        compare_lstr(read_guest_string_a(process, first), read_guest_string_a(process, second), false));
}

uint32_t lstrcmpiA(windows_process_t& process, uint32_t first, uint32_t second) {
    return uint32_t(
        compare_lstr(read_guest_string_a(process, first), read_guest_string_a(process, second), true));
}

uint32_t lstrcmpW(windows_process_t& process, uint32_t first, uint32_t second) {
    return uint32_t(
        compare_lstr(read_guest_string_w(process, first), read_guest_string_w(process, second), false));
}

uint32_t lstrcmpiW(windows_process_t& process, uint32_t first, uint32_t second) {
    return uint32_t(
        compare_lstr(read_guest_string_w(process, first), read_guest_string_w(process, second), true));
}

// Both texts are read only as far as the first difference: a count beyond
// the string decides nothing more when the strings differ before its end, and
// a read into memory the program does not have stops with its page fault.
static uint32_t compare_guest_strings(windows_process_t& process, uint32_t first, int32_t first_count,
                                      uint32_t second, int32_t second_count, bool wide) {
    const uint32_t unit_size = wide ? 2 : 1;
    if (!counted_span_fits(process, first, first_count, unit_size) ||
        !counted_span_fits(process, second, second_count, unit_size)) {
        process.set_last_error(error_invalid_parameter);
        return 0;
    }
    guest_units_t a(*process.cpu, first, first_count, wide), b(*process.cpu, second, second_count, wide);
    const uint32_t order = compare_units(a, b);
    return a.reader.faulted() || b.reader.faulted() ? 0 : order;
}

uint32_t CompareStringA(windows_process_t& process, uint32_t, uint32_t, uint32_t first, int32_t first_count,
                        uint32_t second, int32_t second_count) {
    return compare_guest_strings(process, first, first_count, second, second_count, false);
}

uint32_t CompareStringW(windows_process_t& process, uint32_t, uint32_t, uint32_t first, int32_t first_count,
                        uint32_t second, int32_t second_count) {
    return compare_guest_strings(process, first, first_count, second, second_count, true);
}

uint32_t GetStringTypeW(windows_process_t& process, uint32_t info_type, uint32_t source, int32_t count,
                        uint32_t types) {
    if (info_type != ct_ctype1)
        fatal_report(process.machine, "Unsupported string type %d in GetStringTypeW", info_type);
    if (!counted_span_fits(process, source, count, 2)) {
        process.set_last_error(error_invalid_parameter);
        return 0;
    }
    guest_text_reader_t reader(*process.cpu, source, count < 0 ? -1 : count, true);
    std::vector<uint16_t> bits;
    uint32_t out = types;
    for (std::u16string_view piece = reader.next(); !piece.empty(); piece = reader.next()) {
        bits.assign(piece.size(), 0);
        for (size_t i = 0; i < piece.size(); ++i)
            bits[i] = character_type1(piece[i]);
        process.cpu->write_linear(out, bits.data(), uint32_t(2 * bits.size()));
        if (process.cpu->pending_vector) return 0;
        out += uint32_t(2 * bits.size());
    }
    if (reader.faulted()) return 0;
    // A terminated source is classified up to and including its terminator.
    if (count < 0) process.cpu->write_linear16(out, character_type1(0));
    return 1;
}

uint32_t LCMapStringW(windows_process_t& process, uint32_t, uint32_t flags, uint32_t source, int32_t count,
                      uint32_t destination, uint32_t destination_size) {
    const uint32_t unsupported = flags & ~(lcmap_lowercase | lcmap_uppercase);
    if (unsupported) fatal_report(process.machine, "Unsupported flags %Xh\n", unsupported);
    if (!counted_span_fits(process, source, count, 2)) {
        process.set_last_error(error_invalid_parameter);
        return 0;
    }
    const int32_t length_argument = count < 0 ? -1 : count;
    const std::optional<uint32_t> length = guest_text_length(*process.cpu, source, length_argument, true);
    if (!length) return 0;
    if (destination_size == 0) return *length;
    if (destination_size >= *length && destination) {
        // No terminator: the result is exactly the mapped units.
        guest_text_reader_t reader(*process.cpu, source, length_argument, true);
        uint32_t out = destination;
        for (std::u16string_view piece = reader.next(); !piece.empty(); piece = reader.next()) {
            const qel::wstring_t mapped = map_case(piece, flags);
            process.cpu->write_linear(out, mapped.data(), uint32_t(2 * mapped.size()));
            if (process.cpu->pending_vector) return 0;
            out += uint32_t(2 * mapped.size());
        }
        return reader.faulted() ? 0 : *length;
    }
    process.set_last_error(error_insufficient_buffer);
    return 0;
}

uint32_t MulDiv(windows_process_t& process, int32_t number, int32_t numerator, int32_t denominator) {
    return uint32_t(mul_div(number, numerator, denominator));
}

} // namespace windows
