// Device contexts: the surface a guest draws on (a bitmap), the objects
// selected into it, its colours and modes, origin and clip region, and the
// row of the drawing-operation table for the surface's pixel format.
//
// Window DCs draw on the screen bitmap (always 32 bits per pixel); memory
// DCs (CreateCompatibleDC) on the bitmap selected into them. Drawing
// coordinates are logical: `origin` is added to reach bitmap coordinates, and
// every operation is clipped to `clip_region`, held in bitmap coordinates.
//
// Every selected object is held with a reference and a pin, so a guest may
// delete an object that is still selected; it goes when the DC lets it go.
// Everything here runs on the emulation thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "qel/string.h"
#include "windows/core/address_space.h"
#include "windows/core/handles.h"
#include "windows/core/win_constants/gdi.h"
#include "windows/gdi/draw/drawing_ops.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/gdi_types.h"
#include "windows/gdi/regions.h"

namespace windows {

class icon_t;

// DrawText flags the DC itself reads.

// The attribute block: what a memory DC copies from its source and what
// SaveDC saves. Colours are ARGB.
struct dc_attributes_t {
    uint32_t text_colour = 0xFF000000;
    // TA_* flags of TextOut and ExtTextOut.
    uint32_t text_align = 0;
    uint32_t background_colour = 0xFFFFFFFF;
    uint32_t background_mode = opaque;
    uint32_t stretch_mode = 1;
    // Bitmap position of logical (0,0).
    point_t origin;
    // The pen position of MoveToEx and LineTo.
    point_t current_position;

    bool operator==(const dc_attributes_t&) const = default;
};

// One SaveDC: references (no pins) to the selected objects and the
// attributes. The clip region is not saved.
struct dc_saved_state_t {
    live_handle_t<palette_t> palette;
    live_handle_t<font_t> font;
    live_handle_t<brush_t> brush;
    live_handle_t<pen_t> pen;
    live_handle_t<bitmap_t> bitmap;
    dc_attributes_t attributes;
};

// Where draw_text puts the text: the rectangle of its lines and the flags the
// text-drawing slot is given.
struct text_placement_t {
    rect_t bounds;
    uint32_t flags = 0;
};

class dc_t : public handle_base_t, public dc_attributes_t {
public:
    static constexpr uint8_t type_id = handle_type::dc;
    static constexpr uint8_t category_id = handle_category::other;
    // SaveDC refuses more nested states than this. Every state holds five
    // references; a game that saves each frame without restoring would
    // otherwise grow without end. Far above any nesting a program means.
    static constexpr size_t saved_state_limit = 4096;

    // A window DC on the screen bitmap that `table` keeps, reset to the
    // defaults; an empty clip region until USER sets one. `window` is 0 for
    // own and class DCs (`is_own_dc` 1).
    dc_t(handle_table_t* table, uint32_t window, bool is_own_dc);
    // A memory DC for CreateCompatibleDC: the source's palette, font, brush,
    // pen and attributes (origin 0,0), a new 1 x 1 monochrome bitmap over
    // `pixels` (an empty block of the current process; null machine for host
    // memory), clip {0,0,1,1}. Not registered; pin count 1.
    static std::unique_ptr<dc_t> create_compatible(const dc_t& source, guest_block_t&& pixels);
    // The saved states go first, then clip region, bitmap, pen, brush, font
    // and palette.
    ~dc_t() override;

    // "C08h[DC]".
    void describe(qel::string_t& out, uint32_t value) const override;

    // Selection: each consumes the new object's reference and returns the
    // object selected before with a new reference.
    live_handle_t<font_t> select_font(live_handle_t<font_t> font);
    live_handle_t<brush_t> select_brush(live_handle_t<brush_t> brush);
    live_handle_t<pen_t> select_pen(live_handle_t<pen_t> pen);
    live_handle_t<palette_t> select_palette(live_handle_t<palette_t> palette);
    // Memory DCs only: the new bitmap becomes the surface, its row is chosen
    // and the clip region becomes its whole rectangle. A window DC keeps the
    // screen bitmap. A bitmap deeper than 32 bits per pixel is refused: the
    // result is then empty and nothing changes.
    live_handle_t<bitmap_t> select_bitmap(live_handle_t<bitmap_t> bitmap);

