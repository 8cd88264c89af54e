// Window destruction on the window-manager rig: the message order for owned
// windows and children, children of another thread, what the final release
// takes away (queued messages, capture, focus, the tree and thread lists),
// DestroyWindow again from inside WM_DESTROY, the failures, a CBT hook that
// keeps children alive, and a chain of 1,000 nested children. Expected
// orders are written by hand from the Windows rules (owned windows first,
// then the window's WM_DESTROY, its children from the top of the z-order,
// its WM_NCDESTROY last).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/windows/window_life_rig.h"
#include "windows/core/machine.h"
#include "windows/kernel/kernel_api.h"
#include "windows/user/message_queue.h"
#include "windows/user/user_api.h"

namespace {

using namespace window_life_test;
using windows::guest_message_t;

using strings = std::vector<std::string>;

constexpr uint32_t wm_user = 0x400;
constexpr uint32_t wm_quit = 0x12;

// One delivered message without the nesting depth: {window, name, wParam,
// lParam}.
struct seen_t {
    uint32_t window = 0;
    std::string name;
    uint32_t wparam = 0;
    uint32_t lparam = 0;
    bool operator==(const seen_t&) const = default;
};

class UserDestroy : public window_life_rig_t {
protected:
    void SetUp() override {
        window_life_rig_t::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(register_probe(), 0u);
    }

    // The messages delivered from `from` on, without the creation messages
    // before it and without those of hiding a shown window (ShowWindow's
    // own order is tested with it; hidden() lists them).
    std::vector<seen_t> seen(size_t from = 0) const {
        std::vector<seen_t> out;
        for (size_t i = from; i < delivered.size(); ++i)
            if (!is_hiding_message(delivered[i].name))
                out.push_back({delivered[i].window, delivered[i].name, delivered[i].wparam, delivered[i].lparam});
        return out;
    }
    std::vector<std::string> hidden(size_t from, uint32_t window) const {
        std::vector<std::string> out;
        for (size_t i = from; i < delivered.size(); ++i)
            if (delivered[i].window == window && is_hiding_message(delivered[i].name))
                out.push_back(delivered[i].name);
        return out;
    }
    static bool is_hiding_message(const std::string& name) {
        return name == "WM_SHOWWINDOW" || name == "WM_WINDOWPOSCHANGING" || name == "WM_WINDOWPOSCHANGED" ||
               name == "WM_KILLFOCUS" || name == "WM_SIZE" || name == "WM_MOVE" || name == "WM_NCACTIVATE" ||
               name == "WM_ACTIVATE" || name == "WM_ACTIVATEAPP";
    }

    static std::string describe(const std::vector<seen_t>& list) {
        std::string out;
        char line[96];
        for (const seen_t& s : list) {
            std::snprintf(line, sizeof line, "  %X %s %X %X\n", s.window, s.name.c_str(), s.wparam, s.lparam);
            out += line;
        }
        return out;
    }

