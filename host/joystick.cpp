/*
 * Opens one qualifying SDL joystick, records its button, hat and axis counts, and reads its
 * current state into a fixed-size reading that takes at most 32 buttons, 4 hats and 8 axes.
 */
#include "host/joystick.h"

#include <SDL.h>

#include <algorithm>

namespace host {

bool joystick_t::open() {
    // Any joystick already held is released first, so calling open again rescans the attached
    // joysticks.
    close();
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count && handle == nullptr; ++i) {
        SDL_Joystick* candidate = SDL_JoystickOpen(i);
        if (candidate == nullptr) continue;
        if (SDL_JoystickNumAxes(candidate) > 1 && SDL_JoystickNumButtons(candidate) > 1) {
            handle = candidate;
            axes = SDL_JoystickNumAxes(candidate);
            buttons = SDL_JoystickNumButtons(candidate);
            // A negative hat count from SDL is stored as zero.
            hats = std::max(SDL_JoystickNumHats(candidate), 0);
            SDL_JoystickEventState(SDL_ENABLE);
        } else {
            SDL_JoystickClose(candidate);
        }
    }
    return handle != nullptr;
}

void joystick_t::close() {
    if (handle != nullptr) SDL_JoystickClose(handle);
    handle = nullptr;
    buttons = hats = axes = 0;
}

joystick_reading_t joystick_t::read() const {
    joystick_reading_t reading;
    if (handle == nullptr) return reading;
    SDL_LockJoysticks();
    for (int i = 0; i < std::min(buttons, 32); ++i)
        if (SDL_JoystickGetButton(handle, i) != 0) reading.buttons |= uint32_t(1) << i;
    for (int i = 0; i < std::min(hats, 4); ++i) reading.hats[i] = SDL_JoystickGetHat(handle, i);
    for (int i = 0; i < std::min(axes, 8); ++i)
        reading.axes[i] = float(SDL_JoystickGetAxis(handle, i)) * (1.0f / 32768.0f);
    SDL_UnlockJoysticks();
    return reading;
}

} // namespace host
