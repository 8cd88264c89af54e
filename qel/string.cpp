/*
 * Implements the string class template for char and char16_t on top of the standard basic_string,
 * adding editing and slicing that tolerate out-of-range and negative positions, trimming by
 * character sets, number parsing and printing, printf-style formatting, UTF-8 and UTF-16
 * conversion, and two case-insensitive orders. Position arguments are int32_t and go through
 * resolve_position, so negatives count back from the end and every result is clamped into the
 * string. Number output runs through append_number, and formatting runs through format_into after
 * translate_size_prefixes has rewritten any "I64" prefix. The explicit instantiations at the end
 * are the only place the member definitions are emitted.
 */
#include "qel/string.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <memory>

namespace qel {

namespace {

// Negative positions count from the end; the result is clamped to 0..length.
size_t resolve_position(int32_t position, size_t length) {
    // Works in int64_t so adding the length to a negative int32_t cannot overflow. For length 10:
    // -3 gives 7, -20 gives 0, 15 gives 10.
    int64_t p = position;
    if (p < 0) p += static_cast<int64_t>(length);
    if (p < 0) return 0;
    return std::min(static_cast<size_t>(p), length);
}

// The strchr rule: the set's terminating NUL matches a NUL character.
template <typename C>
bool in_set(C ch, const C* set) {
    // The set is compared before its terminator is tested, so a NUL in the string counts as a
    // member of every set.
    for (const C* p = set;; ++p) {
        if (*p == ch) return true;
        if (*p == C(0)) return false;
    }
}

// Measures without a null check, so callers pass null only where they test for it first.
template <typename C>
size_t c_length(const C* s) {
    return std::char_traits<C>::length(s);
}

// Accepts hex digits in either case; a digit is still rejected later when it is not below the base
// in use, so 'a' (10) ends a decimal number.
int digit_value(uint32_t ch) {
    if (ch >= '0' && ch <= '9') return static_cast<int>(ch - '0');
    if (ch >= 'A' && ch <= 'F') return static_cast<int>(ch - 'A' + 10);
    if (ch >= 'a' && ch <= 'f') return static_cast<int>(ch - 'a' + 10);
    return -1;
}

// Digits are produced least significant first into a fixed buffer, then the
// filler and the digits go onto the string most significant first.
template <typename C>
void append_number(std::basic_string<C>& out, uint64_t value, unsigned base, int32_t width, C fill) {
    // Sixty-four slots hold any uint64_t in base 10 or 16. The do-while makes zero print as "0".
    // Example: 255 in base 16, width 4, fill '0' gives buffer "ff", count 2, two fill characters,
    // then "00ff". A width not above the digit count adds no filler.
    static constexpr char digits[] = "0123456789abcdef";
    C buffer[64];
    int count = 0;
    do {
        buffer[count++] = static_cast<C>(digits[value % base]);
        value /= base;
    } while (value != 0);
    if (width > count) out.append(static_cast<size_t>(width - count), fill);
    while (count > 0)
        out.push_back(buffer[--count]);
}

// glibc has no "I64" size prefix; it means what "ll" means. Translation only
// shortens the format, so a format that fits the local buffer still fits.
const char* translate_size_prefixes(const char* fmt, char* local, size_t local_size, std::string& heap) {
    // Formats without "I64" are returned untouched and nothing is copied.
    if (std::strstr(fmt, "I64") == nullptr) return fmt;
    size_t length = std::strlen(fmt);
    char* out;
    // The output is never longer than the input, so `length` characters plus the terminator fit in
    // `local` when length < local_size, and in `heap` through std::string's own terminator slot.
    if (length < local_size) {
        out = local;
    } else {
        heap.assign(length, '\0');
        out = heap.data();
    }
    char* start = out;
    const char* p = fmt;
    while (*p != 0) {
        if (*p != '%') {
            *out++ = *p++;
            continue;
        }
        *out++ = *p++;
        // "%%" is copied whole, so the second '%' is not taken as the start of a conversion.
        if (*p == '%') {
            *out++ = *p++;
            continue;
        }
        // Copies flags, width, precision, '*' and positional '$' characters; the conversion letter
        // that follows is then copied by the outer loop as an ordinary character. Example:
        // "%08I64x" becomes "%08llx".
        while (*p != 0 && std::strchr("-+ #0'123456789.*$", *p) != nullptr)
            *out++ = *p++;
        if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
            *out++ = 'l';
            *out++ = 'l';
            p += 3;
        }
    }
    *out = 0;
    return start;
}

} // namespace

