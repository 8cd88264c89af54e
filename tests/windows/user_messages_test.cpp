// Message queues, posting, sending within and across threads, and hooks, on
// the window-manager rig: window procedures, hooks and callbacks are host
// procedures entered from guest code, other threads have host bodies. The
// expected values are worked out by hand from the Windows rules (queue
// order, the MSG and CWPSTRUCT layouts, the published error numbers).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/windows/user_rig.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/kernel/kernel_api.h"
#include "windows/kernel/sync_objects.h"
#include "windows/user/message_queue.h"
#include "windows/user/user_api.h"
#include "windows/user/window.h"

namespace {

using user_test::delivered_t;
using windows::guest_message_t;
using windows::live_handle_t;
using windows::thread_t;
using windows::wnd_t;

// The names print WM_USER-based numbers as WM_USER:NNNh, which is the form expect_delivered
// checks.
constexpr uint32_t wm_user = 0x400;
constexpr uint32_t wm_quit = 0x12;
// Guest addresses the tests write into: the WNDCLASSA block, the class name, text for
// RegisterWindowMessage, and scratch space whose offset 100h holds the pumps' MSG.
constexpr uint32_t wndclass = 0x402800;
constexpr uint32_t name_address = 0x402900;
constexpr uint32_t text_address = 0x402A00;
constexpr uint32_t scratch = 0x402C00;

class UserMessages : public user_test::user_rig_t {
protected:
    void SetUp() override {
        user_rig_t::SetUp();
        // A fatal failure in the rig's own setup leaves nothing to build on, so the rest is
        // skipped.
        if (HasFatalFailure()) return;
        // The rig's bare thread gets the queue event a guest thread has.
        const uint32_t event =
            process->handles->allocate(std::make_unique<windows::event_t>(process->handles, false, false));
        // An allocation that fails returns 0, so the assertion catches it before the handle is
        // used.
        ASSERT_NE(event, 0u);
        thread->queue_event.copy_assign(live_handle_t<windows::event_t>(process->handles, event));
        thread->process->environment.get();
    }

    // A window of the current thread whose window procedure is `procedure`.
    live_handle_t<wnd_t> make_window(uint32_t procedure) {
        // The class is registered once per test. The creator takes four arguments, with v[1] the
        // message number: it answers 1 to WM_NCCREATE so creation goes on, and 0 to everything
        // else. A failed registration leaves the flag false and is retried for the next window.
        if (!class_registered) {
            // Creation asks the class's procedure for WM_NCCREATE (81h); the
            // test's own procedure goes in afterwards and sees only the
            // messages the test sends.
            const uint32_t creator =
                host_procedure(4, [](const std::vector<uint32_t>& v) { return v[1] == 0x81 ? 1u : 0u; });
            const char name[] = "RigWindow";
            cpu().write_linear(name_address, name, sizeof name);
            // WNDCLASSA as ten dwords: index 1 is lpfnWndProc, index 9 is lpszClassName, and the
            // rest are zero.
            const uint32_t words[10] = {0, creator, 0, 0, 0, 0, 0, 0, 0, name_address};
            for (uint32_t i = 0; i < 10; ++i) cpu().write_linear32(wndclass + 4 * i, words[i]);
            class_registered = RegisterClassA(*process, wndclass) != 0;
        }
        live_handle_t<wnd_t> window =
            windows::create_window(*process, 0, 0, u"RigWindow", u"", 0, 0, 10, 10, 0, 0, 0, 0);
        // Only a created window gets the test's procedure. Creation messages reach the creator
        // alone and so never show among the deliveries.
        if (window) window->set_long(windows::window_long::window_procedure, procedure);
        return window;
    }

    // 0xBAD stands out when no thread is current; no expectation in the tests uses it.
    uint32_t last_error() const { return process->current_thread ? process->current_thread->last_error : 0xBAD; }

    // Drains the current thread's posted queue.
    std::vector<guest_message_t> posted() {
        // Messages come out in retrieval order, which the posting tests compare with post order.
        std::vector<guest_message_t> out;
        guest_message_t m;
        while (process->current_thread->find_queued_message(m, 0, 0, 0, 0xFFFFFFFF, true)) out.push_back(m);
        return out;
    }

