// DirectDraw surfaces: creation of every kind (primary with its back
// buffer, off-screen, z-buffer, texture with its mipmap levels), lost and
// restored pixel memory, Release and QueryInterface, the descriptor and
// colour keys, Lock, attachments and Flip.
#include "windows/directx/dd_surface.h"
#include "windows/core/win_constants/kernel.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "i386/i386.h"
#include "machine/system.h"
#include "qel/exception.h"
#include "qel/little_endian.h"
#include "video/output.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_calls.h"
#include "windows/core/guest_strings.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/directx/d3d_api.h"
#include "windows/directx/dd_palette.h"
#include "windows/directx/ddraw_api.h"
#include "windows/directx/directdraw.h"
#include "windows/directx/directx_state.h"
#include "windows/directx/guest_com.h"
#include "windows/directx/raster/render_queue.h"
#include "windows/gdi/gdi_api.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/guest_rect.h"
#include "windows/gdi/stock_objects.h"
#include "windows/kernel/kernel_api.h"

namespace windows {

namespace {

// Chains are short (a back buffer, a z-buffer, at most eleven mipmap
// levels); a walk longer than this has met a loop.
constexpr int chain_limit = 64;

using qel::le::get32;
using qel::le::put32;

// Whether `target` is reached from `from` through back-buffer, z-buffer and
// mipmap links (`from` itself included).
bool chain_reaches(const dd_surface_t* from, const dd_surface_t* target) {
    // Depth-first walk with an explicit stack. Null links are pushed and then skipped, and
    // surfaces already in `seen` are not walked again. After chain_limit distinct surfaces the
    // answer is false.
    std::vector<const dd_surface_t*> pending{from}, seen;
    while (!pending.empty() && seen.size() < size_t(chain_limit)) {
        const dd_surface_t* s = pending.back();
        pending.pop_back();
        if (!s || std::find(seen.begin(), seen.end(), s) != seen.end()) continue;
        if (s == target) return true;
        seen.push_back(s);
        pending.push_back(s->back_buffer.surface.get());
        pending.push_back(s->zbuffer.surface.get());
        pending.push_back(s->mipmap.surface.get());
    }
    return false;
}

// The new surface's guest interface address, together with its handle.
struct made_surface_t {
    uint32_t address = 0;
    live_handle_t<dd_surface_t> surface;
};

// One surface with descriptor `desc` (lpSurface filled in here) and its
// guest interface; DDERR_OUTOFMEMORY when there is no room for one of them.
uint32_t make_one_surface(windows_process_t& process, const live_handle_t<directdraw_t>& dd,
                          std::array<uint8_t, ddsd::size> desc, const char* name, uint32_t version,
                          made_surface_t& made) {
    // The pixel block is pitch × height bytes of guest memory. When guest_block_t throws, the
    // caller gets out_of_memory and nothing else is made.
    const uint64_t bytes = uint64_t(get32(desc.data() + ddsd::pitch)) * get32(desc.data() + ddsd::height);
    guest_block_t block;
    try {
        block = guest_block_t(process, uint32_t(bytes));
    } catch (const qel::string_exception_t&) {
        return hresult::out_of_memory;
    }
    // lpSurface is written before the object takes its copy of the descriptor, so the surface's
    // own descriptor names its own block.
    put32(desc.data() + ddsd::surface, block.address);
    handle_table_t& table = process.machine->handles;
    auto object = std::make_unique<dd_surface_t>(&table, dd, std::move(block));
    object->desc = desc;
    const uint32_t handle = table.allocate(std::move(object));
    // allocate answering 0 is treated as out of memory.
    if (!handle) return hresult::out_of_memory;
    live_handle_t<dd_surface_t> surface(&table, handle);
    const uint32_t address = create_com_interface(process, 0, name, handle, version);
    // When no interface could be made, the surface is unpinned before returning. `made` is set
    // only on success, so it stays untouched on every failure path.
    if (!address) {
        surface->unpin();
        return hresult::out_of_memory;
    }
    made = {address, std::move(surface)};
    return hresult::ok;
}

// Release on one interface: with the last pin, the back buffer and mipmap
// level it made are released once each, the same way.
uint32_t release_surface_interface(windows_process_t& process, uint32_t p, int depth) {
    // An unknown interface pointer answers invalid object before anything waits.
    const live_handle_t<dd_surface_t> s = resolve_com<dd_surface_t>(process, p);
    if (!s) return hresult::dd_invalid_object;
    wait_for_render_workers(process);
    // With other pins left, or once the recursion is deeper than chain_limit, only this interface
    // is released and the chain is left alone.
    if (s->pins != 1 || depth > chain_limit) {
        release_com_object(process, p, {});
        return hresult::ok;
    }
    // The back buffer and mipmap addresses are read before the release, and the callback releases
    // each with depth + 1. Releasing a three-level texture's top level this way goes on to its
    // second level, which goes on to its third.
    const uint32_t back = s->back_buffer.address, level = s->mipmap.address;
    release_com_object(process, p, [&] {
        if (back) release_surface_interface(process, back, depth + 1);
        if (level) release_surface_interface(process, level, depth + 1);
    });
    return hresult::ok;
}

live_handle_t<dd_surface_t> surface_of(windows_process_t& process, uint32_t p) {
    return resolve_com<dd_surface_t>(process, p);
}

} // namespace

// --- The object ------------------------------------------------------------------------------

dd_surface_t::dd_surface_t(handle_table_t* table, live_handle_t<directdraw_t> owner, guest_block_t block)
    : comobj_t(table, type_id), pixels(std::move(block)), directdraw(std::move(owner)) {}

dd_surface_t::~dd_surface_t() = default;

void dd_surface_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[IDirectDrawSurface:%dx%dx%d]", value, int(width()), int(height()), int(bits()));
}

