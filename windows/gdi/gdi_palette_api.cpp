// The GDI palette and colour calls. The GDI screen is always 32 bits per
// pixel, so a palette takes effect on pixels when RealizePalette copies it
// into the colour table of a bitmap of 8 bits or fewer; realized on a window
// DC in an 8-bit display mode it sets the hardware palette that
// GetSystemPaletteEntries reports. Entries are kept exactly as the guest
// wrote them (PALETTEENTRY order).
#include "windows/core/win_constants/gdi.h"
#include "windows/gdi/gdi_api.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "i386/i386.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/stock_objects.h"

namespace windows {

namespace {

// The hardware palette's static colours hold entries 0-9 and 246-255; the
// 236 between are the ones palettes are realized into.
constexpr uint32_t first_free_entry = 10, end_of_free_entries = 246;

bool static_entry(uint32_t index) {
    return index < first_free_entry || index >= end_of_free_entries;
}

// The halftone palette: the 20 static colours at their places, a 6 x 6 x 6
// colour cube (levels 00h, 33h, ..., FFh; blue changing fastest) and 20
// grey shades between them, evenly spaced from black to white exclusive.
std::vector<uint32_t> halftone_entries() {
    std::vector<uint32_t> entries(256, 0);
    for (uint32_t i = 0; i < 256; ++i)
        if (static_entry(i)) entries[i] = default_palette_entries[i] & 0x00FFFFFFu;
    uint32_t at = first_free_entry;
    for (uint32_t r = 0; r < 6; ++r)
        for (uint32_t g = 0; g < 6; ++g)
            for (uint32_t b = 0; b < 6; ++b)
                entries[at++] = (0x33 * r) | (0x33 * g) << 8 | (0x33 * b) << 16;
    for (uint32_t k = 1; at < end_of_free_entries; ++k, ++at) {
        const uint32_t grey = (255 * k + 10) / 21;
        entries[at] = grey * 0x010101u;
    }
    return entries;
}

// COLORREF 00BBGGRRh <-> ARGB: red and blue change places, the top byte stays.
uint32_t swap_red_blue(uint32_t colour) {
    return (colour & 0xFF00FF00u) | (colour & 0xFF) << 16 | (colour >> 16 & 0xFF);
}

// The high byte of a COLORREF (PALETTEINDEX, PALETTERGB) is not looked at:
// the low 24 bits are the colour.
uint32_t argb_of_colorref(uint32_t colorref) {
    return swap_red_blue(colorref & 0x00FFFFFFu) | 0xFF000000u;
}

uint32_t register_palette(handle_table_t* table, std::vector<uint32_t> entries) {
    return table->allocate(std::make_unique<palette_t>(table, std::move(entries)));
}

} // namespace

uint32_t CreatePalette(windows_process_t& process, uint32_t logpalette) {
    const uint32_t count = process.cpu->read_linear16(logpalette + 2);
    std::vector<uint32_t> entries(count);
    if (count) process.cpu->read_linear(entries.data(), logpalette + 4, 4 * count);
    // A full palette animated everywhere but entry 0 is animated there too.
    if (count == 256 && !(entries[0] & pc_reserved) &&
        std::all_of(entries.begin() + 1, entries.end(), [](uint32_t e) { return (e & pc_reserved) != 0; }))
        entries[0] |= pc_reserved;
    return register_palette(process.handles, std::move(entries));
}

uint32_t CreateHalftonePalette(windows_process_t& process, uint32_t) {
    return register_palette(process.handles, halftone_entries());
}

uint32_t AnimatePalette(windows_process_t& process, uint32_t hpal, uint32_t first, uint32_t count,
                        uint32_t entries) {
    live_handle_t<palette_t> palette(process.handles, hpal);
    if (!palette) return 0;
    // Compared without a sum, which would wrap and let (FFFFFFFFh, 1) write
    // entry FFFFFFFFh: the first entry must exist and the count fit behind it.
    const uint32_t n = uint32_t(palette->entries.size());
    if (first >= n || count > n - first) return 0;
    std::vector<uint32_t> given(count);
    if (count) process.cpu->read_linear(given.data(), entries, 4 * count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t& entry = palette->entries[first + i];
        if (entry & pc_reserved) entry = (entry & 0xFF000000u) | (given[i] & 0x00FFFFFFu);
    }
    return 1;
}

uint32_t GetPaletteEntries(windows_process_t& process, uint32_t hpal, uint32_t first, uint32_t count,
                           uint32_t entries) {
    live_handle_t<palette_t> palette(process.handles, hpal);
    if (!palette) return 0;
    const uint32_t n = uint32_t(palette->entries.size());
    if (first >= n) return 0;
    count = std::min(count, n - first);
    if (count) process.cpu->write_linear(entries, palette->entries.data() + first, 4 * count);
    return count;
}

uint32_t SetPaletteEntries(windows_process_t& process, uint32_t hpal, uint32_t first, uint32_t count,
                           uint32_t entries) {
    live_handle_t<palette_t> palette(process.handles, hpal);
    if (!palette) return 0;
    const uint32_t n = uint32_t(palette->entries.size());
    if (first >= n) return 0;
    count = std::min(count, n - first);
    if (count) process.cpu->read_linear(palette->entries.data() + first, entries, 4 * count);
    return count;
}

uint32_t RealizePalette(windows_process_t& process, uint32_t hdc) {
    live_handle_t<dc_t> dc(process.handles, hdc);
    if (!dc) return 0xFFFFFFFFu;
    live_handle_t<palette_t> palette(static_cast<const live_handle_t<palette_t>&>(dc->palette));
    const uint32_t entries = palette ? uint32_t(palette->entries.size()) : 0;
    if (!dc->is_memory_dc && palette && process.machine &&
        process.machine->display_mode.bits_per_pixel == 8) {
        // Realized in the foreground on the screen: the palette's colours
        // take the free hardware entries in order. A colour equal to a
        // static one maps to it unless its flags ask for an entry of its
        // own (PC_NOCOLLAPSE, PC_RESERVED); a PC_EXPLICIT entry names a
        // hardware index and takes none.
        std::vector<uint32_t>& hardware = process.machine->system_palette;
        if (hardware.empty()) hardware.assign(default_palette_entries, default_palette_entries + 256);
        uint32_t next = first_free_entry;
        for (const uint32_t e : palette->entries) {
            if (next == end_of_free_entries) break;
            if (e & pc_explicit) continue;
            const uint32_t colour = e & 0x00FFFFFFu;
            if (!(e & (pc_nocollapse | pc_reserved))) {
                bool is_static = false;
                for (uint32_t i = 0; i < 256 && !is_static; ++i)
                    is_static = static_entry(i) && (hardware[i] & 0x00FFFFFFu) == colour;
                if (is_static) continue;
            }
            hardware[next++] = colour;
        }
        return next - first_free_entry;
    }
    if (!dc->is_memory_dc || !dc->bitmap || dc->bitmap->bits_per_pixel() > 8) return entries;
    live_handle_t<bitmap_t> bitmap(static_cast<const live_handle_t<bitmap_t>&>(dc->bitmap));
    const uint32_t count = std::min(entries, uint32_t(bitmap->colour_table().size()));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t e = palette->entries[i];
        bitmap->set_colour(i, 0xFF000000u | (e & 0xFF) << 16 | (e & 0xFF00) | (e >> 16 & 0xFF));
    }
    release_modified_bitmap(bitmap);
    return count;
}