    // The defaults: stock palette, font, brush and pen (empty references
    // while the stock list is shorter), empty clip region, default
    // attributes, the row of the (kept) bitmap.
    void reset_state();
    // SaveDC: the new number of saved states, or 0 when saved_state_limit
    // states are held already.
    int32_t save_state();
    // RestoreDC: level < 0 counts back from the newest state (-1 newest),
    // level > 0 names the n-th state from the oldest, 0 names none. False,
    // with nothing changed, when the level names no state. Otherwise the
    // named state and every newer one are gone, and the named one's objects
    // and attributes (origin included) are back.
    bool restore_state(int32_t level);

    // Drawing. Coordinates logical; every reference argument is consumed.
    // Fills `r` in the brush colour (hatches fill solid); nothing for an
    // empty or BS_NULL brush.
    void fill_rect(const rect_t& r, live_handle_t<brush_t> brush);
    void draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, live_handle_t<pen_t> pen);
    // DrawText in the selected font: lays the text out, places it in `r` by
    // the flags and draws it unless DT_CALCRECT; `out` gets the text's
    // rectangle limited to `r`.
    void draw_text(const rect_t& r, const qel::wstring_t& text, uint32_t flags, rect_t& out);
    // draw_text's work after the layout, for lines laid out with a font of
    // line height `line_height`.
    void draw_laid_out_text(const rect_t& r, const qel::wstring_t& text,
                            const std::vector<text_line_t>& lines, int32_t line_height, uint32_t flags,
                            rect_t& out);
    // A 16 x 16 glyph of four-bit pixels at (x, y): rows of 64-bit words
    // (`row_stride` words apart), 16 ARGB colours, 15 transparent. Only a
    // 32-bit surface is drawn on; other depths are left untouched.
    void draw_glyph16(int32_t x, int32_t y, const uint64_t* rows, uint32_t row_stride,
                      const uint32_t* colours);
    // The icon through its mask into `r`; nothing without a mask, or without
    // a colour bitmap when the mask is not monochrome.
    void draw_icon(const rect_t& r, live_handle_t<icon_t> icon);
    // The source rectangle (the whole source bitmap when none) scaled into
    // `destination`; nothing when either rectangle is empty.
    void blit(const rect_t& destination, live_handle_t<bitmap_t> source,
              const std::optional<rect_t>& source_rect, uint32_t rop);

    // Where draw_text puts lines of `widest` pixels, `text_height` pixels in
    // all, in `r` under `flags`.
    static text_placement_t place_text(const rect_t& r, uint32_t flags, int64_t widest, int64_t text_height);

    uint8_t is_memory_dc = 0;
    // The window given at construction (a memory DC copies its source's).
    uint32_t window = 0;
    // A window's own DC or its class's: ReleaseDC leaves it alone.
    uint8_t is_own_dc = 0;
    handle_allocation_t<palette_t> palette;
    handle_allocation_t<font_t> font;
    handle_allocation_t<brush_t> brush;
    handle_allocation_t<pen_t> pen;
    handle_allocation_t<bitmap_t> bitmap;
    // A memory DC's own 1 x 1 bitmap, held for the DC's life: programs keep
    // the handle SelectObject gave back and select it again before DeleteDC.
    handle_allocation_t<bitmap_t> default_bitmap;
    handle_allocation_t<gdirgn_t> clip_region;
    const drawing_ops_t* drawing_row = nullptr;
    std::vector<std::unique_ptr<dc_saved_state_t>> saved_states;

private:
    // The common header; members are filled by the constructors.
    explicit dc_t(handle_table_t* table);
    // The row of the selected bitmap's depth.
    void choose_row();
    // The clip region becomes the whole bitmap.
    void clip_to_bitmap();
};

} // namespace windows
