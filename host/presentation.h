// The arithmetic of presenting the game picture and saving screenshots:
// which conversion the screen texture gets, where a first window goes, how
// window coordinates become renderer pixels, and the numbered screenshot
// names. Pure functions, so that the tables can be checked without a window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "host/window_geometry.h"
#include "qel/string.h"

namespace host {

// The conversion of the emulated frame into the screen texture: the scale
// mode of the frame converter, the 6/5 aspect stretch, and the name the
// window title shows for it ("2×", "epx3", "3×A", ...).
struct scale_choice_t {
    uint32_t mode = 0;
    bool aspect = false;
    qel::string_t name;
};

// `scale` is the whole-number scale the picture is shown at. With smoothing
// the EPX modes do the enlargement (2x, 3x, 4x by the scale); without it the
// texture holds the frame at 1x and the renderer enlarges it, except that a
// 16:10 frame (width x 5 a multiple of height x 4) under fixed aspect is
// stretched here, at the scale, so that the stretch stays sharp. A frame
// with no size yet (before the machine's first picture) is shown at 1x.
scale_choice_t choose_scale(int frame_width, int frame_height, int scale, bool smoothing, bool fixed_aspect);

// The name of a scale mode (0-6) as the title shows it; "?" beyond.
const char* scale_mode_name(uint32_t mode);

// A first window for a frame shown at `frame` size on a display whose usable
// area is `display`: the frame at the largest whole scale that fills at
// most three quarters of the area (at least 2 for frames of up to 240 lines,
// else 1), centred; when that does not fit, the largest rectangle of the
// frame's aspect that does. A frame or display without a size gives the
// display's area (or 640 x 480 at 100, 100 when it has none either).
rect_t first_window_bounds(rect_t frame, rect_t display);

// A rectangle in window coordinates as renderer output pixels (the two
// differ on high-DPI displays); unchanged while either size is unknown.
rect_t window_to_renderer_rect(rect_t r, int window_width, int window_height, int output_width, int output_height);

// The logical overlay area (1280 x 960) fitted into a window, centred.
rect_t overlay_rect(int window_width, int window_height);

// "<id>-<number>.png", the number in decimal with at least four digits.
qel::string_t screenshot_name(const qel::string_t& id, uint32_t number);

// The first free screenshot path in `folder`, trying numbers from `counter`
// on (an existing file, folder or link takes its number); `counter` ends one
// past the number chosen. `exists` answers for a path (std::filesystem's
// answer when empty); a path whose status cannot be read counts as free.
std::filesystem::path next_screenshot_path(const std::filesystem::path& folder, const qel::string_t& id,
                                           uint32_t& counter,
                                           const std::function<bool(const std::filesystem::path&)>& exists = {});

} // namespace host
