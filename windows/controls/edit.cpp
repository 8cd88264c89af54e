// The "Edit" class: single- and multi-line text entry with a selection, a
// blinking caret, keyboard and mouse editing, a text limit and a vertical
// scroll position. The text lives in the control's data and is mirrored
// into the window title after every change, so WM_GETTEXT (left to
// DefWindowProcA) returns it. A change made by typing, deleting or
// EM_REPLACESEL is told to the parent with EN_CHANGE once the control has
// repainted; WM_SETTEXT's is not.
#include "windows/controls/edit.h"

#include <algorithm>

#include "i386/i386.h"
#include "machine/system.h"
#include "windows/controls/control_framework.h"
#include "windows/core/guest_strings.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/controls.h"
#include "windows/core/win_constants/gdi.h"
#include "windows/core/win_constants/input.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/multimedia.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/raster_fonts.h"
#include "windows/gdi/regions.h"
#include "windows/services/winmm_api.h"
#include "windows/services/winmm_state.h"
#include "windows/user/keyboard.h"
#include "windows/user/scroll_bars.h"
#include "windows/user/user_api.h"
#include "windows/user/user_state.h"
#include "windows/user/user_ui_api.h"

namespace windows {

namespace {

// DLGC_WANTARROWS | DLGC_HASSETSEL | DLGC_WANTCHARS.
constexpr uint32_t dialog_code = dlgc_wantarrows | dlgc_hassetsel | dlgc_wantchars;
// Timer id for the caret blink. WM_SETFOCUS sets it, WM_KILLFOCUS kills it, and WM_TIMER acts only
// when its wparam matches this id.
constexpr uint32_t caret_timer = 1;
// Milliseconds between caret flips, so one full on-and-off blink takes 1000 ms.
constexpr uint32_t caret_period = 500;
// EM_LIMITTEXT stores this limit when it gets a wparam of 0 on a single-line control.
constexpr uint32_t no_limit_single = 0x7FFFFFFE;
// EM_LIMITTEXT stores this limit when it gets a wparam of 0 on a multi-line control.
constexpr uint32_t no_limit_multi = 0xFFFFFFFF;
// edit_window_style reads window.style() only when the window has at least this many longs. With
// fewer longs it reports 0, so every style test is off.
constexpr size_t longs_for_style = 3;

// The EM_ messages this control knows but does not serve.
constexpr unserved_message_t unserved[] = {
    {0xB2, "EM_GETRECT\n"},          {0xB3, "EM_SETRECT\n"},
    {0xB4, "EM_SETRECTNP\n"},        {0xB5, "EM_SCROLL\n"},
    {0xB8, "EM_GETMODIFY\n"},        {0xB9, "EM_SETMODIFY\n"},
    {0xBB, "EM_LINEINDEX\n"},        {0xBC, "EM_SETHANDLE\n"},
    {0xBD, "EM_GETHANDLE\n"},        {0xBE, "EM_GETTHUMB\n"},
    {0xC1, "EM_LINELENGTH\n"},       {0xC4, "EM_GETLINE\n"},
    {0xC6, "EM_CANUNDO\n"},          {0xC7, "EM_UNDO\n"},
    {0xC8, "EM_FMTLINES\n"},         {0xC9, "EM_LINEFROMCHAR\n"},
    {0xCB, "EM_SETTABSTOPS\n"},      {0xCC, "EM_SETPASSWORDCHAR\n"},
    {0xCD, "EM_EMPTYUNDOBUFFER\n"},  {0xCE, "EM_GETFIRSTVISIBLELINE\n"},
    {0xCF, "EM_SETREADONLY\n"},      {0xD0, "EM_SETWORDBREAKPROC\n"},
    {0xD1, "EM_GETWORDBREAKPROC\n"}, {0xD2, "EM_GETPASSWORDCHAR\n"},
    {0xD3, "EM_SETMARGINS\n"},       {0xD4, "EM_GETMARGINS\n"},
    {0xD5, "EM_GETLIMITTEXT\n"},     {0xD6, "EM_POSFROMCHAR\n"},
    {0xD7, "EM_CHARFROMPOS\n"},      {0xD8, "EM_SETIMESTATUS\n"},
    {0xD9, "EM_GETIMESTATUS\n"},
};

// Clamps into [0, length]. For example, -1 becomes 0 and length + 5 becomes length. Taking int64_t
// lets callers add or subtract 1 from an int32_t index first without overflow.
int32_t clamp_index(int64_t value, int32_t length) {
    return int32_t(std::clamp<int64_t>(value, 0, length));
}

// Whole lines the client area shows.
int32_t visible_rows(windows_process_t& process, const wnd_t& window) {
    const live_handle_t<font_t> font = edit_window_font(process, window);
    const int64_t height = int64_t(window.client.bottom) - window.client.top;
    // Integer division drops a partial row: a 50-pixel client with 16-pixel lines shows 3 rows.
    // edit_line_height is at least 1, so the division is never by zero.
    return int32_t(std::clamp<int64_t>(height / edit_line_height(font.get()), 0, INT32_MAX));
}

int32_t last_top_line(const edit_data_t& data, int32_t rows) {
    // The largest first_line that still fills the shown rows. With 10 lines and 3 rows it is 7;
    // with fewer lines than rows it is 0.
    return int32_t(std::max<int64_t>(int64_t(data.lines.size()) - rows, 0));
}

// The scroll update: the bar's range is the lines that can come to the
// top, its page the rows shown.
void update_scroll_bar(windows_process_t& process, const live_handle_t<wnd_t>& window) {
    const edit_data_t* data = control_data<edit_data_t>(*window);
    const uint32_t style = edit_window_style(*window);
    // Missing data, or a control without both the multiline and vscroll styles, leaves the bar
    // alone.
    if (!data || !(style & edit_style::vscroll) || !(style & edit_style::multiline)) return;
    const int32_t rows = visible_rows(process, *window);
    // With sif_disablenoscroll the bar is disabled rather than hidden when the range leaves
    // nothing to scroll, for example 2 lines and 3 rows.
    send_vertical_bar_info(process, *window, sif_range_page | sif_disablenoscroll, last_top_line(*data, rows),
                           rows);
}

namespace step {
// The steps finish always runs in the fixed order layout, scroll, repaint, whatever order the bits
// are given in. Both the scroll bar and painting read the lines that layout produces.
constexpr uint32_t layout = 1;
constexpr uint32_t scroll = 2;
constexpr uint32_t repaint = 4;
constexpr uint32_t all = layout | scroll | repaint;
} // namespace step

// The common tail of the messages. The data is looked up again at each
// step: the scroll bar and the repaint reach guest code, which may have
// the control's data remade.
void finish(windows_process_t& process, const live_handle_t<wnd_t>& window, uint32_t steps) {
    if (steps & step::layout)
        if (edit_data_t* data = control_data<edit_data_t>(*window)) {
            const live_handle_t<font_t> font = edit_window_font(process, *window);
            // Besides laying out the lines, this copies the text into the window title and clamps
            // caret, selection and first_line to the new text.
            data->set_text_and_layout(*window, font.get());
        }
    if (steps & step::scroll) update_scroll_bar(process, window);
    // Painting happens here, so callers that notify the parent after finish do so once the control
    // has been redrawn.
    if (steps & step::repaint) invalidate_and_paint_client(process, window);
}

// Indexes kept in [0, length] and ordered, whatever set them.
void normalise_selection(edit_data_t& data) {
    const int32_t length = data.length();
    data.selection_start = clamp_index(data.selection_start, length);
    data.selection_end = clamp_index(data.selection_end, length);
    // Clamping comes before ordering. For example, start 9 and end 2 on a 5-character text become
    // 5 and 2, then swap to 2 and 5. The caret is only clamped, not placed inside the selection.
    if (data.selection_start > data.selection_end) std::swap(data.selection_start, data.selection_end);
    data.caret = clamp_index(data.caret, length);
}

// Erases [start, end) and puts the caret and the end at the start.
void erase_selection(edit_data_t& data) {
    normalise_selection(data);
    // The count is never negative once the selection is normalised. For example, "hello" with
    // [1,3) becomes "hlo" with the caret at 1.
    data.text.erase(data.selection_start, data.selection_end - data.selection_start);
    data.caret = data.selection_start;
    data.selection_end = data.selection_start;
}

void collapse_on_caret(edit_data_t& data) {
    // Leaves an empty selection at the caret. The callers use it after moving the caret without
    // shift and after editing.
    data.selection_start = data.caret;
    data.selection_end = data.caret;
}

// The process's ding: "wav\ding.wav" from the program's files, when it had
// one.
void ding(windows_process_t& process) {
    // Does nothing when no ding sound was loaded. snd_memory makes PlaySoundA treat the value as a
    // sound image in memory, not as a file name.
    if (process.winmm_state->ding_sound) PlaySoundA(process, process.winmm_state->ding_sound, 0, snd_memory);
}

bool held(const windows_process_t& process, uint32_t key) {
    // A key is down when the high bit of its key-state byte is set.
    return (process.user_state->key_state[key] & 0x80) != 0;
}

void key_down(windows_process_t& process, edit_data_t& data, uint32_t style, uint32_t key) {
    // Shift comes from the process's key state at the time of handling, not from the message.
    const bool shift = held(process, vk_shift);
    const bool readonly = (style & edit_style::readonly) != 0;
    // Normalising first makes length and the caret safe to use as erase positions below.
    normalise_selection(data);
    const int32_t length = data.length();
    switch (key) {
    case vk_back:
        if (readonly) break;
        if (data.has_selection()) {
            erase_selection(data);
        } else if (data.caret != 0) {
            --data.caret;
            collapse_on_caret(data);
            data.text.erase(data.caret, 1);
        }
        break;
    case vk_delete:
        if (readonly) break;
        if (data.has_selection()) {
            erase_selection(data);
        } else if (data.caret != length) {
            collapse_on_caret(data);
            data.text.erase(data.caret, 1);
        }
        break;
    case vk_end:
        // With shift, selects from the caret to the end: caret 2 in a 5-character text gives
        // [2,5]. Without shift, the selection collapses at the end.
        data.selection_start = shift ? data.caret : length;
        data.selection_end = length;
        data.caret = length;
        break;
    case vk_home:
        // With shift, selects [0, caret]. Without shift, leaves an empty selection at 0.
        data.selection_end = shift ? data.caret : 0;
        data.selection_start = 0;
        data.caret = 0;
        break;
    case vk_left:
        if (shift) {
            // Moves one left and grows or shrinks the selection at the matching edge. [2,5] with
            // the caret at 5 becomes [2,4]. With the caret at 2, it becomes [1,5].
            data.caret = clamp_index(int64_t(data.caret) - 1, length);
            if (data.caret < data.selection_start)
                data.selection_start = data.caret;
            else if (data.caret < data.selection_end)
                data.selection_end = data.caret;
        } else if (data.caret != 0) {
            // Without shift the caret steps left and the selection collapses. At index 0 the
            // selection is left untouched.
            data.caret = clamp_index(int64_t(data.caret) - 1, length);
            collapse_on_caret(data);
        }
        break;
    case vk_right:
        if (shift) {
            // Mirrors shift-left. [2,5] with the caret at 2 becomes [3,5]. With the caret at 5, it
            // becomes [5,6] when a sixth character exists.
            data.caret = clamp_index(int64_t(data.caret) + 1, length);
            if (data.caret > data.selection_end)
                data.selection_end = data.caret;
            else if (data.caret > data.selection_start)
                data.selection_start = data.caret;
        } else if (data.caret != length) {
            data.caret = clamp_index(int64_t(data.caret) + 1, length);
            collapse_on_caret(data);
        }
        break;
    // Copy, paste, cut and undo: there is no clipboard and no undo.
    case 'C':
    case 'V':
    case 'X':
    case 'Z': break;
    default:
        // Any other key pressed while Ctrl is held dings, including Ctrl with an arrow, Home, End,
        // Backspace or Delete, since those cases break before reaching here. Plain keys are
        // ignored.
        if (held(process, vk_control)) ding(process);
        break;
    }
}

void typed(windows_process_t& process, edit_data_t& data, uint32_t code) {
    // A typed character replaces the selection, so the erase can take the length below the limit
    // before it is checked.
    if (data.has_selection()) erase_selection(data);
    normalise_selection(data);
    // Equality, not "at least": a text made longer by WM_SETTEXT can still
    // be typed into.
    if (data.limit == 0 || uint32_t(data.length()) != data.limit) {
        // With a limit of 5, "abcd" plus "e" gives "abcde" with the caret at 5. The next character
        // dings instead.
        wstring_insert(data.text, data.caret, char16_t(code));
        ++data.caret;
    } else {
        ding(process);
    }
    collapse_on_caret(data);
}

void replace_selection(windows_process_t& process, edit_data_t& data, uint32_t string) {
    if (data.has_selection()) erase_selection(data);
    normalise_selection(data);
    // A null pointer inserts nothing, but any selection has already been erased.
    const qel::wstring_t inserted = string ? read_guest_string_a(process, string) : qel::wstring_t();
    const int32_t length = data.length();
    int64_t at = data.caret;
    if (at < 0) at += length;
    at = clamp_index(at, length);
    data.text.insert(size_t(at), inserted);
    // The caret lands after the inserted text: caret 3 plus "xy" gives 5.
    data.caret = clamp_index(at + int64_t(inserted.size()), data.length());
    collapse_on_caret(data);
}

void set_selection(edit_data_t& data, uint32_t start, uint32_t end) {
    // A start of -1 clears the selection to [0,0], whatever the end is.
    if (start == 0xFFFFFFFF) {
        data.selection_start = data.selection_end = 0;
        return;
    }
    // Taken unsigned, as Windows does: an end of -1 (or any index past the
    // text) is the text's end; then ordered.
    const int32_t length = data.length();
    // With length 4, start 2 and end 0xFFFFFFFF give [2,4], and start 3 and end 1 give [1,3].
    const int32_t a = int32_t(std::min<uint32_t>(start, uint32_t(length)));
    const int32_t b = int32_t(std::min<uint32_t>(end, uint32_t(length)));
    data.selection_start = std::min(a, b);
    data.selection_end = std::max(a, b);
}

void vertical_scroll(windows_process_t& process, const live_handle_t<wnd_t>& window, edit_data_t& data,
                     uint32_t wparam) {
    const int32_t rows = visible_rows(process, *window);
    int64_t line = data.first_line;
    // The low word is the scroll code. For the thumb codes, the high word is the position.
    switch (wparam & 0xFFFF) {
    case sb_lineup: line -= 1; break;
    case sb_linedown: line += 1; break;
    case sb_pageup: line -= rows; break;
    case sb_pagedown: line += rows; break;
    case sb_thumbposition:
    case sb_thumbtrack: line = wparam >> 16; break;
    case sb_top: line = 0; break;
    // This asks for the last line, but the clamp below limits it to last_top_line, so the last
    // full page shows.
    case sb_bottom: line = int64_t(data.lines.size()) - 1; break;
    default: break;
    }
    // With 10 lines and 3 rows, SB_BOTTOM gives 7 and SB_LINEUP from 0 gives 0. The bar and the
    // paint follow. No layout is needed, because only the view moves.
    data.first_line = int32_t(std::clamp<int64_t>(line, 0, last_top_line(data, rows)));
    SetScrollPos(process, window.handle, sb_vert, data.first_line, 1);
    invalidate_and_paint_client(process, window);
}

void mouse_drag(windows_process_t& process, const live_handle_t<wnd_t>& window, uint32_t message,
                uint32_t lparam) {
    // Acts only while this window holds the capture that WM_LBUTTONDOWN set. Other mouse moves are
    // ignored.
    if (GetCapture(process) != window.handle) return;
    edit_data_t* data = control_data<edit_data_t>(*window);
    if (!data) return;
    // The halves are read as signed 16-bit values, so points left of or above the client area have
    // negative coordinates.
    const point_t p{int16_t(lparam & 0xFFFF), int16_t(lparam >> 16)};
    const int32_t at = edit_char_from_point(process, *window, *data, p);
    data->caret = at;
    // The selection runs from the anchor to the mouse in either direction, and the caret follows
    // the mouse.
    data->selection_start = std::min(at, data->anchor);
    data->selection_end = std::max(at, data->anchor);
    // Button-up and WM_CANCELMODE end the drag. Mouse moves keep the capture.
    if (message != wm_mousemove) ReleaseCapture(process);
    finish(process, window, step::all);
}

} // namespace

// --- Shared pieces ---

uint32_t edit_window_style(const wnd_t& window) {
    return window.longs.size() >= longs_for_style ? window.style() : 0;
}

live_handle_t<font_t> edit_window_font(windows_process_t& process, const wnd_t& window) {
    return control_font(process, window);
}

int32_t edit_line_height(const font_t* font) {
    // With no raster font or header the height is 1, which keeps every division by the line height
    // defined.
    if (!font || !font->raster_font || !font->raster_font->header) return 1;
    return std::max<int32_t>(font->raster_font->header->height, 1);
}

rect_t edit_text_rect(const wnd_t& window) {
    rect_t t = client_box(window);
    // With a border, left and top become the fixed values 2 and 1, not offsets from the box's own
    // corner. A 100×20 box gives {2,1,98,19}.
    if (edit_window_style(window) & edit_style::border) t = {2, 1, t.right - 2, t.bottom - 1};
    return t;
}

int32_t edit_line_left(uint32_t style, const rect_t& text_rect, int32_t width) {
    int64_t x = text_rect.left;
    if (style & edit_style::center)
        x = int64_t(text_rect.left) + (int64_t(text_rect.right) - text_rect.left) / 2 - width / 2;
    else if (style & edit_style::right)
        x = int64_t(text_rect.right) - width;
    return int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
}

int64_t edit_run_width(const font_t& font, const qel::wstring_t& text, int64_t from, int64_t to) {
    const int64_t length = int64_t(text.size());
    int64_t sum = 0;
    // A negative from starts at 0. The sum stops at to, at the text's end or at a NUL code unit,
    // whichever comes first.
    for (int64_t i = std::clamp<int64_t>(from, 0, length); i < to && i < length && text[size_t(i)] != 0; ++i)
        sum += font.char_width(text[size_t(i)]);
    return sum;
}

int32_t edit_char_from_point(windows_process_t& process, const wnd_t& window, const edit_data_t& data,
                             point_t point) {
    // No lines means the last layout had no font, so every point maps to index 0.
    if (data.lines.empty()) return 0;
    const live_handle_t<font_t> font = edit_window_font(process, window);
    if (!font) return 0;
    const rect_t t = edit_text_rect(window);
    // Rows count from the text rectangle's top and are added to first_line. The clamp maps a point
    // below the last line onto the last line and a point above the first onto the first.
    const int64_t row = (int64_t(point.y) - t.top) / edit_line_height(font.get());
    const int64_t count = int64_t(data.lines.size());
    const text_line_t& line = data.lines[size_t(std::clamp<int64_t>(data.first_line + row, 0, count - 1))];
    const int64_t x = point.x;
    const int64_t x0 = edit_line_left(edit_window_style(window), t, line.width);
    const int32_t length = data.length();
    // A point left of the line's start maps to the line's first character.
    if (x < x0) return clamp_index(line.first, length);
    int64_t edge = x0;
    for (int64_t i = line.first; i <= int64_t(line.last); ++i) {
        const int64_t left = edge;
        // Indexes past the text are measured as NUL, so the step past a line's end still has a
        // width.
        edge += font->char_width(i < length ? data.text[size_t(i)] : u'\0');
        if (edge >= x) {
            // Half-way or nearer the left edge: before the character.
            const int64_t at = x - left <= edge - x ? i : i + 1;
            return clamp_index(at, length);
        }
    }
    // A point right of the line maps after its last character. The clamp keeps the last line's
    // answer at the text's length.
    return clamp_index(int64_t(line.last) + 1, length);
}

void edit_data_t::set_text_and_layout(wnd_t& window, const font_t* font) {
    // Copying the text into the title lets the default WM_GETTEXT return it.
    window.title = text;
    // DT_NOPREFIX: an "&" in typed text is a character like any other, and
    // painting draws it; measured as a prefix mark it would make every
    // width after it wrong.
    uint32_t flags = dt_noprefix;
    if (!(edit_window_style(window) & edit_style::multiline)) flags |= dt_singleline;
    if (font)
        font->layout_text(text, lines, window.client.right - window.client.left, flags);
    else
        lines.clear();
    const int32_t n = length();
    // These clamps only lower the values. They do not order the start and end of the selection.
    caret = clamp_index(caret, n);
    selection_start = clamp_index(selection_start, n);
    selection_end = clamp_index(selection_end, n);
    // A first_line past the lines, or below 0, moves to the last line (or 0 when there are none),
    // not to the top.
    if (int64_t(first_line) >= int64_t(lines.size()) || first_line < 0)
        first_line = int32_t(std::max<int64_t>(int64_t(lines.size()) - 1, 0));
}

// --- The procedure ---

uint32_t __EditWndProc(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                       uint32_t lparam) {
    live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) return DefWindowProcA(process, window, message, wparam, lparam);
    // The data is made before anything else and takes the creation title as its text. Returning 1
    // lets creation go on.
    if (message == wm_nccreate) {
        edit_data_t& data = make_control_data<edit_data_t>(*w);
        data.text = w->title;
        finish(process, w, step::all);
        return 1;
    }
    edit_data_t* data = control_data<edit_data_t>(*w);
    // Messages that arrive before WM_NCCREATE made the data go to the default procedure.
    if (!data) return DefWindowProcA(process, window, message, wparam, lparam);
    const uint32_t style = edit_window_style(*w);
    switch (message) {
    case wm_size: finish(process, w, step::all); return 0;
    case wm_windowposchanged: {
        // Layout and scroll bar are updated now. The repaint waits for the invalidation below.
        finish(process, w, step::layout | step::scroll);
        // Painted when the queue gets to it, not now.
        w->update_region.set_empty();
        rgn_t whole;
        whole.set_rect(client_box(*w));
        // The whole client box is marked for the next WM_PAINT after any pending region is
        // discarded.
        invalidate_window(process, w, whole, false);
        return 0;
    }
    case wm_setfocus:
        // Focus selects the whole text with the caret at its end. A click's handler then replaces
        // this selection.
        data->selection_start = 0;
        data->selection_end = data->length();
        data->caret = data->length();
        data->flags |= edit_data_t::focused;
        SetTimer(process, window, caret_timer, caret_period, 0);
        finish(process, w, step::repaint);
        return 0;
    case wm_killfocus:
        // With focused cleared, the repaint drops the caret and the highlight.
        KillTimer(process, window, caret_timer);
        data->flags &= ~edit_data_t::focused;
        finish(process, w, step::repaint);
        return 0;
    case wm_enable:
        // While disabled, keys and characters are ignored, but the mouse still works.
        if (wparam == 0)
            data->flags |= edit_data_t::disabled;
        else
            data->flags &= ~edit_data_t::disabled;
        finish(process, w, step::repaint);
        return 0;
    case wm_settext: {
        // A null lparam sets empty text. The caret and an empty selection go to the end,
        // first_line to 0, and no EN_CHANGE is sent.
        qel::wstring_t text = lparam ? read_guest_string_a(process, lparam) : qel::wstring_t();
        w->title = text;
        data->text = std::move(text);
        data->first_line = 0;
        data->caret = data->selection_start = data->selection_end = data->length();
        finish(process, w, step::all);
        return 0;
    }
    case wm_paint: paint_edit(process, w); return 0;
    case wm_setfont: {
        // The default procedure stores the font first, so the layout measures with the new font.
        // Its result is returned.
        const uint32_t result = DefWindowProcA(process, window, message, wparam, lparam);
        finish(process, w, step::all);
        return result;
    }
    case wm_nccalcsize: return control_nccalcsize(process, *w, wparam, lparam, 0);
    case wm_ncpaint: {
        const uint32_t hdc = GetDCEx(process, window, wparam, dcx_window_cache_intersectrgn);
        // The border is drawn only when the DC is live and has a drawing row. The DC is released
        // either way.
        if (live_handle_t<dc_t> dc(process.handles, hdc); dc && dc->drawing_row) {
            rect_t r{0, 0, w->width, w->height};
            draw_control_border(process, w, *dc, r);
        }
        ReleaseDC(process, window, hdc);
        return 0;
    }
    case wm_getdlgcode: return dialog_code;
    case em_getsel:
        // Each guest pointer is written only when it is nonzero, and the message returns 0.
        if (wparam) process.cpu->write_linear32(wparam, uint32_t(data->selection_start));
        if (lparam) process.cpu->write_linear32(lparam, uint32_t(data->selection_end));
        return 0;
    case em_setsel:
        // The caret stays where it is.
        set_selection(*data, wparam, lparam);
        // Only a repaint is needed: the text and lines are unchanged.
        finish(process, w, step::repaint);
        return 0;
    case em_linescroll: {
        const int32_t rows = visible_rows(process, *w);
        // lparam is read as a signed line count and wparam is ignored. first_line 2 with lparam −5
        // gives 0.
        data->first_line = int32_t(
            std::clamp<int64_t>(int64_t(data->first_line) + int32_t(lparam), 0, last_top_line(*data, rows)));
        finish(process, w, step::scroll | step::repaint);
        return 0;
    }
    case em_scrollcaret:
        normalise_selection(*data);
        // Only keeps first_line on an existing line: first_line 8 with 5 lines becomes 4.
        if (int64_t(data->first_line) >= int64_t(data->lines.size()))
            data->first_line = int32_t(std::max<int64_t>(int64_t(data->lines.size()) - 1, 0));
        finish(process, w, step::scroll | step::repaint);
        return 0;
    // Empty text with no lines still reports one line.
    case em_getlinecount: return uint32_t(std::max<size_t>(data->lines.size(), 1));
    case em_replacesel: {
        // The copy is compared afterwards, so EN_CHANGE is sent only if the text really differs.
        // Replacing "ab" with "ab" sends none.
        const qel::wstring_t before = data->text;
        replace_selection(process, *data, lparam);
        const bool changed = data->text != before;
        finish(process, w, step::all);
        if (changed) notify_parent(process, *w, en_change);
        return 0;
    }
    case em_limittext:
        // A nonzero wparam is stored as it is. Text already longer than the limit is left as it
        // is.
        data->limit = wparam != 0                       ? wparam
                      : (style & edit_style::multiline) ? no_limit_multi
                                                        : no_limit_single;
        return 0;
    case wm_keydown: {
        // A disabled control ignores keys. Readonly is checked inside key_down, so caret movement
        // still works.
        if (data->flags & edit_data_t::disabled) return 0;
        const qel::wstring_t before = data->text;
        key_down(process, *data, style, wparam);
        const bool changed = data->text != before;
        finish(process, w, step::all);
        if (changed) notify_parent(process, *w, en_change);
        return 0;
    }
    case wm_char:
        if ((data->flags & edit_data_t::disabled) || (style & edit_style::readonly)) return 0;
        // Control characters are dropped here. Backspace edits through WM_KEYDOWN instead. A
        // carriage return is inserted only in a multi-line control.
        if (wparam < 0x20 && !(wparam == '\r' && (style & edit_style::multiline))) return 0;
        {
            const qel::wstring_t before = data->text;
            typed(process, *data, wparam);
            const bool changed = data->text != before;
            finish(process, w, step::all);
            if (changed) notify_parent(process, *w, en_change);
        }
        return 0;
    case wm_timer:
        if (wparam == caret_timer) {
            // Flips between 0 and 1. The repaint draws the caret when the phase is 1 and the
            // control shows it.
            data->caret_phase ^= 1;
            finish(process, w, step::repaint);
        }
        return 0;
    case wm_vscroll: vertical_scroll(process, w, *data, wparam); return 0;
    case wm_lbuttondown: {
        // Works while disabled too. The focus comes first: its WM_SETFOCUS
        // selects everything, and the click then places the caret. No
        // repaint: the next caret tick shows it.
        SetFocus(process, window);
        // SetFocus runs WM_SETFOCUS, which can reach guest code, so the data is looked up again.
        data = control_data<edit_data_t>(*w);
        if (!data) return 0;
        const point_t p{int16_t(lparam & 0xFFFF), int16_t(lparam >> 16)};
        const int32_t at = edit_char_from_point(process, *w, *data, p);
        // The anchor is set here too, so a drag selects from the clicked character.
        data->caret = data->selection_start = data->selection_end = data->anchor = at;
        // The capture routes later moves and the button-up to this window, and mouse_drag checks
        // for it.
        SetCapture(process, window);
        return 0;
    }
    case wm_mousemove:
    case wm_lbuttonup:
    case wm_cancelmode: mouse_drag(process, w, message, lparam); return 0;
    default: break;
    }
    // Known but unserved EM_ messages stop there and return 0. Anything else goes to the default
    // procedure.
    if (stop_on_unserved(process, unserved, message, wparam, lparam)) return 0;
    return DefWindowProcA(process, window, message, wparam, lparam);
}

} // namespace windows
