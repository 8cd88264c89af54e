/*
 * Loads the window's remembered settings from a global section with per-game overrides, writes
 * them back into one section, and records the window's position as its mode changes. It also holds
 * the pure arithmetic that sizes the game frame, picks a whole-number scale, centres the picture
 * in the window, converts renderer output pixels to window units and picks a display for a
 * rectangle. The callers pass in every size; nothing here keeps state between calls.
 */
#include "host/window_geometry.h"

#include <algorithm>
#include <cstring>

#include "qel/settings.h"

namespace host {

namespace {

// A null value, such as a missing key, never matches.
bool text_is(const char* value, const char* text) {
    return value != nullptr && std::strcmp(value, text) == 0;
}

// The game's value overrides the inherited one only when it is a boolean.
bool read_bool(const qel::settings_section_t& global, const qel::settings_section_t& game, const char* key,
               bool default_true) {
    const char* inherited = global.get_string(key, nullptr);
    // With default_true, anything but "false" (including a missing or malformed value) reads as
    // true; otherwise only "true" does.
    bool value = default_true ? !text_is(inherited, "false") : text_is(inherited, "true");
    const char* own = game.get_string(key, nullptr);
    if (text_is(own, "true")) return true;
    if (text_is(own, "false")) return false;
    return value;
}

void read_int(const qel::settings_section_t& global, const qel::settings_section_t& game, const char* key,
              int& field) {
    // The field's current value is the fallback for the global key, and the global result is the
    // fallback for the game's key.
    field = game.get_int(key, global.get_int(key, field));
}

} // namespace

void window_settings_t::load(const qel::settings_section_t& global, const qel::settings_section_t& game) {
    integral = read_bool(global, game, "window/integral", true);
    fixed_aspect = read_bool(global, game, "window/fixaspect", true);
    smoothing = read_bool(global, game, "window/smoothing", false);
    auto_pause = read_bool(global, game, "window/autopause", false);
    read_int(global, game, "volume/master", volume_master);
    read_int(global, game, "volume/midi", volume_midi);
    read_int(global, game, "volume/cdda", volume_cdda);
    // A stored position without a stored size keeps the window's far edges.
    int old_x = bounds.x;
    read_int(global, game, "window/bounds/x", bounds.x);
    // Example: x 100 and width 640 with a stored x of 150 give width 590, so the right edge stays
    // at 740. A stored width read below overrides this, so that read must come after.
    bounds.width += old_x - bounds.x;
    int old_y = bounds.y;
    read_int(global, game, "window/bounds/y", bounds.y);
    bounds.height += old_y - bounds.y;
    read_int(global, game, "window/bounds/width", bounds.width);
    read_int(global, game, "window/bounds/height", bounds.height);
    read_int(global, game, "window/maxpos/x", maximized_x);
    read_int(global, game, "window/maxpos/y", maximized_y);
    read_int(global, game, "window/fullpos/x", fullscreen_x);
    read_int(global, game, "window/fullpos/y", fullscreen_y);
    read_int(global, game, "window/scalemax", scale_max);
}

void window_settings_t::write(const qel::settings_section_t& section, bool fullscreen, bool maximized) const {
    auto put_bool = [&](const char* key, bool value) { section.set_string(key, value ? "true" : "false"); };
    put_bool("window/fullscreen", fullscreen);
    put_bool("window/maximized", maximized);
    put_bool("window/integral", integral);
    put_bool("window/fixaspect", fixed_aspect);
    put_bool("window/smoothing", smoothing);
    put_bool("window/autopause", auto_pause);
    section.set_int("volume/master", volume_master);
    section.set_int("volume/midi", volume_midi);
    section.set_int("volume/cdda", volume_cdda);
    section.set_int("window/bounds/x", bounds.x);
    section.set_int("window/bounds/y", bounds.y);
    section.set_int("window/bounds/width", bounds.width);
    section.set_int("window/bounds/height", bounds.height);
    section.set_int("window/maxpos/x", maximized_x);
    section.set_int("window/maxpos/y", maximized_y);
    section.set_int("window/fullpos/x", fullscreen_x);
    section.set_int("window/fullpos/y", fullscreen_y);
    section.set_int("window/scalemax", scale_max);
}

void window_settings_t::record_window(rect_t window, bool fullscreen, bool maximized, bool last_event_maximized) {
    // Integer halves, so a width of 641 puts the centre at x + 320.
    int centre_x = window.x + window.width / 2;
    int centre_y = window.y + window.height / 2;
    if (fullscreen) {
        fullscreen_x = centre_x;
        fullscreen_y = centre_y;
    } else if (maximized) {
        maximized_x = centre_x;
        maximized_y = centre_y;
    } else if (!last_event_maximized) {
        bounds = window;
    }
}

rect_t frame_display_size(int frame_width, int frame_height, bool fixed_aspect, bool raw) {
    int w = frame_width, h = frame_height;
    if (raw) return {0, 0, w, h};
    // Wider than 8:3 doubles the lines: 640 x 200 gives 1920 > 1600, so the height becomes 400,
    // and fixed aspect then makes it 640 * 3 / 4 = 480.
    if (w * 3 > h * 8) h *= 2;
    if (w < h) w *= 2;
    if (fixed_aspect) {
        // Example: 720 x 350 stays unchanged by both doublings and becomes 720 x 525 here.
        if (w == 720 && (h == 350 || h == 352))
            h = h * 3 / 2;
        else
            h = w * 3 / 4;
    }
    return {0, 0, w, h};
}

int integral_scale(int output_width, int output_height, int frame_width, int frame_height, int scale_max,
                   bool maximized_or_fullscreen) {
    int least = frame_height <= 240 ? 2 : 1;
    // No frame yet (the adapter has not set a mode): nothing to divide by.
    if (frame_width <= 0 || frame_height <= 0) return least;
    // The +2 slack lets an output of 478 lines still fit 2 x 240: 480 / 240 = 2.
    int by_height = (output_height + 2) / frame_height;
    int by_width = (output_width + 2) / frame_width;
    int scale = std::max(std::min(by_height, by_width), least);
    // This cap is applied after the minimum, so a scale_max of 1 can bring a 240-line frame below
    // 2.
    if (scale_max != 0 && maximized_or_fullscreen) scale = std::min(scale, scale_max);
    return scale;
}

rect_t game_rect(int window_width, int window_height, int output_width, int output_height, int frame_width,
                 int frame_height, bool integral, int scale) {
    int ww = window_width, wh = window_height;
    if (integral) {
        int64_t w = int64_t(frame_width) * scale, h = int64_t(frame_height) * scale;
        if (output_width > 0 && output_height > 0) {
            // Rounds output pixels to window units: with a 1280-wide output and a 640-wide window,
            // a 640-pixel picture becomes 320.
            w = (w * ww + output_width / 2) / output_width;
            h = (h * wh + output_height / 2) / output_height;
        }
        // A picture larger than the window gets negative offsets, so it stays centred and
        // overflows on both sides.
        return {int((ww - w) / 2), int((wh - h) / 2), int(w), int(h)};
    }
    if (frame_width <= 0 || frame_height <= 0) return {ww / 2, wh / 2, 0, 0};
    int64_t fw = frame_width, fh = frame_height, width, height;
    // Compares aspects by cross-multiplying. A 4:3 frame in 1000 x 600 gives 2400 < 3000, so the
    // picture is 800 x 600 at x 100.
    if (fw * wh < fh * ww) {
        width = fw * wh / fh;
        height = wh;
    } else {
        width = ww;
        height = fh * ww / fw;
    }
    return {int((ww - width) / 2), int((wh - height) / 2), int(width), int(height)};
}

rect_t output_to_window_rect(rect_t r, int window_width, int window_height, int output_width, int output_height) {
    if (window_width <= 0 || window_height <= 0 || output_width <= 0 || output_height <= 0) return r;
    int64_t ww = window_width, wh = window_height, ow = output_width, oh = output_height;
    // Adding half the divisor rounds to the nearest unit. Width and height come from the rounded
    // far edge minus the rounded near edge, so rectangles that touch in output pixels still touch
    // in the window.
    int64_t x = (ow / 2 + ww * r.x) / ow;
    int64_t y = (oh / 2 + wh * r.y) / oh;
    int64_t width = (ow / 2 + (int64_t(r.x) + r.width) * ww) / ow - x;
    int64_t height = (oh / 2 + (int64_t(r.y) + r.height) * wh) / oh - y;
    return {int(x), int(y), int(width), int(height)};
}

int display_for_rect(rect_t r, const std::vector<rect_t>& displays) {
    int best = 0;
    int64_t best_area = 0;
    for (size_t i = 0; i < displays.size(); ++i) {
        const rect_t& d = displays[i];
        // The overlap is clipped to both rectangles, and the area is taken in 64 bits so the
        // product cannot overflow.
        int64_t w = int64_t(std::min(r.x + r.width, d.x + d.width)) - std::max(r.x, d.x);
        int64_t h = int64_t(std::min(r.y + r.height, d.y + d.height)) - std::max(r.y, d.y);
        if (w <= 0 || h <= 0) continue;
        // A strict comparison keeps the lower index on a tie, and 0 is returned when nothing
        // overlaps.
        if (w * h > best_area) {
            best_area = w * h;
            best = int(i);
        }
    }
    return best;
}

} // namespace host
