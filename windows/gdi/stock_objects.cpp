/*
 * Builds the stock GDI objects in one handle table. Small helpers construct brushes, pens, fonts
 * and a palette and register each one, and set_stock_object pins the resulting handle into a
 * numbered slot of table.stock_objects. Each registration takes the table's next handle, so
 * reordering or adding a call in create_stock_objects shifts every later handle. Two slots reuse
 * an earlier slot's object, and the caption and menu fonts are pinned in their own fields.
 */
#include "windows/gdi/stock_objects.h"
#include "windows/core/win_constants/gdi.h"

#include <memory>
#include <vector>

#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/raster_fonts.h"

namespace windows {

// Read only by create_stock_objects, which copies all 256 entries into the default_palette stock
// object, so a palette already made keeps its old entries.
const uint32_t default_palette_entries[256] = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
    0xC0DCC0, 0xC8D0D4, 0xC3CF4B, 0xFFFF8B, 0xC3CF4B, 0x8BA31B, 0x577700, 0xC3CF4B,
    0xFBFBFB, 0xEBE7E7, 0xDBD3D3, 0xCBC3C3, 0xBBB3B3, 0xABA3A3, 0x9B8F8F, 0x8B7F7F,
    0x7B6F6F, 0x675B5B, 0x574B4B, 0x473B3B, 0x332B2B, 0x231B1B, 0x130F0F, 0x000000,
    0x00C743, 0x00B743, 0x00AB3F, 0x009F3F, 0x00933F, 0x00873B, 0x007B37, 0x006F33,
    0x006333, 0x00532B, 0x004727, 0x003B23, 0x002F1B, 0x002313, 0x00170F, 0x000B07,
    0x4B7BBB, 0x4373B3, 0x436BAB, 0x3B63A3, 0x3B639B, 0x335B93, 0x335B8B, 0x2B5383,
    0x2B4B73, 0x234B6B, 0x23435F, 0x1B3B53, 0x1B3747, 0x1B3343, 0x132B3B, 0x0B232B,
    0xD7FFFF, 0xBBEFEF, 0xA3DFDF, 0x8BCFCF, 0x77C3C3, 0x63B3B3, 0x53A3A3, 0x439393,
    0x338787, 0x277777, 0x1B6767, 0x135B5B, 0x0B4B4B, 0x073B3B, 0x002B2B, 0x001F1F,
    0xDBEBFB, 0xD3E3FB, 0xC3DBFB, 0xBBD3FB, 0xB3CBFB, 0xA3C3FB, 0x9BBBFB, 0x8FB7FB,
    0x83B3F7, 0x73A7FB, 0x639BFB, 0x5B93F3, 0x5B8BEB, 0x538BDB, 0x5383D3, 0x4B7BCB,
    0x9BC7FF, 0x8FB7F7, 0x87B3EF, 0x7FA7F3, 0x739FEF, 0x5383CF, 0x3B6BB3, 0x2F5BA3,
    0x234F93, 0x1B4383, 0x133B77, 0x0B2F67, 0x072757, 0x001B47, 0x001337, 0x000F2B,
    0xFBFBE7, 0xF3F3D3, 0xEBE7C7, 0xE3DFB7, 0xDBD7A7, 0xD3CF97, 0xCBC78B, 0xC3BB7F,
    0xBBB373, 0xAFA763, 0x9B9347, 0x877B33, 0x6F671F, 0x5B530F, 0x474300, 0x373300,
    0xFFF7F7, 0xEFDFDF, 0xDFC7C7, 0xCFB3B3, 0xBF9F9F, 0xB38B8B, 0xA37B7B, 0x936B6B,
    0x835757, 0x734B4B, 0x673B3B, 0x572F2F, 0x472727, 0x371B1B, 0x271313, 0x1B0B0B,
    0xF7B337, 0xE79307, 0xFB530B, 0xFB0000, 0xCB0000, 0x9F0000, 0x6F0000, 0x430000,
    0xBFBBFB, 0x8F8BFB, 0x5F5BFB, 0x93BBFF, 0x5F97F7, 0x3B7BEF, 0x2363C3, 0x1353B3,
    0x0000FF, 0x0000EF, 0x0000E3, 0x0000D3, 0x0000C3, 0x0000B7, 0x0000A7, 0x00009B,
    0x00008B, 0x00007F, 0x00006F, 0x000063, 0x000053, 0x000047, 0x000037, 0x00002B,
    0x00FFFF, 0x00E3F7, 0x00CFF3, 0x00B7EF, 0x00A3EB, 0x008BE7, 0x0077DF, 0x0063DB,
    0x004FD7, 0x003FD3, 0x002FCF, 0x97FFFF, 0x83DFEF, 0x73C3DF, 0x5FA7CF, 0x538BC3,
    0x2B2B00, 0x232300, 0x1B1B00, 0x131300, 0xFF0B00, 0xFF004B, 0xFF00FF, 0xFF00A3,
    0x004B00, 0x00FF00, 0xFF332F, 0xFFFF00, 0x001F97, 0x0000FF, 0x730077, 0xDF00FF,
    0x6B7BC3, 0x5757AB, 0x574793, 0x53377F, 0x4F2767, 0x471B4F, 0x3B133B, 0x277777,
    0x277777, 0x237373, 0x1F6F6F, 0x1B6B6B, 0x1B6767, 0x1B6B6B, 0x1F6F6F, 0x237373,
    0xF3EFCB, 0xFFFFEF, 0xF7F7DB, 0xF3EFCB, 0xEFEBBB, 0xE7970F, 0xE79307, 0xE7970F,
    0xEB9F17, 0xEFA323, 0xF3AB2B, 0xF7B337, 0xEFA727, 0xEB9F1B, 0x0B73FB, 0x0BCBFB,
    0x0BA3FB, 0x0B73FB, 0x0B4BFB, 0x0B23FB, 0x000BD3, 0x001393, 0xF0FBFF, 0xA56E3A,
    0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF,
};

