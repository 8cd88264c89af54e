// The GDI calls that create, select, describe and delete objects and move
// bitmap data. Guest structures are read and written through the CPU; every
// handle is resolved by its low 16 bits, so Win16 values reach the same
// objects. A call holds references on what it resolved and drops them on
// return; a created object keeps only its creation pin (the guest's handle).
#include "windows/core/win_constants/gdi.h"
#include "windows/gdi/gdi_api.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "i386/i386.h"
#include "machine/system.h"
#include "qel/exception.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/raster_fonts.h"
#include "windows/gdi/regions.h"

namespace windows {

namespace {

// COLORREF 00BBGGRRh <-> ARGB: red and blue change places, the top byte stays.
uint32_t swap_red_blue(uint32_t colour) {
    return (colour & 0xFF00FF00u) | (colour & 0xFF) << 16 | (colour >> 16 & 0xFF);
}

// A bitmap of up to 8 bits per pixel indexes 1 << bpp colours; none above.
uint32_t table_limit(uint32_t bits_per_pixel) {
    return bits_per_pixel <= 8 ? 1u << bits_per_pixel : 0;
}

// Region complexity of a band vector: NULLREGION, SIMPLEREGION, COMPLEXREGION.
uint32_t complexity_of(const rgn_t& region) {
    if (region.bands.empty()) return 1;
    return region.bands.size() == 6 ? 2 : 3;
}

// The object `make` builds, or null when guest memory for its pixels is not
// to be had: the guest then gets its failure value, as for any allocation.
template <class F>
auto fallible(F&& make) -> decltype(make()) {
    try {
        return make();
    } catch (const qel::string_exception_t&) {
        return nullptr;
    }
}

} // namespace

uint32_t CreateBitmap(windows_process_t& process, int32_t width, int32_t height, uint32_t planes,
                      uint32_t bits_per_pixel, uint32_t bits) {
    // The depth is planes x bits; a product that wraps or a depth no drawing
    // row serves is refused by the constructor's size test.
    const uint64_t depth = uint64_t(planes) * bits_per_pixel;
    if (depth > 32) return 0;
    std::unique_ptr<bitmap_t> bitmap = fallible([&] {
        return bitmap_t::create(process.handles, width, height, uint32_t(depth),
                                guest_block_t(process.machine, process.machine->current_process), true);
    });
    if (!bitmap) return 0;
    bitmap_t* b = bitmap.get();
    const uint32_t handle = process.handles->allocate(std::move(bitmap));
    if (!handle || !bits) return handle;
    // The given rows are device-dependent: WORD-aligned, top row first.
    const uint64_t source_row = (uint64_t(b->width()) * depth + 15) / 16 * 2;
    const uint32_t copy = uint32_t(std::min<uint64_t>(source_row, b->stride));
    const uint32_t rows = b->rows();
    for (uint32_t i = 0; i < rows; ++i) {
        uint8_t* target = b->row(i);
        if (target) process.cpu->read_linear(target, uint32_t(bits + uint64_t(i) * source_row), copy);
    }
    return handle;
}

uint32_t CreateCompatibleBitmap(windows_process_t& process, uint32_t hdc, int32_t width, int32_t height) {
    live_handle_t<dc_t> dc(process.handles, hdc);
    if (!dc) return 0;
    uint32_t depth = dc->bitmap ? dc->bitmap->bits_per_pixel() : 32;
    if (width == 0 || height == 0) {
        width = height = 1;
        depth = 1;
    }
    std::unique_ptr<bitmap_t> bitmap = fallible([&] {
        return bitmap_t::create(process.handles, width, height, depth,
                                guest_block_t(process.machine, process.machine->current_process), true);
    });
    return bitmap ? process.handles->allocate(std::move(bitmap)) : 0;
}

uint32_t CreateCompatibleDC(windows_process_t& process, uint32_t hdc) {
    std::unique_ptr<dc_t> memory;
    if (hdc) {
        live_handle_t<dc_t> source(process.handles, hdc);
        if (!source) return 0;
        memory = fallible([&] {
            return dc_t::create_compatible(*source,
                                           guest_block_t(process.machine, process.machine->current_process));
        });
    } else {
        // No desktop DC to copy: the attributes of a freshly reset window DC,
        // which is made for the moment and goes again.
        std::unique_ptr<dc_t> fresh = std::make_unique<dc_t>(process.handles, 0, false);
        memory = fallible([&] {
            return dc_t::create_compatible(*fresh,
                                           guest_block_t(process.machine, process.machine->current_process));
        });
    }
    return memory ? process.handles->allocate(std::move(memory)) : 0;
}

uint32_t CreateDIBSection(windows_process_t& process, uint32_t, uint32_t info, uint32_t usage,
                          uint32_t bits_out, uint32_t section, uint32_t) {
    bitmap_info_header_t header;
    process.cpu->read_linear(&header, info, sizeof header);
    const char* refusal = nullptr;
    if (usage != 0)
        refusal = "CreateDIBSection: Unexpected usage";
    else if (section != 0)
        refusal = "CreateDIBSection: Unexpected hection";
    else if (header.biSize != 40)
        refusal = "CreateDIBSection: Unexpected info.biSize";
    else if (header.biCompression != 0)
        refusal = "CreateDIBSection: Unexpected info.biCompression";
    if (refusal) {
        if (process.system) process.system->fatal_error("%s", refusal);
        return 0;
    }
    if (!dib_size_acceptable(header.biWidth, header.biHeight, header.biBitCount)) return 0;
    // At most the entries the depth can index are read: a guest's biClrUsed
    // can be any 32-bit number.
    const uint32_t limit = table_limit(header.biBitCount);
    uint32_t count = header.biClrUsed ? header.biClrUsed : limit;
    count = std::min(count, limit);
    std::vector<uint32_t> colours(count);
    if (count) process.cpu->read_linear(colours.data(), info + 40, 4 * count);
    std::unique_ptr<bitmap_t> bitmap = fallible([&] {
        return bitmap_t::adopt(process.handles, header, std::move(colours),
                               guest_block_t(process.machine, process.machine->current_process));
    });
    if (!bitmap) return 0;
    const uint32_t address = bitmap->pixels.address;
    const uint32_t handle = process.handles->allocate(std::move(bitmap));
    if (handle && bits_out) process.cpu->write_linear32(bits_out, address);
    return handle;
}

uint32_t CreateBrushIndirect(windows_process_t& process, uint32_t logbrush) {
    const uint32_t style = process.cpu->read_linear32(logbrush);
    const uint32_t colour = process.cpu->read_linear32(logbrush + 4);
    const uint32_t hatch = process.cpu->read_linear32(logbrush + 8);
    return process.handles->allocate(
        std::make_unique<brush_t>(process.handles, style, swap_red_blue(colour) | 0xFF000000u, hatch));
}

uint32_t CreateSolidBrush(windows_process_t& process, uint32_t colorref) {
    return process.handles->allocate(
        std::make_unique<brush_t>(process.handles, bs_solid, swap_red_blue(colorref) | 0xFF000000u, 0));
}

uint32_t CreatePen(windows_process_t& process, uint32_t style, uint32_t width, uint32_t colorref) {
    return process.handles->allocate(std::make_unique<pen_t>(process.handles, style, int32_t(width),
                                                             int32_t(width), swap_red_blue(colorref)));
}

uint32_t DeleteDC(windows_process_t& process, uint32_t hdc) {
    live_handle_t<dc_t> dc(process.handles, hdc);
    // Window DCs go back through ReleaseDC. Another process's DC, or a value
    // closed already, is refused: closing it would take a pin its owner holds.
    if (!dc || !dc->is_memory_dc) return 0;
    return process.handles->close(hdc, handle_type::dc) ? 1 : 0;
}

uint32_t DeleteObject(windows_process_t& process, uint32_t object) {
    const gdiobj_t* found = process.handles->find<gdiobj_t>(object);
    if (!found) return 0;
    // A stock object is permanent: deleting it succeeds and leaves it as it is.
    if (found->pins < 0) return 1;
    // close refuses another process's handle and a value whose open handles
    // are all closed, so a second call cannot take a selection's pin.
    return process.handles->close(object) ? 1 : 0;
}

uint32_t SelectObject(windows_process_t& process, uint32_t hdc, uint32_t object) {
    live_handle_t<dc_t> dc(process.handles, hdc);
    live_handle_t<gdiobj_t> selected(process.handles, object);
    if (!dc || !selected) return 0;
    switch (selected->type) {
    case handle_type::gdirgn: {
        if (!dc->clip_region) return 0;
        const gdirgn_t& region = static_cast<const gdirgn_t&>(*selected.get());
        dc->clip_region->copy_construct(region);
        dc->clip_region->offset(dc->origin.x, dc->origin.y);
        // The device clip never reaches past the surface: every drawing slot
        // and SetPixel may then trust it.
        const rect_t surface =
            dc->bitmap ? rect_t{0, 0, dc->bitmap->header.biWidth, int32_t(dc->bitmap->rows())} : rect_t{};
        dc->clip_region->intersect_rect(surface);
        return complexity_of(*dc->clip_region);
    }
    case handle_type::font: {
        live_handle_t<font_t> font(process.handles, object);
        return dc->select_font(std::move(font)).handle;
    }
    case handle_type::brush: {
        live_handle_t<brush_t> brush(process.handles, object);
        return dc->select_brush(std::move(brush)).handle;
    }
    case handle_type::pen: {
        live_handle_t<pen_t> pen(process.handles, object);
        return dc->select_pen(std::move(pen)).handle;
    }
    case handle_type::bitmap: {
        live_handle_t<bitmap_t> bitmap(process.handles, object);
        return dc->select_bitmap(std::move(bitmap)).handle;
    }
    default: return 0;
    }
}

namespace {

// The size of the structure GetObject writes for `object`, 0 for none.
uint32_t object_size(const handle_base_t& object, bool wide) {
    switch (object.type) {
    case handle_type::palette: return 2;
    case handle_type::font: return wide ? 92 : 60;
    case handle_type::brush: return 12;
    case handle_type::pen: return 16;
    case handle_type::bitmap: return 24;
    default: return 0;
    }
}

uint32_t get_object(windows_process_t& process, uint32_t value, int32_t size, uint32_t buffer, bool wide) {
    live_handle_t<gdiobj_t> object(process.handles, value);
    if (!object) return 0;
    const uint32_t needed = object_size(*object, wide);
    if (!needed) return 0;
    if (!buffer) return needed;
    if (size < 0 || uint32_t(size) < needed) return 0;
    std::vector<uint8_t> out(needed);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[at + i] = uint8_t(v >> (8 * i));
    };
    switch (object->type) {
    case handle_type::palette: {
        const auto& entries = static_cast<const palette_t*>(object.base())->entries;
        const uint32_t n = uint32_t(std::min<size_t>(entries.size(), 0xFFFF));
        out[0] = uint8_t(n);
        out[1] = uint8_t(n >> 8);
        break;
    }
    case handle_type::font: {
        const logfont_a_t& lf = static_cast<const font_t*>(object.base())->logfont;
        std::memcpy(out.data(), &lf, 28);
        for (size_t i = 0; i < 32; ++i) {
            if (wide) {
                out[28 + 2 * i] = uint8_t(lf.lfFaceName[i]);
            } else {
                out[28 + i] = uint8_t(lf.lfFaceName[i]);
            }
        }
        break;
    }
    case handle_type::brush: {
        const brush_t& b = static_cast<const brush_t&>(*object.base());
        put32(0, b.style);
        put32(4, swap_red_blue(b.colour));
        put32(8, b.hatch);
        break;
    }
    case handle_type::pen: {
        const pen_t& p = static_cast<const pen_t&>(*object.base());
        put32(0, p.style);
        put32(4, uint32_t(p.width_x));
        put32(8, uint32_t(p.width_y));
        put32(12, swap_red_blue(p.colour));
        break;
    }
    case handle_type::bitmap: {
        const bitmap_t& b = static_cast<const bitmap_t&>(*object.base());
        put32(0, 0);
        put32(4, uint32_t(b.header.biWidth));
        put32(8, b.rows());
        put32(12, b.stride);
        out[16] = uint8_t(b.header.biPlanes);
        out[17] = uint8_t(b.header.biPlanes >> 8);
        out[18] = uint8_t(b.header.biBitCount);
        out[19] = uint8_t(b.header.biBitCount >> 8);
        put32(20, b.pixels.address);
        break;
    }
    default: break;
    }
    process.cpu->write_linear(buffer, out.data(), needed);
    return needed;
}

} // namespace

