// Execute buffers, vertex buffers and texture handles: blocks of guest
// memory the game fills (the drawing calls copy from them into the render
// queue), ProcessVertices' object-to-screen conversion, and the texture
// interfaces, which are the surfaces themselves seen as textures.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "i386/i386.h"
#include "qel/string.h"
#include "windows/core/dispatcher.h"
#include "windows/core/process.h"
#include "windows/directx/d3d_api.h"
#include "windows/directx/dd_surface.h"
#include "windows/directx/direct3d.h"
#include "windows/directx/directx_state.h"
#include "windows/directx/guest_com.h"

namespace windows {

// --- The objects ------------------------------------------------------------------------------

d3_execbuffer_t::d3_execbuffer_t(handle_table_t* table, live_handle_t<d3_device_t> d, guest_block_t b)
    : comobj_t(table, type_id), device(std::move(d)), block(std::move(b)) {}

d3_execbuffer_t::~d3_execbuffer_t() = default;

// Writes the object's value in hexadecimal followed by the interface name, e.g.
// 5A0h[IDirect3DExecuteBuffer].
void d3_execbuffer_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[IDirect3DExecuteBuffer]", value);
}

// Clearing the device link on close is the execute buffer's only last step; the guest block stays
// with the object until it is destroyed.
void d3_execbuffer_t::on_close() {
    device.reset();
}

// stride comes from the FVF code and is multiplied by 4 to give bytes. clip_offset is where the
// one-byte-per-vertex clip codes begin, right after the vertices: 100 vertices of stride 8 give
// 3200. A buffer of zero vertices gets offset 0 even with clip codes, so it reads as having none.
d3_vertexbuf_t::d3_vertexbuf_t(handle_table_t* table, live_handle_t<direct3d_t> d3d, guest_block_t b,
                               uint32_t f, uint32_t count, bool clip_codes)
    : comobj_t(table, type_id), direct3d(std::move(d3d)), block(std::move(b)), fvf(f), stride(fvf_stride(f)),
      vertex_count(count), clip_offset(clip_codes ? count * stride * 4 : 0) {}

d3_vertexbuf_t::~d3_vertexbuf_t() = default;

void d3_vertexbuf_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[IDirect3DVertexBuffer]", value);
}

void d3_vertexbuf_t::on_close() {
    direct3d.reset();
}

// Computes the bytes of vertices plus one code byte per vertex when clip codes are kept, in 64
// bits. For example, 100 vertices of stride 8 with codes need 100 * 8 * 4 + 100 = 3300 bytes.
uint64_t vertex_buffer_bytes(uint32_t fvf, uint32_t count, bool clip_codes) {
    return uint64_t(count) * fvf_stride(fvf) * 4 + (clip_codes ? count : 0);
}

// --- Execute buffers --------------------------------------------------------------------------

uint32_t ID3D_CreateExecuteBuffer(windows_process_t& process, uint32_t self, uint32_t description,
                                  uint32_t out, uint32_t) {
    live_handle_t<d3_device_t> device = resolve_com<d3_device_t>(process, self);
    // Only a device may create execute buffers; any other pointer gets E_INVALIDARG before the
    // descriptor is read.
    if (!device) return hresult::invalid_arg;
    // D3DEXECUTEBUFFERDESC: dwSize, dwFlags, dwCaps, dwBufferSize, lpData.
    const uint32_t size = process.cpu->read_linear32(description + 12);
    guest_block_t block;
    // A failed allocation arrives as a qel::string_exception_t. The output pointer is zeroed so
    // the game never keeps a stale interface, and E_OUTOFMEMORY is returned.
    try {
        block = guest_block_t(process, size);
    } catch (const qel::string_exception_t&) {
        if (out) process.cpu->write_linear32(out, 0);
        return hresult::out_of_memory;
    }
    // The device handle and block move into the new object, which publish_new_com_object registers
    // and hands to the guest through out; its answer is the call's answer.
    return publish_new_com_object(
        process, out, std::make_unique<d3_execbuffer_t>(process.handles, std::move(device), std::move(block)),
        "IDirect3DExecuteBuffer", 1);
}

// Lock pins and copies nothing. The block sits at a fixed guest address, so each call hands back
// the same memory and overwrites all five dwords of the caller's descriptor.
uint32_t ID3EB_Lock(windows_process_t& process, uint32_t self, uint32_t description) {
    const live_handle_t<d3_execbuffer_t> e = resolve_com<d3_execbuffer_t>(process, self);
    if (!e) return hresult::invalid_arg;
    // D3DDEB_BUFSIZE | D3DDEB_CAPS | D3DDEB_LPDATA, D3DDEBCAPS_VIDEOMEMORY.
    const uint32_t desc[5] = {20, 7, 2, e->block.size, e->block.address};
    process.cpu->write_linear(description, desc, sizeof desc);
    return hresult::ok;
}

// The game writes straight into the block, so Unlock has nothing to flush and only checks the
// pointer.
uint32_t ID3EB_Unlock(windows_process_t& process, uint32_t self) {
    return resolve_com<d3_execbuffer_t>(process, self) ? hresult::ok : hresult::invalid_arg;
}

