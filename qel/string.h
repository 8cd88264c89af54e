// Text type of the utility library: a std::basic_string with the operations the
// rest of the program leans on (printf-style formatting, trimming, slicing with
// positions that count from the end, number parsing and printing, UTF-8/UTF-16
// conversion) and the two case-insensitive orders used for paths and name maps.
#pragma once

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

namespace qel {

// Positions and counts taken by the members below are 32-bit signed: a negative
// position counts from the end (length is added) and is then clamped to
// 0..length; a negative count means "to the end". Positions returned are -1 when
// nothing is found.
//
// Where a member shares its name with a std::basic_string member, the library's
// meaning wins for the library's argument types:
//  - erase(start, count) and substr(start, count) take int32 positions with the
//    rules above (no out_of_range throw; out-of-range positions clamp). The
//    iterator forms of erase stay available.
//  - find(const C* needle, start) returns int32 (-1 when absent; -1 compares
//    equal to npos after conversion). find of a character, of a std string, of a
//    string view and the three-argument form keep the standard meaning and
//    return size_type.
// Text that is not a C string but converts to a string view (std strings, views).
template <typename S, typename C>
concept std_text_c =
    std::is_convertible_v<const S&, std::basic_string_view<C>> && !std::is_convertible_v<const S&, const C*>;

template <typename C>
class basic_string_t : public std::basic_string<C> {
public:
    using base_t = std::basic_string<C>;
    using base_t::npos;
    using typename base_t::const_iterator;
    using typename base_t::iterator;
    using typename base_t::size_type;

    using base_t::base_t;
    using base_t::operator=;

    basic_string_t() = default;
    basic_string_t(const basic_string_t&) = default;
    basic_string_t(basic_string_t&&) noexcept = default;
    basic_string_t& operator=(const basic_string_t&) = default;
    basic_string_t& operator=(basic_string_t&&) noexcept = default;
    // Results of std operators (a + b) come back as std strings; let them in.
    basic_string_t(const base_t& other) : base_t(other) {}
    basic_string_t(base_t&& other) noexcept : base_t(std::move(other)) {}

    // --- Construction, assignment and access ---------------------------------

    basic_string_t& assign_string(const basic_string_t& other);
    // NUL characters within the range are kept.
    basic_string_t& assign_chars(const C* chars, int32_t length);
    // Steals the other string's contents; the other is left empty with its
    // storage released.
    basic_string_t& take(basic_string_t& other);
    basic_string_t& take(basic_string_t&& other) { return take(other); }
    // a + b + c; c is left out when null.
    static basic_string_t concat(const C* a, const C* b, const C* c = nullptr);
    // Pointer to the character at min(n, length); a negative n counts as 0.
    const C* c_str_at(int32_t n) const;

    // --- Editing ---------------------------------------------------------------

    // Length becomes n (negative-position rule, clamped); never grows.
    basic_string_t& truncate(int32_t n);
    // Removes count characters from start; count < 0 means to the end.
    basic_string_t& erase(int32_t start = 0, int32_t count = -1);
    iterator erase(const_iterator position) { return base_t::erase(position); }
    iterator erase(const_iterator first, const_iterator last) { return base_t::erase(first, last); }
    // A character is in the set when strchr would find it there, so NUL
    // characters at the ends always go.
    basic_string_t& trim_left(const C* set);
    basic_string_t& trim_right(const C* set);
    basic_string_t& trim(const C* set);

    // --- Slicing, searching, replacing -----------------------------------------

    basic_string_t substr(int32_t start = 0, int32_t count = -1) const;
    // pos < 0: left empty, right whole; pos >= length: left whole, right empty;
    // else left = first pos chars, right = substr(pos + skip). Either output may
    // be this string itself.
    void split_at(int32_t pos, basic_string_t& left, basic_string_t& right, int32_t skip) const;
    // First occurrence at or after start, or -1. An empty needle yields start.
    int32_t find(const C* needle, int32_t start = 0) const;
    size_type find(C ch, size_type pos = 0) const noexcept { return base_t::find(ch, pos); }
    // Std strings and string views keep the standard meaning.
    template <std_text_c<C> S>
    size_type find(const S& needle, size_type pos = 0) const noexcept {
        return base_t::find(std::basic_string_view<C>(needle), pos);
    }
    size_type find(const C* needle, size_type pos, size_type count) const {
        return base_t::find(needle, pos, count);
    }
    // Replaces every occurrence left to right; inserted text is never searched
    // again. An empty `old_text` leaves the string unchanged.
    basic_string_t& replace_all(const C* old_text, const C* new_text);

    // --- Numbers from text -----------------------------------------------------

