// Showing, moving, sizing and reordering windows, activation, focus,
// capture and enabling, on the window-manager rig (the rig's thread is the
// foreground thread unless a test says otherwise). Expected message orders
// and WINDOWPOS flags are worked by hand from the Windows rules: SWP_NOSIZE
// 1, SWP_NOMOVE 2, SWP_NOZORDER 4, SWP_NOREDRAW 8, SWP_NOACTIVATE 10h,
// SWP_FRAMECHANGED 20h, SWP_SHOWWINDOW 40h, SWP_HIDEWINDOW 80h, and the
// 800h | 1000h (client area neither sized nor moved) that ShowWindow adds;
// WA_ACTIVE 1, WA_CLICKACTIVE 2; HCBT_MOVESIZE 0, HCBT_MINMAX 1,
// HCBT_ACTIVATE 5, HCBT_SETFOCUS 9; errors 87, 1400, 1408, 1449.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/windows/window_life_rig.h"
#include "windows/core/machine.h"
#include "windows/user/user_state.h"
#include "windows/user/user_ui_api.h"
#include "windows/user/window_position.h"

namespace {

using namespace window_life_test;

// One message as the probe saw it; for the WM_WINDOWPOS messages `value`
// is the block's flags and `after` its insert-after value.
struct seen_t {
    // Holds the message's lparam for most messages; on_message replaces it with the WINDOWPOS
    // flags, and the CBT recorder stores the hook's wParam here.
    uint32_t window = 0;
    std::string name;
    uint32_t wparam = 0;
    uint32_t value = 0;
    uint32_t after = 0;
    // The defaulted equality compares all five fields, so an expected entry must match the window,
    // the name and every number, including the zero `after` of messages that are not WM_WINDOWPOS
    // messages.
    bool operator==(const seen_t&) const = default;
};

// Formats a log as one hexadecimal line per message (window, name, wparam, value, after) for
// failure output; snprintf cuts any line past the 160-byte buffer.
std::string describe(const std::vector<seen_t>& list) {
    std::string out;
    char line[160];
    for (const seen_t& s : list) {
        // Every field prints in hex, so a WM_WINDOWPOSCHANGED with flags 0x1887 shows as 1887, the
        // same form the expected values use.
        std::snprintf(line, sizeof line, "  %X %s %X %X %X\n", s.window, s.name.c_str(), s.wparam, s.value,
                      s.after);
        out += line;
    }
    return out;
}

// SWP_ bits used to build expected flags; nomove | nosize, for example, is 3, the low part of most
// expected values below.
constexpr uint32_t nosize = 1, nomove = 2, nozorder = 4, noredraw = 8, noactivate = 0x10, framechanged = 0x20,
                   showwindow = 0x40, hidewindow = 0x80;

// Records every message the probe window class hears into `log`, and can rewrite WINDOWPOS blocks
// on their way in; tests take a mark as log.size() before the call under test and compare only
// what follows it.
class UserPlacement : public window_life_rig_t {
protected:
    void SetUp() override {
        window_life_rig_t::SetUp();
        // Stops here after a fatal base failure, so nothing below touches a rig that was not
        // built.
        if (HasFatalFailure()) return;
        ASSERT_NE(register_probe(), 0u);
        // Makes the rig's thread the foreground thread; the activation tests below depend on it
        // and some of them clear or replace it on purpose.
        machine->foreground_thread = live_handle_t<thread_t>(&machine->handles, thread_handle);
        // The handler answers no_override for every message and only observes, except that
        // `rewrite` may change a WM_WINDOWPOSCHANGING block first.
        on_message = [this](const delivered_t& m) {
            seen_t s{m.window, m.name, m.wparam, m.lparam, 0};
            if (m.name == "WM_WINDOWPOSCHANGING" || m.name == "WM_WINDOWPOSCHANGED") {
                // In the 32-bit WINDOWPOS block the flags sit at offset 24 and hwndInsertAfter at
                // offset 4; both are read from guest memory through the CPU.
                s.value = cpu().read_linear32(m.lparam + 24);
                s.after = cpu().read_linear32(m.lparam + 4);
                // `rewrite` runs on the changing message only, before the placement code reads the
                // block back, so a test can alter the flags or the insert-after value the code
                // then acts on.
                if (m.name == "WM_WINDOWPOSCHANGING" && rewrite) rewrite(m.window, m.lparam);
            }
            log.push_back(s);
            return no_override;
        };
    }

    void TearDown() override {
        // Clears the foreground thread that SetUp set (and some tests replace) before the base
        // class tears the rig down.
        machine->foreground_thread.reset();
        window_life_rig_t::TearDown();
    }

