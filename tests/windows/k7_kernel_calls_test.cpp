// The string, code page, locale and last-error exports as a guest calls them:
// each call goes through its kernel32 stub on the dispatcher rig, with its
// strings and buffers in guest memory. Expected values are worked out by hand
// from the functions' rules.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "fault_rig.h"

namespace {

// Fixture on the fault rig. Each helper reads or writes guest memory through cpu(), and call runs
// an export through its stub. A test stages its strings at the fixed addresses below, makes the
// call, then reads back the buffers and the thread's last error.
class K7Calls : public fault_test::fault_rig_t {
protected:
    // Return address passed to call_export for every call. SetUp places two bytes of code there
    // before any test runs.
    static constexpr uint32_t return_address = 0x401234;
    // Guest strings and buffers inside the program's image.
    static constexpr uint32_t first = 0x401400;
    static constexpr uint32_t second = 0x401500;
    // The regions lie 100h bytes apart. The texts and fills in these tests stay within 64 bytes,
    // so one region's contents never reach the next.
    static constexpr uint32_t buffer = 0x401600;
    static constexpr uint32_t extra = 0x401700;

    void SetUp() override {
        fault_rig_t::SetUp();
        // Skips writing code when the base rig's setup has already failed fatally.
        if (HasFatalFailure()) return;
        code(return_address, {0xEB, 0xFE});
    }
    // Calls the kernel32 export with stdcall arguments through its stub; EAX.
    uint32_t call(const char* name, std::initializer_list<uint32_t> args) {
        return call_export("kernel32.dll", name, args, return_address);
    }
    // The message of the fatal report a call ends in, without the line end
    // the report adds ("" for none).
    std::string fatal_of(const char* name, std::initializer_list<uint32_t> args) {
        // Returns "" when the call throws nothing or the host has recorded no fatal error.
        // Otherwise it takes the last recorded message, which need not be the one this call
        // raised.
        const std::string text = thrown([&] { call(name, args); });
        if (text.empty() || host->fatal_errors().empty()) return "";
        std::string message(host->fatal_errors().back());
        // Strips every trailing line end, so a message ending in "\n" or in "\n\n" compares equal
        // to the bare text.
        while (!message.empty() && message.back() == '\n')
            message.pop_back();
        return message;
    }
    void bytes_at(uint32_t address, const std::vector<uint8_t>& bytes) {
        cpu().write_linear(address, bytes.data(), uint32_t(bytes.size()));
    }
    // NUL-terminated text.
    void text_at(uint32_t address, const std::string& text) {
        cpu().write_linear(address, text.c_str(), uint32_t(text.size() + 1));
    }
    void wtext_at(uint32_t address, const std::u16string& text) {
        // Writes two bytes per unit plus a two-byte NUL, so u"ab" takes six bytes.
        cpu().write_linear(address, text.c_str(), uint32_t(2 * (text.size() + 1)));
    }
    void fill(uint32_t address, uint8_t value, uint32_t count = 64) {
        // Fills default to 64 bytes. Tests lay a sentinel (EEh or 'x') this way to show which
        // bytes a call left alone.
        bytes_at(address, std::vector<uint8_t>(count, value));
    }
    std::vector<uint8_t> bytes(uint32_t address, uint32_t count) {
        std::vector<uint8_t> out(count);
        cpu().read_linear(out.data(), address, count);
        return out;
    }
    std::u16string units(uint32_t address, uint32_t count) {
        std::u16string out(count, 0);
        cpu().read_linear(out.data(), address, 2 * count);
        return out;
    }
    // A reference into the rig's current thread, so a test can preset the sentinel before a call
    // and read the outcome after it.
    uint32_t& last_error() { return thread->last_error; }
};

// Sentinel last-error value: a test that still sees it afterwards proves the call left the last
// error alone.
constexpr uint32_t untouched_error = 777;

// --- The lstr family and CompareString ---------------------------------------------------

TEST_F(K7Calls, LstrCompareByUnicodeValue) {
    struct case_t {
        const char* function;
        std::string a, b;
        int32_t result;
    };
    // Case-insensitive comparison still leaves C4h below E4h, and without folding an uppercase
    // letter sorts below its lowercase one.
    const case_t cases[] = {
        {"lstrcmpA", "abc", "abd", -1},
        {"lstrcmpA", "abd", "abc", 1},
        {"lstrcmpA", "abc", "abc", 0},
        {"lstrcmpA", "ab", "abc", -1},
        {"lstrcmpA", "", "", 0},
        {"lstrcmpiA", "HELLO", "hello", 0},
        {"lstrcmpA", "HELLO", "hello", -1},
        {"lstrcmpiA", "\xC4", "\xE4", -1},
        // The euro sign (80h, U+20AC) is above y with diaeresis (FFh).
        {"lstrcmpA", "\x80", "\xFF", 1},
    };
    // The same two addresses are reused each round. text_at writes the NUL, so a shorter string
    // ends before the previous string's tail.
    for (const case_t& c : cases) {
        text_at(first, c.a);
        text_at(second, c.b);
        EXPECT_EQ(int32_t(call(c.function, {first, second})), c.result)
            << c.function << " " << c.a << " " << c.b;
    }
    wtext_at(first, u"HELLO");
    wtext_at(second, u"hello");
    // H (48h) is below h (68h), giving -1. lstrcmpiW folds the case and gives 0.
    EXPECT_EQ(int32_t(call("lstrcmpW", {first, second})), -1);
    EXPECT_EQ(int32_t(call("lstrcmpiW", {first, second})), 0);
    wtext_at(first, u"\u20AC");
    wtext_at(second, u"\u00FF");
    EXPECT_EQ(int32_t(call("lstrcmpW", {first, second})), 1);
}

TEST_F(K7Calls, CompareStringIgnoresItsFlagsAndCountsUnits) {
    text_at(first, "A");
    text_at(second, "a");
    // NORM_IGNORECASE (1) changes nothing.
    EXPECT_EQ(call("CompareStringA", {0x409, 1, first, uint32_t(-1), second, uint32_t(-1)}), 1u);
    text_at(first, "abcdef");
    text_at(second, "abc");
    // Count 3 reads "abc" out of "abcdef", equal to the terminated "abc", so 2. Count 4 reads the
    // longer "abcd", so 3. Both counts 0 compare two empty strings, so 2.
    EXPECT_EQ(call("CompareStringA", {0x409, 0, first, 3, second, uint32_t(-1)}), 2u);
    EXPECT_EQ(call("CompareStringA", {0x409, 0, first, 4, second, uint32_t(-1)}), 3u);
    EXPECT_EQ(call("CompareStringA", {0x409, 0, first, 0, second, 0}), 2u);
    // ab (count 2) against ab and a NUL unit (count 3).
    wtext_at(first, u"ab");
    wtext_at(second, u"ab");
    // Counts are exact even across a NUL. With two units against three, the shorter prefix sorts
    // lower, giving 1.
    EXPECT_EQ(call("CompareStringW", {0, 0, first, 2, second, 3}), 1u);
    // A count of -5 reads like -1 here: the terminated "ab" equals the two counted units, giving
    // 2.
    EXPECT_EQ(call("CompareStringW", {0, 0, first, uint32_t(-5), second, 2}), 2u);
}

TEST_F(K7Calls, LstrcpynCutsAtItsLimit) {
    struct case_t {
        uint32_t limit;
        std::string written;
        uint32_t error;
    };
    // The limit includes the terminator. Limit 3 copies two characters plus a NUL and sets error
    // 122 because "hello" was cut. Limit 6 holds all five characters and the NUL. 0xFFFFFFFF
    // copies the same as 6.
    const case_t cases[] = {
        {3, std::string("he\0", 3), 122},
        {6, std::string("hello\0", 6), untouched_error},
        {0xFFFFFFFF, std::string("hello\0", 6), untouched_error},
        // Nothing written, no error.
        {0, "", untouched_error},
    };
    text_at(second, "hello");
    for (const case_t& c : cases) {
        fill(buffer, 'x', 8);
        last_error() = untouched_error;
        EXPECT_EQ(call("lstrcpynA", {buffer, second, c.limit}), buffer) << c.limit;
        // Reads one byte past the expected text. That byte must still be 'x', so nothing is
        // written beyond the terminator.
        const std::vector<uint8_t> out = bytes(buffer, uint32_t(c.written.size()) + 1);
        EXPECT_EQ(std::string(out.begin(), out.end() - 1), c.written) << c.limit;
        EXPECT_EQ(out.back(), 'x') << c.limit;
        EXPECT_EQ(last_error(), c.error) << c.limit;
    }
    wtext_at(second, u"hello");
    last_error() = untouched_error;
    // The W form applies the same limit in units: 4 gives "hel" and a NUL unit, with error 122.
    EXPECT_EQ(call("lstrcpynW", {buffer, second, 4}), buffer);
    EXPECT_EQ(units(buffer, 4), std::u16string(u"hel\0", 4));
    EXPECT_EQ(last_error(), 122u);
}

TEST_F(K7Calls, LstrlenCopyAndJoin) {
    EXPECT_EQ(call("lstrlenA", {0}), 0u);
    // A value below 10000h reads as "#5".
    EXPECT_EQ(call("lstrlenA", {5}), 2u);
    // 12345 is below 10000h, so it reads as "#12345", six characters.
    EXPECT_EQ(call("lstrlenW", {12345}), 6u);
    text_at(first, "hello");
    EXPECT_EQ(call("lstrlenA", {first}), 5u);
    wtext_at(first, u"h\u20ACllo");
    // Counts units: h, the euro sign, l, l and o give 5.
    EXPECT_EQ(call("lstrlenW", {first}), 5u);

    // The bytes Windows-1252 leaves undefined come back as they were.
    bytes_at(second, {'a', 0x81, 0x8D, 0x8F, 0x90, 0x9D, 0x80, 0});
    // lstrcpyA returns its destination. Byte 80h survives the copy unchanged along with the five
    // undefined bytes.
    EXPECT_EQ(call("lstrcpyA", {buffer, second}), buffer);
    EXPECT_EQ(bytes(buffer, 8), (std::vector<uint8_t>{'a', 0x81, 0x8D, 0x8F, 0x90, 0x9D, 0x80, 0}));
    // A pointer below 10000h is the text "#7".
    EXPECT_EQ(call("lstrcpyA", {buffer, 7}), buffer);
    EXPECT_EQ(bytes(buffer, 3), (std::vector<uint8_t>{'#', '7', 0}));

    text_at(buffer, "ab");
    text_at(second, "cd");
    EXPECT_EQ(call("lstrcatA", {buffer, second}), buffer);
    EXPECT_EQ(bytes(buffer, 5), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 0}));
    // Overlapping: both strings are read before anything is written.
    EXPECT_EQ(call("lstrcatA", {buffer, buffer}), buffer);
    EXPECT_EQ(bytes(buffer, 9), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'a', 'b', 'c', 'd', 0}));
    wtext_at(buffer, u"x");
    wtext_at(second, u"\u0100y");
    EXPECT_EQ(call("lstrcatW", {buffer, second}), buffer);
    // The W form copies units as they are, even U+0100, which has no Windows-1252 byte.
    EXPECT_EQ(units(buffer, 4), std::u16string(u"x\u0100y\0", 4));
}

