// The Direct3D front end of an emulated process: the Direct3D object and its
// one emulated device ("Emulated d3d"), the devices, viewports and materials,
// execute and vertex buffers, and the driver block every enumeration points
// into. Guests reach them through IDirect3D to IDirect3D7, IDirect3DDevice to
// IDirect3DDevice7, IDirect3DViewport3, IDirect3DMaterial(2),
// IDirect3DExecuteBuffer, IDirect3DVertexBuffer7 and IDirect3DTexture(2); the
// method implementations are declared in d3d_api.h (direct3d.cpp,
// d3d_device.cpp, d3d_viewport.cpp, d3d_buffers.cpp). Nothing here draws:
// every state a device accepts goes into the process's render queue, whose
// workers draw into the DirectDraw target.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "windows/core/address_space.h"
#include "windows/core/com_objects.h"
#include "windows/core/handles.h"
#include "windows/core/win_constants/directx.h"
#include "windows/directx/raster/render_queue.h"

namespace windows {

class dd_surface_t;
class windows_process_t;

// The driver block in the process heap: the one device record, the z-buffer
// format and the six texture formats.
namespace d3d_block {
inline constexpr uint32_t size = 1236;
inline constexpr uint32_t device_guid = 4;
inline constexpr uint32_t description = 20;
inline constexpr uint32_t name = 36;
inline constexpr uint32_t device_desc = 68;   // D3DDEVICEDESC, 252 bytes
inline constexpr uint32_t device_desc7 = 320; // D3DDEVICEDESC7, 236 bytes
inline constexpr uint32_t device_desc_size = 252;
inline constexpr uint32_t device_desc7_size = 236;
inline constexpr uint32_t zbuffer_format = 556;
inline constexpr uint32_t texture_formats = 588;
inline constexpr uint32_t texture_format_size = ddsd::size1; // a DDSURFACEDESC
inline constexpr uint32_t texture_format_count = 6;
inline constexpr uint32_t pixel_format_in_desc = ddsd::pixel_format;
} // namespace d3d_block

// The block's bytes, as build_d3d_driver_block copies them into the heap.
std::array<uint8_t, d3d_block::size> d3d_driver_block_bytes();

// Vertex size in dwords of a D3DFVF code: x, y, z always; rhw, blend weights,
// normal, the reserved dword, diffuse, specular and two per texture set.
uint32_t fvf_stride(uint32_t fvf);

class direct3d_t : public comobj_t {
public:
    static constexpr uint8_t type_id = handle_type::direct3d;
    static constexpr uint8_t category_id = handle_category::com;

    direct3d_t(handle_table_t* table, uint32_t version) : comobj_t(table, type_id), version(version) {}
    // "%Xh[IDirect3D]".
    void describe(qel::string_t& out, uint32_t value) const override;

    // 1, 2, 3 or 7: the interface it was made through.
    uint32_t version;
};

class d3_viewport_t;

class d3_device_t : public comobj_t {
public:
    static constexpr uint8_t type_id = handle_type::d3_device;
    static constexpr uint8_t category_id = handle_category::com;

    d3_device_t(handle_table_t* table, live_handle_t<direct3d_t> direct3d,
                live_handle_t<dd_surface_t> target);
    // Clears the device field of its viewports and the target's device
    // link, then drops its references.
    ~d3_device_t() override;
    // "%Xh[IDirect3DDevice]".
    void describe(qel::string_t& out, uint32_t value) const override;
    // The last pin went (or the process ends): the links go as in the
    // destructor, so that no cycle keeps the device or its target alive.
    void on_close() override;

    live_handle_t<direct3d_t> direct3d;
    live_handle_t<dd_surface_t> target;
    live_handle_t<d3_viewport_t> current_viewport;
    std::vector<live_handle_t<d3_viewport_t>> viewports;
    // The device holds one pin of its target from creation until the first
    // Release through any of its interfaces, which gives it back.
    bool target_pinned = false;

private:
    void drop_links();
};

// The D3DVIEWPORT / D3DVIEWPORT2 record a viewport keeps (44 bytes).
struct d3d_viewport_record_t {
    uint32_t size = 0, x = 0, y = 0, width = 0, height = 0;
    std::array<uint32_t, 4> unused{};
    float min_z = 0, max_z = 0;
};

class d3_material_t;

class d3_viewport_t : public comobj_t {
public:
    static constexpr uint8_t type_id = handle_type::d3_viewport;
    static constexpr uint8_t category_id = handle_category::com;

    d3_viewport_t(handle_table_t* table, live_handle_t<direct3d_t> direct3d);
    ~d3_viewport_t() override;
    // "%Xh[IDirect3DViewport]".
    void describe(qel::string_t& out, uint32_t value) const override;
    void on_close() override;

    // The interface pointer of the device it was last added to; 0 when none
    // or that device is gone.
    uint32_t device = 0;
    live_handle_t<direct3d_t> direct3d;
    live_handle_t<d3_material_t> background;
    uint32_t background_handle = 0;
    d3d_viewport_record_t record;
};

class d3_material_t : public comobj_t {
public:
    static constexpr uint8_t type_id = handle_type::d3_material;
    static constexpr uint8_t category_id = handle_category::com;

