/*
 * Checks an SDL texture wrapper on a software renderer over a 32 x 16 window: resizing sets its
 * size and blending, locking yields a pixel buffer whose writes show on screen after unlocking and
 * copying, and a texture never sized or sized to zero locks to null. The fixture builds the window
 * and renderer before each test and tears them down after it.
 */
#include "host/ui_texture_sdl.h"

#include <gtest/gtest.h>

#include <vector>

#include "sdl_env.h"

namespace {

class TextureTest : public testing::Test {
protected:
    void SetUp() override {
        host_test::init_sdl(SDL_INIT_VIDEO);
        window = SDL_CreateWindow("test", 0, 0, 32, 16, 0);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        ASSERT_NE(renderer, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        // The renderer is made from the window, so it goes first.
        if (renderer != nullptr) SDL_DestroyRenderer(renderer);
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_Quit();
    }
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
};

TEST_F(TextureTest, PixelsWrittenThroughALockReachTheScreen) {
    ui_texture_sdl_t texture(renderer);
    texture.resize(7, 5);
    EXPECT_EQ(texture.width, 7);
    EXPECT_EQ(texture.height, 5);
    SDL_BlendMode mode;
    ASSERT_EQ(SDL_GetTextureBlendMode(texture.texture(), &mode), 0);
    EXPECT_EQ(mode, SDL_BLENDMODE_BLEND);

    int32_t pitch = 0;
    uint32_t* pixels = texture.lock(pitch, true);
    ASSERT_NE(pixels, nullptr);
    // Pitch counts pixels here, since rows are indexed as pixels[y * pitch + x].
    EXPECT_GE(pitch, 7);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) pixels[y * pitch + x] = x < 3 ? 0xFF102030u : 0xFFC0B0A0u;
    texture.unlock();

    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_Rect place{0, 0, 7, 5};
    ASSERT_EQ(SDL_RenderCopy(renderer, texture.texture(), nullptr, &place), 0);
    std::vector<uint32_t> screen(32 * 16);
    // 32 pixels of 4 bytes make one row of the screen buffer.
    ASSERT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, screen.data(), 32 * 4), 0);
    // The mask drops alpha and compares only the colour.
    EXPECT_EQ(screen[0] & 0xFFFFFF, 0x102030u);
    EXPECT_EQ(screen[4 * 32 + 6] & 0xFFFFFF, 0xC0B0A0u);
    // (7, 4) lies just right of the 7-wide copy, so it keeps the black clear colour.
    EXPECT_EQ(screen[4 * 32 + 7] & 0xFFFFFF, 0u); // outside the texture
}

TEST_F(TextureTest, ATextureThatCannotBeMadeLocksToNull) {
    ui_texture_sdl_t texture(renderer);
    int32_t pitch = -1;
    EXPECT_EQ(texture.lock(pitch, true), nullptr); // never sized
    texture.resize(0, 0); // SDL refuses an empty texture
    EXPECT_EQ(texture.texture(), nullptr);
    EXPECT_EQ(texture.lock(pitch, true), nullptr);
    // Resizing to a real size after a failed one gives a lockable texture again.
    texture.resize(4, 4);
    EXPECT_NE(texture.lock(pitch, false), nullptr);
    texture.unlock();
}

} // namespace