// --- Classification, case mapping, MulDiv ------------------------------------------------

TEST_F(K7Calls, GetStringTypeWClassifiesEachUnit) {
    wtext_at(first, u"A1 ,");
    fill(buffer, 0xEE, 16);
    // Type bits per unit: 'A' 181h, '1' 84h, ' ' 48h, ',' 10h. The call returns 1, and the fifth
    // unit keeps its EEEEh fill, so exactly four units are written.
    EXPECT_EQ(call("GetStringTypeW", {1, first, 4, buffer}), 1u);
    EXPECT_EQ(units(buffer, 5), std::u16string(u"\x0181\x0084\x0048\x0010\xEEEE"));
    // Terminated: the NUL is classified too.
    fill(buffer, 0xEE, 16);
    // The NUL unit classifies as 20h, giving five units written.
    EXPECT_EQ(call("GetStringTypeW", {1, first, uint32_t(-1), buffer}), 1u);
    EXPECT_EQ(units(buffer, 6), std::u16string(u"\x0181\x0084\x0048\x0010\x0020\xEEEE"));
    fill(buffer, 0xEE, 16);
    EXPECT_EQ(call("GetStringTypeW", {1, first, 0, buffer}), 1u);
    // Count 0 writes nothing yet still returns 1.
    EXPECT_EQ(units(buffer, 1), std::u16string(u"\xEEEE"));
}

