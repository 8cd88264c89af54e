// The Direct3D device: scenes, render and stage-0 states, transforms, the
// stage-0 texture, user clip planes, the IDirect3DDevice7 viewport, clears,
// capabilities and device information. A device keeps no drawing state of
// its own: everything goes into the process's render queue, which all its
// devices share.
#include <bit>
#include <cstring>

#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/process.h"
#include "windows/directx/d3d_api.h"
#include "windows/directx/dd_surface.h"
#include "windows/directx/direct3d.h"
#include "windows/directx/directx_state.h"
#include "windows/directx/guest_com.h"

namespace windows {

// --- The object -------------------------------------------------------------------------------

d3_device_t::d3_device_t(handle_table_t* table, live_handle_t<direct3d_t> d3d, live_handle_t<dd_surface_t> t)
    : comobj_t(table, type_id), direct3d(std::move(d3d)), target(std::move(t)) {}

d3_device_t::~d3_device_t() {
    drop_links();
}

void d3_device_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[IDirect3DDevice]", value);
}

void d3_device_t::on_close() {
    drop_links();
}

void d3_device_t::drop_links() {
    for (const live_handle_t<d3_viewport_t>& v : viewports)
        if (d3_viewport_t* viewport = v.get()) viewport->device = 0;
    if (dd_surface_t* t = target.get(); t && t->device.base() == this) t->device.reset();
    // Moved out first: dropping one may release an object that looks here.
    std::vector<live_handle_t<d3_viewport_t>> list = std::move(viewports);
    viewports.clear();
    list.clear();
    current_viewport.reset();
    target.reset();
    direct3d.reset();
}

namespace {

live_handle_t<d3_device_t> device_of(windows_process_t& process, uint32_t p) {
    return resolve_com<d3_device_t>(process, p);
}

float as_float(uint32_t word) {
    return std::bit_cast<float>(word);
}

} // namespace

// --- QueryInterface and Release -----------------------------------------------------------------

uint32_t ID3D_QueryInterface(windows_process_t& process, uint32_t self, uint32_t riid, uint32_t out) {
    const live_handle_t<d3_device_t> device = device_of(process, self);
    if (!device) return hresult::invalid_arg;
    const guid_t iid = read_guid(process, riid);
    static constexpr guid_t device_iid{
        0x64108800, 0x957D, 0x11D0, {0x89, 0xAB, 0x00, 0xA0, 0xC9, 0x05, 0x41, 0x29}};
    if (!(iid == device_iid))
        fatal_report(process.machine, "Unsupported interface %s in IDirect3DDevice::QueryInterface",
                     guid_to_string(iid).c_str());
    const uint32_t pointer = query_com_interface(process, out, "IDirect3DDevice", device.handle, 1);
    return pointer ? hresult::ok : hresult::out_of_memory;
}

uint32_t ID3D_Release(windows_process_t& process, uint32_t self) {
    if (const live_handle_t<d3_device_t> device = device_of(process, self)) {
        // Creation pinned the target once; the first Release through any of
        // the device's interfaces gives that pin back, later ones do not.
        if (device->target_pinned) {
            device->target_pinned = false;
            if (dd_surface_t* t = device->target.get(); t && t->pins > 0) {
                const live_handle_t<dd_surface_t> hold = device->target;
                t->unpin();
            }
        }
    }
    release_com_object(process, self, {});
    return hresult::ok;
}

// --- Scenes -----------------------------------------------------------------------------------

namespace {

// Opens a scene on the device's target, after the workers are idle. 0, or
// why not.
uint32_t open_scene(windows_process_t& process, d3_device_t& device) {
    dd_surface_t* target = device.target.get();
    if (!target) return hresult::invalid_arg;
    if (target->lost()) return ddresult::surface_lost;
    raster::render_queue_t& queue = *process.directx_state->render_queue;
    // The workers are idle: the stage-0 texture is seen afresh, so the
    // texel arrays retired during the last scene can go, and the new scene
    // binds it again (a worker keeps its binding from scene to scene).
    if (auto* view = dynamic_cast<dd_render_view_t*>(queue.current_texture().get())) {
        live_handle_t<dd_surface_t> surface(view->surface());
        raster::surface_ref_t renewed;
        if (surface && !surface->lost()) renewed = std::make_shared<dd_render_view_t>(std::move(surface));
        queue.set_texture(std::move(renewed));
    }
    process.directx_state->retired_texels.clear();
    ++process.directx_state->scene_counter;
    queue.begin_scene(std::make_shared<dd_render_view_t>(device.target),
                      process.directx_state->scene_counter);
    queue.rebind_texture();
    return hresult::ok;
}

} // namespace

