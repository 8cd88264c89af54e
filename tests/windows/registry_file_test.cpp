// The registry file C:\REGISTRY.REG: value texts written and read back, the
// file's reader on hand-written UTF-16LE texts (good, cut short and corrupt),
// the description's entries on top of a loaded file, saves through
// C:\REGISTRY.TMP (and what a failed one leaves), saves racing changes from
// another thread, random stores through write and read, and a Windows
// machine that loads the file from its C: drive. Every expected text is
// written out by hand below.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "filesystem/collection.h"
#include "filesystem/diskpath.h"
#include "host/headless_host.h"
#include "machine/machine_config.h"
#include "machine/system.h"
#include "tests/filesystem/temp_folder.h"
#include "windows/core/machine.h"
#include "windows/services/registry_file.h"
#include "windows/services/registry_store.h"
#include "windows/core/win_constants/kernel.h"

namespace {

using windows::registry_load_t;
using windows::registry_t;
using windows::registry_value_t;
using windows::reg_binary;
using windows::reg_dword;
using windows::reg_expand_sz;
using windows::reg_multi_sz;
using windows::reg_none;
using windows::reg_sz;

// The UTF-16LE bytes of a text, as the file holds it.
std::string utf16le(std::u16string_view text) {
    // Each unit becomes two bytes, low byte first, so u'A' (0x41) gives 41,00 and the mark U+FEFF
    // gives FF,FE, the little-endian order the reader expects at the start of REGISTRY.REG.
    std::string bytes;
    for (const char16_t unit : text) {
        bytes.push_back(char(unit & 0xFF));
        bytes.push_back(char(unit >> 8));
    }
    return bytes;
}

// Undoes utf16le by pairing each low byte with the high byte after it; the loop needs i + 1 <
// size, so a trailing odd byte is dropped and 5 bytes give 2 units.
std::u16string from_utf16le(const std::string& bytes) {
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
    return text;
}

// Makes a text printable for failure messages: units 0x20 to 0x7E stay as they are, and every
// other unit becomes its decimal number in angle brackets. For example, a tab becomes <9> and é
// becomes <233>, so control and non-ASCII units in a mismatch stay readable.
std::string narrow(std::u16string_view text) {
    std::string out;
    for (const char16_t unit : text) {
        if (unit >= 0x20 && unit < 0x7F)
            out.push_back(char(unit));
        else
            out += "<" + std::to_string(unsigned(unit)) + ">";
    }
    return out;
}

// The four bytes are little-endian under reg_dword: 0x12345678 gives 78,56,34,12, the same bytes
// the reader builds from "dword:12345678".
registry_value_t dword_value(uint32_t number) {
    return {reg_dword, {uint8_t(number), uint8_t(number >> 8), uint8_t(number >> 16), uint8_t(number >> 24)}};
}

// from_wstring appends a NUL unit, as the store tests show: u"A" becomes bytes 41,00,00,00, so
// every sz value below ends in that unit.
registry_value_t sz(std::u16string_view text) {
    return registry_value_t::from_wstring(text);
}

// Every value of a store as (path, name, value), in map order.
using entry_t = std::tuple<std::u16string, std::u16string, registry_value_t>;
// Each value yields one row, key by key in map order. A key without values adds nothing, so empty
// keys cannot be seen here and the tests check them with has_key instead.
std::vector<entry_t> entries_of(registry_t& store) {
    std::vector<entry_t> out;
    for (const auto& [path, values] : store.keys)
        for (const auto& [name, value] : values)
            out.emplace_back(path, name, value);
    return out;
}

// --- Value texts ---------------------------------------------------------------------

struct value_text_case_t {
    // Label printed with each failed expectation so the failing case can be told apart.
    const char* what;
    registry_value_t value;
    // The exact form append_value_text must write, which parse_value_text must also take back
    // whole.
    std::u16string text;
};

// Byte i holds i mod 256, so each hex pair shows its own position and a misplaced line break is
// easy to spot; 20 bytes give 00 through 13.
std::vector<uint8_t> byte_run(size_t count) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = uint8_t(i);
    return bytes;
}