// The surface first leaves its parent's slot, then cuts the links to its own children, palette,
// device and owner.
void dd_surface_t::on_close() {
    detach_from_parent();
    // The chain's members are released by Release, one pin each; here only
    // the links go, both ways, so that no surface keeps another alive.
    for (dd_attachment_t* slot : {&back_buffer, &zbuffer, &mipmap}) {
        // A child's parent link is cleared only when it still points here, so a child already
        // attached elsewhere keeps its new parent.
        if (dd_surface_t* child = slot->surface.get(); child && child->parent.base() == this)
            child->parent.reset();
        slot->surface.reset();
        slot->address = 0;
    }
    // Likewise, the palette forgets this surface only if it still names it.
    if (dd_palette_t* p = palette.get(); p && p->surface.base() == this) p->surface.reset();
    palette.reset();
    device.reset();
    // The owning directdraw_t drops this surface from its list before the link to it is reset.
    if (directdraw_t* dd = directdraw.get()) dd->remove_surface(this);
    directdraw.reset();
}

// The old device is moved into a local and dropped only on return, after `device` already holds
// the new one.
void dd_surface_t::set_device(live_handle_t<d3_device_t> d) {
    live_handle_t<d3_device_t> old = std::move(device);
    device = std::move(d);
}

// An empty handle also clears the address, so a slot set here never keeps an interface address
// without a surface. The other two setters keep the same rule.
void dd_surface_t::set_back_buffer(uint32_t address, live_handle_t<dd_surface_t> s) {
    back_buffer.address = s ? address : 0;
    back_buffer.surface = std::move(s);
}

void dd_surface_t::set_zbuffer(uint32_t address, live_handle_t<dd_surface_t> s) {
    zbuffer.address = s ? address : 0;
    zbuffer.surface = std::move(s);
}

void dd_surface_t::set_attachment2(uint32_t address, live_handle_t<dd_surface_t> s) {
    mipmap.address = s ? address : 0;
    mipmap.surface = std::move(s);
}

void dd_surface_t::set_palette(live_handle_t<dd_palette_t> p) {
    palette = std::move(p);
}

// Only the first of the parent's slots that holds this surface is cleared. The parent link goes
// even when no slot matched.
void dd_surface_t::detach_from_parent() {
    if (dd_surface_t* p = parent.get()) {
        for (dd_attachment_t* slot : {&p->back_buffer, &p->zbuffer, &p->mipmap}) {
            if (slot->surface.base() == this) {
                slot->surface.reset();
                slot->address = 0;
                break;
            }
        }
    }
    parent.reset();
}

// Descriptor fields are little-endian dwords at byte offsets into the stored descriptor copy.
uint32_t dd_surface_t::get(uint32_t offset) const {
    return get32(desc.data() + offset);
}

void dd_surface_t::put(uint32_t offset, uint32_t value) {
    put32(desc.data() + offset, value);
}

// A block too small for the descriptor's pitch × height, or a depth fits() rejects, yields an
// empty view that every pixel kernel ignores.
dd_pixels_t dd_surface_t::view() const {
    dd_pixels_t v{pixels.host, pixels.size, pitch(), width(), height(), bits()};
    if (!v.fits()) return {};
    return v;
}

// Null unless a palette is set and holds at least 256 entries, so callers can index 0-255 without
// further checks.
const uint32_t* dd_surface_t::palette_entries() const {
    const dd_palette_t* p = palette.get();
    return p && p->entries.size() >= 256 ? p->entries.data() : nullptr;
}

// --- Creation --------------------------------------------------------------------------------