    // The placement, activation and focus messages since `mark`.
    std::vector<seen_t> placement(size_t mark = 0) const {
        // Only these names survive the filter, so paint, erase and creation traffic never appears
        // in expected lists; "HOOK" entries come from install_cbt_recorder.
        static const std::set<std::string> kept = {
            "WM_SHOWWINDOW",     "WM_WINDOWPOSCHANGING", "WM_WINDOWPOSCHANGED", "WM_SIZE",
            "WM_MOVE",           "WM_ACTIVATE",          "WM_NCACTIVATE",       "WM_ACTIVATEAPP",
            "WM_SETFOCUS",       "WM_KILLFOCUS",         "WM_ENABLE",           "WM_CANCELMODE",
            "WM_CAPTURECHANGED", "WM_QUERYNEWPALETTE",   "WM_CHILDACTIVATE",    "HOOK"};
        std::vector<seen_t> out;
        for (size_t i = mark; i < log.size(); ++i)
            if (kept.count(log[i].name)) out.push_back(log[i]);
        return out;
    }
    // The unfiltered names since `mark`, for tests where paint messages or the absence of any
    // further message matter.
    std::vector<std::string> names_since(size_t mark) const {
        std::vector<std::string> out;
        for (size_t i = mark; i < log.size(); ++i)
            out.push_back(log[i].name);
        return out;
    }
    // A WH_CBT hook that records as "HOOK" (code in wparam, wParam in value).
    void install_cbt_recorder(uint32_t answer = 0) {
        // The hook's three arguments arrive as v: v[0] is the code and v[1] the wParam, which for
        // the CBT codes used here is the window; it is stored as the entry's window so per-window
        // filters keep the hook call.
        const uint32_t hook = host_procedure(3, [this, answer](const std::vector<uint32_t>& v) {
            log.push_back({v[1], "HOOK", v[0], v[1], 0});
            // A nonzero answer refuses the CBT action; the default 0 lets it go ahead.
            return answer;
        });
        // Hook id 5 is WH_CBT; the hook is thread-wide, with no module.
        EXPECT_NE(process->SetWindowsHookExA(5, hook, 0, 0), 0u);
    }
    // Every child list of the windows reachable from `parent` holds each
    // window once and only windows whose parent it is.
    void expect_sound_list(uint32_t parent, size_t count) {
        // Checks the direct child list: its length, that the set built from it has as many entries
        // (no window twice), and that each entry names `parent` as its parent.
        const std::vector<uint32_t> list = children(parent);
        EXPECT_EQ(list.size(), count);
        EXPECT_EQ(std::set<uint32_t>(list.begin(), list.end()).size(), list.size());
        for (uint32_t h : list)
            EXPECT_EQ(win(h)->parent_handle(), parent);
    }