// Each case is checked both ways. The written text must match exactly. Parsing that text must stop
// at its end (position equals size) and rebuild the same type and bytes, so a form that writes but
// cannot be read back fails here.
TEST(RegistryFile, ValueTextsWriteAndReadBack) {
    // Hex lists break after every 16th byte with ",\\", a line end and two spaces, so 33 bytes
    // give 16 + 16 + 1 bytes on three lines. reg_binary is written "hex:" and every other
    // non-dword type "hex(n):" with n in decimal. The \x escape reads at most two digits, so \x01
    // followed by 'a' reads back as two units.
    const value_text_case_t cases[] = {
        {"20 bytes break after the 16th",
         {reg_binary, byte_run(20)},
         u"hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,\\\n  10,11,12,13"},
        {"16 bytes fit one line",
         {reg_binary, byte_run(16)},
         u"hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f"},
        {"33 bytes take three lines",
         {reg_binary, byte_run(33)},
         u"hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,\\\n  "
         u"10,11,12,13,14,15,16,17,18,19,1a,1b,1c,1d,"
         u"1e,1f,\\\n  20"},
        {"no bytes", {reg_binary, {}}, u"hex:"},
        {"REG_EXPAND_SZ %A%",
         {reg_expand_sz, {0x25, 0, 0x41, 0, 0x25, 0, 0, 0}},
         u"hex(2):25,00,41,00,25,00,00,00"},
        {"REG_MULTI_SZ a, b",
         {reg_multi_sz, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}},
         u"hex(7):61,00,00,00,62,00,00,00,00,00"},
        {"type 0", {reg_none, {}}, u"hex(0):"},
        {"the largest type", {0xFFFFFFFF, {0xFF}}, u"hex(4294967295):ff"},
        {"dword 1", dword_value(1), u"dword:00000001"},
        {"dword in lower case", dword_value(0xDEADBEEF), u"dword:deadbeef"},
        {"escapes", sz(u"\t\"\\\x01"), u"\"\\t\\\"\\\\\\x01\""},
        {"every named escape", sz(u"\a\b\f\n\r\t\v"), u"\"\\a\\b\\f\\n\\r\\t\\v\""},
        {"\\x01 then a hex letter stays two units",
         sz(u"\x01"
            u"a"),
         u"\"\\x01a\""},
        {"a NUL unit inside", sz(std::u16string(u"a\0b", 3)), u"\"a\\x00b\""},
        {"the empty string", sz(u""), u"\"\""},
        {"non-ASCII unchanged", sz(u"caf\u00E9 \u20AC\U0001F600"), u"\"caf\u00E9 \u20AC\U0001F600\""},
        {"brackets and equals", sz(u"[a]=@"), u"\"[a]=@\""},
        // A dword of other than 4 bytes keeps its bytes instead of reading
        // past them.
        {"a short dword", {reg_dword, {1, 2}}, u"hex(4):01,02"},
        {"a long dword", {reg_dword, {1, 2, 3, 4, 5}}, u"hex(4):01,02,03,04,05"},
        // A REG_SZ that is not whole units ending in NUL keeps its bytes too.
        {"a string without its NUL", {reg_sz, {'A', 0}}, u"hex(1):41,00"},
        {"a string of no bytes", {reg_sz, {}}, u"hex(1):"},
        {"a string of an odd byte count", {reg_sz, {'A', 0, 0}}, u"hex(1):41,00,00"},
    };
    for (const value_text_case_t& c : cases) {
        qel::wstring_t written;
        windows::append_value_text(written, c.value);
        EXPECT_EQ(written, c.text) << c.what << ": " << narrow(written);
        // The cursor starts at 0 and parse_value_text moves it forward. Comparing it with the
        // text's size proves nothing was left unread after the value.
        size_t position = 0;
        registry_value_t read;
        EXPECT_TRUE(windows::parse_value_text(c.text, position, read)) << c.what;
        EXPECT_EQ(position, c.text.size()) << c.what;
        EXPECT_EQ(read, c.value) << c.what;
    }
}

// Texts that are only parsed: either the writer never produces them (short digit runs, signs,
// continuations, leading blanks) or they are malformed.
struct read_case_t {
    const char* what;
    std::u16string text;
    bool parsed;
    registry_value_t value;
    size_t stop; // where the cursor ends
};

TEST(RegistryFile, ValueTextsOnlyRead) {
    // Worked examples. "dword:1e0" gives 0x1E0, stored as E0,01,00,00. "dword:123456789" stops
    // after eight digits at 14, leaving the 9 unread, and gives 0x12345678. hex(-1) wraps to type
    // 0xFFFFFFFF. Only the lowercase tags and a quote start a value, so "DWORD:1" and "text" fail
    // without moving the cursor.
    const read_case_t cases[] = {
        {"dword of three digits", u"dword:1e0", true, {4, {0xE0, 0x01, 0, 0}}, 9},
        {"dword stops after 8 digits", u"dword:123456789", true, dword_value(0x12345678), 14},
        {"a negative type", u"hex(-1):ff", true, {0xFFFFFFFF, {0xFF}}, 10},
        {"a plus sign", u"hex(+2):41,00", true, {2, {0x41, 0}}, 13},
        {"one-digit bytes", u"hex:1,2,a", true, {3, {1, 2, 10}}, 9},
        {"continuations after a comma and after a byte",
         u"hex:\\\n  01,\\\r\n 02\\\n,03",
         true,
         {3, {1, 2, 3}},
         22},
        {"the list ends at a missing comma", u"hex:01 02", true, {3, {1}}, 7},
        {"white space first", u" \t\"x\"", true, sz(u"x"), 5},
        {"\\x without digits", u"\"\\x\"", true, sz(std::u16string(1, u'\0')), 4},
        {"any other escaped unit", u"\"\\q\\\u00E9\"", true, sz(u"q\u00E9"), 6},
        {"a full-width digit is no digit", u"dword:\uFF11", false, dword_value(0), 6},
        {"a string cut short keeps its text", u"\"abc", false, sz(u"abc"), 4},
        {"a string ending in a backslash", u"\"ab\\", false, sz(u"ab"), 4},
        {"dword without digits", u"dword:", false, dword_value(0), 6},
        {"hex( without a number", u"hex(x):01", false, {3, {}}, 4},
        {"hex( without its colon", u"hex(2)01", false, {2, {}}, 6},
        {"an unknown form", u"text", false, {}, 0},
        {"a capital DWORD is unknown", u"DWORD:1", false, {}, 0},
    };
    // Result, value and cursor are all checked even when the parse fails. This pins down how far a
    // bad text is read and what it keeps: "hex(2)01" already holds type 2 and stops at 6, and a
    // string cut short keeps "abc".
    for (const read_case_t& c : cases) {
        size_t position = 0;
        registry_value_t read;
        EXPECT_EQ(windows::parse_value_text(c.text, position, read), c.parsed) << c.what;
        EXPECT_EQ(read, c.value) << c.what;
        EXPECT_EQ(position, c.stop) << c.what;
    }
}