    bool class_registered = false;
};

// --- Posting ---------------------------------------------------------------------------------

TEST_F(UserMessages, QuitIsRetrievedInOrderWithOtherPosts) {
    const uint32_t procedure = recording_procedure();
    call_from_guest([&] {
        live_handle_t<wnd_t> window = make_window(procedure);
        // PostQuitMessage answers 0, yet it queues WM_QUIT with the exit code in wParam and no
        // window. Posted first, it is retrieved first, and the second quit comes last.
        EXPECT_EQ(PostQuitMessage(*process, 5), 0u);
        EXPECT_EQ(PostMessageA(*process, window.handle, wm_user, 1, 2), 1u);
        EXPECT_EQ(PostMessageA(*process, 0, wm_user + 1, 3, 4), 1u);
        EXPECT_EQ(PostQuitMessage(*process, 6), 0u);
        const std::vector<guest_message_t> queue = posted();
        EXPECT_EQ(queue.size(), 4u);
        if (queue.size() == 4) {
            EXPECT_EQ(queue[0].message, wm_quit);
            EXPECT_EQ(queue[0].wparam, 5u);
            EXPECT_EQ(queue[0].hwnd, 0u);
            EXPECT_EQ(queue[1].hwnd, window.handle);
            EXPECT_EQ(queue[1].message, wm_user);
            // PostMessage(0) is a thread message of the caller.
            EXPECT_EQ(queue[2].hwnd, 0u);
            EXPECT_EQ(queue[2].message, wm_user + 1);
            EXPECT_EQ(queue[3].wparam, 6u);
        }
        return 0u;
    });
}

TEST_F(UserMessages, PostFailures) {
    const uint32_t procedure = recording_procedure();
    call_from_guest([&] {
        live_handle_t<wnd_t> window = make_window(procedure);
        struct case_t {
            const char* what;
            uint32_t window;
        };
        // The window handle stays valid, but its owner is a thread object marked exited.
        const uint32_t ended_window = [&] {
            // A window whose thread object has ended.
            live_handle_t<wnd_t> orphan = make_window(procedure);
            auto gone = std::make_unique<thread_t>(process->handles);
            gone->exited = 1;
            const uint32_t handle = process->handles->allocate(std::move(gone));
            orphan->thread = live_handle_t<thread_t>(process->handles, handle);
            return orphan.handle;
        }();
        // Each case must fail with the same error number and queue nothing. The post to the real
        // window afterwards shows the failures left the queue usable.
        const case_t cases[] = {{"broadcast", 0xFFFF}, {"not a window", 0x3FFC}, {"thread ended", ended_window}};
        for (const case_t& c : cases) {
            // Clearing the last error first makes each case show its own code.
            process->set_last_error(0);
            EXPECT_EQ(PostMessageA(*process, c.window, wm_user, 0, 0), 0u) << c.what;
            EXPECT_EQ(last_error(), 1400u) << c.what;
        }
        EXPECT_TRUE(posted().empty());
        EXPECT_EQ(PostMessageA(*process, window.handle, wm_user, 0, 0), 1u);
        return 0u;
    });
}

TEST_F(UserMessages, ThreadMessagesByIdOfThisProcessOnly) {
    call_from_guest([&] {
        EXPECT_EQ(PostThreadMessageA(*process, thread->thread_id, wm_user + 2, 7, 8), 1u);
        const std::vector<guest_message_t> queue = posted();
        EXPECT_EQ(queue.size(), 1u);
        // A thread message has hwnd 0. The expected time is copied from the message itself, so
        // only the other fields are compared.
        if (!queue.empty()) EXPECT_EQ(queue[0], (guest_message_t{0, wm_user + 2, 7, 8, queue[0].time, 0, 0}));
        process->set_last_error(0);
        // No thread has id 12345h.
        EXPECT_EQ(PostThreadMessageA(*process, 0x12345, wm_user, 0, 0), 0u);
        EXPECT_EQ(last_error(), 1444u);
        // A thread of another process: its handle carries another tag.
        windows::handle_table_t& table = *process->handles;
        const uint32_t own_tag = table.current_tag;
        // Moving the table's current tag by 1 << 20 gives the next handle another process's tag.
        // The tag is restored at once so later handles are this process's again. Id 7777h then
        // exists in the table, yet posting to it fails like an unknown id.
        table.current_tag = own_tag + (1u << 20);
        auto other = std::make_unique<thread_t>(&table);
        other->thread_id = 0x7777;
        const uint32_t other_handle = table.allocate(std::move(other));
        table.current_tag = own_tag;
        EXPECT_NE(other_handle, 0u);
        process->set_last_error(0);
        EXPECT_EQ(PostThreadMessageA(*process, 0x7777, wm_user, 0, 0), 0u);
        EXPECT_EQ(last_error(), 1444u);
        return 0u;
    });
}

TEST_F(UserMessages, QueueLimitFailsTheGuestAndDropsHostInput) {
    call_from_guest([&] {
        // 10000 posts fill the posted queue. A post failing earlier ends the guest call with 0.
        for (int i = 0; i < 10000; ++i)
            if (PostMessageA(*process, 0, wm_user, uint32_t(i), 0) != 1) return 0u;
        process->set_last_error(0);
        // The 10001st post fails, by window or by thread id. The queue is unchanged: 10000
        // entries, the last with wParam 9999.
        EXPECT_EQ(PostMessageA(*process, 0, wm_user, 10000, 0), 0u);
        EXPECT_EQ(last_error(), 1816u);
        EXPECT_EQ(PostThreadMessageA(*process, thread->thread_id, wm_user, 0, 0), 0u);
        EXPECT_EQ(thread->posted_messages.size(), 10000u);
        EXPECT_EQ(thread->posted_messages.back().wparam, 9999u);
        // Host input has its own queue with the same 10000 limit. At the limit, post_input_message
        // answers false and the message is not added.
        guest_message_t key{0, 0x100, 0x41, 1, 1, 0, 0};
        for (int i = 0; i < 10000; ++i)
            if (!windows::post_input_message(*thread, key)) return 0u;
        EXPECT_FALSE(windows::post_input_message(*thread, key));
        EXPECT_EQ(thread->input_messages.size(), 10000u);
        return 1u;
    });
}

TEST_F(UserMessages, RegisteredNumbersAndCase) {
    // write_a copies the text with its NUL. write_w writes UTF-16 units with a zero unit after the
    // last.
    const auto write_a = [&](const char* text) {
        cpu().write_linear(text_address, text, uint32_t(std::strlen(text) + 1));
        return text_address;
    };
    const auto write_w = [&](const std::u16string& text) {
        for (size_t i = 0; i <= text.size(); ++i)
            cpu().write_linear16(text_address + 2 * uint32_t(i), i < text.size() ? text[i] : 0);
        return text_address;
    };
    // Numbers count up from C000h, one per distinct name. The A and W forms share one table, so
    // the same text gives the same number. A name differing only in case gets the next number.
    EXPECT_EQ(RegisterWindowMessageA(*process, write_a("Ping")), 0xC000u);
    EXPECT_EQ(RegisterWindowMessageA(*process, write_a("Ping")), 0xC000u);
    EXPECT_EQ(RegisterWindowMessageW(*process, write_w(u"Ping")), 0xC000u);
    EXPECT_EQ(RegisterWindowMessageA(*process, write_a("PING")), 0xC001u);
    EXPECT_EQ(RegisterWindowMessageW(*process, write_w(u"")), 0xC002u);
    // Windows-1252: 80h is the euro sign, as the W form writes it.
    EXPECT_EQ(RegisterWindowMessageA(*process, write_a("\x80")), 0xC003u);
    // The W form's U+20AC finds the entry the A byte 80h made, so A names are converted to UTF-16
    // before the lookup.
    EXPECT_EQ(RegisterWindowMessageW(*process, write_w(u"\u20AC")), 0xC003u);
}

TEST_F(UserMessages, RegisteredNumbersEndAtFFFFh) {
    // C004h..FFFFh are 16,380 more names; the next one fails with 0.
    EXPECT_EQ(RegisterWindowMessageA(*process, 0), 0xC000u);
    // On a fresh machine the first registration takes C000h. The loop's 16383 names then take
    // C001h through FFFFh.
    uint32_t last = 0;
    // The names differ in their second unit, 100h + i, so no two are the same; the third unit only
    // varies the text.
    for (uint32_t i = 1; i <= 16383; ++i)
        last = windows::register_window_message(*machine, u"n" + std::u16string(1, char16_t(0x100 + i)) +
                                                               std::u16string(1, char16_t(0x4000 + i / 64)));
    EXPECT_EQ(last, 0xFFFFu);
    // Past FFFFh registration answers 0. Asking again for the same name still answers 0, because
    // the failed name was not kept.
    EXPECT_EQ(windows::register_window_message(*machine, u"one too many"), 0u);
    EXPECT_EQ(windows::register_window_message(*machine, u"one too many"), 0u);
    // A name registered before still answers.
    EXPECT_EQ(RegisterWindowMessageA(*process, 0), 0xC000u);
}

TEST_F(UserMessages, MessagePosAndTime) {
    // Before any message has been retrieved, the position is 0.
    EXPECT_EQ(GetMessagePos(*process), 0u);
    machine->cursor_x = 300;
    machine->cursor_y = 200;
    step_ms(40);
    const uint32_t now = get_tick_count(*process);
    // The first post happens with the cursor at (300, 200) at tick count now. The second happens
    // with the cursor at (-1, -2).
    call_from_guest([&] { return PostMessageA(*process, 0, wm_user, 0, 0); });
    machine->cursor_x = -1;
    machine->cursor_y = -2;
    call_from_guest([&] { return PostMessageA(*process, 0, wm_user, 0, 0); });
    guest_message_t m;
    ASSERT_TRUE(thread->find_queued_message(m, 0, 0, 0, 0xFFFFFFFF, true));
    // Position and time come from the retrieved message, not from the cursor's current place. x
    // 300 = 12Ch is the low word and y 200 = C8h the high word.
    EXPECT_EQ(GetMessagePos(*process), 0x00C8012Cu);
    EXPECT_EQ(GetMessageTime(*process), now);
    ASSERT_TRUE(thread->find_queued_message(m, 0, 0, 0, 0xFFFFFFFF, true));
    // Each coordinate is packed into 16 bits: -1 gives FFFFh in the low word and -2 gives FFFEh in
    // the high word.
    EXPECT_EQ(GetMessagePos(*process), 0xFFFEFFFFu);
}

TEST(MessageWaitDeadline, SignedDifferenceClampedAtZero) {
    struct case_t {
        const char* what;
        uint64_t now;
        std::optional<uint32_t> due;
        uint64_t deadline;
    };
    // Due is compared with the low 32 bits of now as a signed difference. Across the wrap, 4 -
    // FFFFFFF6h = +14, so the deadline is 1FFFFFFF6h + 14 = 200000004h. In the last case,
    // FFFFFFF0h - 4 = -20, which is clamped to 0, so the deadline is now.
    const case_t cases[] = {
        {"no timer", 1000, std::nullopt, thread_t::no_deadline},
        {"due in 50", 1000, 1050, 1050},
        {"due now", 1000, 1000, 1000},
        {"overdue by 5", 1000, 995, 1000},
        // The clock's low 32 bits wrap: due 10 ms after the wrap.
        {"across the wrap", 0x1FFFFFFF6ull, 0x00000004u, 0x200000004ull},
        {"overdue across the wrap", 0x200000004ull, 0xFFFFFFF0u, 0x200000004ull},
    };
    for (const case_t& c : cases) EXPECT_EQ(windows::message_wait_deadline(c.now, c.due), c.deadline) << c.what;
}

// --- Sending within the thread ---------------------------------------------------------------

TEST_F(UserMessages, SendCallsTheCallWndProcHookThenTheProcedure) {
    std::vector<uint32_t> hook_values;
    // The procedure answers wParam + 1. The send's result 42 is therefore the procedure's answer,
    // not the hook's 55h.
    const uint32_t procedure = recording_procedure([](const delivered_t& m) { return m.wparam + 1; });
    // The hook receives code, wParam, and in v[2] the guest address of the CWPSTRUCT. Its four
    // dwords follow the arguments, then the count of deliveries so far: 8 values in all.
    const uint32_t hook = host_procedure(3, [&](const std::vector<uint32_t>& v) {
        hook_values = v;
        for (uint32_t i = 0; i < 4; ++i) hook_values.push_back(cpu().read_linear32(v[2] + 4 * i));
        hook_values.push_back(uint32_t(delivered.size()));
        return 0x55u;
    });
    uint32_t window = 0;
    const uint32_t result = call_from_guest([&] {
        live_handle_t<wnd_t> w = make_window(procedure);
        window = w.handle;
        // Type 4 is the hook a send calls, and thread id 0 puts it on every live thread.
        EXPECT_NE(SetWindowsHookExA(*process, 4, hook, 0, 0), 0u);
        return SendMessageA(*process, window, wm_user + 3, 41, 0xABC);
    });
    EXPECT_EQ(result, 42u);
    ASSERT_EQ(hook_values.size(), 8u);
    // HC_ACTION, wParam 1, then the CWPSTRUCT {lParam, wParam, message, hwnd};
    // no procedure had run yet.
    EXPECT_EQ(hook_values[0], 0u);
    EXPECT_EQ(hook_values[1], 1u);
    EXPECT_EQ(hook_values[3], 0xABCu);
    EXPECT_EQ(hook_values[4], 41u);
    EXPECT_EQ(hook_values[5], wm_user + 3);
    EXPECT_EQ(hook_values[6], window);
    EXPECT_EQ(hook_values[7], 0u);
    expect_delivered({{thread->thread_id, window, "WM_USER:403h", 41, 0xABC, 1}});
}

TEST_F(UserMessages, CallbackAndNotifyWithinTheThread) {
    std::vector<std::vector<uint32_t>> callbacks;
    const uint32_t procedure = recording_procedure([](const delivered_t& m) { return m.wparam * 2; });
    // The callback's four arguments are window, message, the sender's data and the procedure's
    // result.
    const uint32_t callback = host_procedure(4, [&](const std::vector<uint32_t>& v) {
        callbacks.push_back(v);
        return 0u;
    });
    uint32_t window = 0;
    call_from_guest([&] {
        window = make_window(procedure).handle;
        // Both answer TRUE for a message that went out, whatever the
        // procedure returned (the callback gets that).
        EXPECT_EQ(SendMessageCallbackA(*process, window, wm_user, 5, 6, callback, 0xDA7A), 1u);
        // The entry is already there, so within the thread the callback ran before
        // SendMessageCallback returned, with result 5 x 2 = 10.
        EXPECT_EQ(callbacks.size(), 1u);
        EXPECT_EQ(SendNotifyMessageW(*process, window, wm_user, 7, 8), 1u);
        // CallWindowProc calls the address alone: no hook, no window lookup.
        EXPECT_NE(SetWindowsHookExA(*process, 4, callback, 0, 0), 0u);
        // 1234h is no window; it is passed through as hwnd, which the third delivery shows, and 9
        // x 2 = 18.
        EXPECT_EQ(CallWindowProcA(*process, procedure, 0x1234, wm_user, 9, 10), 18u);
        return 0u;
    });
    // The callback procedure was also installed as the type-4 hook. One entry here means
    // CallWindowProc and the notify called no hook for it.
    ASSERT_EQ(callbacks.size(), 1u);
    EXPECT_EQ(callbacks[0], (std::vector<uint32_t>{window, wm_user, 0xDA7A, 10}));
    expect_delivered({{thread->thread_id, window, "WM_USER:400h", 5, 6, 1},
                      {thread->thread_id, window, "WM_USER:400h", 7, 8, 1},
                      {thread->thread_id, 0x1234, "WM_USER:400h", 9, 10, 1}});
}

TEST_F(UserMessages, SendToNothingAnswersZero) {
    const uint32_t procedure = recording_procedure([](const delivered_t&) { return 1u; });
    call_from_guest([&] {
        live_handle_t<wnd_t> window = make_window(procedure);
        // 3FFCh is no window, and a window whose procedure is 0 has nothing to call. Both sends
        // answer 0, and neither records a delivery.
        EXPECT_EQ(SendMessageA(*process, 0x3FFC, wm_user, 0, 0), 0u);
        window->set_long(windows::window_long::window_procedure, 0);
        EXPECT_EQ(SendMessageA(*process, window.handle, wm_user, 0, 0), 0u);
        return 0u;
    });
    EXPECT_TRUE(delivered.empty());
}

TEST_F(UserMessages, NotifyHeaderLiesBelowTheStackOnlyDuringTheCall) {
    std::vector<uint32_t> seen;
    const uint32_t procedure = recording_procedure([&](const delivered_t& m) {
        // lParam points at the NMHDR, whose three dwords are hwndFrom, idFrom and code.
        seen = {m.lparam, cpu().read_linear32(m.lparam), cpu().read_linear32(m.lparam + 4),
                cpu().read_linear32(m.lparam + 8)};
        return 0x77u;
    });
    uint32_t esp_in_handler = 0;
    uint32_t esp_after = 0;
    call_from_guest([&] {
        live_handle_t<wnd_t> window = make_window(procedure);
        // regs[4] is ESP. Read before and after the call, it shows the header's stack space is
        // given back.
        esp_in_handler = cpu().regs[4];
        const uint32_t result = send_notify(*process, window, 0x2222, 17, 0xFFFFFFF4);
        esp_after = cpu().regs[4];
        EXPECT_EQ(result, 0x77u);
        return 0u;
    });
    ASSERT_EQ(seen.size(), 4u);
    // The header lies within 64 bytes below the caller's ESP, and its fields hold what send_notify
    // was given. idFrom 17 also arrives as wParam.
    EXPECT_LT(seen[0], esp_in_handler);
    EXPECT_GE(seen[0], esp_in_handler - 64);
    EXPECT_EQ(seen[1], 0x2222u);
    EXPECT_EQ(seen[2], 17u);
    EXPECT_EQ(seen[3], 0xFFFFFFF4u);
    EXPECT_EQ(esp_after, esp_in_handler);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].name, "WM_NOTIFY");
    EXPECT_EQ(delivered[0].wparam, 17u);
}

