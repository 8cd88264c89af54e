// GDI objects: the common base of the GDI handle classes, the bitmap, brush,
// pen and palette objects, DIB row sizes, and the nearest-colour search.
//
// Lifetime: a new object has one pin (the guest's handle, which DeleteObject
// drops) and is referenced by its creator. Selecting it into a device context
// goes through handle_allocation_t::assign, which adds a reference and a pin,
// so a guest may delete an object that is still selected: it lives on until
// it is deselected. Objects whose pins are negative (stock objects, the screen
// bitmap) are never pinned, unpinned or closed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "windows/core/address_space.h"
#include "windows/core/handles.h"
#include "windows/gdi/gdi_types.h"
#include "windows/gdi/inverse_colours.h"

namespace windows {

// The base of every GDI object (DeleteObject and SelectObject take any of them).
class gdiobj_t : public handle_base_t {
public:
    static constexpr uint8_t category_id = handle_category::gdi;

    gdiobj_t(handle_table_t* table, uint8_t type) : handle_base_t(table, type, handle_category::gdi) {}
};

class brush_t : public gdiobj_t {
public:
    static constexpr uint8_t type_id = handle_type::brush;

    brush_t(handle_table_t* table, uint32_t style, uint32_t colour, uint32_t hatch)
        : gdiobj_t(table, type_id), style(style), colour(colour), hatch(hatch) {}

    // "c08h[Brush:112233]": the handle and the colour in lower-case hex.
    void describe(qel::string_t& out, uint32_t value) const override;

    // LOGBRUSH style.
    uint32_t style;
    // ARGB: a COLORREF 00BBGGRRh is kept as FFRRGGBBh.
    uint32_t colour;
    uint32_t hatch;
};

class pen_t : public gdiobj_t {
public:
    static constexpr uint8_t type_id = handle_type::pen;

    pen_t(handle_table_t* table, uint32_t style, int32_t width_x, int32_t width_y, uint32_t colour)
        : gdiobj_t(table, type_id), style(style), width_x(width_x), width_y(width_y), colour(colour) {}

    // "C08h[Pen:112233]".
    void describe(qel::string_t& out, uint32_t value) const override;

    // PS_* style.
    uint32_t style;
    // The pen's width as LOGPEN gives it, a point (only x is used for drawing).
    int32_t width_x;
    int32_t width_y;
    // The COLORREF with red and blue exchanged; its top byte as the guest gave it.
    uint32_t colour;
};

class palette_t : public gdiobj_t {
public:
    static constexpr uint8_t type_id = handle_type::palette;

    palette_t(handle_table_t* table, std::vector<uint32_t> entries)
        : gdiobj_t(table, type_id), entries(std::move(entries)) {}

    // "C08h[Palette256]" with the number of entries.
    void describe(qel::string_t& out, uint32_t value) const override;

    // PALETTEENTRY order: red, green, blue, flags from the low byte up.
    std::vector<uint32_t> entries;
};

// Bytes per row of a DIB: the depth rounded up to 1, 2, 4, 8, 16, 24 or 32
// bits (0 to 2 stay), the row rounded up to whole 32-bit words. Computed in 32
// bits as the guest's own arithmetic does, so it wraps for huge widths; code
// that sizes memory checks the size with dib_size_acceptable first.
uint32_t dib_stride(uint32_t width, uint32_t bits_per_pixel);
// The same without wrapping.
uint64_t dib_stride_wide(uint32_t width, uint32_t bits_per_pixel);
// Whether a bitmap of these dimensions may be made: a depth of 1, 2, 4, 8,
// 16, 24 or 32, a width of 0 or more, and a row and an image (|height| rows)
// of at most 2^31 bytes. Every bitmap constructor, and the icon and cursor
// readers, refuse what fails this test, so that no row size wraps and no
// depth indexes past the drawing rows.
bool dib_size_acceptable(int32_t width, int32_t height, uint32_t bits_per_pixel);

// Index of the colour in `table` nearest to `colour` by the squared distance
// of bytes 0, 1 and 2 (byte 3, alpha or palette flags, plays no part). The
// first of equally near entries wins; an empty table gives 0. Serves both
// ARGB colours against ARGB tables and COLORREFs against PALETTEENTRYs. A
// search of every entry: the drawing of 8 bpp bitmaps asks
// bitmap_t::nearest_index, which gives the same answer from a table.
uint32_t nearest_colour_index(const std::vector<uint32_t>& table, uint32_t colour);
// GetNearestPaletteIndex over a palette's entries (COLORREF, red in byte 0).
inline uint32_t nearest_palette_index(const std::vector<uint32_t>& entries, uint32_t colorref) {
    return nearest_colour_index(entries, colorref);
}

class bitmap_t : public gdiobj_t {
public:
    static constexpr uint8_t type_id = handle_type::bitmap;
    static constexpr int32_t pels_per_meter = 3744;