uint32_t GetObjectA(windows_process_t& process, uint32_t object, int32_t size, uint32_t buffer) {
    return get_object(process, object, size, buffer, false);
}

uint32_t GetObjectW(windows_process_t& process, uint32_t object, int32_t size, uint32_t buffer) {
    return get_object(process, object, size, buffer, true);
}

uint32_t GetBitmapBits(windows_process_t& process, uint32_t hbm, uint32_t count, uint32_t buffer) {
    live_handle_t<bitmap_t> bitmap(process.handles, hbm);
    if (!bitmap) return 0;
    const uint32_t n = uint32_t(std::min<uint64_t>(uint64_t(bitmap->rows()) * bitmap->stride, count));
    if (n && bitmap->pixels.host)
        process.cpu->write_linear(buffer, bitmap->pixels.host, std::min(n, bitmap->pixels.size));
    return n;
}

uint32_t SetBitmapBits(windows_process_t& process, uint32_t hbm, uint32_t count, uint32_t buffer) {
    live_handle_t<bitmap_t> bitmap(process.handles, hbm);
    if (!bitmap) return 0;
    const uint32_t n = uint32_t(std::min<uint64_t>(uint64_t(bitmap->rows()) * bitmap->stride, count));
    if (n && bitmap->pixels.host)
        process.cpu->read_linear(bitmap->pixels.host, buffer, std::min(n, bitmap->pixels.size));
    return n;
}

