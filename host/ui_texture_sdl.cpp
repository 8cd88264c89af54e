/*
 * Keeps one streaming texture on the renderer and makes it again from the stored size whenever it
 * is missing or will not lock.
 */
#include "host/ui_texture_sdl.h"

ui_texture_sdl_t::~ui_texture_sdl_t() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
}

uint32_t* ui_texture_sdl_t::lock(int32_t& pitch, bool) {
    void* pixels = nullptr;
    int bytes = 0;
    if (texture_ == nullptr || SDL_LockTexture(texture_, nullptr, &pixels, &bytes) != 0) {
        resize(width, height);
        if (texture_ == nullptr || SDL_LockTexture(texture_, nullptr, &pixels, &bytes) != 0) return nullptr;
    }
    // SDL gives the row length in bytes, and four bytes per ARGB8888 pixel turns it into pixels:
    // 1280 bytes is a pitch of 320.
    pitch = bytes / 4;
    return static_cast<uint32_t*>(pixels);
}

void ui_texture_sdl_t::unlock() {
    if (texture_ != nullptr) SDL_UnlockTexture(texture_);
}

void ui_texture_sdl_t::resize(int32_t new_width, int32_t new_height) {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, new_width, new_height);
    if (texture_ != nullptr) SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_BLEND);
    // The size is kept even when creation fails, so the next lock tries again at that size.
    width = new_width;
    height = new_height;
}