// --- Sending across threads ------------------------------------------------------------------

class UserCrossThread : public UserMessages {
protected:
    // Gives `window` to the thread of `handle`, as if that thread made it.
    void give(live_handle_t<wnd_t>& window, uint32_t handle) {
        // Only the owner handle changes; the window keeps its table entry and its procedure.
        window->thread = live_handle_t<thread_t>(process->handles, handle);
    }
    // A host thread that pumps its queue (GetMessage) until WM_QUIT.
    uint32_t start_pump(std::vector<uint32_t>* seen = nullptr) {
        return start_host_thread(
            [this, seen](uint32_t) {
                // A guest MSG at scratch + 100h, whose offset 4 is the message field. GetMessage
                // returns 0 for WM_QUIT, which ends the loop and the thread.
                const uint32_t msg = scratch + 0x100;
                while (GetMessage(*process, msg, 0, 0, 0) != 0)
                    if (seen) seen->push_back(cpu().read_linear32(msg + 4));
                return 0u;
            },
            0);
    }
    thread_t* thread_of(uint32_t handle) { return process->handles->find<thread_t>(handle); }
};

TEST_F(UserCrossThread, PlainSendWaitsForTheOtherThreadsResult) {
    const uint32_t procedure = recording_procedure([](const delivered_t& m) { return m.wparam + 100; });
    uint32_t receiver_id = 0;
    const uint32_t result = call_from_guest([&] {
        const uint32_t pump = start_pump();
        receiver_id = thread_of(pump)->thread_id;
        live_handle_t<wnd_t> window = make_window(procedure);
        give(window, pump);
        // The send blocks until the pump thread has run the procedure, which answers 5 + 100 = 105
        // on the receiver's thread.
        const uint32_t answer = SendMessageW(*process, window.handle, wm_user, 5, 6);
        // The pump runs until WM_QUIT. The quit must be posted before waiting on the thread
        // handle, or the wait would not end.
        PostThreadMessageA(*process, receiver_id, wm_quit, 0, 0);
        WaitForSingleObject(*process, pump, 0xFFFFFFFF);
        return answer;
    });
    EXPECT_EQ(result, 105u);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].thread, receiver_id);
}

