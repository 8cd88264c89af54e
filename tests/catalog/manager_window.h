// The game manager's window on an X display of the test's own (Xvfb), driven
// by keys typed through XTEST, each step waiting for what the key does: the
// page redrawn (the server's screen file changes), a file written, the
// program gone. A loaded machine may take seconds for any of them.
//
// The manager does not take a key pressed in the first quarter second of
// its loop (it may be the key that started it), and nothing outside the
// program tells when that loop began: the first key is one whose repetition
// changes nothing, sent again until its page shows.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <string>

#include "branox_program.h"
#include "tests/host/xtest_keys.h"
#include "tests/host/xvfb_rig.h"
#include "tests/wait_until.h"

namespace manager_test {

using namespace std::chrono_literals;

class manager_window_t {
public:
    // Starts the server, its screen file in `folder`, and the keyboard.
    void open(const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(server.start(folder.string())) << "Xvfb did not start";
        ASSERT_TRUE(keys.open(server.display)) << "no XTEST client library (libxtst6)";
    }
    // Waits for the program's window in the middle of the screen and gives
    // it the keyboard, then for its first page to be drawn.
    void wait_for_window(const std::future<program_run_t>& run) {
        program = &run;
        window = keys.wait_for_window(512, 384, 90);
        ASSERT_NE(window, 0u) << "waited 90 s for the manager's window to open and take the keyboard";
        ASSERT_TRUE(test_wait::wait_until([&] { return exited() || drawn(settled_screen()); }, 90s))
            << "waited 90 s for the manager to draw its first page";
        ASSERT_FALSE(exited()) << "the manager ended before it drew its first page";
    }
    bool exited() const { return program->wait_for(0s) == std::future_status::ready; }
    void tap(const char* name) {
        keys.key(name, true);
        keys.key(name, false);
    }
    // The first key: typed again until the screen changes (`what` is the
    // page expected), which shows that the manager takes keys.
    void first_key(const char* name, const char* what) {
        const std::string before = settled_screen();
        const bool changed = test_wait::wait_until(
            [&] {
                tap(name);
                return test_wait::wait_until([&] { return exited() || server.screen() != before; }, 1s);
            },
            90s, 0ms);
        ASSERT_FALSE(exited()) << "the manager ended while waiting for " << what;
        ASSERT_TRUE(changed) << "typed \"" << name << "\" for 90 s, waiting for " << what;
    }
    // A key once the manager takes keys, and the screen change it makes.
    void key_changing_screen(const char* name, const char* what) {
        const std::string before = settled_screen();
        tap(name);
        const bool changed = test_wait::wait_until([&] { return exited() || server.screen() != before; }, 90s);
        ASSERT_FALSE(exited()) << "the manager ended while waiting for " << what << " after \"" << name << "\"";
        ASSERT_TRUE(changed) << "waited 90 s for " << what << " after \"" << name << "\"";
    }
    // Alt+X, again until the program has ended (the first may fall in the
    // quarter second after a game, when the manager's loop begins anew).
    void leave_with_alt_x() {
        const bool ended = test_wait::wait_until(
            [&] {
                keys.key("Alt_L", true);
                tap("x");
                keys.key("Alt_L", false);
                return test_wait::wait_until([&] { return exited(); }, 1s);
            },
            90s, 0ms);
        ASSERT_TRUE(ended) << "typed Alt+X for 90 s, waiting for the manager to end";
    }
    // Waits, pressing nothing, until the window shows a drawn page (`what`).
    void wait_until_drawn(const std::string& what) {
        ASSERT_TRUE(test_wait::wait_until([&] { return exited() || drawn(settled_screen()); }, 90s))
            << "waited 90 s for " << what;
        ASSERT_FALSE(exited()) << "the manager ended while waiting for " << what;
    }
    // The screen once it has stopped changing (a page drawn, not half of
    // one): the same for a quarter second of looks.
    std::string settled_screen() {
        std::string screen = server.screen();
        int same = 0;
        test_wait::wait_until(
            [&] {
                std::string now = server.screen();
                same = now == screen ? same + 1 : 0;
                screen = std::move(now);
                return same >= 10 || exited();
            },
            90s, 25ms);
        return screen;
    }

    host_test::xvfb_t server;
    host_test::xtest_t keys;
    unsigned long window = 0;

private:
    // A page holds many colours; the empty screen, the pointer and a window
    // not drawn yet hold a few.
    static bool drawn(const std::string& screen) {
        std::set<uint32_t> colours;
        for (size_t at = screen.size() % 4; at + 4 <= screen.size() && colours.size() < 16; at += 4 * 97)
            colours.insert(uint32_t(uint8_t(screen[at])) | uint32_t(uint8_t(screen[at + 1])) << 8 |
                           uint32_t(uint8_t(screen[at + 2])) << 16);
        return colours.size() >= 16;
    }
    const std::future<program_run_t>* program = nullptr;
};

} // namespace manager_test
