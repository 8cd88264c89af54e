// Window longs, properties and window text on the window-manager rig.
// Expected values are worked out by hand from the Windows rules: the GWL_
// offsets (-21 user data, -20 extended style, -16 style, -12 id, -8/-6
// instance, -4 procedure), STYLESTRUCT {old, new}, the style fix-ups of
// window creation, and the error numbers 122, 1400.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/windows/window_life_rig.h"
#include "windows/user/user_api.h"
#include "windows/kernel/kernel_api.h"

namespace {

using namespace window_life_test;

using strings = std::vector<std::string>;

// Two extra dwords per window; SetUp stores this at offset 12 of the WNDCLASSA block (cbWndExtra),
// so valid extra offsets run 0 to 7 and offset 8 is past the area.
constexpr uint32_t extra_bytes = 8;
// The text buffer sits 0x100 above the names, so the 511 bytes written in the hostile-answer test
// never reach the ANSI names at +0, +8 and +16 or the UTF-16 name at +0x40.
constexpr uint32_t text_buffer = scratch_address + 0x100;
constexpr uint32_t name_address = scratch_address;
constexpr uint32_t wide_address = scratch_address + 0x40;

class UserLongs : public window_life_rig_t {
protected:
    // Reuses the probe class block with a larger cbWndExtra and the name "Roomy". Every message
    // the rig delivers is then routed through answer_text.
    void SetUp() override {
        window_life_rig_t::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(register_probe(), 0u);
        // The class again with eight extra bytes per window.
        cpu().write_linear32(wndclass_address + 12, extra_bytes);
        write_ansi(class_name_address, "Roomy");
        ASSERT_NE(RegisterClassA(*process, wndclass_address), 0u);
        on_message = [this](const delivered_t& m) { return answer_text(m); };
    }

    // "Roomy" window; its procedure answers the text messages from `texts`.
    uint32_t create_roomy(uint32_t style, uint32_t parent = 0, uint32_t menu = 0,
                          uint32_t extended_style = 0) {
        // The name is written again before each creation, so the window gets the "Roomy" class
        // whatever was last stored at class_name_address.
        write_ansi(class_name_address, "Roomy");
        return create(style, 10, 20, 200, 150, parent, menu, extended_style);
    }

    // Returns no_override for any message it does not handle, so the rig's default answer is used.
    // WM_GETTEXT is only answered for windows that have an entry in texts.
    uint32_t answer_text(const delivered_t& m) {
        if (m.name == "WM_STYLECHANGING" || m.name == "WM_STYLECHANGED") {
            // Records the STYLESTRUCT pair {old, new} at lParam for both messages, in arrival
            // order, so a test can compare what was asked for with what was stored.
            style_structs.push_back({cpu().read_linear32(m.lparam), cpu().read_linear32(m.lparam + 4)});
            // A veto copies the old style into the new field of WM_STYLECHANGING, so the requested
            // change becomes no change.
            if (m.name == "WM_STYLECHANGING" && veto)
                cpu().write_linear32(m.lparam + 4, style_structs.back()[0]);
        }
        if (m.name == "WM_GETTEXT" && texts.count(m.window)) {
            const std::string& t = texts[m.window];
            // The raw mode copies the whole text with no bound and no added NUL, then returns the
            // chosen count unchanged. This is how the hostile-answer test controls both the bytes
            // and the claimed length.
            if (raw_answer) {
                cpu().write_linear(m.lparam, t.data(), uint32_t(t.size()));
                return *raw_answer;
            }
            // At most wParam-1 characters are copied, leaving room for the NUL. With "Hello" and
            // wParam 5, n = min(5, 4) = 4, so "Hell\0" is written and 4 is returned. With wParam
            // 6, n = 5 and the whole word fits.
            const uint32_t n = std::min<uint32_t>(uint32_t(t.size()), m.wparam - 1);
            // Each ANSI byte is zero-extended into one UTF-16 unit, and the unit at index n is the
            // terminating 0.
            if (wide_text) {
                for (uint32_t i = 0; i <= n; ++i)
                    cpu().write_linear16(m.lparam + 2 * i, i < n ? uint8_t(t[i]) : 0);
                return n;
            }
            cpu().write_linear(m.lparam, t.data(), n);
            cpu().write_linear8(m.lparam + n, 0);
            return n;
        }
        // The fixed 42 differs from every text's length, so a result of 42 proves the length came
        // from the procedure.
        if (m.name == "WM_GETTEXTLENGTH") return 42;
        return no_override;
    }

