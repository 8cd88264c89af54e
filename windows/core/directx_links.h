// What the desktop's composition and input routing ask of the DirectX
// objects: a window's fullscreen DirectDraw primary, its DirectInput mouse
// and keyboard, and the loss of surfaces at a mode change. The machine holds
// one of these; the base answers "none" everywhere, which is a machine whose
// programs made no DirectX objects, and the DirectX objects replace it.
#pragma once

#include <cstddef>
#include <cstdint>

struct host_mouse_state_t;

namespace windows {

class wnd_t;

// A fullscreen primary surface as the composition reads it: its pixel block
// (host address and size in bytes), its row pitch and its attached palette
// (256 entries in PALETTEENTRY order, red in the low byte; null without one).
struct primary_view_t {
    const uint8_t* pixels = nullptr;
    size_t size = 0;
    uint32_t pitch = 0;
    const uint32_t* palette = nullptr;
};

class directx_links_t {
public:
    virtual ~directx_links_t() = default;

    // True, with `out` filled, when the window's DirectDraw object has the
    // fullscreen exclusive cooperative level and a primary surface with a
    // non-empty pixel block: the screen then shows that surface.
    virtual bool fullscreen_primary(const wnd_t&, primary_view_t&) { return false; }
    // Whether the window has a DirectInput mouse device that is acquired
    // (the game then reads and draws the mouse itself).
    virtual bool mouse_acquired(const wnd_t&) { return false; }
    // Whether that device is acquired, exclusive and in relative axis mode:
    // the host then reports motion and the emulated cursor stays put.
    virtual bool mouse_relative(const wnd_t&) { return false; }
    // The host's mouse state for the window's DirectInput mouse (stored as
    // its current state; button changes become its records at `time`).
    virtual void mouse_state(const wnd_t&, const host_mouse_state_t&, uint64_t /*time*/) {}
    // A key record {scan, 80h or 0, time} for the window's acquired
    // DirectInput keyboard, when it has one.
    virtual void keyboard_record(const wnd_t&, uint8_t /*scan*/, uint8_t /*data*/, uint64_t /*time*/) {}
    // A display mode change: every surface of the top-level window's
    // DirectDraw object loses its memory.
    virtual void lose_surfaces(const wnd_t&) {}
};

} // namespace windows