// parse_registry_default reads the machine description's 8-bit text. In the quoted form UTF-8
// bytes C3,A9 become the single unit é, while the dword and hex forms give the same type and bytes
// as their file forms above.
TEST(RegistryFile, DescriptionValueTexts) {
    const std::tuple<const char*, registry_value_t> cases[] = {
        {"dword:000001e0", {4, {0xE0, 0x01, 0x00, 0x00}}},
        {"hex:01,ff,80", {3, {0x01, 0xFF, 0x80}}},
        {"\"caf\xC3\xA9\"", sz(u"caf\u00E9")}, // UTF-8 text becomes its characters
        {"hex(2):25,00,00,00", {2, {0x25, 0, 0, 0}}},
    };
    for (const auto& [text, expected] : cases) {
        registry_value_t value;
        EXPECT_TRUE(windows::parse_registry_default(text, value)) << text;
        EXPECT_EQ(value, expected) << text;
    }
}

// --- The whole file's text ----------------------------------------------------------

TEST(RegistryFile, WritesKeysAndValuesInRegistryOrder) {
    // The file is the U+FEFF unit and REGEDIT4, then for each key a blank line, its bracket line
    // and one line per value, with every line ending in CRLF. Names follow registry order, so "@"
    // (0x40) comes before "n" (0x6E), and the default name "@" is written quoted like any other.
    registry_t store;
    store.set_value(u"HKEY_CURRENT_USER\\Software\\A", u"n", dword_value(1));
    store.set_value(u"HKEY_CURRENT_USER\\Software\\A", u"@", sz(u"x"));
    EXPECT_EQ(store.write_text(), u"\uFEFFREGEDIT4\r\n"
                                  u"\r\n"
                                  u"[HKEY_CURRENT_USER\\Software\\A]\r\n"
                                  u"\"@\"=\"x\"\r\n"
                                  u"\"n\"=dword:00000001\r\n");

    // An empty store is the header line alone, without the blank line that comes before each key.
    registry_t empty;
    EXPECT_EQ(empty.write_text(), u"\uFEFFREGEDIT4\r\n");

    // A key without values keeps its bracket line; names take the string
    // escapes and a path is written as it is.
    registry_t odd;
    odd.find_or_add_key(u"B");
    odd.set_value(u"A]x[", u"say \"hi\"\\", dword_value(2));
    // "A]x[" comes before "B" because the first units compare 'A' before 'B'; the brackets inside
    // the path are written unescaped.
    EXPECT_EQ(odd.write_text(), u"\uFEFFREGEDIT4\r\n"
                                u"\r\n[A]x[]\r\n"
                                u"\"say \\\"hi\\\"\\\\\"=dword:00000002\r\n"
                                u"\r\n[B]\r\n");
}

// result is what read_text must return, and entries every value it must store; keys that come
// without values are not part of entries.
struct file_case_t {
    const char* what;
    std::u16string text;
    registry_load_t result;
    std::vector<entry_t> entries;
};