uint32_t ID3EB_SetExecuteData(windows_process_t& process, uint32_t self, uint32_t data) {
    const live_handle_t<d3_execbuffer_t> e = resolve_com<d3_execbuffer_t>(process, self);
    if (!e) return hresult::invalid_arg;
    // Copies exactly as many bytes as execute_data holds, whatever size the guest's structure
    // claims.
    process.cpu->read_linear(e->execute_data.data(), data, sizeof e->execute_data);
    return hresult::ok;
}

uint32_t ID3EB_Release(windows_process_t& process, uint32_t self) {
    // No last step is passed, and S_OK is returned even when self names nothing.
    release_com_object(process, self, {});
    return hresult::ok;
}

// --- Vertex buffers ---------------------------------------------------------------------------

uint32_t ID37_CreateVertexBuffer(windows_process_t& process, uint32_t self, uint32_t description,
                                 uint32_t out, uint32_t) {
    live_handle_t<direct3d_t> d3d = resolve_com<direct3d_t>(process, self);
    // Vertex buffers hang off the Direct3D object, not a device.
    if (!d3d) return hresult::invalid_arg;
    // D3DVERTEXBUFFERDESC: dwSize, dwCaps, dwFVF, dwNumVertices.
    uint32_t desc[4];
    process.cpu->read_linear(desc, description, sizeof desc);
    const uint32_t caps = desc[1], fvf = desc[2], count = desc[3];
    // Whether clip codes are kept depends on both the FVF and the caps.
    const bool clip_codes = vertex_buffer_has_clip_codes(fvf, caps);
    // The size is worked out in 64 bits: a count whose product does not fit
    // in 32 would otherwise make a small block that ProcessVertices writes
    // past.
    const uint64_t size = vertex_buffer_bytes(fvf, count, clip_codes);
    // For example, 200,000,000 vertices of 32 bytes need 6.4e9 bytes, past 2^32. The answer is
    // then E_OUTOFMEMORY with out zeroed, the same as a failed allocation.
    if (size > 0xFFFFFFFFu) {
        if (out) process.cpu->write_linear32(out, 0);
        return hresult::out_of_memory;
    }
    guest_block_t block;
    try {
        // The check above guarantees the narrowing cast loses nothing.
        block = guest_block_t(process, uint32_t(size));
    } catch (const qel::string_exception_t&) {
        if (out) process.cpu->write_linear32(out, 0);
        return hresult::out_of_memory;
    }
    return publish_new_com_object(process, out,
                                  std::make_unique<d3_vertexbuf_t>(process.handles, std::move(d3d),
                                                                   std::move(block), fvf, count, clip_codes),
                                  "IDirect3DVertexBuffer7", 7);
}

// Lock's flags are ignored. The block's address is always written through data, and its size only
// when that pointer is non-zero.
uint32_t ID3VB_Lock(windows_process_t& process, uint32_t self, uint32_t, uint32_t data, uint32_t size) {
    const live_handle_t<d3_vertexbuf_t> vb = resolve_com<d3_vertexbuf_t>(process, self);
    if (!vb) return hresult::invalid_arg;
    process.cpu->write_linear32(data, vb->block.address);
    if (size) process.cpu->write_linear32(size, vb->block.size);
    return hresult::ok;
}

uint32_t ID3VB_Unlock(windows_process_t& process, uint32_t self) {
    return resolve_com<d3_vertexbuf_t>(process, self) ? hresult::ok : hresult::invalid_arg;
}

uint32_t ID3VB_Release(windows_process_t& process, uint32_t self) {
    release_com_object(process, self, {});
    return hresult::ok;
}

// Each vertex is 32 bytes. The position (first 12 bytes) is transformed into x, y, z and rhw, and
// bytes 16 to 31 are copied unchanged. Vertex 3, for example, is read at source + 96 and written
// at destination + 96, and its code goes to clip_codes[3].
void process_lvertices(const raster::transform_state_t& state, const uint8_t* source, uint8_t* destination,
                       uint8_t* clip_codes, uint32_t count, bool clip) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* s = source + size_t(i) * 32;
        uint8_t* d = destination + size_t(i) * 32;
        float xyz[3];
        std::memcpy(xyz, s, 12);
        const raster::transformed_vertex_t t = raster::transform_vertex(state, xyz[0], xyz[1], xyz[2]);
        const float out[4] = {t.x, t.y, t.z, t.rhw};
        std::memcpy(d, out, 16);
        // Diffuse, specular, tu and tv; the source's reserved dword is not used.
        std::memcpy(d + 16, s + 16, 16);
        // Without clipping, every code byte is still set to 0xFF, so none is left from an earlier
        // pass.
        if (clip_codes) clip_codes[i] = clip ? t.code : 0xFF;
    }
}

