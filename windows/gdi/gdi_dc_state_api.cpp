// The gdi32.dll calls that only touch DC fields or the stock list. Every
// gdi32 row names its typed implementation (core/exports/export_rows.txt);
// rows that share a handler name (GetTextMetricsW, GetCharABCWidthsW,
// GetTextExtentPointA/W) run the same handler.
#include "windows/core/win_constants/gdi.h"
#include "windows/gdi/gdi_api.h"

#include "windows/core/process.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/gdi_objects.h"

namespace windows {

uint32_t GdiFlush(windows_process_t& process) {
    // Nothing is batched: every call has drawn by the time it returns.
    return 1;
}

uint32_t GetLayout(windows_process_t& process, uint32_t hdc) {
    live_handle_t<dc_t> dc(process.handles, hdc);
    return dc ? 0 : 0xFFFFFFFFu;
}

uint32_t GetStockObject(windows_process_t& process, uint32_t index) {
    if (index >= process.handles->stock_objects.size()) return 0;
    return process.handles->stock_objects[index].handle;
}

uint32_t SetBkMode(windows_process_t& process, uint32_t hdc, uint32_t mode) {
    live_handle_t<dc_t> dc(process.handles, hdc);
    if (!dc) return 0;
    const uint32_t previous = dc->background_mode;
    if (mode == transparent || mode == opaque) dc->background_mode = mode;
    return previous;
}

uint32_t SetStretchBltMode(windows_process_t& process, uint32_t hdc, uint32_t mode) {
    live_handle_t<dc_t> dc(process.handles, hdc);
    if (!dc) return 0;
    const uint32_t previous = dc->stretch_mode;
    dc->stretch_mode = mode;
    return previous;
}

uint32_t SaveDC(windows_process_t& process, uint32_t hdc) {
    live_handle_t<dc_t> dc(process.handles, hdc);
    return dc ? uint32_t(dc->save_state()) : 0;
}

uint32_t RestoreDC(windows_process_t& process, uint32_t hdc, int32_t level) {
    live_handle_t<dc_t> dc(process.handles, hdc);
    return dc && dc->restore_state(level) ? 1 : 0;
}

} // namespace windows