    // Every message and hook call in arrival order.
    std::vector<seen_t> log;
    // When set, it is called on each WM_WINDOWPOSCHANGING with the window and the guest address of
    // its WINDOWPOS block, and it stays in force until a test clears it.
    std::function<void(uint32_t window, uint32_t block)> rewrite;
};

// --- ShowWindow -------------------------------------------------------------------------

TEST_F(UserPlacement, ShowWindowMessageOrders) {
    // One ShowWindow command on a window brought to `style` first; `result` is ShowWindow's
    // answer, which is 1 when the window was visible before and 0 when it was hidden.
    struct case_t {
        const char* what;
        uint32_t style;
        uint32_t command;
        uint32_t result;
        uint32_t style_after;
        // Messages to the window itself: name, wparam, flags for WINDOWPOS.
        std::vector<std::pair<std::string, uint32_t>> expected;
    };
    // A frameless, clipped pop-up; the cases add or leave out ws_visible.
    const uint32_t base = ws_popup | ws_clipsiblings;
    // Commands 5, 0, 6, 8 and 3 are SW_SHOW, SW_HIDE, SW_MINIMIZE, SW_SHOWNA and SW_SHOWMAXIMIZED.
    // Minimizing gives changing flags 0x83 (hide, no move, no size), and the changed flags add
    // nozorder 4 and the 800h | 1000h client bits: 0x1887. SW_SHOWNA gives 0x40 | 0x10 | 3 = 0x53,
    // which becomes 0x1857 after the changed message adds 4 and 0x1800.
    const case_t cases[] = {
        {"SW_SHOW on a visible window", base | ws_visible, 5, 1, base | ws_visible, {}},
        {"SW_HIDE on a hidden window", base, 0, 0, base, {}},
        {"SW_MINIMIZE on a visible window",
         base | ws_visible,
         6,
         1,
         base | ws_minimize,
         {{"HOOK", 1},
          {"WM_SHOWWINDOW", 0},
          {"WM_WINDOWPOSCHANGING", 0x83},
          {"WM_WINDOWPOSCHANGED", 0x1887},
          {"WM_SIZE", 0},
          {"WM_MOVE", 0}}},
        {"SW_SHOWNA on a hidden window",
         base,
         8,
         0,
         base | ws_visible,
         {{"WM_SHOWWINDOW", 1},
          {"WM_WINDOWPOSCHANGING", 0x53},
          {"WM_WINDOWPOSCHANGED", 0x1857},
          {"WM_SIZE", 0},
          {"WM_MOVE", 0}}},
        {"SW_SHOWMAXIMIZED on a visible window does nothing", base | ws_visible, 3, 1, base | ws_visible, {}},
    };
    // Each case builds its own window and hook, so no case depends on the one before.
    for (const case_t& c : cases) {
        uint32_t window = 0, result = 0;
        size_t mark = 0;
        call_from_guest([&] {
            window = create(ws_popup, 10, 20, 200, 150);
            install_cbt_recorder();
            // Setting the style directly puts the window into its starting state without any show
            // messages.
            win(window)->set_long(windows::window_long::style, c.style);
            // Marking after creation and the style change keeps only the ShowWindow traffic in the
            // comparison.
            mark = log.size();
            result = show_window_by_handle(*process, window, c.command);
            return 0u;
        });
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(win(window)->style(), c.style_after) << c.what;
        std::vector<std::pair<std::string, uint32_t>> got;
        // Only messages aimed at this window (HOOK entries included, since their window is the
        // hook's wParam) are compared: the flags for WINDOWPOS messages, the wparam for the rest
        // (the CBT code for HOOK, 1 being HCBT_MINMAX).
        for (const seen_t& s : placement(mark)) {
            if (s.window != window) continue;
            const bool pos = s.name == "WM_WINDOWPOSCHANGING" || s.name == "WM_WINDOWPOSCHANGED";
            got.emplace_back(s.name, pos ? s.value : s.wparam);
        }
        EXPECT_EQ(got, c.expected) << c.what << "\n" << describe(placement(mark));
        // Only the minimize case: its last two filtered entries are WM_SIZE and WM_MOVE.
        if (c.command == 6) {
            // WM_SIZE and WM_MOVE carry the window rectangle.
            const std::vector<seen_t> p = placement(mark);
            ASSERT_GE(p.size(), 2u);
            // WM_SIZE's lparam packs the height over the width (150 << 16 | 200), and WM_MOVE's
            // packs y over x (20 << 16 | 10), so the window keeps its rectangle while it is
            // minimized.
            EXPECT_EQ(p[p.size() - 2].value, (150u << 16) | 200u);
            EXPECT_EQ(p.back().value, (20u << 16) | 10u);
        }
    }
}

// ShowWindow answers 0 because the child was hidden. It sends only WM_SHOWWINDOW (wparam 1, lparam
// 0), with no WINDOWPOS pair, yet the child's ws_visible bit is still set.
TEST_F(UserPlacement, ChildOfAHiddenParentGetsOnlyWmShowWindow) {
    uint32_t parent = 0, child = 0;
    size_t mark = 0;
    call_from_guest([&] {
        parent = create(ws_popup);
        child = create(ws_child, 0, 0, 20, 20, parent, 1);
        mark = log.size();
        EXPECT_EQ(show_window_by_handle(*process, child, 5), 0u);
        return 0u;
    });
    EXPECT_EQ(placement(mark), (std::vector<seen_t>{{child, "WM_SHOWWINDOW", 1, 0, 0}}))
        << describe(placement(mark));
    EXPECT_NE(win(child)->style() & ws_visible, 0u);
}

TEST_F(UserPlacement, ShowTurnedIntoHideInWindowPosChanging) {
    uint32_t window = 0, result = 0xFF;
    size_t mark = 0;
    // Replaces the SHOWWINDOW bit with HIDEWINDOW in the changing block, so the window procedure
    // turns the show into a hide.
    rewrite = [this](uint32_t, uint32_t block) {
        const uint32_t flags = cpu().read_linear32(block + 24);
        cpu().write_linear32(block + 24, (flags & ~showwindow) | hidewindow);
    };
    call_from_guest([&] {
        window = create(ws_popup);
        mark = log.size();
        result = show_window_by_handle(*process, window, 5);
        return 0u;
    });
    // Answers 0, the window's earlier visibility; the window stays hidden and the unfiltered log
    // ends at the changing message, with no WM_WINDOWPOSCHANGED and nothing else.
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(win(window)->style() & ws_visible, 0u);
    EXPECT_EQ(names_since(mark), (std::vector<std::string>{"WM_SHOWWINDOW", "WM_WINDOWPOSCHANGING"}));
}

TEST_F(UserPlacement, ForegroundThreadHidingItsOnlyWindowGivesUpTheForeground) {
    uint32_t window = 0;
    call_from_guest([&] {
        // Creating a visible window on the foreground thread makes it the active, focus and
        // foreground window at once.
        window = create(ws_popup | ws_visible);
        EXPECT_EQ(GetActiveWindow(*process), window);
        EXPECT_EQ(GetForegroundWindow(*process), window);
        EXPECT_EQ(GetFocus(*process), window);
        // Answers 1 because the window was visible; hiding it clears the thread's active and focus
        // windows as the getters see them.
        EXPECT_EQ(show_window_by_handle(*process, window, 0), 1u);
        EXPECT_EQ(GetActiveWindow(*process), 0u);
        EXPECT_EQ(GetFocus(*process), 0u);
        return 0u;
    });
    // The desktop's thread (none in the rig) holds the foreground now; the
    // hiding thread's own record names the desktop, which it cannot read.
    EXPECT_NE(machine->foreground_thread.get(), thread);
    EXPECT_EQ(thread->active_window.handle, desktop);
}

// --- SetWindowPos -----------------------------------------------------------------------

// Flags of WM_WINDOWPOSCHANGED for a visible top-level window at (10, 20)
// sized 200 x 150 that is not the active window; none means not sent.
TEST_F(UserPlacement, WindowPosChangedFlags) {
    // One SetWindowPos call on the window described above; `flags` are the flags passed in.
    struct case_t {
        const char* what;
        int32_t x, y, cx, cy;
        uint32_t flags;
        uint32_t changing; // flags of WM_WINDOWPOSCHANGING (0: not sent)
        uint32_t changed;  // flags of WM_WINDOWPOSCHANGED (0: not sent)
    };
    // nozorder | noactivate = 0x14 keeps z-order and activation messages out of every case.
    const uint32_t quiet = nozorder | noactivate;
    // The changed flags show the code adding nosize or nomove when nothing changed: "moved only"
    // from (10, 20) to (30, 20) keeps 200 x 150, so its changed flags are quiet | nosize. A call
    // that changes nothing sends the changing message only. 0x400 (SWP_NOSENDCHANGING) suppresses
    // the changing message but not the changed one.
    const case_t cases[] = {
        {"nothing to do", 0, 0, 0, 0, quiet | nosize | nomove, quiet | 3, 0},
        {"frame change alone", 0, 0, 0, 0, quiet | nosize | nomove | framechanged, quiet | 0x23,
         quiet | 0x23},
        {"same place and size", 10, 20, 200, 150, quiet, quiet, 0},
        {"same place and size, hidden", 10, 20, 200, 150, quiet | hidewindow, quiet | hidewindow,
         quiet | hidewindow | 3},
        {"moved only", 30, 20, 200, 150, quiet, quiet, quiet | nosize},
        {"sized only", 10, 20, 100, 150, quiet, quiet, quiet | nomove},
        {"moved and sized", 1, 2, 3, 4, quiet, quiet, quiet},
        {"no changing message", 30, 20, 200, 150, quiet | 0x400, 0, quiet | 0x400 | nosize},
    };
    for (const case_t& c : cases) {
        uint32_t window = 0;
        size_t mark = 0;
        call_from_guest([&] {
            window = create(ws_popup, 10, 20, 200, 150);
            // Sets ws_visible by style alone so no show messages come before the mark.
            win(window)->set_long(windows::window_long::style, win(window)->style() | ws_visible);
            mark = log.size();
            EXPECT_EQ(SetWindowPos(*process, window, 0, c.x, c.y, c.cx, c.cy, c.flags), 1u) << c.what;
            return 0u;
        });
        uint32_t changing = 0, changed = 0;
        for (const seen_t& s : placement(mark)) {
            if (s.name == "WM_WINDOWPOSCHANGING") changing = s.value;
            if (s.name == "WM_WINDOWPOSCHANGED") changed = s.value;
        }
        EXPECT_EQ(changing, c.changing) << c.what;
        EXPECT_EQ(changed, c.changed) << c.what;
    }
}

TEST_F(UserPlacement, MoveWindowWithoutRepaintLeavesThePaintingAlone) {
    // Runs once with repaint off and once with it on, on a fresh window each time.
    for (const uint32_t repaint : {0u, 1u}) {
        uint32_t window = 0;
        size_t mark = 0;
        call_from_guest([&] {
            window = create(ws_popup | ws_visible, 10, 20, 200, 150);
            // Emptying the update region first means any update region left afterwards comes from
            // the move itself.
            win(window)->update_region.set_empty();
            mark = log.size();
            EXPECT_EQ(MoveWindow(*process, window, 40, 50, 120, 90, repaint), 1u);
            return 0u;
        });
        const std::vector<std::string> names = names_since(mark);
        // Either an erase or a frame paint counts as the move having repainted.
        const bool erased = std::count(names.begin(), names.end(), "WM_ERASEBKGND") != 0 ||
                            std::count(names.begin(), names.end(), "WM_NCPAINT") != 0;
        EXPECT_EQ(erased, repaint != 0) << repaint;
        EXPECT_EQ(win(window)->update_region.empty(), repaint == 0) << repaint;
        const wnd_t* w = win(window);
        EXPECT_EQ((windows::rect_t{w->x, w->y, w->width, w->height}), (windows::rect_t{40, 50, 120, 90}));
        uint32_t changed = 0;
        for (const seen_t& s : placement(mark))
            if (s.name == "WM_WINDOWPOSCHANGED") changed = s.value;
        // MoveWindow passes nozorder | noactivate (0x14), and adds noredraw (8, giving 0x1C) when
        // repaint is 0.
        EXPECT_EQ(changed, repaint ? 0x14u : 0x1Cu);
    }
}

TEST_F(UserPlacement, SetWindowPosActivatesAndBringsToFront) {
    uint32_t a = 0, b = 0;
    size_t mark = 0;
    call_from_guest([&] {
        // b is created first, so a ends up in front and active, and the desktop's child list reads
        // front to back: a, b.
        b = create(ws_popup | ws_visible);
        a = create(ws_popup | ws_visible);
        EXPECT_EQ(GetActiveWindow(*process), a);
        EXPECT_EQ(children(desktop), (std::vector<uint32_t>{a, b}));
        mark = log.size();
        // HWND_BOTTOM is overruled by the activation.
        EXPECT_EQ(SetWindowPos(*process, b, 1, 0, 0, 0, 0, nomove | nosize), 1u);
        return 0u;
    });
    EXPECT_EQ(children(desktop), (std::vector<uint32_t>{b, a}));
    EXPECT_EQ(thread->active_window.handle, b);
    // The first changing message for b is followed by the deactivation of a. a's changing block
    // (0x13: no size, no move, no activate) places it after b, then b gets a second changing
    // message, a palette query and its activation, and the focus moves from a to b (each focus
    // message's wparam names the other window).
    const std::vector<seen_t> expected = {
        {b, "WM_WINDOWPOSCHANGING", 0, nomove | nosize, 0},
        {a, "WM_NCACTIVATE", 0, b, 0},
        {a, "WM_ACTIVATE", 0, b, 0},
        {a, "WM_WINDOWPOSCHANGING", 0, 0x13, b},
        {b, "WM_WINDOWPOSCHANGING", 0, nomove | nosize, 0},
        {b, "WM_QUERYNEWPALETTE", 0, 0, 0},
        {b, "WM_NCACTIVATE", 1, a, 0},
        {b, "WM_ACTIVATE", 1, a, 0},
        {a, "WM_KILLFOCUS", b, 0, 0},
        {b, "WM_SETFOCUS", a, 0, 0},
    };
    EXPECT_EQ(placement(mark), expected) << describe(placement(mark));
}

// With the hook answering 1 the move is refused: SetWindowPos answers 0 and the rectangle stays
// (10, 20, 200, 150).
TEST_F(UserPlacement, CbtHookRefusingTheMoveChangesNothing) {
    uint32_t window = 0, result = 0xFF;
    call_from_guest([&] {
        window = create(ws_popup, 10, 20, 200, 150);
        install_cbt_recorder(1);
        result = SetWindowPos(*process, window, 0, 1, 2, 3, 4, nozorder | noactivate);
        return 0u;
    });
    EXPECT_EQ(result, 0u);
    const wnd_t* w = win(window);
    EXPECT_EQ((windows::rect_t{w->x, w->y, w->width, w->height}), (windows::rect_t{10, 20, 200, 150}));
}

// Insert-after values that name no sibling leave every child list intact.
TEST_F(UserPlacement, HostileInsertAfterValuesLeaveTheListsIntact) {
    // p and q are top-level pop-ups; c, b and a are children of p (ids 3, 2, 1) and `other` is q's
    // only child.
    uint32_t p = 0, q = 0, a = 0, b = 0, c = 0, other = 0;
    std::vector<uint32_t> before;
    call_from_guest([&] {
        p = create(ws_popup);
        q = create(ws_popup);
        c = create(ws_child, 0, 0, 5, 5, p, 3);
        b = create(ws_child, 0, 0, 5, 5, p, 2);
        a = create(ws_child, 0, 0, 5, 5, p, 1);
        other = create(ws_child, 0, 0, 5, 5, q, 4);
        before = children(p);
        const uint32_t flags = nomove | nosize | noactivate;
        // Insert-after values tried directly: the window itself, a child of another parent, and
        // 0x3FFC, a value that names no window. Each call still answers 1.
        EXPECT_EQ(SetWindowPos(*process, b, b, 0, 0, 0, 0, flags), 1u);
        EXPECT_EQ(SetWindowPos(*process, b, other, 0, 0, 0, 0, flags), 1u);
        EXPECT_EQ(SetWindowPos(*process, b, 0x3FFC, 0, 0, 0, 0, flags), 1u);
        // The same three bad values written into the changing block's insert-after field, so they
        // arrive from the window procedure rather than from the caller.
        for (const uint32_t bad : {b, other, q}) {
            rewrite = [bad, this](uint32_t, uint32_t block) { cpu().write_linear32(block + 4, bad); };
            EXPECT_EQ(SetWindowPos(*process, b, 0, 0, 0, 0, 0, flags), 1u);
        }
        // Clears the rewrite so that nothing after this point has its blocks changed.
        rewrite = nullptr;
        return 0u;
    });
    // Neither p's order nor q's list moved, and the desktop still lists just p and q.
    EXPECT_EQ(children(p), before);
    EXPECT_EQ(children(q), (std::vector<uint32_t>{other}));
    expect_sound_list(p, 3);
    expect_sound_list(q, 1);
    expect_sound_list(desktop, 2);
}

// --- Deferred positioning ---------------------------------------------------------------

TEST_F(UserPlacement, DeferredPositioning) {
    call_from_guest([&] {
        const uint32_t a = create(ws_popup, 0, 0, 10, 10);
        const uint32_t gone = create(ws_popup, 0, 0, 10, 10);
        // A list sized for two entries.
        const uint32_t list = BeginDeferWindowPos(*process, 2);
        EXPECT_NE(list, 0u);
        EXPECT_EQ(DeferWindowPos(*process, list, a, 0, 5, 6, 7, 8, nozorder | noactivate), list);
        EXPECT_EQ(DeferWindowPos(*process, list, gone, 0, 1, 1, 1, 1, nozorder | noactivate), list);
        // Destroys a deferred window before the list is ended; ending still answers 1 and the live
        // window a is still moved to (5, 6, 7, 8).
        EXPECT_EQ(process->DestroyWindow(gone), 1u);
        EXPECT_EQ(EndDeferWindowPos(*process, list), 1u);
        const wnd_t* w = win(a);
        EXPECT_EQ((windows::rect_t{w->x, w->y, w->width, w->height}), (windows::rect_t{5, 6, 7, 8}));
        // The ended list is no list any more; nor is a window.
        for (const uint32_t bad : {list, a, 0u}) {
            process->set_last_error(0);
            EXPECT_EQ(DeferWindowPos(*process, bad, a, 0, 0, 0, 0, 0, 0), bad);
            EXPECT_EQ(last_error(), 87u);
            process->set_last_error(0);
            EXPECT_EQ(EndDeferWindowPos(*process, bad), 0u);
            EXPECT_EQ(last_error(), 87u);
        }
        return 0u;
    });
}

TEST_F(UserPlacement, ManyDeferredListsLeaveTheHandleTableAsItWas) {
    // Counts the occupied slots in the machine's handle table.
    auto slots_in_use = [this] {
        size_t n = 0;
        for (const auto& slot : machine->handles.slots)
            n += slot.object != nullptr;
        return n;
    };
    size_t before = 0, after = 0;
    const uint32_t result = call_from_guest([&] {
        const uint32_t a = create(ws_popup, 0, 0, 10, 10);
        before = slots_in_use();
        // 10000 begin/defer/end cycles. If any list, or anything made while ending it, outlived
        // its cycle, the count afterwards would exceed the count before; the loop stops early if
        // Begin ever fails.
        for (int i = 0; i < 10000; ++i) {
            const uint32_t list = BeginDeferWindowPos(*process, 1);
            if (!list) break;
            // A few real moves, then entries of a handle that is no window,
            // which run without guest code.
            DeferWindowPos(*process, list, i < 20 ? a : 0x3FFC, 0, i % 50, 0, 10, 10,
                           nozorder | noactivate | noredraw);
            EndDeferWindowPos(*process, list);
        }
        after = slots_in_use();
        return 0u;
    });
    EXPECT_EQ(result, 0u);
    EXPECT_NE(before, 0u);
    EXPECT_EQ(after, before);
}

// --- Activation -------------------------------------------------------------------------

TEST_F(UserPlacement, SetActiveWindowTwiceSendsNothingTheSecondTime) {
    uint32_t a = 0, b = 0;
    size_t mark = 0;
    call_from_guest([&] {
        a = create(ws_popup | ws_visible);
        b = create(ws_popup | ws_visible);
        // b, created last, was active, so the first call answers b.
        EXPECT_EQ(SetActiveWindow(*process, a), b);
        mark = log.size();
        // A second activation of the already active window sends nothing and answers 0.
        EXPECT_EQ(SetActiveWindow(*process, a), 0u);
        process->set_last_error(0);
        // 1400 is ERROR_INVALID_WINDOW_HANDLE.
        EXPECT_EQ(SetActiveWindow(*process, 0x3FFC), 0u);
        EXPECT_EQ(last_error(), 1400u);
        return 0u;
    });
    EXPECT_TRUE(placement(mark).empty()) << describe(placement(mark));
    EXPECT_EQ(thread->active_window.handle, a);
}

TEST_F(UserPlacement, ThreadsInTheBackgroundReadZero) {
    call_from_guest([&] {
        const uint32_t a = create(ws_popup | ws_visible);
        // Answers 0: no window held the capture before.
        EXPECT_EQ(SetCapture(*process, a), 0u);
        EXPECT_EQ(GetActiveWindow(*process), a);
        EXPECT_EQ(GetFocus(*process), a);
        EXPECT_EQ(GetCapture(*process), a);
        // Once the thread is out of the foreground every getter reads 0, while its own records
        // (checked just below) are kept.
        machine->foreground_thread.reset();
        EXPECT_EQ(GetActiveWindow(*process), 0u);
        EXPECT_EQ(GetFocus(*process), 0u);
        EXPECT_EQ(GetCapture(*process), 0u);
        EXPECT_EQ(GetForegroundWindow(*process), 0u);
        EXPECT_TRUE(thread->active_window && thread->focus_window && thread->capture_window);
        return 0u;
    });
}

TEST_F(UserPlacement, SetForegroundWindowZeroActivatesTheFrontWindowByClick) {
    uint32_t a = 0, b = 0;
    size_t mark = 0;
    call_from_guest([&] {
        a = create(ws_popup | ws_visible);
        // b stays hidden; activating it anyway answers the previous active window, a.
        b = create(ws_popup);
        EXPECT_EQ(SetActiveWindow(*process, b), a);
        EXPECT_EQ(GetActiveWindow(*process), b);
        mark = log.size();
        // With 0 the front window, a, is activated: its single WM_ACTIVATE carries WA_CLICKACTIVE
        // (2) and names b as the window losing activation.
        EXPECT_EQ(SetForegroundWindow(*process, 0), 1u);
        return 0u;
    });
    EXPECT_EQ(thread->active_window.handle, a);
    std::vector<seen_t> to_a;
    for (const seen_t& s : placement(mark))
        if (s.window == a && s.name == "WM_ACTIVATE") to_a.push_back(s);
    EXPECT_EQ(to_a, (std::vector<seen_t>{{a, "WM_ACTIVATE", 2, b, 0}}));
}

TEST_F(UserPlacement, FirstActivationOfANewProcessTakesTheForeground) {
    call_from_guest([&] {
        const uint32_t a = create(ws_popup | ws_visible);
        // Another process's thread (none here) in front.
        machine->foreground_thread.reset();
        // A grant of 1 with no foreground thread: the first activation takes the foreground and
        // uses the grant up, leaving 0.
        process->user_state->foreground_grant = 1;
        const uint32_t b = create(ws_popup);
        EXPECT_EQ(SetActiveWindow(*process, b), a);
        EXPECT_EQ(machine->foreground_thread.get(), thread);
        EXPECT_EQ(process->user_state->foreground_grant, 0);
        // The second time only the thread's active window is recorded.
        machine->foreground_thread.reset();
        const size_t mark = log.size();
        EXPECT_EQ(SetActiveWindow(*process, a), b);
        EXPECT_EQ(thread->active_window.handle, a);
        EXPECT_FALSE(machine->foreground_thread);
        EXPECT_TRUE(placement(mark).empty()) << describe(placement(mark));
        return 0u;
    });
}

// With the desktop's thread in front and none of a program's windows active
// (a program's last window has just gone), an activation without a click
// takes the foreground; with a program's window active there it only
// records the thread's active window.
TEST_F(UserPlacement, ActivationWithOnlyTheDesktopInFrontTakesTheForeground) {
    windows::handle_table_t& table = machine->handles;
    // Puts a thread object into the handle table and makes it the desktop's thread, so the tests
    // can put it in front and set its active window.
    const uint32_t desktop_thread = table.allocate(std::make_unique<thread_t>(&table));
    ASSERT_NE(desktop_thread, 0u);
    table.desktop_thread = live_handle_t<thread_t>(&table, desktop_thread);
    thread_t* front = table.desktop_thread.get();
    call_from_guest([&] {
        const uint32_t a = create(ws_popup | ws_visible);
        const uint32_t b = create(ws_popup);
        const uint32_t c = create(ws_popup);
        // With no grant, only the desktop rule can hand the foreground over.
        process->user_state->foreground_grant = 0;
        // Nothing active in the desktop's thread, then the desktop window.
        for (const uint32_t target : {b, c}) {
            machine->foreground_thread = table.desktop_thread;
            // For b the desktop thread has nothing active, so b's WM_ACTIVATE names 0. For c its
            // active window is the desktop, so c's names the desktop; each activation gives the
            // rig's thread the foreground and sets the active and focus windows.
            const uint32_t previous = target == b ? 0 : desktop;
            front->active_window = live_handle_t<wnd_t>(&table, previous);
            const size_t mark = log.size();
            SetActiveWindow(*process, target);
            EXPECT_EQ(machine->foreground_thread.get(), thread);
            EXPECT_EQ(GetActiveWindow(*process), target);
            EXPECT_EQ(GetFocus(*process), target);
            std::vector<seen_t> activate;
            for (const seen_t& s : placement(mark))
                if (s.name == "WM_ACTIVATE") activate.push_back(s);
            EXPECT_EQ(activate, (std::vector<seen_t>{{target, "WM_ACTIVATE", 1, previous, 0}}))
                << describe(placement(mark));
        }
        // A program's window active in the thread in front: recorded only.
        machine->foreground_thread = table.desktop_thread;
        front->active_window = live_handle_t<wnd_t>(&table, a);
        const size_t mark = log.size();
        SetActiveWindow(*process, b);
        EXPECT_EQ(machine->foreground_thread.get(), front);
        EXPECT_EQ(thread->active_window.handle, b);
        EXPECT_TRUE(placement(mark).empty()) << describe(placement(mark));
        // Drops the desktop thread's record of a before the thread is unhooked from the table.
        front->active_window.reset();
        return 0u;
    });
    // Unhooks the table's desktop thread before TearDown runs.
    table.desktop_thread.reset();
}

TEST_F(UserPlacement, EnableWindowOrderAndParents) {
    uint32_t a = 0, child = 0;
    size_t mark = 0;
    uint32_t first = 0xFF, second = 0xFF;
    call_from_guest([&] {
        a = create(ws_popup | ws_visible);
        child = create(ws_child | ws_visible, 0, 0, 5, 5, a, 1);
        EXPECT_EQ(GetFocus(*process), a);
        mark = log.size();
        // Answers 0 because a was enabled; the second call answers 1 because a was already
        // disabled, and sends nothing, since the next logged entry is the re-enable's WM_ENABLE.
        first = EnableWindow(*process, a, 0);
        second = EnableWindow(*process, a, 0);
        // The enabled child reads as disabled while its parent is disabled, and as enabled again
        // once the parent is.
        EXPECT_EQ(IsWindowEnabled(*process, child), 0u);
        EXPECT_EQ(IsWindowEnabled(*process, a), 0u);
        EXPECT_EQ(EnableWindow(*process, a, 1), 1u);
        EXPECT_EQ(IsWindowEnabled(*process, child), 1u);
        process->set_last_error(0);
        EXPECT_EQ(IsWindowEnabled(*process, 0x3FFC), 0u);
        EXPECT_EQ(last_error(), 1400u);
        return 0u;
    });
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 1u);
    const std::vector<seen_t> p = placement(mark);
    // Disabling a focused window cancels modes first, then takes the focus away (wparam 0, no
    // window getting it), then sends WM_ENABLE 0. Only these four entries are compared; any later
    // traffic is not checked.
    const std::vector<seen_t> expected_start = {
        {a, "WM_CANCELMODE", 0, 0, 0},
        {a, "WM_KILLFOCUS", 0, 0, 0},
        {a, "WM_ENABLE", 0, 0, 0},
        {a, "WM_ENABLE", 1, 0, 0},
    };
    ASSERT_GE(p.size(), expected_start.size()) << describe(p);
    EXPECT_EQ(std::vector<seen_t>(p.begin(), p.begin() + 4), expected_start) << describe(p);
}

