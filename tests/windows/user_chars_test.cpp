// USER32's character functions and formatter through their bound export
// handlers, called as the dispatcher calls them (arguments on the running
// guest thread's stack). Expected values are worked out by hand from the
// documented behaviour: upper-casing touches a-z only, stepping stops at the
// string's ends, OEM text passes byte for byte, and wsprintf's output is
// written out here character by character.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/windows/ansi_upper_table.h"
#include "tests/windows/thread_rig.h"
#include "windows/core/exports/export_table.h"
#include "windows/core/handler_registry.h"
#include "windows/services/crt/format_engine.h"

namespace {

using windows::api_handler_t;

class UserChars : public thread_test::kernel_rig_t {
protected:
    void SetUp() override {
        kernel_rig_t::SetUp();
        windows::bind_all_export_handlers();
        buffer = process->alloc_virtual(0x4000, 0).start;
        text = buffer + 0x2000;
    }

    api_handler_t handler(const char* module, const char* name) {
        const windows::api_export_t* row =
            windows::find_export(windows::export_table_id_t::win32, module, name);
        EXPECT_NE(row, nullptr) << name;
        EXPECT_NE(row ? row->handler : nullptr, nullptr) << name;
        return row ? row->handler : nullptr;
    }
    // A call through the row of `name`, which the handler sees (the formatter
    // tells its USER32 rows from the C runtime's by it).
    uint32_t call_row(const char* module, const char* name, std::initializer_list<uint32_t> args) {
        const windows::api_export_t* row =
            windows::find_export(windows::export_table_id_t::win32, module, name);
        EXPECT_NE(row, nullptr) << name;
        const uint32_t esp = cpu().regs[4];
        std::vector<uint32_t> values(args);
        for (auto it = values.rbegin(); it != values.rend(); ++it)
            push32(*it);
        push32(0x401234);
        const uint32_t result = (process->*row->handler)(*row);
        cpu().regs[4] = esp;
        return result;
    }
    uint32_t user(const char* name, std::initializer_list<uint32_t> args) {
        return call_row("user32.dll", name, args);
    }

    void put_bytes(uint32_t address, const std::string& bytes) {
        cpu().write_linear(address, bytes.data(), uint32_t(bytes.size()));
    }
    std::string bytes_at(uint32_t address, uint32_t count) {
        std::string out(count, '\0');
        cpu().read_linear(out.data(), address, count);
        return out;
    }
    void put_units(uint32_t address, const std::u16string& units) {
        for (size_t i = 0; i < units.size(); ++i)
            cpu().write_linear16(address + 2 * uint32_t(i), units[i]);
    }
    std::u16string units_at(uint32_t address, uint32_t count) {
        std::u16string out;
        for (uint32_t i = 0; i < count; ++i)
            out.push_back(char16_t(cpu().read_linear16(address + 2 * i)));
        return out;
    }
    // Dwords one after another (the values of a format).
    uint32_t put_values(uint32_t address, std::initializer_list<uint32_t> values) {
        uint32_t at = address;
        for (uint32_t v : values) {
            cpu().write_linear32(at, v);
            at += 4;
        }
        return address;
    }