TEST_F(K7Calls, GetStringTypeWOfAnotherTypeIsFatal) {
    wtext_at(first, u"A");
    // String type 2 ends in a fatal report with this text instead of a return value.
    EXPECT_EQ(fatal_of("GetStringTypeW", {2, first, 1, buffer}),
              "Unsupported string type 2 in GetStringTypeW");
}

TEST_F(K7Calls, LCMapStringWSizes) {
    wtext_at(first, u"abc");
    fill(buffer, 0xEE, 16);
    last_error() = untouched_error;
    // 200h maps to upper case. With -1 the result is 3, because the terminator is neither counted
    // nor written, and size 10 leaves the last error alone.
    EXPECT_EQ(call("LCMapStringW", {0x409, 0x200, first, uint32_t(-1), buffer, 10}), 3u);
    // No terminator is written.
    EXPECT_EQ(units(buffer, 4), std::u16string(u"ABC\xEEEE"));
    EXPECT_EQ(last_error(), untouched_error);
    fill(buffer, 0xEE, 16);
    // Size 2 cannot hold three units, so the call returns 0 with error 122 and writes not even the
    // first unit.
    EXPECT_EQ(call("LCMapStringW", {0x409, 0x200, first, uint32_t(-1), buffer, 2}), 0u);
    EXPECT_EQ(last_error(), 122u);
    EXPECT_EQ(units(buffer, 1), std::u16string(u"\xEEEE"));
    last_error() = untouched_error;
    // Size 0 is a size query: it returns the 3 units needed and writes nothing.
    EXPECT_EQ(call("LCMapStringW", {0x409, 0x200, first, uint32_t(-1), buffer, 0}), 3u);
    EXPECT_EQ(units(buffer, 1), std::u16string(u"\xEEEE"));
    EXPECT_EQ(last_error(), untouched_error);
    // Lower then upper: both flags give upper case. A count reads exactly.
    wtext_at(first, u"aBcD");
    EXPECT_EQ(call("LCMapStringW", {0, 0x300, first, 2, buffer, 2}), 2u);
    EXPECT_EQ(units(buffer, 2), std::u16string(u"AB"));
    EXPECT_EQ(call("LCMapStringW", {0, 0x100, first, 4, buffer, 4}), 4u);
    EXPECT_EQ(units(buffer, 4), std::u16string(u"abcd"));
    // A destination too small, or none at all.
    EXPECT_EQ(call("LCMapStringW", {0, 0x100, first, 4, 0, 4}), 0u);
    EXPECT_EQ(last_error(), 122u);
}

