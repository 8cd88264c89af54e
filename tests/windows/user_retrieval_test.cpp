// Message retrieval and dispatch on the window-manager rig: PeekMessage's
// filters and the order of its pass, GetMessage and WM_QUIT, DispatchMessage
// and timer callbacks, and raw mouse input made into window messages (hit
// test, client and non-client forms, double clicks, mouse activation, the
// synthesised mouse move), driven through the machine's own mouse routing.
// Expected values are worked out by hand from the Windows message rules:
// the MSG layout, MAKELPARAM packing, the message numbers and MK_ flags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/windows/user_input_rig.h"
#include "windows/kernel/kernel_api.h"
#include "windows/services/winmm_state.h"
#include "windows/user/user_api.h"

namespace {

using user_test::cs_dblclks;
using user_test::delivered_t;
using user_test::ws_child;
using user_test::ws_disabled;
using user_test::ws_popup;
using user_test::ws_visible;
using windows::guest_message_t;

constexpr uint32_t wm_user = 0x400;
constexpr uint32_t wm_quit = 0x12;
constexpr uint32_t wm_paint = 0x0F;
constexpr uint32_t wm_timer = 0x113;
constexpr uint32_t wm_keydown = 0x100;
constexpr uint32_t wm_mousemove = 0x200;
constexpr uint32_t wm_lbuttondown = 0x201;
constexpr uint32_t wm_lbuttonup = 0x202;
constexpr uint32_t wm_lbuttondblclk = 0x203;
constexpr uint32_t wm_nclbuttondown = 0xA1;
constexpr uint32_t raw = 0x80000000;

class UserRetrieval : public user_test::user_input_rig_t {
protected:
    // A procedure that records everything and answers WM_NCHITTEST with
    // `hit` and WM_MOUSEACTIVATE with `activate` (3, MA_NOACTIVATE, unless
    // told), anything else with 0.
    uint32_t answering_procedure(int32_t hit = 1, uint32_t activate = 3) {
        return recording_procedure([hit, activate](const delivered_t& m) -> uint32_t {
            if (m.name == "WM_NCHITTEST") return uint32_t(hit);
            if (m.name == "WM_MOUSEACTIVATE") return activate;
            return 0;
        });
    }
    // A shown pop-up at (100, 50), 200 x 100, client area (3, 22)-(197, 97).
    uint32_t popup(uint32_t procedure, uint32_t class_style = 0, uint32_t extra_style = 0) {
        return make(ws_popup | ws_visible | extra_style, desktop, 100, 50, 200, 100, {3, 22, 197, 97}, procedure,
                    class_style);
    }
    // Queues a raw mouse message at screen point (x, y), as the routing does.
    void post_raw(uint32_t hwnd, uint32_t message, int32_t x, int32_t y, uint32_t time = 0) {
        guest_message_t m{hwnd, message, raw | 1, (uint32_t(y) << 16) | uint32_t(x & 0xFFFF), time, x, y};
        if (time == 0) m.time = get_tick_count(*process) + 1;
        windows::post_input_message(*thread, m);
    }
    std::vector<guest_message_t> posted_queue() const {
        return {thread->posted_messages.begin(), thread->posted_messages.end()};
    }
};

// --- Filters and the order of the pass -------------------------------------------------

TEST_F(UserRetrieval, FilterCases) {
    const uint32_t a = popup(0), b = popup(0);
    struct case_t {
        const char* what;
        uint32_t hwnd, first, last;
        uint32_t expected; // message number, 0 for none
    };
    const case_t cases[] = {
        {"no filter", 0, 0, 0, wm_user},
        {"min without max takes nothing", 0, 0x100, 0, 0},
        {"range", 0, wm_user + 1, wm_user + 2, wm_user + 1},
        {"thread messages only", 0xFFFFFFFF, 0, 0, wm_user + 1},
        {"one window", b, 0, 0, wm_user + 2},
        {"window by its low 16 bits", b | 0xABCD0000, 0, 0, wm_user + 2},
        {"window and range", a, wm_user + 1, 0xFFFF, 0},
    };
    call_from_guest([&] {
        post_queue_message(*process, thread_handle, false, a, wm_user, 0, 0, 0);
        post_queue_message(*process, thread_handle, false, 0, wm_user + 1, 0, 0, 0);
        post_queue_message(*process, thread_handle, false, b, wm_user + 2, 0, 0, 0);
        for (const case_t& c : cases)
            EXPECT_EQ(peek(c.hwnd, c.first, c.last, 0), c.expected) << c.what;
        EXPECT_EQ(thread->posted_messages.size(), 3u);
        return 0u;
    });
}

TEST_F(UserRetrieval, ThreadMessageFilterNeverLooksAtInputOrPaints) {
    call_from_guest([&] {
        const uint32_t a = popup(0);
        window(a).update_region.set_rect({0, 0, 10, 10});
        windows::post_input_message(*thread, guest_message_t{a, wm_keydown, 0x41, 1, 1, 0, 0});
        EXPECT_EQ(peek(0xFFFFFFFF, 0, 0, 1), 0u);
        EXPECT_TRUE(thread->posted_messages.empty());
        EXPECT_EQ(peek(0, 0, 0, 1), wm_keydown);
        return 0u;
    });
}

TEST_F(UserRetrieval, PaintWithoutRemovalIsPostedOnce) {
    call_from_guest([&] {
        popup(0);
        const uint32_t dirty = popup(0);
        window(dirty).update_region.set_rect({0, 0, 10, 10});
        EXPECT_EQ(peek(0, 0, 0, 0), wm_paint);
        EXPECT_EQ(read_msg().hwnd, dirty);
        EXPECT_EQ(peek(0, 0, 0, 0), wm_paint);
        EXPECT_EQ(thread->posted_messages.size(), 1u);
        return 0u;
    });
}

// Posted before input, input before a paint, a paint before a timer.
TEST_F(UserRetrieval, PassOrder) {
    std::vector<uint32_t> order;
    call_from_guest([&] {
        const uint32_t a = popup(0);
        EXPECT_EQ(SetTimer(*process, a, 7, 10, 0), 7u);
        step_ms(20);
        window(a).update_region.set_rect({0, 0, 10, 10});
        windows::post_input_message(*thread, guest_message_t{a, wm_keydown, 0x41, 1, 1, 0, 0});
        PostMessageA(*process, a, wm_user, 0, 0);
        for (int i = 0; i < 5; ++i) {
            const uint32_t m = peek(0, 0, 0, 1);
            order.push_back(m);
            // The window repaints itself, as BeginPaint would make it.
            if (m == wm_paint) window(a).update_region.set_empty();
        }
        return 0u;
    });
    EXPECT_EQ(order, (std::vector<uint32_t>{wm_user, wm_keydown, wm_paint, wm_timer, 0}));
}

TEST_F(UserRetrieval, GetMessageAnswersZeroForQuitAndRemovesIt) {
    call_from_guest([&] {
        PostQuitMessage(*process, 3);
        PostMessageA(*process, 0, wm_user, 0, 0);
        EXPECT_EQ(GetMessage(*process, msg_address, 0, 0, 0), 0u);
        EXPECT_EQ(read_msg().message, wm_quit);
        EXPECT_EQ(read_msg().wparam, 3u);
        EXPECT_EQ(GetMessage(*process, msg_address, 0, 0, 0), 1u);
        EXPECT_EQ(read_msg().message, wm_user);
        EXPECT_TRUE(thread->posted_messages.empty());
        return 0u;
    });
}

// --- Dispatch ------------------------------------------------------------------------

TEST_F(UserRetrieval, DispatchCallsTheProcedureAndAnswersItsResult) {
    const uint32_t procedure = recording_procedure([](const delivered_t&) { return 5u; });
    uint32_t a = 0;
    call_from_guest([&] {
        a = popup(procedure);
        const uint32_t words[7] = {a, wm_user + 9, 0x11, 0x22, 0, 0, 0};
        for (uint32_t i = 0; i < 7; ++i) cpu().write_linear32(msg_address + 4 * i, words[i]);
        EXPECT_EQ(DispatchMessage(*process, msg_address), 5u);
        return 0u;
    });
    expect_delivered({{thread->thread_id, a, "WM_USER:409h", 0x11, 0x22, 1}});
}

TEST_F(UserRetrieval, TimerCallbackTakesTheClockAtDispatch) {
    const uint32_t procedure = recording_procedure();
    std::vector<uint32_t> callback_arguments;
    const uint32_t callback = host_procedure(4, [&](const std::vector<uint32_t>& v) {
        callback_arguments = v;
        return 0u;
    });
    uint32_t a = 0;
    call_from_guest([&] {
        a = popup(procedure);
        EXPECT_EQ(SetTimer(*process, a, 9, 100, callback), 9u);
        step_ms(100);
        EXPECT_EQ(GetMessage(*process, msg_address, 0, 0, 0), 1u);
        EXPECT_EQ(read_msg().message, wm_timer);
        EXPECT_EQ(read_msg().lparam, callback);
        step_ms(30);
        DispatchMessage(*process, msg_address);
        return 0u;
    });
    // Not the window procedure: the callback, with GetTickCount at dispatch.
    EXPECT_TRUE(delivered.empty());
    ASSERT_EQ(callback_arguments.size(), 4u);
    EXPECT_EQ(callback_arguments[0], a);
    EXPECT_EQ(callback_arguments[1], wm_timer);
    EXPECT_EQ(callback_arguments[2], 9u);
    EXPECT_EQ(callback_arguments[3], 130u);
}

// --- Mouse input ---------------------------------------------------------------------

// Through the machine's mouse routing: the press is queued raw with the
// screen point; retrieval hit-tests, asks about activation and the cursor,
// and hands out a client message. The move of the cursor is then one
// synthesised WM_MOUSEMOVE at the position of that moment.
TEST_F(UserRetrieval, RoutedClickBecomesAClientMessage) {
    const uint32_t procedure = answering_procedure();
    uint32_t a = 0;
    std::vector<guest_message_t> got;
    call_from_guest([&] {
        a = popup(procedure);
        machine->post_mouse_input(150, 100, 1);
        EXPECT_EQ(thread->input_messages.size(), 1u);
        EXPECT_EQ(thread->input_messages.front().wparam, raw | 1);
        for (int i = 0; i < 3; ++i)
            if (PeekMessage(*process, msg_address, 0, 0, 0, 1)) got.push_back(read_msg());
        return 0u;
    });
    ASSERT_EQ(got.size(), 2u);
    // Client (150 - 103, 100 - 72).
    EXPECT_EQ(got[0].message, wm_lbuttondown);
    EXPECT_EQ(got[0].wparam, 1u);
    EXPECT_EQ(got[0].lparam, (28u << 16) | 47u);
    EXPECT_EQ(got[0].hwnd, a);
    EXPECT_EQ(got[1].message, wm_mousemove);
    EXPECT_EQ(got[1].wparam, 1u);
    EXPECT_EQ(got[1].lparam, (28u << 16) | 47u);
    const uint32_t screen = (100u << 16) | 150u;
    const uint32_t t = thread->thread_id;
    expect_delivered({{t, a, "WM_NCHITTEST", 0, screen, 1},
                      {t, a, "WM_MOUSEACTIVATE", a, (wm_lbuttondown << 16) | 1, 1},
                      {t, a, "WM_SETCURSOR", a, (wm_lbuttondown << 16) | 1, 1},
                      {t, a, "WM_NCHITTEST", 0, screen, 1},
                      {t, a, "WM_SETCURSOR", a, (wm_mousemove << 16) | 1, 1}});
}

TEST_F(UserRetrieval, CaptionHitBecomesANonClientMessage) {
    const uint32_t procedure = answering_procedure(2);
    call_from_guest([&] {
        const uint32_t a = popup(procedure);
        post_raw(a, wm_lbuttondown, 120, 60);
        EXPECT_EQ(peek(0, 0, 0, 1), wm_nclbuttondown);
        EXPECT_EQ(read_msg().wparam, 2u);
        EXPECT_EQ(read_msg().lparam, (60u << 16) | 120u);
        return 0u;
    });
}

// A click in a child: the parent hears of it first, the child is asked
// about activation with its top-level window, and an answer of 1 makes that
// window the thread's active one.
TEST_F(UserRetrieval, ChildClickNotifiesTheParentAndActivatesTheTopLevelWindow) {
    const uint32_t parent_procedure = answering_procedure();
    const uint32_t child_procedure = answering_procedure(1, 1);
    uint32_t a = 0, c = 0;
    call_from_guest([&] {
        a = popup(parent_procedure);
        c = make(ws_child | ws_visible, a, 10, 10, 50, 50, {0, 0, 50, 50}, child_procedure);
        window(c).set_long(windows::window_long::id, 5);
        post_raw(c, wm_lbuttondown, 120, 90);
        EXPECT_EQ(peek(0, 0, 0, 1), wm_lbuttondown);
        // Child client: 120 - (103 + 10), 90 - (72 + 10).
        EXPECT_EQ(read_msg().lparam, (8u << 16) | 7u);
        return 0u;
    });
    EXPECT_EQ(thread->active_window.handle, a);
    const uint32_t t = thread->thread_id;
    const uint32_t screen = (90u << 16) | 120u;
    // The activation by click: no window was active before (WM_ACTIVATEAPP
    // and the others name none), WA_CLICKACTIVE 2, then the focus.
    ASSERT_GT(delivered.size(), 3u);
    const uint32_t position_block = delivered[3].lparam;
    expect_delivered({{t, c, "WM_NCHITTEST", 0, screen, 1},
                      {t, a, "WM_PARENTNOTIFY", wm_lbuttondown, screen, 1},
                      {t, c, "WM_MOUSEACTIVATE", a, (wm_lbuttondown << 16) | 1, 1},
                      {t, a, "WM_WINDOWPOSCHANGING", 0, position_block, 1},
                      {t, a, "WM_QUERYNEWPALETTE", 0, 0, 1},
                      {t, a, "WM_ACTIVATEAPP", 1, 0, 1},
                      {t, a, "WM_NCACTIVATE", 1, 0, 1},
                      {t, a, "WM_ACTIVATE", 2, 0, 1},
                      {t, a, "WM_SETFOCUS", 0, 0, 1},
                      {t, c, "WM_SETCURSOR", c, (wm_lbuttondown << 16) | 1, 1}});
}

TEST_F(UserRetrieval, NoActivateAndEatConsumesTheClick) {
    const uint32_t procedure = answering_procedure(1, 4);
    call_from_guest([&] {
        const uint32_t a = popup(procedure);
        post_raw(a, wm_lbuttondown, 120, 80);
        post_raw(a, wm_lbuttonup, 120, 80);
        EXPECT_EQ(peek(0, 0, 0, 1), wm_lbuttonup);
        EXPECT_EQ(peek(0, 0, 0, 1), 0u);
        return 0u;
    });
    EXPECT_FALSE(thread->active_window);
}

// ...with the process's ding: here a WAVE image of two 16-bit mono samples
// at 11,025 Hz, made by hand after the RIFF layout.
TEST_F(UserRetrieval, ClickOnADisabledWindowIsConsumedUnaskedWithTheDing) {
    const uint32_t procedure = answering_procedure();
    call_from_guest([&] {
        const uint8_t wave[48] = {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                  16, 0, 0, 0, 1, 0, 1, 0, 0x11, 0x2B, 0, 0, 0x22, 0x56, 0, 0,
                                  2, 0, 16, 0, 'd', 'a', 't', 'a', 4, 0, 0, 0, 0x00, 0x10, 0x00, 0xF0};
        const windows::virtual_range_t block = process->alloc_virtual(0x1000, 0);
        EXPECT_NE(block.host, nullptr);
        cpu().write_linear(block.start, wave, sizeof wave);
        process->winmm_state->ding_sound = block.start;
        const uint32_t a = popup(procedure, 0, ws_disabled);
        post_raw(a, wm_lbuttondown, 120, 80);
        EXPECT_FALSE(process->winmm_state->sound_generator);
        EXPECT_EQ(peek(0, 0, 0, 1), 0u);
        EXPECT_TRUE(thread->input_messages.empty());
        EXPECT_TRUE(process->winmm_state->sound_generator);
        return 0u;
    });
    for (const delivered_t& m : delivered) EXPECT_NE(m.name, "WM_MOUSEACTIVATE");
}

// A transparent child passes the point to the window behind it: here its
// parent, the only other window there.
TEST_F(UserRetrieval, TransparentHitGoesToTheWindowBehind) {
    const uint32_t parent_procedure = answering_procedure();
    const uint32_t child_procedure = answering_procedure(-1);
    uint32_t a = 0;
    call_from_guest([&] {
        a = popup(parent_procedure);
        const uint32_t c = make(ws_child | ws_visible, a, 10, 10, 50, 50, {0, 0, 50, 50}, child_procedure);
        post_raw(c, wm_mousemove, 120, 90);
        EXPECT_EQ(peek(0, 0, 0, 1), wm_mousemove);
        EXPECT_EQ(read_msg().hwnd, a);
        EXPECT_EQ(read_msg().lparam, (18u << 16) | 17u);
        return 0u;
    });
}

// A button-down queued for a window that is gone by the time it is taken
// is dropped; the messages behind it come through.
TEST_F(UserRetrieval, ClickForAWindowThatIsGoneIsDropped) {
    const uint32_t procedure = answering_procedure();
    call_from_guest([&] {
        const uint32_t a = popup(procedure);
        const uint32_t gone = popup(procedure);
        post_raw(gone, wm_lbuttondown, 120, 80);
        post_queue_message(*process, thread_handle, true, a, wm_keydown, 0x41, 1, 0);
        thread->owned_windows.pop_back();
        machine->handles.close(gone, windows::handle_type::wnd);
        EXPECT_EQ(peek(0, 0, 0, 1), wm_keydown);
        EXPECT_TRUE(thread->input_messages.empty());
        return 0u;
    });
}

// A converted message left in the queue is not hit-tested again.
TEST_F(UserRetrieval, ConversionHappensOnce) {
    const uint32_t procedure = answering_procedure();
    call_from_guest([&] {
        const uint32_t a = popup(procedure);
        post_raw(a, wm_mousemove, 120, 80);
        EXPECT_EQ(peek(0, 0, 0, 0), wm_mousemove);
        EXPECT_EQ(peek(0, 0, 0, 1), wm_mousemove);
        return 0u;
    });
    int hit_tests = 0;
    for (const delivered_t& m : delivered) hit_tests += m.name == "WM_NCHITTEST";
    EXPECT_EQ(hit_tests, 1);
}

// Double clicks by scripted host input: press, release 20 ms later, press
// again `gap` ms after the first press and `dx` pixels to the right.
TEST_F(UserRetrieval, DoubleClicksByScriptedInput) {
    struct case_t {
        const char* what;
        uint32_t class_style;
        uint64_t gap;
        int32_t dx;
        uint32_t second;
    };
    const case_t cases[] = {
        {"499 ms, 2 pixels", cs_dblclks, 499, 2, wm_lbuttondblclk},
        {"500 ms", cs_dblclks, 500, 0, wm_lbuttondown},
        {"3 pixels", cs_dblclks, 300, 3, wm_lbuttondown},
        {"class without CS_DBLCLKS", 0, 300, 0, wm_lbuttondown},
    };
    for (const case_t& c : cases) {
        const uint32_t procedure = answering_procedure();
        std::vector<uint32_t> downs;
        call_from_guest([&] {
            const uint32_t a = popup(procedure, c.class_style);
            const auto move_to = [&](int32_t x, int32_t y, uint32_t buttons) {
                host->mouse_absolute.x = float(x) / 640.0f;
                host->mouse_absolute.y = float(y) / 480.0f;
                host->mouse_absolute.buttons = buttons;
                machine->vsync(true);
            };
            move_to(150, 100, 1);
            step_ms(20);
            move_to(150, 100, 0);
            step_ms(c.gap - 20);
            move_to(150 + c.dx, 100, 1);
            step_ms(20);
            move_to(150 + c.dx, 100, 0);
            while (PeekMessage(*process, msg_address, a, 0x201, 0x209, 1))
                if (read_msg().message != wm_lbuttonup) downs.push_back(read_msg().message);
            thread->owned_windows.clear();
            return 0u;
        });
        EXPECT_EQ(downs, (std::vector<uint32_t>{wm_lbuttondown, c.second})) << c.what;
    }
}

// A third quick click compares with the double click and is a plain one.
TEST_F(UserRetrieval, ThirdQuickClickIsAPlainButtonDown) {
    const uint32_t procedure = answering_procedure();
    std::vector<uint32_t> downs;
    call_from_guest([&] {
        const uint32_t a = popup(procedure, cs_dblclks);
        const uint32_t now = get_tick_count(*process);
        for (uint32_t i = 0; i < 3; ++i) post_raw(a, wm_lbuttondown, 150, 100, now + 1 + 100 * i);
        while (PeekMessage(*process, msg_address, 0, 0, 0, 1))
            downs.push_back(read_msg().message);
        return 0u;
    });
    EXPECT_EQ(downs, (std::vector<uint32_t>{wm_lbuttondown, wm_lbuttondblclk, wm_lbuttondown}));
}

} // namespace
