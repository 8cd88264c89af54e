// The launch text of a game description: tokens, and commands joined by "&&"
// run on a DOS machine's drives.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dos_rig.h"
#include "machine/launch.h"

namespace {

using machine_test::dos_rig_t;

TEST(LaunchText, SplitsIntoTokens) {
    struct split_case_t {
        const char* text;
        std::vector<std::string> tokens;
    };
    const split_case_t cases[] = {
        {"", {}},
        {"  GAME.EXE  ", {"GAME.EXE"}},
        {"GAME.EXE -r 2", {"GAME.EXE", "-r", "2"}},
        {"\"C:\\My Games\\RUN.EXE\" -r", {"C:\\My Games\\RUN.EXE", "-r"}},
        {"MD X && CD X", {"MD", "X", "&&", "CD", "X"}},
        {"A.EXE \"unterminated text", {"A.EXE"}},
        {"\tA.EXE\r\nB", {"A.EXE\r\nB"}}, // only a blank ends an unquoted token
        {"\"\"", {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> got;
        for (const qel::string_t& t : split_launch_text(c.text)) got.push_back(t);
        EXPECT_EQ(got, c.tokens);
    }
}

// MD, CD, CAT (a missing input adds nothing), a program, RM and a second
// program, one after the other; each program gets its own run.
TEST(LaunchText, CommandsRunInOrderOnTheDrives) {
    dos_rig_t rig;
    const std::vector<uint8_t> hello = machine_test::assemble(std::string("dos_hello"));
    ASSERT_FALSE(hello.empty());
    rig.write_file("HELLO.COM", hello);
    rig.machine->instruction_limit = ~uint64_t(0);
    rig.machine->launch("MD SUB && CD SUB && CAT JOINED.COM \\HELLO.COM \\MISSING.COM && JOINED.COM && "
                        "RM JOINED.COM && \\HELLO.COM");
    EXPECT_TRUE(std::filesystem::is_directory(rig.dir + "/SUB"));
    EXPECT_FALSE(std::filesystem::exists(rig.dir + "/SUB/JOINED.COM"));
    // Both runs printed the greeting.
    const size_t first = rig.output.find("!\n");
    ASSERT_NE(first, std::string::npos) << rig.output;
    EXPECT_NE(rig.output.find("!\n", first + 1), std::string::npos) << rig.output;
    EXPECT_EQ(rig.machine->run_state.load(), system_t::state_program_ended);
}

// An exit request before a command stops the chain there.
TEST(LaunchText, AnExitRequestStopsTheChain) {
    dos_rig_t rig;
    rig.machine->run_state.store(system_t::state_exit_requested);
    rig.machine->launch("MD SUB && MD OTHER");
    EXPECT_FALSE(std::filesystem::exists(rig.dir + "/SUB"));
}

} // namespace

namespace {

TEST(Utf8ToUtf16, Table) {
    const std::pair<const char*, std::u16string> cases[] = {
        {"abc", u"abc"},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        // U+1F600: a surrogate pair.
        {"\xF0\x9F\x98\x80", std::u16string{0xD83D, 0xDE00}},
        // A broken sequence goes with the byte that broke it.
        {"\xC3\x41", u""},
        {"x\xE2\x82y", u"x"},
        // Stray continuation bytes and F8h-FFh are skipped.
        {"\x80" "a\xBF" "b\xF8" "c\xFF", u"abc"},
        // Overlong forms are taken; an overlong NUL ends the text.
        {"\xC1\x81z", u"Az"},
        {"a\xC0\x80" "b", u"a"},
        // A NUL inside a sequence ends the text.
        {"q\xE2\x82", u"q"},
        // Surrogate code points, and points past U+10FFFF, become U+FFFD.
        {"\xED\xA0\x80", u"\uFFFD"},
        {"\xF4\x90\x80\x80", u"\uFFFD"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(wstring_from_utf8(text), expected);
    }
    std::u16string s = u"keep ";
    wstring_append_utf8(s, "-r");
    EXPECT_EQ(s, u"keep -r");
    wstring_assign_utf8_cstr(s, "new");
    EXPECT_EQ(s, u"new");
}

} // namespace