    d3_material_t(handle_table_t* table, live_handle_t<direct3d_t> direct3d);
    ~d3_material_t() override;
    // "%Xh[IDirect3DMaterial]".
    void describe(qel::string_t& out, uint32_t value) const override;
    void on_close() override;

    live_handle_t<direct3d_t> direct3d;
    std::array<uint8_t, 80> material{}; // D3DMATERIAL
};

class d3_execbuffer_t : public comobj_t {
public:
    static constexpr uint8_t type_id = handle_type::d3_execbuffer;
    static constexpr uint8_t category_id = handle_category::com;

    d3_execbuffer_t(handle_table_t* table, live_handle_t<d3_device_t> device, guest_block_t block);
    ~d3_execbuffer_t() override;
    // "%Xh[IDirect3DExecuteBuffer]".
    void describe(qel::string_t& out, uint32_t value) const override;
    void on_close() override;

    live_handle_t<d3_device_t> device;
    guest_block_t block;
    // dwSize, dwVertexOffset, dwVertexCount, dwInstructionOffset,
    // dwInstructionLength, dwHVertexOffset, dsStatus.dwFlags.
    std::array<uint32_t, 7> execute_data{};
};

class d3_vertexbuf_t : public comobj_t {
public:
    static constexpr uint8_t type_id = handle_type::d3_vertexbuf;
    static constexpr uint8_t category_id = handle_category::com;

    d3_vertexbuf_t(handle_table_t* table, live_handle_t<direct3d_t> direct3d, guest_block_t block,
                   uint32_t fvf, uint32_t vertex_count, bool clip_codes);
    ~d3_vertexbuf_t() override;
    // "%Xh[IDirect3DVertexBuffer]".
    void describe(qel::string_t& out, uint32_t value) const override;
    void on_close() override;

    live_handle_t<direct3d_t> direct3d;
    guest_block_t block;
    uint32_t fvf;
    uint32_t stride; // dwords
    uint32_t vertex_count;
    uint32_t clip_offset; // 0: no clip codes
};

// The bytes a vertex buffer of `count` vertices of `fvf` takes (clip codes
// included when it has them), in 64 bits: the guest's product may not fit.
uint64_t vertex_buffer_bytes(uint32_t fvf, uint32_t count, bool clip_codes);
// Whether a buffer of that format and D3DVERTEXBUFFERDESC dwCaps keeps clip
// codes: pre-transformed, without D3DVBCAPS_DONOTCLIP.
constexpr bool vertex_buffer_has_clip_codes(uint32_t fvf, uint32_t caps) {
    return (fvf & 0x0E) == 4 && (caps & 1) == 0;
}

// ProcessVertices' conversion of `count` D3DLVERTEX records at `source` into
// D3DTLVERTEX records at `destination` (32 bytes each) through the state's
// combined and viewport matrices; `clip_codes`, when not null, receives each
// vertex's clip code with `clip`, else FFh.
void process_lvertices(const raster::transform_state_t& state, const uint8_t* source, uint8_t* destination,
                       uint8_t* clip_codes, uint32_t count, bool clip);

// A DirectDraw surface as the render workers see it. One is made each time
// a surface is bound (a scene's target and z-buffer, a texture): it holds
// the surface, and a texture's texels as they were when it was bound, so a
// worker never reads an array the emulation thread is rewriting.
class dd_render_view_t : public raster::render_surface_t {
public:
    explicit dd_render_view_t(live_handle_t<dd_surface_t> surface);
    ~dd_render_view_t() override;

    raster::target_view_t pixels() const override { return pixels_; }
    std::shared_ptr<raster::render_surface_t> attached_zbuffer() const override;
    raster::texture_view_t texture() const override { return texture_; }
    bool texture_has_alpha() const override { return alpha_; }

    dd_surface_t* surface() const;

private:
    live_handle_t<dd_surface_t> surface_;
    raster::target_view_t pixels_;
    raster::texture_view_t texture_;
    bool alpha_ = false;
};

// The render host of a real process: the guest thread waits in the
// scheduler, a worker's result wakes it, and errors stop the machine.
std::unique_ptr<raster::render_host_t> make_render_host(windows_process_t& process);

// Whether a surface can be a device's render target: 0, DDERR_SURFACELOST,
// or DDERR_INVALIDPIXELFORMAT for a target other than 16 or 32 bits or an
// attached z-buffer other than 16 bits.
uint32_t d3d_target_check(const dd_surface_t& target);

// Brings a texture's converted texels up to date before it is bound. When
// `fresh`, the conversion goes into a new array and the old one is handed to
// `retired` (workers may still read it); otherwise it is converted in place.
void update_texture_texels(dd_surface_t& surface, bool fresh, std::vector<std::vector<uint32_t>>& retired);

// Binds the surface a D3DTEXTUREHANDLE names as the queue's texture, or no
// texture for 0, a value naming no live surface or a lost one: what the
// execute buffer's TEXTUREHANDLE state and SetRenderState's do alike.
void bind_texture_handle(windows_process_t& process, uint32_t handle);

} // namespace windows