uint32_t create_surface(windows_process_t& process, const live_handle_t<directdraw_t>& dd,
                        uint32_t descriptor, uint32_t out, const char* interface_name, uint32_t version) {
    // The guest's dwSize, capped at ddsd::size, sets how many bytes are read; the rest of `guest`
    // stays zero. *out is cleared first, so any later refusal leaves the guest a null pointer.
    if (descriptor == 0 || out == 0 || !process.machine) return hresult::invalid_arg;
    std::array<uint8_t, ddsd::size> guest{};
    const uint32_t size = std::min<uint32_t>(process.cpu->read_linear32(descriptor), ddsd::size);
    process.cpu->read_linear(guest.data(), descriptor, size);
    process.cpu->write_linear32(out, 0);
    std::array<uint8_t, ddsd::size> desc{};
    // A non-zero answer from describe_new_surface is the HRESULT the guest receives.
    if (const uint32_t refused = describe_new_surface(guest, process.machine->display_mode, desc))
        return refused;

    made_surface_t top;
    if (const uint32_t failed = make_one_surface(process, dd, desc, interface_name, version, top))
        return failed;
    // Only the top surface and the mipmap levels are added to the DirectDraw object's list.
    dd->add_surface(top.surface);
    const uint32_t caps = top.surface->caps();
    if (caps & ddscaps::primary_surface) {
        mark_screen_changed(process.machine);
        if (caps & (ddscaps::complex | ddscaps::flip)) {
            // One back buffer whatever count was asked for, outside the
            // object's list.
            std::array<uint8_t, ddsd::size> back = desc;
            // The back buffer's descriptor is a copy of the primary's, with front_buffer cleared
            // and back_buffer set.
            put32(back.data() + ddsd::caps, (caps & ~ddscaps::front_buffer) | ddscaps::back_buffer);
            made_surface_t b;
            // A back buffer that cannot be made is skipped, and the primary is still returned.
            if (make_one_surface(process, dd, back, interface_name, version, b) == hresult::ok) {
                b.surface->set_parent(top.surface);
                top.surface->set_back_buffer(b.address, std::move(b.surface));
            }
        }
    }
    live_handle_t<dd_surface_t> above = top.surface;
    // Each mipmap level hangs from the one above it through its parent link and the mipmap slot. A
    // level that cannot be made ends the chain, and the levels made so far stay.
    for (const std::array<uint8_t, ddsd::size>& sub : mipmap_descriptors(guest, desc)) {
        made_surface_t m;
        if (make_one_surface(process, dd, sub, interface_name, version, m) != hresult::ok) break;
        dd->add_surface(m.surface);
        m.surface->set_parent(above);
        above->set_attachment2(m.address, m.surface);
        above = std::move(m.surface);
    }
    // The interface is written only once every link is in place.
    process.cpu->write_linear32(out, top.address);
    return hresult::ok;
}

void wait_for_render_workers(windows_process_t& process) {
    if (process.directx_state->render_queue) process.directx_state->render_queue->render_thread_wait();
}

// Shrinks to nothing the pixel blocks of this surface, of its back buffers (recursively, skipping
// a self-link) and of each surface along the z-buffer links, at most chain_limit steps per walk.
// Mipmap levels are not visited.
void release_surface_memory(dd_surface_t& first) {
    dd_surface_t* s = &first;
    for (int steps = 0; s && steps < chain_limit; ++steps) {
        s->pixels.resize(0, true);
        if (dd_surface_t* back = s->back_buffer.surface.get(); back && back != s)
            release_surface_memory(*back);
        s = s->zbuffer.surface.get();
    }
}

void restore_surface_memory(windows_process_t& process, dd_surface_t& first) {
    dd_surface_t* s = &first;
    for (int steps = 0; s && steps < chain_limit; ++steps) {
        const uint32_t caps = s->caps();
        // Primary, back buffers and z-buffers take the current display mode's size, with pitch
        // width × bits / 8, so 640 wide at 16 bits gives 1280. Only the non-z-buffers also take
        // the mode's default pixel format.
        if (caps & (ddscaps::zbuffer | ddscaps::front_buffer | ddscaps::back_buffer)) {
            s->put(ddsd::width, process.machine->display_mode.width);
            s->put(ddsd::height, process.machine->display_mode.height);
            if (!(caps & ddscaps::zbuffer))
                set_default_pixel_format(s->desc.data(), process.machine->display_mode.bits_per_pixel);
            s->put(ddsd::pitch, s->width() * s->bits() / 8);
        }
        try {
            // A failed resize leaves the surface lost. lpSurface is written from the block's
            // address either way.
            s->pixels.resize(s->height() * s->pitch(), true);
        } catch (const qel::string_exception_t&) {
            // Stays lost; the guest may try again.
        }
        s->put(ddsd::surface, s->pixels.address);
        s->texture_stale = 1;
        // This walk follows back-buffer links only, unlike release_surface_memory, which follows
        // z-buffer links.
        s = s->back_buffer.surface.get();
    }
}

