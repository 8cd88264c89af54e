#include "windows/gdi/dc.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "windows/core/win_constants/gdi.h"
#include "windows/gdi/icon.h"
#include "windows/gdi/raster_fonts.h"
#include "windows/gdi/stock_objects.h"

namespace windows {

namespace {

// A typed reference to `object` when its type byte is `type`, else an empty
// one. Built from the header alone, so it works for classes this file only
// declares (the fonts).
template <class T>
struct typed_reference_t : live_handle_t<T> {
    typed_reference_t(handle_base_t* object, uint8_t type) {
        if (object && object->type == type) {
            this->handle = object->handle;
            this->object_ = object;
            this->add_reference();
        }
    }
};

template <class T>
live_handle_t<T> stock_reference(const handle_table_t& table, size_t index, uint8_t type) {
    if (index >= table.stock_objects.size()) return {};
    return typed_reference_t<T>(table.stock_objects[index].base(), type);
}

// The member takes the referenced object (pinned) and the reference drops.
template <class T>
live_handle_t<T> exchange(handle_allocation_t<T>& member, live_handle_t<T>&& incoming) {
    live_handle_t<T> previous(static_cast<const live_handle_t<T>&>(member));
    member.assign(incoming);
    incoming.reset();
    return previous;
}

// Lays `text` out in the font; the font's line height (the cell height of
// its raster font). No font lays out no line.
int32_t lay_out_in_font(const live_handle_t<font_t>& font, const qel::wstring_t& text,
                        std::vector<text_line_t>& lines, int32_t width, uint32_t flags) {
    lines.clear();
    if (!font) return 0;
    font->layout_text(std::u16string_view(text.data(), text.size()), lines, width, flags);
    return font->raster_font->header->height;
}

rect_t offset_rect(const rect_t& r, const point_t& by) {
    return {wrapping_add(r.left, by.x), wrapping_add(r.top, by.y), wrapping_add(r.right, by.x),
            wrapping_add(r.bottom, by.y)};
}

} // namespace

dc_t::dc_t(handle_table_t* table) : handle_base_t(table, type_id, category_id) {}

dc_t::dc_t(handle_table_t* table, uint32_t window, bool is_own_dc) : dc_t(table) {
    this->window = window;
    this->is_own_dc = is_own_dc ? 1 : 0;
    // A reference to the screen bitmap; the pin that assign adds is no pin,
    // since the screen bitmap is pinned for good. A table without a screen
    // bitmap leaves the DC on none (the row of depth 0).
    if (table) bitmap.assign(table->screen_bitmap);
    if (table) take_over(clip_region, create_empty_region(*table));
    reset_state();
}

std::unique_ptr<dc_t> dc_t::create_compatible(const dc_t& source, guest_block_t&& pixels) {
    handle_table_t* table = source.owner;
    std::unique_ptr<dc_t> dc(new dc_t(table));
    dc->is_memory_dc = 1;
    dc->window = source.window;
    // The source's members are the very objects its handles name (a selected
    // object keeps its handle while it is held).
    dc->palette.assign(source.palette);
    dc->font.assign(source.font);
    dc->brush.assign(source.brush);
    dc->pen.assign(source.pen);
    if (table) {
        std::unique_ptr<bitmap_t> mono = bitmap_t::create(table, 1, 1, 1, std::move(pixels), false);
        if (const uint32_t handle = mono ? table->allocate(std::move(mono)) : 0) {
            take_over(dc->bitmap, live_handle_t<bitmap_t>(table, handle));
            dc->default_bitmap.assign(dc->bitmap);
        }
        take_over(dc->clip_region, create_empty_region(*table));
        if (dc->clip_region) dc->clip_region->set_rect({0, 0, 1, 1});
    }
    static_cast<dc_attributes_t&>(*dc) = source;
    dc->origin = {};
    dc->drawing_row = &drawing_table[drawing_row_of_bpp[1]];
    return dc;
}

dc_t::~dc_t() {
    saved_states.clear();
}

void dc_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[DC]", value);
}

live_handle_t<font_t> dc_t::select_font(live_handle_t<font_t> font) {
    return exchange(this->font, std::move(font));
}

