// The gdi32.dll entry points: one adapter per handled row, made from the list
// below (handler name, argument dwords, implementation). The implementation's
// parameter list gives the number of dwords read, and a static_assert holds
// each line's count to it, so the list cannot read fewer or more arguments
// than the code it calls takes; the test of the rows holds the counts to the
// slots each row's stub pops. Rows that share a handler name (GetTextMetricsW,
// GetCharABCWidthsW, GetTextExtentPointA/W) run the same adapter.
//
// The small calls that only touch DC fields or the stock list live here too.
#include "windows/core/export_adapter.h"
#include "windows/core/handler_registry.h"
#include "windows/core/process.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/gdi_exports.h"
#include "windows/gdi/gdi_objects.h"

namespace windows {

// --- The calls carried here -------------------------------------------------------------------

uint32_t windows_process_t::GdiFlush() {
    // Nothing is batched: every call has drawn by the time it returns.
    return 1;
}

// A handle that names a DC always reads as layout 0; one that names no DC gives all ones
// (0xFFFFFFFF) rather than the 0 that the other calls here use for a bad handle.
uint32_t windows_process_t::GetLayout(uint32_t hdc) {
    live_handle_t<dc_t> dc(handles, hdc);
    return dc ? 0 : 0xFFFFFFFFu;
}

// The index is checked only against the stock list's size: an index equal to the size or beyond
// returns 0. Otherwise the slot's handle is returned whatever type of object it holds, so a slot
// whose handle is 0 also returns 0.
uint32_t windows_process_t::GetStockObject(uint32_t index) {
    if (index >= handles->stock_objects.size()) return 0;
    return handles->stock_objects[index].handle;
}

// The previous mode is read first and returned even when the new mode is refused. A mode other
// than transparent or opaque leaves the DC unchanged, and the caller still gets the old mode back,
// not 0. Only a handle that names no DC returns 0.
uint32_t windows_process_t::SetBkMode(uint32_t hdc, uint32_t mode) {
    live_handle_t<dc_t> dc(handles, hdc);
    if (!dc) return 0;
    const uint32_t previous = dc->background_mode;
    // Both accepted values come from dc_attributes_t, so any mode outside those two is kept out of
    // background_mode.
    if (mode == dc_attributes_t::transparent || mode == dc_attributes_t::opaque) dc->background_mode = mode;
    return previous;
}

// Unlike SetBkMode, any mode value is stored unchecked, so a later read of stretch_mode can see
// whatever the guest passed. The old value is returned, and 0 when the handle names no DC, so a DC
// whose previous mode was 0 gives the same result as a bad handle.
uint32_t windows_process_t::SetStretchBltMode(uint32_t hdc, uint32_t mode) {
    live_handle_t<dc_t> dc(handles, hdc);
    if (!dc) return 0;
    const uint32_t previous = dc->stretch_mode;
    dc->stretch_mode = mode;
    return previous;
}

// The result is save_state's return value converted to 32 bits, or 0 when the handle names no DC.
// The return value is not checked here, so whatever save_state returns is passed straight back.
uint32_t windows_process_t::SaveDC(uint32_t hdc) {
    live_handle_t<dc_t> dc(handles, hdc);
    return dc ? uint32_t(dc->save_state()) : 0;
}

// Returns 1 only when the handle names a DC and restore_state accepts the level. The level stays
// signed, so a negative level reaches restore_state as written.
uint32_t windows_process_t::RestoreDC(uint32_t hdc, int32_t level) {
    live_handle_t<dc_t> dc(handles, hdc);
    // The && short-circuits, so restore_state is never called on a handle that names no DC.
    return dc && dc->restore_state(level) ? 1 : 0;
}

// --- The list ------------------------------------------------------------------------------

namespace {

// GDI_EXPORT(handler name, argument dwords, implementation)
#define GDI_EXPORT_LIST                                                                                      \
    GDI_EXPORT(AnimatePalette, 4, AnimatePalette)                                                            \
    GDI_EXPORT(BitBlt, 9, BitBlt)                                                                            \
    GDI_EXPORT(Chord, 9, Chord)                                                                              \
    GDI_EXPORT(CreateBitmap, 5, CreateBitmap)                                                                \
    GDI_EXPORT(CreateBrushIndirect, 1, CreateBrushIndirect)                                                  \
    GDI_EXPORT(CreateCompatibleBitmap, 3, CreateCompatibleBitmap)                                            \
    GDI_EXPORT(CreateCompatibleDC, 1, CreateCompatibleDC)                                                    \
    GDI_EXPORT(CreateDIBSection, 6, CreateDIBSection)                                                        \
    GDI_EXPORT(CreateFontA, 14, CreateFontA)                                                                 \
    GDI_EXPORT(CreateFontW, 14, CreateFontW)                                                                 \
    GDI_EXPORT(CreateHalftonePalette, 1, CreateHalftonePalette)                                              \
    GDI_EXPORT(CreatePalette, 1, CreatePalette)                                                              \
    GDI_EXPORT(CreatePen, 3, CreatePen)                                                                      \
    GDI_EXPORT(CreateSolidBrush, 1, CreateSolidBrush)                                                        \
    GDI_EXPORT(DeleteDC, 1, DeleteDC)                                                                        \
    GDI_EXPORT(DeleteObject, 1, DeleteObject)                                                                \
    GDI_EXPORT(ExtTextOutA, 8, ExtTextOutA)                                                                  \
    GDI_EXPORT(ExtTextOutW, 8, ExtTextOutW)                                                                  \
    GDI_EXPORT(GdiFlush, 0, GdiFlush)                                                                        \
    GDI_EXPORT(GetBitmapBits, 3, GetBitmapBits)                                                              \
    GDI_EXPORT(GetBkColor, 1, GetBkColor)                                                                    \
    GDI_EXPORT(GetCharABCWidthsA, 4, GetCharABCWidthsA)                                                      \
    GDI_EXPORT(GetClipBox, 2, GetClipBox)                                                                    \
    GDI_EXPORT(GetDIBColorTable, 4, GetDIBColorTable)                                                        \
    GDI_EXPORT(GetDeviceCaps, 2, GetDeviceCaps)                                                              \
    GDI_EXPORT(GetLayout, 1, GetLayout)                                                                      \
    GDI_EXPORT(GetNearestPaletteIndex, 2, GetNearestPaletteIndex)                                            \
    GDI_EXPORT(GetObjectA, 3, GetObjectA)                                                                    \
    GDI_EXPORT(GetObjectW, 3, GetObjectW)                                                                    \
    GDI_EXPORT(GetPaletteEntries, 4, GetPaletteEntries)                                                      \
    GDI_EXPORT(GetPixel, 3, GetPixel)                                                                        \
    GDI_EXPORT(GetStockObject, 1, GetStockObject)                                                            \
    GDI_EXPORT(GetSystemPaletteEntries, 4, GetSystemPaletteEntries)                                          \
    GDI_EXPORT(GetTextExtentPoint32A, 4, GetTextExtentPoint32A)                                              \
    GDI_EXPORT(GetTextExtentPoint32W, 4, GetTextExtentPoint32W)                                              \
    GDI_EXPORT(GetTextMetricsA, 2, GetTextMetricsA)                                                          \
    GDI_EXPORT(LineTo, 3, LineTo)                                                                            \
    GDI_EXPORT(MoveToEx, 4, MoveToEx)                                                                        \
    GDI_EXPORT(PatBlt, 6, PatBlt)                                                                            \
    GDI_EXPORT(Pie, 9, Pie)                                                                                  \
    GDI_EXPORT(Polygon, 3, Polygon)                                                                          \
    GDI_EXPORT(Polyline, 3, Polyline)                                                                        \
    GDI_EXPORT(RealizePalette, 1, RealizePalette)                                                            \
    GDI_EXPORT(Rectangle, 5, Rectangle)                                                                      \
    GDI_EXPORT(RestoreDC, 2, RestoreDC)                                                                      \
    GDI_EXPORT(RoundRect, 7, RoundRect)                                                                      \
    GDI_EXPORT(SaveDC, 1, SaveDC)                                                                            \
    GDI_EXPORT(SelectObject, 2, SelectObject)                                                                \
    GDI_EXPORT(SelectPalette, 3, SelectPalette)                                                              \
    GDI_EXPORT(SetBitmapBits, 3, SetBitmapBits)                                                              \
    GDI_EXPORT(SetBkColor, 2, SetBkColor)                                                                    \
    GDI_EXPORT(SetBkMode, 2, SetBkMode)                                                                      \
    GDI_EXPORT(SetDIBColorTable, 4, SetDIBColorTable)                                                        \
    GDI_EXPORT(SetPaletteEntries, 4, SetPaletteEntries)                                                      \
    GDI_EXPORT(SetPixel, 4, SetPixel)                                                                        \
    GDI_EXPORT(SetStretchBltMode, 2, SetStretchBltMode)                                                      \
    GDI_EXPORT(SetTextColor, 2, SetTextColor)                                                                \
    GDI_EXPORT(StretchBlt, 11, StretchBlt)                                                                   \
    GDI_EXPORT(TextOutA, 5, TextOutA)                                                                        \
    GDI_EXPORT(TextOutW, 5, TextOutW)

// The first expansion turns each list line into a compile-time check. implementation_traits counts
// the parameters of the member implementation, and a mismatch with the line's dword count stops
// the build with a message naming the handler. For example, writing 10 for BitBlt, whose
// implementation takes 9, fails the build.
#define GDI_EXPORT(handler, count, implementation)                                                           \
    static_assert(implementation_traits<decltype(&windows_process_t::implementation)>::arguments ==      \
                      count,                                                                                 \
                  #handler ": the list's argument count differs from the implementation's");
// The list is expanded three times, each under its own GDI_EXPORT definition: for the asserts, the
// bindings and the exports table. Each definition is removed with #undef before the next one is
// made, so a new use of the list must follow the same define, expand, #undef pattern.
GDI_EXPORT_LIST
#undef GDI_EXPORT

constexpr handler_binding_t gdi_bindings[] = {
#define GDI_EXPORT(handler, count, implementation)                                                           \
    {#handler, &windows_process_t::export_adapter<&windows_process_t::implementation>},
    GDI_EXPORT_LIST
#undef GDI_EXPORT
};

} // namespace

// Returns the bindings built from the list: each pairs the handler name as a string with
// export_adapter made for that implementation member. The array has static storage, so the span
// stays valid after the call.
std::span<const handler_binding_t> gdi_export_handlers() {
    return gdi_bindings;
}

// The table holds only each handler's name and dword count, taken from the same list and in the
// same order as the bindings, so entry i here and entry i of gdi_export_handlers describe the same
// row.
std::span<const gdi_export_t> gdi_exports() {
    // Static constexpr storage keeps the returned span pointing at live data after the function
    // returns; a local array would leave it dangling.
    static constexpr gdi_export_t list[] = {
#define GDI_EXPORT(handler, count, implementation) {#handler, count},
        GDI_EXPORT_LIST
#undef GDI_EXPORT
    };
    return list;
}

} // namespace windows