TEST_F(K7Calls, LCMapStringWSortKeyIsFatal) {
    wtext_at(first, u"abc");
    // Flag 400h is refused with a fatal report instead of a return value.
    EXPECT_EQ(fatal_of("LCMapStringW", {0x409, 0x400, first, uint32_t(-1), buffer, 10}),
              "Unsupported flags 400h");
}

TEST_F(K7Calls, MulDivThroughItsStub) {
    // 10 times 10 is 100, and 100 / 3 gives 33.
    EXPECT_EQ(int32_t(call("MulDiv", {10, 10, 3})), 33);
    // Half the denominator is added before truncating toward zero: -100 + 3 is -97, and -97 / 6
    // gives -16.
    EXPECT_EQ(int32_t(call("MulDiv", {uint32_t(-10), 10, 6})), -16);
    // A zero denominator gives -1.
    EXPECT_EQ(int32_t(call("MulDiv", {5, 1, 0})), -1);
}

// --- Conversions -----------------------------------------------------------------------------

TEST_F(K7Calls, MultiByteToWideCharSizeRules) {
    // CP_UTF8 is read as Windows-1252: C3h A9h are two characters.
    bytes_at(first, {0xC3, 0xA9});
    fill(buffer, 0xEE, 16);
    // Size 2 receives both units, and the third unit keeps its fill.
    EXPECT_EQ(call("MultiByteToWideChar", {65001, 0, first, 2, buffer, 2}), 2u);
    EXPECT_EQ(units(buffer, 3), std::u16string(u"\u00C3\u00A9\xEEEE"));

    text_at(first, "abc");
    struct case_t {
        uint32_t size;
        uint32_t result;
        uint32_t error;
        std::u16string written;
    };
    // Source "abc" with -1 needs four units including its NUL. Size 0 asks and writes nothing.
    // Sizes 4 and 9 write exactly four units. Size 3 fails with 122 and writes nothing.
    const case_t cases[] = {
        {0, 4, untouched_error, u"\xEEEE"},
        {4, 4, untouched_error, std::u16string(u"abc\0\xEEEE", 5)},
        {9, 4, untouched_error, std::u16string(u"abc\0\xEEEE", 5)},
        {3, 0, 122, u"\xEEEE"},
    };
    for (const case_t& c : cases) {
        fill(buffer, 0xEE, 16);
        last_error() = untouched_error;
        EXPECT_EQ(call("MultiByteToWideChar", {0, 0, first, uint32_t(-1), buffer, c.size}), c.result)
            << c.size;
        EXPECT_EQ(last_error(), c.error) << c.size;
        EXPECT_EQ(units(buffer, uint32_t(c.written.size())), c.written) << c.size;
    }
    // No buffer with a size: too small.
    EXPECT_EQ(call("MultiByteToWideChar", {0, 0, first, 3, 0, 3}), 0u);
    EXPECT_EQ(last_error(), 122u);
    // Count 0: 0 at once, no error.
    last_error() = untouched_error;
    EXPECT_EQ(call("MultiByteToWideChar", {0, 0, first, 0, buffer, 8}), 0u);
    EXPECT_EQ(last_error(), untouched_error);
    // An undefined byte keeps its value.
    bytes_at(first, {0x81, 0x80});
    // With code page 1252 given directly, 81h keeps its value as U+0081 and 80h becomes U+20AC.
    EXPECT_EQ(call("MultiByteToWideChar", {1252, 0, first, 2, buffer, 2}), 2u);
    EXPECT_EQ(units(buffer, 2), std::u16string(u"\u0081\u20AC"));
}

