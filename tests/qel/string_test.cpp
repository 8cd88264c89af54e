/*
 * Covers the string type's extensions over std::string: positions and counts that are signed
 * (negative values count from the end, and out-of-range ones clamp), searches that return -1,
 * trimming, reading numbers from text, appending numbers and formatted text, UTF-8 and UTF-16
 * conversion, and case-insensitive comparison and ordering. Most tests run a table of cases
 * through one member and report the failing input. The wide type is checked where it shares a
 * member.
 */
#include "qel/string.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using qel::string_t;
using qel::wstring_t;

// ---- Positions: truncate, erase, substr, split_at, c_str_at ----------------------------

struct slice_case_t {
    const char* text;
    int32_t a, b;
    const char* expected;
};

TEST(StringPositions, Truncate) {
    // A negative length counts from the end, so -1 on "abc" keeps 2; lengths past either end clamp
    // to the whole string or to empty.
    const slice_case_t cases[] = {
        {"abc", -1, 0, "ab"}, {"abc", 10, 0, "abc"}, {"abc", -10, 0, ""},
        {"abc", 0, 0, ""},    {"abc", 2, 0, "ab"},
    };
    for (const auto& c : cases) {
        string_t s = c.text;
        EXPECT_EQ(s.truncate(c.a), c.expected) << c.text << " " << c.a;
    }
}

TEST(StringPositions, Substr) {
    // The first number is the start, where negative counts from the end; the second is the count,
    // where -1 means to the end. "abcdef" with -3, 2 starts at 3 and gives "de".
    const slice_case_t cases[] = {
        {"abcdef", -3, 2, "de"},      {"abcdef", 4, -1, "ef"},   {"abcdef", 7, 2, ""},
        {"abcdef", 0, 100, "abcdef"}, {"abcdef", -100, 2, "ab"}, {"abcdef", 6, -1, ""},
        {"abcdef", 2, 0, ""},         {"", -1, -1, ""},
    };
    for (const auto& c : cases) {
        string_t s = c.text;
        EXPECT_EQ(s.substr(c.a, c.b), c.expected) << c.text << " " << c.a << "," << c.b;
    }
    // Std-style calls land on the same member: npos converts to -1.
    string_t s = "abcdef";
    EXPECT_EQ(s.substr(2), "cdef");
    EXPECT_EQ(s.substr(), "abcdef");
}

TEST(StringPositions, Erase) {
    const slice_case_t cases[] = {
        {"abcdef", 1, 2, "adef"},    {"abcdef", -2, -1, "abcd"},  {"abcdef", 4, 10, "abcd"},
        {"abcdef", 6, 1, "abcdef"},  {"abcdef", 2, 0, "abcdef"},  {"abcdef", 0, -1, ""},
        {"abcdef", -10, 1, "bcdef"}, {"abcdef", 9, -1, "abcdef"},
    };
    for (const auto& c : cases) {
        string_t s = c.text;
        EXPECT_EQ(s.erase(c.a, c.b), c.expected) << c.text << " " << c.a << "," << c.b;
    }
    string_t w = "abc";
    // The std iterator overload of erase still works.
    w.erase(w.begin());
    EXPECT_EQ(w, "bc");
}

TEST(StringPositions, SplitAt) {
    struct case_t {
        int32_t pos, skip;
        const char *left, *right;
    };
    // Left gets the text before pos, and right gets the text after pos + skip, so a skip of 0
    // keeps the "=" in right. A pos of -1 gives an empty left and the whole text as right, as for
    // a failed find. Both outputs are replaced, not appended to.
    const case_t cases[] = {
        {3, 1, "key", "value"},  {-1, 1, "", "key=value"}, {9, 1, "key=value", ""},
        {3, 0, "key", "=value"}, {8, 1, "key=valu", ""},   {0, 1, "", "ey=value"},
    };
    for (const auto& c : cases) {
        string_t s = "key=value", left = "old", right = "old";
        s.split_at(c.pos, left, right, c.skip);
        EXPECT_EQ(left, c.left) << c.pos;
        EXPECT_EQ(right, c.right) << c.pos;
    }
}

