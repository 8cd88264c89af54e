// The window's persistent settings (size, position, mode, scaling choices,
// volume levels) and the arithmetic that places the game picture in the
// window, which presentation, the mouse and the scale hot keys share.
//
// Everything here is plain data and pure functions; the host object supplies
// the window and renderer sizes it reads from SDL.
#pragma once

#include <cstdint>
#include <vector>

namespace qel {
class settings_section_t;
} // namespace qel

namespace host {

struct rect_t {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const rect_t&) const = default;
};

struct window_settings_t {
    bool integral = true;     // whole-number scaling
    bool fixed_aspect = true; // show frames at 4:3
    bool smoothing = false;   // smoothing filter when scaling
    bool auto_pause = true;   // pause while the window is inactive
    rect_t bounds{100, 100, 640, 480}; // windowed position and size
    int maximized_x = 100, maximized_y = 100;   // window centre when maximised
    int fullscreen_x = 100, fullscreen_y = 100; // window centre in full screen
    int scale_max = 0; // largest integral scale when maximised or full screen; 0 = no limit
    int volume_master = 10, volume_midi = 10, volume_cdda = 10; // levels 0-10

    // Reads every key: "global" gives the inherited value (the current field
    // when it has none), the game's section overrides it.
    void load(const qel::settings_section_t& global, const qel::settings_section_t& game);
    // Writes every key into one section; the two mode keys describe the
    // window as it is now.
    void write(const qel::settings_section_t& section, bool fullscreen, bool maximized) const;
    // Remembers where the window is: in full screen its centre as the
    // full-screen position, maximised its centre as the maximised position,
    // otherwise (unless the last window event said maximised) its bounds.
    void record_window(rect_t window, bool fullscreen, bool maximized, bool last_event_maximized);
};

// The frame's size as shown (at 0, 0): very wide frames get their lines
// doubled, then narrow ones their columns; with fixed aspect the height
// becomes three quarters of the width (a 720 x 350 or 352 text frame one and
// a half times its height). `raw` (a Windows game that crops its desktop)
// returns the frame unchanged.
rect_t frame_display_size(int frame_width, int frame_height, bool fixed_aspect, bool raw);

// The largest whole scale that fits the output (2 pixels of slack), at least
// 2 for frames of up to 240 lines; limited to scale_max (when not 0) while
// the window is maximised or full screen.
int integral_scale(int output_width, int output_height, int frame_width, int frame_height, int scale_max,
                   bool maximized_or_fullscreen);

// The game picture's rectangle in window coordinates, centred: `scale`
// times the frame when `integral` (converted from output pixels when the
// renderer's output size is known), otherwise the largest rectangle of the
// frame's aspect. Output sizes of 0 mean "unknown".
rect_t game_rect(int window_width, int window_height, int output_width, int output_height, int frame_width,
                 int frame_height, bool integral, int scale);

// A rectangle in renderer output pixels converted to window coordinates,
// rounding to the nearest unit; unchanged when either size is unknown.
rect_t output_to_window_rect(rect_t r, int window_width, int window_height, int output_width, int output_height);

// Which of the displays (their usable bounds, by index) a rectangle lies on:
// the one it overlaps with the largest area, the lower index on a tie, 0
// when it overlaps none (or there are none).
int display_for_rect(rect_t r, const std::vector<rect_t>& displays);

} // namespace host