    // The window is gone for good: no longer found, in no list.
    void expect_gone(uint32_t window, const char* what) {
        EXPECT_EQ(win(window), nullptr) << what;
        EXPECT_FALSE(listed_in_thread(*thread, window)) << what;
    }
};

// W owns O (which has a child OC) and has a child C: O goes completely
// first, then W is hidden and gets WM_DESTROY, then C, then W's
// WM_NCDESTROY.
TEST_F(UserDestroy, OwnedWindowsThenChildrenInOrder) {
    uint32_t w = 0, o = 0, oc = 0, c = 0, quiet = 0;
    size_t mark = 0;
    uint32_t result = 0;
    call_from_guest([&] {
        w = create(ws_popup | ws_visible);
        c = create(ws_child, 0, 0, 5, 5, w, 5);
        quiet = create(ws_child, 0, 0, 5, 5, w, 6, ws_ex_noparentnotify);
        o = create(ws_popup, 0, 0, 5, 5, w);
        oc = create(ws_child, 0, 0, 5, 5, o, 8);
        mark = delivered.size();
        result = DestroyWindow(*process, w);
        return 0u;
    });
    EXPECT_EQ(result, 1u);
    const std::vector<seen_t> expected = {
        {o, "WM_DESTROY", 0, 0},
        {o, "WM_PARENTNOTIFY", 8u << 16 | 2, oc},
        {oc, "WM_DESTROY", 0, 0},
        {oc, "WM_NCDESTROY", 0, 0},
        {o, "WM_NCDESTROY", 0, 0},
        {w, "WM_DESTROY", 0, 0},
        {w, "WM_PARENTNOTIFY", 5u << 16 | 2, c},
        {c, "WM_DESTROY", 0, 0},
        {c, "WM_NCDESTROY", 0, 0},
        // The quiet child tells its parent nothing.
        {quiet, "WM_DESTROY", 0, 0},
        {quiet, "WM_NCDESTROY", 0, 0},
        {w, "WM_NCDESTROY", 0, 0},
    };
    EXPECT_EQ(seen(mark), expected) << "expected:\n" << describe(expected) << "seen:\n" << describe(seen(mark));
    // W, shown, active and focused, is hidden before its WM_DESTROY.
    EXPECT_EQ(hidden(mark, w), (strings{"WM_SHOWWINDOW", "WM_WINDOWPOSCHANGING", "WM_KILLFOCUS",
                                        "WM_WINDOWPOSCHANGED", "WM_SIZE", "WM_MOVE"}));
    for (uint32_t h : {w, o, oc, c, quiet}) expect_gone(h, "destroyed");
    EXPECT_TRUE(children(desktop).empty());
    EXPECT_TRUE(thread->owned_windows.empty());
}

// A child of a window of the thread, made by another thread: its own
// thread destroys it while the destroying thread waits.
TEST_F(UserDestroy, ChildOfAnotherThreadIsDestroyedByItsThread) {
    uint32_t w = 0, c = 0, other_id = 0;
    size_t mark = 0;
    uint32_t result = 0;
    std::vector<uint32_t> threads_of_child_messages;
    on_message = [&](const delivered_t& m) {
        if (m.window == c) threads_of_child_messages.push_back(m.thread);
        return no_override;
    };
    call_from_guest([&] {
        w = create(ws_popup);
        c = create(ws_child, 0, 0, 5, 5, w, 3);
        // The pump: another thread of the process that delivers what is sent
        // to it until WM_QUIT.
        const uint32_t pump = start_host_thread(
            [this](uint32_t) {
                while (GetMessage(*process, scratch_address + 0x100, 0, 0, 0) != 0) {
                }
                return 0u;
            },
            0);
        thread_t* other = machine->handles.find<thread_t>(pump);
        other_id = other->thread_id;
        // The child changes hands, as if the pump had made it.
        live_handle_t<wnd_t> child(&machine->handles, c);
        child->detach_from_thread();
        child->thread = live_handle_t<thread_t>(&machine->handles, pump);
        other->owned_windows.push_back(child);
        mark = delivered.size();
        result = DestroyWindow(*process, w);
        PostThreadMessageA(*process, other_id, wm_quit, 0, 0);
        WaitForSingleObject(*process, pump, 0xFFFFFFFF);
        return 0u;
    });
    EXPECT_EQ(result, 1u);
    const std::vector<seen_t> expected = {
        {w, "WM_DESTROY", 0, 0},
        {w, "WM_PARENTNOTIFY", 3u << 16 | 2, c},
        {c, "WM_DESTROY", 0, 0},
        {c, "WM_NCDESTROY", 0, 0},
        {w, "WM_NCDESTROY", 0, 0},
    };
    EXPECT_EQ(seen(mark), expected) << describe(seen(mark));
    EXPECT_EQ(threads_of_child_messages, (std::vector<uint32_t>{other_id, other_id}));
    expect_gone(w, "parent");
    EXPECT_EQ(win(c), nullptr);
}

// A top-level window owned by a window of another thread outlives its
// owner, without an owner.
TEST_F(UserDestroy, OwnedWindowOfAnotherThreadLosesItsOwner) {
    uint32_t w = 0, o = 0;
    call_from_guest([&] {
        w = create(ws_popup);
        o = create(ws_popup, 0, 0, 5, 5, w);
        auto other = std::make_unique<thread_t>(&machine->handles);
        const uint32_t other_handle = machine->handles.allocate(std::move(other));
        live_handle_t<wnd_t> owned(&machine->handles, o);
        owned->detach_from_thread();
        owned->thread = live_handle_t<thread_t>(&machine->handles, other_handle);
        EXPECT_EQ(DestroyWindow(*process, w), 1u);
        return 0u;
    });
    ASSERT_NE(win(o), nullptr);
    EXPECT_EQ(win(o)->owner_handle, 0u);
    EXPECT_EQ(names(o), (strings{"WM_NCCREATE", "WM_NCCALCSIZE", "WM_CREATE"}));
    EXPECT_EQ(children(desktop), (std::vector<uint32_t>{o}));
}

TEST_F(UserDestroy, QueuedMessagesCaptureAndFocusGo) {
    uint32_t w = 0, other = 0;
    std::vector<guest_message_t> posted, input;
    guest_message_t last{};
    call_from_guest([&] {
        w = create(ws_popup);
        other = create(ws_popup);
        PostMessageA(*process, w, wm_user, 1, 0);
        PostMessageA(*process, other, wm_user, 2, 0);
        PostMessageA(*process, w, wm_user, 3, 0);
        PostMessageA(*process, 0, wm_user, 4, 0);
        windows::post_input_message(*thread, guest_message_t{w, 0x100, 0x41, 1, 7, 0, 0});
        windows::post_input_message(*thread, guest_message_t{other, 0x100, 0x42, 1, 8, 0, 0});
        thread->capture_window = live_handle_t<wnd_t>(&machine->handles, w);
        thread->focus_window = live_handle_t<wnd_t>(&machine->handles, w);
        thread->active_window = live_handle_t<wnd_t>(&machine->handles, w);
        EXPECT_EQ(DestroyWindow(*process, w), 1u);
        posted.assign(thread->posted_messages.begin(), thread->posted_messages.end());
        input.assign(thread->input_messages.begin(), thread->input_messages.end());
        last = thread->last_message;
        return 0u;
    });
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].wparam, 2u);
    EXPECT_EQ(posted[1].wparam, 4u);
    ASSERT_EQ(input.size(), 1u);
    EXPECT_EQ(input[0].wparam, 0x42u);
    // The last message removed: the input queue is purged after the posted one.
    EXPECT_EQ(last.hwnd, w);
    EXPECT_EQ(last.wparam, 0x41u);
    EXPECT_FALSE(thread->capture_window);
    EXPECT_FALSE(thread->focus_window);
    // The active window is the thread's own business: it stays.
    EXPECT_EQ(thread->active_window.handle, w);
    thread->active_window.reset();
    EXPECT_EQ(win(w), nullptr);
}