TEST_F(K7Calls, ConversionCountsBelowMinusOneAreRefused) {
    text_at(first, "abc");
    wtext_at(second, u"abc");
    // -2, -5 and 80000000h are all negative as signed counts. Only -1 means terminated, so each is
    // refused with error 87 in both directions.
    for (uint32_t count : {uint32_t(-2), uint32_t(-5), 0x80000000u}) {
        last_error() = untouched_error;
        EXPECT_EQ(call("MultiByteToWideChar", {0, 0, first, count, buffer, 8}), 0u) << count;
        EXPECT_EQ(last_error(), 87u) << count;
        last_error() = untouched_error;
        EXPECT_EQ(call("WideCharToMultiByte", {0, 0, second, count, buffer, 8, 0, 0}), 0u) << count;
        EXPECT_EQ(last_error(), 87u) << count;
    }
    // More characters than the process has memory.
    last_error() = untouched_error;
    // 7FFFFFFFh is refused with 87 even though size 0 would otherwise make this a size query.
    EXPECT_EQ(call("MultiByteToWideChar", {0, 0, first, 0x7FFFFFFF, buffer, 0}), 0u);
    EXPECT_EQ(last_error(), 87u);
    last_error() = untouched_error;
    EXPECT_EQ(call("WideCharToMultiByte", {0, 0, second, 0x7FFFFFFF, buffer, 0, 0, 0}), 0u);
    EXPECT_EQ(last_error(), 87u);
}