TEST_F(UserPlacement, CaptureAndFocusErrors) {
    uint32_t a = 0, b = 0;
    size_t mark = 0;
    call_from_guest([&] {
        a = create(ws_popup | ws_visible);
        b = create(ws_popup | ws_visible);
        // The first call answers 0 (no earlier capture) and the second answers a, its own earlier
        // capture.
        EXPECT_EQ(SetCapture(*process, a), 0u);
        EXPECT_EQ(SetCapture(*process, a), a);
        mark = log.size();
        // SetCapture(0) is ReleaseCapture returning the previous window.
        EXPECT_EQ(SetCapture(*process, 0), a);
        EXPECT_EQ(GetCapture(*process), 0u);
        EXPECT_EQ(SetCapture(*process, b), 0u);
        // ReleaseCapture answers 1, and b then gets the second WM_CAPTURECHANGED, just as a got
        // the first from SetCapture(0).
        EXPECT_EQ(ReleaseCapture(*process), 1u);
        process->set_last_error(0);
        EXPECT_EQ(SetCapture(*process, 0x3FFC), 0u);
        EXPECT_EQ(last_error(), 1400u);
        process->set_last_error(0);
        EXPECT_EQ(SetFocus(*process, 0x3FFC), 0u);
        EXPECT_EQ(last_error(), 1400u);
        // A window of another thread.
        const uint32_t c = create(ws_popup);
        // Clearing c's thread makes c a window of no calling thread; the saved handle is put back
        // before the lambda ends so teardown sees c as it was made.
        live_handle_t<wnd_t> w(&machine->handles, c);
        live_handle_t<thread_t> mine = w->thread;
        w->thread.reset();
        process->set_last_error(0);
        EXPECT_EQ(SetFocus(*process, c), 0u);
        // 1408 is ERROR_WINDOW_OF_OTHER_THREAD; focus, capture and activation all refuse such a
        // window.
        EXPECT_EQ(last_error(), 1408u);
        process->set_last_error(0);
        EXPECT_EQ(SetCapture(*process, c), 0u);
        EXPECT_EQ(last_error(), 1408u);
        process->set_last_error(0);
        EXPECT_EQ(SetActiveWindow(*process, c), 0u);
        EXPECT_EQ(last_error(), 1408u);
        EXPECT_FALSE(thread->active_window);
        w->thread = mine;
        return 0u;
    });
    const std::vector<seen_t> expected = {
        {a, "WM_CAPTURECHANGED", 0, 0, 0},
        {b, "WM_CAPTURECHANGED", 0, 0, 0},
    };
    EXPECT_EQ(placement(mark), expected) << describe(placement(mark));
}

