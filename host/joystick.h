// The one host joystick a game uses: the first one attached with more than
// one axis and more than one button. Opened and closed on the UI thread;
// read on the emulation thread under SDL's joystick lock.
#pragma once

#include <cstdint>

struct _SDL_Joystick;

namespace host {

struct joystick_reading_t {
    uint32_t buttons = 0; // bit i: button i held (first 32)
    uint8_t hats[4] = {}; // SDL hat values (first 4)
    float axes[8] = {};   // -1.0 to about 1.0 (first 8)
};

class joystick_t {
public:
    joystick_t() = default;
    ~joystick_t() { close(); }
    joystick_t(const joystick_t&) = delete;
    joystick_t& operator=(const joystick_t&) = delete;

    // UI thread; SDL's joystick subsystem must be initialised. Opens each
    // attached joystick in turn and keeps the first that qualifies (turning
    // joystick events on); false when none does.
    bool open();
    void close();
    bool is_open() const { return handle != nullptr; }

    // Any thread. All zero without a joystick.
    joystick_reading_t read() const;
    int button_count() const { return buttons; }
    int hat_count() const { return hats; }
    int axis_count() const { return axes; }

private:
    _SDL_Joystick* handle = nullptr;
    int buttons = 0, hats = 0, axes = 0;
};

} // namespace host
