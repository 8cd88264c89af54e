// Geometry submission: the DrawPrimitive family of IDirect3DDevice2, 3 and 7
// turns a guest's vertices and indices into render-queue commands, one
// RQ_VERTEX per distinct vertex of a call (the queue transforms it) and one
// primitive command per call.
//
// Every count the guest gives is checked in 64 bits before anything is read
// or allocated: the vertex slots (4,096), the index list (no longer than the
// ring could ever hold) and a vertex buffer's own size bound what a call may
// touch, so a wrapped or huge count never reaches a host allocation or a read
// past a buffer's end.
#include <array>
#include <bitset>
#include <cstring>
#include <string>
#include <vector>

#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/process.h"
#include "windows/directx/d3d_api.h"
#include "windows/directx/d3d_submission.h"
#include "windows/directx/direct3d.h"
#include "windows/directx/directx_state.h"
#include "windows/directx/guest_com.h"

namespace windows {

namespace {

using raster::render_queue_t;

// The D3DVERTEXTYPE of the version-1 and 2 interfaces as a vertex format.
uint32_t vertex_type_format(uint32_t type) {
    switch (type) {
    case 1: return 0x112; // D3DVT_VERTEX
    case 2: return 0x1E2; // D3DVT_LVERTEX
    case 3: return 0x1C4; // D3DVT_TLVERTEX
    default: return 0;
    }
}

// The first steps every method shares once the device and the format are
// known: the x87 set-up, the position check and the limits. 0, or the
// result to give.
uint32_t check_format(windows_process_t& process, uint32_t format) {
    d3d_fpu_setup(process, true);
    const uint32_t position = format & 0x0E;
    if (position != 2 && position != 4)
        fatal_report(process.machine, "Unsupported FVF position format %d", int(position));
    // Direct3D itself takes no more than eight texture sets; the staging
    // record is sized for the largest format that passes here.
    if (fvf_texture_sets(format) > max_texture_sets) return hresult::invalid_arg;
    return hresult::ok;
}

// The three states the flags of a call set, for devices whose Direct3D
// object is older than version 7 (a version-7 program sets them itself).
void apply_draw_flags(render_queue_t& queue, const d3_device_t& device, uint32_t flags) {
    const direct3d_t* d3d = device.direct3d.get();
    if (d3d && d3d->version >= 7) return;
    queue.set_render_state(136, (flags & 4) ? 0 : 1);    // CLIPPING unless D3DDP_DONOTCLIP
    queue.set_render_state(138, (flags & 8) ? 0 : 1);    // EXTENTS unless D3DDP_DONOTUPDATEEXTENTS
    queue.set_render_state(137, (flags & 0x10) ? 0 : 1); // LIGHTING unless D3DDP_DONOTLIGHT
}

// Reads an index list: E_INVALIDARG (nothing read) for a list longer than
// the ring could hold, whatever the scene.
uint32_t read_indices(windows_process_t& process, uint32_t address, uint32_t count,
                      std::vector<uint16_t>& out) {
    if (count > max_index_count) return hresult::invalid_arg;
    out.resize(count);
    if (count) process.cpu->read_linear(out.data(), address, count * 2);
    return hresult::ok;
}

// One bit per vertex slot: a vertex is sent the first time an index of the
// call names it. Slots stop at 4,096, and an index at or above that which
// passes a call's range check is refused by add_vertex itself.
class sent_set_t {
public:
    // True the first time, for slots the set covers; always true beyond.
    bool first(uint32_t index) {
        if (index >= raster::vertex_slot_count) return true;
        if (bits_.test(index)) return false;
        bits_.set(index);
        return true;
    }

private:
    std::bitset<raster::vertex_slot_count> bits_;
};

} // namespace

uint32_t fvf_texture_sets(uint32_t format) {
    return (format >> 8) & 0x0F;
}

void draw_primitive_command(render_queue_t& queue, const fatal_sink_t& fatal, uint32_t type, uint32_t n,
                            const uint16_t* slots) {
    switch (type) {
    case 1: queue.draw_points(n, slots); break;
    case 2: queue.draw_line_list(n / 2, slots); break;
    // A strip without a line and a fan without a triangle draw nothing; their
    // counts must not wrap into the header.
    case 3:
        if (n >= 2) queue.draw_line_strip(n - 1, slots);
        break;
    case 4: queue.draw_triangle_list(n / 3, slots); break;
    case 6:
        if (n >= 3) queue.draw_triangle_fan(n - 2, slots);
        break;
    default: fatal("Unsupported primitive type " + std::to_string(int(type)));
    }
}

namespace {

// The primitive of a call; unknown types stop the machine.
void draw_primitive(windows_process_t& process, uint32_t type, uint32_t n, const uint16_t* slots) {
    draw_primitive_command(
        *process.directx_state->render_queue,
        [&](const std::string& message) { fatal_report(process.machine, "%s", message.c_str()); }, type, n,
        slots);
}

[[noreturn]] void index_out_of_range(windows_process_t& process) {
    fatal_report(process.machine, "Vertex index out of range!");
}

} // namespace

uint32_t ID3D2_DrawPrimitive(windows_process_t& process, uint32_t self, uint32_t type, uint32_t vertex_type,
                             uint32_t vertices, uint32_t count, uint32_t flags) {
    const live_handle_t<d3_device_t> device = resolve_com<d3_device_t>(process, self);
    if (!device || !process.directx_state->render_queue) return hresult::invalid_arg;
    const uint32_t version = process.cpu->read_linear32(self + 8);
    const uint32_t format = version <= 2 ? vertex_type_format(vertex_type) : vertex_type;
    if (const uint32_t refused = check_format(process, format)) return refused;
    render_queue_t& queue = *process.directx_state->render_queue;
    queue.set_vertex_format(format);
    apply_draw_flags(queue, *device, flags);
    // A call with positions past the last slot stops with add_vertex's report
    // before any vertex is read; outside a scene the queue drops every vertex,
    // so none is read at all.
    if (queue.scene_open() && count > 0) {
        if (count > raster::vertex_slot_count)
            fatal_report(process.machine, "add_vertex called with index %d", int(raster::vertex_slot_count));
        const uint32_t words = queue.state().vertex_size;
        std::vector<uint32_t> records(size_t(count) * words);
        process.cpu->read_linear(records.data(), vertices, count * words * 4);
        for (uint32_t i = 0; i < count; ++i)
            queue.add_vertex(i, records.data() + size_t(i) * words, raster::clip_code::compute);
    }
    draw_primitive(process, type, count, nullptr);
    return hresult::ok;
}

uint32_t ID3D2_DrawIndexedPrimitive(windows_process_t& process, uint32_t self, uint32_t type,
                                    uint32_t vertex_type, uint32_t vertices, uint32_t vertex_count,
                                    uint32_t indices, uint32_t index_count, uint32_t flags) {
    const live_handle_t<d3_device_t> device = resolve_com<d3_device_t>(process, self);
    if (!device || !process.directx_state->render_queue) return hresult::invalid_arg;
    const uint32_t version = process.cpu->read_linear32(self + 8);
    const uint32_t format = version <= 2 ? vertex_type_format(vertex_type) : vertex_type;
    if (const uint32_t refused = check_format(process, format)) return refused;
    std::vector<uint16_t> list;
    if (const uint32_t refused = read_indices(process, indices, index_count, list)) return refused;
    render_queue_t& queue = *process.directx_state->render_queue;
    queue.set_vertex_format(format);
    apply_draw_flags(queue, *device, flags);
    const uint32_t words = queue.state().vertex_size;
    std::array<uint32_t, max_staged_words> staging{};
    sent_set_t sent;
    for (const uint16_t k : list) {
        if (k >= vertex_count) index_out_of_range(process);
        if (!sent.first(k)) continue;
        // Guest address arithmetic wraps as the guest's own would.
        process.cpu->read_linear(staging.data(), vertices + 4 * words * k, words * 4);
        queue.add_vertex(k, staging.data(), raster::clip_code::compute);
    }
    draw_primitive(process, type, index_count, list.data());
    return hresult::ok;
}

uint32_t ID3D3_DrawIndexedPrimitiveStrided(windows_process_t& process, uint32_t self, uint32_t type,
                                           uint32_t format, uint32_t strided, uint32_t vertex_count,
                                           uint32_t indices, uint32_t index_count, uint32_t flags) {
    const live_handle_t<d3_device_t> device = resolve_com<d3_device_t>(process, self);
    if (!device || !process.directx_state->render_queue) return hresult::invalid_arg;
    if (const uint32_t refused = check_format(process, format)) return refused;
    // D3DDRAWPRIMITIVESTRIDEDDATA: {address, stride} for the position, the
    // normal, diffuse, specular and texture coordinates 0 to 7.
    std::array<uint32_t, 24> data;
    process.cpu->read_linear(data.data(), strided, sizeof data);
    std::vector<uint16_t> list;
    if (const uint32_t refused = read_indices(process, indices, index_count, list)) return refused;
    render_queue_t& queue = *process.directx_state->render_queue;
    queue.set_vertex_format(format);
    apply_draw_flags(queue, *device, flags);
    const uint32_t sets = fvf_texture_sets(format);
    std::array<uint32_t, max_staged_words> staging{};
    sent_set_t sent;
    for (const uint16_t k : list) {
        if (k >= vertex_count) index_out_of_range(process);
        if (!sent.first(k)) continue;
        auto from = [&](uint32_t entry) { return data[2 * entry] + k * data[2 * entry + 1]; };
        uint32_t* at = staging.data();
        // An XYZRHW position carries its rhw after z in the same stream.
        const uint32_t position_words = (format & 0x0E) == 4 ? 4 : 3;
        process.cpu->read_linear(at, from(0), position_words * 4);
        at += position_words;
        if (format & 0x20) *at++ = 0; // the reserved word
        if (format & 0x10) {
            process.cpu->read_linear(at, from(1), 12);
            at += 3;
        }
        if (format & 0x40) *at++ = process.cpu->read_linear32(from(2));
        if (format & 0x80) *at++ = process.cpu->read_linear32(from(3));
        for (uint32_t t = 0; t < sets; ++t) {
            process.cpu->read_linear(at, from(4 + t), 8);
            at += 2;
        }
        queue.add_vertex(k, staging.data(), raster::clip_code::compute);
    }
    draw_primitive(process, type, index_count, list.data());
    return hresult::ok;
}

uint32_t ID3D7_DrawIndexedPrimitiveVB(windows_process_t& process, uint32_t self, uint32_t type,
                                      uint32_t buffer, uint32_t start, uint32_t vertex_count,
                                      uint32_t indices, uint32_t index_count, uint32_t flags) {
    const live_handle_t<d3_device_t> device = resolve_com<d3_device_t>(process, self);
    const live_handle_t<d3_vertexbuf_t> vb = resolve_com<d3_vertexbuf_t>(process, buffer);
    if (!device || !vb || !process.directx_state->render_queue) return hresult::invalid_arg;
    const uint32_t format = vb->fvf;
    if (const uint32_t refused = check_format(process, format)) return refused;
    // The range the call names must lie in the buffer: its records are read
    // in place.
    if (uint64_t(start) + vertex_count > vb->vertex_count) return hresult::invalid_arg;
    const uint64_t stride_bytes = uint64_t(vb->stride) * 4;
    if ((uint64_t(start) + vertex_count) * stride_bytes > vb->block.size) return hresult::invalid_arg;
    std::vector<uint16_t> list;
    if (const uint32_t refused = read_indices(process, indices, index_count, list)) return refused;
    render_queue_t& queue = *process.directx_state->render_queue;
    queue.set_vertex_format(format);
    apply_draw_flags(queue, *device, flags);
    // An index counts from the start vertex for the range check, the record
    // and its clip code alike, so that ProcessVertices' destination index
    // d + i is found where it was written.
    const uint8_t* codes = vb->clip_offset ? vb->block.host + vb->clip_offset + start : nullptr;
    std::array<uint32_t, max_staged_words> staging{};
    sent_set_t sent;
    for (const uint16_t k : list) {
        if (k >= vertex_count) index_out_of_range(process);
        if (!sent.first(k)) continue;
        // Copied out: the block's records need not be aligned for the host.
        std::memcpy(staging.data(), vb->block.host + (uint64_t(start) + k) * stride_bytes, stride_bytes);
        queue.add_vertex(k, staging.data(), codes ? codes[k] : raster::clip_code::compute);
    }
    draw_primitive(process, type, index_count, list.data());
    return hresult::ok;
}

} // namespace windows
