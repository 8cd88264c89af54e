// The "Edit" procedure on the control rig: creation, typing and the limit
// with its ding, the editing keys with and without Shift, EM_SETSEL (an
// end of -1 or past the text means its end, indexes ordered), the other EM_
// messages, vertical scrolling, the mouse hit test, and painting: the
// background brush, highlight colours by display depth, the three parts of
// a partly selected line, the blinking caret and the whole-row rule.
// Expected values are worked by hand from the control's rules; pixel
// positions from SYSTEM_FONT's own cell height and advances.
#include <gtest/gtest.h>

#include <string>

#include "audio/digital.h"
#include "audio/generator.h"
#include "tests/windows/ctl_rig.h"
#include "windows/controls/control_framework.h"
#include "windows/controls/edit.h"
#include "windows/core/machine.h"
#include "windows/core/win_constants/gdi.h"
#include "windows/gdi/raster_fonts.h"
#include "windows/kernel/kernel_api.h"
#include "windows/services/winmm_state.h"
#include "windows/user/user_api.h"
#include "windows/user/user_state.h"
#include "windows/user/user_ui_api.h"

namespace {

using namespace control_test;

constexpr uint32_t es_center = 0x1;
constexpr uint32_t es_right = 0x2;
constexpr uint32_t es_multiline = 0x4;
constexpr uint32_t es_readonly = 0x800;

constexpr uint32_t wm_killfocus = 0x08;
constexpr uint32_t wm_settext = 0x0C;
constexpr uint32_t wm_gettext = 0x0D;
constexpr uint32_t wm_char = 0x102;
constexpr uint32_t wm_timer = 0x113;
constexpr uint32_t wm_vscroll = 0x115;
constexpr uint32_t em_getsel = 0xB0;
constexpr uint32_t em_setsel = 0xB1;
constexpr uint32_t em_linescroll = 0xB6;
constexpr uint32_t em_scrollcaret = 0xB7;
constexpr uint32_t em_getlinecount = 0xBA;
constexpr uint32_t em_replacesel = 0xC2;
constexpr uint32_t em_limittext = 0xC5;

constexpr uint32_t vk_back = 0x08;
constexpr uint32_t vk_shift = 0x10;
constexpr uint32_t vk_control = 0x11;
constexpr uint32_t vk_end = 0x23;
constexpr uint32_t vk_home = 0x24;
constexpr uint32_t vk_left = 0x25;
constexpr uint32_t vk_up = 0x26;
constexpr uint32_t vk_right = 0x27;
constexpr uint32_t vk_delete = 0x2E;

constexpr uint32_t highlight_deep = 0x0A246A;
constexpr uint32_t highlight_navy = 0x000080;

// A WAVE image of two 16-bit mono samples, made by hand after the RIFF layout.
constexpr uint8_t wave[48] = {'R',  'I',  'F', 'F', 40,   0,    0, 0, 'W',  'A',  'V',  'E',
                              'f',  'm',  't', ' ', 16,   0,    0, 0, 1,    0,    1,    0,
                              0x11, 0x2B, 0,   0,   0x22, 0x56, 0, 0, 2,    0,    16,   0,
                              'd',  'a',  't', 'a', 4,    0,    0, 0, 0x00, 0x10, 0x00, 0xF0};

class Edit : public control_rig_t {
protected:
    void SetUp() override {
        control_rig_t::SetUp();
        if (HasFatalFailure()) return;
        edit_procedure = recorded(&windows::__EditWndProc);
        system_font =
            dynamic_cast<const windows::font_t*>(machine->handles.stock_objects[windows::system_font].get());
        ASSERT_NE(system_font, nullptr);
        h_ = system_font->raster_font->header->height;
        call_from_guest([this] {
            buffer = process->alloc_virtual(0x20000, 0).start;
            return 0u;
        });
        ASSERT_NE(buffer, 0u);
    }

