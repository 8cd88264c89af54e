// Profiles kept in the guest registry: the number parser, the quote rule, the
// profile key paths and the section listing on their own, then the program
// tests/guest/win32/k8_profiles.c through win-run on a temporary C: with and
// without a REGISTRY.REG, and again on a new machine that loads the file the
// first run saved. Expected values are worked out by hand: numbers from
// their digits, lengths and list layouts by counting characters.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "wide_text.h"
#include "win_run_rig.h"
#include "windows/kernel/profiles.h"

namespace {

using win_run_test::expect_labelled_values;
using win_run_test::labelled_values;
using win_run_test::outcome_t;
using win_run_test::read_file;
using win_run_test::WinRun;
using wide_text::utf16le;

using wide_text::narrow;
using wide_text::wide;

TEST(K8Profiles, ParseWideInt) {
    struct case_t {
        const char* text;
        bool parsed;
        uint32_t value;
    };
    const case_t cases[] = {
        {"12abc", true, 12},
        {"0x1F", true, 31},
        {"0X1F", true, 0}, // the X ends the number after the 0
        {"-+3", true, 0xFFFFFFFD},
        {"+-3", false, 0},
        {"-7", true, 0xFFFFFFF9},
        {" 7", false, 0},
        {"abc", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"0x", false, 0},
        {"0xg", false, 0},
        {"+42", true, 42},
        {"0xffffffff", true, 0xFFFFFFFF},
        {"4294967297", true, 1}, // wraps modulo 2^32
        {"0", true, 0},
        {"-0x10", true, 0xFFFFFFF0},
    };
    for (const case_t& c : cases) {
        int32_t value = 0x55;
        EXPECT_EQ(windows::parse_wide_int(wide(c.text), value), c.parsed) << c.text;
        if (c.parsed) EXPECT_EQ(uint32_t(value), c.value) << c.text;
    }
}

TEST(K8Profiles, QuotesAndKeyPaths) {
    const std::pair<const char*, const char*> quotes[] = {
        {"\"Hello\"", "Hello"}, {"\"", ""},       {"''", ""},      {"\"abc'", "\"abc'"},
        {"'x'", "x"},           {"a\"", "a\""}, {"", ""},        {"\"\"\"", "\""},
    };
    for (const auto& [text, expected] : quotes)
        EXPECT_EQ(narrow(windows::strip_profile_quotes(wide(text))), expected) << text;

    const std::string root = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\IniFileMapping\\";
    struct path_case_t {
        const char* file;
        const char* section;
        std::string expected;
    };
    const path_case_t paths[] = {
        {"GAME.INI", "Sound", root + "GAME.INI\\Sound"},
        {"C:\\GAME\\GAME.INI", "Sound", root + "GAME.INI\\Sound"},
        {"C:/GAME/GAME.INI", "Sound", root + "C:/GAME/GAME.INI\\Sound"},
        {"C:GAME.INI", "", root + "C:GAME.INI"},
        {"", "Win", root + "DEFAULT.INI\\Win"},
        {"WIN.INI", "Win", root + "WIN.INI\\Win"},
        {"game.ini", "a\\b", root + "game.ini\\a\\b"},
    };
    for (const path_case_t& c : paths)
        EXPECT_EQ(narrow(windows::profile_key_path(wide(c.file), wide(c.section))), c.expected) << c.file;

    // Sections: one level below the file's key, the file's path cut off; a
    // key of a longer file name that shares the prefix is no section.
    const std::string file = root + "LIST.INI";
    std::vector<qel::wstring_t> listing;
    for (const std::string& path : {file + "\\S", file + "\\T", file + "\\T\\Deep", root + "LIST.INI2\\U",
                                    root + "list.ini\\lower"})
        listing.push_back(wide(path.c_str()));
    std::vector<std::string> names;
    for (const qel::wstring_t& name : windows::profile_section_names(listing, wide(file.c_str())))
        names.push_back(narrow(name));
    EXPECT_EQ(names, (std::vector<std::string>{"S", "T", "lower"}));
}

// What every read of k8_profiles prints once the write run has written.
const std::map<std::string, std::string> expected_reads = {
    {"V1", "0000000C"},
    {"V2", "0000001F"},
    {"V3", "00000000"},
    {"V4", "FFFFFFFD"},
    {"V5", "00000005"},
    {"V6", "FFFFFFF9"},
    {"V7", "00000005"},
    {"V8", "00000005"},
    {"V9", "00000005"},
    {"V2-path", "0000001F"},
    {"V2-slash", "00000005"},
    {"Other-slash", "00000063"},
    {"Other-plain", "00000005"},
    {"Q1", "5 0 [Hello|]"},
    {"Q2", "0 0 [|]"},
    {"Q3", "5 0 [\"abc'|]"},
    {"Quoted-default", "4 0 [dflt|]"},
    {"Eight", "8 0 [ABCDEFGH|]"},
    {"Eight-4", "3 122 [ABC|x]"},
    {"Empty", "0 0 [|x]"},
    {"Missing", "4 0 [dflt|]"},
    {"Null-default", "0 0 [|x]"},
    {"Null-buffer", "6 0"},
    {"Zero-size", "6 0 [xx]"},
    {"Q1-path", "5 0 [Hello|]"},
    {"Q1-slash", "1 0 [d|xxxx]"},
    {"Profile", "11 [default-ini]"},
    {"Private-null", "11 0 [default-ini|]"},
    {"Private-default", "11 0 [default-ini|]"},
    {"Private-win", "7 0 [win-ini|]"},
    {"Keys-7", "5 0 [A|BC||xx]"},
    {"Keys-6", "4 0 [A|BC||x]"},
    {"Keys-5", "3 0 [A|B||x]"},
    {"Keys-missing", "0 0 [||x]"},
    // The unnamed value, then the entries in the registry's order.
    {"Keys-unnamed", "22 0 [|Eight|Empty|Q1|Q2|Q3||x]"},
    {"Sections", "4 0 [S|T||x]"},
    {"Sections-missing", "0 0 [||x]"},
    {"Wide-int", "0000002A"},
    {"Wide-as-ansi", "2 0 [42|]"},
    {"Wide-string", "2 1"},
    {"Profile-int-W", "00000006"},
    {"Profile-int-A", "00000006"},
};

class K8ProfileRuns : public WinRun {
protected:
    void SetUp() override {
        WinRun::SetUp();
        put("k8_profiles", "PROFILES.EXE");
    }
    bool registry_file_exists() { return std::filesystem::exists(dir + "/REGISTRY.REG"); }
};

TEST_F(K8ProfileRuns, WrittenThenReadByANewMachine) {
    ASSERT_FALSE(registry_file_exists());
    const outcome_t written = run_program("PROFILES.EXE", "write");
    ASSERT_EQ(written.exit_code, 0) << written.err;
    std::map<std::string, std::string> first = expected_reads;
    first["write"] = "1";
    expect_labelled_values(written, first);
    // The entries went into the registry file, not into any INI file.
    ASSERT_TRUE(registry_file_exists());
    EXPECT_FALSE(std::filesystem::exists(dir + "/GAME.INI"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/WIN.INI"));

    const outcome_t read = run_program("PROFILES.EXE", "read");
    ASSERT_EQ(read.exit_code, 0) << read.err;
    expect_labelled_values(read, expected_reads);
    EXPECT_EQ(labelled_values(read.out).count("write"), 0u);
}

TEST_F(K8ProfileRuns, ReadFromARegistryFileAndNotFromAnIniFile) {
    // A profile entry that only the registry file holds, and an INI file in
    // the game's folder that the profile functions never read.
    std::ofstream(dir + "/REGISTRY.REG", std::ios::binary)
        << utf16le(u"\uFEFFREGEDIT4\r\n\r\n"
                   u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\IniFileMapping\\"
                   u"GAME.INI\\Sound]\r\n"
                   u"\"V1\"=\"0x2a\"\r\n"
                   u"\"V9\"=\"-12\"\r\n"
                   u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\IniFileMapping\\"
                   u"GAME.INI\\Text]\r\n"
                   u"\"Q1\"=\"'Quoted'\"\r\n");
    std::ofstream(dir + "/GAME.INI", std::ios::binary) << "[Sound]\r\nV2=77\r\n";
    const outcome_t o = run_program("PROFILES.EXE", "read");
    ASSERT_EQ(o.exit_code, 0) << o.err;
    expect_labelled_values(o, {{"V1", "0000002A"},
                {"V2", "00000005"},
                {"V9", "FFFFFFF4"},
                {"Q1", "6 0 [Quoted]"},
                {"Keys-unnamed", "3 0 [Q1||" + std::string(20, 'x') + "]"},
                {"Sections", "0 0 [||xxxx]"},
                {"Profile", "4 [none]"}});
}

} // namespace
