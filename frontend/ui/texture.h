// Pixel surfaces of the overlay UI. An element draws into a texture of its
// own; the memory texture here serves the compositor and the tests, the host
// supplies one over its renderer's streaming textures.
#pragma once

#include <cstdint>

#include "qel/bitmap.h"

class ui_texture_t {
public:
    virtual ~ui_texture_t() = default;
    // `height` rows of ARGB pixels, `pitch` pixels apart, or null when the
    // surface has no storage or cannot be locked. `write` says the caller is
    // about to redraw all of it.
    virtual uint32_t* lock(int32_t& pitch, bool write) = 0;
    virtual void unlock() = 0;
    // Gives the surface this size; the content is undefined afterwards. The
    // owner writes `width` and `height` itself and calls this only when they
    // change.
    virtual void resize(int32_t new_width, int32_t new_height) = 0;

    int32_t width = 0;
    int32_t height = 0;
};

// A texture over an ARGB bitmap with rows padded to 16 pixels.
class ui_bitmap_texture_t : public ui_texture_t {
public:
    uint32_t* lock(int32_t& pitch, bool write) override;
    void unlock() override {}
    void resize(int32_t new_width, int32_t new_height) override;

    qel::direct_bitmap_t bitmap;
};

// Holds a texture locked for the life of a drawing scope, so that it is
// unlocked on every way out, exceptions included.
class ui_texture_lock_t {
public:
    ui_texture_lock_t(ui_texture_t* texture, bool write) : texture(texture), write(write) {
        pixels = texture->lock(pitch, write);
    }
    ~ui_texture_lock_t() { texture->unlock(); }
    ui_texture_lock_t(const ui_texture_lock_t&) = delete;
    ui_texture_lock_t& operator=(const ui_texture_lock_t&) = delete;

    uint32_t* row(int32_t y) const { return pixels + int64_t(y) * pitch; }

    ui_texture_t* texture;
    uint32_t* pixels = nullptr;
    int32_t pitch = 0;
    bool write;
};