    // An edit at (x, y) of w x h with the title, made as CreateWindow makes
    // it: the title stored before WM_NCCREATE.
    uint32_t edit(uint32_t style, int32_t x, int32_t y, int32_t w, int32_t h, const char16_t* title = u"") {
        const uint32_t made = control(edit_procedure, style, x, y, w, h, 7, 8, false);
        window(made).title = title;
        EXPECT_EQ(send(made, wm_nccreate, 0, createstruct), 1u);
        delivered.clear();
        return made;
    }
    windows::edit_data_t& data(uint32_t h) {
        windows::edit_data_t* d = windows::control_data<windows::edit_data_t>(window(h));
        EXPECT_NE(d, nullptr);
        return *d;
    }
    std::u16string text(uint32_t h) { return std::u16string(window(h).title); }
    void set_text(uint32_t h, const std::string& s) {
        cpu().write_linear(buffer, s.c_str(), uint32_t(s.size() + 1));
        send(h, wm_settext, 0, buffer);
    }
    void key(uint32_t h, uint32_t vk, bool shift = false, bool ctrl = false) {
        process->user_state->key_state[vk_shift] = shift ? 0x80 : 0;
        process->user_state->key_state[vk_control] = ctrl ? 0x80 : 0;
        send(h, wm_keydown, vk, 1);
        process->user_state->key_state[vk_shift] = 0;
        process->user_state->key_state[vk_control] = 0;
    }
    void type(uint32_t h, const std::string& s) {
        for (char c : s)
            send(h, wm_char, uint8_t(c), 1);
    }
    std::array<int32_t, 3> caret_and_selection(uint32_t h) {
        const windows::edit_data_t& d = data(h);
        return {d.caret, d.selection_start, d.selection_end};
    }
    int32_t width_of(const std::u16string& s) const {
        int32_t sum = 0;
        for (char16_t c : s)
            sum += system_font->char_width(c);
        return sum;
    }

    // The ding: a sound block at the process's ding address, and the sounds
    // queued since.
    void arm_ding() {
        cpu().write_linear(buffer + 0x10000, wave, sizeof wave);
        process->winmm_state->ding_sound = buffer + 0x10000;
    }
    size_t dings() {
        size_t n = 0;
        if (process->winmm_state->sound_generator)
            process->winmm_state->sound_generator->scan_queued_event_data(
                [&](uint64_t value, const std::vector<uint8_t>& d) {
                    n += (value & 0xFF) == digital_event_block && !d.empty();
                });
        return n;
    }

    // Columns [x0, x1) of screen row y holding `rgb`.
    int32_t count_in_row(int32_t y, int32_t x0, int32_t x1, uint32_t rgb) {
        int32_t n = 0;
        for (int32_t x = x0; x < x1; ++x)
            n += pixel(x, y) == rgb;
        return n;
    }
    int32_t count_in_box(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t rgb) {
        int32_t n = 0;
        for (int32_t y = y0; y < y1; ++y)
            n += count_in_row(y, x0, x1, rgb);
        return n;
    }