    // Reads exactly count raw bytes, embedded NULs included, so a comparison sees both the
    // terminator and any bytes after it.
    std::string read_buffer(uint32_t count) {
        std::string out;
        for (uint32_t i = 0; i < count; ++i)
            out.push_back(char(cpu().read_linear8(text_buffer + i)));
        return out;
    }

    // Texts keyed by window handle. A window missing from the map gets no WM_GETTEXT answer from
    // answer_text.
    std::map<uint32_t, std::string> texts;
    // When set, WM_GETTEXT returns this count instead of the number of characters written.
    std::optional<uint32_t> raw_answer;
    bool veto = false;
    // The procedure answers WM_GETTEXT in UTF-16 (a SendMessageW).
    bool wide_text = false;
    // STYLESTRUCT {old, new} pairs in arrival order, one for each WM_STYLECHANGING or
    // WM_STYLECHANGED.
    std::vector<std::array<uint32_t, 2>> style_structs;
};

TEST_F(UserLongs, OffsetsReachTheirDwords) {
    uint32_t top = 0, child = 0;
    call_from_guest([&] {
        // Extended style 0x20 is set at creation so that offset -20 has a nonzero value to read.
        // The child's menu argument 77 is its id, read back at -12.
        top = create_roomy(ws_popup, 0, 0, 0x20);
        child = create_roomy(ws_child, top, 77);
        return 0u;
    });
    ASSERT_NE(top, 0u);
    ASSERT_NE(child, 0u);
    // Eight extra bytes: six fixed dwords and two more.
    ASSERT_EQ(win(top)->longs.size(), 8u);
    call_from_guest([&] {
        SetWindowLongA(*process, top, -21, 0x11);
        SetWindowLongA(*process, top, 0, 0xAA);
        SetWindowLongA(*process, top, 4, 0xBB);
        return 0u;
    });
    struct row_t {
        uint32_t window;
        int32_t offset;
        uint32_t expected;
    };
    // An offset inside a dword reads that whole dword. -27 through -21 give the user data, 2 gives
    // the extra dword at 0, and 7 gives the one at 4. Offsets -28, 8 and the two extremes give 0
    // without setting an error.
    const row_t rows[] = {
        {top, -27, 0x11},
        {top, -24, 0x11},
        {top, -22, 0x11},
        {top, -21, 0x11},
        {top, -28, 0},
        {top, -20, 0x20},
        {top, -6, 0x400000},
        {top, -8, 0x400000},
        {top, -12, 0},
        {child, -12, 77},
        {top, 0, 0xAA},
        {top, 2, 0xAA},
        {top, 4, 0xBB},
        {top, 7, 0xBB},
        {top, 8, 0},
        {top, 0x7FFFFFFF, 0},
        {top, int32_t(0x80000000), 0},
    };
    for (const row_t& row : rows) {
        // Clearing the error first shows that no row sets one, not even a row that reads 0.
        thread->last_error = 0;
        EXPECT_EQ(GetWindowLong(*process, row.window, row.offset), row.expected) << row.offset;
        EXPECT_EQ(thread->last_error, 0u) << row.offset;
    }
    EXPECT_EQ(GetWindowLong(*process, top, -4), probe_procedure);
    // Past the area nothing is stored.
    const std::vector<uint32_t> before = win(top)->longs;
    // Both stores fail with 0, and the snapshot comparison below shows that no dword was touched.
    EXPECT_EQ(SetWindowLongA(*process, top, 8, 5), 0u);
    EXPECT_EQ(SetWindowLongW(*process, top, -28, 5), 0u);
    EXPECT_EQ(win(top)->longs, before);
    // GWL_HWNDPARENT writes the instance dword: the owner stays.
    EXPECT_EQ(SetWindowLongA(*process, child, -8, 0x123), 0x400000u);
    // The set returned the old instance 0x400000 and offset -6 now reads the new value, while
    // GetParent still gives top.
    EXPECT_EQ(GetWindowLong(*process, child, -6), 0x123u);
    EXPECT_EQ(GetParent(*process, child), top);
    // A handle that names no window.
    EXPECT_EQ(GetWindowLong(*process, 0x1234, -16), 0u);
    // An unknown handle reads 0 with error 1400, and the following set also returns 0.
    EXPECT_EQ(last_error(), 1400u);
    EXPECT_EQ(SetWindowLongA(*process, 0x1234, -16, 1), 0u);
}

TEST_F(UserLongs, StyleChangesSendTheirMessagesAndFollowTheCreationRule) {
    uint32_t top = 0;
    call_from_guest([&] { return top = create_roomy(ws_popup); });
    ASSERT_NE(top, 0u);
    // Creation adds WS_CLIPSIBLINGS to a popup.
    const uint32_t created = GetWindowLong(*process, top, -16);
    EXPECT_EQ(created, ws_popup | ws_clipsiblings);
    struct row_t {
        uint32_t value;
        uint32_t stored;
    };
    // Each row starts from the style the previous row stored, so the order of rows matters.
    const row_t rows[] = {
        {0, 0x04C00000},                 // caption and clip siblings added
        {ws_child | ws_popup, ws_child}, // a child is no popup
        {ws_child | ws_minimize | 0x20000, ws_child | 0x20000},
        {ws_popup | ws_minimize | 0x20000, ws_popup | ws_clipsiblings},
    };
    uint32_t old = created;
    for (const row_t& row : rows) {
        style_structs.clear();
        delivered.clear();
        uint32_t result = 0;
        // The set returns the previous stored style. Both messages carry wParam -16 (GWL_STYLE).
        // WM_STYLECHANGING gets {old, requested} and WM_STYLECHANGED gets {old, stored}. For the
        // second row these are {04C00000h, child|popup} and then {04C00000h, child}.
        call_from_guest([&] { return result = SetWindowLongA(*process, top, -16, row.value); });
        EXPECT_EQ(result, old) << std::hex << row.value;
        EXPECT_EQ(GetWindowLong(*process, top, -16), row.stored) << std::hex << row.value;
        EXPECT_EQ(names(top), (strings{"WM_STYLECHANGING", "WM_STYLECHANGED"}));
        ASSERT_EQ(delivered.size(), 2u);
        EXPECT_EQ(delivered[0].wparam, uint32_t(-16));
        EXPECT_EQ(delivered[1].wparam, uint32_t(-16));
        ASSERT_EQ(style_structs.size(), 2u);
        EXPECT_EQ(style_structs[0], (std::array<uint32_t, 2>{old, row.value}));
        EXPECT_EQ(style_structs[1], (std::array<uint32_t, 2>{old, row.stored}));
        old = row.stored;
    }
    // The extended style is stored as given.
    delivered.clear();
    // Even 0xFFFFFFFF is kept with no fix-up, and the change still sends both messages.
    call_from_guest([&] { return SetWindowLongW(*process, top, -20, 0xFFFFFFFF); });
    EXPECT_EQ(GetWindowLong(*process, top, -20), 0xFFFFFFFFu);
    EXPECT_EQ(names(top), (strings{"WM_STYLECHANGING", "WM_STYLECHANGED"}));
    // The stack is back where it was.
    EXPECT_EQ(cpu().regs[4], esp_before_call);
}

TEST_F(UserLongs, UnchangedValuesAndVetoesSendNothingMore) {
    uint32_t top = 0;
    call_from_guest([&] { return top = create_roomy(ws_popup); });
    // Captures the style after creation's fix-ups, so the first set below asks for no change.
    const uint32_t style = GetWindowLong(*process, top, -16);
    delivered.clear();
    uint32_t same = 0, vetoed = 0, procedure = 0;
    call_from_guest([&] {
        same = SetWindowLongA(*process, top, -16, style);
        // The veto is switched on only after the same-value call, so that call runs without it.
        veto = true;
        vetoed = SetWindowLongA(*process, top, -16, 0);
        procedure = SetWindowLongA(*process, top, -4, 0x401000);
        return 0u;
    });
    EXPECT_EQ(same, style);
    EXPECT_EQ(vetoed, style);
    EXPECT_EQ(GetWindowLong(*process, top, -16), style);
    // Across all three calls only one message arrives. It is the vetoed WM_STYLECHANGING: the
    // unchanged style sends nothing, and the procedure store sends no style message.
    EXPECT_EQ(names(top), (strings{"WM_STYLECHANGING"}));
    // The procedure long is a plain store.
    EXPECT_EQ(procedure, probe_procedure);
    EXPECT_EQ(GetWindowLong(*process, top, -4), 0x401000u);
}

// WS_VISIBLE through GWL_STYLE marks the visible regions with force (a
// window already marked is walked again); every other change without it.
TEST_F(UserLongs, VisibilityChangesMarkTheRegionsWithForce) {
    uint32_t child = 0;
    call_from_guest([&] {
        const uint32_t top = create_roomy(ws_popup);
        return child = create_roomy(ws_child, top, 1);
    });
    ASSERT_NE(child, 0u);
    struct row_t {
        int32_t offset;
        uint32_t value;
        uint32_t marked;
    };
    // The rows chain, each changing the previous row's style. Only setting or clearing WS_VISIBLE
    // forces a walk, and changing 0x10000 alone or the extended style does not.
    const row_t rows[] = {
        {-16, ws_child | ws_visible, 1},
        {-16, ws_child | ws_visible | 0x10000, 0},
        {-16, ws_child | 0x10000, 1},
        {-20, 0x10000000, 0},
        {-20, 0, 0},
    };
    for (const row_t& row : rows) {
        // The window is marked dirty beforehand, so times_marked counts only walks that are forced
        // past an existing mark.
        win(child)->visible_region_dirty = 1;
        win(child)->times_marked = 0;
        call_from_guest([&] { return SetWindowLongA(*process, child, row.offset, row.value); });
        EXPECT_EQ(win(child)->times_marked, row.marked) << row.offset << " " << std::hex << row.value;
    }
}

TEST_F(UserLongs, PropertyNames) {
    uint32_t top = 0;
    call_from_guest([&] { return top = create_roomy(ws_popup); });
    write_ansi(name_address, "Foo");
    write_ansi(name_address + 8, "foo");
    write_ansi(name_address + 16, "#49153");
    write_wide(wide_address, u"Foo");
    EXPECT_EQ(SetPropA(*process, top, name_address, 5), 1u);
    EXPECT_EQ(GetPropW(*process, top, wide_address), 5u);
    EXPECT_EQ(GetPropA(*process, top, name_address + 8), 0u);
    EXPECT_EQ(SetPropA(*process, top, 49153, 7), 1u);
    EXPECT_EQ(GetPropA(*process, top, name_address + 16), 7u);
    // A null name is the empty key for SetProp and RemoveProp, "#0" for
    // GetProp.
    EXPECT_EQ(SetPropW(*process, top, 0, 9), 1u);
    // After SetPropW(0) stored 9, a null name in GetProp finds nothing, since it looks up "#0" and
    // not the empty key.
    EXPECT_EQ(GetPropA(*process, top, 0), 0u);
    EXPECT_EQ(SetPropA(*process, top, 0, 10), 1u);
    EXPECT_EQ(RemovePropA(*process, top, 0), 10u);
    EXPECT_EQ(RemovePropW(*process, top, 0), 0u);
    // Replacing and removing.
    EXPECT_EQ(SetPropW(*process, top, wide_address, 6), 1u);
    EXPECT_EQ(GetPropA(*process, top, name_address), 6u);
    thread->last_error = 0;
    // RemoveProp returns the stored value, 6 after the replacement of 5, and leaves the error
    // untouched.
    EXPECT_EQ(RemovePropW(*process, top, wide_address), 6u);
    EXPECT_EQ(GetPropA(*process, top, name_address), 0u);
    EXPECT_EQ(thread->last_error, 0u);
    // Each of the three calls on an unknown handle returns 0 and sets 1400 itself, because the
    // error is cleared between calls.
    EXPECT_EQ(SetPropA(*process, 0x1234, name_address, 1), 0u);
    EXPECT_EQ(last_error(), 1400u);
    thread->last_error = 0;
    EXPECT_EQ(GetPropA(*process, 0x1234, name_address), 0u);
    EXPECT_EQ(last_error(), 1400u);
    thread->last_error = 0;
    EXPECT_EQ(RemovePropA(*process, 0x1234, name_address), 0u);
    EXPECT_EQ(last_error(), 1400u);
}

TEST_F(UserLongs, WindowTextOfTheCurrentProcessComesFromTheProcedure) {
    uint32_t top = 0;
    call_from_guest([&] { return top = create_roomy(ws_popup); });
    texts[top] = "Hello";
    struct row_t {
        uint32_t size;
        uint32_t result;
        const char* written;
        uint32_t error;
    };
    // Sizes 5 and 1 cut the text. For size 5 the procedure writes "Hell\0" and returns 4, yet
    // GetWindowTextA reports 6 with error 122. Size 1 leaves only the NUL.
    const row_t rows[] = {
        {16, 5, "Hello\0", 0},
        {6, 5, "Hello\0", 0},
        {5, 6, "Hell\0", 122},
        {1, 6, "\0", 122},
    };
    for (const row_t& row : rows) {
        // The '#' fill shows exactly which bytes were written.
        cpu().write_linear(text_buffer, "########", 8);
        thread->last_error = 0;
        uint32_t result = 0;
        call_from_guest([&] { return result = GetWindowTextA(*process, top, text_buffer, row.size); });
        EXPECT_EQ(result, row.result) << row.size;
        const size_t n = std::strlen(row.written) + 1;
        EXPECT_EQ(read_buffer(uint32_t(n)), std::string(row.written, n)) << row.size;
        EXPECT_EQ(thread->last_error, row.error) << row.size;
    }
    // The wide form.
    uint32_t wide = 0;
    // The wide call with size 5 writes "Hell" in UTF-16 followed by 0: 'l' is at byte 6 and the
    // terminator at byte 8.
    wide_text = true;
    call_from_guest([&] { return wide = GetWindowTextW(*process, top, text_buffer, 5); });
    EXPECT_EQ(wide, 6u);
    EXPECT_EQ(cpu().read_linear16(text_buffer + 6), u'l');
    EXPECT_EQ(cpu().read_linear16(text_buffer + 8), 0u);
    // Length and setting go to the procedure.
    delivered.clear();
    write_ansi(name_address, "New");
    uint32_t length = 0, set = 0;
    call_from_guest([&] {
        // Both calls go to the procedure, which answers the length with its fixed 42. WM_SETTEXT
        // carries the caller's string address unchanged as lParam.
        length = GetWindowTextLengthA(*process, top);
        set = SetWindowTextA(*process, top, name_address);
        return 0u;
    });
    EXPECT_EQ(length, 42u);
    EXPECT_EQ(set, 1u);
    EXPECT_EQ(names(top), (strings{"WM_GETTEXTLENGTH", "WM_SETTEXT"}));
    EXPECT_EQ(delivered.back().lparam, name_address);
    // regs[4] is ESP; the guest stack must be balanced after the calls.
    EXPECT_EQ(cpu().regs[4], esp_before_call);
    EXPECT_EQ(GetWindowTextA(*process, 0x1234, text_buffer, 16), 0u);
    EXPECT_EQ(last_error(), 1400u);
}

// A window with no owner thread (the desktop here, a window whose thread
// has gone) answers from its stored title when it has a caption, and no
// procedure runs.
TEST_F(UserLongs, WindowsWithoutAProcedureToAskGiveTheirStoredTitle) {
    uint32_t top = 0;
    call_from_guest([&] { return top = create_roomy(ws_popup | ws_caption); });
    win(desktop)->title = u"Desk";
    // Once top has no owner thread, the text comes from the stored title and not from the
    // procedure. The "Asked" entry would show if the procedure were asked.
    win(top)->detach_from_thread();
    texts[top] = "Asked";
    struct row_t {
        uint32_t window;
        uint32_t style;
        uint32_t result;
        std::string written;
    };
    // The title is returned only with the caption bits set. 0x96000000 gives 0, while 0x96C00000
    // gives "Desk" (4). The popup's stored title is "Probe title" (11), and with only a border it
    // gives 0.
    const row_t rows[] = {
        {desktop, 0x96000000, 0, std::string(1, '\0')},
        {desktop, 0x96C00000, 4, std::string("Desk\0", 5)},
        {top, ws_popup | ws_caption, 11, std::string("Probe title\0", 12)},
        {top, ws_popup | ws_border, 0, std::string(1, '\0')},
    };
    for (const row_t& row : rows) {
        // The style dword is written directly into longs, bypassing SetWindowLong so that no style
        // messages are sent.
        win(row.window)->longs[windows::window_long::style / 4] = row.style;
        delivered.clear();
        // Prefilled so that an empty result's single NUL is distinguishable from untouched memory.
        cpu().write_linear(text_buffer, "################", 16);
        uint32_t result = 0;
        call_from_guest([&] { return result = GetWindowTextA(*process, row.window, text_buffer, 32); });
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(read_buffer(uint32_t(row.written.size())), row.written);
        EXPECT_TRUE(delivered.empty());
    }
}

// A window whose owner thread has ended: its procedure cannot be asked, so
// the stored title answers.
TEST_F(UserLongs, WindowTextOfAWindowWhoseThreadEnded) {
    uint32_t top = 0, ended = 0;
    call_from_guest([&] {
        top = create_roomy(ws_popup | ws_caption);
        // The thread is waited for with INFINITE, so it has ended before the window is attached to
        // it.
        ended = start_host_thread([](uint32_t) { return 0u; }, 0);
        WaitForSingleObject(*process, ended, 0xFFFFFFFF);
        return 0u;
    });
    // Resolves the handle to the thread object, which must exist and carry the exited mark.
    live_handle_t<thread_t> ended_thread(&machine->handles, ended);
    ASSERT_TRUE(ended_thread);
    ASSERT_NE(ended_thread->exited, 0);
    win(top)->detach_from_thread();
    // The ended thread becomes the window's owner, so the text comes from the stored title without
    // the procedure being run.
    win(top)->thread.copy_assign(ended_thread);
    texts[top] = "Asked";
    delivered.clear();
    uint32_t result = 0;
    call_from_guest([&] { return result = GetWindowTextA(*process, top, text_buffer, 32); });
    EXPECT_EQ(result, 11u);
    EXPECT_EQ(read_buffer(12), std::string("Probe title\0", 12));
    EXPECT_TRUE(delivered.empty());
    // Drops the window's reference to the ended thread before teardown.
    win(top)->thread.reset();
}

// Hostile answers to WM_GETTEXT: a count beyond the block is cut to the
// 509 characters it holds, a negative one reads to the first NUL.
TEST_F(UserLongs, WmGetTextAnswersOutsideTheBlock) {
    uint32_t top = 0;
    call_from_guest([&] { return top = create_roomy(ws_popup); });
    struct row_t {
        std::string written;
        uint32_t answer;
        std::string text;
    };
    // With the raw answer, a count past the 509-character block gives 509. A negative count stops
    // at the first NUL ("abc"), or gives 510 when the 510 bytes hold no NUL. An answer of 0 gives
    // an empty text.
    const row_t rows[] = {
        {std::string(509, 'x') + '\0', 2000, std::string(509, 'x')},
        {std::string(509, 'y') + '\0', 510, std::string(509, 'y')},
        {std::string("abc\0zz", 6), uint32_t(-5), "abc"},
        {std::string(510, 'z'), uint32_t(-5), std::string(510, 'z')},
        {std::string("abc\0", 4), 0, ""},
    };
    // 511 bytes fit below the end of the rig's image.
    constexpr uint32_t big_buffer = text_buffer;
    for (const row_t& row : rows) {
        texts[top] = row.written;
        // The procedure writes row.written unbounded and returns this count, whatever it wrote.
        raw_answer = row.answer;
        uint32_t result = 0;
        call_from_guest([&] { return result = GetWindowTextA(*process, top, big_buffer, 1024); });
        EXPECT_EQ(result, row.text.size());
        // The read is capped at 256 characters, so long results are checked only up to that length
        // here.
        EXPECT_EQ(read_ansi(big_buffer).size(), std::min<size_t>(row.text.size(), 256));
        // A NUL sits right after the reported number of characters.
        EXPECT_EQ(cpu().read_linear8(big_buffer + uint32_t(row.text.size())), 0u);
    }
}

TEST_F(UserLongs, ThreadAndProcessOfAWindow) {
    uint32_t top = 0;
    call_from_guest([&] { return top = create_roomy(ws_popup); });
    // The sentinel shows whether the call writes through the pointer.
    cpu().write_linear32(name_address, 0xCCCCCCCC);
    EXPECT_EQ(GetWindowThreadProcessId(*process, top, 0), thread->thread_id);
    EXPECT_EQ(cpu().read_linear32(name_address), 0xCCCCCCCCu);
    // With a null pointer the thread id is returned and the sentinel stays. With an address, the
    // process id is also written there.
    EXPECT_EQ(GetWindowThreadProcessId(*process, top, name_address), thread->thread_id);
    EXPECT_EQ(cpu().read_linear32(name_address), uint32_t(thread->process->process_id));
    EXPECT_EQ(GetWindowThreadProcessId(*process, 0x1234, name_address), 0u);
    EXPECT_EQ(last_error(), 1400u);
}

} // namespace
