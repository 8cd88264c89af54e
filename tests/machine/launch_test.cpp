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