// Reading stops at the first line it cannot place but keeps everything stored before that line and
// still reports loaded. Only a missing mark or an unknown header gives not_a_registry, and then
// nothing is stored. Both the REGEDIT4 and the version 5.00 header are accepted.
TEST(RegistryFile, ReadsFilesAndStopsAtWhatItDoesNotKnow) {
    const std::u16string bom = u"\uFEFF";
    // Other rules these cases pin down: a ';' line ends the reading, a quoted name without '=' is
    // skipped, "[KEY]" merges into the earlier "[Key]" and overwrites N while keeping both first
    // spellings, and trailing blanks after the header, tabs and LF-only line ends are accepted.
    // The NUL case gives its length (27) explicitly so the literal keeps the unit inside "[A\0]".
    const file_case_t cases[] = {
        {"no byte-order mark",
         u"REGEDIT4\r\n\r\n[A]\r\n\"n\"=dword:00000001\r\n",
         registry_load_t::not_a_registry,
         {}},
        {"another header",
         bom + u"REGEDIT5\r\n[A]\r\n\"n\"=dword:00000001\r\n",
         registry_load_t::not_a_registry,
         {}},
        {"nothing at all", u"", registry_load_t::not_a_registry, {}},
        {"the version 5 header",
         bom + u"Windows Registry Editor Version 5.00\r\n\r\n[A]\r\n\"n\"=dword:00000001\r\n",
         registry_load_t::loaded,
         {{u"A", u"n", dword_value(1)}}},
        {"a comment before the third key",
         bom +
             u"REGEDIT4\r\n[K1]\r\n\"a\"=dword:00000001\r\n[K2]\r\n\"b\"=dword:00000002\r\n; note\r\n[K3]\r\n"
             u"\"c\"=dword:00000003\r\n",
         registry_load_t::loaded,
         {{u"K1", u"a", dword_value(1)}, {u"K2", u"b", dword_value(2)}}},
        {"a key line without values adds its key alone",
         bom + u"REGEDIT4\r\n[A]\r\n[B]\r\n\"n\"=\"v\"\r\n",
         registry_load_t::loaded,
         {{u"B", u"n", sz(u"v")}}},
        {"a name without = is passed over",
         bom + u"REGEDIT4\r\n[A]\r\n\"x\"\r\n\"y\" = dword:00000002\r\n",
         registry_load_t::loaded,
         {{u"A", u"y", dword_value(2)}}},
        {"@ without quotes ends the reading",
         bom + u"REGEDIT4\r\n[A]\r\n\"a\"=\"1\"\r\n@=\"x\"\r\n\"b\"=\"2\"\r\n",
         registry_load_t::loaded,
         {{u"A", u"a", sz(u"1")}}},
        {"a value before any key ends the reading",
         bom + u"REGEDIT4\r\n\"n\"=dword:1\r\n[A]\r\n\"m\"=dword:2\r\n",
         registry_load_t::loaded,
         {}},
        {"a path holding ']' runs to the last one of its line",
         bom + u"REGEDIT4\r\n[A]B]\r\n\"n\"=dword:1\r\n",
         registry_load_t::loaded,
         {{u"A]B", u"n", dword_value(1)}}},
        {"a key line without its ']' ends the reading",
         bom + u"REGEDIT4\r\n[A\r\n]\r\n\"n\"=dword:1\r\n",
         registry_load_t::loaded,
         {}},
        {"an escaped quote in a name",
         bom + u"REGEDIT4\r\n[A]\r\n\"q\\\"uote\"=dword:1\r\n",
         registry_load_t::loaded,
         {{u"A", u"q\"uote", dword_value(1)}}},
        {"a string cut short by the end",
         bom + u"REGEDIT4\r\n[A]\r\n\"s\"=\"abc",
         registry_load_t::loaded,
         {{u"A", u"s", sz(u"abc")}}},
        {"a name cut short by the end", bom + u"REGEDIT4\r\n[A]\r\n\"s", registry_load_t::loaded, {}},
        {"bad hex keeps the value as read and ends the reading",
         bom + u"REGEDIT4\r\n[A]\r\n\"b\"=hex:zz\r\n\"c\"=dword:1\r\n",
         registry_load_t::loaded,
         {{u"A", u"b", {reg_binary, {}}}}},
        {"the last of two lines wins, the first spelling stays",
         bom + u"REGEDIT4\r\n[Key]\r\n\"N\"=dword:1\r\n[KEY]\r\n\"n\"=dword:2\r\n",
         registry_load_t::loaded,
         {{u"Key", u"N", dword_value(2)}}},
        {"lines spread and indented",
         bom + u"REGEDIT4  \r\n\r\n\t[A]\n  \"v\"=hex:01,\\\n  02\n",
         registry_load_t::loaded,
         {{u"A", u"v", {reg_binary, {1, 2}}}}},
        {"a NUL unit in a key line ends it",
         bom + std::u16string(u"REGEDIT4\r\n[A\0]\r\n\"n\"=dword:1", 27),
         registry_load_t::loaded,
         {}},
    };
    for (const file_case_t& c : cases) {
        registry_t store;
        EXPECT_EQ(store.read_text(c.text), c.result) << c.what;
        EXPECT_EQ(entries_of(store), c.entries) << c.what;
        // dirty must be set exactly when the read stored at least one value. A rejected file, or
        // one whose reading ended before any value, leaves the store clean.
        EXPECT_EQ(store.dirty.load(), !c.entries.empty()) << c.what;
    }
}

// A key without values survives its file: read back with its bracket line,
// written out the same again, at the top level and between keys with values.
TEST(RegistryFile, EmptyKeysComeBackFromTheirFile) {
    registry_t store;
    store.find_or_add_key(u"HKEY_CURRENT_USER\\Software\\Empty");
    store.set_value(u"HKEY_CURRENT_USER\\Software\\Full", u"n", dword_value(1));
    store.find_or_add_key(u"HKEY_CURRENT_USER\\Software\\Full\\Inner");
    store.find_or_add_key(u"HKEY_LOCAL_MACHINE\\Software\\Alone");
    const auto text = store.write_text();
    EXPECT_EQ(text, u"\uFEFFREGEDIT4\r\n"
                    u"\r\n[HKEY_CURRENT_USER\\Software\\Empty]\r\n"
                    u"\r\n[HKEY_CURRENT_USER\\Software\\Full]\r\n\"n\"=dword:00000001\r\n"
                    u"\r\n[HKEY_CURRENT_USER\\Software\\Full\\Inner]\r\n"
                    u"\r\n[HKEY_LOCAL_MACHINE\\Software\\Alone]\r\n");
    registry_t copy;
    ASSERT_EQ(copy.read_text(text), registry_load_t::loaded);
    EXPECT_TRUE(copy.has_key(u"HKEY_CURRENT_USER\\Software\\Empty"));
    // The lookup folds ASCII letter case, so the all-lowercase path finds the key written with
    // capitals.
    EXPECT_TRUE(copy.has_key(u"hkey_current_user\\software\\full\\inner"));
    EXPECT_TRUE(copy.has_key(u"HKEY_LOCAL_MACHINE\\Software\\Alone"));
    // Only paths that had a bracket line exist; the shared parent HKEY_CURRENT_USER\Software is
    // never made on its own.
    EXPECT_FALSE(copy.has_key(u"HKEY_CURRENT_USER\\Software"));
    EXPECT_EQ(copy.write_text(), text);

    // A key line of the file needs no save of its own.
    registry_t keys_only;
    ASSERT_EQ(keys_only.read_text(u"\uFEFFREGEDIT4\r\n\r\n[A]\r\n"), registry_load_t::loaded);
    EXPECT_TRUE(keys_only.has_key(u"A"));
    EXPECT_FALSE(keys_only.dirty.load());

    // Created by a program, the key is new once and dirties the store.
    registry_t made;
    // create_key reports true only for a new key. The second call, in other letter case, finds the
    // same key and reports false, and the text keeps the first spelling.
    EXPECT_TRUE(made.create_key(u"HKEY_CURRENT_USER\\Software\\New"));
    EXPECT_TRUE(made.dirty.load());
    EXPECT_FALSE(made.create_key(u"hkey_current_user\\software\\new"));
    EXPECT_EQ(made.write_text(), u"\uFEFFREGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\New]\r\n");
}

