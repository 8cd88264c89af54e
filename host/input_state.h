// What the UI thread learns from mouse and keyboard events, kept for the
// emulation thread's polls.
//
// The mouse fields are shared between the UI thread (events) and the
// emulation thread (polls and pointer moves) under one mutex. The key tables
// belong to the UI thread alone.
#pragma once

#include <cstdint>
#include <mutex>

#include "host/window_geometry.h"

namespace host {

// Mouse button bits as the emulated mouse sees them.
enum : uint8_t {
    mouse_left = 1,
    mouse_right = 2,
    mouse_middle = 4,
    mouse_extra1 = 8,
    mouse_extra2 = 16,
    mouse_other = 32,
};

// The bit of an SDL mouse button number (SDL_BUTTON_LEFT ...).
uint8_t mouse_button_bit(int sdl_button);

// One poll of the mouse.
struct mouse_reading_t {
    uint32_t buttons = 0; // held, or pressed since the previous poll
    // Relative polls: accumulated motion over the game picture's size
    // (callers take differences). Absolute polls: the pointer's place in the
    // picture, 0.0-1.0 on each axis.
    float x = 0;
    float y = 0;
};

class mouse_state_t {
public:
    // UI thread. Buttons `buttons` now held, the pointer at (x, y) in window
    // coordinates, (motion_x, motion_y) reported by SDL. In relative mode the
    // reported motion moves the pointer; otherwise the new position gives the
    // motion. Values are taken as signed 16-bit, as SDL's events carry them.
    void update(int x, int y, uint8_t buttons, int motion_x, int motion_y, bool relative_mode);

    // Emulation thread. `game` is the picture's rectangle in the window;
    // `counter` the performance counter now. Buttons pressed since the last
    // poll are reported once even when already released.
    mouse_reading_t poll(bool relative, rect_t game, uint64_t counter);
    // Emulation thread. Moves the pointer to (x, y), fractions of the game
    // picture, and returns the new position in window coordinates (where the
    // host pointer must be warped).
    void place(float x, float y, rect_t game, uint64_t counter, int& window_x, int& window_y);

    uint8_t buttons() const;
    void position(int& x, int& y) const;
    // Performance-counter values: the last poll, and the last time the game
    // asked for relative motion or moved the pointer (0 = never).
    uint64_t last_poll_time() const;
    uint64_t capture_request_time() const;
    // UI thread: the game has not used the mouse for a while; the pointer
    // is let go until it does again.
    void clear_capture_request();

private:
    mutable std::mutex mutex;
    uint8_t held = 0;
    uint8_t pressed = 0; // pressed since the last poll
    int x_ = 0, y_ = 0;
    int motion_x = 0, motion_y = 0; // accumulated, never reset
    uint64_t polled_at = 0;
    uint64_t capture_requested_at = 0;
};

// Which keys are down, by SDL scancode (256 entries; higher scancodes are
// ignored), and which were already held when a game's loop started, so that
// neither they nor their repeats reach the game until they are released.
class key_state_t {
public:
    static constexpr int size = 256;

    void press(int scancode) { set(down, scancode, true); }
    // Clears both marks: a key held at the start is the game's again once released.
    void release(int scancode) {
        set(down, scancode, false);
        set(held_at_start, scancode, false);
    }
    void mark_held_at_start(int scancode) { set(held_at_start, scancode, true); }
    bool is_down(int scancode) const { return get(down, scancode); }
    bool is_held_at_start(int scancode) const { return get(held_at_start, scancode); }
    bool any_down() const;
    void clear_held_at_start();

private:
    static void set(bool (&table)[size], int scancode, bool value) {
        if (scancode >= 0 && scancode < size) table[scancode] = value;
    }
    static bool get(const bool (&table)[size], int scancode) {
        return scancode >= 0 && scancode < size && table[scancode];
    }

    bool down[size] = {};
    bool held_at_start[size] = {};
};

} // namespace host