// --- IDirectDraw::CreateSurface --------------------------------------------------------------

uint32_t IDD_CreateSurface(windows_process_t& process, uint32_t self, uint32_t description, uint32_t out,
                           uint32_t) {
    // The three CreateSurface entries differ only in the interface name and version given to the
    // new surfaces.
    const live_handle_t<directdraw_t> dd = resolve_com<directdraw_t>(process, self);
    if (!dd) return hresult::dd_invalid_object;
    return create_surface(process, dd, description, out, "IDirectDrawSurface", 1);
}

uint32_t IDD4_CreateSurface(windows_process_t& process, uint32_t self, uint32_t description, uint32_t out,
                            uint32_t) {
    const live_handle_t<directdraw_t> dd = resolve_com<directdraw_t>(process, self);
    if (!dd) return hresult::dd_invalid_object;
    return create_surface(process, dd, description, out, "IDirectDrawSurface4", 4);
}

uint32_t IDD7_CreateSurface(windows_process_t& process, uint32_t self, uint32_t description, uint32_t out,
                            uint32_t) {
    const live_handle_t<directdraw_t> dd = resolve_com<directdraw_t>(process, self);
    if (!dd) return hresult::dd_invalid_object;
    return create_surface(process, dd, description, out, "IDirectDrawSurface7", 7);
}

// --- Lifecycle and queries -------------------------------------------------------------------

uint32_t IDDS_Release(windows_process_t& process, uint32_t self) {
    return release_surface_interface(process, self, 0);
}