// --- Construction, assignment and access -------------------------------------

template <typename C>
basic_string_t<C>& basic_string_t<C>::assign_string(const basic_string_t& other) {
    base_t::assign(other);
    return *this;
}

template <typename C>
basic_string_t<C>& basic_string_t<C>::assign_chars(const C* chars, int32_t length) {
    // A null pointer or a length of zero or below leaves the string empty rather than failing.
    if (chars == nullptr || length <= 0)
        base_t::clear();
    else
        base_t::assign(chars, static_cast<size_t>(length));
    return *this;
}

template <typename C>
basic_string_t<C>& basic_string_t<C>::take(basic_string_t& other) {
    // Guards self-take. Swapping with a fresh string afterwards makes `other` empty for certain,
    // since a moved-from std::string is only left in a valid but unspecified state.
    if (&other != this) {
        base_t::operator=(std::move(static_cast<base_t&>(other)));
        base_t().swap(other);
    }
    return *this;
}

template <typename C>
basic_string_t<C> basic_string_t<C>::concat(const C* a, const C* b, const C* c) {
    // `a` and `b` are measured without a check, so only `c` may be null. Reserving the sum first
    // means one allocation at most.
    size_t la = c_length(a), lb = c_length(b), lc = c != nullptr ? c_length(c) : 0;
    basic_string_t result;
    result.reserve(la + lb + lc);
    result.append(a, la).append(b, lb);
    if (c != nullptr) result.append(c, lc);
    return result;
}

template <typename C>
const C* basic_string_t<C>::c_str_at(int32_t n) const {
    // Unlike resolve_position, a negative `n` means the start, not a count from the end; an `n`
    // past the end points at the terminator, giving an empty string.
    size_t position = n < 0 ? 0 : std::min(static_cast<size_t>(n), base_t::size());
    return base_t::c_str() + position;
}

// --- Editing --------------------------------------------------------------------

template <typename C>
basic_string_t<C>& basic_string_t<C>::truncate(int32_t n) {
    // The new length is resolved like a position, so on "hello" truncate(-2) gives "hel" and a
    // length past the end changes nothing.
    size_t length = resolve_position(n, base_t::size());
    if (length < base_t::size()) base_t::resize(length);
    return *this;
}

template <typename C>
basic_string_t<C>& basic_string_t<C>::erase(int32_t start, int32_t count) {
    size_t from = resolve_position(start, base_t::size());
    size_t available = base_t::size() - from;
    // A negative count, or one longer than what remains, means everything to the end. Example:
    // erase(-3, -1) on "abcdef" leaves "abc".
    size_t n = (count < 0 || static_cast<size_t>(count) > available) ? available : static_cast<size_t>(count);
    if (n > 0) base_t::erase(from, n);
    return *this;
}

template <typename C>
basic_string_t<C>& basic_string_t<C>::trim_left(const C* set) {
    size_t n = 0;
    while (n < base_t::size() && in_set((*this)[n], set))
        ++n;
    if (n > 0) base_t::erase(0, n);
    return *this;
}

template <typename C>
basic_string_t<C>& basic_string_t<C>::trim_right(const C* set) {
    size_t n = base_t::size();
    while (n > 0 && in_set((*this)[n - 1], set))
        --n;
    // Trimming the right side stops at index 0, so a string made only of set characters becomes
    // empty.
    base_t::resize(n);
    return *this;
}

template <typename C>
basic_string_t<C>& basic_string_t<C>::trim(const C* set) {
    // Trimming the left first means the right pass scans only what is left.
    trim_left(set);
    return trim_right(set);
}

// --- Slicing, searching, replacing ---------------------------------------------

template <typename C>
basic_string_t<C> basic_string_t<C>::substr(int32_t start, int32_t count) const {
    size_t from = resolve_position(start, base_t::size());
    size_t available = base_t::size() - from;
    // Same clamping as erase. Example: substr(-4, 2) on "config" starts at 2 and gives "nf".
    size_t n = (count < 0 || static_cast<size_t>(count) > available) ? available : static_cast<size_t>(count);
    return basic_string_t(base_t::data() + from, n);
}

