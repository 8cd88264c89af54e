// win-run's --input script: the reader's accepted forms and its refusals,
// the virtual-key to scan-code lookup the scripted keys go through (PC scan
// code set 1, from the keyboard's published table), and win-run refusing a
// bad script before it runs anything.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tools/win-run/input_script.h"
#include "win_run_rig.h"
#include "windows/user/message_queue.h"

namespace {

using win_run::input_event_t;

TEST(WinRunInputScript, AcceptedLines) {
    const std::string text = "# clicks\r\n"
                             "\n"
                             "300 mouse 150 100 1\n"
                             "  100   mouse 0 479 0  \n"
                             "200 key A down\n"
                             "200 key 0x0D up\n"
                             "250 key z down\n"
                             "0x10 key 16 down\n";
    std::vector<input_event_t> events;
    std::string error;
    ASSERT_TRUE(win_run::parse_input_script(text, events, error)) << error;
    ASSERT_EQ(events.size(), 6u);
    // Sorted by time; equal times keep the file's order.
    EXPECT_EQ(events[0].ms, 16u);
    EXPECT_TRUE(events[0].key);
    EXPECT_EQ(events[0].vk, 0x10);
    EXPECT_EQ(events[1].ms, 100u);
    EXPECT_FALSE(events[1].key);
    EXPECT_EQ(events[1].x, 0);
    EXPECT_EQ(events[1].y, 479);
    EXPECT_EQ(events[1].buttons, 0u);
    // The two events at 200 ms keep the file's order, so the 'A' press comes before the 0x0D
    // release.
    EXPECT_EQ(events[2].vk, 'A');
    EXPECT_TRUE(events[2].down);
    EXPECT_EQ(events[3].vk, 0x0D);
    EXPECT_FALSE(events[3].down);
    // A lowercase letter is read as the uppercase letter's code.
    EXPECT_EQ(events[4].vk, 'Z');
    EXPECT_EQ(events[5].ms, 300u);
    EXPECT_EQ(events[5].buttons, 1u);
    // A single digit is that digit's key.
    ASSERT_TRUE(win_run::parse_input_script("1 key 0 down\n", events, error)) << error;
    EXPECT_EQ(events[0].vk, '0');
}

TEST(WinRunInputScript, RefusedLines) {
    struct case_t {
        const char* text;
        const char* error;
    };
    // 4294967296 is 2^32, one past the largest 32-bit millisecond time; buttons above 7 need a
    // fourth bit; 256 does not fit a one-byte virtual-key code.
    const case_t cases[] = {
        {"100 mouse 1 2\n", "line 1: mouse needs X Y BUTTONS"},
        {"# ok\n-5 mouse 1 2 0\n", "line 2: bad time"},
        {"4294967296 key A down\n", "line 1: bad time"},
        {"100\n", "line 1: an event needs a kind (mouse or key)"},
        {"100 wheel 1\n", "line 1: unknown event kind"},
        {"100 mouse 1 2 8\n", "line 1: buttons are 0 to 7"},
        {"100 mouse 70000 2 0\n", "line 1: bad mouse position"},
        {"100 mouse x 2 0\n", "line 1: bad mouse position"},
        {"100 key 0x0 down\n", "line 1: bad virtual-key code"},
        {"100 key 256 down\n", "line 1: bad virtual-key code"},
        {"100 key AB down\n", "line 1: bad virtual-key code"},
        {"100 key A pressed\n", "line 1: key direction is down or up"},
        {"100 key A\n", "line 1: key needs VK and down or up"},
    };
    // A fresh vector and message for each case, so one refusal cannot leave text for the next.
    for (const case_t& c : cases) {
        std::vector<input_event_t> events;
        std::string error;
        EXPECT_FALSE(win_run::parse_input_script(c.text, events, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(WinRunInputScript, ScanCodesOfVirtualKeys) {
    struct case_t {
        uint8_t vk, scan;
    };
    // Example of the grey-key rule: PgUp sends E0h 49h, which is kept as 49h + 80h = C9h; code 00h
    // has no key and gives 0.
    const case_t cases[] = {{'A', 0x1E}, {'Q', 0x10}, {'1', 0x02}, {0x0D, 0x1C}, {0x1B, 0x01}, {0x20, 0x39},
                            {0x10, 0x2A}, {0x11, 0x1D}, {0x12, 0x38}, {0xA1, 0x36}, {0x70, 0x3B}, {0x00, 0x00},
                            // The grey keys, E0h-prefixed (kept as code + 80h), not the keypad's:
                            // PgUp, PgDn, End, Home, Left, Up, Right, Down, Insert, Delete.
                            {0x21, 0xC9}, {0x22, 0xD1}, {0x23, 0xCF}, {0x24, 0xC7}, {0x25, 0xCB},
                            {0x26, 0xC8}, {0x27, 0xCD}, {0x28, 0xD0}, {0x2D, 0xD2}, {0x2E, 0xD3}};
    for (const case_t& c : cases)
        EXPECT_EQ(windows::scan_code_of_virtual_key(c.vk), c.scan) << std::hex << int(c.vk);
}

class WinRunInput : public win_run_test::WinRun {};

// win-run reads the whole script before it starts the program, so a bad later line still ends the
// run with 126 and the script's file name before the line's error.
TEST_F(WinRunInput, BadScriptIsAUsageError) {
    put("minimal", "minimal.exe");
    const std::string script = dir + "/input.txt";
    // The first line is valid; the second lacks BUTTONS.
    std::ofstream(script) << "100 mouse 1 2 0\n100 mouse 1 2\n";
    const win_run_test::outcome_t outcome =
        run("--input " + win_run_test::shell_quoted(script) + " " + win_run_test::shell_quoted(dir) + " minimal.exe");
    EXPECT_EQ(outcome.exit_code, 126);
    EXPECT_NE(outcome.err.find("input.txt: line 2: mouse needs X Y BUTTONS"), std::string::npos) << outcome.err;
}

} // namespace