uint32_t SelectPalette(windows_process_t& process, uint32_t hdc, uint32_t hpal, uint32_t) {
    live_handle_t<dc_t> dc(process.handles, hdc);
    live_handle_t<palette_t> palette(process.handles, hpal);
    if (!dc || !palette) return 0;
    return dc->select_palette(std::move(palette)).handle;
}

uint32_t SetBkColor(windows_process_t& process, uint32_t hdc, uint32_t colorref) {
    live_handle_t<dc_t> dc(process.handles, hdc);
    if (!dc) return 0;
    const uint32_t previous = dc->background_colour;
    dc->background_colour = argb_of_colorref(colorref);
    return swap_red_blue(previous);
}

uint32_t SetTextColor(windows_process_t& process, uint32_t hdc, uint32_t colorref) {
    live_handle_t<dc_t> dc(process.handles, hdc);
    if (!dc) return 0;
    const uint32_t previous = dc->text_colour;
    dc->text_colour = argb_of_colorref(colorref);
    return swap_red_blue(previous);
}

uint32_t GetBkColor(windows_process_t& process, uint32_t hdc) {
    live_handle_t<dc_t> dc(process.handles, hdc);
    return dc ? swap_red_blue(dc->background_colour) : 0;
}

uint32_t GetNearestPaletteIndex(windows_process_t& process, uint32_t hpal, uint32_t colorref) {
    live_handle_t<palette_t> palette(process.handles, hpal);
    return palette ? nearest_palette_index(palette->entries, colorref) : 0;
}

uint32_t GetSystemPaletteEntries(windows_process_t& process, uint32_t, uint32_t first, uint32_t count,
                                 uint32_t entries) {
    // In an 8-bit display mode, the hardware palette as realization left it.
    if (process.machine && process.machine->display_mode.bits_per_pixel == 8 &&
        !process.machine->system_palette.empty()) {
        const std::vector<uint32_t>& hardware = process.machine->system_palette;
        if (!entries) return uint32_t(hardware.size());
        if (first >= hardware.size()) return 0;
        count = std::min(count, uint32_t(hardware.size()) - first);
        if (count) process.cpu->write_linear(entries, hardware.data() + first, 4 * count);
        return count;
    }
    const uint32_t palette = process.handles->stock_objects.size() > default_palette
                                 ? process.handles->stock_objects[default_palette].handle
                                 : 0;
    return GetPaletteEntries(process, palette, first, count, entries);
}

} // namespace windows