TEST_F(UserCrossThread, NotifyAndCallbackAcrossThreads) {
    std::vector<std::vector<uint32_t>> callbacks;
    const uint32_t procedure = recording_procedure([](const delivered_t& m) { return m.wparam * 3; });
    const uint32_t callback = host_procedure(4, [&](const std::vector<uint32_t>& v) {
        callbacks.push_back(v);
        // The appended id shows which thread ran the callback: the sender's, as the last check
        // expects.
        callbacks.back().push_back(process->current_thread->thread_id);
        return 0u;
    });
    uint32_t window = 0;
    uint32_t receiver_id = 0;
    call_from_guest([&] {
        const uint32_t pump = start_pump();
        receiver_id = thread_of(pump)->thread_id;
        live_handle_t<wnd_t> w = make_window(procedure);
        give(w, pump);
        window = w.handle;
        // Both calls answer 1 at once, before the receiver has run.
        EXPECT_EQ(SendNotifyMessageA(*process, window, wm_user, 1, 0), 1u);
        EXPECT_EQ(SendMessageCallbackA(*process, window, wm_user + 1, 2, 0, callback, 0xDA7A), 1u);
        // Nothing ran yet: the receiver has not had a retrieval pass.
        EXPECT_TRUE(delivered.empty());
        // The receiver runs while this thread waits; the reply then waits
        // for this thread's own next pass.
        WaitMessage(*process);
        EXPECT_EQ(delivered.size(), 2u);
        EXPECT_TRUE(callbacks.size() == 1);
        PostThreadMessageA(*process, receiver_id, wm_quit, 0, 0);
        WaitForSingleObject(*process, pump, 0xFFFFFFFF);
        return 0u;
    });
    // Depth 2: the receiver's pump is itself a host procedure.
    expect_delivered({{receiver_id, window, "WM_USER:400h", 1, 0, 2}, {receiver_id, window, "WM_USER:401h", 2, 0, 2}});
    ASSERT_EQ(callbacks.size(), 1u);
    // The callback carries the result 2 x 3 = 6 and the data DA7Ah.
    EXPECT_EQ(callbacks[0], (std::vector<uint32_t>{window, wm_user + 1, 0xDA7A, 6, thread->thread_id}));
}