// Random stores whose names hold quotes, brackets, backslashes, control units
// and non-ASCII text come back whole from their file text.
TEST(RegistryFile, RandomStoresComeBackWhole) {
    // The fixed seed makes every run draw the same stores, so a failing round repeats, and its
    // number and file text are printed.
    std::mt19937 random(1234);
    // The path units include the file's special units: backslash, brackets, quote, '=' and '@'.
    // The name units add control units and a literal backslash followed by 'x', which looks like
    // an escape and must be escaped on writing.
    const std::u16string path_units = u"aZ\\[]\"=@ #\u00E9\u00C9\u4E2D\uFFFD";
    const std::u16string name_units = path_units + u"\t\r\n\x01\x1F\x7F\\x";
    // The length is drawn from 0 to most inclusive, so empty path tails and empty names occur too.
    auto pick = [&](const std::u16string& units, size_t most) {
        std::u16string text;
        const size_t length = std::uniform_int_distribution<size_t>(0, most)(random);
        for (size_t i = 0; i < length; ++i)
            text.push_back(units[std::uniform_int_distribution<size_t>(0, units.size() - 1)(random)]);
        return text;
    };
    for (int round = 0; round < 50; ++round) {
        registry_t store;
        const int values = std::uniform_int_distribution<int>(0, 30)(random);
        for (int i = 0; i < values; ++i) {
            // Paths may hold ']' (a key line runs to its last one) but no line
            // end or control unit (the registry API refuses those).
            std::u16string path = u"HKEY_CURRENT_USER\\" + pick(path_units, 12);
            registry_value_t value;
            // Cases 2 and 3 draw any type from 0 to 12 with 0 to 40 random bytes. These can be
            // dwords of the wrong length or strings without their NUL, which must take the hex(n)
            // forms.
            switch (std::uniform_int_distribution<int>(0, 3)(random)) {
            case 0: value = sz(pick(name_units, 20)); break;
            case 1: value = dword_value(uint32_t(random())); break;
            default:
                value.type = std::uniform_int_distribution<uint32_t>(0, 12)(random);
                value.data.resize(std::uniform_int_distribution<size_t>(0, 40)(random));
                for (uint8_t& byte : value.data)
                    byte = uint8_t(random());
                break;
            }
            store.set_value(path, pick(name_units, 10), value);
        }
        registry_t copy;
        ASSERT_EQ(copy.read_text(store.write_text()), registry_load_t::loaded);
        // Every path gets a value, so entries_of sees every key. Paths drawn twice in other letter
        // case merge the same way in both stores.
        ASSERT_EQ(entries_of(copy), entries_of(store))
            << "round " << round << ": " << narrow(store.write_text());
    }
}

// --- Files on a mounted C: --------------------------------------------------------------

class RegistryOnDrive : public TempFolder {
protected:
    // The temp subfolder "c" is mounted as C:\, so a file the store writes as C:\REGISTRY.REG
    // shows up at dir/c on the host, where put and get reach it.
    void SetUp() override {
        TempFolder::SetUp();
        drives = filesystem_collection_t::create();
        ASSERT_NE(drives->mount_host("C:\\", folder("c"), "", 0), 0xFFFF);
    }

    fs::path host(const char* name) { return dir / "c" / name; }
    void put(const char* name, const std::string& bytes) { write(host(name), bytes); }
    std::string get(const char* name) { return read(host(name)); }

    // The C: mount handed to load, save and apply_defaults in each test.
    std::unique_ptr<filesystem_collection_t> drives;
};

