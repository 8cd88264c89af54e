// The printf and scanf engines over a plain memory image. Expected texts are
// written out by hand from the grammar, or come from the host C library's
// snprintf and sscanf on the subset both share (no ' ', '#', '%05s',
// negative widths or "%.0d" of 0, where the engines answer otherwise).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "windows/core/guest_strings.h"
#include "windows/services/crt/format_engine.h"

namespace {

// 192 KB of guest memory from address 0: the format at 10000h, the
// arguments at 11000h, strings from 12000h, targets of sscanf at 13000h.
class image_t final : public windows::format_memory_t {
public:
    // 0x30000 bytes also covers the block at 20000h that the 16-bit tests reach through selector
    // 8007h.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x30000);
    // A read past the image answers 0, so a string running off the end meets a terminator; writes
    // use at() and throw instead.
    uint8_t read8(uint32_t a) override { return a < bytes.size() ? bytes[a] : 0; }
    // Little-endian: the byte at a is the low half, so bytes 78h, 56h read as 5678h.
    uint16_t read16(uint32_t a) override { return uint16_t(read8(a) | read8(a + 1) << 8); }
    uint32_t read32(uint32_t a) override { return read16(a) | uint32_t(read16(a + 2)) << 16; }
    void write16(uint32_t a, uint16_t v) override {
        bytes.at(a) = uint8_t(v);
        bytes.at(a + 1) = uint8_t(v >> 8);
    }
    void write32(uint32_t a, uint32_t v) override {
        write16(a, uint16_t(v));
        write16(a + 2, uint16_t(v >> 16));
    }
    // Copies s.size() + 1 bytes, so the guest string carries its terminating NUL.
    void put(uint32_t a, const std::string& s) { std::memcpy(bytes.data() + a, s.c_str(), s.size() + 1); }
};

constexpr uint32_t format_at = 0x10000;
constexpr uint32_t arguments_at = 0x11000;
constexpr uint32_t strings_at = 0x12000;
constexpr uint32_t targets_at = 0x13000;

// The engines answer UTF-16; converting to Windows-1252 lets expectations be written as byte
// strings, U+00E9 becoming E9h.
std::string narrow(const std::u16string& text) {
    return windows::wide_to_cp1252_string(text);
}

// Lays the format at format_at and each value as a dword at arguments_at + 4 * i, as a 32-bit
// caller pushes them; dwords left by an earlier call on the same image stay beyond the new ones.
std::string format32(image_t& image, const std::string& format, const std::vector<uint32_t>& values) {
    image.put(format_at, format);
    for (size_t i = 0; i < values.size(); ++i)
        image.write32(arguments_at + 4 * uint32_t(i), values[i]);
    const windows::format_result_t result = windows::format_printf32(image, format_at, arguments_at);
    // EXPECT rather than ASSERT: the text is still returned, so the caller's comparison reports
    // too.
    EXPECT_TRUE(result.supported) << format;
    return narrow(result.text);
}

TEST(CrtFormat, EdgeCasesByHand) {
    image_t image;
    image.put(strings_at, "abc");
    const uint32_t wide_at = strings_at + 0x100;
    const char16_t wide[] = u"w\u00E9\u4E00";
    // Four units: the three characters and the terminating zero, each written as a 16-bit word.
    for (size_t i = 0; i < 4; ++i)
        image.write16(wide_at + 2 * uint32_t(i), uint16_t(wide[i]));
    struct case_t {
        const char* format;
        std::vector<uint32_t> values;
        const char* expected;
    };
    // Worked examples: %hd of 12345678h keeps the low half 5678h = 22136; a precision turns the 0
    // flag into spaces; %05c pads with spaces while %05s pads with zeros; pointer 5 prints "#5"
    // rather than the empty string stored at address 5; a width of -5 from '*' pads nothing.
    const case_t cases[] = {
        {"%5d", {uint32_t(-42)}, "  -42"},
        {"%-5d|", {uint32_t(-42)}, "-42  |"},
        {"%05d", {uint32_t(-42)}, "-0042"},
        {"%+d", {5}, "+5"},
        {"% d", {5}, "5"},
        {"%.3d", {7}, "007"},
        {"%08.3d", {7}, "     007"},
        {"%x %X %#x", {255, 255, 255}, "ff FF ff"},
        {"%08X", {0xABCD}, "0000ABCD"},
        {"%hd", {0x12345678}, "22136"},
        {"%hd", {0xFFFF}, "-1"},
        {"%u", {0xFFFFFFFF}, "4294967295"},
        {"%d", {0x80000000}, "-2147483648"},
        {"%5c|%05c", {0x41, 0x41}, "    A|    A"},
        {"%.2s|%5s|%05s", {strings_at, strings_at, strings_at}, "ab|  abc|00abc"},
        {"[%s][%s]", {0, 5}, "[][#5]"},
        {"%ls", {wide_at}, "w\xE9?"},
        {"%*d|%*d", {4, 9, uint32_t(-5), 9}, "   9|9"},
        {"%.*s", {2, strings_at}, "ab"},
        {"%+u", {5}, "5"},
        {"%%", {}, "%"},
        // A char promoted with its sign: its low byte is the character.
        {"%c%c", {0xFFFFFFE9, 0x80}, "\xE9\x80"},
        // A negative precision from '*' is none: the string stays whole.
        {"%.*s|%.*d", {uint32_t(-1), strings_at, uint32_t(-3), 7}, "abc|7"},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(format32(image, c.format, c.values), c.expected) << c.format;
}

TEST(CrtFormat, LongTextIsWhole) {
    image_t image;
    image.put(strings_at, std::string(3000, 'q'));
    // All 3000 characters come back, so no fixed buffer shorter than that cuts the text.
    EXPECT_EQ(format32(image, "%s", {strings_at}), std::string(3000, 'q'));
}

TEST(CrtFormat, UnsupportedConversions) {
    image_t image;
    for (const char* format : {"%lld", "%f", "%p", "%o", "%e", "%n", "abc%", "%5%", "%S"}) {
        image.put(format_at, format);
        EXPECT_FALSE(windows::format_printf32(image, format_at, arguments_at).supported) << format;
        EXPECT_FALSE(windows::format_wsprintf16(image, format_at, arguments_at, [](uint16_t, uint16_t o) {
                         return uint32_t(o);
                     }).supported)
            << format;
    }
}

TEST(CrtFormat, WidthsAndPrecisionsAreBounded) {
    image_t image;
    // The width or precision is clamped, so the text stops at 65535 characters instead of growing
    // to two billion.
    EXPECT_EQ(format32(image, "%2000000000d", {1}).size(), 65535u);
    EXPECT_EQ(format32(image, "%.2000000000d", {1}).size(), 65535u);
    EXPECT_EQ(format32(image, "%*d", {0x7FFFFFFF, 1}).size(), 65535u);
    // Two 20-wide fields make 40 characters; the fourth argument caps the text at 25. This call
    // bypasses format32, so supported is not checked here.
    image.put(format_at, "%20d%20d");
    EXPECT_EQ(windows::format_printf32(image, format_at, arguments_at, 25).text.size(), 25u);
}

TEST(CrtFormat, AgainstHostSnprintf) {
    image_t image;
    image.put(strings_at, "text");
    const char* formats[] = {"%d", "%5d", "%-5d|", "%05d", "%+d", "%.3d", "%08.3d", "%+.4d", "%x", "%X",
                             "%08X", "%-8x|", "%u", "%10u", "%i", "%c", "%3c", "%-3c|"};
    // Zero, both signs, 65535 and the 32-bit extremes, so %u and %x see the full bit pattern of
    // negatives.
    const int32_t values[] = {0, 1, -1, 42, -42, 7, 65535, 0x7FFFFFFF, int32_t(0x80000000), 123456789};
    for (const char* format : formats) {
        for (int32_t v : values) {
            // %c compares printable ASCII only; a value of 0 would also make the host's buffer an
            // empty C string while the engine's text holds a NUL.
            if (std::strchr(format, 'c') && (v < 0x20 || v > 0x7E)) continue;
            char host[128];
            std::snprintf(host, sizeof host, format, v);
            EXPECT_EQ(format32(image, format, {uint32_t(v)}), host) << format << " " << v;
        }
    }
    for (const char* format : {"%s", "%6s", "%-6s|", "%.2s", "%8.3s", "%-8.3s|", "%.0s"}) {
        char host[128];
        std::snprintf(host, sizeof host, format, "text");
        EXPECT_EQ(format32(image, format, {strings_at}), host) << format;
    }
}

// --- 16-bit engine ----------------------------------------------------------------------------

std::string format16(image_t& image, const std::string& format, const std::vector<uint16_t>& words) {
    // Arguments here are 16-bit words, two bytes apart, as a 16-bit caller pushes them.
    image.put(format_at, format);
    for (size_t i = 0; i < words.size(); ++i)
        image.write16(arguments_at + 2 * uint32_t(i), words[i]);
    // Selector 8007h names the block at 20000h; 0 leaves the offset as the address.
    const auto far = [](uint16_t selector, uint16_t offset) {
        return selector == 0x8007 ? 0x20000u + offset : uint32_t(offset);
    };
    // far turns a selector and offset into the image address where a %s string is read.
    const windows::format_result_t result = windows::format_wsprintf16(image, format_at, arguments_at, far);
    EXPECT_TRUE(result.supported) << format;
    return narrow(result.text);
}

TEST(CrtFormat, SixteenBitEngine) {
    image_t image;
    image.put(0x20010, "far");
    struct case_t {
        const char* format;
        std::vector<uint16_t> words;
        const char* expected;
    };
    // A 32-bit value takes two words, low first: FFFEh, FFFFh is -2, and 0, 1 is 10000h = 65536. A
    // string pointer is also two words, offset then selector, for both %s and %ls; 8007h:0010h
    // reads "far".
    const case_t cases[] = {
        {"%d %d", {1, 0xFFFF}, "1 -1"},
        {"%u", {0xFFFF}, "65535"},
        {"%ld|%d", {0xFFFE, 0xFFFF, 3}, "-2|3"},
        {"%lu", {0x0000, 0x0001}, "65536"},
        {"%s|%d", {0x0010, 0x8007, 9}, "far|9"},
        {"%ls|%d", {0x0010, 0x8007, 9}, "far|9"},
        {"%*d", {4, 7}, "   7"},
        {"%x", {0xBEEF}, "beef"},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(format16(image, c.format, c.words), c.expected) << c.format;
}

// --- Scan engine ------------------------------------------------------------------------------

struct scan_case_t {
    const char* input;
    const char* format;
    uint32_t stored;
    std::vector<uint32_t> values; // the first targets' dwords afterwards
};

TEST(CrtScan, EdgeCasesByHand) {
    // Worked examples: %3d takes "123" and leaves "45"; %*d reads but neither stores nor counts;
    // %u refuses a minus sign; %1d takes only the '-' yet stores 0 and counts it; 4294967297 wraps
    // modulo 2^32 to 1; a literal that fails to match ends the scan; a space in the format skips
    // tab and newline alike.
    const scan_case_t cases[] = {
        {"12 34", "%d %d", 2, {12, 34}},
        {"1,x", "%d,%d", 1, {1, 0xCCCCCCCC}},
        {"12345", "%3d%d", 2, {123, 45}},
        {"1 2", "%*d%d", 1, {2, 0xCCCCCCCC}},
        {"-1", "%u", 0, {0xCCCCCCCC}},
        {"", "%d", 0, {0xCCCCCCCC}},
        {"-5", "%1d", 1, {0}},
        {"  -17x", "%d", 1, {uint32_t(-17)}},
        {"+8", "%d", 1, {8}},
        {"4294967297", "%u", 1, {1}},
        {"a7", "b%d", 0, {0xCCCCCCCC}},
        {"\t\n9", " %d", 1, {9}},
    };
    for (const scan_case_t& c : cases) {
        image_t image;
        image.put(strings_at, c.input);
        image.put(format_at, c.format);
        // Four argument slots, each holding the address of its own target dword, filled with
        // CCCCCCCCh so an untouched target shows.
        for (uint32_t i = 0; i < 4; ++i) {
            image.write32(arguments_at + 4 * i, targets_at + 4 * i);
            image.write32(targets_at + 4 * i, 0xCCCCCCCC);
        }
        const windows::scan_result_t result = windows::scan_guest(image, strings_at, format_at, arguments_at);
        EXPECT_TRUE(result.supported) << c.format;
        EXPECT_EQ(result.stored, c.stored) << c.input << " " << c.format;
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(image.read32(targets_at + 4 * uint32_t(i)), c.values[i]) << c.input << " " << c.format;
    }
}

TEST(CrtScan, HalfWordStoreAndUnsupported) {
    image_t image;
    image.put(strings_at, "-2");
    image.put(format_at, "%hd");
    image.write32(arguments_at, targets_at);
    image.write32(targets_at, 0xCCCCCCCC);
    EXPECT_EQ(windows::scan_guest(image, strings_at, format_at, arguments_at).stored, 1u);
    // %hd writes only the low two bytes: -2 is FFFEh, and the upper half keeps CCCCh.
    EXPECT_EQ(image.read32(targets_at), 0xCCCCFFFEu);
    for (const char* format : {"%s", "%%", "%f", "%x"}) {
        image.put(format_at, format);
        EXPECT_FALSE(windows::scan_guest(image, strings_at, format_at, arguments_at).supported) << format;
    }
}

TEST(CrtScan, AgainstHostSscanf) {
    const char* inputs[] = {"12 34", "  -7,8", "+5 -6", "99999 1", "0 0", "123456789 42"};
    const char* formats[] = {"%d %d", "%d,%d", "%u %u", "%3d%d", "%*d %d", "%2u%u"};
    for (const char* input : inputs) {
        for (const char* format : formats) {
            // The host's %u takes a sign (strtoul); the guest's does not.
            if (std::strchr(format, 'u') && std::strpbrk(input, "+-")) continue;
            image_t image;
            image.put(strings_at, input);
            image.put(format_at, format);
            uint32_t host[2] = {0xCCCCCCCC, 0xCCCCCCCC};
            // With '*' the format stores one value, so the host call gets one pointer.
            const bool suppressed = std::strchr(format, '*') != nullptr;
            int count = suppressed ? std::sscanf(input, format, &host[0])
                                   : std::sscanf(input, format, &host[0], &host[1]);
            // sscanf answers EOF, a negative value, when input runs out before the first
            // conversion; the guest counts that as nothing stored.
            if (count < 0) count = 0;
            for (uint32_t i = 0; i < 2; ++i) {
                image.write32(arguments_at + 4 * i, targets_at + 4 * i);
                image.write32(targets_at + 4 * i, 0xCCCCCCCC);
            }
            const windows::scan_result_t result =
                windows::scan_guest(image, strings_at, format_at, arguments_at);
            EXPECT_EQ(result.stored, uint32_t(count)) << input << " " << format;
            for (uint32_t i = 0; i < uint32_t(count); ++i)
                EXPECT_EQ(image.read32(targets_at + 4 * i), host[i]) << input << " " << format;
        }
    }
}

} // namespace