TEST_F(UserCrossThread, TwoThreadsSendingToEachOtherBothFinish) {
    const uint32_t procedure = recording_procedure([](const delivered_t& m) { return m.wparam + 1; });
    uint32_t b_result = 0;
    const uint32_t a_result = call_from_guest([&] {
        live_handle_t<wnd_t> window_a = make_window(procedure);
        live_handle_t<wnd_t> window_b = make_window(procedure);
        // Thread b sends to window_a, owned by the main thread, while the main thread sends to
        // window_b. Each side must take incoming sends while it waits for its own reply, or
        // neither finishes.
        const uint32_t b = start_host_thread(
            [&](uint32_t) {
                b_result = SendMessageA(*process, window_a.handle, wm_user, 20, 0);
                return 0u;
            },
            0);
        give(window_b, b);
        const uint32_t answer = SendMessageA(*process, window_b.handle, wm_user, 10, 0);
        WaitForSingleObject(*process, b, 0xFFFFFFFF);
        return answer;
    });
    // Each result is its own wParam + 1: 10 + 1 and 20 + 1.
    EXPECT_EQ(a_result, 11u);
    EXPECT_EQ(b_result, 21u);
    EXPECT_EQ(delivered.size(), 2u);
}

// The callback reply carries its own message's result, also when that
// message's procedure drains other messages while it runs.
TEST_F(UserCrossThread, CallbackReplyCarriesItsOwnMessagesResult) {
    std::vector<std::vector<uint32_t>> callbacks;
    uint32_t main_window = 0;
    // The main thread's window answers 99h to the nested send while the main thread is in
    // WaitMessage.
    const uint32_t main_procedure = recording_procedure([](const delivered_t&) { return 0x99u; });
    const uint32_t procedure = recording_procedure([&](const delivered_t& m) {
        // The first message sends to the main thread's window and waits,
        // delivering the second one meanwhile.
        if (m.wparam == 1) SendMessageA(*process, main_window, wm_user + 9, 0, 0);
        return m.wparam * 100;
    });
    const uint32_t callback = host_procedure(4, [&](const std::vector<uint32_t>& v) {
        callbacks.push_back(v);
        return 0u;
    });
    call_from_guest([&] {
        main_window = make_window(main_procedure).handle;
        const uint32_t pump = start_pump();
        live_handle_t<wnd_t> w = make_window(procedure);
        give(w, pump);
        // Both sends go out at once. The data words C1h and C2h tell the replies apart.
        SendMessageCallbackA(*process, w.handle, wm_user + 1, 1, 0, callback, 0xC1);
        SendMessageCallbackA(*process, w.handle, wm_user + 2, 2, 0, callback, 0xC2);
        // Pump until both replies came back.
        for (int i = 0; i < 8 && callbacks.size() < 2; ++i)
            WaitMessage(*process);
        PostThreadMessageA(*process, thread_of(pump)->thread_id, wm_quit, 0, 0);
        WaitForSingleObject(*process, pump, 0xFFFFFFFF);
        return 0u;
    });
    ASSERT_EQ(callbacks.size(), 2u);
    // Replies may come back in either order, so they are sorted by the data word before checking
    // results 1 x 100 and 2 x 100.
    std::sort(callbacks.begin(), callbacks.end(), [](const auto& a, const auto& b) { return a[2] < b[2]; });
    EXPECT_EQ(callbacks[0][1], wm_user + 1);
    EXPECT_EQ(callbacks[0][3], 100u);
    EXPECT_EQ(callbacks[1][1], wm_user + 2);
    EXPECT_EQ(callbacks[1][3], 200u);
}

