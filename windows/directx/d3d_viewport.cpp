// Viewports and materials, and the device methods that tie viewports to
// devices. A viewport reaches the render queue only when it is made a
// device's current viewport; materials are kept and handed out, and nothing
// draws with them (there is no lighting).
#include <bit>
#include <cstring>

#include "i386/i386.h"
#include "windows/core/process.h"
#include "windows/directx/d3d_api.h"
#include "windows/directx/direct3d.h"
#include "windows/directx/directx_state.h"
#include "windows/directx/guest_com.h"

namespace windows {

// The viewport holds its Direct3D object through a live handle until on_close drops it.
d3_viewport_t::d3_viewport_t(handle_table_t* table, live_handle_t<direct3d_t> d3d)
    : comobj_t(table, type_id), direct3d(std::move(d3d)) {}

d3_viewport_t::~d3_viewport_t() = default;

void d3_viewport_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[IDirect3DViewport]", value);
}

// Closing drops the background material and the Direct3D object; the stored record and the device
// address are left as they are.
void d3_viewport_t::on_close() {
    background.reset();
    direct3d.reset();
}

d3_material_t::d3_material_t(handle_table_t* table, live_handle_t<direct3d_t> d3d)
    : comobj_t(table, type_id), direct3d(std::move(d3d)) {}

d3_material_t::~d3_material_t() = default;

void d3_material_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[IDirect3DMaterial]", value);
}

void d3_material_t::on_close() {
    direct3d.reset();
}

// Fails with invalid_arg when self is not a live Direct3D object; otherwise the new viewport is
// published at `out` as version 3, whatever the version of the interface that asked.
uint32_t ID3_CreateViewport(windows_process_t& process, uint32_t self, uint32_t out, uint32_t) {
    live_handle_t<direct3d_t> d3d = resolve_com<direct3d_t>(process, self);
    if (!d3d) return hresult::invalid_arg;
    // One viewport interface serves every Direct3D version.
    return publish_new_com_object(process, out,
                                  std::make_unique<d3_viewport_t>(process.handles, std::move(d3d)),
                                  "IDirect3DViewport3", 3);
}

uint32_t ID3_CreateMaterial(windows_process_t& process, uint32_t self, uint32_t out, uint32_t) {
    live_handle_t<direct3d_t> d3d = resolve_com<direct3d_t>(process, self);
    if (!d3d) return hresult::invalid_arg;
    // The version is read from the guest's interface memory at self; 1 gets an IDirect3DMaterial,
    // any other value an IDirect3DMaterial2 of version 2.
    const uint32_t version = process.cpu->read_linear32(self + com_interface::version);
    auto material = std::make_unique<d3_material_t>(process.handles, std::move(d3d));
    if (version == 1)
        return publish_new_com_object(process, out, std::move(material), "IDirect3DMaterial", 1);
    return publish_new_com_object(process, out, std::move(material), "IDirect3DMaterial2", 2);
}

// The device's guest interface address is kept on the viewport for Clear2, which hands it to
// ID3D7_Clear; nothing checks for repeats, so adding a viewport twice lists it twice and the last
// add sets its device.
uint32_t ID3D_AddViewport(windows_process_t& process, uint32_t self, uint32_t viewport) {
    const live_handle_t<d3_device_t> device = resolve_com<d3_device_t>(process, self);
    live_handle_t<d3_viewport_t> v = resolve_com<d3_viewport_t>(process, viewport);
    if (!device || !v) return hresult::invalid_arg;
    v->device = self;
    device->viewports.push_back(std::move(v));
    return hresult::ok;
}

// The record goes to the render queue only here and in ID3D_Execute; without a render queue the
// viewport is just remembered as current.
uint32_t ID3D2_SetCurrentViewport(windows_process_t& process, uint32_t self, uint32_t viewport) {
    const live_handle_t<d3_device_t> device = resolve_com<d3_device_t>(process, self);
    const live_handle_t<d3_viewport_t> v = resolve_com<d3_viewport_t>(process, viewport);
    if (!device || !v) return hresult::invalid_arg;
    device->current_viewport = v;
    d3d_fpu_setup(process, true);
    const d3d_viewport_record_t& r = v->record;
    if (process.directx_state->render_queue)
        process.directx_state->render_queue->write_current_viewport(
            {r.x, r.y, r.width, r.height, r.min_z, r.max_z});
    return hresult::ok;
}