uint32_t GetDIBColorTable(windows_process_t& process, uint32_t hdc, uint32_t first, uint32_t count,
                          uint32_t colours) {
    live_handle_t<dc_t> dc(process.handles, hdc);
    if (!dc || !dc->bitmap) return 0;
    live_handle_t<bitmap_t> bitmap(static_cast<const live_handle_t<bitmap_t>&>(dc->bitmap));
    // The entries the bitmap was made with; the padding behind them (a
    // section given fewer colours than its depth indexes) is not the guest's.
    const uint32_t n = std::min<uint32_t>(bitmap->colour_count, uint32_t(bitmap->colour_table().size()));
    if (first >= n) return 0;
    count = std::min(count, n - first);
    if (count) process.cpu->write_linear(colours, bitmap->colour_table().data() + first, 4 * count);
    return count;
}

uint32_t SetDIBColorTable(windows_process_t& process, uint32_t hdc, uint32_t first, uint32_t count,
                          uint32_t colours) {
    live_handle_t<dc_t> dc(process.handles, hdc);
    if (!dc || !dc->bitmap) return 0;
    if (dc->bitmap.base() == process.handles->screen_bitmap.base()) return 0;
    live_handle_t<bitmap_t> bitmap(static_cast<const live_handle_t<bitmap_t>&>(dc->bitmap));
    const uint32_t n = std::min<uint32_t>(bitmap->colour_count, uint32_t(bitmap->colour_table().size()));
    if (first >= n) return 0;
    count = std::min(count, n - first);
    if (count)
        bitmap->edit_colour_table([&](std::vector<uint32_t>& table) {
            process.cpu->read_linear(table.data() + first, colours, 4 * count);
        });
    return count;
}

} // namespace windows