TEST_F(UserCrossThread, HostInputReachesTheThreadsGetMessage) {
    std::vector<uint32_t> seen;
    call_from_guest([&] {
        const uint32_t reader = start_host_thread(
            [&](uint32_t) {
                const uint32_t msg = scratch + 0x100;
                GetMessage(*process, msg, 0, 0, 0);
                seen = {cpu().read_linear32(msg + 4), cpu().read_linear32(msg + 8)};
                return 0u;
            },
            0);
        // The message goes into the reader's input queue, and GetMessage still returns it: offset
        // 4 holds 100h and offset 8 holds wParam 41h.
        EXPECT_TRUE(windows::post_input_message(*thread_of(reader), guest_message_t{0, 0x100, 0x41, 1, 1, 0, 0}));
        WaitForSingleObject(*process, reader, 0xFFFFFFFF);
        return 0u;
    });
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x100, 0x41}));
}

// A send made while the thread waits for another send gets its own reply:
// A sends M1 to B; B's procedure posts M2 to A as a notify and answers 111,
// so A finds both at once; A's procedure for M2 sends M3 to C, which
// answers 333.
TEST_F(UserCrossThread, NestedSendsTakeTheirOwnReplies) {
    uint32_t window_a = 0, window_c = 0;
    uint32_t inner = 0;
    const uint32_t procedure_a = recording_procedure([&](const delivered_t&) {
        inner = SendMessageA(*process, window_c, wm_user + 3, 0, 0);
        return 0u;
    });
    const uint32_t procedure_b = recording_procedure([&](const delivered_t&) {
        SendNotifyMessageA(*process, window_a, wm_user + 2, 0, 0);
        return 111u;
    });
    const uint32_t procedure_c = recording_procedure([](const delivered_t&) { return 333u; });
    const uint32_t outer = call_from_guest([&] {
        window_a = make_window(procedure_a).handle;
        live_handle_t<wnd_t> b = make_window(procedure_b);
        live_handle_t<wnd_t> c = make_window(procedure_c);
        window_c = c.handle;
        const uint32_t pump_b = start_pump();
        const uint32_t pump_c = start_pump();
        give(b, pump_b);
        give(c, pump_c);
        // The answer is B's 111. C's 333 reaches only A's inner send. Three deliveries mean M1, M2
        // and M3 were each handled once.
        const uint32_t answer = SendMessageA(*process, b.handle, wm_user + 1, 0, 0);
        PostThreadMessageA(*process, thread_of(pump_b)->thread_id, wm_quit, 0, 0);
        PostThreadMessageA(*process, thread_of(pump_c)->thread_id, wm_quit, 0, 0);
        WaitForSingleObject(*process, pump_b, 0xFFFFFFFF);
        WaitForSingleObject(*process, pump_c, 0xFFFFFFFF);
        return answer;
    });
    EXPECT_EQ(outer, 111u);
    EXPECT_EQ(inner, 333u);
    EXPECT_EQ(delivered.size(), 3u);
}

