// kernel32's string routines: the lstr family, CompareString, GetStringTypeW,
// LCMapStringW and MulDiv. An A function and its W twin differ only in the
// marshaller: A text passes through Windows-1252 both ways, so its characters
// compare by their Unicode values, not their bytes.
#include "windows/kernel/string_functions.h"

#include <algorithm>

#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_strings.h"
#include "windows/core/handler_registry.h"
#include "windows/core/process.h"

namespace windows {

namespace {

constexpr uint32_t error_invalid_parameter = 87;
constexpr uint32_t error_insufficient_buffer = 122;
constexpr uint32_t ct_ctype1 = 1;

char16_t fold_lower(char16_t unit) {
    return unit >= u'A' && unit <= u'Z' ? char16_t(unit + 0x20) : unit;
}

bool in_range(char16_t c, char16_t first, char16_t last) {
    return c >= first && c <= last;
}

// One side of a comparison of guest strings: a counted string of more than a
// piece is read a piece at a time, so that a count of hundreds of megabytes
// costs no host copy of that size (and a difference early in it ends the
// reading there); anything else is read whole, as its reader does.
class guest_string_pieces_t {
public:
    static constexpr uint32_t piece = 4096;
    static constexpr uint32_t page_fault_vector = 14;

    guest_string_pieces_t(windows_process_t& process, uint32_t address, int32_t count, bool wide)
        : process(process), address(address), wide(wide) {
        if (count > 0 && uint32_t(count) > piece && address >= 0x10000)
            remaining = uint32_t(count);
        else
            text = read(address, count < 0 ? -1 : count);
    }

    // The next unit, or false at the string's end.
    bool next(char16_t& unit) {
        if (at == text.size()) {
            if (remaining == 0) return false;
            const uint32_t n = std::min(remaining, piece);
            text = read(address, int32_t(n));
            address += n * (wide ? 2 : 1);
            remaining -= n;
            at = 0;
            // A piece that met memory the process does not have left the
            // guest a page fault, as reading the string itself would: the
            // string ends there rather than run on in zeros for gigabytes.
            if (process.cpu && process.cpu->pending_vector == page_fault_vector) remaining = 0;
            if (text.empty()) return false;
        }
        unit = text[at++];
        return true;
    }

private:
    qel::wstring_t read(uint32_t from, int32_t count) {
        return wide ? read_guest_string_w(process, from, count) : read_guest_string_a(process, from, count);
    }

