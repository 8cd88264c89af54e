// The common controls "msctls_progress32" (a row of blocks in a sunken box)
// and "SysAnimate32" (an empty sunken box: it plays nothing, and its ACM_
// messages go to DefWindowProcA).
#include <algorithm>

#include "i386/i386.h"
#include "windows/controls/control_framework.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/controls.h"
#include "windows/core/win_constants/messages.h"
#include "windows/gdi/dc.h"
#include "windows/user/user_ui_api.h"

namespace windows {

namespace {

constexpr uint32_t clr_default = 0xFF000000;
constexpr uint32_t default_bar_colour = 0xFF000080;

struct progress_values_t {
    int32_t min = 0;
    int32_t max = 100;
    int32_t pos = 0;
    int32_t step = 10;
    uint32_t bar_colour = default_bar_colour;
    uint32_t background_colour = control_colour::face;
};

class progress_data_t : public wnd_t::extra_t, public progress_values_t {};

class animate_data_t : public wnd_t::extra_t {
public:
    uint32_t background_colour = control_colour::face;
};

// max above the range, else min below it; an inverted range answers max
// first.
int32_t clamp(const progress_values_t& d, int64_t v) {
    if (v > d.max) return d.max;
    if (v < d.min) return d.min;
    return int32_t(v);
}

// COLORREF 00BBGGRRh and the stored 00RRGGBBh turn into each other by
// exchanging red and blue.
uint32_t swap_red_blue(uint32_t c) {
    return (c & 0xFF00FF00) | (c & 0xFF) << 16 | (c >> 16 & 0xFF);
}

uint32_t set_colour(uint32_t& colour, uint32_t fallback, uint32_t colorref) {
    const uint32_t previous = colour == fallback ? clr_default : swap_red_blue(colour);
    colour = colorref == clr_default ? fallback : swap_red_blue(colorref);
    return previous;
}

uint32_t range_answer(int32_t old_min, int32_t old_max) {
    return uint32_t(old_max) << 16 | (uint32_t(old_min) & 0xFFFF);
}

void paint_sunken_box(dc_t& dc, const rect_t& r, uint32_t background) {
    dc.drawing_row->draw_frame(dc, r, control_colour::shadow, control_colour::highlight);
    dc.drawing_row->fill_solid(dc, {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, background);
}

// Paints from a copy of the values: BeginPaint's messages may reach guest
// code, which may replace the window's data.
void paint_progress(windows_process_t& process, const live_handle_t<wnd_t>& w, const progress_values_t d) {
    paint_control(process, w.handle, [&](dc_t& dc, uint32_t) {
        const rect_t box = client_box(*w);
        const int64_t width = box.right;
        const int64_t height = box.bottom;
        paint_sunken_box(dc, box, d.background_colour);
        // An empty range reaches no block.
        if (d.max == d.min) return;
        // 64-bit: (pos - min) x (W - 4) overflows 32 bits for wide ranges,
        // and a position left outside a later range divides INT_MIN by -1.
        // The inner width is held below 2^30 so that the product stays in 64
        // bits for any range; blocks past that never show on a screen.
        const int64_t inner = std::min<int64_t>(width - 4, int64_t(1) << 30);
        int64_t end = 2 + (int64_t(d.pos) - d.min) * inner / (int64_t(d.max) - d.min);
        // No block beyond the bar {2, 2, W - 2, H - 2}, whatever the
        // position says.
        end = std::min<int64_t>(end, width - 2);
        if (end <= 9) return;
        // Only the blocks that the clip region can show are drawn: a window
        // may be far wider than the screen.
        int64_t first = 0;
        int64_t last = (end - 10) / 8;
        if (dc.clip_region && !dc.clip_region->empty()) {
            const int64_t left = int64_t(dc.clip_region->bounds.left) - dc.origin.x;
            const int64_t right = int64_t(dc.clip_region->bounds.right) - dc.origin.x;
            first = std::max<int64_t>(first, (left - 9) / 8);
            last = std::min<int64_t>(last, (right - 3) / 8);
        }
        for (int64_t k = first; k <= last; ++k)
            dc.drawing_row->fill_solid(dc, {int32_t(3 + 8 * k), 2, int32_t(9 + 8 * k), int32_t(height - 2)},
                                       d.bar_colour);
    });
}

} // namespace

uint32_t __ProgressWndProc(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                           uint32_t lparam) {
    live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) return process.DefWindowProcA(window, message, wparam, lparam);
    if (message == wm_nccreate) {
        make_control_data<progress_data_t>(*w);
        return 1;
    }
    progress_data_t* d = control_data<progress_data_t>(*w);
    if (!d) return process.DefWindowProcA(window, message, wparam, lparam);
    const rect_t c = client_box(*w);
    const rect_t bar{2, 2, c.right - 2, c.bottom - 2};
    // The object stays while the window does, but a repaint may run guest
    // code that destroys the window: nothing is read after it.
    auto repaint_bar = [&] { process.invalidate_and_paint(w, bar); };
    switch (message) {
    case wm_enable: invalidate_and_paint_client(process, w); return 0;
    case wm_paint: paint_progress(process, w, static_cast<const progress_values_t&>(*d)); return 0;
    case wm_getdlgcode: return 0;
    case pbm_setrange:
    case pbm_setrange32: {
        const uint32_t answer = range_answer(d->min, d->max);
        if (message == pbm_setrange) {
            d->min = int32_t(lparam & 0xFFFF);
            d->max = int32_t(lparam >> 16);
        } else {
            d->min = int32_t(wparam);
            d->max = int32_t(lparam);
        }
        repaint_bar();
        return answer;
    }
    case pbm_setpos: {
        const int32_t old = d->pos;
        d->pos = clamp(*d, int32_t(wparam));
        repaint_bar();
        return uint32_t(old);
    }
    case pbm_deltapos: {
        const int32_t old = d->pos;
        d->pos = clamp(*d, int64_t(d->pos) + int32_t(wparam));
        return uint32_t(old);
    }
    case pbm_setstep: {
        const int32_t old = d->step;
        d->step = int32_t(wparam);
        return uint32_t(old);
    }
    case pbm_stepit: {
        const int32_t old = d->pos;
        d->pos = clamp(*d, int64_t(d->pos) + d->step);
        repaint_bar();
        return uint32_t(old);
    }
    case pbm_getrange:
        if (lparam) {
            process.cpu->write_linear32(lparam, uint32_t(d->min));
            process.cpu->write_linear32(lparam + 4, uint32_t(d->max));
        }
        return uint32_t(wparam ? d->min : d->max);
    case pbm_getpos: return uint32_t(d->pos);
    case pbm_setbarcolor: {
        const uint32_t previous = set_colour(d->bar_colour, default_bar_colour, lparam);
        return previous;
    }
    case pbm_setbkcolor: return set_colour(d->background_colour, control_colour::face, lparam);
    default: return process.DefWindowProcA(window, message, wparam, lparam);
    }
}

uint32_t __AnimateWndProc(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                          uint32_t lparam) {
    live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) return process.DefWindowProcA(window, message, wparam, lparam);
    if (message == wm_nccreate) {
        make_control_data<animate_data_t>(*w);
        return 1;
    }
    animate_data_t* d = control_data<animate_data_t>(*w);
    if (!d) return process.DefWindowProcA(window, message, wparam, lparam);
    switch (message) {
    case wm_paint: {
        const uint32_t background = d->background_colour;
        paint_control(process, window,
                      [&](dc_t& dc, uint32_t) { paint_sunken_box(dc, client_box(*w), background); });
        return 0;
    }
    case wm_getdlgcode: return 0;
    default: return process.DefWindowProcA(window, message, wparam, lparam);
    }
}

} // namespace windows