// A window that destroys itself again from its WM_DESTROY: the inner call
// completes the destruction (its child, WM_NCDESTROY, the release) and the
// outer one ends without a second round.
TEST_F(UserDestroy, DestroyWindowAgainInsideWmDestroy) {
    uint32_t w = 0, c = 0;
    size_t mark = 0;
    uint32_t outer = 0, inner = 0;
    on_message = [&](const delivered_t& m) {
        if (m.window == w && m.name == "WM_DESTROY") inner = DestroyWindow(*process, w);
        return no_override;
    };
    call_from_guest([&] {
        w = create(ws_popup | ws_visible);
        c = create(ws_child, 0, 0, 5, 5, w, 1, ws_ex_noparentnotify);
        mark = delivered.size();
        outer = DestroyWindow(*process, w);
        return 0u;
    });
    EXPECT_EQ(inner, 1u);
    EXPECT_EQ(outer, 0u);
    EXPECT_EQ(seen(mark), (std::vector<seen_t>{{w, "WM_DESTROY", 0, 0},
                                               {c, "WM_DESTROY", 0, 0},
                                               {c, "WM_NCDESTROY", 0, 0},
                                               {w, "WM_NCDESTROY", 0, 0}}))
        << describe(seen(mark));
    expect_gone(w, "window");
    expect_gone(c, "child");
}