    uint32_t buffer = 0;
    uint32_t text = 0;
};

// --- Upper-casing ------------------------------------------------------------

TEST_F(UserChars, UpperOfACharacterValue) {
    struct case_t {
        const char* name;
        uint32_t value;
        uint32_t expected;
    };
    const case_t cases[] = {
        {"CharUpperA", 0x61, 0x41},
        {"CharUpperA", 0x7A, 0x5A},
        {"CharUpperA", 0xE9, 0xC9},
        {"CharUpperA", 0x41, 0x41},
        {"CharUpperA", 0x7B, 0x7B},
        {"CharUpperA", 0x60, 0x60},
        {"CharUpperW", 0x0061, 0x0041},
        // The ANSI code page's letters in UTF-16: e acute, y with
        // diaeresis (its capital is U+0178), s with caron; sharp s and the
        // division sign stay, and so does U+009A, a control character that
        // is not the code page's 9Ah.
        {"CharUpperW", 0x00E9, 0x00C9},
        {"CharUpperW", 0x00FF, 0x0178},
        {"CharUpperW", 0x0161, 0x0160},
        {"CharUpperW", 0x00DF, 0x00DF},
        {"CharUpperW", 0x00F7, 0x00F7},
        {"CharUpperW", 0x009A, 0x009A},
        // The whole 16-bit value is the character: no low byte is taken alone.
        {"CharUpperA", 0x0161, 0x0161},
        {"CharUpperA", 0xFFFF, 0xFFFF},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(user(c.name, {c.value}), c.expected) << c.name << " " << c.value;
    for (uint32_t c = 0; c < 0x100; ++c)
        EXPECT_EQ(user("CharUpperA", {c}), windows_test::ansi_upper_table[c]) << std::hex << c;
}

// Every byte but the NUL, as it is or upper-cased.
std::string every_byte(bool upper) {
    std::string text;
    for (uint32_t c = 1; c < 0x100; ++c)
        text += char(upper ? windows_test::ansi_upper_table[c] : c);
    return text;
}

TEST_F(UserChars, UpperInPlace) {
    struct case_t {
        const char* name;
        std::string before;
        uint32_t length; // CharUpperBuffA's count; 0 for CharUpperA
        std::string after;
        uint32_t result_offset_or_count;
    };
    const case_t cases[] = {
        {"CharUpperA",
         std::string("ab\xE9"
                     "c\0z",
                     6),
         0,
         std::string("AB\xC9"
                     "C\0z",
                     6),
         0},
        {"CharUpperA", std::string("Mixed 09 {}\0", 12), 0, std::string("MIXED 09 {}\0", 12), 0},
        {"CharUpperA", std::string("\0abc", 4), 0, std::string("\0abc", 4), 0},
        // A NUL inside the counted bytes does not stop the buffer form.
        {"CharUpperBuffA", std::string("a\0bcde", 6), 5, std::string("A\0BCDe", 6), 5},
        {"CharUpperBuffA", std::string("abc", 3), 0, std::string("abc", 3), 0},
        {"CharUpperBuffA", std::string("\xE0\xFFq", 3), 3, std::string("\xC0\x9FQ", 3), 3},
        {"CharUpperA", every_byte(false) + '\0', 0, every_byte(true) + '\0', 0},
        {"CharUpperBuffA", every_byte(false), 255, every_byte(true), 255},
    };
    for (const case_t& c : cases) {
        put_bytes(text, c.before);
        const uint32_t result = c.length || std::string(c.name) == "CharUpperBuffA"
                                    ? user(c.name, {text, c.length})
                                    : user(c.name, {text});
        const uint32_t expected = std::string(c.name) == "CharUpperA" ? text : c.result_offset_or_count;
        EXPECT_EQ(result, expected) << c.name << " " << c.before;
        EXPECT_EQ(bytes_at(text, uint32_t(c.after.size())), c.after) << c.name << " " << c.before;
    }
}

TEST_F(UserChars, UpperWideInPlace) {
    put_units(text, std::u16string(u"az{\u00E9\u0101\0q", 7));
    EXPECT_EQ(user("CharUpperW", {text}), text);
    // e acute is the code page's; a with macron is not, and stays.
    EXPECT_EQ(units_at(text, 7), std::u16string(u"AZ{\u00C9\u0101\0q", 7));

    put_units(text, std::u16string(u"a\0bc", 4));
    EXPECT_EQ(user("CharUpperBuffW", {text, 3}), 3u);
    EXPECT_EQ(units_at(text, 4), std::u16string(u"A\0Bc", 4));
}

// --- Stepping ----------------------------------------------------------------

TEST_F(UserChars, NextAndPrevious) {
    put_bytes(text, std::string("x\0", 2));
    put_units(text + 0x100, std::u16string(u"y\0", 2));
    const uint32_t w = text + 0x100;
    struct case_t {
        const char* name;
        std::vector<uint32_t> args;
        uint32_t expected;
    };
    const std::vector<case_t> cases = {
        {"CharNextA", {text}, text + 1},
        {"CharNextA", {text + 1}, text + 1},
        {"CharNextW", {w}, w + 2},
        {"CharNextW", {w + 2}, w + 2},
        {"CharPrevA", {text, text}, text},
        {"CharPrevA", {text, text + 1}, text},
        {"CharPrevA", {text, text + 2}, text + 1},
        {"CharPrevA", {text, text + 9}, text + 8},
        // A current position before the start gives the start.
        {"CharPrevA", {text + 5, text + 3}, text + 5},
        {"CharPrevW", {w, w}, w},
        {"CharPrevW", {w, w + 2}, w},
        {"CharPrevW", {w, w + 3}, w + 1},
        {"CharPrevW", {w, w + 8}, w + 6},
    };
    for (const case_t& c : cases) {
        const uint32_t result =
            c.args.size() == 1 ? user(c.name, {c.args[0]}) : user(c.name, {c.args[0], c.args[1]});
        EXPECT_EQ(result, c.expected) << c.name << " " << c.args[0] << " " << c.args.back();
    }
}

// --- OEM text ----------------------------------------------------------------

TEST_F(UserChars, OemToCharPassesEveryByte) {
    // The five bytes Windows-1252 leaves undefined come through like the
    // others and do not end the text.
    const std::string source("\x81\x8D\x8F\x90\x9D"
                             "A\x80\xFF",
                             8);
    put_bytes(text, source + '\0');
    put_bytes(buffer, std::string(16, '#'));
    EXPECT_EQ(user("OemToCharA", {text, buffer}), 1u);
    EXPECT_EQ(bytes_at(buffer, 10), source + '\0' + '#');

    // Wide: the same bytes as their Windows-1252 characters.
    put_units(buffer, std::u16string(12, u'#'));
    EXPECT_EQ(user("OemToCharW", {text, buffer}), 1u);
    EXPECT_EQ(units_at(buffer, 10), std::u16string(u"\u0081\u008D\u008F\u0090\u009DA\u20AC\u00FF\0#", 10));
}

TEST_F(UserChars, OemToCharLimitsAndSameBuffer) {
    struct case_t {
        const char* name;
        uint32_t length;
        uint32_t stored;     // characters before the terminator
        uint32_t last_error; // 0: untouched
    };
    const case_t cases[] = {
        {"OemToCharA", 255, 255, 0},   {"OemToCharA", 256, 255, 122}, {"OemToCharA", 300, 255, 122},
        {"OemToCharW", 300, 255, 122}, {"OemToCharA", 0, 0, 0},
    };
    for (const case_t& c : cases) {
        process->set_last_error(0);
        put_bytes(text, std::string(c.length, 'o') + '\0');
        const bool wide = std::string(c.name) == "OemToCharW";
        // Everything TRUE, even when the text was cut.
        EXPECT_EQ(user(c.name, {text, buffer}), 1u) << c.name << " " << c.length;
        uint32_t stored = 0;
        while ((wide ? cpu().read_linear16(buffer + 2 * stored) : cpu().read_linear8(buffer + stored)) != 0)
            ++stored;
        EXPECT_EQ(stored, c.stored) << c.name << " " << c.length;
        EXPECT_EQ(last_error(), c.last_error) << c.name << " " << c.length;
    }

    // OemToCharA works in place; OemToCharW refuses the same address.
    put_bytes(text, std::string("in place\0", 9));
    EXPECT_EQ(user("OemToCharA", {text, text}), 1u);
    EXPECT_EQ(bytes_at(text, 9), std::string("in place\0", 9));
    EXPECT_EQ(user("OemToCharW", {text, text}), 0u);
    EXPECT_EQ(bytes_at(text, 9), std::string("in place\0", 9));
}

// --- Formatting --------------------------------------------------------------

TEST_F(UserChars, WvsprintfConversions) {
    const uint32_t s = text + 0x800;
    put_bytes(s, std::string("str\0", 4));
    const uint32_t ws = text + 0x900;
    put_units(ws, std::u16string(u"w\u00E9\u4E00\0", 4));
    struct case_t {
        const char* format;
        std::vector<uint32_t> values;
        const char* expected;
    };
    const std::vector<case_t> cases = {
        {"plain", {}, "plain"},
        {"%d %i %u", {uint32_t(-42), 17, uint32_t(-1)}, "-42 17 4294967295"},
        {"%x %X %lx %lX", {0xABCDEF, 0xABCDEF, 0xDEADBEEF, 0x1F}, "abcdef ABCDEF deadbeef 1F"},
        {"%ld %lu %li", {uint32_t(-7), 7, 0x7FFFFFFF}, "-7 7 2147483647"},
        {"[%5d][%-5d][%05d][%-05d]", {42, 42, 42, 42}, "[   42][42   ][00042][42   ]"},
        {"[%05d][%5d][%+d][% d]", {uint32_t(-42), uint32_t(-42), 5, 5}, "[-0042][  -42][+5][5]"},
        {"[%.3d][%8.3d][%.0d]", {7, uint32_t(-7), 0}, "[007][    -007][0]"},
        {"[%#x][%#X][%#x][%#06x]", {255, 255, 0, 255}, "[ff][FF][0][0000ff]"},
        {"[%s][%6s][%-6s][%.2s]", {s, s, s, s}, "[str][   str][str   ][st]"},
        {"[%c][%3c][%-3c]", {'A', 'B', 0x143}, "[A][  B][C  ]"},
        {"[%*d][%-*d][%.*s]", {4, 9, 3, 9, 1, s}, "[   9][9  ][s]"},
        {"[%ls][%hs]", {ws, s}, "[w\xE9?][str]"},
        {"[%hd][%hu][%hx]", {0x1FFFF, 0x1FFFF, 0xABCD1234}, "[-1][65535][1234]"},
        {"[%s][%s]", {0, 5}, "[][#5]"},
        {"100%%", {}, "100%"},
    };
    for (const case_t& c : cases) {
        put_bytes(text, std::string(c.format) + '\0');
        const uint32_t values = text + 0x400;
        for (size_t i = 0; i < c.values.size(); ++i)
            cpu().write_linear32(values + 4 * uint32_t(i), c.values[i]);
        put_bytes(buffer, std::string(64, '#'));
        const uint32_t n = user("wvsprintfA", {buffer, text, values});
        const std::string expected = c.expected;
        EXPECT_EQ(n, expected.size()) << c.format;
        EXPECT_EQ(bytes_at(buffer, uint32_t(expected.size()) + 2), expected + '\0' + '#') << c.format;
    }
}

TEST_F(UserChars, UnsupportedConversionStops) {
    // Outside the formatter's grammar the machine stops; nothing is written.
    put_bytes(text, std::string("x%f\0", 4));
    put_bytes(buffer, "#");
    try {
        user("wvsprintfA", {buffer, text, text + 0x400});
        ADD_FAILURE() << "no stop";
    } catch (const qel::string_exception_t& stop) {
        EXPECT_NE(std::string(stop.what()).find("Unsupported sprintf character"), std::string::npos);
    }
    EXPECT_EQ(bytes_at(buffer, 1), "#");
}

TEST_F(UserChars, WsprintfTakesValuesFromTheStack) {
    put_bytes(text, std::string("%d-%s-%x\0", 9));
    put_bytes(text + 0x100, std::string("mid\0", 4));
    EXPECT_EQ(user("wsprintfA", {buffer, text, 12, text + 0x100, 0xC0DE}), 11u);
    EXPECT_EQ(bytes_at(buffer, 12), std::string("12-mid-c0de\0", 12));
    // The C runtime's names share the handlers.
    EXPECT_EQ(call_row("msvcrt.dll", "sprintf", {buffer, text, 3, text + 0x100, 0xF}), 7u);
    EXPECT_EQ(bytes_at(buffer, 8), std::string("3-mid-f\0", 8));
    // A null buffer gets nothing; the answer is the length and its NUL.
    EXPECT_EQ(call_row("msvcrt.dll", "sprintf", {0, text, 3, text + 0x100, 0xF}), 8u);
    put_values(text + 0x200, {9, text + 0x100, 0xA});
    EXPECT_EQ(call_row("msvcrt.dll", "vsprintf", {buffer, text, text + 0x200}), 7u);
    EXPECT_EQ(bytes_at(buffer, 8), std::string("9-mid-a\0", 8));
}

TEST_F(UserChars, LongResults) {
    // USER32's names store 1,023 characters and the NUL, as Windows' 1,024-byte
    // limit; the C runtime's store everything.
    put_bytes(text + 0x100, std::string(2000, 'w') + '\0');
    put_bytes(text, std::string("%s\0", 3));
    put_values(text + 0x80, {text + 0x100});
    const uint32_t out = process->alloc_virtual(0x1000, 0).start;
    struct case_t {
        const char* module;
        const char* name;
        uint32_t stored;
    };
    const case_t cases[] = {
        {"user32.dll", "wsprintfA", 1023},
        {"user32.dll", "wvsprintfA", 1023},
        {"msvcrt.dll", "sprintf", 2000},
        {"msvcrt.dll", "vsprintf", 2000},
    };
    for (const case_t& c : cases) {
        put_bytes(out, std::string(0x1000, '#'));
        const bool list = std::string(c.name).find('v') != std::string::npos;
        const uint32_t n = list ? call_row(c.module, c.name, {out, text, text + 0x80})
                                : call_row(c.module, c.name, {out, text, text + 0x100});
        EXPECT_EQ(n, c.stored) << c.name;
        EXPECT_EQ(bytes_at(out, c.stored + 2), std::string(c.stored, 'w') + '\0' + '#') << c.name;
    }
}

} // namespace

namespace {

// The formatter over a plain memory image: its bounds on widths and output.
class image_t final : public windows::format_memory_t {
public:
    std::vector<uint8_t> bytes = std::vector<uint8_t>(256);
    uint8_t read8(uint32_t a) override { return a < bytes.size() ? bytes[a] : 0; }
    uint16_t read16(uint32_t a) override { return uint16_t(read8(a) | read8(a + 1) << 8); }
    uint32_t read32(uint32_t a) override { return read16(a) | uint32_t(read16(a + 2)) << 16; }
    void write16(uint32_t, uint16_t) override {}
    void write32(uint32_t, uint32_t) override {}
};

TEST(UserFormatter, Bounds) {
    struct case_t {
        const char* format;
        size_t limit;
        size_t length;
    };
    const case_t cases[] = {
        // A width beyond 65,535 counts as 65,535.
        {"%999999999d", windows::max_format_output, 65535},
        {"%*d", windows::max_format_output, 65535},
        // The limit cuts inside a conversion and stops the format.
        {"%20d%20d", 25, 25},
        {"abcdef", 3, 3},
        {"", 3, 0},
    };
    for (const case_t& c : cases) {
        image_t image;
        std::memcpy(image.bytes.data(), c.format, std::strlen(c.format) + 1);
        // Values at 128: 7FFFFFFFh, then 7.
        image.bytes[128] = 0xFF;
        image.bytes[129] = 0xFF;
        image.bytes[130] = 0xFF;
        image.bytes[131] = 0x7F;
        image.bytes[132] = 7;
        const std::u16string text = windows::format_printf32(image, 0, 128, c.limit).text;
        EXPECT_EQ(text.size(), c.length) << c.format;
    }
}

TEST_F(UserChars, HugeCountsEnd) {
    // FFFFFFFFh characters: the run ends with the guest memory the text lies
    // in, and the call answers the count as given.
    put_bytes(text, std::string("abc\0", 4));
    EXPECT_EQ(user("CharUpperBuffA", {text, 0xFFFFFFFF}), 0xFFFFFFFFu);
    EXPECT_EQ(bytes_at(text, 4), std::string("ABC\0", 4));
}

} // namespace