template <typename C>
void basic_string_t<C>::split_at(int32_t pos, basic_string_t& left, basic_string_t& right,
                                 int32_t skip) const {
    // Both parts are built before either output is written, so this string may
    // be passed as left or right.
    basic_string_t l, r;
    // A negative pos sends the whole string to `right`; a pos at or past the end sends it all to
    // `left`.
    if (pos < 0) {
        r = *this;
    } else if (static_cast<size_t>(pos) >= base_t::size()) {
        l = *this;
    } else {
        l.assign(base_t::data(), static_cast<size_t>(pos));
        // The sum is taken in int64_t so a large skip cannot overflow. Example: "window/bounds"
        // with pos 6 and skip 1 gives "window" and "bounds"; a negative skip is clamped so the
        // right part restarts at index 0.
        int64_t right_start = static_cast<int64_t>(pos) + skip;
        // A right part that would start past the end is empty, never wrapped
        // around into a negative position.
        if (right_start < 0) right_start = 0;
        if (static_cast<size_t>(right_start) < base_t::size())
            r.assign(base_t::data() + right_start, base_t::size() - static_cast<size_t>(right_start));
    }
    left.take(l);
    right.take(r);
}

template <typename C>
int32_t basic_string_t<C>::find(const C* needle, int32_t start) const {
    using traits = std::char_traits<C>;
    size_t length = base_t::size();
    size_t from = resolve_position(start, length);
    size_t needle_length = c_length(needle);
    // An empty needle matches at the resolved start position.
    if (needle_length == 0) return static_cast<int32_t>(from);
    if (needle_length > length || from > length - needle_length) return -1;
    const C* text = base_t::data();
    // traits::find looks for the needle's first character only up to the last position where the
    // whole needle still fits, and each hit is then confirmed with a full compare. Example:
    // "a/b/c".find("/", 2) returns 3.
    size_t last = length - needle_length; // last position where the needle fits
    const C* p = text + from;
    const C* end = text + last + 1;
    while (p < end) {
        p = traits::find(p, static_cast<size_t>(end - p), needle[0]);
        if (p == nullptr) return -1;
        if (traits::compare(p, needle, needle_length) == 0) return static_cast<int32_t>(p - text);
        ++p;
    }
    return -1;
}

template <typename C>
basic_string_t<C>& basic_string_t<C>::replace_all(const C* old_text, const C* new_text) {
    size_t old_length = c_length(old_text);
    if (old_length == 0) return *this;
    // The replacement may point into this string; keep a copy before editing.
    const basic_string_t replacement(new_text);
    size_t position = 0;
    for (;;) {
        position = base_t::find(old_text, position, old_length);
        if (position == npos) break;
        base_t::replace(position, old_length, replacement);
        // Scanning resumes after the inserted text, so a replacement that contains the old text,
        // such as "a" to "aa", is not replaced again and the loop ends.
        position += replacement.size();
    }
    return *this;
}

// --- Numbers from text -------------------------------------------------------------

template <typename C>
bool basic_string_t<C>::to_int(int32_t& out) const {
    const C* s = base_t::data();
    size_t n = base_t::size(), i = 0;
    bool negative = false;
    out = 0;
    // One '-' and then one '+' are accepted in that order, so "-+5" reads as -5 but "+-5" fails.
    if (i < n && s[i] == C('-')) {
        negative = true;
        ++i;
    }
    if (i < n && s[i] == C('+')) ++i;
    uint32_t base = 10;
    // Only a lower-case "0x" selects base 16; "0X1" parses as 0 and stops at 'X'.
    if (i + 1 < n && s[i] == C('0') && s[i + 1] == C('x')) {
        base = 16;
        i += 2;
    }
    // A string holding only a sign or only "0x" fails with out set to 0.
    if (i >= n) return false;
    uint32_t value = 0;
    bool any_digit = false;
    for (; i < n; ++i) {
        int digit = digit_value(static_cast<uint32_t>(s[i]));
        // Parsing stops at the first non-digit once a digit has been read and still succeeds:
        // "12ab" gives 12 and "0x1G" gives 1.
        if (digit < 0 || static_cast<uint32_t>(digit) >= base) {
            if (!any_digit) {
                out = 0;
                return false;
            }
            break;
        }
        // Accumulates in uint32_t, so digits beyond 32 bits wrap modulo 2^32.
        value = value * base + static_cast<uint32_t>(digit);
        out = static_cast<int32_t>(value);
        any_digit = true;
    }
    // Negation is done on the unsigned value, so "-0x80000000" yields INT32_MIN.
    if (negative) out = static_cast<int32_t>(0u - value);
    return true;
}

