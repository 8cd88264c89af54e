// SDL set up for tests on machines without a display or a sound device.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace host_test {

// Selects SDL's dummy video and audio drivers unless the caller chose
// others (the audio tests choose the disk driver), then initialises `flags`.
inline void init_sdl(Uint32 flags) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ASSERT_EQ(SDL_Init(flags), 0) << SDL_GetError();
}

} // namespace host_test