live_handle_t<brush_t> dc_t::select_brush(live_handle_t<brush_t> brush) {
    return exchange(this->brush, std::move(brush));
}

live_handle_t<pen_t> dc_t::select_pen(live_handle_t<pen_t> pen) {
    return exchange(this->pen, std::move(pen));
}

live_handle_t<palette_t> dc_t::select_palette(live_handle_t<palette_t> palette) {
    return exchange(this->palette, std::move(palette));
}

live_handle_t<bitmap_t> dc_t::select_bitmap(live_handle_t<bitmap_t> incoming) {
    if (incoming && incoming->bits_per_pixel() >= drawing_row_of_bpp.size()) return {};
    live_handle_t<bitmap_t> previous(static_cast<const live_handle_t<bitmap_t>&>(bitmap));
    if (!is_memory_dc) return previous;
    bitmap.assign(incoming);
    incoming.reset();
    choose_row();
    clip_to_bitmap();
    return previous;
}

void dc_t::choose_row() {
    drawing_row = drawing_row_for(bitmap ? bitmap->bits_per_pixel() : 0);
}

void dc_t::clip_to_bitmap() {
    if (!clip_region) return;
    if (bitmap)
        clip_region->set_rect({0, 0, bitmap->header.biWidth, static_cast<int32_t>(bitmap->rows())});
    else
        clip_region->set_empty();
}

void dc_t::reset_state() {
    if (owner) {
        palette.assign(stock_reference<palette_t>(*owner, default_palette, handle_type::palette));
        font.assign(stock_reference<font_t>(*owner, system_font, handle_type::font));
        brush.assign(stock_reference<brush_t>(*owner, white_brush, handle_type::brush));
        pen.assign(stock_reference<pen_t>(*owner, black_pen, handle_type::pen));
    }
    if (clip_region) clip_region->set_empty();
    static_cast<dc_attributes_t&>(*this) = dc_attributes_t{};
    choose_row();
}

int32_t dc_t::save_state() {
    if (saved_states.size() >= saved_state_limit) return 0;
    auto state = std::make_unique<dc_saved_state_t>();
    state->palette = palette;
    state->font = font;
    state->brush = brush;
    state->pen = pen;
    state->bitmap = bitmap;
    state->attributes = *this;
    saved_states.push_back(std::move(state));
    return static_cast<int32_t>(saved_states.size());
}

bool dc_t::restore_state(int32_t level) {
    const int64_t count = static_cast<int64_t>(saved_states.size());
    int64_t index = -1;
    if (level < 0)
        index = count + level;
    else if (level > 0)
        index = int64_t(level) - 1;
    if (index < 0 || index >= count) return false;
    // Newer states go first; the named one is taken out of the list before
    // its objects are selected, so nothing it holds is seen twice.
    std::unique_ptr<dc_saved_state_t> state = std::move(saved_states[size_t(index)]);
    saved_states.resize(size_t(index));
    palette.assign(state->palette);
    font.assign(state->font);
    brush.assign(state->brush);
    pen.assign(state->pen);
    select_bitmap(std::move(state->bitmap));
    static_cast<dc_attributes_t&>(*this) = state->attributes;
    return true;
}

void dc_t::fill_rect(const rect_t& r, live_handle_t<brush_t> brush) {
    if (brush && brush->style != bs_null) drawing_row->fill_solid(*this, r, brush->colour);
}

void dc_t::draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, live_handle_t<pen_t> pen) {
    drawing_row->draw_line(*this, x0, y0, x1, y1, pen);
}