TEST_F(K7Calls, WideCharToMultiByteDefaultCharacter) {
    // U+20AC, U+0100, U+0081, a surrogate pair, U+0082.
    wtext_at(first, u"\u20AC\u0100\u0081\xD83D\xDE00\u0082");
    bytes_at(second, {'*'});
    cpu().write_linear32(extra, 0x5A5A5A5A);
    struct case_t {
        uint32_t default_char;
        uint8_t fallback;
    };
    // A default pointer of 0 gives '?'. A non-null pointer gives the byte it points to, here '*'.
    for (const case_t& c : {case_t{0, '?'}, case_t{second, '*'}}) {
        fill(buffer, 0xEE, 16);
        // Count 6 yields six bytes, one per unit. 20ACh becomes 80h and 0081h stays 81h. U+0100,
        // each surrogate half and U+0082 take the default.
        EXPECT_EQ(call("WideCharToMultiByte", {0, 0, first, 6, buffer, 6, c.default_char, extra}), 6u);
        EXPECT_EQ(bytes(buffer, 7),
                  (std::vector<uint8_t>{0x80, c.fallback, 0x81, c.fallback, c.fallback, c.fallback, 0xEE}));
        // lpUsedDefaultChar keeps what the guest stored.
        EXPECT_EQ(read32(extra), 0x5A5A5A5Au);
    }
    // Terminated: the NUL is counted; sizes as MultiByteToWideChar's.
    wtext_at(first, u"ab");
    // A null destination with size 0 asks for the size: "ab" plus its NUL is 3.
    EXPECT_EQ(call("WideCharToMultiByte", {0, 0, first, uint32_t(-1), 0, 0, 0, 0}), 3u);
    fill(buffer, 0xEE, 16);
    EXPECT_EQ(call("WideCharToMultiByte", {0, 0, first, uint32_t(-1), buffer, 3, 0, 0}), 3u);
    EXPECT_EQ(bytes(buffer, 4), (std::vector<uint8_t>{'a', 'b', 0, 0xEE}));
    last_error() = untouched_error;
    fill(buffer, 0xEE, 16);
    // Size 2 cannot take three bytes, so the call returns 0 with error 122 and writes nothing.
    EXPECT_EQ(call("WideCharToMultiByte", {0, 0, first, uint32_t(-1), buffer, 2, 0, 0}), 0u);
    EXPECT_EQ(last_error(), 122u);
    EXPECT_EQ(bytes(buffer, 1), (std::vector<uint8_t>{0xEE}));
    last_error() = untouched_error;
    EXPECT_EQ(call("WideCharToMultiByte", {0, 0, first, 0, buffer, 2, 0, 0}), 0u);
    EXPECT_EQ(last_error(), untouched_error);
}

// --- Code pages and the locale -----------------------------------------------------------