// --- Hostile senders and receivers, each within the rig's slice budget -------------------------

TEST_F(UserCrossThread, ReceiverThatExitsAnswersItsWaitingSenderWithZero) {
    const uint32_t procedure = recording_procedure([](const delivered_t&) { return 5u; });
    uint32_t second = 0xFFFF;
    const uint32_t result = call_from_guest([&] {
        // The thread ends without ever reading its queue.
        const uint32_t quitter = start_host_thread([](uint32_t) { return 0u; }, 0);
        live_handle_t<wnd_t> window = make_window(procedure);
        give(window, quitter);
        // Still alive: the send is queued and waits.
        EXPECT_FALSE(thread_of(quitter)->exited);
        // The send is queued, then answered with 0 when the thread ends without reading it.
        const uint32_t answer = SendMessageA(*process, window.handle, wm_user, 0, 0);
        // Its window has nobody to answer now: 0 at once.
        second = SendMessageA(*process, window.handle, wm_user, 0, 0);
        return answer;
    });
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(second, 0u);
    EXPECT_TRUE(delivered.empty());
}

TEST_F(UserCrossThread, GuestMessage1FFhIsAnOrdinaryMessage) {
    // A guest's own 1FEh and 1FFh reach the procedure; nothing is called
    // through wParam.
    const uint32_t procedure = recording_procedure([](const delivered_t& m) { return m.lparam; });
    std::vector<uint32_t> seen;
    const uint32_t result = call_from_guest([&] {
        const uint32_t pump = start_pump(&seen);
        live_handle_t<wnd_t> window = make_window(procedure);
        give(window, pump);
        const uint32_t first = SendMessageA(*process, window.handle, 0x1FF, 0xDEAD0000, 31);
        const uint32_t second = SendMessageA(*process, window.handle, 0x1FE, 0xDEAD0000, 32);
        PostThreadMessageA(*process, thread_of(pump)->thread_id, wm_quit, 0, 0);
        WaitForSingleObject(*process, pump, 0xFFFFFFFF);
        return first + second;
    });
    EXPECT_EQ(result, 63u);
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].wparam, 0xDEAD0000u);
}

// --- Hooks -----------------------------------------------------------------------------------

TEST_F(UserMessages, TheNewestHookIsCalledAndHandsOnToTheOlder) {
    std::vector<std::string> calls;
    uint32_t first_hook = 0;
    // Type-5 hooks on the current thread, each taking code, wParam and lParam.
    const uint32_t first = host_procedure(3, [&](const std::vector<uint32_t>&) {
        calls.push_back("first");
        return 1u;
    });
    const uint32_t second = host_procedure(3, [&](const std::vector<uint32_t>& v) {
        calls.push_back("second " + std::to_string(v[0]) + " " + std::to_string(v[1]));
        // CallNextHookEx with the older hook's handle runs that hook and returns its answer.
        return CallNextHookEx(*process, first_hook, v[0], v[1], v[2]) + 7;
    });
    const uint32_t result = call_from_guest([&] {
        first_hook = SetWindowsHookExA(*process, 5, first, 0, 0);
        SetWindowsHookExA(*process, 5, second, 0, 0);
        // call_hook runs the type-5 chain with code 3 and wParam 44, starting from the newest
        // hook.
        return call_hook(*process, 5, 3, 44, 0);
    });
    // The older answers 1, the newer adds 7 to what CallNextHookEx gave it.
    EXPECT_EQ(result, 8u);
    EXPECT_EQ(calls, (std::vector<std::string>{"second 3 44", "first"}));
}

TEST_F(UserMessages, HookTypeRange) {
    const uint32_t hook = host_procedure(3, [](const std::vector<uint32_t>&) { return 0u; });
    struct case_t {
        int32_t type;
        bool accepted;
    };
    // Types -1 through 14 are accepted, while 15, -2 and the lowest int are refused. The chains
    // are indexed by type + 1, as type 5 in hook_chains[6] shows, so the accepted types use
    // indices 0 through 15.
    const case_t cases[] = {{15, false}, {-2, false}, {int32_t(0x80000000), false}, {-1, true}, {14, true}, {2, true}};
    for (const case_t& c : cases) {
        process->set_last_error(0);
        const uint32_t handle = SetWindowsHookExA(*process, c.type, hook, 0, 0);
        EXPECT_EQ(handle != 0, c.accepted) << c.type;
        // A refused type sets 87. An accepted one leaves the cleared error at 0.
        EXPECT_EQ(last_error(), c.accepted ? 0u : 87u) << c.type;
    }
}