namespace {

// Hands ownership to the table and wraps whatever handle allocate returns without checking it, so
// a failed allocation yields a wrapper around 0.
template <class T>
live_handle_t<T> register_object(handle_table_t& table, std::unique_ptr<T> object) {
    return live_handle_t<T>(&table, table.allocate(std::move(object)));
}

live_handle_t<handle_base_t> solid_brush(handle_table_t& table, uint32_t colour) {
    return register_object(table, std::make_unique<brush_t>(&table, bs_solid, colour, 0));
}

// Every stock pen passes the same fixed arguments 1, 1; only the style and the colour differ.
live_handle_t<handle_base_t> pen(handle_table_t& table, uint32_t style, uint32_t colour) {
    return register_object(table, std::make_unique<pen_t>(&table, style, 1, 1, colour));
}

} // namespace

// Grows the list to index + 1 entries when needed: with 5 entries, index 9 resizes it to 10, which
// leaves entries 5-8 empty beside the new one. keep_permanently then installs the reference in
// that entry.
void set_stock_object(handle_table_t& table, size_t index, live_handle_t<handle_base_t> reference) {
    if (table.stock_objects.size() < index + 1) table.stock_objects.resize(index + 1);
    table.keep_permanently(table.stock_objects[index], std::move(reference));
}

live_handle_t<font_t> make_font(handle_table_t& table, std::u16string_view face, int32_t height, uint32_t weight) {
    return register_object(table, std::make_unique<font_t>(&table, face, height, weight, 0, 0, 0));
}

// entries must point to at least count values; the palette gets its own vector built from them, so
// the source array can be reused afterwards.
live_handle_t<palette_t> make_palette(handle_table_t& table, const uint32_t* entries, size_t count) {
    return register_object(table, std::make_unique<palette_t>(&table, std::vector<uint32_t>(entries, entries + count)));
}

// Nineteen objects are registered here: brushes, pens, fonts, the palette, the DC brush and pen,
// and the two frame fonts.
void create_stock_objects(handle_table_t& table) {
    // The order is the guest-visible handle order on a fresh table (0C00h
    // upwards), which programs that compare handles may rely on.
    set_stock_object(table, white_brush, solid_brush(table, 0xFFFFFFFF));
    // The 3-D face colour, not C0C0C0h.
    set_stock_object(table, ltgray_brush, solid_brush(table, 0xFFD4D0C8));
    set_stock_object(table, gray_brush, solid_brush(table, 0xFF808080));
    set_stock_object(table, dkgray_brush, solid_brush(table, 0xFF404040));
    set_stock_object(table, black_brush, solid_brush(table, 0xFF000000));
    set_stock_object(table, null_brush,
                     register_object(table, std::make_unique<brush_t>(&table, bs_null, 0xFF000000, 0)));
    set_stock_object(table, white_pen, pen(table, ps_solid, 0xFFFFFFFF));
    set_stock_object(table, black_pen, pen(table, ps_solid, 0xFF000000));
    set_stock_object(table, null_pen, pen(table, ps_null, 0));
    // Entry 9 stays empty: GetStockObject(9) answers 0.
    set_stock_object(table, oem_fixed_font, make_font(table, u"courier", 12, 400));
    // Reuses the object just stored for oem_fixed_font, so this call must come after that one and
    // allocates no handle. The by-value parameter copies the entry before any resize inside
    // set_stock_object can move the vector.
    set_stock_object(table, ansi_fixed_font, table.stock_objects[oem_fixed_font]);
    set_stock_object(table, ansi_var_font, make_font(table, u"ms sans serif", 12, 400));
    set_stock_object(table, system_font, make_font(table, u"system", 16, 700));
    // Like the line above, this shares the system font's handle and must come after it.
    set_stock_object(table, device_default_font, table.stock_objects[system_font]);
    set_stock_object(table, default_palette, make_palette(table, default_palette_entries, 256));
    set_stock_object(table, system_fixed_font, make_font(table, u"fixedsys", 15, 400));
    set_stock_object(table, default_gui_font, make_font(table, u"ms shell dlg", 13, 400));
    // Separate objects from white_brush and black_pen even though their settings match, so each
    // has its own handle.
    set_stock_object(table, dc_brush, solid_brush(table, 0xFFFFFFFF));
    set_stock_object(table, dc_pen, pen(table, ps_solid, 0xFF000000));
    // Pinned in their own table fields rather than in the stock list, these fonts come last and so
    // take the final two handles.
    table.keep_permanently(table.caption_font, make_font(table, u"tahoma", 13, 700));
    table.keep_permanently(table.menu_font, make_font(table, u"tahoma", 13, 400));
}

} // namespace windows
