// WM_PAINT of the "Edit" class: the background from the parent's brush,
// the whole lines the client area holds in the window's font, the
// selection in fixed highlight colours and the blinking caret, both only
// while the control has the focus.
#include <algorithm>

#include "windows/controls/control_framework.h"
#include "windows/controls/edit.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/gdi.h"
#include "windows/core/win_constants/messages.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/raster_fonts.h"
#include "windows/gdi/stock_objects.h"

namespace windows {

namespace {

constexpr uint32_t opaque_alpha = 0xFF000000;

// The selection's colour: navy where the display has a palette, else the
// highlight of the classic scheme. The latter is given without alpha; the
// background behind the selected text is the same colour opaque.
uint32_t highlight_colour(const windows_process_t& process) {
    const uint32_t bpp = process.machine ? process.machine->display_mode.bits_per_pixel : 32;
    return bpp <= 8 ? 0xFF000080 : 0x000A246A;
}

live_handle_t<pen_t> stock_black_pen(windows_process_t& process) {
    const auto& stock = process.handles->stock_objects;
    if (stock.size() > black_pen && stock[black_pen])
        return live_handle_t<pen_t>(process.handles, stock[black_pen].handle);
    return {};
}

rect_t with_left(rect_t r, int64_t left) {
    r.left = int32_t(std::clamp<int64_t>(left, INT32_MIN, INT32_MAX));
    return r;
}

// One visible line whose characters the selection touches: the unselected
// head and tail in the DC's colours, then the selected middle in white on
// the highlight.
void draw_selected_line(windows_process_t& process, dc_t& dc, edit_data_t& data, const font_t& font,
                        const text_line_t& line, const rect_t& l) {
    const drawing_ops_t& row = *dc.drawing_row;
    const int64_t first = line.first;
    const int64_t last = line.last;
    const int64_t start = data.selection_start;
    const int64_t end = data.selection_end;
    rect_t s{l.left, l.top, int32_t(std::clamp<int64_t>(int64_t(l.left) + line.width, INT32_MIN, INT32_MAX)),
             l.bottom};
    text_line_t& part = data.scratch[0];
    if (first < start) {
        part = line;
        part.last = uint32_t(start - 1);
        row.draw_text_lines(dc, l, data.text, data.scratch, 0, dt_noprefix);
        s = with_left(s, int64_t(s.left) + edit_run_width(font, data.text, first, start));
    }
    if (end <= last) {
        part = line;
        part.first = int32_t(end);
        const rect_t tail = with_left(l, int64_t(l.left) + edit_run_width(font, data.text, first, end));
        row.draw_text_lines(dc, tail, data.text, data.scratch, 0, dt_noprefix);
        s.right = tail.left;
    }
    const uint32_t colour = highlight_colour(process);
    row.fill_solid(dc, s, colour);
    part = line;
    part.first = int32_t(std::max(first, start));
    part.last = uint32_t(std::min(last + 1, end) - 1);
    const uint32_t text_colour = dc.text_colour;
    const uint32_t background_colour = dc.background_colour;
    dc.text_colour = control_colour::highlight;
    dc.background_colour = colour | opaque_alpha;
    row.draw_text_lines(dc, s, data.text, data.scratch, 0, dt_noprefix);
    dc.text_colour = text_colour | opaque_alpha;
    dc.background_colour = background_colour | opaque_alpha;
}

} // namespace

void paint_edit(windows_process_t& process, const live_handle_t<wnd_t>& window) {
    paint_control(process, window.handle, [&](dc_t& dc, uint32_t dc_handle) {
        const edit_data_t* before = control_data<edit_data_t>(*window);
        if (!before) return;
        const uint32_t style = edit_window_style(*window);
        // A 16-bit program's read-only or disabled edit is asked for as any
        // other: its parents answer only WM_CTLCOLOREDIT.
        const bool greyed =
            ((before->flags & edit_data_t::disabled) || (style & edit_style::readonly)) && !process.is_16bit;
        live_handle_t<brush_t> brush =
            control_brush(process, window->parent_handle(), greyed ? wm_ctlcolorstatic : wm_ctlcoloredit,
                          dc_handle, window.handle);
        dc.fill_rect(client_box(*window), std::move(brush));
        // The parent's answer ran guest code, which may have had the data
        // remade.
        edit_data_t* data = control_data<edit_data_t>(*window);
        if (!data || !dc.drawing_row) return;
        const live_handle_t<font_t> font = edit_window_font(process, *window);
        if (!font) return;
        live_handle_t<font_t> previous = dc.select_font(edit_window_font(process, *window));
        const drawing_ops_t& row = *dc.drawing_row;
        const int32_t h = edit_line_height(font.get());
        const rect_t t = edit_text_rect(*window);
        const bool shows = data->shows_caret();
        const bool caret_on = shows && data->caret_phase == 1;

        if (data->lines.empty() && caret_on)
            dc.draw_line(t.left, t.top, t.left, t.top + h, stock_black_pen(process));
        data->scratch.resize(1);

        // Whole rows of the client area (not of the text rectangle).
        const int64_t client_height = int64_t(window->client.bottom) - window->client.top;
        const int64_t count = int64_t(data->lines.size());
        const int64_t end =
            std::min<int64_t>(int64_t(data->first_line) + std::max<int64_t>(client_height / h, 0), count);
        for (int64_t i = std::max<int64_t>(data->first_line, 0); i < end; ++i) {
            const text_line_t line = data->lines[size_t(i)];
            const int32_t top = t.top + int32_t(h * (i - data->first_line));
            const rect_t l{edit_line_left(style, t, line.width), top, t.right, top + h};
            const bool selected = shows && data->selection_start < data->selection_end &&
                                  data->selection_end > line.first &&
                                  int64_t(data->selection_start) <= int64_t(line.last);
            if (selected)
                draw_selected_line(process, dc, *data, *font, line, l);
            else
                row.draw_text_lines(dc, l, data->text, data->lines, uint32_t(i), dt_noprefix);
            const bool caret_here = data->caret >= line.first &&
                                    (i == count - 1 || data->caret < data->lines[size_t(i + 1)].first);
            if (caret_on && caret_here) {
                const int64_t x = l.left + edit_run_width(*font, data->text, line.first, data->caret);
                const int32_t cx = int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
                dc.draw_line(cx, l.top, cx, l.bottom, stock_black_pen(process));
            }
        }
        dc.select_font(std::move(previous));
    });
}

} // namespace windows