TEST_F(K7Calls, CodePageAndLocaleQueries) {
    // Both code pages answer 1252, and the user locale is 409h.
    EXPECT_EQ(call("GetACP", {}), 1252u);
    EXPECT_EQ(call("GetOEMCP", {}), 1252u);
    EXPECT_EQ(call("GetUserDefaultLCID", {}), 0x409u);
    struct case_t {
        uint32_t value, result;
    };
    // Only 0, 1, 3 and 1252 are valid. 65001 is refused here, although MultiByteToWideChar above
    // converts with it as Windows-1252.
    for (const case_t& c : {case_t{0, 1}, case_t{1, 1}, case_t{3, 1}, case_t{1252, 1}, case_t{2, 0},
                            case_t{437, 0}, case_t{65001, 0}})
        EXPECT_EQ(call("IsValidCodePage", {c.value}), c.result) << c.value;
    // Only 409h is a valid locale.
    for (const case_t& c : {case_t{0x409, 1}, case_t{0x400, 0}, case_t{0x800, 0}, case_t{0x809, 0}})
        EXPECT_EQ(call("IsValidLocale", {c.value, 2}), c.result) << c.value;

    for (uint32_t code_page : {0u, 1u, 3u, 1252u}) {
        fill(buffer, 0xEE, 20);
        // Every served page fills the 18-byte CPINFO the same way. It writes a maximum character
        // size of 1 as a 32-bit value, then a default character of '?' with a zero second byte,
        // then twelve zero lead bytes. The nineteenth byte keeps its fill.
        EXPECT_EQ(call("GetCPInfo", {code_page, buffer}), 1u);
        EXPECT_EQ(bytes(buffer, 19),
                  (std::vector<uint8_t>{1, 0, 0, 0, '?', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xEE}));
    }
}

TEST_F(K7Calls, GetCPInfoOfAnotherCodePageIsFatal) {
    // Any other page ends in a fatal report with this message.
    EXPECT_EQ(fatal_of("GetCPInfo", {437, buffer}), "GetCP info called for code page other than 1252");
}

TEST_F(K7Calls, GetLocaleInfoTextAndSizes) {
    struct case_t {
        const char* function;
        uint32_t type, size;
        uint32_t result, error;
        std::string written; // A: bytes; W: the low bytes of the units
    };
    // Every case uses locale 409h, and size 0 asks for the size. A size too small sets 122 yet
    // writes what fits with a NUL in the last slot. For example, the 24 units that "English
    // (United States)" needs with its NUL leave "English" and a NUL in 8.
    const case_t cases[] = {
        {"GetLocaleInfoA", 0x0E, 10, 1, untouched_error, std::string(".\0", 2)},
        {"GetLocaleInfoA", 0x0E, 0, 2, untouched_error, ""},
        {"GetLocaleInfoA", 0x0E, 1, 2, 122, std::string("\0", 1)},
        {"GetLocaleInfoA", 0x8000000E, 10, 1, untouched_error, std::string(".\0", 2)},
        {"GetLocaleInfoA", 0x1003, 20, 10, untouched_error, std::string("h:mm:ss tt\0", 11)},
        {"GetLocaleInfoA", 0x02, 8, 24, 122, std::string("English\0", 8)},
        // Types the table lacks: the empty string.
        {"GetLocaleInfoA", 0x5F, 10, 0, untouched_error, std::string("\0", 1)},
        {"GetLocaleInfoA", 0x1015, 10, 0, untouched_error, std::string("\0", 1)},
        {"GetLocaleInfoA", 0x5F, 0, 1, untouched_error, ""},
        {"GetLocaleInfoW", 0x0E, 10, 1, untouched_error, std::string(".\0", 2)},
        {"GetLocaleInfoW", 0x1004, 5, 4, untouched_error, std::string("1252\0", 5)},
        {"GetLocaleInfoW", 0x1004, 3, 5, 122, std::string("12\0", 3)},
    };
    for (const case_t& c : cases) {
        fill(buffer, 0xEE, 64);
        last_error() = untouched_error;
        EXPECT_EQ(call(c.function, {0x409, c.type, buffer, c.size}), c.result) << c.function << " " << c.type;
        EXPECT_EQ(last_error(), c.error) << c.function << " " << c.type;
        // W buffers are read one unit at a time and cut to the low byte, so one expected string
        // serves both forms.
        const bool wide = std::string(c.function).back() == 'W';
        std::string seen;
        // Reads one position past the expected text. That position must still hold EEh, so nothing
        // is written beyond it.
        for (size_t i = 0; i <= c.written.size(); ++i)
            seen += char(wide ? units(buffer + uint32_t(2 * i), 1)[0] : bytes(buffer + uint32_t(i), 1)[0]);
        EXPECT_EQ(seen, c.written + char(0xEE)) << c.function << " " << c.type;
    }
}