template <typename C>
bool basic_string_t<C>::to_double(double& out) const {
    const C* s = base_t::data();
    size_t n = base_t::size(), i = 0;
    auto is_digit = [&](size_t k) { return k < n && s[k] >= C('0') && s[k] <= C('9'); };
    out = 0.0;
    bool negative = false;
    if (i < n && (s[i] == C('+') || s[i] == C('-'))) {
        negative = s[i] == C('-');
        ++i;
    }
    // The mantissa keeps as many digits as fit; further integer digits only
    // scale the value (they are below a double's precision), so a long
    // number keeps its magnitude and sign.
    uint64_t mantissa = 0;
    int64_t decimal_exponent = 0;
    bool any_digit = false;
    // Integer digits that no longer fit in the mantissa are counted in decimal_exponent instead,
    // while fraction digits beyond the limit are dropped.
    for (; is_digit(i); ++i) {
        if (mantissa < 0x0CCCCCCCCCCCCCC2ull)
            mantissa = mantissa * 10 + static_cast<uint64_t>(s[i] - C('0'));
        else
            ++decimal_exponent;
        any_digit = true;
    }
    if (i < n && s[i] == C('.')) {
        ++i;
        for (; is_digit(i); ++i) {
            // Past this limit another digit could overflow; the rest of the
            // fraction is below the precision of a double anyway.
            if (mantissa < 0x0CCCCCCCCCCCCCC2ull) {
                mantissa = mantissa * 10 + static_cast<uint64_t>(s[i] - C('0'));
                --decimal_exponent;
            }
            any_digit = true;
        }
    }
    // Text with no digit before or after the point, such as "." or "e5", fails; "5." and ".5" are
    // accepted. Leading whitespace is not skipped.
    if (!any_digit) return false;
    int64_t exponent = 0;
    if (i < n && (s[i] == C('e') || s[i] == C('E'))) {
        ++i;
        bool exponent_negative = false;
        if (i < n && (s[i] == C('-') || s[i] == C('+'))) {
            exponent_negative = s[i] == C('-');
            ++i;
        }
        // An 'e' with no digits after it fails the whole parse, so "1e" gives false and out stays
        // 0.
        if (!is_digit(i)) return false;
        for (; is_digit(i); ++i) {
            // Saturate: any exponent this large already gives 0 or infinity.
            if (exponent < 100000) exponent = exponent * 10 + (s[i] - C('0'));
        }
        if (exponent_negative) exponent = -exponent;
    }
    // Zero stays zero whatever the exponent (0 x infinity would give NaN).
    if (mantissa == 0) {
        out = negative ? -0.0 : 0.0;
        return true;
    }
    double value = static_cast<double>(mantissa);
    if (negative) value = -value;
    // Example: "12.5e2" has mantissa 125, decimal_exponent -1 and exponent 2, so the result is 125
    // times 10 to the 1, which is 1250.
    out = value * std::pow(10.0, static_cast<double>(exponent + decimal_exponent));
    return true;
}

// --- Numbers to text ------------------------------------------------------------------

template <typename C>
basic_string_t<C>& basic_string_t<C>::append_decimal(uint32_t value, int32_t width) {
    // Pads on the left with spaces: append_decimal(7, 3) appends "  7".
    append_number<C>(*this, value, 10, width, C(' '));
    return *this;
}

template <typename C>
basic_string_t<C>& basic_string_t<C>::append_decimal_fill(uint32_t value, int32_t width, C fill) {
    append_number<C>(*this, value, 10, width, fill);
    return *this;
}

template <typename C>
basic_string_t<C>& basic_string_t<C>::append_decimal16(uint16_t value) {
    append_number<C>(*this, value, 10, 0, C(' '));
    return *this;
}

template <typename C>
basic_string_t<C>& basic_string_t<C>::append_decimal_u64(uint64_t value) {
    append_number<C>(*this, value, 10, 0, C(' '));
    return *this;
}

template <typename C>
basic_string_t<C>& basic_string_t<C>::append_hex(uint32_t value, int32_t width) {
    // Lower-case digits padded with zeros: append_hex(0xAB, 4) appends "00ab".
    append_number<C>(*this, value, 16, width, C('0'));
    return *this;
}

template <typename C>
basic_string_t<C>& basic_string_t<C>::append_hex64(uint64_t value, int32_t width) {
    append_number<C>(*this, value, 16, width, C('0'));
    return *this;
}