// Copies the guest's 44 bytes into the record unchecked, dwSize included; the queue sees them only
// at the next SetCurrentViewport or Execute.
uint32_t ID3V_SetViewport(windows_process_t& process, uint32_t self, uint32_t viewport) {
    const live_handle_t<d3_viewport_t> v = resolve_com<d3_viewport_t>(process, self);
    if (!v) return hresult::invalid_arg;
    static_assert(sizeof(d3d_viewport_record_t) == 44);
    process.cpu->read_linear(&v->record, viewport, sizeof v->record);
    return hresult::ok;
}

// D3DVIEWPORT2 is 11 words, the same 44 bytes as the record, but the clip-volume words 5 to 8 are
// dropped and the depth words are taken as raw float bits (3F800000h becomes 1.0f).
uint32_t ID3V2_SetViewport2(windows_process_t& process, uint32_t self, uint32_t viewport) {
    const live_handle_t<d3_viewport_t> v = resolve_com<d3_viewport_t>(process, self);
    if (!v) return hresult::invalid_arg;
    // D3DVIEWPORT2: dwSize, dwX, dwY, dwWidth, dwHeight, the four clip-volume
    // floats (not used), dvMinZ, dvMaxZ.
    uint32_t w[11];
    process.cpu->read_linear(w, viewport, sizeof w);
    d3d_viewport_record_t& r = v->record;
    // The size is set to 44, so the record reads as a D3DVIEWPORT whichever setter filled it.
    r.size = 44;
    r.x = w[1];
    r.y = w[2];
    r.width = w[3];
    r.height = w[4];
    r.min_z = std::bit_cast<float>(w[9]);
    r.max_z = std::bit_cast<float>(w[10]);
    return hresult::ok;
}

// The material is looked up as a handle-table value, the one ID3M_GetHandle hands out, not
// resolved as an interface address; 0 clears the background, and any other value that is not live
// fails.
uint32_t ID3V_SetBackground(windows_process_t& process, uint32_t self, uint32_t material) {
    const live_handle_t<d3_viewport_t> v = resolve_com<d3_viewport_t>(process, self);
    if (!v) return hresult::invalid_arg;
    live_handle_t<d3_material_t> m(process.handles, material);
    if (material != 0 && !m) return hresult::invalid_arg;
    v->background = std::move(m);
    v->background_handle = material;
    return hresult::ok;
}

// Works only after AddViewport has stored a device address; the clear itself is the device's Clear
// on that address.
uint32_t ID3V3_Clear2(windows_process_t& process, uint32_t self, uint32_t count, uint32_t rects,
                      uint32_t flags, uint32_t colour, uint32_t z, uint32_t stencil) {
    const live_handle_t<d3_viewport_t> v = resolve_com<d3_viewport_t>(process, self);
    if (!v || v->device == 0) return hresult::invalid_arg;
    return ID3D7_Clear(process, v->device, count, rects, flags, colour, z, stencil);
}

// The guest's material bytes are copied raw, as many as the stored material holds; nothing draws
// with them.
uint32_t ID3M_SetMaterial(windows_process_t& process, uint32_t self, uint32_t material) {
    const live_handle_t<d3_material_t> m = resolve_com<d3_material_t>(process, self);
    if (!m) return hresult::invalid_arg;
    process.cpu->read_linear(m->material.data(), material, m->material.size());
    return hresult::ok;
}

// The handle written is the material's own handle-table value, which SetBackground accepts; the
// device is only checked to resolve.
uint32_t ID3M_GetHandle(windows_process_t& process, uint32_t self, uint32_t device, uint32_t out) {
    const live_handle_t<d3_material_t> m = resolve_com<d3_material_t>(process, self);
    if (!m || !resolve_com<d3_device_t>(process, device)) return hresult::invalid_arg;
    process.cpu->write_linear32(out, com_object_handle(process, self));
    return hresult::ok;
}

} // namespace windows