text_placement_t dc_t::place_text(const rect_t& r, uint32_t flags, int64_t widest, int64_t text_height) {
    text_placement_t placed;
    placed.flags = flags;
    if (!(flags & dt_singleline)) placed.flags &= ~(dt_vcenter | dt_bottom);
    // 64-bit sums: the rectangle comes from the guest and may span the whole
    // 32-bit range, and many lines may be taller than it; the result is
    // limited to the rectangle, so it fits 32 bits again.
    const int64_t width = int64_t(r.right) - r.left;
    const int64_t height = int64_t(r.bottom) - r.top;
    int64_t left = r.left;
    if (placed.flags & dt_center)
        left = r.left + width / 2 - widest / 2;
    else if (placed.flags & dt_right)
        left = int64_t(r.right) - widest;
    int64_t top = r.top;
    if (placed.flags & dt_vcenter)
        top = r.top + height / 2 - (text_height >> 1);
    else if (placed.flags & dt_bottom)
        top = int64_t(r.bottom) - text_height;
    const int64_t right = left + widest;
    const int64_t bottom = top + text_height;
    auto fit = [](int64_t value) {
        return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
    };
    placed.bounds = {fit(std::max<int64_t>(left, r.left)), fit(std::max<int64_t>(top, r.top)),
                     fit(std::min<int64_t>(right, r.right)), fit(std::min<int64_t>(bottom, r.bottom))};
    return placed;
}

void dc_t::draw_text(const rect_t& r, const qel::wstring_t& text, uint32_t flags, rect_t& out) {
    std::vector<text_line_t> lines;
    const int32_t width = wrapping_sub(r.right, r.left);
    const int32_t line_height = lay_out_in_font(font, text, lines, width, flags);
    draw_laid_out_text(r, text, lines, line_height, flags, out);
}

void dc_t::draw_laid_out_text(const rect_t& r, const qel::wstring_t& text,
                              const std::vector<text_line_t>& lines, int32_t line_height, uint32_t flags,
                              rect_t& out) {
    int32_t widest = 0;
    for (const text_line_t& line : lines)
        widest = std::max(widest, line.width);
    const int64_t height = int64_t(line_height) * int64_t(lines.size());
    const text_placement_t placed = place_text(r, flags, widest, height);
    out = placed.bounds;
    if (!(flags & dt_calcrect)) drawing_row->draw_text_lines(*this, r, text, lines, 0, placed.flags);
}

void dc_t::draw_glyph16(int32_t x, int32_t y, const uint64_t* rows, uint32_t row_stride,
                        const uint32_t* colours) {
    if (!clip_region || !bitmap || !rows || !colours) return;
    const int32_t left = wrapping_add(x, origin.x);
    const int32_t top = wrapping_add(y, origin.y);
    const rect_t r{left, top, wrapping_add(left, 16), wrapping_add(top, 16)};
    glyph16_t glyph;
    glyph.bitmap = bitmap.get();
    glyph.rows = rows;
    glyph.row_stride = row_stride;
    glyph.colours = colours;
    // The glyph loop draws on 32-bit surfaces only, so a paletted memory DC
    // is left as it was.
    clip_region->clip_draw_glyph16_32bpp(r, glyph);
    bitmap->modified = 1;
}

void dc_t::draw_icon(const rect_t& r, live_handle_t<icon_t> icon) {
    if (!icon) return;
    live_handle_t<bitmap_t> mask(static_cast<const live_handle_t<bitmap_t>&>(icon->mask_bitmap));
    live_handle_t<bitmap_t> colour(static_cast<const live_handle_t<bitmap_t>&>(icon->colour_bitmap));
    if (!mask) return;
    if (!colour && mask->bits_per_pixel() != 1) return;
    rect_t source{0, 0, mask->header.biWidth, static_cast<int32_t>(mask->rows())};
    // A mask without a colour bitmap holds the AND half above the XOR half.
    if (!colour) source.bottom = static_cast<int32_t>(mask->rows() / 2);
    mask.reset();
    colour.reset();
    drawing_row->draw_image_masked(*this, std::move(icon), offset_rect(r, origin), source);
}

void dc_t::blit(const rect_t& destination, live_handle_t<bitmap_t> source,
                const std::optional<rect_t>& source_rect, uint32_t rop) {
    if (!source) return;
    const uint32_t depth = source->bits_per_pixel();
    if (depth >= drawing_row_of_bpp.size()) return;
    const rect_t from = source_rect
                            ? *source_rect
                            : rect_t{0, 0, source->header.biWidth, static_cast<int32_t>(source->rows())};
    if (destination.empty() || from.empty()) return;
    drawing_row->blit_from[drawing_row_of_bpp[depth]](*this, std::move(source),
                                                      offset_rect(destination, origin), from, rop);
}

} // namespace windows