// --- Arithmetic -------------------------------------------------------------------------

TEST(UserPlacementAreas, UncoveredArea) {
    // uncovered_area gives the part of the old rectangle that the new one no longer covers, or the
    // whole old rectangle when the window is not visible. Here rectangles are left, top, right,
    // bottom.
    struct case_t {
        const char* what;
        windows::rect_t old_rect, new_rect;
        bool visible;
        std::vector<windows::rect_t> expected; // the region's rectangles, band order
    };
    // Moving (0, 0, 10, 10) to (5, 5, 15, 15) leaves the top band (0, 0, 10, 5) and the left strip
    // of the next band (0, 5, 5, 10). "no old area" has zero width, so nothing is uncovered.
    const case_t cases[] = {
        {"hidden: all of the old", {0, 0, 10, 10}, {5, 5, 15, 15}, false, {{0, 0, 10, 10}}},
        {"moved right and down", {0, 0, 10, 10}, {5, 5, 15, 15}, true, {{0, 0, 10, 5}, {0, 5, 5, 10}}},
        {"same place", {0, 0, 10, 10}, {0, 0, 10, 10}, true, {}},
        {"grown", {0, 0, 10, 10}, {0, 0, 20, 20}, true, {}},
        {"shrunk", {0, 0, 10, 10}, {0, 0, 10, 4}, true, {{0, 4, 10, 10}}},
        {"no old area", {5, 5, 5, 9}, {0, 0, 1, 1}, true, {}},
        {"far away", {0, 0, 4, 4}, {100, 100, 104, 104}, true, {{0, 0, 4, 4}}},
    };
    for (const case_t& c : cases) {
        windows::rgn_t r;
        windows::uncovered_area(r, c.old_rect, c.new_rect, c.visible);
        std::vector<windows::rect_t> got;
        // The bounds ±1000 enclose every case; an empty region yields no rectangles.
        if (!r.empty())
            r.for_each_rect({-1000, -1000, 1000, 1000},
                            [&](const windows::rect_t& piece) { got.push_back(piece); });
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST(UserPlacementAreas, ShowRules) {
    // (command, clear, set, activates) from the published SW_ meanings.
    struct case_t {
        uint32_t command, clear, set;
        bool activates;
    };
    const case_t cases[] = {
        {0, ws_visible, 0, false},
        {1, ws_minimize | ws_maximize, ws_visible, true},
        {3, ws_minimize, ws_maximize | ws_visible, true},
        {6, ws_visible | ws_maximize, ws_minimize, false},
        {8, 0, ws_visible, false},
        {11, ws_visible | ws_maximize, ws_minimize, false},
    };
    for (const case_t& c : cases) {
        // Each SW_ command maps to style bits to clear, bits to set, and whether it activates; 11
        // (SW_FORCEMINIMIZE) shares minimize's bits.
        const windows::show_rule_t* rule = windows::show_rule(c.command);
        ASSERT_NE(rule, nullptr);
        EXPECT_EQ(rule->clear, c.clear) << c.command;
        EXPECT_EQ(rule->set, c.set) << c.command;
        EXPECT_EQ(rule->activates, c.activates) << c.command;
    }
    // Commands past 11 have no rule.
    EXPECT_EQ(windows::show_rule(12), nullptr);
}

} // namespace