    windows_process_t& process;
    uint32_t address;
    bool wide;
    uint32_t remaining = 0; // units still to read in pieces
    qel::wstring_t text;
    size_t at = 0;
};

// compare_string over two guest strings read in pieces.
uint32_t compare_guest_strings(windows_process_t& process, uint32_t first, int32_t first_count, uint32_t second,
                               int32_t second_count, bool wide) {
    guest_string_pieces_t a(process, first, first_count, wide), b(process, second, second_count, wide);
    for (;;) {
        char16_t ca = 0, cb = 0;
        const bool more_a = a.next(ca), more_b = b.next(cb);
        if (!more_a || !more_b) return more_a ? 3 : more_b ? 1 : 2;
        if (ca != cb) return ca < cb ? 1 : 3;
    }
}

} // namespace

// A counted guest string longer than all the memory the process has names no
// string it can hold: the callers refuse it (ERROR_INVALID_PARAMETER) rather
// than make a host copy of gigabytes.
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

uint32_t compare_string(std::u16string_view first, std::u16string_view second) {
    const int order = first.compare(second);
    return order < 0 ? 1 : order > 0 ? 3 : 2;
}

uint16_t character_type1(char16_t unit) {
    const char16_t c = unit & 0xFF;
    uint16_t bits = 0;
    if (in_range(c, u'A', u'Z')) bits |= ctype1::upper | ctype1::alpha;
    if (in_range(c, u'a', u'z')) bits |= ctype1::lower | ctype1::alpha;
    if (in_range(c, u'0', u'9')) bits |= ctype1::digit | ctype1::xdigit;
    if (in_range(c, u'A', u'F') || in_range(c, u'a', u'f')) bits |= ctype1::xdigit;
    if (in_range(c, 0x09, 0x0D) || c == 0x20) bits |= ctype1::space;
    if (in_range(c, 0x21, 0x2F) || in_range(c, 0x3A, 0x40) || in_range(c, 0x5B, 0x60) ||
        in_range(c, 0x7B, 0x7E))
        bits |= ctype1::punct;
    if (c <= 0x1F || c == 0x7F) bits |= ctype1::cntrl;
    if (c == 0x09 || c == 0x20) bits |= ctype1::blank;
    return bits;
}

qel::wstring_t map_case(std::u16string_view text, uint32_t flags) {
    qel::wstring_t out(text);
    for (char16_t& unit : out) {
        if ((flags & lcmap::lowercase) && in_range(unit, u'A', u'Z')) unit = char16_t(unit + 0x20);
        if ((flags & lcmap::uppercase) && in_range(unit, u'a', u'z')) unit = char16_t(unit - 0x20);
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

uint32_t windows_process_t::lstrlenA_handler(const api_export_t&) {
    const uint32_t text = stack_argument(*this, 1);
    trace_api_call(*this, log, text, 0);
    return uint32_t(read_guest_string_a(*this, text).size());
}

uint32_t windows_process_t::lstrlenW_handler(const api_export_t&) {
    const uint32_t text = stack_argument(*this, 1);
    trace_api_call(*this, log, text, 0);
    return uint32_t(read_guest_string_w(*this, text).size());
}

uint32_t windows_process_t::lstrcpyA_handler(const api_export_t&) {
    const uint32_t destination = stack_argument(*this, 1);
    const uint32_t source = stack_argument(*this, 2);
    trace_api_call(*this, log, destination, source);
    const qel::wstring_t text = read_guest_string_a(*this, source);
    write_guest_string_a(*this, destination, uint32_t(text.size() + 1), text);
    return destination;
}

uint32_t windows_process_t::lstrcpyW_handler(const api_export_t&) {
    const uint32_t destination = stack_argument(*this, 1);
    const uint32_t source = stack_argument(*this, 2);
    trace_api_call(*this, log, destination, source);
    const qel::wstring_t text = read_guest_string_w(*this, source);
    write_guest_string_w(*this, destination, uint32_t(text.size() + 1), text);
    return destination;
}

uint32_t windows_process_t::lstrcpynA_handler(const api_export_t&) {
    const uint32_t destination = stack_argument(*this, 1);
    const uint32_t source = stack_argument(*this, 2);
    const uint32_t limit = stack_argument(*this, 3);
    trace_api_call(*this, log, destination, source);
    const qel::wstring_t text = read_guest_string_a(*this, source);
    // Unsigned: a negative limit limits nothing.
    write_guest_string_a(*this, destination, std::min(uint32_t(text.size() + 1), limit), text);
    return destination;
}

uint32_t windows_process_t::lstrcpynW_handler(const api_export_t&) {
    const uint32_t destination = stack_argument(*this, 1);
    const uint32_t source = stack_argument(*this, 2);
    const uint32_t limit = stack_argument(*this, 3);
    trace_api_call(*this, log, destination, source);
    const qel::wstring_t text = read_guest_string_w(*this, source);
    write_guest_string_w(*this, destination, std::min(uint32_t(text.size() + 1), limit), text);
    return destination;
}

uint32_t windows_process_t::lstrcatA(uint32_t destination, uint32_t source) {
    // Both are read before anything is written: overlapping arguments join
    // their contents as they were at the call.
    qel::wstring_t text = read_guest_string_a(*this, destination);
    text += read_guest_string_a(*this, source);
    write_guest_string_a(*this, destination, uint32_t(text.size() + 1), text);
    return destination;
}

uint32_t windows_process_t::lstrcatW(uint32_t destination, uint32_t source) {
    qel::wstring_t text = read_guest_string_w(*this, destination);
    text += read_guest_string_w(*this, source);
    write_guest_string_w(*this, destination, uint32_t(text.size() + 1), text);
    return destination;
}

uint32_t windows_process_t::lstrcmpA(uint32_t first, uint32_t second) {
    return uint32_t(
        compare_lstr(read_guest_string_a(*this, first), read_guest_string_a(*this, second), false));
}

uint32_t windows_process_t::lstrcmpiA(uint32_t first, uint32_t second) {
    return uint32_t(
        compare_lstr(read_guest_string_a(*this, first), read_guest_string_a(*this, second), true));
}

uint32_t windows_process_t::lstrcmpW(uint32_t first, uint32_t second) {
    return uint32_t(
        compare_lstr(read_guest_string_w(*this, first), read_guest_string_w(*this, second), false));
}

uint32_t windows_process_t::lstrcmpiW(uint32_t first, uint32_t second) {
    return uint32_t(
        compare_lstr(read_guest_string_w(*this, first), read_guest_string_w(*this, second), true));
}

uint32_t windows_process_t::CompareStringA(uint32_t, uint32_t, uint32_t first, int32_t first_count,
                                           uint32_t second, int32_t second_count) {
    if (!counted_span_fits(*this, first, first_count, 1) ||
        !counted_span_fits(*this, second, second_count, 1)) {
        set_last_error(error_invalid_parameter);
        return 0;
    }
    return compare_guest_strings(*this, first, first_count, second, second_count, false);
}

uint32_t windows_process_t::CompareStringW(uint32_t, uint32_t, uint32_t first, int32_t first_count,
                                           uint32_t second, int32_t second_count) {
    if (!counted_span_fits(*this, first, first_count, 2) ||
        !counted_span_fits(*this, second, second_count, 2)) {
        set_last_error(error_invalid_parameter);
        return 0;
    }
    return compare_guest_strings(*this, first, first_count, second, second_count, true);
}

uint32_t windows_process_t::GetStringTypeW(uint32_t info_type, uint32_t source, int32_t count,
                                           uint32_t types) {
    if (info_type != ct_ctype1)
        fatal_report(machine, "Unsupported string type %d in GetStringTypeW", info_type);
    if (!counted_span_fits(*this, source, count, 2)) {
        set_last_error(error_invalid_parameter);
        return 0;
    }
    qel::wstring_t text = read_guest_string_w(*this, source, count < 0 ? -1 : count);
    // A terminated source is classified up to and including its terminator.
    if (count < 0) text.push_back(0);
    for (size_t i = 0; i < text.size(); ++i)
        cpu->write_linear16(types + uint32_t(2 * i), character_type1(text[i]));
    return 1;
}

uint32_t windows_process_t::LCMapStringW(uint32_t, uint32_t flags, uint32_t source, int32_t count,
                                         uint32_t destination, uint32_t destination_size) {
    const uint32_t unsupported = flags & ~(lcmap::lowercase | lcmap::uppercase);
    if (unsupported) fatal_report(machine, "Unsupported flags %Xh\n", unsupported);
    if (!counted_span_fits(*this, source, count, 2)) {
        set_last_error(error_invalid_parameter);
        return 0;
    }
    const qel::wstring_t mapped = map_case(read_guest_string_w(*this, source, count < 0 ? -1 : count), flags);
    const uint32_t length = uint32_t(mapped.size());
    if (destination_size == 0) return length;
    if (destination_size >= length && destination) {
        // No terminator: the result is exactly the mapped units.
        cpu->write_linear(destination, mapped.data(), 2 * length);
        return length;
    }
    set_last_error(error_insufficient_buffer);
    return 0;
}

uint32_t windows_process_t::lstrcatA_handler(const api_export_t&) {
    const uint32_t a = stack_argument(*this, 1), b = stack_argument(*this, 2);
    trace_api_call(*this, log, a, b);
    return lstrcatA(a, b);
}

uint32_t windows_process_t::lstrcatW_handler(const api_export_t&) {
    const uint32_t a = stack_argument(*this, 1), b = stack_argument(*this, 2);
    trace_api_call(*this, log, a, b);
    return lstrcatW(a, b);
}

uint32_t windows_process_t::lstrcmpA_handler(const api_export_t&) {
    const uint32_t a = stack_argument(*this, 1), b = stack_argument(*this, 2);
    trace_api_call(*this, log, a, b);
    return lstrcmpA(a, b);
}

uint32_t windows_process_t::lstrcmpiA_handler(const api_export_t&) {
    const uint32_t a = stack_argument(*this, 1), b = stack_argument(*this, 2);
    trace_api_call(*this, log, a, b);
    return lstrcmpiA(a, b);
}

uint32_t windows_process_t::lstrcmpW_handler(const api_export_t&) {
    const uint32_t a = stack_argument(*this, 1), b = stack_argument(*this, 2);
    trace_api_call(*this, log, a, b);
    return lstrcmpW(a, b);
}

uint32_t windows_process_t::lstrcmpiW_handler(const api_export_t&) {
    const uint32_t a = stack_argument(*this, 1), b = stack_argument(*this, 2);
    trace_api_call(*this, log, a, b);
    return lstrcmpiW(a, b);
}

uint32_t windows_process_t::CompareStringA_handler(const api_export_t&) {
    const uint32_t locale = stack_argument(*this, 1), flags = stack_argument(*this, 2);
    trace_api_call(*this, log, locale, flags);
    return CompareStringA(locale, flags, stack_argument(*this, 3), int32_t(stack_argument(*this, 4)),
                          stack_argument(*this, 5), int32_t(stack_argument(*this, 6)));
}

uint32_t windows_process_t::CompareStringW_handler(const api_export_t&) {
    const uint32_t locale = stack_argument(*this, 1), flags = stack_argument(*this, 2);
    trace_api_call(*this, log, locale, flags);
    return CompareStringW(locale, flags, stack_argument(*this, 3), int32_t(stack_argument(*this, 4)),
                          stack_argument(*this, 5), int32_t(stack_argument(*this, 6)));
}

uint32_t windows_process_t::GetStringTypeW_handler(const api_export_t&) {
    const uint32_t info_type = stack_argument(*this, 1), source = stack_argument(*this, 2);
    trace_api_call(*this, log, info_type, source);
    return GetStringTypeW(info_type, source, int32_t(stack_argument(*this, 3)), stack_argument(*this, 4));
}

uint32_t windows_process_t::LCMapStringW_handler(const api_export_t&) {
    const uint32_t locale = stack_argument(*this, 1), flags = stack_argument(*this, 2);
    trace_api_call(*this, log, locale, flags);
    return LCMapStringW(locale, flags, stack_argument(*this, 3), int32_t(stack_argument(*this, 4)),
                        stack_argument(*this, 5), stack_argument(*this, 6));
}

uint32_t windows_process_t::MulDiv_handler(const api_export_t&) {
    const int32_t number = int32_t(stack_argument(*this, 1));
    const int32_t numerator = int32_t(stack_argument(*this, 2));
    const int32_t denominator = int32_t(stack_argument(*this, 3));
    trace_api_call(*this, log, uint32_t(number), uint32_t(denominator));
    return uint32_t(mul_div(number, numerator, denominator));
}

namespace {

constexpr handler_binding_t string_bindings[] = {
    {"lstrlenA", &windows_process_t::lstrlenA_handler},
    {"lstrlenW", &windows_process_t::lstrlenW_handler},
    {"lstrcpyA", &windows_process_t::lstrcpyA_handler},
    {"lstrcpyW", &windows_process_t::lstrcpyW_handler},
    {"lstrcpynA", &windows_process_t::lstrcpynA_handler},
    {"lstrcpynW", &windows_process_t::lstrcpynW_handler},
    {"lstrcatA", &windows_process_t::lstrcatA_handler},
    {"lstrcatW", &windows_process_t::lstrcatW_handler},
    {"lstrcmpA", &windows_process_t::lstrcmpA_handler},
    {"lstrcmpW", &windows_process_t::lstrcmpW_handler},
    {"lstrcmpiA", &windows_process_t::lstrcmpiA_handler},
    {"lstrcmpiW", &windows_process_t::lstrcmpiW_handler},
    {"CompareStringA", &windows_process_t::CompareStringA_handler},
    {"CompareStringW", &windows_process_t::CompareStringW_handler},
    {"GetStringTypeW", &windows_process_t::GetStringTypeW_handler},
    {"LCMapStringW", &windows_process_t::LCMapStringW_handler},
    {"MulDiv", &windows_process_t::MulDiv_handler},
};

} // namespace

std::span<const handler_binding_t> string_export_handlers() {
    return string_bindings;
}

} // namespace windows