// --- Formatting -------------------------------------------------------------------------

namespace {

// Formats into a 256-byte local buffer first (every ordinary log line fits) and
// only for longer output into an exactly sized heap buffer. The whole output is
// produced before the string is touched, so arguments that point into the
// string itself read the old contents.
void format_into(std::string& out, bool replace, const char* fmt, va_list args) {
    // A null format clears the string when replacing and leaves it unchanged when appending.
    if (fmt == nullptr) {
        if (replace) out.clear();
        return;
    }
    char local_format[256];
    std::string heap_format;
    fmt = translate_size_prefixes(fmt, local_format, sizeof local_format, heap_format);

    char buffer[256];
    va_list pass;
    va_copy(pass, args);
    // vsnprintf returns the full length the output needs even when it is cut off, which decides
    // between the local and the heap path.
    int length = std::vsnprintf(buffer, sizeof buffer - 1, fmt, pass);
    va_end(pass);
    // An encoding error from vsnprintf leaves the string empty in replace mode and unchanged in
    // append mode.
    if (length < 0) {
        if (replace) out.clear();
        return;
    }
    if (length < static_cast<int>(sizeof buffer - 1)) {
        if (replace)
            out.assign(buffer, static_cast<size_t>(length));
        else
            out.append(buffer, static_cast<size_t>(length));
        return;
    }
    // The first copy of the arguments has been used up, so a fresh va_copy is made before the
    // second pass into a buffer of exactly length + 1.
    size_t capacity = static_cast<size_t>(length) + 1;
    std::unique_ptr<char[]> big(new char[capacity]);
    va_copy(pass, args);
    int written = std::vsnprintf(big.get(), capacity, fmt, pass);
    va_end(pass);
    // The string is cleared only after the second pass has formatted, so arguments that point into
    // it are read before it changes.
    if (replace) out.clear();
    if (written < 0) return;
    out.append(big.get(), std::min(static_cast<size_t>(written), capacity - 1));
}

} // namespace

template <typename C>
basic_string_t<C>& basic_string_t<C>::format(const char* fmt, ...) requires std::is_same_v<C, char> {
    va_list args;
    va_start(args, fmt);
    format_into(*this, true, fmt, args);
    va_end(args);
    return *this;
}

template <typename C>
basic_string_t<C>& basic_string_t<C>::appendf(const char* fmt, ...) requires std::is_same_v<C, char> {
    va_list args;
    va_start(args, fmt);
    format_into(*this, false, fmt, args);
    va_end(args);
    return *this;
}

// format_into reads only copies made with va_copy, so `args` itself is not consumed and stays with
// the caller, who still calls va_end on it.
template <typename C>
basic_string_t<C>& basic_string_t<C>::vappendf(const char* fmt,
                                               va_list args) requires std::is_same_v<C, char> {
    format_into(*this, false, fmt, args);
    return *this;
}

// --- Unicode ----------------------------------------------------------------------------

uint32_t utf8_decode_next(const char*& p) {
    // Advances `p` past what it consumed. Example: the bytes C3 A9 decode to 0xE9. A byte that
    // cannot start a sequence returns 0xFFFFFFFF after consuming only that byte.
    uint32_t lead = static_cast<uint8_t>(*p++);
    if (lead < 0x80) return lead;
    int continuation;
    uint32_t code_point;
    if ((lead & 0xE0) == 0xC0) {
        continuation = 1;
        code_point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        continuation = 2;
        code_point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        continuation = 3;
        code_point = lead & 0x07;
    } else {
        return 0xFFFFFFFF;
    }
    while (continuation-- > 0) {
        uint32_t byte = static_cast<uint8_t>(*p++);
        // A NUL inside a sequence reads as the end of the text, so a caller
        // walking to 0 never runs past the terminator.
        if (byte == 0) return 0;
        // The offending byte has already been consumed when 0xFFFFFFFF is returned.
        if ((byte & 0xC0) != 0x80) return 0xFFFFFFFF;
        code_point = (code_point << 6) | (byte & 0x3F);
    }
    return code_point;
}