    // [-][+][0x]digits; stops at the first non-digit after at least one digit.
    // 32-bit arithmetic wraps. Leaves 0 in `out` on failure.
    bool to_int(int32_t& out) const;
    // [+|-]digits[.digits][(e|E)[+|-]digits]; trailing text is ignored.
    bool to_double(double& out) const;

    // --- Numbers to text (append; the value is never cut to the width) ---------

    basic_string_t& append_decimal(uint32_t value, int32_t width = 0);
    basic_string_t& append_decimal_fill(uint32_t value, int32_t width, C fill);
    basic_string_t& append_decimal16(uint16_t value);
    basic_string_t& append_decimal_u64(uint64_t value);
    // Lower-case hex, '0' in front up to the width.
    basic_string_t& append_hex(uint32_t value, int32_t width = 0);
    basic_string_t& append_hex64(uint64_t value, int32_t width = 0);

    // --- Formatting (8-bit strings) --------------------------------------------
    //
    // printf conventions of the C library, plus the size prefix "I64" ("%I64d",
    // "%I64u", "%I64x", "%I64X") as a synonym of "ll". A format the library
    // rejects appends nothing. Not marked with the printf format attribute:
    // clang's checker flags every "%I64d" as undefined on this platform.

    // Clears, then appends.
    basic_string_t& format(const char* fmt, ...) requires std::is_same_v<C, char>;
    basic_string_t& appendf(const char* fmt, ...) requires std::is_same_v<C, char>;
    basic_string_t& vappendf(const char* fmt, va_list args) requires std::is_same_v<C, char>;

    // --- Unicode (8-bit strings hold UTF-8) ------------------------------------

    // Bits above bit 20 are lost; the value is not range-checked.
    basic_string_t& append_utf8(uint32_t code_point) requires std::is_same_v<C, char>;
    // UTF-16 units up to the first NUL; lone surrogates are dropped.
    basic_string_t& append_utf16(const char16_t* units) requires std::is_same_v<C, char>;
    basic_string_t&
    append_utf16_string(const basic_string_t<char16_t>& units) requires std::is_same_v<C, char>;
    basic_string_t& assign_utf16(const basic_string_t<char16_t>& units) requires std::is_same_v<C, char>;
    basic_string_t&
    assign_utf16_string(const basic_string_t<char16_t>& units) requires std::is_same_v<C, char>;

    // --- Wide strings (UTF-16) -------------------------------------------------

    // Every unit through the C library's towlower; the program never changes
    // the locale, so only ASCII letters fold.
    basic_string_t& make_lower() requires std::is_same_v<C, char16_t>;
};

using string_t = basic_string_t<char>;
using wstring_t = basic_string_t<char16_t>;

extern template class basic_string_t<char>;
extern template class basic_string_t<char16_t>;

// Decodes one UTF-8 code point and moves `p` past every byte read. Returns 0 for
// a NUL (also one inside a sequence) and 0xFFFFFFFF for a malformed sequence.
// Overlong forms, surrogates and values above 0x10FFFF are not rejected.
uint32_t utf8_decode_next(const char*& p);

// Canonical form of each byte in guest-path comparisons: a-z fold to A-Z, '/'
// becomes '\', control characters, 0x7F and 0xFF map to 0 (invalid).
inline constexpr std::array<uint8_t, 256> path_char_table = [] {
    std::array<uint8_t, 256> table{};
    for (unsigned ch = 0; ch < 256; ++ch) {
        if (ch < 0x20 || ch == 0x7F || ch == 0xFF)
            table[ch] = 0;
        else if (ch == '/')
            table[ch] = '\\';
        else if (ch >= 'a' && ch <= 'z')
            table[ch] = static_cast<uint8_t>(ch - 'a' + 'A');
        else
            table[ch] = static_cast<uint8_t>(ch);
    }
    return table;
}();

// strncmp through the path character table: -1 when a ends first, 1 when b ends
// first, else the signed 8-bit difference of the first differing mapped pair.
int compare_nocase_n(const char* a, const char* b, int32_t n);

// Case-insensitive key order for maps of names: bytes widened as signed to 16
// bits, folded by towlower and compared unsigned; a prefix sorts first. True when
// a sorts before b.
bool nocase_key_after(std::string_view a, std::string_view b);

// Comparator for std::map / std::set keyed by names in the case-insensitive key
// order: std::map<qel::string_t, T, qel::nocase_less_t>. Transparent, so
// lookups by C string or string view need no temporary string.
struct nocase_less_t {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return nocase_key_after(a, b); }
};

} // namespace qel

template <typename C>
struct std::hash<qel::basic_string_t<C>> : std::hash<std::basic_string<C>> {};