uint32_t ID3D_BeginScene(windows_process_t& process, uint32_t self) {
    if (process.directx_state->render_queue) process.directx_state->render_queue->render_thread_wait();
    const live_handle_t<d3_device_t> device = device_of(process, self);
    if (!device || !process.directx_state->render_queue) return hresult::invalid_arg;
    if (device->target && !device->target->lost() && process.directx_state->render_queue->scene_open())
        return d3dresult::scene_in_scene;
    return open_scene(process, *device);
}

uint32_t ID3D_EndScene(windows_process_t& process, uint32_t self) {
    const live_handle_t<d3_device_t> device = device_of(process, self);
    if (!device || !process.directx_state->render_queue) return hresult::invalid_arg;
    if (!process.directx_state->render_queue->scene_open()) return d3dresult::scene_not_in_scene;
    process.directx_state->render_queue->end_batch();
    // Texture handles keep their surfaces for three scenes.
    std::vector<texture_handle_ref_t> kept;
    kept.reserve(process.directx_state->texture_handle_refs.size());
    std::vector<texture_handle_ref_t> dropped;
    for (texture_handle_ref_t& entry : process.directx_state->texture_handle_refs) {
        if (--entry.scenes_left == 0)
            dropped.push_back(std::move(entry));
        else
            kept.push_back(std::move(entry));
    }
    process.directx_state->texture_handle_refs = std::move(kept);
    dropped.clear();
    return hresult::ok;
}

uint32_t ID3D7_Clear(windows_process_t& process, uint32_t self, uint32_t, uint32_t, uint32_t flags,
                     uint32_t colour, uint32_t z, uint32_t) {
    live_handle_t<d3_device_t> device = device_of(process, self);
    if (!device || !process.directx_state->render_queue) return hresult::invalid_arg;
    d3d_fpu_setup(process, true);
    const bool implicit = !process.directx_state->render_queue->scene_open();
    if (implicit) {
        // The wait may run other guest threads, which may release the device.
        const uint32_t handle = device.handle;
        device.reset();
        process.directx_state->render_queue->render_thread_wait();
        device = live_handle_t<d3_device_t>(process.handles, handle);
        if (!device) return ddresult::surface_lost;
        if (const uint32_t refused = open_scene(process, *device)) return refused;
    }
    // The rectangles are not read: the workers clear the current viewport.
    if (flags & 1) process.directx_state->render_queue->clear_target(colour);
    if (flags & 2) process.directx_state->render_queue->clear_z(as_float(z));
    if (implicit) process.directx_state->render_queue->end_batch();
    return hresult::ok;
}

// --- States -----------------------------------------------------------------------------------

uint32_t ID3D2_GetRenderState(windows_process_t& process, uint32_t self, uint32_t state, uint32_t out) {
    if (!device_of(process, self) || !process.directx_state->render_queue) return hresult::invalid_arg;
    if (state < raster::render_state_slots)
        process.cpu->write_linear32(out, process.directx_state->render_queue->state().render_states[state]);
    return hresult::ok;
}

uint32_t ID3D2_SetRenderState(windows_process_t& process, uint32_t self, uint32_t state, uint32_t value) {
    if (!device_of(process, self) || !process.directx_state->render_queue) return hresult::invalid_arg;
    // States the rasterisers do not know (153 and above) are accepted and
    // forgotten.
    if (state < raster::render_state_slots)
        process.directx_state->render_queue->set_render_state(state, value);
    // D3DRENDERSTATE_TEXTUREHANDLE is how a DirectX 5 program textures its
    // DrawPrimitive calls: the handle binds its surface as the execute
    // buffer's state instruction does (the value stays readable too).
    if (state == 1) bind_texture_handle(process, value);
    return hresult::ok;
}

uint32_t ID3D2_SetTransform(windows_process_t& process, uint32_t self, uint32_t type, uint32_t matrix) {
    if (!device_of(process, self) || !process.directx_state->render_queue) return hresult::invalid_arg;
    d3d_fpu_setup(process, true);
    raster::matrix_f m;
    process.cpu->read_linear(m.data(), matrix, sizeof m);
    if (type < 1 || type > 3)
        fatal_report(process.machine, "Invalid transform type in SetTransform: %d", int(type));
    process.directx_state->render_queue->set_transform(type, m);
    return hresult::ok;
}