// The issue's case: a hand-written file, the description's entries on top,
// and the rewritten file byte for byte.
TEST_F(RegistryOnDrive, LoadsAppliesDefaultsAndRewritesTheFile) {
    // In the file the path is "C:\\GAME" with its backslash escaped, which must read back as
    // C:\GAME.
    put("REGISTRY.REG", utf16le(u"\uFEFFREGEDIT4\r\n"
                                u"\r\n"
                                u"[HKEY_CURRENT_USER\\Software\\Maker\\Game]\r\n"
                                u"\"Path\"=\"C:\\\\GAME\"\r\n"
                                u"\"Volume\"=dword:00000050\r\n"));
    registry_t store;
    ASSERT_EQ(store.load(*drives), registry_load_t::loaded);
    EXPECT_EQ(store.get_value(u"HKEY_CURRENT_USER\\Software\\Maker\\Game", u"Path"), sz(u"C:\\GAME"));

    const std::vector<registry_default_t> defaults = {
        {registry_default_t::key, "HKEY_CURRENT_USER\\Software\\Maker\\Game", "", true},
        {registry_default_t::string, "Path", "D:\\GAME", false},       // kept: already there
        {registry_default_t::typed, "Volume", "dword:00000064", true}, // replaced
        {registry_default_t::string, "Player", "Ann", false},          // added
        {registry_default_t::key, "HKEY_LOCAL_MACHINE\\Software\\Maker", "", true},
        {registry_default_t::typed, "Flags", "hex:01,02", true},
    };
    // apply_defaults also saves. Afterwards the store is clean, REGISTRY.TMP is gone and the file
    // holds the merged text. Each value entry goes to the key of the nearest key entry above it,
    // so Flags lands under HKEY_LOCAL_MACHINE\Software\Maker, and Player is written between Path
    // and Volume in registry order.
    store.apply_defaults(defaults, *drives);
    EXPECT_FALSE(store.dirty.load());
    EXPECT_FALSE(fs::exists(host("REGISTRY.TMP")));
    EXPECT_EQ(from_utf16le(get("REGISTRY.REG")), u"\uFEFFREGEDIT4\r\n"
                                                 u"\r\n"
                                                 u"[HKEY_CURRENT_USER\\Software\\Maker\\Game]\r\n"
                                                 u"\"Path\"=\"C:\\\\GAME\"\r\n"
                                                 u"\"Player\"=\"Ann\"\r\n"
                                                 u"\"Volume\"=dword:00000064\r\n"
                                                 u"\r\n"
                                                 u"[HKEY_LOCAL_MACHINE\\Software\\Maker]\r\n"
                                                 u"\"Flags\"=hex:01,02\r\n");
}

TEST_F(RegistryOnDrive, FilesThatAreNoRegistry) {
    // The big-endian bytes are given a length of 16 so their NULs stay; a mark in FE,FF order is
    // rejected. "no file" skips the put, while the empty file is written and is rejected as
    // not_a_registry.
    const std::tuple<const char*, std::string, registry_load_t> cases[] = {
        {"no file", "", registry_load_t::no_file},
        {"an empty file", std::string(), registry_load_t::not_a_registry},
        {"an 8-bit file", "REGEDIT4\r\n[A]\r\n\"n\"=dword:00000001\r\n", registry_load_t::not_a_registry},
        {"big-endian",
         "\xFE\xFF" + std::string("\0R\0E\0G\0E\0D\0I\0T\0"
                                  "4",
                                  16),
         registry_load_t::not_a_registry},
    };
    for (const auto& [what, bytes, result] : cases) {
        fs::remove(host("REGISTRY.REG"));
        if (result != registry_load_t::no_file) put("REGISTRY.REG", bytes);
        registry_t store;
        // The value set before loading must be gone in every case, which shows load empties the
        // store even when it stores nothing.
        store.set_value(u"Old", u"v", dword_value(1));
        EXPECT_EQ(store.load(*drives), result) << what;
        EXPECT_TRUE(store.keys.empty()) << what;
    }
}

TEST_F(RegistryOnDrive, AnOddLastByteIsDropped) {
    // A file of 2n + 1 bytes is read as n units; the extra byte is ignored rather than the whole
    // file being rejected.
    put("REGISTRY.REG", utf16le(u"\uFEFFREGEDIT4\r\n[A]\r\n\"n\"=dword:00000001\r\n") + "\x41");
    registry_t store;
    EXPECT_EQ(store.load(*drives), registry_load_t::loaded);
    EXPECT_EQ(entries_of(store), (std::vector<entry_t>{{u"A", u"n", dword_value(1)}}));
}

TEST_F(RegistryOnDrive, FallsBackToTheTemporaryFile) {
    // With only REGISTRY.TMP on the drive, load reads that file.
    put("REGISTRY.TMP", utf16le(u"\uFEFFREGEDIT4\r\n[A]\r\n\"n\"=dword:00000007\r\n"));
    registry_t store;
    EXPECT_EQ(store.load(*drives), registry_load_t::loaded);
    EXPECT_EQ(store.get_value(u"A", u"n"), dword_value(7));
    // The file itself wins when both are there.
    put("REGISTRY.REG", utf16le(u"\uFEFFREGEDIT4\r\n[A]\r\n\"n\"=dword:00000008\r\n"));
    // Loading the same store again replaces the 7 read before with the 8 of the REG file.
    EXPECT_EQ(store.load(*drives), registry_load_t::loaded);
    EXPECT_EQ(store.get_value(u"A", u"n"), dword_value(8));
}