    // A new bitmap (pin count 1, not registered) of width x height pixels,
    // bottom-up rows when `bottom_up` is set. Its pixels come from `block`,
    // which is taken over and resized (new memory, zeroed) to the image size;
    // 8 or fewer bits per pixel get a colour table of 1 << bpp entries, black
    // first, white last, zeros between. Null, with `block` untouched, when the
    // dimensions fail dib_size_acceptable. A failing allocation throws.
    static std::unique_ptr<bitmap_t> create(handle_table_t* table, int32_t width, int32_t height,
                                            uint32_t bits_per_pixel, guest_block_t&& block, bool bottom_up);
    // A bitmap over a DIB header, its colour table and its pixels (DIB
    // sections, icons, cursors). The table is cut or padded with zeros (black)
    // to 1 << bpp entries, because every drawing routine indexes that many;
    // colour_count keeps how many the guest gave (at most 1 << bpp) for
    // GetDIBColorTable and SetDIBColorTable. Above 8 bits per pixel there is no
    // table. The block grows to the image size when it is smaller. Null, with
    // `block` untouched, when the header's dimensions are refused.
    static std::unique_ptr<bitmap_t> adopt(handle_table_t* table, const bitmap_info_header_t& header,
                                           std::vector<uint32_t> colours, guest_block_t&& block);
    ~bitmap_t() override;

    // "C08h[Bitmap:16x16x8]": width, absolute height, bits per pixel.
    void describe(qel::string_t& out, uint32_t value) const override;

    // The first LDT selector of a run mapping the pixels for 16-bit code, one
    // selector per 64 KB and at least one; made when missing, replaced by a
    // new run when the pixels outgrew it, rewritten otherwise. 0 when the
    // pixels belong to no living process or no run is free.
    uint16_t pixel_selector();

    uint32_t width() const { return static_cast<uint32_t>(header.biWidth); }
    uint32_t rows() const { return magnitude(header.biHeight); }
    uint32_t bits_per_pixel() const { return header.biBitCount; }
    bool bottom_up() const { return header.biHeight > 0; }
    // Host address of row y (0 is the top row), or null past the last row.
    uint8_t* row(uint32_t y) const;

    bitmap_info_header_t header;
    guest_block_t pixels;
    uint32_t stride = 0;
    uint16_t selector = 0;
    uint16_t selector_count = 0;
    // Set whenever the pixels may have changed; the desktop composition
    // presents the screen bitmap when it is set and clears it.
    uint8_t modified = 1;
    // ARGB, exactly 1 << bpp entries up to 8 bits per pixel, none above.
    const std::vector<uint32_t>& colour_table() const { return colour_table_; }
    // Every change of the colour table goes through these, so that the
    // inverse table knows when to look again (palette realisation,
    // SetDIBColorTable, DirectDraw's GetDC and tests alike).
    void set_colour(size_t index, uint32_t argb) {
        edit_colour_table([&](std::vector<uint32_t>& table) { table[index] = argb; });
    }
    void set_colour_table(std::vector<uint32_t> colours) {
        edit_colour_table([&](std::vector<uint32_t>& table) { table = std::move(colours); });
    }
    // Runs `edit` on the table; the change is counted, and the inverse
    // table no longer taken as matching, when it returns or throws, so that
    // no use in between keeps an inverse of a half-made table.
    template <class Edit>
    void edit_colour_table(Edit&& edit) {
        struct count_t {
            bitmap_t& bitmap;
            ~count_t() {
                ++bitmap.colour_changes_;
                bitmap.matching_inverse_ = nullptr;
            }
        } count{*this};
        edit(colour_table_);
    }
    // Entries the guest's colour table had (whole table for bitmaps made
    // here), 0 above 8 bits per pixel.
    uint32_t colour_count = 0;