uint32_t ID3D2_GetTransform(windows_process_t& process, uint32_t self, uint32_t type, uint32_t matrix) {
    if (!device_of(process, self) || !process.directx_state->render_queue) return hresult::invalid_arg;
    const raster::transform_state_t& s = process.directx_state->render_queue->state();
    const raster::matrix_f* m = type == 1   ? &s.world
                                : type == 2 ? &s.view
                                : type == 3 ? &s.projection
                                            : nullptr;
    if (!m) fatal_report(process.machine, "Unsupported transform %d\n", int(type));
    process.cpu->write_linear(matrix, m->data(), sizeof *m);
    return hresult::ok;
}

uint32_t ID3D3_SetTexture(windows_process_t& process, uint32_t self, uint32_t stage, uint32_t texture) {
    if (!device_of(process, self) || !process.directx_state->render_queue) return hresult::invalid_arg;
    if (stage != 0) fatal_report(process.machine, "ID3D3_SetTexture - stage %d specified", int(stage));
    live_handle_t<dd_surface_t> surface = resolve_com<dd_surface_t>(process, texture);
    // A lost texture has no pixels to convert: it binds as no texture.
    if (!surface || surface->lost()) {
        process.directx_state->render_queue->set_texture(nullptr);
        return hresult::ok;
    }
    // Commands already queued may still sample the old texels.
    const bool in_use =
        process.directx_state->render_queue->scene_open() || process.directx_state->render_queue->busy();
    update_texture_texels(*surface, in_use, process.directx_state->retired_texels);
    process.directx_state->render_queue->set_texture(std::make_shared<dd_render_view_t>(std::move(surface)));
    return hresult::ok;
}

uint32_t ID3D3_SetTextureStageState(windows_process_t& process, uint32_t self, uint32_t stage, uint32_t state,
                                    uint32_t value) {
    if (!device_of(process, self) || !process.directx_state->render_queue) return hresult::invalid_arg;
    if (stage != 0)
        fatal_report(process.machine, "ID3D3_SetTextureStageState - stage %d specified", int(stage));
    if (state > 24) return hresult::invalid_arg;
    process.directx_state->render_queue->set_stage_state(0, state, value);
    if (state == 12) { // D3DTSS_ADDRESS sets both directions
        process.directx_state->render_queue->set_stage_state(0, 13, value);
        process.directx_state->render_queue->set_stage_state(0, 14, value);
    }
    return hresult::ok;
}

uint32_t ID3D7_SetClipPlane(windows_process_t& process, uint32_t self, uint32_t index, uint32_t plane) {
    if (!device_of(process, self) || !process.directx_state->render_queue) return hresult::invalid_arg;
    if (index >= raster::clip_plane_count) return hresult::invalid_arg;
    d3d_fpu_setup(process, true);
    std::array<float, 4> p;
    process.cpu->read_linear(p.data(), plane, sizeof p);
    process.directx_state->render_queue->set_clip_plane(index, p);
    return hresult::ok;
}

uint32_t ID3D7_SetViewport(windows_process_t& process, uint32_t self, uint32_t viewport) {
    if (!device_of(process, self) || !process.directx_state->render_queue) return hresult::invalid_arg;
    uint32_t v[6];
    process.cpu->read_linear(v, viewport, sizeof v);
    d3d_fpu_setup(process, true);
    process.directx_state->render_queue->write_viewport(
        {v[0], v[1], v[2], v[3], as_float(v[4]), as_float(v[5])});
    return hresult::ok;
}

uint32_t ID3D7_GetCaps(windows_process_t& process, uint32_t self, uint32_t description) {
    if (!device_of(process, self)) return hresult::invalid_arg;
    const uint32_t block = build_d3d_driver_block(process);
    uint8_t bytes[d3d_block::device_desc7_size];
    process.cpu->read_linear(bytes, block + d3d_block::device_desc7, sizeof bytes);
    process.cpu->write_linear(description, bytes, sizeof bytes);
    return hresult::ok;
}

uint32_t ID3D7_GetInfo(windows_process_t& process, uint32_t self, uint32_t id, uint32_t info, uint32_t size) {
    const live_handle_t<d3_device_t> device = device_of(process, self);
    if (!device || !device->target) return hresult::invalid_arg;
    if (id != 1) return hresult::invalid_arg; // D3DDEVINFOID_TEXTUREMANAGER only
    // D3DDEVINFO_TEXTUREMANAGER is 44 bytes; only its first dword is filled.
    const uint32_t written = size < 44 ? size : 44;
    if (info != 0 && written >= 4) process.cpu->write_linear32(info, written);
    return hresult::ok;
}

} // namespace windows