TEST_F(RegistryOnDrive, SavesOnlyADirtyStore) {
    registry_t store;
    // A clean store's save reports success without creating any file.
    EXPECT_TRUE(store.save(*drives));
    EXPECT_FALSE(fs::exists(host("REGISTRY.REG")));
    store.set_value(u"A", u"n", dword_value(1));
    EXPECT_TRUE(store.save(*drives));
    EXPECT_FALSE(store.dirty.load());
    EXPECT_EQ(get("REGISTRY.REG"), utf16le(u"\uFEFFREGEDIT4\r\n\r\n[A]\r\n\"n\"=dword:00000001\r\n"));
    // A file on the host in other letter case is replaced, not doubled.
    fs::rename(host("REGISTRY.REG"), host("registry.reg"));
    store.set_value(u"A", u"n", dword_value(2));
    EXPECT_TRUE(store.save(*drives));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "c"), fs::directory_iterator()), 1);
    registry_t again;
    EXPECT_EQ(again.load(*drives), registry_load_t::loaded);
    EXPECT_EQ(again.get_value(u"A", u"n"), dword_value(2));
}

// A deletion reaches the file with the store's end when nothing saved since.
TEST_F(RegistryOnDrive, TheStoreSavesAtItsEnd) {
    put("REGISTRY.REG",
        utf16le(u"\uFEFFREGEDIT4\r\n[A]\r\n\"n\"=dword:00000001\r\n[B]\r\n\"m\"=dword:00000002\r\n"));
    {
        registry_t store;
        store.load(*drives);
        // The delete comes after the last explicit save, so only the store's end at the closing
        // brace can write the file without A. The blank line after the header also shows the file
        // was rewritten.
        store.save(*drives);
        store.delete_key(u"A");
    }
    EXPECT_EQ(get("REGISTRY.REG"), utf16le(u"\uFEFFREGEDIT4\r\n\r\n[B]\r\n\"m\"=dword:00000002\r\n"));
}

// A file system that takes only the first `room` bytes of any file written.
class short_write_fs_t final : public filesystem_base_t {
public:
    // Forwards every call to inner unchanged. The only difference is that each file opened for
    // something other than reading gets its own short_file_t with the full room, so the limit
    // applies to each file on its own.
    explicit short_write_fs_t(std::unique_ptr<filesystem_base_t> inner, uint32_t room)
        : inner(std::move(inner)), room(room) {}
    const char* name() override { return "short"; }
    bool exists(const qel::string_t& path) override { return inner->exists(path); }
    std::unique_ptr<qel::file_interface_t> open(const qel::string_t& path, int mode) override {
        std::unique_ptr<qel::file_interface_t> file = inner->open(path, mode);
        // Failed opens and reads pass through as they are.
        if (!file || mode == open_read) return file;
        return std::make_unique<short_file_t>(std::move(file), room);
    }
    bool remove(const qel::string_t& path) override { return inner->remove(path); }
    bool rename(const qel::string_t& to, const qel::string_t& from) override {
        return inner->rename(to, from);
    }
    void enumerate(const qel::string_t& pattern, std::vector<filesystem_entry_t>& list, bool dos) override {
        inner->enumerate(pattern, list, dos);
    }
    bool is_directory(const qel::string_t& path) override { return inner->is_directory(path); }
    bool create_directory(const qel::string_t& path) override { return inner->create_directory(path); }
    bool remove_directory(const qel::string_t& path) override { return inner->remove_directory(path); }

private:
    class short_file_t final : public qel::file_interface_t {
    public:
        short_file_t(std::unique_ptr<qel::file_interface_t> file, uint32_t room)
            : file(std::move(file)), room(room) {}
        // A write takes at most the room left and lowers it by what the inner file took. After 10
        // bytes every write returns 0, a short count the saver sees as failure.
        uint32_t write(const void* source, uint32_t count) override {
            const uint32_t taken = file->write(source, std::min(count, room));
            room -= taken;
            return taken;
        }

    private:
        std::unique_ptr<qel::file_interface_t> file;
        uint32_t room;
    };

    std::unique_ptr<filesystem_base_t> inner;
    // The byte limit handed to each file opened for writing.
    uint32_t room;
};

// The file must survive both failures unchanged: save reports false, the store stays dirty,
// REGISTRY.REG keeps its old bytes and no REGISTRY.TMP is left.
TEST_F(RegistryOnDrive, AFailedSaveLeavesTheOldFile) {
    const std::string old_file = utf16le(u"\uFEFFREGEDIT4\r\n\r\n[A]\r\n\"n\"=dword:00000001\r\n");
    put("REGISTRY.REG", old_file);

    // The drive read-only: the temporary file cannot be made.
    auto read_only = filesystem_collection_t::create();
    // The same folder again, mounted with mount_read_only, so the save cannot create the temporary
    // file.
    ASSERT_NE(read_only->mount_host("C:\\", dir / "c", "", mount_read_only), 0xFFFF);
    // The drive full after 10 bytes: the temporary file stays short.
    auto full = filesystem_collection_t::create();
    full->mount("C:\\",
                std::make_unique<short_write_fs_t>(std::make_unique<filesystem_diskpath_t>(dir / "c"), 10),
                0);

    for (filesystem_collection_t* drive : {read_only.get(), full.get()}) {
        registry_t store;
        ASSERT_EQ(store.load(*drive), registry_load_t::loaded);
        store.set_value(u"A", u"n", dword_value(2));
        // name() tells the two drives apart in the message; the limited one reports "short".
        EXPECT_FALSE(store.save(*drive)) << drive->mounts.front().filesystem->name();
        EXPECT_TRUE(store.dirty.load());
        EXPECT_EQ(get("REGISTRY.REG"), old_file);
        EXPECT_FALSE(fs::exists(host("REGISTRY.TMP")));
        // Once the drive takes the file, the next save writes it.
        EXPECT_TRUE(store.save(*drives));
        EXPECT_EQ(get("REGISTRY.REG"), utf16le(u"\uFEFFREGEDIT4\r\n\r\n[A]\r\n\"n\"=dword:00000002\r\n"));
        // Restoring the old bytes gives the next drive the same starting file.
        put("REGISTRY.REG", old_file);
    }
}

