// The cores of the string, code page and locale functions over host text:
// comparison, classification, case mapping, MulDiv, the conversions' size
// rule, the locale table and its numbers, and the Windows-1252 table the
// marshallers and the conversions share. Expected values are worked out by
// hand from the rules, the code page table comes from Python's cp1252 codec.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <string>

#include "windows/core/guest_strings.h"
#include "windows/kernel/code_pages.h"
#include "windows/kernel/string_functions.h"

namespace {

using windows::compare_lstr;
using windows::compare_string;

TEST(K7StringCores, LstrCompareStopsAtTheFirstDifferenceOrTheEnd) {
    struct case_t {
        std::u16string a, b;
        bool ignore_case;
        int32_t result;
    };
    const case_t cases[] = {
        {u"abc", u"abd", false, -1},
        {u"abd", u"abc", false, 1},
        {u"abc", u"abc", false, 0},
        {u"ab", u"abc", false, -1},
        {u"abc", u"ab", false, 1},
        {u"", u"", false, 0},
        {u"HELLO", u"hello", false, -1},
        {u"HELLO", u"hello", true, 0},
        // Only 'A'-'Z' fold: A with diaeresis (C4h) stays below its small
        // letter (E4h).
        {u"\u00C4", u"\u00E4", true, -1},
        // '[' (5Bh) lies between the cases: folded 'A' is 61h, above it.
        {u"A", u"[", false, -1},
        {u"A", u"[", true, 1},
        // Unicode values decide: the euro sign U+20AC is above U+00FF.
        {u"\u20AC", u"\u00FF", false, 1},
        // A 0 unit ends a string.
        {std::u16string(u"ab\0x", 4), u"ab", false, 0},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(compare_lstr(c.a, c.b, c.ignore_case), c.result)
            << std::string(c.a.begin(), c.a.end()) << " " << c.ignore_case;
}

TEST(K7StringCores, CompareStringCountsEveryUnit) {
    struct case_t {
        std::u16string a, b;
        uint32_t result;
    };
    const case_t cases[] = {
        {u"A", u"a", 1},
        {u"a", u"A", 3},
        {u"abc", u"abc", 2},
        {u"", u"", 2},
        {u"ab", std::u16string(u"ab\0", 3), 1},
        {std::u16string(u"a\0b", 3), std::u16string(u"a\0a", 3), 3},
        {u"\uFFFF", u"\u0100", 3},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(compare_string(c.a, c.b), c.result);
}

TEST(K7StringCores, CharacterTypesOfTheLowByte) {
    struct case_t {
        char16_t unit;
        uint16_t bits;
    };
    const case_t cases[] = {
        {u'A', 0x181}, {u'1', 0x84}, {u' ', 0x48}, {u',', 0x10}, {u'g', 0x102},   {u'f', 0x182},
        {u'G', 0x101}, {0x09, 0x68}, {0x0A, 0x28}, {0x00, 0x20}, {0x7F, 0x20},    {u'~', 0x10},
        {u'@', 0x10},  {u'`', 0x10}, {0xE9, 0},    {0x80, 0},    {0x0141, 0x181}, {0x2031, 0x84},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(windows::character_type1(c.unit), c.bits) << std::hex << unsigned(c.unit);
}

TEST(K7StringCores, CaseMappingOfTheLatinLettersOnly) {
    struct case_t {
        uint32_t flags;
        std::u16string in, out;
    };
    const case_t cases[] = {
        {0x100, u"AbC\u00C4z", u"abc\u00C4z"},
        {0x200, u"AbC\u00E4z", u"ABC\u00E4Z"},
        {0x300, u"AbC", u"ABC"},
        {0x000, u"AbC", u"AbC"},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(windows::map_case(c.in, c.flags), c.out) << c.flags;
}

TEST(K7StringCores, MulDivRoundsHalfTheDenominatorIn) {
    struct case_t {
        int32_t number, numerator, denominator, result;
    };
    const case_t cases[] = {
        {10, 10, 3, 33},
        {10, 10, 6, 17},
        {-10, 10, 6, -16},
        {65536, 65536, 1, 0},
        {-164, 1, 10, -15},
        {7, 1, 2, 4},
        {-7, 1, 2, -3},
        // No overflow report: the low 32 bits of 2^32 + 65536.
        {65537, 65536, 1, 65536},
        {INT_MAX, 2, 1, -2},
        // Zero denominator: -1.
        {5, 1, 0, -1},
        {0, 0, 0, -1},
        // Negative denominator: both signs turned, then the same rounding.
        {10, 10, -6, -16},
        {-10, 10, -6, 17},
        {-164, 1, -10, 16},
        {INT_MIN, 1, -1, INT_MIN},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(windows::mul_div(c.number, c.numerator, c.denominator), c.result)
            << c.number << " " << c.numerator << " " << c.denominator;
}

TEST(K7StringCores, ConversionSizeRule) {
    struct case_t {
        uint32_t source, size;
        bool destination;
        uint32_t result;
        bool write, insufficient;
    };
    const case_t cases[] = {
        {4, 0, true, 4, false, false},
        {4, 0, false, 4, false, false},
        {4, 4, true, 4, true, false},
        {4, 9, true, 4, true, false},
        {4, 3, true, 0, false, true},
        {4, 5, false, 0, false, true},
        // A negative size is a large unsigned one.
        {4, 0xFFFFFFFF, true, 4, true, false},
    };
    for (const case_t& c : cases) {
        const windows::conversion_outcome_t o = windows::conversion_outcome(c.source, c.size, c.destination);
        EXPECT_EQ(o.result, c.result) << c.source << " " << c.size;
        EXPECT_EQ(o.write, c.write) << c.source << " " << c.size;
        EXPECT_EQ(o.insufficient, c.insufficient) << c.source << " " << c.size;
    }
}

TEST(K7StringCores, ServedCodePages) {
    for (uint32_t cp : {0u, 1u, 3u, 1252u})
        EXPECT_TRUE(windows::is_served_code_page(cp)) << cp;
    for (uint32_t cp : {2u, 437u, 850u, 932u, 65001u, 1250u})
        EXPECT_FALSE(windows::is_served_code_page(cp)) << cp;
}

TEST(K7StringCores, LocaleTableHoldsOneHundredThirtyTypes) {
    int count = 0;
    for (uint32_t type = 0; type <= 0xFFFF; ++type)
        count += windows::locale_value(type).has_value();
    EXPECT_EQ(count, 130);
    struct case_t {
        uint32_t type;
        std::u16string value;
    };
    const case_t cases[] = {
        {0x0001, u"0409"},
        {0x0002, u"English (United States)"},
        {0x000B, u"437"},
        {0x000E, u"."},
        {0x001F, u"M/d/yyyy"},
        {0x0030, u"Sunday"},
        {0x0043, u"December"},
        {0x004F, u"Dec"},
        {0x0050, u""},
        {0x0058, u"\x0003"},
        {0x005E, u"0409:00000409"},
        {0x0066, u"Su"},
        {0x006B, u"-8"},
        {0x1004, u"1252"},
        {0x1012, u"037"},
        {0x1014, u"1"},
        // The flag bits above the type change nothing.
        {0x8000000E, u"."},
        {0x4000000E, u"."},
    };
    for (const case_t& c : cases) {
        ASSERT_TRUE(windows::locale_value(c.type).has_value()) << std::hex << c.type;
        EXPECT_EQ(std::u16string(*windows::locale_value(c.type)), c.value) << std::hex << c.type;
    }
    for (uint32_t missing : {0x0000u, 0x005Fu, 0x0070u, 0x1000u, 0x1015u, 0xFFFFu})
        EXPECT_FALSE(windows::locale_value(missing).has_value()) << std::hex << missing;
}

TEST(K7StringCores, LocaleNumbers) {
    struct case_t {
        std::u16string text;
        int32_t number;
    };
    const case_t cases[] = {
        {u"0409", 409}, {u"1252", 1252}, {u"-8", -8}, {u"+5", 5},  {u"-+7", -7},
        {u"0x1F", 31},  {u"0xg", 0},     {u"3;0", 3}, {u"", 0},    {u"abc", 0},
        {u"\x0003", 0}, {u"037", 37},    {u"-", 0},   {u"+-3", 0}, {u"10000", 10000},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(windows::locale_number(c.text), c.number) << std::string(c.text.begin(), c.text.end());
}

// Python's cp1252 decoding of each byte (FFFFh: a byte the codec leaves
// undefined), generated with python3 -c "bytes([b]).decode('cp1252')".
constexpr std::array<uint16_t, 256> python_cp1252 = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, // 00h
    0x0008, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x000E, 0x000F, // 08h
    0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017, // 10h
    0x0018, 0x0019, 0x001A, 0x001B, 0x001C, 0x001D, 0x001E, 0x001F, // 18h
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, // 20h
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, // 28h
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, // 30h
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, // 38h
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, // 40h
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, // 48h
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, // 50h
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, // 58h
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, // 60h
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, // 68h
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, // 70h
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x007F, // 78h
    0x20AC, 0xFFFF, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80h
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFF, 0x017D, 0xFFFF, // 88h
    0xFFFF, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90h
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFF, 0x017E, 0x0178, // 98h
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7, // A0h
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, // A8h
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7, // B0h
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, // B8h
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, // C0h
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, // C8h
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7, // D0h
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF, // D8h
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, // E0h
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, // E8h
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7, // F0h
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF, // F8h
};

TEST(K7StringCores, Windows1252AgreesWithPythonsCodec) {
    int defined = 0;
    for (unsigned byte = 0; byte < 256; ++byte) {
        const char16_t unit = windows::cp1252_to_wide(uint8_t(byte));
        if (python_cp1252[byte] != 0xFFFF) {
            ++defined;
            EXPECT_EQ(uint16_t(unit), python_cp1252[byte]) << std::hex << byte;
        } else {
            // The five undefined bytes stand for the control character of
            // the same value, so that every byte survives a round trip.
            EXPECT_EQ(uint16_t(unit), byte) << std::hex << byte;
        }
        EXPECT_EQ(windows::wide_to_cp1252(unit, '?'), byte) << std::hex << byte;
    }
    EXPECT_EQ(defined, 251);
    // Units without a byte take the default.
    for (char16_t unit : {char16_t(0x0080), char16_t(0x0082), char16_t(0x009F), char16_t(0x0100),
                          char16_t(0xD83D), char16_t(0xDE00), char16_t(0xFFFD)})
        EXPECT_EQ(windows::wide_to_cp1252(unit, '*'), '*') << std::hex << unsigned(unit);
}

} // namespace