TEST_F(UserMessages, KeyboardHookIsKeptButNeverCalled) {
    int calls = 0;
    const uint32_t hook = host_procedure(3, [&](const std::vector<uint32_t>&) { return ++calls, 0u; });
    const uint32_t procedure = recording_procedure();
    call_from_guest([&] {
        // Types 2 and 3 land in chains 3 and 4, yet neither the send nor the post of message 100h
        // calls them.
        EXPECT_NE(SetWindowsHookExA(*process, 2, hook, 0, 0), 0u);
        EXPECT_NE(SetWindowsHookExA(*process, 3, hook, 0, 0), 0u);
        live_handle_t<wnd_t> window = make_window(procedure);
        SendMessageA(*process, window.handle, 0x100, 0x41, 0);
        PostMessageA(*process, window.handle, 0x100, 0x41, 0);
        return 0u;
    });
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(thread->hook_chains[3].size(), 1u);
    EXPECT_EQ(thread->hook_chains[4].size(), 1u);
}

TEST_F(UserMessages, UnhookTwiceAndDescribe) {
    const uint32_t hook = host_procedure(3, [](const std::vector<uint32_t>&) { return 0u; });
    // Installed from the rig's thread outside any guest call, type 5 goes to the front of
    // hook_chains[6].
    const uint32_t h = SetWindowsHookExA(*process, 5, hook, 0, 0);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(thread->hook_chains[6].front(), h);
    EXPECT_EQ(UnhookWindowsHookEx(*process, h), 1u);
    EXPECT_TRUE(thread->hook_chains[6].empty());
    // The handle went with the hook.
    process->set_last_error(0);
    // The second unhook fails with 87, the same as a handle that is a thread and not a hook.
    EXPECT_EQ(UnhookWindowsHookEx(*process, h), 0u);
    EXPECT_EQ(last_error(), 87u);
    process->set_last_error(0);
    EXPECT_EQ(UnhookWindowsHookEx(*process, thread_handle), 0u);
    EXPECT_EQ(last_error(), 87u);
    qel::string_t text;
    windows::hook_t described(process->handles, 0, 5, 0);
    // describe prints the given handle in hex with an h, then the hook's type, 5, in brackets.
    described.describe(text, 0x1C24);
    EXPECT_EQ(std::string(text.c_str()), "1C24h[Hook:5]");
}

TEST_F(UserCrossThread, HookForAllThreadsReachesOnlyTheThreadsAliveNow) {
    const uint32_t hook = host_procedure(3, [](const std::vector<uint32_t>&) { return 0u; });
    call_from_guest([&] {
        const uint32_t before = start_host_thread([](uint32_t) { return 0u; }, 0);
        // Thread id 0 adds the hook to every thread alive at the call: the main thread and before,
        // but not after.
        const uint32_t h = SetWindowsHookExA(*process, 5, hook, 0, 0);
        const uint32_t after = start_host_thread([](uint32_t) { return 0u; }, 0);
        EXPECT_EQ(thread->hook_chains[6].size(), 1u);
        EXPECT_EQ(thread_of(before)->hook_chains[6].size(), 1u);
        EXPECT_EQ(thread_of(before)->hook_chains[6].front(), h);
        EXPECT_TRUE(thread_of(after)->hook_chains[6].empty());
        // A thread id of nobody gives a handle in no chain.
        const uint32_t lonely = SetWindowsHookExA(*process, 5, hook, 0, 0x99999);
        EXPECT_NE(lonely, 0u);
        // The lonely hook joined no chain, so the main thread's chain still holds only h.
        EXPECT_EQ(thread->hook_chains[6].size(), 1u);
        WaitForSingleObject(*process, before, 0xFFFFFFFF);
        WaitForSingleObject(*process, after, 0xFFFFFFFF);
        return 0u;
    });
}

TEST_F(UserMessages, HookThatSendsToItsOwnWindow) {
    int hook_calls = 0;
    uint32_t window = 0;
    const uint32_t procedure = recording_procedure([](const delivered_t& m) { return m.wparam; });
    const uint32_t hook = host_procedure(3, [&](const std::vector<uint32_t>&) {
        ++hook_calls;
        // Every send calls the hook again; the hook does not run inside
        // itself, so this ends.
        SendMessageA(*process, window, wm_user + 5, 2, 0);
        return 0u;
    });
    const uint32_t result = call_from_guest([&] {
        window = make_window(procedure).handle;
        SetWindowsHookExA(*process, 4, hook, 0, 0);
        return SendMessageA(*process, window, wm_user, 1, 0);
    });
    // The outer send runs the hook once. The hook's inner send skips the hook and is delivered
    // first, at depth 2. The outer send then answers its own wParam, 1.
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(hook_calls, 1);
    expect_delivered({{thread->thread_id, window, "WM_USER:405h", 2, 0, 2},
                      {thread->thread_id, window, "WM_USER:400h", 1, 0, 1}});
}

} // namespace
