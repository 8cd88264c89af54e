// The gdi32.dll calls that only touch DC fields or the stock list. Every
// gdi32 row names its typed implementation (core/exports/export_rows.txt);
// rows that share a handler name (GetTextMetricsW, GetCharABCWidthsW,
// GetTextExtentPointA/W) run the same handler.
#include "windows/core/process.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/gdi_objects.h"

namespace windows {

uint32_t windows_process_t::GdiFlush() {
    // Nothing is batched: every call has drawn by the time it returns.
    return 1;
}

uint32_t windows_process_t::GetLayout(uint32_t hdc) {
    live_handle_t<dc_t> dc(handles, hdc);
    return dc ? 0 : 0xFFFFFFFFu;
}

uint32_t windows_process_t::GetStockObject(uint32_t index) {
    if (index >= handles->stock_objects.size()) return 0;
    return handles->stock_objects[index].handle;
}

uint32_t windows_process_t::SetBkMode(uint32_t hdc, uint32_t mode) {
    live_handle_t<dc_t> dc(handles, hdc);
    if (!dc) return 0;
    const uint32_t previous = dc->background_mode;
    if (mode == dc_attributes_t::transparent || mode == dc_attributes_t::opaque) dc->background_mode = mode;
    return previous;
}

uint32_t windows_process_t::SetStretchBltMode(uint32_t hdc, uint32_t mode) {
    live_handle_t<dc_t> dc(handles, hdc);
    if (!dc) return 0;
    const uint32_t previous = dc->stretch_mode;
    dc->stretch_mode = mode;
    return previous;
}

uint32_t windows_process_t::SaveDC(uint32_t hdc) {
    live_handle_t<dc_t> dc(handles, hdc);
    return dc ? uint32_t(dc->save_state()) : 0;
}

uint32_t windows_process_t::RestoreDC(uint32_t hdc, int32_t level) {
    live_handle_t<dc_t> dc(handles, hdc);
    return dc && dc->restore_state(level) ? 1 : 0;
}

} // namespace windows