template <typename C>
basic_string_t<C>& basic_string_t<C>::append_utf8(uint32_t cp) requires std::is_same_v<C, char> {
    if (cp < 0x80) {
        base_t::push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // Example: 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC in the three-byte branch.
        char bytes[2] = {static_cast<char>(0xC0 | ((cp >> 6) & 0x1F)), static_cast<char>(0x80 | (cp & 0x3F))};
        base_t::append(bytes, 2);
    } else if (cp < 0x10000) {
        char bytes[3] = {static_cast<char>(0xE0 | ((cp >> 12) & 0x0F)),
                         static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
        base_t::append(bytes, 3);
    } else {
        // Every value from 0x10000 up takes this four-byte branch, with the top bits masked to the
        // lead byte's three.
        char bytes[4] = {static_cast<char>(0xF0 | ((cp >> 18) & 0x07)),
                         static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                         static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
        base_t::append(bytes, 4);
    }
    return *this;
}

template <typename C>
basic_string_t<C>& basic_string_t<C>::append_utf16(const char16_t* units) requires std::is_same_v<C, char> {
    if (units == nullptr) return *this;
    for (;;) {
        // Reads up to the first NUL unit. Example: D83D followed by DE00 combines to 0x1F600.
        uint32_t unit = *units++;
        if (unit >= 0xDC00 && unit <= 0xDFFF) continue; // low surrogate on its own
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            uint32_t next = *units;
            if (next == 0) break;
            ++units;
            // The unit after an unpaired high surrogate is consumed and dropped even when it is an
            // ordinary character.
            if (next < 0xDC00 || next > 0xDFFF) continue; // broken pair: both dropped
            unit = 0x10000 + ((unit & 0x3FF) << 10) + (next & 0x3FF);
        }
        if (unit == 0) break;
        append_utf8(unit);
    }
    return *this;
}

// Going through c_str() means conversion stops at the first NUL unit inside `units`.
template <typename C>
basic_string_t<C>& basic_string_t<C>::append_utf16_string(
    const basic_string_t<char16_t>& units) requires std::is_same_v<C, char> {
    return append_utf16(units.c_str());
}

template <typename C>
basic_string_t<C>&
basic_string_t<C>::assign_utf16(const basic_string_t<char16_t>& units) requires std::is_same_v<C, char> {
    base_t::clear();
    return append_utf16(units.c_str());
}

template <typename C>
basic_string_t<C>& basic_string_t<C>::assign_utf16_string(
    const basic_string_t<char16_t>& units) requires std::is_same_v<C, char> {
    base_t::clear();
    return append_utf16_string(units);
}

// Each unit is lowered by std::towlower on its own, under the current C locale; the two halves of
// a surrogate pair are passed separately.
template <typename C>
basic_string_t<C>& basic_string_t<C>::make_lower() requires std::is_same_v<C, char16_t> {
    for (auto& ch : *this)
        ch = static_cast<char16_t>(std::towlower(static_cast<wint_t>(ch)));
    return *this;
}

// For char16_t, members whose requires clause asks for char are left out of the instantiation, and
// make_lower is left out of the char one.
template class basic_string_t<char>;
template class basic_string_t<char16_t>;

// --- Case-insensitive orders ------------------------------------------------------------

int compare_nocase_n(const char* a, const char* b, int32_t n) {
    // Both strings are mapped byte by byte through path_char_table before comparing. When one
    // string ends first it sorts first; an n of zero or below returns 0.
    for (int32_t i = 0; i < n; ++i) {
        uint8_t ca = static_cast<uint8_t>(a[i]), cb = static_cast<uint8_t>(b[i]);
        if (ca == 0) return cb == 0 ? 0 : -1;
        if (cb == 0) return 1;
        uint8_t ma = path_char_table[ca], mb = path_char_table[cb];
        if (ma != mb) return static_cast<int8_t>(ma) - static_cast<int8_t>(mb);
    }
    return 0;
}

namespace {

// Bytes widen as signed (0x80..0xFF become 0xFF80..0xFFFF) before folding, so
// they sort after every ASCII character and compare as themselves.
uint16_t key_unit(char ch) {
    auto wide = static_cast<uint16_t>(static_cast<int16_t>(static_cast<signed char>(ch)));
    return static_cast<uint16_t>(std::towlower(wide));
}

} // namespace

// Returns true when `a` orders strictly before `b`; equal keys give false, so it can serve as a
// strict ordering, for example as a map's comparator. Where one key is a prefix of the other the
// shorter comes first: "Global" before "global/x".
bool nocase_key_after(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        uint16_t x = key_unit(a[i]), y = key_unit(b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

} // namespace qel