TEST_F(K7Calls, GetLocaleInfoNumbers) {
    struct case_t {
        const char* function;
        uint32_t type, size;
        uint32_t result, error, number;
    };
    // This flag asks for the value as a 32-bit number instead of text, parsed from the table's
    // string. "0409" becomes 409 decimal, "037" becomes 37, and a type the table lacks gives 0.
    constexpr uint32_t number = 0x20000000;
    // The A form counts the number as four bytes and the W form as two units. Smaller sizes fail
    // with 122, and size 0 asks without writing.
    const case_t cases[] = {
        {"GetLocaleInfoA", number | 0x1004, 4, 4, untouched_error, 1252},
        {"GetLocaleInfoA", number | 0x0001, 4, 4, untouched_error, 409},
        {"GetLocaleInfoA", number | 0x006B, 4, 4, untouched_error, uint32_t(-8)},
        {"GetLocaleInfoA", number | 0x1012, 8, 4, untouched_error, 37},
        {"GetLocaleInfoA", number | 0x005F, 4, 4, untouched_error, 0},
        {"GetLocaleInfoW", number | 0x006B, 2, 2, untouched_error, uint32_t(-8)},
        {"GetLocaleInfoW", number | 0x1004, 2, 2, untouched_error, 1252},
        {"GetLocaleInfoA", number | 0x1004, 0, 4, untouched_error, 0xEEEEEEEE},
        {"GetLocaleInfoW", number | 0x1004, 0, 2, untouched_error, 0xEEEEEEEE},
        {"GetLocaleInfoA", number | 0x1004, 3, 0, 122, 0xEEEEEEEE},
        {"GetLocaleInfoW", number | 0x1004, 1, 0, 122, 0xEEEEEEEE},
    };
    for (const case_t& c : cases) {
        fill(buffer, 0xEE, 8);
        last_error() = untouched_error;
        EXPECT_EQ(call(c.function, {0x409, c.type, buffer, c.size}), c.result) << c.function << " " << c.type;
        EXPECT_EQ(last_error(), c.error) << c.function << " " << c.type;
        // EEEEEEEEh shows that a failed or size-only call left the buffer as filled.
        EXPECT_EQ(read32(buffer), c.number) << c.function << " " << c.type;
        // The fifth byte keeps its fill, so at most four bytes are written.
        EXPECT_EQ(bytes(buffer + 4, 1)[0], 0xEE) << c.function << " " << c.type;
    }
}

// --- Last error and debug output ---------------------------------------------------------

TEST_F(K7Calls, LastErrorOfTheCurrentThreadAndQuietDebugOutput) {
    // SetLastError returns 0 and stores the value in the current thread.
    EXPECT_EQ(call("SetLastError", {5}), 0u);
    EXPECT_EQ(thread->last_error, 5u);
    EXPECT_EQ(call("GetLastError", {}), 5u);
    text_at(first, "debug text");
    wtext_at(second, u"debug text");
    const std::string before = host_output();
    EXPECT_EQ(call("OutputDebugStringA", {first}), 0u);
    EXPECT_EQ(call("OutputDebugStringW", {second}), 0u);
    EXPECT_EQ(call("OutputDebugStringA", {0}), 0u);
    // Debug output, even from a null pointer, adds nothing to the host's output.
    EXPECT_EQ(host_output(), before);
    // None of the debug calls changed the last error.
    EXPECT_EQ(call("GetLastError", {}), 5u);
}

} // namespace
