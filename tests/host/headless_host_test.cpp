// The headless host: its virtual clock and what it captures.
#include "host/headless_host.h"

#include <gtest/gtest.h>

#include "qel/exception.h"

namespace {

TEST(HeadlessHost, ThrottleMovesTheClockForwardOnly) {
    headless_host_t host(1'000'000);
    EXPECT_EQ(host.tick_frequency(), 1'000'000u);
    EXPECT_EQ(host.now(), 0u);
    // Targets are in ticks; at 1,000,000 ticks per second, 5000 is 5 ms.
    host.throttle(5000);
    EXPECT_EQ(host.now(), 5000u);
    // A target in the past leaves the clock alone.
    host.throttle(1000);
    EXPECT_EQ(host.now(), 5000u);
    // 0 sleeps about a millisecond.
    host.throttle(0);
    // At 1 MHz, one millisecond is 1000 ticks, so the clock goes from 5000 to 6000.
    EXPECT_EQ(host.now(), 6000u);
    host.advance(10);
    EXPECT_EQ(host.now(), 6010u);
    // Not paused: the pause wait returns at once and leaves the clock.
    host.throttle(os_interface_t::throttle_while_paused);
    EXPECT_EQ(host.now(), 6010u);
    // Counts every throttle call, including the two that left the clock unchanged.
    EXPECT_EQ(host.throttle_calls(), 4u);
}

TEST(HeadlessHost, CapturesConsoleWarningsAndFatalErrors) {
    headless_host_t host;
    host.print("%d apples", 3);
    host.warning("low on %s", "pears");
    try {
        host.fatal("out of %s", "fruit");
        // fatal must throw a qel::string_exception_t holding the formatted text, so reaching this
        // line is a failure.
        FAIL() << "fatal returned";
    } catch (const qel::string_exception_t& e) {
        EXPECT_STREQ(e.what(), "out of fruit");
    }
    // print adds no newline, while warning and fatal add a prefix and a newline.
    EXPECT_EQ(host.output(), "3 applesWARNING: low on pears\nFATAL ERROR: out of fruit\n");
    EXPECT_EQ(host.warnings(), std::vector<qel::string_t>{"low on pears"});
    EXPECT_EQ(host.fatal_errors(), std::vector<qel::string_t>{"out of fruit"});
}

TEST(HeadlessHost, ReportsMessagesAndNeutralInput) {
    headless_host_t host;
    bool delivered = true;
    host.post_feedback("report", [&](bool d) { delivered = d; });
    // The callback has already run by the time post_feedback returns, reporting not delivered.
    EXPECT_FALSE(delivered);
    EXPECT_EQ(host.feedback(), std::vector<qel::string_t>{"report"});
    host.show_message(0, 100, nullptr, "middle");
    EXPECT_EQ(host.message_line(0), "middle");
    host.show_message(0, 0, nullptr, nullptr);
    EXPECT_EQ(host.message_line(0), "");
    int chosen = -1;
    host.message_box("Title", "Body", "OK", nullptr, nullptr, [&](int b) { chosen = b; });
    // The box is answered at once with button 0, and the title and body are recorded joined by a
    // newline.
    EXPECT_EQ(chosen, 0);
    EXPECT_EQ(host.message_boxes(), std::vector<qel::string_t>{"Title\nBody"});
    host_joystick_state_t joy;
    joy.buttons = 7;
    host.get_joystick(joy);
    // The state passed in is cleared, not left as it was.
    EXPECT_EQ(joy.buttons, 0u);
    EXPECT_EQ(joy.axes[0], 0.0f);
    host_mouse_state_t mouse;
    mouse.buttons = 3;
    host.get_mouse(mouse, true);
    EXPECT_EQ(mouse.buttons, 0u);
    EXPECT_THROW(host.create_midi_port_backend(nullptr, false, "port"), qel::string_exception_t);
}

TEST(HeadlessHost, CaptureStopsAtItsLimitWithANote) {
    headless_host_t host;
    const qel::string_t chunk(1 << 20, 'x');
    // 1 MiB chunks, written limit/1 MiB + 2 times, so at least one chunk falls past the limit.
    for (size_t i = 0; i < headless_host_t::output_capture_limit / chunk.size() + 2; ++i)
        host.print("%s", chunk.c_str());
    const qel::string_t out = host.output();
    // The 64 bytes leave room for the note added when capture stops.
    EXPECT_LE(out.size(), headless_host_t::output_capture_limit + 64);
    EXPECT_NE(out.find("[output capture limit reached]"), qel::string_t::npos);
}

} // namespace
