// The "Static" class: text labels, icons and bitmaps from the creating
// module's resources, filled rectangles, frames and etched lines.
#include <algorithm>
#include <optional>
#include <tuple>

#include "i386/i386.h"
#include "machine/system.h"
#include "windows/controls/control_framework.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/controls.h"
#include "windows/core/win_constants/gdi.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/styles.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/icon.h"
#include "windows/gdi/stock_objects.h"
#include "windows/user/user_api.h"
#include "windows/user/user_resource_api.h"
#include "windows/user/user_ui_api.h"
#include "windows/win16/win16_state.h"

namespace windows {

namespace {

// Any of these bits gives the control a border of its own, and then the sunken ring is not drawn.
constexpr uint32_t ws_border_or_frames = ws_border | ws_dlgframe | ws_thickframe;
// A window with fewer longs than this has no style to read; static_style then reports 0, which is
// ss_left, a plain text label.
constexpr size_t longs_for_style = 3;

// CREATESTRUCT's fields the control reads.
constexpr uint32_t createstruct_instance = 4;
// The lpszName field: for icon and bitmap statics it is the resource name handed to LoadImageA.
constexpr uint32_t createstruct_name = 36;

// The height an etched vertical line keeps: its creation size has no height
// of its own to give.
constexpr int32_t etched_line_content_height = -1;

// The images are kept by handle value and looked up at each use: a
// reference held here would point at an object that the handle table may
// destroy first when the machine stops with the window still there.
class static_data_t : public wnd_t::extra_t {
public:
    // The icon or cursor shown (also a value that names no icon, kept for
    // STM_GETICON), else the bitmap.
    uint32_t icon = 0;
    // Set only when no icon or cursor was loaded, so at most one of the two is non-zero after
    // creation.
    uint32_t bitmap = 0;
};

// Every handler reads the style through this, so a window short of longs is handled as a
// left-aligned label instead of reading past them.
uint32_t static_style(const wnd_t& w) {
    return w.longs.size() >= longs_for_style ? w.style() : 0;
}

// The ring of a sunken control that has no border of its own.
bool sunken_ring(uint32_t style) {
    // A sunken static that has its own border relies on that border: the one-pixel ring is added
    // only when none of the border bits is set.
    return (style & ss_sunken) && !(style & ws_border_or_frames);
}

// The four frame types answer WM_NCHITTEST with HTTRANSPARENT, so clicks on them reach the window
// beneath.
bool is_frame(uint32_t type) {
    return type == ss_blackframe || type == ss_grayframe || type == ss_whiteframe || type == ss_etchedframe;
}

// An icon's size as the control shows it: the mask's width and height, the
// height halved when the mask also holds the image.
std::pair<int32_t, int32_t> icon_size(const icon_t& icon) {
    return {int32_t(icon.natural_width()), int32_t(icon.natural_height())};
}

int32_t bitmap_width(const bitmap_t& b) {
    // Capped at INT32_MAX / 2 so that adding the frame size in create_static stays within int32: a
    // width of 80000000h becomes 3FFFFFFFh.
    return int32_t(std::min<uint32_t>(b.width(), INT32_MAX / 2));
}

int32_t bitmap_height(const bitmap_t& b) {
    return int32_t(std::min<uint32_t>(b.rows(), INT32_MAX / 2));
}

// Loads the image named by the CREATESTRUCT from the creating module and resizes the window to the
// image plus its frame; text, rectangle and frame types keep their created size.
void create_static(windows_process_t& process, const live_handle_t<wnd_t>& w, static_data_t& data,
                   uint32_t createstruct) {
    const uint32_t style = static_style(*w);
    const uint32_t type = style & ss_typemask;
    uint32_t instance = process.cpu->read_linear32(createstruct + createstruct_instance);
    const uint32_t name = process.cpu->read_linear32(createstruct + createstruct_name);
    // A 16-bit instance value below 10000h is mapped through the Win16 instance table; a value not
    // in the table is passed on unchanged.
    if (process.is_16bit && instance < 0x10000) {
        if (auto it = process.win16_state->instances.find(instance);
            it != process.win16_state->instances.end())
            instance = it->second;
    }
    int32_t width = 0;
    int32_t height = 0;
    // Tries an icon, then a cursor, then a bitmap, stopping at the first that loads; only the
    // bitmap is loaded at its own size.
    if (type == ss_icon) {
        live_handle_t<icon_t> icon(process.handles,
                                   LoadImageA(process, instance, name, image_icon, 32, 32, 0));
        if (!icon)
            icon.assign_handle(process.handles, LoadImageA(process, instance, name, image_cursor, 32, 32, 0));
        live_handle_t<bitmap_t> bitmap;
        if (!icon)
            bitmap.assign_handle(process.handles, LoadImageA(process, instance, name, image_bitmap, 0, 0, 0));
        // With nothing loaded both handles stay 0, the window keeps its created size and painting
        // shows only the background.
        if (!icon && !bitmap) return;
        data.icon = icon ? icon.handle : 0;
        data.bitmap = bitmap ? bitmap.handle : 0;
        // Icons and bitmaps alike are shown 32 by 32 unless ss_realsizeimage asks for the image's
        // own size.
        width = 32;
        height = 32;
        if (style & ss_realsizeimage) {
            if (icon)
                std::tie(width, height) = icon_size(*icon);
            else
                width = bitmap_width(*bitmap), height = bitmap_height(*bitmap);
        }
    } else if (type == ss_bitmap) {
        live_handle_t<bitmap_t> bitmap(process.handles,
                                       LoadImageA(process, instance, name, image_bitmap, 0, 0, 0));
        if (!bitmap) return;
        data.bitmap = bitmap.handle;
        width = bitmap_width(*bitmap);
        height = bitmap_height(*bitmap);
    } else if (type == ss_etchedvert) {
        width = 2;
        height = etched_line_content_height;
    } else {
        return;
    }
    // A zero-width image leaves the window as created.
    if (width == 0) return;
    // The content size plus what the frame takes from an empty rectangle.
    const rect_t inside = control_client_rect(style, {0, 0, 0, 0});
    const int32_t ring = sunken_ring(style) ? 1 : 0;
    const int32_t frame_x = inside.left - inside.right + 2 * ring;
    const int32_t frame_y = inside.top - inside.bottom + 2 * ring;
    // An etched vertical line keeps the height it was made with.
    if (height == etched_line_content_height) height = w->height - frame_y;
    // Changes only the size; the position and Z order stay.
    SetWindowPos(process, w.handle, 0, 0, 0, width + frame_x, height + frame_y, swp_nomove_nozorder);
}

// Text types fill with the parent's WM_CTLCOLORSTATIC brush and draw the window text; icon and
// bitmap types fill the same way and draw the image at the client's origin; frame types draw only
// lines.
void paint_static(windows_process_t& process, const live_handle_t<wnd_t>& w, const static_data_t& data) {
    // Looked up now: the brush request reaches guest code, which may
    // replace the window's data before the image is drawn.
    const live_handle_t<icon_t> icon(process.handles, data.icon);
    const live_handle_t<bitmap_t> bitmap(process.handles, data.bitmap);
    const uint32_t style = static_style(*w);
    const uint32_t type = style & ss_typemask;
    paint_control(process, w.handle, [&](dc_t& dc, uint32_t dc_handle) {
        using namespace control_colour;
        rect_t r = client_box(*w);
        const drawing_ops_t& row = *dc.drawing_row;
        switch (type) {
        case ss_left:
        case ss_center:
        case ss_right:
        case ss_simple:
        case ss_leftnowordwrap: {
            dc.fill_rect(r,
                         control_brush(process, w->parent_handle(), wm_ctlcolorstatic, dc_handle, w.handle));
            uint32_t flags = 0;
            // ss_rightjust wins over the type; ss_left and ss_simple get no alignment flag at all.
            if (style & ss_rightjust)
                flags = dt_right;
            else if (type == ss_center)
                flags = dt_center;
            else if (type == ss_right)
                flags = dt_right;
            else if (type == ss_leftnowordwrap)
                flags = dt_singleline;
            if (style & ss_noprefix) flags |= dt_noprefix;
            // Measures the text with dt_calcrect, then moves the top down by half the spare
            // height: a client 40 high with text 16 high starts drawing at 12.
            if (style & ss_centerimage) {
                rect_t t;
                draw_window_title_text(process, dc, *w, r, flags | dt_calcrect, t);
                r.top += (r.bottom - r.top - (t.bottom - t.top)) / 2;
            }
            rect_t out;
            draw_window_title_text(process, dc, *w, r, flags, out);
            break;
        }
        case ss_icon:
        case ss_bitmap:
            dc.fill_rect(r,
                         control_brush(process, w->parent_handle(), wm_ctlcolorstatic, dc_handle, w.handle));
            // An icon is drawn before a bitmap is considered; the icon's handle can be replaced by
            // STM_SETICON after creation.
            if (icon) {
                int32_t width = 32;
                int32_t height = 32;
                if (style & ss_realsizeimage) std::tie(width, height) = icon_size(*icon);
                dc.draw_icon({0, 0, width, height}, icon);
            } else if (bitmap) {
                dc.blit({0, 0, bitmap_width(*bitmap), bitmap_height(*bitmap)}, bitmap, std::nullopt, srccopy);
            }
            break;
        case ss_blackframe: row.draw_frame(dc, r, black, black); break;
        case ss_grayframe: row.draw_frame(dc, r, shadow, shadow); break;
        case ss_whiteframe: row.draw_frame(dc, r, highlight, highlight); break;
        // Two nested frames with the colours swapped: the outer one in shadow and highlight, the
        // inner one, 1 pixel in on each side, in highlight and shadow.
        case ss_etchedframe:
            row.draw_frame(dc, r, shadow, highlight);
            row.draw_frame(dc, {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, highlight, shadow);
            break;
        default: break;
        }
    });
}

// Rectangle types erase to a solid colour and frames and etched lines leave the background as it
// is; every other type asks the control itself, not its parent, for a WM_CTLCOLORDLG brush.
void erase_static(windows_process_t& process, const live_handle_t<wnd_t>& w, uint32_t dc_handle) {
    live_handle_t<dc_t> dc(process.handles, dc_handle);
    if (!dc || !dc->drawing_row) return;
    // A window short of longs is erased like a left-aligned label.
    const uint32_t type = w->longs.size() >= longs_for_style ? w->style() & ss_typemask : ss_left;
    const rect_t c = client_box(*w);
    switch (type) {
    case ss_blackrect: dc->drawing_row->fill_solid(*dc, c, control_colour::black); return;
    case ss_grayrect: dc->drawing_row->fill_solid(*dc, c, control_colour::shadow); return;
    case ss_whiterect: dc->drawing_row->fill_solid(*dc, c, control_colour::highlight); return;
    case ss_blackframe:
    case ss_grayframe:
    case ss_whiteframe:
    case ss_etchedhorz:
    case ss_etchedvert:
    case ss_etchedframe: return;
    default: dc->fill_rect(c, control_brush(process, w.handle, wm_ctlcolordlg, dc_handle, w.handle));
    }
}

} // namespace

uint32_t __StaticWndProc(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                         uint32_t lparam) {
    live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) return DefWindowProcA(process, window, message, wparam, lparam);
    // Returns 1 even when the image fails to load, so creation goes on with an empty control.
    if (message == wm_nccreate) {
        static_data_t& data = make_control_data<static_data_t>(*w);
        create_static(process, w, data, lparam);
        return 1;
    }
    static_data_t* data = control_data<static_data_t>(*w);
    // Messages that arrive before WM_NCCREATE has made the data go to the default procedure.
    if (!data) return DefWindowProcA(process, window, message, wparam, lparam);
    const uint32_t style = static_style(*w);
    switch (message) {
    case wm_enable: invalidate_and_paint_client(process, w); return 0;
    case wm_paint: paint_static(process, w, *data); return 0;
    case wm_erasebkgnd: erase_static(process, w, wparam); return 0;
    case wm_nccalcsize: return control_nccalcsize(process, *w, wparam, lparam, sunken_ring(style) ? 1 : 0);
    case wm_nchittest:
        if (is_frame(style & ss_typemask)) return httransparent;
        return DefWindowProcA(process, window, message, wparam, lparam);
    case wm_ncpaint: {
        const uint32_t hdc = GetDCEx(process, window, wparam, 0x40083);
        if (live_handle_t<dc_t> dc(process.handles, hdc); dc && dc->drawing_row) {
            rect_t r{0, 0, w->width, w->height};
            // The sunken ring takes the outermost pixel, and the control's own border is drawn
            // inside it.
            if (sunken_ring(style)) {
                dc->drawing_row->draw_frame(*dc, r, control_colour::shadow, control_colour::highlight);
                r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
            }
            draw_control_border(process, w, *dc, r);
        }
        // Released even when the DC could not be found or has no drawing row.
        ReleaseDC(process, window, hdc);
        return 0;
    }
    case wm_getdlgcode: return dlgc_static;
    // Only stores the new value: the control is neither repainted nor resized, and the previous
    // value is returned as it was kept.
    case stm_seticon: {
        const uint32_t previous = data->icon;
        data->icon = wparam;
        return previous;
    }
    case stm_geticon: return data->icon;
    case wm_lbuttondown:
        // Without ss_notify a click is swallowed here and the parent hears nothing.
        if (style & ss_notify) notify_parent(process, *w, stn_clicked);
        return 0;
    default: return DefWindowProcA(process, window, message, wparam, lparam);
    }
}

} // namespace windows
