// What the desktop's composition and input routing ask of the DirectX
// objects: the fullscreen primary of a window's DirectDraw object, the loss
// of every surface at a display mode change, and the DirectInput devices a
// window feeds.
#include "windows/directx/directx_links.h"

#include "windows/core/process.h"
#include "windows/core/thread.h"
#include "windows/directx/dd_surface.h"
#include "windows/directx/directdraw.h"
#include "windows/user/window.h"

namespace windows {

namespace {

class directdraw_links_t : public directx_objects_links_t {
public:
    bool mouse_acquired(const wnd_t& window) override { return dinput_mouse_acquired(dinput, window); }
    bool mouse_relative(const wnd_t& window) override { return dinput_mouse_relative(dinput, window); }
    void mouse_state(const wnd_t& window, const host_mouse_state_t& state, uint64_t time) override {
        dinput_mouse_state(dinput, window, state, time);
    }
    void keyboard_record(const wnd_t& window, uint8_t scan, uint8_t data, uint64_t time) override {
        dinput_keyboard_record(dinput, window, scan, data, time);
    }
    bool fullscreen_primary(const wnd_t& window, primary_view_t& out) override {
        const directdraw_t* dd = window.directdraw.get();
        if (!dd || !dd->exclusive_fullscreen() || dd->gdi_shown) return false;
        const dd_surface_t* primary = dd->primary.get();
        if (!primary || primary->lost()) return false;
        // The composition reads rows of this pitch, never past the block.
        out = {primary->pixels.host, primary->pixels.size, primary->pitch(), primary->palette_entries()};
        return true;
    }

    void lose_surfaces(const wnd_t& window) override {
        directdraw_t* dd = window.directdraw.get();
        if (!dd) return;
        // The render workers may still draw into these blocks.
        if (const thread_t* thread = window.thread.get()) {
            const process_t* process = thread->process.get();
            if (process && process->environment) wait_for_render_workers(*process->environment);
        }
        const std::vector<live_handle_t<dd_surface_t>> list = dd->surfaces;
        for (const live_handle_t<dd_surface_t>& s : list) {
            if (!s) continue;
            s->pixels.resize(0, true);
            if (dd_surface_t* back = s->back_buffer.surface.get()) release_surface_memory(*back);
            if (dd_surface_t* z = s->zbuffer.surface.get()) release_surface_memory(*z);
        }
    }
};

} // namespace

std::unique_ptr<directx_links_t> make_directx_links() {
    return std::make_unique<directdraw_links_t>();
}

} // namespace windows
