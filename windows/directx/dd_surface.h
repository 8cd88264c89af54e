// A DirectDraw surface of an emulated process: the pixel block in guest
// memory, the descriptor the guest sees, the links of flip chains, z-buffer
// attachments and mipmap chains, the colour keys, and the converted texture
// the Direct3D rasterisers read. Guests reach it through IDirectDrawSurface
// to IDirectDrawSurface7, IDirect3DTexture(2) and IDirectDrawGammaControl;
// the method implementations are declared in ddraw_api.h (dd_surface.cpp,
// dd_blit.cpp, dd_palette.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "windows/core/address_space.h"
#include "windows/core/com_objects.h"
#include "windows/core/handles.h"
#include "windows/core/machine.h"
#include "windows/core/win_constants/directx.h"
#include "windows/directx/dd_pixels.h"

namespace windows {

class directdraw_t;
class d3_device_t;
class dd_palette_t;
class dd_surface_t;
class windows_process_t;

// A link to an attached surface: its guest interface and the object.
struct dd_attachment_t {
    uint32_t address = 0;
    live_handle_t<dd_surface_t> surface;
};

class dd_surface_t : public comobj_t {
public:
    static constexpr uint8_t type_id = handle_type::dd_surface;
    static constexpr uint8_t category_id = handle_category::com;

    dd_surface_t(handle_table_t* table, live_handle_t<directdraw_t> owner, guest_block_t block);
    ~dd_surface_t() override;

    // "%Xh[IDirectDrawSurface:%dx%dx%d]".
    void describe(qel::string_t& out, uint32_t value) const override;
    // The last pin went: links dropped, the object's list left.
    void on_close() override;

    void set_back_buffer(uint32_t address, live_handle_t<dd_surface_t> s);
    void set_zbuffer(uint32_t address, live_handle_t<dd_surface_t> s);
    void set_attachment2(uint32_t address, live_handle_t<dd_surface_t> s);
    void set_parent(live_handle_t<dd_surface_t> s) { parent = std::move(s); }
    void set_palette(live_handle_t<dd_palette_t> p);
    // Takes over `d` as the Direct3D device made through this surface's
    // QueryInterface; the reference held before is dropped.
    void set_device(live_handle_t<d3_device_t> d);
    // The parent's slot that names this surface is emptied, then `parent`.
    void detach_from_parent();

    uint32_t get(uint32_t offset) const;
    void put(uint32_t offset, uint32_t value);
    uint32_t width() const { return get(ddsd::width); }
    uint32_t height() const { return get(ddsd::height); }
    uint32_t pitch() const { return get(ddsd::pitch); }
    uint32_t bits() const { return get(ddsd::pf_bits); }
    uint32_t caps() const { return get(ddsd::caps); }
    bool lost() const { return pixels.size == 0; }
    // The pixels as the kernels see them (empty when lost, and never wider
    // than the block).
    dd_pixels_t view() const;
    // The palette entries of an 8-bit surface, or null.
    const uint32_t* palette_entries() const;

    // Brings `texels` up to date with the pixels when `texture_stale` is set.
    void to_argb_texture();

    guest_block_t pixels;
    live_handle_t<directdraw_t> directdraw;
    dd_attachment_t back_buffer;
    dd_attachment_t zbuffer;
    dd_attachment_t mipmap;
    live_handle_t<dd_surface_t> parent;
    live_handle_t<dd_palette_t> palette;
    // The device made through QueryInterface with the Direct3D device's id.
    live_handle_t<d3_device_t> device;
    // Index by the flag's bit: DDCKEY_COLORSPACE, DESTBLT, DESTOVERLAY,
    // SRCBLT, SRCOVERLAY; {low, high}.
    std::array<std::array<uint32_t, 2>, 5> color_keys{};
    std::vector<uint32_t> texels;
    uint32_t texel_stride_log2 = 0;
    uint8_t texture_stale = 1;
    std::unique_ptr<std::array<uint8_t, 1536>> gamma_ramp;
    // The device context GetDC handed out and the bitmap selected into it,
    // until ReleaseDC (0 when none): the surface counts as locked meanwhile.
    uint32_t dc = 0;
    uint32_t dc_bitmap = 0;
    std::array<uint8_t, ddsd::size> desc{};
};

inline constexpr uint32_t ddckey_srcblt_index = 3;

// Makes a surface (and its back buffer or mipmap levels) from the guest's
// descriptor at `descriptor`; writes the interface to *out (0 first).
uint32_t create_surface(windows_process_t& process, const live_handle_t<directdraw_t>& dd,
                        uint32_t descriptor, uint32_t out, const char* interface_name, uint32_t version);
// The descriptor part of create_surface on a host copy (for the fuzz target
// and the tests): the size, pitch and format checks and the descriptor of
// the new surface; DD_OK with `made` filled, or the refusal.
uint32_t describe_new_surface(const std::array<uint8_t, ddsd::size>& guest, const display_mode_t& mode,
                              std::array<uint8_t, ddsd::size>& made);
// The descriptors of the mipmap levels below a new surface `top` made from
// the guest's descriptor `guest` (none unless its caps ask for a chain).
std::vector<std::array<uint8_t, ddsd::size>> mipmap_descriptors(const std::array<uint8_t, ddsd::size>& guest,
                                                                const std::array<uint8_t, ddsd::size>& top);
// Writes the pixel format a surface of `bits` takes without one of its own
// into descriptor `d`: RGB565 at 16 bits, XRGB at 24 and 32, and no masks at
// 8 bits (palette indices).
void set_default_pixel_format(uint8_t* d, uint32_t bits);
// Frees the pixel block of s, then of its back buffers and z-buffers.
void release_surface_memory(dd_surface_t& s);
// Gives s (and its back buffers) new, zeroed blocks in `process`.
void restore_surface_memory(windows_process_t& process, dd_surface_t& s);
// Waits for the process's render workers, when it has a queue.
void wait_for_render_workers(windows_process_t& process);

} // namespace windows