// Both ranges must fit their buffers. With source_index 5 in a 15-vertex source, a count of 10
// passes (15 ≤ 15) and a count of 11 fails.
uint32_t ID3VB_ProcessVertices(windows_process_t& process, uint32_t self, uint32_t operation,
                               uint32_t destination_index, uint32_t count, uint32_t source_buffer,
                               uint32_t source_index, uint32_t device, uint32_t) {
    const live_handle_t<d3_vertexbuf_t> destination = resolve_com<d3_vertexbuf_t>(process, self);
    const live_handle_t<d3_vertexbuf_t> source = resolve_com<d3_vertexbuf_t>(process, source_buffer);
    if (!destination || !source || !resolve_com<d3_device_t>(process, device)) return hresult::invalid_arg;
    // Index and count in 64 bits, so that a sum past 2^32 cannot wrap into range.
    if (uint64_t(source_index) + count > source->vertex_count ||
        uint64_t(destination_index) + count > destination->vertex_count)
        return hresult::invalid_arg;
    // Only these two formats are handled; any other goes to fatal_report.
    if (destination->fvf != 0x1C4)
        fatal_report(process.machine, "ID3VB_ProcessVertices: Target format %Xh is unexpected",
                     destination->fvf);
    if (source->fvf != 0x1E2)
        fatal_report(process.machine, "ID3VB_ProcessVertices: Source format %Xh is unexpected", source->fvf);
    const bool clip = operation & 4; // D3DVOP_CLIP
    // Clipping needs somewhere to put the codes, so a destination without them is refused.
    if (clip && destination->clip_offset == 0) return hresult::invalid_arg;
    // The transform state comes from the render queue, which exists only after the first device is
    // made.
    if (!process.directx_state->render_queue) return hresult::invalid_arg;
    d3d_fpu_setup(process, true);
    // A zero count still passes every check and sets up the FPU before returning S_OK.
    if (count == 0) return hresult::ok;
    // Both blocks hold vertex_count vertices of 32 bytes (and the clip codes
    // after them), so the ranges checked above lie inside them.
    uint8_t* codes = destination->clip_offset
                         ? destination->block.host + destination->clip_offset + size_t(destination_index)
                         : nullptr;
    // The code pointer starts at the destination index inside the code area; destination_index 10
    // writes from byte clip_offset + 10.
    process_lvertices(process.directx_state->render_queue->state(),
                      source->block.host + size_t(source_index) * 32,
                      destination->block.host + size_t(destination_index) * 32, codes, count, clip);
    return hresult::ok;
}

// --- Texture handles --------------------------------------------------------------------------

uint32_t ID3T_GetHandle(windows_process_t& process, uint32_t self, uint32_t, uint32_t out) {
    // The texture handle is the surface's own handle, so asking twice gives the same number.
    const uint32_t handle = com_object_handle(process, self);
    if (out) process.cpu->write_linear32(out, handle);
    live_handle_t<dd_surface_t> surface(process.handles, handle);
    // One entry per surface: a handle asked for again only renews its three
    // scenes, so the list never grows with the number of calls.
    for (texture_handle_ref_t& entry : process.directx_state->texture_handle_refs) {
        // A live handle is matched by the object it resolves to. A dead one matches only another
        // dead entry with the same raw handle, so it too gets a single entry.
        const bool same = surface ? entry.surface.base() == surface.base()
                                  : !entry.surface && entry.surface.handle == surface.handle;
        if (same) {
            entry.scenes_left = 3;
            return hresult::ok;
        }
    }
    process.directx_state->texture_handle_refs.push_back({3, std::move(surface)});
    return hresult::ok;
}

uint32_t ID3T_Load(windows_process_t& process, uint32_t self, uint32_t source) {
    const live_handle_t<dd_surface_t> d = resolve_com<dd_surface_t>(process, self);
    const live_handle_t<dd_surface_t> s = resolve_com<dd_surface_t>(process, source);
    // Both the destination and the source must be surfaces.
    if (!d || !s) return hresult::invalid_arg;
    // A render target among them may still be drawn into.
    wait_for_render_workers(process);
    // Either side without pixels has nothing to copy from or into.
    if (s->lost() || d->lost()) return ddresult::surface_lost;
    // No scaling or format conversion is done: width, height and bit depth must all match.
    if (d->width() != s->width() || d->height() != s->height() || d->bits() != s->bits())
        return hresult::invalid_arg;
    const dd_pixels_t from = s->view();
    const dd_pixels_t to = d->view();
    if (!from.pixels || !to.pixels) return hresult::invalid_arg;
    // Rows are copied one by one because the two pitches can differ; a 256-pixel row at 2 bytes
    // per pixel moves 512 bytes. memmove tolerates the source and destination being the same
    // surface.
    const size_t row = size_t(from.width) * from.bytes_per_pixel();
    for (uint32_t y = 0; y < from.height; ++y)
        std::memmove(to.pixels + size_t(y) * to.pitch, from.pixels + size_t(y) * from.pitch, row);
    // The flag is set only after a complete copy; every early return leaves it unchanged.
    d->texture_stale = 1;
    return hresult::ok;
}

} // namespace windows
