/*
 * Builds the screen bitmap: a 32-bit bitmap_t over an empty guest block of the current process,
 * registered in the process's handle table and returned as a live handle, or as an empty one on
 * failure.
 */
#include "windows/gdi/screen.h"

#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/gdi/gdi_objects.h"

namespace windows {

live_handle_t<bitmap_t> create_screen_bitmap(windows_process_t& process, uint32_t width, uint32_t height) {
    handle_table_t& handles = *process.handles;
    // The bitmap sizes its (empty) block itself, in the current process.
    guest_block_t pixels(process.machine, process.machine ? process.machine->current_process : 0);
    // The casts to int32_t turn a width or height above 7FFFFFFFh negative before create sees it.
    std::unique_ptr<bitmap_t> bitmap =
        bitmap_t::create(&handles, int32_t(width), int32_t(height), 32, std::move(pixels), false);
    if (!bitmap) return {};
    const uint32_t handle = handles.allocate(std::move(bitmap));
    return handle ? live_handle_t<bitmap_t>(&handles, handle) : live_handle_t<bitmap_t>();
}

} // namespace windows
