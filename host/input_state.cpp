/*
 * Holds the mouse state that the UI thread writes from SDL events and the emulation thread reads
 * by polling, all under one mutex, plus two helpers for the key tables. update gathers newly
 * pressed buttons and motion. poll turns them into fractions of the game picture and clears the
 * pressed bits. place moves the pointer and stamps a capture request, which clear_capture_request
 * sets back to 0.
 */
#include "host/input_state.h"

#include <SDL.h>

#include <algorithm>

namespace host {

uint8_t mouse_button_bit(int sdl_button) {
    switch (sdl_button) {
    case SDL_BUTTON_LEFT: return mouse_left;
    case SDL_BUTTON_RIGHT: return mouse_right;
    case SDL_BUTTON_MIDDLE: return mouse_middle;
    case SDL_BUTTON_X1: return mouse_extra1;
    case SDL_BUTTON_X2: return mouse_extra2;
    default: return mouse_other;
    }
}

void mouse_state_t::update(int x, int y, uint8_t buttons, int motion_x, int motion_y, bool relative_mode) {
    std::lock_guard lock(mutex);
    // Only bits newly set since the last update are added, and they stay until poll clears them:
    // with held 1, buttons 3 adds 2 to pressed.
    pressed |= uint8_t(buttons & ~held);
    held = buttons;
    int16_t px = int16_t(x), py = int16_t(y), mx = int16_t(motion_x), my = int16_t(motion_y);
    if (relative_mode) {
        this->motion_x += mx;
        this->motion_y += my;
        x_ += mx;
        y_ += my;
    } else {
        // In absolute mode the motion is the step from the stored position, so both modes feed the
        // same running totals.
        this->motion_x += px - x_;
        this->motion_y += py - y_;
        x_ = px;
        y_ = py;
    }
}

mouse_reading_t mouse_state_t::poll(bool relative, rect_t game, uint64_t counter) {
    std::lock_guard lock(mutex);
    polled_at = counter;
    if (relative) capture_requested_at = counter;
    mouse_reading_t reading;
    // A picture of no size (no window yet) reads as one pixel.
    float width = float(std::max(game.width, 1)), height = float(std::max(game.height, 1));
    if (relative) {
        reading.x = float(motion_x) / width;
        reading.y = float(motion_y) / height;
    } else {
        // The pointer is clamped into the picture first: with game.x 100 and width 640, x_ 420
        // reads 0.5 and x_ 50 reads 0.
        reading.x = float(std::clamp(x_, game.x, game.x + game.width) - game.x) / width;
        reading.y = float(std::clamp(y_, game.y, game.y + game.height) - game.y) / height;
    }
    reading.buttons = held | pressed;
    pressed = 0;
    return reading;
}

void mouse_state_t::place(float x, float y, rect_t game, uint64_t counter, int& window_x, int& window_y) {
    std::lock_guard lock(mutex);
    // Rounds to the nearest pixel: x 0.5 with width 640 and game.x 100 gives 320 + 100 = 420.
    x_ = int(float(game.width) * x + 0.5f) + game.x;
    y_ = int(float(game.height) * y + 0.5f) + game.y;
    window_x = x_;
    window_y = y_;
    capture_requested_at = counter;
}

uint8_t mouse_state_t::buttons() const {
    std::lock_guard lock(mutex);
    return held;
}

void mouse_state_t::position(int& x, int& y) const {
    std::lock_guard lock(mutex);
    x = x_;
    y = y_;
}

uint64_t mouse_state_t::last_poll_time() const {
    std::lock_guard lock(mutex);
    return polled_at;
}

uint64_t mouse_state_t::capture_request_time() const {
    std::lock_guard lock(mutex);
    return capture_requested_at;
}

void mouse_state_t::clear_capture_request() {
    std::lock_guard lock(mutex);
    capture_requested_at = 0;
}

bool key_state_t::any_down() const {
    return std::any_of(std::begin(down), std::end(down), [](bool d) { return d; });
}

void key_state_t::clear_held_at_start() {
    std::fill(std::begin(held_at_start), std::end(held_at_start), false);
}

} // namespace host
