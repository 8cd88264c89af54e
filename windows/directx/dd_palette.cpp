// Palettes, the stored gamma ramp and the clipper that is never attached.
#include "windows/directx/dd_palette.h"

#include <algorithm>

#include "i386/i386.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/directx/dd_surface.h"
#include "windows/directx/ddraw_api.h"
#include "windows/directx/directdraw.h"
#include "windows/directx/guest_com.h"

namespace windows {

// Entries start at zero; only the first min(count, values.size()) are filled from guest words, so
// extra values are ignored and missing ones stay 0.
dd_palette_t::dd_palette_t(handle_table_t* table, live_handle_t<directdraw_t> owner, uint32_t count,
                           const std::vector<uint32_t>& values)
    : comobj_t(table, type_id), directdraw(std::move(owner)), entries(count, 0) {
    for (size_t i = 0; i < entries.size() && i < values.size(); ++i)
        entries[i] = palette_entry_from_guest(values[i]);
}

dd_palette_t::~dd_palette_t() = default;

void dd_palette_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[IDirectDrawPalette]", value);
}

void dd_palette_t::on_close() {
    // The surface may have taken another palette since: only a link to
    // this one is cleared.
    if (dd_surface_t* s = surface.get(); s && s->palette.base() == this) s->palette.reset();
    surface.reset();
    directdraw.reset();
}

// A palette links back to one surface; SetPalette on a second surface replaces the link.
void dd_palette_t::set_surface(live_handle_t<dd_surface_t> s) {
    surface = std::move(s);
}

// The flags and the last argument are ignored: 256 words (1024 bytes) are always read from
// `colours`, and the palette always has 256 entries, kept in the machine's handle table.
uint32_t IDD_CreatePalette(windows_process_t& process, uint32_t self, uint32_t, uint32_t colours,
                           uint32_t out, uint32_t) {
    const live_handle_t<directdraw_t> dd = resolve_com<directdraw_t>(process, self);
    if (!dd) return hresult::dd_invalid_object;
    if (out == 0 || colours == 0) return hresult::invalid_arg;
    std::vector<uint32_t> values(256);
    for (uint32_t i = 0; i < 256; ++i)
        values[i] = process.cpu->read_linear32(colours + 4 * i);
    return publish_new_com_object(process, out,
                                  std::make_unique<dd_palette_t>(&process.machine->handles, dd, 256, values),
                                  "IDirectDrawPalette", 1);
}

// Start and count are clipped to the palette. With 256 entries, start 250 and count 10 give n = 6,
// while start 300 gives n = 0 and returns ok without reading, even when entries is 0.
uint32_t IDDP_SetEntries(windows_process_t& process, uint32_t self, uint32_t, uint32_t start, uint32_t count,
                         uint32_t entries) {
    const live_handle_t<dd_palette_t> p = resolve_com<dd_palette_t>(process, self);
    if (!p) return hresult::dd_invalid_object;
    // Entries past the last are neither stored nor read.
    const uint32_t size = uint32_t(p->entries.size());
    const uint32_t n = start < size ? std::min(count, size - start) : 0;
    if (n && entries == 0) return hresult::invalid_arg;
    for (uint32_t i = 0; i < n; ++i)
        p->entries[start + i] = palette_entry_from_guest(process.cpu->read_linear32(entries + 4 * i));
    // Only a palette attached to a surface marks the DirectDraw output dirty.
    if (p->surface && process.machine) process.machine->directdraw_dirty = 1;
    return hresult::ok;
}

uint32_t IDDP_Release(windows_process_t& process, uint32_t self) {
    if (!resolve_com<dd_palette_t>(process, self)) return hresult::dd_invalid_object;
    release_com_object(process, self, {});
    return hresult::ok;
}

// Links both ways, palette to surface and surface to palette; a palette of 0 does not resolve, so
// this call cannot detach a palette.
uint32_t IDDS_SetPalette(windows_process_t& process, uint32_t self, uint32_t palette) {
    const live_handle_t<dd_surface_t> s = resolve_com<dd_surface_t>(process, self);
    if (!s) return hresult::dd_invalid_object;
    if (s->lost()) return ddresult::surface_lost;
    live_handle_t<dd_palette_t> p = resolve_com<dd_palette_t>(process, palette);
    if (!p) return hresult::dd_invalid_object;
    p->set_surface(s);
    s->set_palette(std::move(p));
    return hresult::ok;
}

// For any live surface the answer is no clipper; the output pointer is never written.
uint32_t IDDS_GetClipper(windows_process_t& process, uint32_t self, uint32_t) {
    if (!resolve_com<dd_surface_t>(process, self)) return hresult::dd_invalid_object;
    return ddresult::no_clipper_attached;
}

// A clipper has no resolve helper here, so its handle is looked up directly and its type checked
// against dd_clipper.
uint32_t IDDC_Release(windows_process_t& process, uint32_t self) {
    if (!self || !process.machine) return hresult::dd_invalid_object;
    const live_handle_t<comobj_t> c(&process.machine->handles, com_object_handle(process, self));
    if (!c || c->type != handle_type::dd_clipper) return hresult::dd_invalid_object;
    release_com_object(process, self, {});
    return hresult::ok;
}

uint32_t IDDGC_GetGammaRamp(windows_process_t& process, uint32_t self, uint32_t, uint32_t ramp) {
    const live_handle_t<dd_surface_t> s = resolve_com<dd_surface_t>(process, self);
    if (!s) return hresult::dd_invalid_object;
    if (ramp == 0) return hresult::invalid_arg;
    // The 1536 bytes are three tables of 256 little-endian 16-bit words; the default puts i in the
    // low byte of word i, so entry 3 of the second table is byte 518.
    std::array<uint8_t, 1536> bytes{};
    if (s->gamma_ramp) {
        bytes = *s->gamma_ramp;
    } else {
        // The identity: each of the three tables holds its index.
        for (uint32_t table = 0; table < 3; ++table)
            for (uint32_t i = 0; i < 256; ++i)
                bytes[table * 512 + 2 * i] = uint8_t(i);
    }
    process.cpu->write_linear(ramp, bytes.data(), bytes.size());
    return 1;
}

// The ramp is allocated on first use; the guest's 1536 bytes are then stored raw and handed back
// unchanged by GetGammaRamp.
uint32_t IDDGC_SetGammaRamp(windows_process_t& process, uint32_t self, uint32_t, uint32_t ramp) {
    const live_handle_t<dd_surface_t> s = resolve_com<dd_surface_t>(process, self);
    if (!s) return hresult::dd_invalid_object;
    if (ramp == 0) return hresult::invalid_arg;
    if (!s->gamma_ramp) s->gamma_ramp = std::make_unique<std::array<uint8_t, 1536>>();
    process.cpu->read_linear(s->gamma_ramp->data(), ramp, 1536);
    return 1;
}

// Gamma control resolves as the surface itself, so this release goes through the surface's object.
uint32_t IDDGC_Release(windows_process_t& process, uint32_t self) {
    if (!resolve_com<dd_surface_t>(process, self)) return hresult::dd_invalid_object;
    release_com_object(process, self, {});
    return hresult::ok;
}

} // namespace windows