    // nearest_colour_index(colour_table(), argb): at 8 bits per pixel through
    // the inverse table of the current colour table, a full search otherwise.
    // Right after a change of the colours the first few thousand answers
    // come from the full search and only then is a new inverse built: a
    // build costs as much as about 60,000 searches, and a program that
    // animates its palette draws only a few colours (text, a frame, a
    // brush) between changes.
    [[gnu::always_inline]] uint32_t nearest_index(uint32_t argb) const {
        if (const inverse_colour_table_t* inverse = matching_inverse_) [[likely]]
            return inverse->index_of(argb);
        return nearest_index_after_change(argb);
    }
    // Whether the inverse table of the current colours is built.
    bool has_inverse_colours() const { return matching_inverse_ != nullptr; }
    // The inverse table of the colour table at 8 bits per pixel (null at
    // other depths and for tables it does not serve). A use checks one
    // pointer; after a change the first use compares the table with the one
    // the inverse was built from and builds anew only when they differ,
    // because programs realise the same palette again and again.
    const inverse_colour_table_t* inverse_colours() const {
        if (matching_inverse_) return matching_inverse_;
        return checked_inverse_colours();
    }

    // The inverse table of the colour table when one is at hand (built
    // for these colours before), null otherwise; never builds one. For
    // uses that need few answers after a palette change: a 256-entry
    // translation table or a small blit costs far less searched than a
    // build, which palette animation would repeat every frame.
    const inverse_colour_table_t* built_inverse_colours() const {
        if (matching_inverse_) return matching_inverse_;
        if (!inverse_ || header.biBitCount != 8 || inverse_->colours() != colour_table_) return nullptr;
        return matching_inverse_ = inverse_.get();
    }

private:
    bitmap_t(handle_table_t* table, const bitmap_info_header_t& header, guest_block_t&& block);
    // The LDT of the living process that owns the pixels, or null.
    uint8_t* owner_descriptors() const;
    void clear_selectors(uint8_t* descriptors);

    const inverse_colour_table_t* checked_inverse_colours() const;
    uint32_t nearest_index_after_change(uint32_t argb) const;

    std::vector<uint32_t> colour_table_;
    // Changes made to colour_table_.
    uint64_t colour_changes_ = 0;
    mutable std::unique_ptr<const inverse_colour_table_t> inverse_;
    // inverse_ while it is known to match colour_table_, null from every
    // change until a use finds it matching or builds it: one load tells a
    // look-up whether it may use the table, where a count of changes
    // compared with the count last checked took three and a comparison.
    mutable const inverse_colour_table_t* matching_inverse_ = nullptr;
    // The change count nearest_index last met, and its full searches since.
    mutable uint64_t searched_at_ = ~uint64_t(0);
    mutable uint32_t searches_since_change_ = 0;
};

// The nearest colour-table index of the referenced bitmap (0 for none).
inline uint32_t nearest_colour_index(const live_handle_t<bitmap_t>& bitmap, uint32_t argb) {
    return bitmap ? bitmap->nearest_index(argb) : 0;
}

// Marks the referenced bitmap modified and drops the reference (the end of
// every drawing that wrote its pixels).
void release_modified_bitmap(live_handle_t<bitmap_t>& bitmap);

// A new pen registered in `table`; `out` receives a reference to it. Returns
// the handle, 0 (and an empty `out`) when the table is full.
uint32_t create_pen(handle_table_t* table, live_handle_t<pen_t>& out, uint32_t style, uint32_t colour,
                    int32_t width);

// Drops one pin of the referenced object by the pin rule (nothing for an
// empty reference or an object without positive pins); the reference stays.
// A region made only for a passing use is unpinned at once so that it lives
// as long as its references.
template <class T>
void unpin(const live_handle_t<T>& reference) {
    if (handle_base_t* object = reference.base()) object->unpin();
}

// Makes the holder the owner of `reference` without a further pin: a freshly
// created object's creation pin becomes the holder's pin. What the holder
// held before is unpinned after the move, as assign does.
template <class T>
void take_over(handle_allocation_t<T>& holder, live_handle_t<T>&& reference) {
    live_handle_t<T> old(static_cast<const live_handle_t<T>&>(holder));
    holder.move_assign(reference);
    unpin(old);
}

} // namespace windows