// Each IID in `choices` gets a new interface of that name on the same handle. On failure *out is
// zeroed and out_of_memory is returned; an unmatched IID answers no_interface.
uint32_t IDDS_QueryInterface(windows_process_t& process, uint32_t self, uint32_t riid, uint32_t out) {
    const live_handle_t<dd_surface_t> s = surface_of(process, self);
    if (!s) return hresult::dd_invalid_object;
    if (riid == 0 || out == 0) return hresult::invalid_arg;
    static constexpr guid_t texture{
        0x2CDCD9E0, 0x25A0, 0x11CF, {0xA3, 0x1A, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};
    static constexpr guid_t texture2{
        0x93281502, 0x8CF8, 0x11D0, {0x89, 0xAB, 0x00, 0xA0, 0xC9, 0x05, 0x41, 0x29}};
    static constexpr guid_t gamma{
        0x69C11C3E, 0xB46B, 0x11D1, {0xAD, 0x7A, 0x00, 0xC0, 0x4F, 0xC2, 0x9B, 0x4E}};
    struct choice_t {
        const guid_t* iid;
        const char* name;
        uint32_t version;
    };
    static constexpr choice_t choices[] = {{&texture, "IDirect3DTexture", 1},
                                           {&texture2, "IDirect3DTexture2", 2},
                                           {&gamma, "IDirectDrawGammaControl", 1}};
    const guid_t iid = read_guid(process, riid);
    for (const choice_t& c : choices) {
        if (!(iid == *c.iid)) continue;
        const uint32_t pointer = query_com_interface(process, out, c.name, s.handle, c.version);
        if (!pointer) process.cpu->write_linear32(out, 0);
        return pointer ? hresult::ok : hresult::out_of_memory;
    }
    // The version-1 device is the surface seen through the enumerated
    // device's id (known only once the driver block exists).
    if (process.directx_state->d3d_driver_block && iid == process.directx_state->d3d_device_guid)
        return d3d_device_from_surface(process, self, out);
    return hresult::no_interface;
}

uint32_t IDDS_IsLost(windows_process_t& process, uint32_t self) {
    const live_handle_t<dd_surface_t> s = surface_of(process, self);
    if (!s) return hresult::dd_invalid_object;
    return s->lost() ? ddresult::surface_lost : hresult::ok;
}

// The surface is resolved again after the wait. If it has gone meanwhile, the answer is
// surface_lost rather than invalid object. Only a lost surface is restored; any other surface is
// left as it is and still answers ok.
uint32_t IDDS_Restore(windows_process_t& process, uint32_t self) {
    live_handle_t<dd_surface_t> s = surface_of(process, self);
    if (!s) return hresult::dd_invalid_object;
    wait_for_render_workers(process);
    s = surface_of(process, self);
    if (!s) return ddresult::surface_lost;
    if (s->lost()) restore_surface_memory(process, *s);
    return hresult::ok;
}

uint32_t IDDS_GetSurfaceDesc(windows_process_t& process, uint32_t self, uint32_t description) {
    const live_handle_t<dd_surface_t> s = surface_of(process, self);
    if (!s) return hresult::dd_invalid_object;
    if (description == 0) return hresult::invalid_arg;
    // dwSize in the stored descriptor is set to the shorter size before the first ddsd::size1
    // bytes are copied out. IDDS4_GetSurfaceDesc does the same with the full size.
    s->put(ddsd::dw_size, ddsd::size1);
    process.cpu->write_linear(description, s->desc.data(), ddsd::size1);
    return hresult::ok;
}

uint32_t IDDS4_GetSurfaceDesc(windows_process_t& process, uint32_t self, uint32_t description) {
    const live_handle_t<dd_surface_t> s = surface_of(process, self);
    if (!s) return hresult::dd_invalid_object;
    if (description == 0) return hresult::invalid_arg;
    s->put(ddsd::dw_size, ddsd::size);
    process.cpu->write_linear(description, s->desc.data(), ddsd::size);
    return hresult::ok;
}

uint32_t IDDS_GetPixelFormat(windows_process_t& process, uint32_t self, uint32_t format) {
    const live_handle_t<dd_surface_t> s = surface_of(process, self);
    if (!s) return hresult::dd_invalid_object;
    if (format == 0) return hresult::invalid_arg;
    // Copies the 32-byte pixel format block from inside the descriptor.
    process.cpu->write_linear(format, s->desc.data() + ddsd::pixel_format, 32);
    return hresult::ok;
}

uint32_t IDDS_GetCaps(windows_process_t& process, uint32_t self, uint32_t caps) {
    const live_handle_t<dd_surface_t> s = surface_of(process, self);
    if (!s) return hresult::dd_invalid_object;
    if (caps == 0) return hresult::invalid_arg;
    process.cpu->write_linear32(caps, s->caps());
    return hresult::ok;
}

// GetDC hands out a memory DC whose bitmap has the surface's size, depth and
// (at 8 bits) its palette's colours, the surface's pixels copied in; GDI
// drawing through it reaches the surface when ReleaseDC copies them back.
// In between the surface counts as locked: Lock answers DDERR_SURFACEBUSY
// and a second GetDC DDERR_DCALREADYCREATED.
uint32_t IDDS_GetDC(windows_process_t& process, uint32_t self, uint32_t dc_out) {
    live_handle_t<dd_surface_t> s = surface_of(process, self);
    if (!s) return hresult::dd_invalid_object;
    if (dc_out == 0) return hresult::invalid_arg;
    if (s->lost()) return ddresult::surface_lost;
    if (s->dc) return ddresult::dc_already_created;
    // Render work is waited for before the pixels are read. The surface is then resolved again,
    // since it may have gone or been lost during the wait.
    wait_for_render_workers(process);
    s = surface_of(process, self);
    if (!s || s->lost()) return ddresult::surface_lost;
    const dd_pixels_t view = s->view();
    const uint32_t bits = s->bits();
    std::unique_ptr<bitmap_t> bitmap;
    try {
        bitmap = bitmap_t::create(process.handles, int32_t(view.width), int32_t(view.height), bits,
                                  guest_block_t(process.machine, process.machine->current_process), false);
    } catch (const qel::string_exception_t&) {
        return hresult::out_of_memory;
    }
    if (!bitmap) return ddresult::invalid_pixel_format;
    // Each row copies the smaller of the surface row and the bitmap stride, so neither buffer is
    // overrun. A row the bitmap does not give (null) is skipped.
    const size_t row_bytes = std::min<size_t>(size_t(view.width) * bits / 8, bitmap->stride);
    for (uint32_t y = 0; y < view.height; ++y)
        if (uint8_t* row = bitmap->row(y)) std::memcpy(row, view.pixels + size_t(y) * view.pitch, row_bytes);
    if (bits == 8) {
        // The surface's palette, or the system's default one without it.
        const uint32_t* entries = s->palette_entries();
        // The 0x00FFFFFF mask drops the top byte of each entry before it becomes a colour-table
        // entry. Default entries are first reordered by palette_entry_from_guest.
        for (uint32_t i = 0; i < 256 && i < bitmap->colour_table().size(); ++i)
            bitmap->set_colour(i, entries
                                      ? entries[i] & 0x00FFFFFFu
                                      : palette_entry_from_guest(default_palette_entries[i]) & 0x00FFFFFFu);
    }
    const uint32_t bitmap_handle = process.handles->allocate(std::move(bitmap));
    // No DC is made when the bitmap got no handle, and a failed DC deletes the bitmap again.
    const uint32_t dc = bitmap_handle ? CreateCompatibleDC(process, 0) : 0;
    if (!dc) {
        if (bitmap_handle) DeleteObject(process, bitmap_handle);
        return hresult::out_of_memory;
    }
    SelectObject(process, dc, bitmap_handle);
    // A non-zero dc marks the surface as having an outstanding DC. Lock and a second GetDC check
    // exactly this.
    s->dc = dc;
    s->dc_bitmap = bitmap_handle;
    process.cpu->write_linear32(dc_out, dc);
    return hresult::ok;
}

uint32_t IDDS_ReleaseDC(windows_process_t& process, uint32_t self, uint32_t dc) {
    const live_handle_t<dd_surface_t> s = surface_of(process, self);
    if (!s) return hresult::dd_invalid_object;
    // Only the DC that GetDC handed out for this surface is accepted.
    if (!s->dc || dc != s->dc) return hresult::invalid_arg;
    {
        const live_handle_t<bitmap_t> bitmap(process.handles, s->dc_bitmap);
        const dd_pixels_t view = s->view();
        // Pixels are copied back only while the bitmap still exists and the surface is not lost,
        // limited to the bitmap's rows. A front buffer also raises directdraw_dirty. The DC and
        // bitmap are deleted in every case.
        if (bitmap && !s->lost()) {
            const size_t row_bytes = std::min<size_t>(size_t(view.width) * s->bits() / 8, bitmap->stride);
            for (uint32_t y = 0; y < view.height && y < bitmap->rows(); ++y)
                std::memcpy(view.pixels + size_t(y) * view.pitch, bitmap->row(y), row_bytes);
            s->texture_stale = 1;
            if ((s->caps() & ddscaps::front_buffer) && process.machine) process.machine->directdraw_dirty = 1;
        }
    }
    DeleteDC(process, s->dc);
    DeleteObject(process, s->dc_bitmap);
    s->dc = s->dc_bitmap = 0;
    return hresult::ok;
}

// key points at two dwords, low then high. Bit i of flags selects color_keys[i], so flags 2 sets
// only entry 1, and bits past the array are ignored.
uint32_t IDDS_SetColorKey(windows_process_t& process, uint32_t self, uint32_t flags, uint32_t key) {
    const live_handle_t<dd_surface_t> s = surface_of(process, self);
    if (!s) return hresult::dd_invalid_object;
    if (s->lost()) return ddresult::surface_lost;
    if (key == 0) return hresult::invalid_arg;
    const uint32_t low = process.cpu->read_linear32(key), high = process.cpu->read_linear32(key + 4);
    for (uint32_t i = 0; i < s->color_keys.size(); ++i)
        if (flags & (1u << i)) s->color_keys[i] = {low, high};
    return hresult::ok;
}

// --- Access ----------------------------------------------------------------------------------

namespace {

// The descriptor always describes the whole surface; with a rectangle,
// lpSurface points at the rectangle's top-left pixel and rows keep the
// surface's pitch. A rectangle that is empty, inverted or reaches outside
// the surface is refused.
uint32_t lock_surface(windows_process_t& process, uint32_t self, uint32_t rect, uint32_t description,
                      uint32_t size) {
    live_handle_t<dd_surface_t> s = surface_of(process, self);
    if (!s) return hresult::dd_invalid_object;
    if (s->lost()) return ddresult::surface_lost;
    // Render work is waited for and the surface resolved again, so a surface that is lost or gone
    // after the wait answers surface_lost.
    wait_for_render_workers(process);
    s = surface_of(process, self);
    if (!s || s->lost()) return ddresult::surface_lost;
    if (description == 0) return hresult::invalid_arg;
    // While GetDC's DC is outstanding, Lock answers surface_busy.
    if (s->dc) return ddresult::surface_busy;
    uint32_t first_pixel = s->get(ddsd::surface);
    if (rect) {
        const rect_t r = read_guest_rect(*process.cpu, rect);
        if (r.right <= r.left || r.bottom <= r.top || r.left < 0 || r.top < 0 ||
            uint32_t(r.right) > s->width() || uint32_t(r.bottom) > s->height())
            return ddresult::invalid_rect;
        // Worked example: a 640×480 16-bit surface with pitch 1280 and a rectangle at left 10, top
        // 2 gives lpSurface = base + 2 × 1280 + 10 × 2 = base + 2580.
        first_pixel += uint32_t(r.top) * s->pitch() + uint32_t(r.left) * (s->bits() / 8);
    }
    // The stored dwSize becomes the caller's size and the descriptor is copied out. Only the
    // guest's copy has lpSurface moved to the rectangle.
    s->put(ddsd::dw_size, size);
    process.cpu->write_linear(description, s->desc.data(), size);
    process.cpu->write_linear32(description + ddsd::surface, first_pixel);
    return hresult::ok;
}

} // namespace

uint32_t IDDS_Lock(windows_process_t& process, uint32_t self, uint32_t rect, uint32_t description, uint32_t,
                   uint32_t) {
    // The older interface gets the ddsd::size1 descriptor, and IDDS4_Lock gets the full ddsd::size
    // one.
    return lock_surface(process, self, rect, description, ddsd::size1);
}

uint32_t IDDS4_Lock(windows_process_t& process, uint32_t self, uint32_t rect, uint32_t description, uint32_t,
                    uint32_t) {
    return lock_surface(process, self, rect, description, ddsd::size);
}

uint32_t IDDS_Unlock(windows_process_t& process, uint32_t self, uint32_t) {
    const live_handle_t<dd_surface_t> s = surface_of(process, self);
    if (!s) return hresult::dd_invalid_object;
    if (s->lost()) return ddresult::surface_lost;
    // Unlock marks the surface changed whether or not it was locked. A front buffer raises
    // directdraw_dirty, and every surface is marked texture_stale.
    if ((s->caps() & ddscaps::front_buffer) && process.machine) process.machine->directdraw_dirty = 1;
    s->texture_stale = 1;
    return hresult::ok;
}

uint32_t IDDS_GetBltStatus(windows_process_t& process, uint32_t self, uint32_t) {
    const live_handle_t<dd_surface_t> s = surface_of(process, self);
    if (!s) return hresult::dd_invalid_object;
    if (s->lost()) return ddresult::surface_lost;
    // Answers was_still_drawing while the render queue is busy, and ok otherwise.
    return process.directx_state->render_queue && process.directx_state->render_queue->busy()
               ? ddresult::was_still_drawing
               : hresult::ok;
}

uint32_t IDDS_GetFlipStatus(windows_process_t& process, uint32_t self, uint32_t) {
    const live_handle_t<dd_surface_t> s = surface_of(process, self);
    if (!s) return hresult::dd_invalid_object;
    return s->lost() ? ddresult::surface_lost : hresult::ok;
}

// --- Flip ------------------------------------------------------------------------------------

uint32_t IDDS_Flip(windows_process_t& process, uint32_t self, uint32_t target_pointer, uint32_t flags) {
    live_handle_t<dd_surface_t> s = surface_of(process, self);
    if (!s) return hresult::dd_invalid_object;
    if (s->lost()) return ddresult::surface_lost;
    // Every Flip that passes the first checks clears gdi_shown on the owning DirectDraw object.
    if (directdraw_t* dd = s->directdraw.get()) dd->gdi_shown = 0;
    // Without a target pointer, the flip partner is the surface's back buffer.
    live_handle_t<dd_surface_t> t =
        target_pointer ? surface_of(process, target_pointer) : s->back_buffer.surface;
    if (!t) return hresult::dd_invalid_object;
    if (t->lost()) return ddresult::surface_lost;
    // Only blocks of one shape change places: the composition and the
    // renderer read each surface by its own descriptor.
    if (t->width() != s->width() || t->height() != s->height() || t->pitch() != s->pitch() ||
        std::memcmp(t->desc.data() + ddsd::pixel_format, s->desc.data() + ddsd::pixel_format, 32) != 0)
        return hresult::invalid_arg;
    // While the queue is busy, bit 0 of flags chooses waiting for it. Without that bit the flip is
    // refused with was_still_drawing.
    if (process.directx_state->render_queue && process.directx_state->render_queue->busy()) {
        if (!(flags & 1)) return ddresult::was_still_drawing;
        process.directx_state->render_queue->render_thread_wait();
    }
    // Handles are kept and the references dropped before the infinite wait on the vertical blank
    // event. Both are then looked up afresh, so a surface released or lost meanwhile answers
    // surface_lost.
    const uint32_t self_handle = s.handle, target_handle = t.handle;
    s.reset();
    t.reset();
    if (process.directx_state->vertical_blank_event) {
        WaitForSingleObject(process, process.directx_state->vertical_blank_event, infinite);
        ResetEvent(process, process.directx_state->vertical_blank_event);
    }
    s = live_handle_t<dd_surface_t>(process.machine ? &process.machine->handles : nullptr, self_handle);
    t = live_handle_t<dd_surface_t>(process.machine ? &process.machine->handles : nullptr, target_handle);
    if (!s || !t || s->lost() || t->lost()) return ddresult::surface_lost;
    // Every field of the two pixel blocks is swapped, so each surface keeps its descriptor but
    // takes the other's memory. lpSurface is swapped to match, both surfaces are marked
    // texture_stale, and a frame is requested.
    guest_block_t& a = s->pixels;
    guest_block_t& b = t->pixels;
    std::swap(a.machine, b.machine);
    std::swap(a.owner, b.owner);
    std::swap(a.from_heap, b.from_heap);
    std::swap(a.size, b.size);
    std::swap(a.capacity, b.capacity);
    std::swap(a.address, b.address);
    std::swap(a.host, b.host);
    const uint32_t surface = s->get(ddsd::surface);
    s->put(ddsd::surface, t->get(ddsd::surface));
    t->put(ddsd::surface, surface);
    s->texture_stale = t->texture_stale = 1;
    if (process.system && process.system->video_output) process.system->video_output->request_frame(true);
    return hresult::ok;
}

// --- Attachments -----------------------------------------------------------------------------

uint32_t IDDS_AddAttachedSurface(windows_process_t& process, uint32_t self, uint32_t attached) {
    const live_handle_t<dd_surface_t> s = surface_of(process, self);
    if (!s) return hresult::dd_invalid_object;
    if (s->lost()) return ddresult::surface_lost;
    live_handle_t<dd_surface_t> a = surface_of(process, attached);
    if (!a) return hresult::dd_invalid_object;
    if (a->lost()) return ddresult::surface_lost;
    // Only z-buffers can be attached here; any other surface is reported through fatal_report.
    if (!(a->caps() & ddscaps::zbuffer))
        fatal_report(process.machine, "IDDS_AddAttachedSurface called with unknown surface type");
    // Mode changes follow the links: a surface already in either chain would
    // make a loop of them.
    if (chain_reaches(s.get(), a.get()) || chain_reaches(a.get(), s.get()))
        return ddresult::cannot_attach_surface;
    // The z-buffer takes s as its parent and fills the z-buffer slot of s, together with the
    // guest's interface address.
    a->set_parent(s);
    s->set_zbuffer(attached, std::move(a));
    return hresult::ok;
}

uint32_t IDDS_DeleteAttachedSurface(windows_process_t& process, uint32_t self, uint32_t, uint32_t attached) {
    const live_handle_t<dd_surface_t> s = surface_of(process, self);
    if (!s) return hresult::dd_invalid_object;
    if (s->lost()) return ddresult::surface_lost;
    // With a surface named, that surface is detached from whatever parent it has. With none, each
    // surface in the three slots of s is detached.
    if (attached) {
        const live_handle_t<dd_surface_t> a = surface_of(process, attached);
        if (!a) return hresult::dd_invalid_object;
        a->detach_from_parent();
        return hresult::ok;
    }
    for (dd_attachment_t* slot : {&s->back_buffer, &s->zbuffer, &s->mipmap}) {
        const live_handle_t<dd_surface_t> a = slot->surface;
        if (a) a->detach_from_parent();
    }
    return hresult::ok;
}

uint32_t IDDS_EnumAttachedSurfaces(windows_process_t& process, uint32_t self, uint32_t context,
                                   uint32_t callback) {
    live_handle_t<dd_surface_t> s = surface_of(process, self);
    if (!s) return hresult::dd_invalid_object;
    if (s->lost()) return ddresult::surface_lost;
    if (callback == 0) return hresult::invalid_arg;
    for (int slot = 0; slot < 3; ++slot) {
        // The callback may release what it is given: the slot is read again
        // each time.
        s = surface_of(process, self);
        if (!s) break;
        const dd_attachment_t& a = slot == 0 ? s->back_buffer : slot == 1 ? s->zbuffer : s->mipmap;
        if (!a.surface) continue;
        const uint32_t address = a.address;
        // The callback gets a copy of the first ddsd::size1 bytes of the attachment's descriptor,
        // placed in guest stack memory.
        guest_stack_temp_t copy(process, ddsd::size1);
        process.cpu->write_linear(copy.address, a.surface->desc.data(), ddsd::size1);
        // The interface handed out carries a pin of its own, which the
        // callback releases.
        addref_com_object(process, address);
        const uint32_t args[3] = {address, copy.address, context};
        // No surface reference is held across the guest call. A zero return from the callback
        // stops the enumeration.
        s.reset();
        if (call_guest32(process, callback, args, 3) == 0) break;
    }
    return hresult::ok;
}

uint32_t IDDS_GetAttachedSurface(windows_process_t& process, uint32_t self, uint32_t caps, uint32_t out) {
    const live_handle_t<dd_surface_t> s = surface_of(process, self);
    if (!s) return hresult::dd_invalid_object;
    if (s->lost()) return ddresult::surface_lost;
    if (caps == 0 || out == 0) return hresult::invalid_arg;
    const uint32_t wanted = process.cpu->read_linear32(caps);
    uint32_t address = 0;
    // The order is back buffer, then z-buffer, then mipmap. Caps asking for both back_buffer and
    // zbuffer get the back buffer when there is one.
    if ((wanted & ddscaps::back_buffer) && s->back_buffer.surface)
        address = s->back_buffer.address;
    else if ((wanted & ddscaps::zbuffer) && s->zbuffer.surface)
        address = s->zbuffer.address;
    else if ((wanted & ddscaps::mipmap) && s->mipmap.surface)
        address = s->mipmap.address;
    // No matching attachment answers invalid_arg. The address returned is the one stored when the
    // attachment was linked.
    if (!address) return hresult::invalid_arg;
    // The same interface each time, with a pin for the caller to release.
    addref_com_object(process, address);
    process.cpu->write_linear32(out, address);
    return hresult::ok;
}

} // namespace windows