TEST(StringPositions, SplitAtIntoItself) {
    string_t s = "key=value", left;
    // The source may also be one of the outputs: its text is read before that output is written.
    s.split_at(3, left, s, 1);
    EXPECT_EQ(left, "key");
    EXPECT_EQ(s, "value");

    string_t t = "key=value", right;
    t.split_at(3, t, right, 1);
    EXPECT_EQ(t, "key");
    EXPECT_EQ(right, "value");
}

TEST(StringPositions, CStrAt) {
    string_t s = "abc";
    // The returned pointer is clamped into the string, so a position past the end yields the
    // terminating empty string.
    EXPECT_STREQ(s.c_str_at(1), "bc");
    EXPECT_STREQ(s.c_str_at(3), "");
    EXPECT_STREQ(s.c_str_at(100), "");
    EXPECT_STREQ(s.c_str_at(-5), "abc");
}

// ---- Searching and replacing ---------------------------------------------------------------

TEST(StringFind, Table) {
    struct case_t {
        const char *text, *needle;
        int32_t start, expected;
    };
    // A negative start counts from the end: -2 on "abab" starts at 2 and finds the b at 3. An
    // empty needle matches at the clamped start. "abcabd" checks that a partial match at 0 does
    // not hide the full one at 3.
    const case_t cases[] = {
        {"abab", "b", -2, 3},    {"abab", "", 2, 2},    {"ab", "abc", 0, -1},   {"abab", "ab", 0, 0},
        {"abab", "ab", 1, 2},    {"abab", "ab", 3, -1}, {"abab", "", -10, 0},   {"abab", "", 10, 4},
        {"abab", "x", 0, -1},    {"aab", "ab", 0, 1},   {"abab", "b", 100, -1}, {"", "", 0, 0},
        {"abcabd", "abd", 0, 3},
    };
    for (const auto& c : cases) {
        string_t s = c.text;
        EXPECT_EQ(s.find(c.needle, c.start), c.expected) << c.text << " / " << c.needle << " @" << c.start;
    }
}

TEST(StringFind, StdOverloadsKeepTheirMeaning) {
    string_t s = "hello";
    // The char, std::string and string_view overloads return size_t and npos like std::string;
    // only the C string overload returns the int -1.
    EXPECT_EQ(s.find('l'), 2u);
    EXPECT_EQ(s.find(std::string("lo")), 3u);
    EXPECT_EQ(s.find(std::string_view("z")), string_t::npos);
    EXPECT_EQ(s.find("l"), 2);
    EXPECT_EQ(s.find("z"), -1);
}

TEST(StringReplaceAll, Table) {
    struct case_t {
        const char *text, *from, *to, *expected;
    };
    // Replacement goes left to right and never rescans inserted text: "aaaa" with a to aa doubles
    // to eight a's. "aaa" with aa to a replaces only the first pair. The first case does the same
    // with three backslashes, giving two. An empty pattern changes nothing.
    const case_t cases[] = {
        {"\\\\\\", "\\\\", "\\", "\\\\"},
        {"aaa", "aa", "a", "aa"},
        {"abc", "b", "bb", "abbc"},
        {"xax", "a", "", "xx"},
        {"abc", "", "z", "abc"},
        {"aaaa", "a", "aa", "aaaaaaaa"},
        {"", "a", "b", ""},
        {"a.b.c", ".", "::", "a::b::c"},
    };
    for (const auto& c : cases) {
        string_t s = c.text;
        EXPECT_EQ(s.replace_all(c.from, c.to), c.expected) << c.text;
    }
}

// ---- Trimming ------------------------------------------------------------------------------

