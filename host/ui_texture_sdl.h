// The overlay's textures on the host's renderer: streaming ARGB textures
// with alpha blending, written through lock and unlock. UI thread only, like
// every renderer call.
#pragma once

#include <SDL.h>

#include "frontend/ui/texture.h"

class ui_texture_sdl_t final : public ui_texture_t {
public:
    explicit ui_texture_sdl_t(SDL_Renderer* renderer) : renderer(renderer) {}
    ~ui_texture_sdl_t() override;
    ui_texture_sdl_t(const ui_texture_sdl_t&) = delete;
    ui_texture_sdl_t& operator=(const ui_texture_sdl_t&) = delete;

    // The whole texture; a texture that will not lock (its renderer was
    // reset) is made again at its size and locked once more; null when that
    // fails too.
    uint32_t* lock(int32_t& pitch, bool write) override;
    void unlock() override;
    // A new streaming ARGB8888 texture of this size, blended by its alpha.
    void resize(int32_t new_width, int32_t new_height) override;

    SDL_Texture* texture() const { return texture_; }

private:
    SDL_Renderer* renderer;
    SDL_Texture* texture_ = nullptr;
};
