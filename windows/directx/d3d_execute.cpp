// The execute-buffer interpreter of IDirect3DDevice: the subset of the
// instruction list that games with pre-transformed, pre-lit vertices use
// (triangles, render states, copy-only vertex processing), drawn through the
// render queue's writers. Any other instruction stops the machine with a
// message that names it.
//
// The walk itself is in d3d_execute_walk.cpp; here are its effects on the
// process.
#include <cstring>
#include <string>

#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/process.h"
#include "windows/directx/d3d_api.h"
#include "windows/directx/d3d_submission.h"
#include "windows/directx/dd_surface.h"
#include "windows/directx/direct3d.h"
#include "windows/directx/directx_state.h"
#include "windows/directx/guest_com.h"

namespace windows {

namespace {

// The walk's effects on a process: the render queue, texture handles
// resolved in the handle table, the machine's fatal report.
class queue_execute_sink_t : public execute_sink_t {
public:
    explicit queue_execute_sink_t(windows_process_t& process)
        : process_(process), queue_(*process.directx_state->render_queue) {}

    void vertex(uint32_t slot, const uint32_t* record) override {
        queue_.add_vertex(slot, record, raster::clip_code::compute);
    }
    void triangle(const std::array<uint16_t, 3>& slots) override {
        queue_.draw_triangle_list(1, slots.data());
    }
    void render_state(uint32_t state, uint32_t value) override { queue_.set_render_state(state, value); }
    void texture_handle(uint32_t handle) override { bind_texture_handle(process_, handle); }
    [[noreturn]] void fatal(const std::string& message) override {
        fatal_report(process_.machine, "%s", message.c_str());
    }

private:
    windows_process_t& process_;
    raster::render_queue_t& queue_;
};

} // namespace

void bind_texture_handle(windows_process_t& process, uint32_t handle) {
    raster::render_queue_t& queue = *process.directx_state->render_queue;
    live_handle_t<dd_surface_t> surface(process.handles, handle);
    if (!handle || !surface || surface->lost()) {
        queue.set_texture(nullptr);
        return;
    }
    // Commands already queued may still sample the old texels.
    const bool in_use = queue.scene_open() || queue.busy();
    update_texture_texels(*surface, in_use, process.directx_state->retired_texels);
    queue.set_texture(std::make_shared<dd_render_view_t>(std::move(surface)));
}

uint32_t ID3D_Execute(windows_process_t& process, uint32_t self, uint32_t buffer, uint32_t viewport,
                      uint32_t flags) {
    const live_handle_t<d3_device_t> device = resolve_com<d3_device_t>(process, self);
    const live_handle_t<d3_execbuffer_t> e = resolve_com<d3_execbuffer_t>(process, buffer);
    const live_handle_t<d3_viewport_t> v = resolve_com<d3_viewport_t>(process, viewport);
    if (!device || !e || !v || !process.directx_state->render_queue) return hresult::invalid_arg;
    d3d_fpu_setup(process, true);
    raster::render_queue_t& queue = *process.directx_state->render_queue;
    const d3d_viewport_record_t& r = v->record;
    queue.write_current_viewport({r.x, r.y, r.width, r.height, r.min_z, r.max_z});
    queue.set_render_state(raster::queue_state::clipping, (flags & 1) ? 1 : 0); // D3DEXECUTE_CLIPPED
    // The buffer's vertices are 32-byte D3DTLVERTEX records, whatever format
    // a DrawPrimitive call left in the queue.
    queue.set_vertex_format(execute_vertex_format);
    queue_execute_sink_t sink(process);
    const std::span<const uint8_t> block(e->block.host, e->block.host ? e->block.size : 0);
    walk_execute_buffer(block, e->execute_data, sink);
    return hresult::ok;
}

} // namespace windows