// Values set on one thread while another saves (as the host-call worker does
// for RegSetValueEx): after the last save every value is in the file.
TEST_F(RegistryOnDrive, SavesRacingChangesLoseNothing) {
    // Each thread sets 200 names under its own key and saves after every set.
    constexpr int per_thread = 200;
    registry_t store;
    store.load(*drives);
    auto setter = [&](const char16_t* key) {
        for (int i = 0; i < per_thread; ++i) {
            // Name i is "v", the digit i % 10 and the unit 0x100 + i; that last unit makes every
            // name distinct. For example, i = 13 gives "v3" followed by U+010D.
            store.set_value(key, u"v" + std::u16string(1, char16_t(u'0' + i % 10)) + char16_t(0x100 + i),
                            dword_value(uint32_t(i)));
            store.save(*drives);
        }
    };
    std::thread first(setter, u"First");
    std::thread second(setter, u"Second");
    first.join();
    second.join();
    // After both joins the store must be clean and the file must match the store entry for entry,
    // all 400 values, so no set made during another thread's save may be left out of the file.
    EXPECT_FALSE(store.dirty.load());
    registry_t copy;
    ASSERT_EQ(copy.load(*drives), registry_load_t::loaded);
    EXPECT_EQ(entries_of(copy).size(), size_t(2 * per_thread));
    EXPECT_EQ(entries_of(copy), entries_of(store));
}

// A RAM drive's rename does not replace: the old file goes first there.
TEST(RegistryFile, SavesOnARamDrive) {
    auto drives = filesystem_collection_t::create();
    ASSERT_NE(drives->mount_host("C:\\", "ram", "", 0), 0xFFFF);
    registry_t store;
    // Round 1 writes a new file; rounds 2 and 3 must replace an existing one. Each round a fresh
    // store reads the round's value back and REGISTRY.TMP is gone.
    for (uint32_t round = 1; round <= 3; ++round) {
        store.set_value(u"A", u"n", dword_value(round));
        EXPECT_TRUE(store.save(*drives));
        registry_t copy;
        ASSERT_EQ(copy.load(*drives), registry_load_t::loaded);
        EXPECT_EQ(copy.get_value(u"A", u"n"), dword_value(round));
        EXPECT_FALSE(drives->exists("C:\\REGISTRY.TMP"));
    }
}

// --- The Windows machine ------------------------------------------------------------------

TEST(RegistryFile, TheWindowsMachineLoadsItsRegistryFromC) {
    headless_host_t host(1'000'000);
    auto drives = filesystem_collection_t::create();
    ASSERT_NE(drives->mount_host("C:\\", "ram", "", 0), 0xFFFF);
    // The file is written to C: before the machine starts.
    const std::string file =
        utf16le(u"\uFEFFREGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\G]\r\n\"Level\"=dword:00000003\r\n");
    {
        std::unique_ptr<qel::file_interface_t> out = drives->open("C:\\REGISTRY.REG", open_create);
        ASSERT_TRUE(out);
        // write must take every byte. The scope closes out before system_t is built and reads the
        // file.
        ASSERT_EQ(out->write(file.data(), uint32_t(file.size())), file.size());
    }
    machine_config_t config;
    config.host = &host;
    config.osenv = osenv_t::win32;
    config.mounts = drives.get();
    // These description entries are applied when the system is constructed: the key entry selects
    // the key and Name is added under it.
    config.registry = {{registry_default_t::key, "HKEY_CURRENT_USER\\Software\\G", "", true},
                       {registry_default_t::string, "Name", "x", true}};
    {
        auto system = std::make_unique<system_t>(config);
        ASSERT_NE(system->windows, nullptr);
        registry_t& registry = windows::windows_of(*system)->registry;
        // Lookups fold letter case in both key path and value name, so the lowercase spelling
        // finds Level as loaded from the file.
        EXPECT_EQ(registry.get_value(u"hkey_current_user\\software\\g", u"level"), dword_value(3));
        EXPECT_EQ(registry.get_value(u"HKEY_CURRENT_USER\\Software\\G", u"Name"), sz(u"x"));
        // A clean store right after construction means the applied entries were already saved.
        EXPECT_FALSE(registry.dirty.load());
    }
    // Read after the system is destroyed, the file must hold the loaded Level and the added Name
    // in registry order.
    const std::vector<uint8_t> written = drives->load_file("C:\\REGISTRY.REG", 4096);
    EXPECT_EQ(
        std::string(written.begin(), written.end()),
        utf16le(u"\uFEFFREGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\G]\r\n\"Level\"=dword:00000003\r\n"
                u"\"Name\"=\"x\"\r\n"));
}

} // namespace
