// The desktop's picture: what the video output's frame shows of the emulated
// screen (the screen bitmap that GDI draws every window into, or a game's
// fullscreen DirectDraw primary), the retrace that routes host input and asks
// for frames, and display mode changes.
#include <algorithm>
#include <cstring>

#include "machine/system.h"
#include "video/frame.h"
#include "video/output.h"
#include "windows/core/machine.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/styles.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/directx/directx_state.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/icon.h"
#include "windows/kernel/events.h"
#include "windows/user/user_state.h"
#include "windows/user/window.h"

namespace windows {

namespace {

constexpr int32_t caption_height = 19;

// The frame width a window's style gives its border. A 16-bit window
// procedure (bit 31 of the stored procedure) without a sizing frame keeps
// the thin frame of the 16-bit system.
int32_t frame_width(const wnd_t& window) {
    const uint32_t style = window.style();
    const bool border = style & ws_border, dialog = style & ws_dlgframe, thick = style & ws_thickframe;
    if (!border && !dialog && !thick) return 0;
    if (border && !dialog && !thick) return 1;
    if (int32_t(window.get_long(window_long::window_procedure)) < 0 && !thick) return border ? 1 : 0;
    return thick && (border || dialog) ? 4 : 3;
}

// The process environment of a window's owner thread, or null.
windows_process_t* owner_environment(const wnd_t& window) {
    const thread_t* thread = window.thread.get();
    if (!thread) return nullptr;
    process_t* process = thread->process.get();
    return process ? process->environment.get() : nullptr;
}

uint32_t* frame_row(video_frame_t& frame, int32_t row) {
    return reinterpret_cast<uint32_t*>(frame.row_bytes(row));
}

} // namespace

bool windows_t::render(video_frame_t& frame) {
    thread_t* foreground = foreground_thread.get();
    if (!foreground) return false;
    // While no program window has been activated the desktop thread is in
    // the foreground: the screen then shows the desktop itself.
    live_handle_t<wnd_t> shown = foreground->active_window;
    if (!shown && foreground == handles.desktop_thread.get()) shown = handles.desktop_window;
    if (!shown) return false;
    wnd_t& active = *shown;

    // The cursor, unless the game reads the mouse through DirectInput and
    // draws its own.
    live_handle_t<icon_t> cursor;
    if (!directx->mouse_acquired(active)) {
        live_handle_t<wnd_t> target = foreground->capture_window;
        if (!target) target = window_from_point(cursor_x, cursor_y);
        windows_process_t* environment = target ? owner_environment(*target) : nullptr;
        if (environment && environment->user_state->cursor_show_count >= 0) {
            cursor = environment->user_state->current_cursor;
            // A program with its own DirectDraw beside it may set a blank
            // cursor while its menus still expect one.
            if (!cursor || (environment->directx_state->ddraw_beside_program && cursor->is_blank)) {
                auto arrow = environment->user_state->cursors.find(idc_arrow);
                cursor =
                    arrow != environment->user_state->cursors.end() ? arrow->second : live_handle_t<icon_t>();
            }
        }
    }

    primary_view_t primary;
    const bool fullscreen = directx->fullscreen_primary(active, primary);
    bitmap_t* screen = handles.screen_bitmap.get();

    compose_rect = {0, 0, int32_t(display_mode.width), int32_t(display_mode.height)};
    if (!fullscreen && system && system->config.win32crop) {
        // The largest window of the game's owner chain: a dialog's owner is
        // the main window. Owner handles are guest data, so a window seen
        // before ends the walk.
        live_handle_t<wnd_t> best;
        std::vector<const wnd_t*> seen;
        for (live_handle_t<wnd_t> w = active.top_level_window(); w;) {
            if (std::find(seen.begin(), seen.end(), w.get()) != seen.end()) break;
            seen.push_back(w.get());
            if (!best || (w->width > best->width && w->height > best->height)) best = w;
            if (w->is_child()) break;
            w = live_handle_t<wnd_t>(&handles, w->owner_handle);
        }
        if (best) {
            const int32_t b = frame_width(*best);
            const screen_rect_t crop{best->x + b, best->y + b + (best->has_caption() ? caption_height : 0),
                                     best->x + best->width - b, best->y + best->height - b};
            const screen_rect_t clipped{std::max(crop.left, 0), std::max(crop.top, 0),
                                        std::min(crop.right, compose_rect.right),
                                        std::min(crop.bottom, compose_rect.bottom)};
            // A minimised window (at -32000) leaves nothing of itself on the
            // screen: the whole display is shown rather than an empty frame.
            if (clipped.left < clipped.right && clipped.top < clipped.bottom) compose_rect = clipped;
        }
    }

    const int32_t width = compose_rect.right - compose_rect.left;
    const int32_t height = compose_rect.bottom - compose_rect.top;
    frame.set_format(uint16_t(width), uint16_t(height), 32);

    if (fullscreen) {
        // Only rows and bytes inside the pixel block are read: after a mode
        // change a surface may be smaller than the mode.
        const uint32_t depth = display_mode.bits_per_pixel;
        const size_t bytes_per_pixel = depth / 8;
        if (depth == 16 && rgb565_table.empty()) {
            rgb565_table.resize(65536);
            for (uint32_t v = 0; v < 65536; ++v) {
                const uint32_t r5 = v >> 11, g6 = (v >> 5) & 0x3F, b5 = v & 0x1F;
                rgb565_table[v] = ((r5 << 3) | (r5 >> 2)) << 16 | ((g6 << 2) | (g6 >> 4)) << 8 | ((b5 << 3) | (b5 >> 2));
            }
        }
        uint32_t grey[256];
        const uint32_t* palette = primary.palette;
        if (depth == 8 && !palette) {
            for (uint32_t i = 0; i < 256; ++i) grey[i] = i * 0x010101;
            palette = grey;
        }
        for (int32_t r = 0; r < height && (depth == 8 || depth == 16 || depth == 32); ++r) {
            const size_t offset = size_t(r) * primary.pitch;
            if (offset >= primary.size) break;
            const uint8_t* source = primary.pixels + offset;
            const size_t columns = std::min<size_t>(size_t(width), (primary.size - offset) / bytes_per_pixel);
            uint32_t* out = frame_row(frame, r);
            if (depth == 8) {
                for (size_t c = 0; c < columns; ++c) out[c] = palette[source[c]];
            } else if (depth == 16) {
                for (size_t c = 0; c < columns; ++c) {
                    uint16_t v;
                    std::memcpy(&v, source + 2 * c, 2);
                    out[c] = rgb565_table[v];
                }
            } else {
                std::memcpy(out, source, columns * 4);
            }
        }
    } else if (screen) {
        screen->modified = 0;
        const uint32_t bytes_per_pixel = screen->bits_per_pixel() / 8;
        for (int32_t r = 0; r < height; ++r) {
            uint32_t* out = frame_row(frame, r);
            // row() counts from the top whichever way the rows are stored.
            const uint8_t* source = screen->row(uint32_t(compose_rect.top + r));
            const size_t skip = size_t(compose_rect.left) * bytes_per_pixel;
            const size_t row_bytes = size_t(screen->width()) * bytes_per_pixel;
            const size_t bytes = source && skip < row_bytes ? std::min(size_t(width) * 4, row_bytes - skip) : 0;
            if (bytes) std::memcpy(out, source + skip, bytes);
            // What the bitmap does not cover (it is smaller than the mode) is black.
            if (bytes < size_t(width) * 4) std::memset(reinterpret_cast<uint8_t*>(out) + bytes, 0, size_t(width) * 4 - bytes);
        }
    }

    if (cursor) {
        const uint32_t cursor_height =
            cursor->mask_bitmap ? (cursor->colour_bitmap ? cursor->mask_bitmap->rows() : cursor->mask_bitmap->rows() / 2)
                                : 0;
        const uint32_t cursor_width = cursor->mask_bitmap ? cursor->mask_bitmap->width() : 0;
        const qel::direct_bitmap_t& image = cursor->argb_image(cursor_width, cursor_height);
        draw_cursor(frame, *cursor, image);
    }
    return true;
}

void windows_t::draw_cursor(video_frame_t& frame, const icon_t& cursor, const qel::direct_bitmap_t& image) {
    const int32_t x0 = cursor_x - cursor.hotspot.x - compose_rect.left;
    const int32_t y0 = cursor_y - cursor.hotspot.y - compose_rect.top;
    // The image's own size bounds the loops: it is the natural size, or empty
    // when that size was refused.
    const int32_t first_column = std::max(x0, 0);
    const int32_t end_column = std::min<int64_t>(frame.width, int64_t(x0) + image.width);
    const int32_t first_row = std::max(y0, 0);
    const int32_t end_row = std::min<int64_t>(frame.height, int64_t(y0) + image.height);
    for (int32_t row = first_row; row < end_row; ++row) {
        uint32_t* out = frame_row(frame, row);
        const uint32_t* source = image.pixels.data() + size_t(row - y0) * image.stride;
        for (int32_t column = first_column; column < end_column; ++column) {
            const uint32_t s = source[column - x0];
            if (s & 0x80000000)
                out[column] = s & 0xFFFFFF;
            else
                out[column] ^= s & 0xFFFFFF;
        }
    }
}

void windows_t::vsync(bool begin) {
    if (destroying) return;
    in_retrace = begin ? 1 : 0;
    if (!begin) return;
    publish_title_figures();
    if (!handles.screen_bitmap) return;
    poll_host_mouse();
    {
        std::lock_guard hold(key_mutex);
        for (const uint16_t event : key_events) route_key_event(event);
        key_events.clear();
    }
    // Threads waiting for the vertical blank run from here.
    for (const live_handle_t<process_t>& reference : processes) {
        process_t* process = reference.get();
        if (!process || !process->environment || !process->environment->directx_state->vertical_blank_event)
            continue;
        set_event(*this, process->environment->directx_state->vertical_blank_event);
    }
    if (!handles.desktop_window) return;
    thread_t* foreground = foreground_thread.get();
    primary_view_t primary;
    const bool fullscreen =
        foreground && foreground->active_window && directx->fullscreen_primary(*foreground->active_window, primary);
    const bool changed = fullscreen ? directdraw_dirty != 0 : handles.screen_bitmap->modified != 0;
    if (!changed) return;
    if (system && system->video_output) system->video_output->request_frame(true);
    directdraw_dirty = 0;
}

void windows_t::publish_title_figures() {
    if (!system) return;
    system->windows_figures.desktop_depth.store(display_mode.bits_per_pixel, std::memory_order_relaxed);
    system->windows_figures.render_workers.store(render_threads, std::memory_order_relaxed);
}

void windows_t::set_display_mode(const display_mode_t& mode) {
    if (mode == display_mode) return;
    display_mode = mode;
    publish_title_figures();
    bitmap_t* screen = handles.screen_bitmap.get();
    if (screen && (screen->width() != mode.width || screen->rows() != mode.height)) {
        const uint32_t pitch = mode.width * 4;
        bitmap_info_header_t& h = screen->header;
        h.biSize = 40;
        h.biWidth = int32_t(mode.width);
        h.biHeight = -int32_t(mode.height);
        h.biPlanes = 1;
        h.biBitCount = 32;
        h.biCompression = 0;
        h.biSizeImage = mode.height * pitch;
        h.biXPelsPerMeter = bitmap_t::pels_per_meter;
        h.biYPelsPerMeter = bitmap_t::pels_per_meter;
        h.biClrUsed = 0;
        h.biClrImportant = 0;
        screen->stride = pitch;
        screen->pixels.resize(size_t(pitch) * mode.height, true);
        if (uint8_t* pixels = screen->pixels.host) std::memset(pixels, 0, size_t(pitch) * mode.height);
        screen->modified = 1;
        if (wnd_t* desktop = handles.desktop_window.get()) {
            const int32_t dx = int32_t(mode.width) - desktop->width;
            const int32_t dy = int32_t(mode.height) - desktop->height;
            desktop->width = int32_t(mode.width);
            desktop->height = int32_t(mode.height);
            desktop->client.right += dx;
            desktop->client.bottom += dy;
            desktop->invalidate_visible_region(false);
        }
    }
    // Surfaces lose their memory, as on a real mode switch: the game
    // restores them.
    if (wnd_t* desktop = handles.desktop_window.get()) {
        live_handle_t<wnd_t> w(&handles, desktop->first_child);
        for (uint32_t steps = 0; w && steps < handle_table_t::slot_count; ++steps) {
            directx->lose_surfaces(*w);
            w = live_handle_t<wnd_t>(&handles, w->next_sibling);
        }
    }
    repaint_top_level_windows();
    directdraw_dirty = 1;
}

void windows_t::repaint_top_level_windows() {
    wnd_t* desktop = handles.desktop_window.get();
    if (!desktop) return;
    live_handle_t<wnd_t> w(&handles, desktop->first_child);
    for (uint32_t steps = 0; w && steps < handle_table_t::slot_count; ++steps) {
        windows_process_t* environment = owner_environment(*w);
        if (environment && window_shown(*w)) invalidate_client_area(*environment, w, true);
        w = live_handle_t<wnd_t>(&handles, w->next_sibling);
    }
}

} // namespace windows