    uint32_t edit_procedure = 0;
    uint32_t buffer = 0;
    const windows::font_t* system_font = nullptr;
    int32_t h_ = 0;
};

TEST_F(Edit, NewControlSelectsItsWholeTitleWithTheCaretAtZero) {
    const uint32_t h = edit(ws_visible, 0, 0, 200, 30, u"Hello");
    EXPECT_EQ(caret_and_selection(h), (std::array<int32_t, 3>{0, 0, 5}));
    // EM_GETSEL fills only the addresses given and answers 0.
    cpu().write_linear32(scratch, 0xAAAAAAAA);
    cpu().write_linear32(scratch + 4, 0xAAAAAAAA);
    EXPECT_EQ(send(h, em_getsel, scratch, scratch + 4), 0u);
    EXPECT_EQ(cpu().read_linear32(scratch), 0u);
    EXPECT_EQ(cpu().read_linear32(scratch + 4), 5u);
    cpu().write_linear32(scratch, 0xAAAAAAAA);
    EXPECT_EQ(send(h, em_getsel, 0, scratch + 4), 0u);
    EXPECT_EQ(cpu().read_linear32(scratch), 0xAAAAAAAAu);
    EXPECT_EQ(send(h, wm_getdlgcode, 0, 0), 0x89u);
    // WM_GETTEXT goes to DefWindowProcA, which answers from the title.
    EXPECT_EQ(send(h, wm_gettext, 16, scratch), 5u);
    EXPECT_EQ(cpu().read_linear32(scratch), 0x6C6C6548u); // "Hell"
    // No notifications of any kind reach the parent.
    EXPECT_TRUE(commands().empty());
}

TEST_F(Edit, TypingInsertsAtTheCaretAndMirrorsTheTitle) {
    const uint32_t h = edit(ws_visible, 0, 0, 200, 30, u"abc");
    // The new control's whole text is selected: the first character replaces it.
    type(h, "xy");
    EXPECT_EQ(text(h), u"xy");
    EXPECT_EQ(caret_and_selection(h), (std::array<int32_t, 3>{2, 2, 2}));
    // Tab and other codes below 20h are refused silently, and so is a
    // carriage return in a single-line edit.
    send(h, wm_char, '\t', 1);
    send(h, wm_char, '\r', 1);
    send(h, wm_char, 0x1B, 1);
    EXPECT_EQ(text(h), u"xy");
    // The low 16 bits go in as one code unit.
    send(h, wm_char, 0x120AC, 1);
    EXPECT_EQ(text(h), u"xy\u20AC");

    const uint32_t m = edit(ws_visible | es_multiline, 0, 40, 200, 60);
    type(m, "a\rb");
    EXPECT_EQ(text(m), u"a\rb");
    EXPECT_EQ(send(m, em_getlinecount, 0, 0), 2u);

    // Read-only and disabled controls take nothing.
    const uint32_t r = edit(ws_visible | es_readonly, 0, 110, 200, 30, u"ro");
    send(r, em_setsel, 2, 2);
    type(r, "z");
    key(r, vk_back);
    EXPECT_EQ(text(r), u"ro");
    send(h, wm_enable, 0, 0);
    type(h, "q");
    key(h, vk_back);
    EXPECT_EQ(text(h), u"xy\u20AC");
    send(h, wm_enable, 1, 0);
    type(h, "q");
    EXPECT_EQ(text(h), u"xy\u20ACq");
}

TEST_F(Edit, TheLimitRefusesWithADingEach) {
    arm_ding();
    const uint32_t h = edit(ws_visible, 0, 0, 200, 30);
    // 32,766 characters, then three typed: one fits, two ding.
    set_text(h, std::string(32766, 'a'));
    EXPECT_EQ(dings(), 0u);
    type(h, "bcd");
    EXPECT_EQ(text(h).size(), 32767u);
    EXPECT_EQ(text(h).back(), u'b');
    EXPECT_EQ(dings(), 2u);
    // Longer through WM_SETTEXT: the length no longer equals the limit.
    set_text(h, std::string(32800, 'a'));
    type(h, "e");
    EXPECT_EQ(text(h).size(), 32801u);
    EXPECT_EQ(dings(), 2u);

    // EM_LIMITTEXT: a number as it is; 0 is 7FFFFFFEh, or FFFFFFFFh
    // multi-line, which no length equals.
    const uint32_t small = edit(ws_visible, 0, 40, 200, 30);
    EXPECT_EQ(send(small, em_limittext, 2, 0), 0u);
    type(small, "xyz");
    EXPECT_EQ(text(small), u"xy");
    EXPECT_EQ(dings(), 3u);
    send(small, em_limittext, 0, 0);
    EXPECT_EQ(data(small).limit, 0x7FFFFFFEu);
    const uint32_t m = edit(ws_visible | es_multiline, 0, 80, 200, 30);
    send(m, em_limittext, 0, 0);
    EXPECT_EQ(data(m).limit, 0xFFFFFFFFu);

    // Ctrl with a key the control does not name dings; with C, V, X, Z or an
    // editing key it does not.
    key(small, 'C', false, true);
    key(small, vk_home, false, true);
    EXPECT_EQ(dings(), 3u);
    key(small, 'Q', false, true);
    EXPECT_EQ(dings(), 4u);
    // Without a ding block nothing is played.
    process->winmm_state->ding_sound = 0;
    type(small, "w");
    key(small, 'Q', false, true);
    EXPECT_EQ(dings(), 4u);
}

TEST_F(Edit, EditingKeys) {
    struct case_t {
        const char* what;
        int32_t caret, start, end;
        uint32_t key;
        bool shift;
        std::u16string text;
        std::array<int32_t, 3> after;
    };
    // "abcdef" with the caret and selection set first.
    const case_t cases[] = {
        {"back", 3, 3, 3, vk_back, false, u"abdef", {2, 2, 2}},
        {"back at 0", 0, 0, 0, vk_back, false, u"abcdef", {0, 0, 0}},
        {"back over a selection", 5, 1, 4, vk_back, false, u"aef", {1, 1, 1}},
        {"delete", 3, 3, 3, vk_delete, false, u"abcef", {3, 3, 3}},
        {"delete at the end", 6, 6, 6, vk_delete, false, u"abcdef", {6, 6, 6}},
        {"delete over a selection", 1, 2, 5, vk_delete, false, u"abf", {2, 2, 2}},
        {"end", 2, 2, 2, vk_end, false, u"abcdef", {6, 6, 6}},
        {"shift end", 2, 2, 2, vk_end, true, u"abcdef", {6, 2, 6}},
        {"home", 4, 4, 4, vk_home, false, u"abcdef", {0, 0, 0}},
        {"shift home", 4, 4, 4, vk_home, true, u"abcdef", {0, 0, 4}},
        {"left", 4, 1, 5, vk_left, false, u"abcdef", {3, 3, 3}},
        {"left at 0 keeps the selection", 0, 0, 5, vk_left, false, u"abcdef", {0, 0, 5}},
        {"shift left grows the start", 2, 2, 5, vk_left, true, u"abcdef", {1, 1, 5}},
        {"shift left shrinks the end", 5, 2, 5, vk_left, true, u"abcdef", {4, 2, 4}},
        {"right", 2, 2, 2, vk_right, false, u"abcdef", {3, 3, 3}},
        {"right at the end", 6, 0, 6, vk_right, false, u"abcdef", {6, 0, 6}},
        {"shift right grows the end", 4, 2, 4, vk_right, true, u"abcdef", {5, 2, 5}},
        {"shift right shrinks the start", 2, 2, 5, vk_right, true, u"abcdef", {3, 3, 5}},
        {"up moves nothing", 3, 3, 3, vk_up, false, u"abcdef", {3, 3, 3}},
        {"C does nothing", 3, 1, 4, 'C', false, u"abcdef", {3, 1, 4}},
    };
    const uint32_t h = edit(ws_visible, 0, 0, 200, 30);
    for (const case_t& c : cases) {
        set_text(h, "abcdef");
        windows::edit_data_t& d = data(h);
        d.caret = c.caret;
        d.selection_start = c.start;
        d.selection_end = c.end;
        key(h, c.key, c.shift);
        EXPECT_EQ(text(h), c.text) << c.what;
        EXPECT_EQ(caret_and_selection(h), c.after) << c.what;
    }
}

// Sound: EM_SETSEL takes its indexes unsigned and clamped to the text, an
// end of -1 meaning the end, and orders them; so what the next edit erases
// is always inside the text.
TEST_F(Edit, SetSelectionClampsAndOrders) {
    struct case_t {
        uint32_t start, end;
        int32_t selected_start, selected_end;
    };
    const case_t cases[] = {
        {0, 0xFFFFFFFF, 0, 5}, {5, 2, 2, 5},          {1000, 2000, 5, 5}, {3, 1000, 3, 5},
        {0xFFFFFFFF, 3, 0, 0}, {0xFFFFFFFE, 1, 1, 5}, {2, 2, 2, 2},
    };
    const uint32_t h = edit(ws_visible, 0, 0, 200, 30, u"hello");
    for (const case_t& c : cases) {
        data(h).caret = 1;
        send(h, em_setsel, c.start, c.end);
        // The caret does not move.
        EXPECT_EQ(caret_and_selection(h), (std::array<int32_t, 3>{1, c.selected_start, c.selected_end}))
            << c.start << ", " << c.end;
    }
}

TEST_F(Edit, HostileSelectionsBeforeAnEdit) {
    struct case_t {
        uint32_t start, end;
        uint32_t message, wparam;
        std::u16string text;
    };
    const case_t cases[] = {
        {1000, 2000, wm_char, 'x', u"hellox"},
        {1000, 2000, wm_keydown, vk_back, u"hell"},
        {1000, 2000, wm_keydown, vk_delete, u"hello"},
        {5, 2, wm_char, 'x', u"hex"},
        {5, 2, wm_keydown, vk_back, u"he"},
        {5, 2, wm_keydown, vk_delete, u"he"},
        {0, 0xFFFFFFFF, wm_char, 'x', u"x"},
    };
    const uint32_t h = edit(ws_visible, 0, 0, 200, 30);
    for (const case_t& c : cases) {
        set_text(h, "hello");
        send(h, em_setsel, c.start, c.end);
        send(h, c.message, c.wparam, 1);
        EXPECT_EQ(text(h), c.text) << c.start << ", " << c.end << " " << c.message << " " << c.wparam;
        EXPECT_TRUE(host->fatal_errors().empty());
    }
}

TEST_F(Edit, ReplaceSelectionAndSetText) {
    const uint32_t h = edit(ws_visible, 0, 0, 200, 30);
    set_text(h, "abcdef");
    EXPECT_EQ(caret_and_selection(h), (std::array<int32_t, 3>{6, 6, 6}));
    send(h, em_setsel, 1, 3);
    data(h).caret = 3;
    cpu().write_linear(scratch, "XYZ", 4);
    EXPECT_EQ(send(h, em_replacesel, 0, scratch), 0u);
    EXPECT_EQ(text(h), u"aXYZdef");
    EXPECT_EQ(caret_and_selection(h), (std::array<int32_t, 3>{4, 4, 4}));
    // Beyond the limit: EM_REPLACESEL does not apply it.
    send(h, em_limittext, 3, 0);
    send(h, em_replacesel, 0, scratch);
    EXPECT_EQ(text(h), u"aXYZXYZdef");
    // A null string inserts nothing; WM_SETTEXT with none empties the text.
    send(h, em_replacesel, 0, 0);
    EXPECT_EQ(text(h), u"aXYZXYZdef");
    send(h, wm_settext, 0, 0);
    EXPECT_EQ(text(h), u"");
    EXPECT_EQ(send(h, em_getlinecount, 0, 0), 1u);
}

TEST_F(Edit, VerticalScrolling) {
    // Ten lines, four whole rows and most of a fifth.
    const uint32_t h = edit(ws_visible | es_multiline, 0, 0, 200, 4 * h_ + h_ - 1);
    set_text(h, "0\r1\r2\r3\r4\r5\r6\r7\r8\r9");
    EXPECT_EQ(send(h, em_getlinecount, 0, 0), 10u);
    struct case_t {
        uint32_t code;
        int32_t before, after;
    };
    const case_t cases[] = {
        {1, 0, 1}, {0, 0, 0}, {3, 1, 5}, {2, 5, 1}, {2, 1, 0}, {4 | 3u << 16, 0, 3}, {5 | 100u << 16, 0, 6},
        {7, 0, 6}, {6, 5, 0}, {8, 4, 4},
    };
    for (const case_t& c : cases) {
        data(h).first_line = c.before;
        EXPECT_EQ(send(h, wm_vscroll, c.code, 0), 0u);
        EXPECT_EQ(data(h).first_line, c.after) << c.code;
    }
    // EM_LINESCROLL: lParam lines, wParam ignored, kept to 0 .. 6.
    data(h).first_line = 0;
    send(h, em_linescroll, 99, 3);
    EXPECT_EQ(data(h).first_line, 3);
    send(h, em_linescroll, 0, 100);
    EXPECT_EQ(data(h).first_line, 6);
    send(h, em_linescroll, 0, uint32_t(-100));
    EXPECT_EQ(data(h).first_line, 0);
    // EM_SCROLLCARET does not scroll to the caret; a first line past the
    // text comes back to the last line.
    data(h).first_line = 40;
    send(h, em_scrollcaret, 0, 0);
    EXPECT_EQ(data(h).first_line, 9);
    // New text shows its first line.
    data(h).first_line = 8;
    set_text(h, "a\rb");
    EXPECT_EQ(data(h).first_line, 0);
}

TEST_F(Edit, ClickPlacesTheCaretAsPaintingShowsTheText) {
    const uint32_t h = edit(ws_visible | ws_border, 20, 20, 200, 3 * h_ + 2, u"abcd");
    const int32_t a = width_of(u"a");
    const int32_t b = width_of(u"b");
    ASSERT_GE(b, 2);
    struct case_t {
        int32_t x, y;
        int32_t at;
    };
    // Text from (2, 1): the middle of "b" exactly goes before it, one more
    // pixel after it.
    const case_t cases[] = {
        {0, 5, 0}, {2, 5, 0}, {2 + a + b / 2, 5, 1}, {2 + a + b / 2 + 1, 5, 2}, {190, 5, 4}, {2 + a, 5, 1},
    };
    for (const case_t& c : cases) {
        send(h, wm_lbuttondown, 1, point(c.x, c.y));
        EXPECT_EQ(caret_and_selection(h), (std::array<int32_t, 3>{c.at, c.at, c.at})) << c.x;
        EXPECT_EQ(GetCapture(*process), h);
        send(h, wm_lbuttonup, 0, point(c.x, c.y));
        EXPECT_EQ(GetCapture(*process), 0u);
    }
    // The focus came with the first click.
    EXPECT_TRUE(data(h).flags & windows::edit_data_t::focused);

    // A drag selects between the press and the pointer, either way round.
    send(h, wm_lbuttondown, 1, point(190, 5));
    send(h, wm_mousemove, 1, point(2 + a / 2, 5));
    EXPECT_EQ(caret_and_selection(h), (std::array<int32_t, 3>{0, 0, 4}));
    send(h, wm_lbuttonup, 0, point(2 + a, 5));
    EXPECT_EQ(caret_and_selection(h), (std::array<int32_t, 3>{1, 1, 4}));
    // Without the capture the pointer changes nothing.
    send(h, wm_mousemove, 0, point(2, 5));
    EXPECT_EQ(caret_and_selection(h), (std::array<int32_t, 3>{1, 1, 4}));
}

TEST_F(Edit, ClickRowsCountFromTheFirstVisibleLineAndAlignment) {
    const uint32_t m = edit(ws_visible | es_multiline, 0, 0, 200, 3 * h_, u"ab\rcd\ref\rgh");
    data(m).first_line = 2;
    // Row 0 shows line 2, "ef" (characters 6 and 7), from x 0.
    send(m, wm_lbuttondown, 1, point(0, 1));
    EXPECT_EQ(data(m).caret, 6);
    send(m, wm_lbuttonup, 1, point(0, 1));
    // Row 1 shows "gh"; far right is after its last character, the end.
    send(m, wm_lbuttondown, 1, point(150, h_ + 1));
    EXPECT_EQ(data(m).caret, 11);
    send(m, wm_lbuttonup, 1, point(150, h_ + 1));
    // Below the last line: the last line.
    send(m, wm_lbuttondown, 1, point(0, 3 * h_ - 1));
    EXPECT_EQ(data(m).caret, 9);
    send(m, wm_lbuttonup, 1, point(0, 3 * h_ - 1));

    // ES_RIGHT: the line ends at the right edge; left of it is its start.
    const int32_t w = width_of(u"xy");
    const uint32_t r = edit(ws_visible | es_right, 0, 100, 200, 30, u"xy");
    send(r, wm_lbuttondown, 1, point(200 - w - 1, 5));
    EXPECT_EQ(data(r).caret, 0);
    send(r, wm_lbuttonup, 1, point(200 - w - 1, 5));
    send(r, wm_lbuttondown, 1, point(199, 5));
    EXPECT_EQ(data(r).caret, 2);
    send(r, wm_lbuttonup, 1, point(199, 5));
    // ES_CENTER: 100 - w / 2.
    const uint32_t c = edit(ws_visible | es_center, 0, 140, 200, 30, u"xy");
    send(c, wm_lbuttondown, 1, point(100 - w / 2 + width_of(u"x"), 5));
    EXPECT_EQ(data(c).caret, 1);
    send(c, wm_lbuttonup, 1, point(0, 5));
    // An empty edit: 0.
    const uint32_t e = edit(ws_visible, 0, 180, 200, 30);
    send(e, wm_lbuttondown, 1, point(50, 5));
    EXPECT_EQ(data(e).caret, 0);
}

TEST_F(Edit, UnservedMessagesStopTheMachine) {
    const uint32_t h = edit(ws_visible, 0, 0, 200, 30, u"x");
    struct case_t {
        uint32_t message;
        const char* text;
    };
    for (const case_t c : {case_t{0xB2, "EM_GETRECT"},
                           {0xB5, "EM_SCROLL"},
                           {0xBB, "EM_LINEINDEX"},
                           {0xC1, "EM_LINELENGTH"},
                           {0xC9, "EM_LINEFROMCHAR"},
                           {0xCE, "EM_GETFIRSTVISIBLELINE"},
                           {0xD5, "EM_GETLIMITTEXT"},
                           {0xD9, "EM_GETIMESTATUS"}}) {
        EXPECT_ANY_THROW(__EditWndProc(*process, h, c.message, 0, 0));
        EXPECT_EQ(fatal_text(), c.text);
    }
    // The numbers of the range the control does not name go to DefWindowProcA.
    const size_t stops = host->fatal_errors().size();
    for (uint32_t m : {0xBFu, 0xC0u, 0xC3u, 0xCAu})
        EXPECT_EQ(send(h, m, 0, 0), 0u);
    EXPECT_EQ(host->fatal_errors().size(), stops);
    // WM_NCCALCSIZE: the border and the bar, no inset of its own.
    const uint32_t b = edit(ws_visible | ws_border | ws_vscroll, 0, 40, 100, 40);
    const int32_t r[4] = {10, 20, 110, 60};
    cpu().write_linear(scratch, r, 16);
    EXPECT_EQ(send(b, wm_nccalcsize, 0, scratch), 0u);
    EXPECT_EQ(cpu().read_linear32(scratch), 12u);
    EXPECT_EQ(cpu().read_linear32(scratch + 4), 22u);
    EXPECT_EQ(cpu().read_linear32(scratch + 8), 92u);
    EXPECT_EQ(cpu().read_linear32(scratch + 12), 58u);
    // A handle that is not a window: DefWindowProcA's answer.
    EXPECT_EQ(__EditWndProc(*process, 0x1234, wm_getdlgcode, 0, 0), 0u);
}

TEST_F(Edit, FontThatNamesNothingMeasuresWithTheSystemFont) {
    const uint32_t h = edit(ws_visible, 0, 0, 200, 30, u"abc");
    send(h, wm_setfont, 0x7777, 0);
    EXPECT_EQ(window(h).font, 0x7777u);
    ASSERT_EQ(data(h).lines.size(), 1u);
    EXPECT_EQ(data(h).lines[0].width, width_of(u"abc"));
    // "&" is measured like any character.
    set_text(h, "a&b");
    ASSERT_EQ(data(h).lines.size(), 1u);
    EXPECT_EQ(data(h).lines[0].width, width_of(u"a&b"));
}

// --- Painting ---

TEST_F(Edit, BackgroundAndTextWithoutTheFocus) {
    clear_screen(0x123456);
    const uint32_t h = edit(ws_visible, 10, 10, 100, 2 * h_, u"WWW");
    repaint(h);
    // WHITE_BRUSH from the parent's DefWindowProcA; the text in black; no
    // highlight though the whole text is selected, and no caret.
    EXPECT_EQ(count_of("WM_CTLCOLOREDIT", parent), 1u);
    EXPECT_EQ(pixel(109, 10 + 2 * h_ - 1), white);
    EXPECT_GT(count_in_box(10, 10, 10 + width_of(u"WWW"), 10 + h_, black), 0);
    EXPECT_EQ(count_in_box(10, 10, 110, 10 + 2 * h_, highlight_deep), 0);

    // Read-only or disabled in a 32-bit process: WM_CTLCOLORSTATIC and the
    // face colour.
    const uint32_t r = edit(ws_visible | es_readonly, 10, 60, 100, 20, u"x");
    delivered.clear();
    repaint(r);
    EXPECT_EQ(count_of("WM_CTLCOLORSTATIC", parent), 1u);
    EXPECT_EQ(pixel(109, 79), face);
    send(h, wm_enable, 0, 0);
    EXPECT_EQ(pixel(109, 10 + 2 * h_ - 1), face);
    // In a 16-bit process: WM_CTLCOLOREDIT still.
    process->is_16bit = 1;
    delivered.clear();
    repaint(r);
    process->is_16bit = 0;
    EXPECT_EQ(count_of("WM_CTLCOLOREDIT", parent), 1u);
    EXPECT_EQ(pixel(109, 79), white);
}

TEST_F(Edit, HighlightColourByDisplayDepth) {
    struct case_t {
        uint32_t bpp;
        uint32_t colour;
    };
    int32_t y = 10;
    for (const case_t c : {case_t{32, highlight_deep}, {16, highlight_deep}, {8, highlight_navy}}) {
        machine->display_mode.bits_per_pixel = c.bpp;
        const uint32_t h = edit(ws_visible, 10, y, 100, 20, u"WW");
        send(h, wm_setfocus, 0, 0);
        const int32_t w = width_of(u"WW");
        // The selection covers the line's width and its glyphs are white.
        EXPECT_GT(count_in_box(10, y, 10 + w, y + h_, c.colour), 0) << c.bpp;
        EXPECT_GT(count_in_box(10, y, 10 + w, y + h_, white), 0) << c.bpp;
        EXPECT_EQ(count_in_box(10, y, 10 + w, y + h_, black), 0) << c.bpp;
        EXPECT_EQ(count_in_box(10 + w, y, 110, y + 20, c.colour), 0) << c.bpp;
        // Without the focus the highlight goes.
        send(h, wm_killfocus, 0, 0);
        EXPECT_EQ(count_in_box(10, y, 110, y + 20, c.colour), 0) << c.bpp;
        EXPECT_GT(count_in_box(10, y, 10 + w, y + h_, black), 0) << c.bpp;
        y += 30;
    }
    machine->display_mode.bits_per_pixel = 32;
}

TEST_F(Edit, ALineInThreeParts) {
    const uint32_t h = edit(ws_visible | ws_border, 10, 10, 150, h_ + 2, u"WWWWWW");
    send(h, wm_setfocus, 0, 0);
    send(h, em_setsel, 2, 4);
    const int32_t left = 10 + 2;
    const int32_t top = 10 + 1;
    const int32_t head = width_of(u"WW");
    const int32_t middle = width_of(u"WW");
    // Head: black glyphs on white, no highlight.
    EXPECT_GT(count_in_box(left, top, left + head, top + h_, black), 0);
    EXPECT_EQ(count_in_box(left, top, left + head, top + h_, highlight_deep), 0);
    // Middle: the highlight over its whole rectangle but the white glyphs.
    const int32_t area = middle * h_;
    EXPECT_EQ(count_in_box(left + head, top, left + head + middle, top + h_, highlight_deep) +
                  count_in_box(left + head, top, left + head + middle, top + h_, white),
              area);
    EXPECT_GT(count_in_box(left + head, top, left + head + middle, top + h_, white), 0);
    // Tail: black glyphs again.
    EXPECT_GT(count_in_box(left + head + middle, top, left + 3 * head, top + h_, black), 0);
    EXPECT_EQ(count_in_box(left + head + middle, top, 160, top + h_, highlight_deep), 0);

    // EM_SETSEL(0, -1) highlights the whole text.
    send(h, em_setsel, 0, 0xFFFFFFFF);
    EXPECT_EQ(count_in_box(left, top, left + 3 * head, top + h_, black), 0);
    EXPECT_GT(count_in_box(left, top, left + head, top + h_, highlight_deep), 0);
}

TEST_F(Edit, CaretBlinksAtTheTextRectangle) {
    const uint32_t h = edit(ws_visible | ws_border, 10, 10, 100, 20);
    send(h, wm_setfocus, 0, 0);
    // Phase 0 at first: no caret.
    EXPECT_EQ(pixel(12, 11), white);
    send(h, wm_timer, 1, 0);
    for (int32_t y = 11; y < 11 + h_; ++y)
        EXPECT_EQ(pixel(12, y), black) << y;
    EXPECT_EQ(pixel(12, 11 + h_), white);
    EXPECT_EQ(pixel(13, 11), white);
    // Another timer's tick changes nothing.
    send(h, wm_timer, 2, 0);
    EXPECT_EQ(pixel(12, 11), black);
    send(h, wm_timer, 1, 0);
    EXPECT_EQ(pixel(12, 11), white);

    // After text: the caret follows the characters before it.
    type(h, "WW");
    data(h).caret_phase = 1;
    repaint(h);
    const int32_t x = 12 + width_of(u"WW");
    EXPECT_EQ(pixel(x, 11), black);
    EXPECT_EQ(pixel(x, 11 + h_ - 1), black);
    send(h, em_setsel, 0, 0);
    data(h).caret = 1;
    repaint(h);
    EXPECT_EQ(pixel(x, 11), white);
    // Disabled: no caret.
    data(h).caret = 2;
    send(h, wm_enable, 0, 0);
    data(h).caret_phase = 1;
    repaint(h);
    EXPECT_NE(pixel(x, 11), black);
}

// On the virtual clock: the focus starts the 500 ms caret timer, whose
// ticks show and hide the caret in turn; the focus going stops it.
TEST_F(Edit, CaretTimerOnTheClock) {
    const uint32_t h = edit(ws_visible | ws_border, 10, 10, 100, 20);
    std::vector<std::pair<uint32_t, uint32_t>> ticks; // (ms after the focus, pixel at the caret)
    call_from_guest_ticking([&] {
        SendMessageA(*process, h, wm_setfocus, 0, 0);
        const uint32_t start = get_tick_count(*process);
        while (ticks.size() < 3 && GetMessage(*process, msg_address, 0, 0, 0)) {
            const bool caret_tick =
                read_msg().message == wm_timer && read_msg().hwnd == h && read_msg().wparam == 1;
            DispatchMessage(*process, msg_address);
            if (caret_tick) ticks.push_back({get_tick_count(*process) - start, pixel(12, 11)});
        }
        SendMessageA(*process, h, wm_killfocus, 0, 0);
        return 0u;
    });
    ASSERT_EQ(ticks.size(), 3u);
    const uint32_t shown[3] = {black, white, black};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_GE(ticks[i].first, 500 * (i + 1)) << i;
        EXPECT_LE(ticks[i].first, 500 * (i + 1) + 20) << i;
        EXPECT_EQ(ticks[i].second, shown[i]) << i;
    }
    // The focus gone: no caret, and the control's timer no longer due.
    EXPECT_EQ(pixel(12, 11), white);
    EXPECT_EQ(earliest_timer_due(*process, h, 0, 0), std::nullopt);
}

TEST_F(Edit, OnlyWholeRowsAreDrawn) {
    clear_screen(0x123456);
    // One and a half rows: the second line is not drawn, though half would fit.
    const uint32_t h = edit(ws_visible | es_multiline, 10, 10, 100, h_ + h_ / 2, u"W\rW");
    repaint(h);
    EXPECT_GT(count_in_box(10, 10, 110, 10 + h_, black), 0);
    EXPECT_EQ(count_in_box(10, 10 + h_, 110, 10 + h_ + h_ / 2, black), 0);
    EXPECT_EQ(pixel(109, 10 + h_ + h_ / 2 - 1), white);
    // Scrolled by one: the second line on the first row.
    send(h, em_linescroll, 0, 1);
    EXPECT_EQ(data(h).first_line, 1);
    EXPECT_GT(count_in_box(10, 10, 110, 10 + h_, black), 0);
}

} // namespace
