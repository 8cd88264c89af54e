// The "Edit" control's state and the pieces its procedure (edit.cpp) and
// its painting (edit_paint.cpp) share: the text rectangle, where a line
// starts in it, and the font the control measures with.
#pragma once

#include <cstdint>
#include <vector>

#include "qel/string.h"
#include "windows/core/handles.h"
#include "windows/gdi/gdi_types.h"
#include "windows/gdi/text_layout.h"
#include "windows/user/window.h"

namespace windows {

class windows_process_t;
class font_t;

namespace edit_style {
inline constexpr uint32_t center = 0x1;
inline constexpr uint32_t right = 0x2;
inline constexpr uint32_t multiline = 0x4;
inline constexpr uint32_t readonly = 0x800;
inline constexpr uint32_t border = 0x00800000;
inline constexpr uint32_t vscroll = 0x00200000;
} // namespace edit_style

// Made by the procedure on WM_NCCREATE. Every index is a character index
// into `text`; between messages caret and selection lie in [0, length] with
// start <= end (the first layout clamps the new control's end of 1,000,000,
// so it starts with its whole text selected).
class edit_data_t : public wnd_t::extra_t {
public:
    static constexpr uint32_t disabled = 1;
    static constexpr uint32_t focused = 4;

    uint32_t flags = 0;
    // The line shown at the top: the vertical scroll position.
    int32_t first_line = 0;
    int32_t caret = 0;
    int32_t selection_start = 0;
    int32_t selection_end = 1000000;
    // Where the mouse button went down; mouse selections run from it.
    int32_t anchor = 0;
    // The caret shows while this is 1; the caret timer flips it.
    uint8_t caret_phase = 0;
    // The longest text typing makes; 0 is no limit.
    uint32_t limit = 0x7FFF;
    qel::wstring_t text;
    std::vector<text_line_t> lines;
    // The one record painting draws part of a line with.
    std::vector<text_line_t> scratch;

    int32_t length() const { return int32_t(text.size()); }
    bool has_selection() const { return selection_start != selection_end; }
    // Focused and enabled: the caret and the highlight show.
    bool shows_caret() const { return (flags & focused) && !(flags & disabled); }

    // The window's title becomes the text; the text is laid out at the
    // client width in `font` (cleared without one); caret and selection are
    // lowered to the length and the first line kept on a line.
    void set_text_and_layout(wnd_t& window, const font_t* font);
};

uint32_t edit_window_style(const wnd_t& window);

// The WM_SETFONT font, or SYSTEM_FONT when that handle names no font.
live_handle_t<font_t> edit_window_font(windows_process_t& process, const wnd_t& window);

// The font's line height: its raster font's cell height (at least 1).
int32_t edit_line_height(const font_t* font);

// Where the text goes: the client area, less 2 left and right and 1 at the
// top and bottom with WS_BORDER.
rect_t edit_text_rect(const wnd_t& window);

// The left edge of a line `width` pixels wide in the text rectangle, by the
// alignment style (ES_CENTER before ES_RIGHT).
int32_t edit_line_left(uint32_t style, const rect_t& text_rect, int32_t width);

// The summed advances of characters [from, to) of the text (`from` limited
// to the length); the run stops at a NUL code unit and at the text's end.
int64_t edit_run_width(const font_t& font, const qel::wstring_t& text, int64_t from, int64_t to);

// The character a client point falls on, placed as painting shows the
// lines: rows counted from the first visible line, columns from the line's
// start in the text rectangle.
int32_t edit_char_from_point(windows_process_t& process, const wnd_t& window, const edit_data_t& data,
                             point_t point);

// WM_PAINT: background, visible lines, selection and caret.
void paint_edit(windows_process_t& process, const live_handle_t<wnd_t>& window);

} // namespace windows