TEST_F(UserDestroy, Failures) {
    uint32_t w = 0, foreign = 0, closed = 0;
    std::vector<uint32_t> results, errors;
    live_handle_t<wnd_t> kept;
    call_from_guest([&] {
        w = create(ws_popup);
        foreign = create(ws_popup);
        // A window of another thread.
        const uint32_t other = machine->handles.allocate(std::make_unique<thread_t>(&machine->handles));
        live_handle_t<wnd_t> f(&machine->handles, foreign);
        f->detach_from_thread();
        f->thread = live_handle_t<thread_t>(&machine->handles, other);
        // A window destroyed while a reference still holds it.
        closed = create(ws_popup);
        kept = live_handle_t<wnd_t>(&machine->handles, closed);
        EXPECT_EQ(DestroyWindow(*process, closed), 1u);
        for (uint32_t h : {0x3FFCu, foreign, closed, 0u}) {
            process->set_last_error(0);
            results.push_back(DestroyWindow(*process, h));
            errors.push_back(last_error());
        }
        return 0u;
    });
    EXPECT_EQ(results, (std::vector<uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(errors, (std::vector<uint32_t>{1400, 1408, 1400, 1400}));
    // The other thread's window is untouched.
    ASSERT_NE(win(foreign), nullptr);
    EXPECT_EQ(names(foreign), (strings{"WM_NCCREATE", "WM_NCCALCSIZE", "WM_CREATE"}));
    kept.reset();
}

// While the process ends, its teardown destroys the windows of every
// thread; a handle that names no window then is an internal fault that
// stops the machine.
TEST_F(UserDestroy, ProcessTeardownDestroysOtherThreadsWindows) {
    uint32_t foreign = 0, result = 0;
    call_from_guest([&] {
        foreign = create(ws_popup);
        const uint32_t other = machine->handles.allocate(std::make_unique<thread_t>(&machine->handles));
        live_handle_t<wnd_t> f(&machine->handles, foreign);
        f->detach_from_thread();
        f->thread = live_handle_t<thread_t>(&machine->handles, other);
        process->ending = 1;
        result = DestroyWindow(*process, foreign);
        return 0u;
    });
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(win(foreign), nullptr);
    const std::string stop = thrown([&] { DestroyWindow(*process, 0x3FFC); });
    process->ending = 0;
    EXPECT_NE(stop.find("Destroy invalid window"), std::string::npos) << stop;
}

// Owners rewritten by a guest into a cycle: each window is destroyed once
// and the destruction ends.
TEST_F(UserDestroy, OwnershipCycleEnds) {
    uint32_t a = 0, b = 0, result = 0;
    size_t mark = 0;
    call_from_guest([&] {
        a = create(ws_popup);
        b = create(ws_popup, 0, 0, 5, 5, a);
        win(a)->owner_handle = b;
        mark = delivered.size();
        result = DestroyWindow(*process, a);
        return 0u;
    });
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(seen(mark), (std::vector<seen_t>{{b, "WM_DESTROY", 0, 0},
                                               {b, "WM_NCDESTROY", 0, 0},
                                               {a, "WM_DESTROY", 0, 0},
                                               {a, "WM_NCDESTROY", 0, 0}}))
        << describe(seen(mark));
    expect_gone(a, "a");
    expect_gone(b, "b");
}

TEST_F(UserDestroy, CbtHookKeepsTheWindow) {
    uint32_t w = 0, result = 1;
    size_t mark = 0;
    std::vector<uint32_t> hook_calls;
    const uint32_t hook = host_procedure(3, [&](const std::vector<uint32_t>& v) {
        hook_calls.insert(hook_calls.end(), v.begin(), v.end());
        return v[0] == 4 ? 1u : 0u;
    });
    call_from_guest([&] {
        w = create(ws_popup | ws_visible);
        EXPECT_NE(SetWindowsHookExA(*process, 5, hook, 0, 0), 0u);
        mark = delivered.size();
        process->set_last_error(0x3333);
        result = DestroyWindow(*process, w);
        return 0u;
    });
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(last_error(), 0x3333u);
    // HCBT_DESTROYWND (4), the window, 0.
    EXPECT_EQ(hook_calls, (std::vector<uint32_t>{4, w, 0}));
    EXPECT_EQ(delivered.size(), mark);
    ASSERT_NE(win(w), nullptr);
    EXPECT_EQ(win(w)->style() & ws_visible, ws_visible);
    EXPECT_TRUE(listed_in_thread(*thread, w));
}

// A CBT hook that refuses the destruction of two children: the parent's
// destruction passes over them once each and ends; the children between
// them still go.
TEST_F(UserDestroy, ChildrenKeptByTheCbtHookArePassedOver) {
    uint32_t w = 0, kept_top = 0, middle = 0, kept_bottom = 0, result = 0;
    size_t mark = 0;
    int refusals = 0;
    const uint32_t hook = host_procedure(3, [&](const std::vector<uint32_t>& v) {
        if (v[0] == 4 && (v[1] == kept_top || v[1] == kept_bottom)) {
            ++refusals;
            return 1u;
        }
        return 0u;
    });
    call_from_guest([&] {
        w = create(ws_popup);
        kept_top = create(ws_child, 0, 0, 5, 5, w, 1, ws_ex_noparentnotify);
        middle = create(ws_child, 0, 0, 5, 5, w, 2, ws_ex_noparentnotify);
        kept_bottom = create(ws_child, 0, 0, 5, 5, w, 3, ws_ex_noparentnotify);
        EXPECT_NE(SetWindowsHookExA(*process, 5, hook, 0, 0), 0u);
        mark = delivered.size();
        result = DestroyWindow(*process, w);
        return 0u;
    });
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(refusals, 2);
    EXPECT_EQ(seen(mark), (std::vector<seen_t>{{w, "WM_DESTROY", 0, 0},
                                               {middle, "WM_DESTROY", 0, 0},
                                               {middle, "WM_NCDESTROY", 0, 0},
                                               {w, "WM_NCDESTROY", 0, 0}}))
        << describe(seen(mark));
    EXPECT_EQ(win(middle), nullptr);
    // The refused children live on, in their thread.
    EXPECT_TRUE(listed_in_thread(*thread, kept_top));
    EXPECT_TRUE(listed_in_thread(*thread, kept_bottom));
    expect_gone(w, "parent");
}

TEST_F(UserDestroy, NestedChildrenGoTopDownAndEndBottomUp) {
    uint32_t a = 0, b = 0, c = 0;
    size_t mark = 0;
    call_from_guest([&] {
        a = create(ws_popup);
        b = create(ws_child, 0, 0, 5, 5, a, 1, ws_ex_noparentnotify);
        c = create(ws_child, 0, 0, 5, 5, b, 2, ws_ex_noparentnotify);
        mark = delivered.size();
        EXPECT_EQ(DestroyWindow(*process, a), 1u);
        return 0u;
    });
    EXPECT_EQ(seen(mark), (std::vector<seen_t>{{a, "WM_DESTROY", 0, 0},
                                               {b, "WM_DESTROY", 0, 0},
                                               {c, "WM_DESTROY", 0, 0},
                                               {c, "WM_NCDESTROY", 0, 0},
                                               {b, "WM_NCDESTROY", 0, 0},
                                               {a, "WM_NCDESTROY", 0, 0}}))
        << describe(seen(mark));
}

// 1,000 children each inside the last: the destruction walks them without
// host recursion, on the cothread's stack.
TEST_F(UserDestroy, ChainOfAThousandNestedChildren) {
    // Made by the host (no messages), with a procedure that counts.
    std::vector<uint32_t> chain;
    live_handle_t<wnd_t> root =
        windows::create_window(*process, ws_popup, 0, u"Probe", u"root", 0, 0, 10, 10, 0, 0, 0, 0);
    ASSERT_TRUE(root);
    chain.push_back(root.handle);
    for (int i = 0; i < 1000; ++i) {
        live_handle_t<wnd_t> next = windows::create_window(*process, ws_child, ws_ex_noparentnotify, u"Probe", u"",
                                                           0, 0, 10, 10, chain.back(), uint32_t(i), 0, 0);
        ASSERT_TRUE(next) << i;
        chain.push_back(next.handle);
    }
    uint32_t destroys = 0, final_messages = 0;
    const uint32_t counter = host_procedure(4, [&](const std::vector<uint32_t>& v) {
        if (v[1] == 2) ++destroys;
        if (v[1] == 0x82) ++final_messages;
        return 0u;
    });
    for (uint32_t h : chain) win(h)->set_long(windows::window_long::window_procedure, counter);
    root.reset();
    // Each message is a call into the guest; the budget is large enough for
    // the 2,002 of them and no more.
    const size_t index = module_index + 1 + next_slot++;
    uint32_t result = 0;
    attach(index, 0, [&] { return result = DestroyWindow(*process, chain.front()); });
    set_import(0, stub_of(index));
    const uint8_t code[] = {0xFF, 0x15, uint8_t(import_slots), uint8_t(import_slots >> 8),
                            uint8_t(import_slots >> 16), uint8_t(import_slots >> 24), 0xEB, 0xFE};
    cpu().write_linear(caller_code, code, sizeof code);
    cpu().eip = caller_code;
    cpu().update_dispatch();
    ASSERT_TRUE(run_threads_until(caller_code + 6, 8000));
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(destroys, 1001u);
    EXPECT_EQ(final_messages, 1001u);
    for (uint32_t h : chain) ASSERT_EQ(win(h), nullptr);
    EXPECT_TRUE(thread->owned_windows.empty());
}

// The WM_DESTROY another thread sends is a request to destroy the window
// on its own thread.
TEST_F(UserDestroy, WmDestroyFromAnotherThreadDestroysTheWindow) {
    uint32_t w = 0;
    uint32_t reply = 0xFFFF;
    call_from_guest([&] {
        w = create(ws_popup);
        const uint32_t main_id = thread->thread_id;
        const uint32_t sender = start_host_thread(
            [&, main_id](uint32_t) {
                reply = SendMessageA(*process, w, 2, 0, 0);
                PostThreadMessageA(*process, main_id, wm_user, 0, 0);
                return 0u;
            },
            0);
        // This thread delivers the send while it waits for the sender's post.
        GetMessage(*process, 0, 0xFFFFFFFF, wm_user, wm_user);
        WaitForSingleObject(*process, sender, 0xFFFFFFFF);
        return 0u;
    });
    EXPECT_EQ(reply, 1u);
    EXPECT_EQ(names(w), (strings{"WM_NCCREATE", "WM_NCCALCSIZE", "WM_CREATE", "WM_DESTROY", "WM_NCDESTROY"}));
    EXPECT_EQ(win(w), nullptr);
}

} // namespace