TEST(StringTrim, Table) {
    struct case_t {
        std::string text;
        std::string expected;
    };
    const case_t cases[] = {
        {"\t x \r\n", "x"},
        {"     ", ""},
        {"", ""},
        {"a b", "a b"},
        {std::string("\0 x\0", 4), "x"}, // NUL counts as a member of every set
    };
    for (const auto& c : cases) {
        string_t s = c.text;
        // Removes characters in the set from both ends; inner spaces stay.
        EXPECT_EQ(s.trim(" \r\n\t"), c.expected);
    }
    string_t s = "  x  ";
    EXPECT_EQ(string_t(s).trim_left(" "), "x  ");
    EXPECT_EQ(string_t(s).trim_right(" "), "  x");
    string_t only_nul(std::string("\0\0", 2));
    // Even an empty set strips NUL bytes.
    EXPECT_EQ(only_nul.trim_left(""), "");
}

// ---- Numbers from text -----------------------------------------------------------------------

TEST(StringToInt, Table) {
    struct case_t {
        const char* text;
        bool ok;
        int32_t value;
    };
    // Failure leaves 0, not the value held before. A lower-case 0x starts hex, and a following
    // character that is not a hex digit fails. "1F" reads decimal 1. Leading space fails. Values
    // wrap at 32 bits, so 2147483648 becomes INT32_MIN.
    const case_t cases[] = {
        {"0x1F", true, 31},
        {"-12abc", true, -12},
        {"0X1F", true, 0},
        {"x", false, 0},
        {"", false, 0},
        {"4294967297", true, 1},
        {"-+5", true, -5},
        {"+-5", false, 0},
        {"+7", true, 7},
        {"0x", false, 0},
        {"-", false, 0},
        {"0xfF", true, 255},
        {"12", true, 12},
        {"1F", true, 1},
        {"-0x10", true, -16},
        {"2147483648", true, INT32_MIN},
        {"-2147483648", true, INT32_MIN},
        {"abc", false, 0},
        {"0xg", false, 0},
        {" 5", false, 0},
    };
    for (const auto& c : cases) {
        string_t s = c.text;
        int32_t value = 12345;
        EXPECT_EQ(s.to_int(value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(StringToDouble, Table) {
    struct case_t {
        const char* text;
        bool ok;
        double value;
    };
    // The mantissa needs at least one digit, and an exponent marker needs digits after it, so "1e"
    // and "1e-" fail. Trailing text after the number is ignored.
    const case_t cases[] = {
        {"1.5e3", true, 1500}, {"-2.25", true, -2.25}, {".5", true, 0.5},   {"5.", true, 5},
        {"1e", false, 0},      {"e5", false, 0},       {".", false, 0},     {"2.5kg", true, 2.5},
        {"+3", true, 3},       {"1E-2", true, 0.01},   {"1e+2", true, 100}, {"", false, 0},
        {"-", false, 0},       {"0", true, 0},         {"1e-", false, 0},
    };
    for (const auto& c : cases) {
        string_t s = c.text;
        double value = 99;
        EXPECT_EQ(s.to_double(value), c.ok) << c.text;
        // On failure the output is not checked.
        if (c.ok) EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
}

TEST(StringToDouble, LongFractionStopsAtMantissaLimit) {
    // Fraction digits past what a double can hold do not move the result beyond 1e-15.
    string_t s = "0.123456789012345678901234567890";
    double value = 0;
    ASSERT_TRUE(s.to_double(value));
    EXPECT_NEAR(value, 0.12345678901234567890, 1e-15);

    string_t third = "3.333333333333333333333333333333e1";
    ASSERT_TRUE(third.to_double(value));
    EXPECT_NEAR(value, 33.3333333333333333, 1e-12);
}

TEST(StringToDouble, HugeValuesEndWithoutOverflowFaults) {
    double value = 0;
    // Exponents far outside the double range give infinity and zero, not an error.
    EXPECT_TRUE(string_t("1e999999999999999").to_double(value));
    EXPECT_TRUE(std::isinf(value));
    EXPECT_TRUE(string_t("1e-999999999999999").to_double(value));
    EXPECT_EQ(value, 0.0);
    // More integer digits than the mantissa holds: the magnitude and sign
    // stay (the digits once wrapped, giving any value, even a negative one).
    EXPECT_TRUE(string_t("123456789012345678901234567890").to_double(value));
    EXPECT_NEAR(value, 1.2345678901234568e29, 1e14);
    EXPECT_TRUE(string_t("80000000000000000000000000000000000000010").to_double(value));
    EXPECT_NEAR(value, 8e40, 1e25);
    EXPECT_TRUE(string_t("-99999999999999999999").to_double(value));
    EXPECT_NEAR(value, -1e20, 1e5);
    EXPECT_TRUE(string_t("0e999999").to_double(value));
    EXPECT_EQ(value, 0.0);
    // One significant digit after 5000 zeros is far below the smallest double, so the result is
    // exactly zero.
    string_t zeros = "0." + std::string(5000, '0') + "1";
    EXPECT_TRUE(zeros.to_double(value));
    EXPECT_EQ(value, 0.0);
}

// ---- Numbers to text ---------------------------------------------------------------------------

TEST(StringAppendNumber, Table) {
    // Widths are minimums: hex pads with zeros, decimal with spaces unless a fill is given, wider
    // values are written in full, and a negative width pads nothing.
    EXPECT_EQ(string_t().append_hex(0x1F, 4), "001f");
    EXPECT_EQ(string_t().append_hex(0x12345, 2), "12345");
    EXPECT_EQ(string_t().append_hex(0), "0");
    EXPECT_EQ(string_t().append_hex(0xFFFFFFFF), "ffffffff");
    // The append starts after the existing "x"; the 16 hex digits are padded to 20.
    EXPECT_EQ(string_t("x").append_hex64(0x123456789ABCDEF0ull, 20), "x00001234"
                                                                     "56789abcdef0");
    EXPECT_EQ(string_t().append_hex64(0), "0");
    EXPECT_EQ(string_t().append_decimal(7, 3), "  7");
    EXPECT_EQ(string_t().append_decimal(1234, 3), "1234");
    EXPECT_EQ(string_t().append_decimal(0), "0");
    EXPECT_EQ(string_t().append_decimal(4294967295u), "4294967295");
    EXPECT_EQ(string_t().append_decimal_fill(5, 2, '0'), "05");
    EXPECT_EQ(string_t().append_decimal_fill(2024, 2, '0'), "2024");
    EXPECT_EQ(string_t().append_decimal16(65535), "65535");
    EXPECT_EQ(string_t().append_decimal_u64(18446744073709551615ull), "18446744073709551615");
    EXPECT_EQ(string_t().append_decimal(3, -4), "3");
    EXPECT_EQ(wstring_t(u"a").append_hex(0xBEEF, 6), u"a00beef");
}

// ---- Formatting ----------------------------------------------------------------------------------

TEST(StringFormat, LocalBufferBoundary) {
    // The lengths run across 255 and far past it, so both short and long results are produced;
    // each format replaces "previous" entirely.
    for (int length : {0, 1, 253, 254, 255, 256, 1000, 70000}) {
        std::string expected(static_cast<size_t>(length), 'q');
        string_t s = "previous";
        s.format("%s", expected.c_str());
        EXPECT_EQ(s.size(), static_cast<size_t>(length));
        EXPECT_EQ(s, expected);
    }
}

TEST(StringFormat, AppendAcrossBoundary) {
    string_t s = "head:";
    // %0254d gives exactly 254 characters, so the string has 259 before the next append.
    s.appendf("%0254d", 7);
    EXPECT_EQ(s.size(), 5u + 254u);
    // 255 digits plus "|tail" follow, for 5 + 254 + 255 + 5 characters in all.
    s.appendf("%0255d|%s", 8, "tail");
    EXPECT_EQ(s.size(), 5u + 254u + 255u + 5u);
    EXPECT_EQ(s.substr(-5), "|tail");
    EXPECT_EQ(s.substr(5, 254), std::string(253, '0') + "7");
}

TEST(StringFormat, I64SizePrefix) {
    const int64_t big = -9000000000000000001ll;
    const uint64_t ubig = 0xFEDCBA9876543210ull;
    // The I64 size prefix is read as a 64-bit conversion for d, u, x and X.
    EXPECT_EQ(string_t().format("%I64d", big), "-9000000000000000001");
    EXPECT_EQ(string_t().format("%I64u", ubig), "18364758544493064720");
    EXPECT_EQ(string_t().format("%I64x", ubig), "fedcba9876543210");
    EXPECT_EQ(string_t().format("%I64X", ubig), "FEDCBA9876543210");
    // Flags and width before the prefix still apply.
    EXPECT_EQ(string_t().format("%020I64d|%-5I64d|", int64_t(42), int64_t(-1)),
              "00000000000000000042|-1   |");
    // Standard conversions before and after the prefix still take their own arguments in order.
    EXPECT_EQ(string_t().format("%d %I64d %s %lld", 1, int64_t(1) << 40, "x", 5ll), "1 1099511627776 x 5");
    EXPECT_EQ(string_t().format("Error setting file position to %I64d", int64_t(5000000000)),
              "Error setting file position to 5000000000");
    // "%%" is not a conversion; the following "I64" is plain text.
    EXPECT_EQ(string_t().format("100%%I64"), "100%I64");
    // A long format containing the prefix still formats completely.
    std::string long_format = std::string(300, 'a') + "%I64d";
    EXPECT_EQ(string_t().format(long_format.c_str(), int64_t(-5)), std::string(300, 'a') + "-5");
}

TEST(StringFormat, ArgumentsMayPointIntoTheString) {
    string_t s = "abc";
    // The arguments are read from the old text before the result is stored, so "abc" formats into
    // "abc-abc".
    s.format("%s-%s", s.c_str(), s.c_str());
    EXPECT_EQ(s, "abc-abc");
    s.appendf("+%s", s.c_str());
    EXPECT_EQ(s, "abc-abc+abc-abc");
}

TEST(StringFormat, ErrorsAppendNothing) {
    string_t s = "keep";
    // A null format appends nothing.
    s.appendf(nullptr);
    EXPECT_EQ(s, "keep");
    // format returns the string, so calls chain; format replaces and appendf adds to the end.
    s.format("%d", 12).appendf("%c", 'x');
    EXPECT_EQ(s, "12x");
}

// Builds a va_list so that vappendf can be called directly.
string_t call_vappendf(string_t s, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    s.vappendf(fmt, args);
    va_end(args);
    return s;
}

TEST(StringFormat, Vappendf) {
    EXPECT_EQ(call_vappendf("a", "%d%s", 5, "b"), "a5b");
    // A 600-character argument takes the same long path as the longer format results above.
    EXPECT_EQ(call_vappendf("", "%s", std::string(600, 'z').c_str()), std::string(600, 'z'));
}

// ---- Construction helpers ------------------------------------------------------------------------

TEST(StringAssign, Helpers) {
    string_t s;
    // An explicit length keeps the embedded NUL.
    s.assign_chars("a\0b", 3);
    EXPECT_EQ(s.size(), 3u);
    EXPECT_EQ(s[2], 'b');
    // A length of -1 gives an empty string; it does not measure the C string.
    s.assign_chars("zz", -1);
    EXPECT_TRUE(s.empty());
    s.assign_string(string_t("copy"));
    EXPECT_EQ(s, "copy");

    string_t source(100, 'x');
    // take moves the text over and leaves the source empty, with its buffer released.
    s.take(source);
    EXPECT_EQ(s, std::string(100, 'x'));
    EXPECT_TRUE(source.empty());
    EXPECT_LT(source.capacity(), 100u);
    // Taking from itself keeps the text.
    s.take(s);
    EXPECT_EQ(s.size(), 100u);

    // A null third part is skipped.
    EXPECT_EQ(string_t::concat("a", "b", nullptr), "ab");
    EXPECT_EQ(string_t::concat("a", "b", "c"), "abc");
    EXPECT_EQ(wstring_t::concat(u"x", u"", u"y"), u"xy");
}

// ---- Unicode ---------------------------------------------------------------------------------------

TEST(StringUtf8, DecodeNext) {
    struct case_t {
        std::vector<unsigned char> bytes;
        uint32_t expected;
        int advance;
    };
    // A lead byte followed by a byte that is not a continuation gives 0xFFFFFFFF and consumes both
    // bytes. A lone continuation byte or a lead byte of F8h or above consumes one. A NUL where a
    // continuation byte should be gives 0, with the pointer past that NUL.
    const case_t cases[] = {
        {{0xC3, 0xA9, 0}, 0xE9, 2},
        {{0xC3, 0x41, 0}, 0xFFFFFFFF, 2},
        {{0x80, 0}, 0xFFFFFFFF, 1},
        {{0xE2, 0x00, 0}, 0, 2},
        {{0x41, 0}, 0x41, 1},
        {{0x00}, 0, 1},
        {{0xE2, 0x82, 0xAC, 0}, 0x20AC, 3},
        {{0xF0, 0x9F, 0x98, 0x80, 0}, 0x1F600, 4},
        {{0xF8, 0x80, 0}, 0xFFFFFFFF, 1},
        {{0xFF, 0}, 0xFFFFFFFF, 1},
        {{0xF0, 0x90, 0x00, 0}, 0, 3},
        {{0xC0, 0x80, 0}, 0, 2}, // overlong NUL is not rejected
    };
    for (const auto& c : cases) {
        const char* start = reinterpret_cast<const char*>(c.bytes.data());
        const char* p = start;
        EXPECT_EQ(qel::utf8_decode_next(p), c.expected) << std::hex << int(c.bytes[0]);
        EXPECT_EQ(p - start, c.advance) << std::hex << int(c.bytes[0]);
    }
}

TEST(StringUtf8, AppendUtf8) {
    struct case_t {
        uint32_t code_point;
        std::string bytes;
    };
    // The first and last code point of each encoded length, each decoded again to check the round
    // trip.
    const case_t cases[] = {
        {0x41, "A"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        string_t s;
        EXPECT_EQ(s.append_utf8(c.code_point), c.bytes) << std::hex << c.code_point;
        const char* p = s.c_str();
        EXPECT_EQ(qel::utf8_decode_next(p), c.code_point);
    }
}

TEST(StringUtf16, Append) {
    struct case_t {
        std::u16string units;
        std::string expected;
    };
    // A high surrogate joined with a low one gives one 4-byte character. A lone low surrogate is
    // dropped. A high surrogate before any other unit drops both, so "A" vanishes and only "B"
    // remains. A high surrogate at the end is dropped too.
    const case_t cases[] = {
        {u"\xD800\xDC00", "\xF0\x90\x80\x80"},
        {u"\xDE00\x0041", "A"},
        {u"\xD83D\x0041\x0042", "B"},
        {u"\xD83D", ""},
        {u"\xD83D\xDE00!", "\xF0\x9F\x98\x80!"},
        {u"h\xE9llo", "h\xC3\xA9llo"},
        {u"\x20AC", "\xE2\x82\xAC"},
        {u"", ""},
    };
    for (const auto& c : cases) {
        string_t s = "<";
        s.append_utf16(c.units.c_str());
        EXPECT_EQ(s, "<" + c.expected);
        // The assign forms replace the "x" rather than appending.
        EXPECT_EQ(string_t("x").assign_utf16(wstring_t(c.units)), c.expected);
        EXPECT_EQ(string_t("x").assign_utf16_string(wstring_t(c.units)), c.expected);
    }
    // Units after an embedded NUL are not converted.
    wstring_t with_nul(u"ab\0cd", 5);
    EXPECT_EQ(string_t().append_utf16_string(with_nul), "ab");
}

TEST(StringWide, MakeLowerFoldsOnlyAscii) {
    wstring_t w = u"ABC xyz \xC9\x3A3";
    // Only A to Z change case; the two code points above 7Fh are left as they are.
    EXPECT_EQ(w.make_lower(), u"abc xyz \xC9\x3A3");
    wstring_t e = u"abcdef";
    // The wide string takes the same signed erase arguments as the narrow one.
    EXPECT_EQ(e.erase(-2, -1), u"abcd");
}

// ---- Case-insensitive orders -------------------------------------------------------------------------

TEST(StringNocase, PathCharTable) {
    for (unsigned ch = 0; ch < 256; ++ch) {
        uint8_t expected = static_cast<uint8_t>(ch);
        // Control bytes, 7Fh and FFh map to 0; "/" maps to a backslash; lower-case letters map to
        // upper case; every other byte maps to itself.
        if (ch < 0x20 || ch == 0x7F || ch == 0xFF)
            expected = 0;
        else if (ch == '/')
            expected = '\\';
        else if (ch >= 'a' && ch <= 'z')
            expected = static_cast<uint8_t>(ch - 32);
        EXPECT_EQ(qel::path_char_table[ch], expected) << ch;
    }
}

TEST(StringNocase, CompareNocaseN) {
    struct case_t {
        const char *a, *b;
        int32_t n;
        int expected;
    };
    // Both strings go through the path table, so "/" equals "\\" and two control bytes compare
    // equal. At most n bytes are compared: the shorter string sorts first when it ends earlier,
    // and n = 0 is always equal.
    const case_t cases[] = {
        {"abc/x", "ABC\\X", 5, 0}, {"ab", "abc", 5, -1},   {"abd", "abc", 2, 0}, {"abc", "ab", 5, 1},
        {"ab", "AB", 5, 0},        {"", "", 3, 0},         {"abc", "abd", 0, 0}, {"b", "a", 1, 1},
        {"A", "b", 1, -1},         {"\x01", "\x02", 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qel::compare_nocase_n(c.a, c.b, c.n), c.expected) << c.a << " ~ " << c.b;
    }
    // Differences are of the mapped values taken as signed bytes.
    EXPECT_EQ(qel::compare_nocase_n("\x80", "A", 1), -128 - 0x41);
}

TEST(StringNocase, KeyOrder) {
    struct case_t {
        const char *a, *b;
        bool before;
    };
    // True means the first key sorts before the second, and both forms must agree. Letters fold to
    // lower case, so "_" sorts before both "a" and "A". Bytes above 7Fh sort after "z" as unsigned
    // values, unlike compare_nocase_n.
    const case_t cases[] = {
        {"abc", "ABD", true}, {"ABD", "abc", false},  {"abc", "ABC", false}, {"ABC", "abc", false},
        {"ab", "abc", true},  {"abc", "ab", false},   {"", "a", true},       {"z", "\x80", true},
        {"\x80", "z", false}, {"\x80", "\xFF", true}, {"_", "a", true},      {"_", "A", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qel::nocase_key_after(c.a, c.b), c.before) << c.a << " < " << c.b;
        EXPECT_EQ(qel::nocase_less_t{}(c.a, c.b), c.before);
    }
}

TEST(StringNocase, MapKeyedByNames) {
    std::map<string_t, int, qel::nocase_less_t> names;
    names["Zeta"] = 1;
    names["alpha"] = 2;
    // The first spelling inserted stays as the key; only the value changes.
    names["ALPHA"] = 3; // same key as "alpha"
    names["Beta"] = 4;
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names.at("Alpha"), 3);
    EXPECT_NE(names.find("bEtA"), names.end());
    std::vector<string_t> order;
    for (const auto& [key, value] : names)
        order.push_back(key);
    // Iteration follows the case-folded order, not byte order.
    EXPECT_EQ(order, (std::vector<string_t>{"alpha", "Beta", "Zeta"}));
}

TEST(StringStd, OperationsStayUsable) {
    string_t a = "ab";
    string_t b = a + "cd";
    EXPECT_EQ(b, "abcd");
    b += string_t("e");
    EXPECT_EQ(b.size(), 5u);
    EXPECT_TRUE(a < b);
    std::string plain = b;
    EXPECT_EQ(plain, "abcde");
    // Hashing matches std::string, so both types hash alike in unordered containers.
    EXPECT_EQ(std::hash<string_t>{}(b), std::hash<std::string>{}(plain));
}

} // namespace
