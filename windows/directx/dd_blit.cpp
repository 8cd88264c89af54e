// Blt (colour and depth fills, stretch copies with and without a source
// colour key) and BltFast, on the guest pixel memory of the surfaces.
#include <cstring>

#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/directx.h"
#include "windows/core/win_constants/gdi.h"
#include "windows/directx/dd_surface.h"
#include "windows/directx/ddraw_api.h"
#include "windows/directx/directx_state.h"
#include "windows/directx/guest_com.h"
#include "windows/directx/raster/render_queue.h"

namespace windows {

namespace {

// The Blt flags served; any other stops the machine.
constexpr uint32_t blt_accepted =
    ddblt::async | ddblt::color_fill | ddblt::key_src | ddblt::rop | ddblt::wait | ddblt::depth_fill;
// Pins the accepted mask, so a change to any of the flag constants shows at compile time.
static_assert(blt_accepted == 0x3028600);

// Four guest words in RECT order, read at address, +4, +8 and +12, each taken as signed.
dd_rect_t read_rect(windows_process_t& process, uint32_t address) {
    return {int32_t(process.cpu->read_linear32(address)), int32_t(process.cpu->read_linear32(address + 4)),
            int32_t(process.cpu->read_linear32(address + 8)),
            int32_t(process.cpu->read_linear32(address + 12))};
}

dd_rect_t whole(const dd_surface_t& s) {
    return {0, 0, int32_t(s.width()), int32_t(s.height())};
}

// Marks the surface's texels as changed; a write to a front buffer also marks the machine's
// DirectDraw output dirty.
void after_write(windows_process_t& process, dd_surface_t& target) {
    target.texture_stale = 1;
    if ((target.caps() & ddscaps::front_buffer) && process.machine) process.machine->directdraw_dirty = 1;
}

} // namespace

// Unknown flags stop the machine before any object is looked up. After that come the surface
// checks and a wait for the render queue, then either a fill of the destination or a copy from the
// source.
uint32_t IDDS_Blt(windows_process_t& process, uint32_t self, uint32_t dest_rect, uint32_t source,
                  uint32_t source_rect, uint32_t flags, uint32_t effects) {
    if (flags & ~blt_accepted)
        fatal_report(process.machine, "IDirectDrawSurface::Blt unsupported flags: %08X", flags);
    live_handle_t<dd_surface_t> d = resolve_com<dd_surface_t>(process, self);
    if (!d) return hresult::dd_invalid_object;
    if (d->lost()) return ddresult::surface_lost;
    live_handle_t<dd_surface_t> s;
    if (source) {
        s = resolve_com<dd_surface_t>(process, source);
        if (!s) return hresult::dd_invalid_object;
        if (s->lost()) return ddresult::surface_lost;
    }
    // Without WAIT a busy queue makes the call return was_still_drawing. With WAIT the call blocks
    // until the queue is idle, then resolves both surfaces again, since either may have been
    // closed or lost in the meantime.
    if (process.directx_state->render_queue && process.directx_state->render_queue->busy()) {
        if (!(flags & ddblt::wait)) return ddresult::was_still_drawing;
        process.directx_state->render_queue->render_thread_wait();
        d = resolve_com<dd_surface_t>(process, self);
        if (source) s = resolve_com<dd_surface_t>(process, source);
        if (!d || d->lost() || (source && (!s || s->lost()))) return ddresult::surface_lost;
    }
    const dd_rect_t dr = dest_rect ? read_rect(process, dest_rect) : whole(*d);
    // Rectangles reaching outside their surfaces are clipped; empty or
    // inverted ones name nothing to draw.
    if (dr.empty_or_inverted()) return ddresult::invalid_rect;
    // A DDBLTFX is read as 100 bytes, of which only the words at 8 (the ROP) and 80 (the fill
    // value) are used; with effects 0 they stay zero, so a fill then writes 0.
    uint8_t fx[100] = {};
    if (effects) process.cpu->read_linear(fx, effects, sizeof fx);
    auto fx32 = [&fx](size_t offset) {
        uint32_t v;
        std::memcpy(&v, fx + offset, 4);
        return v;
    };
    // Colour and depth fills alike write the word at offset 80 and need no source.
    if (flags & (ddblt::color_fill | ddblt::depth_fill)) {
        fill_pixels(d->view(), dr, fx32(80));
        after_write(process, *d);
        return hresult::ok;
    }
    if (!s) return hresult::dd_invalid_object;
    // Pixels are copied without conversion, so both surfaces must have the same bit depth.
    if (s->bits() != d->bits()) return ddresult::invalid_pixel_format;
    const uint32_t rop = (flags & ddblt::rop) ? fx32(8) : srccopy;
    if (rop != srccopy) fatal_report(process.machine, "IDirectDrawSurface::Blt used with ROP = %Xh", rop);
    const dd_rect_t sr = source_rect ? read_rect(process, source_rect) : whole(*s);
    if (sr.empty_or_inverted()) return ddresult::invalid_rect;
    bool keyed = false;
    uint32_t key = 0;
    // Only a single-value source key is served: a key whose low and high values differ stops the
    // machine.
    if (flags & ddblt::key_src) {
        const auto& k = s->color_keys[ddckey_srcblt_index];
        if (k[0] != k[1]) fatal_report(process.machine, "IDirectDrawSurface::Blt with colorkey range");
        keyed = true;
        key = k[0];
    }
    stretch_pixels(d->view(), s->view(), dr, sr, keyed, key);
    after_write(process, *d);
    return hresult::ok;
}

// The same surface checks as Blt, but a busy queue is always waited for. The copy lands at x, y
// unscaled, and transfer bits 0 and 1 (colour-key flags) stop the machine, before the rectangle is
// checked.
uint32_t IDDS7_BltFast(windows_process_t& process, uint32_t self, uint32_t x, uint32_t y, uint32_t source,
                       uint32_t source_rect, uint32_t transfer) {
    live_handle_t<dd_surface_t> d = resolve_com<dd_surface_t>(process, self);
    if (!d) return hresult::dd_invalid_object;
    if (d->lost()) return ddresult::surface_lost;
    live_handle_t<dd_surface_t> s = resolve_com<dd_surface_t>(process, source);
    if (!s) return hresult::dd_invalid_object;
    if (s->lost()) return ddresult::surface_lost;
    if (process.directx_state->render_queue && process.directx_state->render_queue->busy()) {
        process.directx_state->render_queue->render_thread_wait();
        d = resolve_com<dd_surface_t>(process, self);
        s = resolve_com<dd_surface_t>(process, source);
        if (!d || !s || d->lost() || s->lost()) return ddresult::surface_lost;
    }
    const dd_rect_t sr = source_rect ? read_rect(process, source_rect) : whole(*s);
    if (transfer & 3) fatal_report(process.machine, "BltFast called with colorkey");
    if (sr.empty_or_inverted()) return ddresult::invalid_rect;
    if (s->bits() != d->bits()) return ddresult::invalid_pixel_format;
    copy_pixels(d->view(), x, y, s->view(), sr);
    after_write(process, *d);
    return hresult::ok;
}

} // namespace windows
