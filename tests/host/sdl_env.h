// SDL set up for tests on machines without a display or a sound device.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace host_test {

// Selects SDL's dummy video driver and the given audio driver (the audio
// tests capture through "disk"), then initialises `flags`.
inline void init_sdl(Uint32 flags, const char* audio_driver = "dummy") {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", audio_driver, 1);
    ASSERT_EQ(SDL_Init(flags), 0) << SDL_GetError();
}

} // namespace host_test
