// The heap services of kernel32: HeapCreate to HeapValidate, and the
// Win16-style GlobalAlloc, LocalAlloc, LocalReAlloc, GlobalFree and LocalFree,
// which the process heap serves with plain pointers. Allocation, release and
// resizing are the heap object's (core/heap.cpp).
#include <algorithm>
#include <string_view>

#include "qel/exception.h"
#include "windows/core/dispatcher.h"
#include "windows/core/exports/export_table.h"
#include "windows/core/heap.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/kernel.h"
#include "windows/kernel/kernel_api.h"

namespace windows {

namespace {
constexpr uint32_t smallest_first_block = 0x1000;
constexpr uint32_t largest_first_block = 0x1000000;
} // namespace

uint32_t HeapCreate(windows_process_t& process, uint32_t, uint32_t initial_size, uint32_t maximum_size) {
    // The maximum alone sizes the first block; a heap still grows past it by
    // further blocks, so a small maximum never makes an allocation fail.
    uint32_t maximum = maximum_size;
    if (maximum == 0) maximum = initial_size >= largest_first_block ? initial_size : largest_first_block;
    const uint32_t first_block = std::clamp(maximum, smallest_first_block, largest_first_block);
    guest_block_t block;
    try {
        block = guest_block_t(process, first_block);
    } catch (const qel::string_exception_t&) {
        // No guest memory left for the first block (the commit limit).
        process.set_last_error(error_not_enough_memory);
        return 0;
    }
    const uint32_t handle =
        process.handles->allocate(std::make_unique<heap_t>(process.handles, std::move(block)));
    if (!handle) process.set_last_error(error_not_enough_memory);
    return handle;
}

uint32_t heap_size(windows_process_t& process, uint32_t heap, uint32_t address) {
    live_handle_t<heap_t> object(process.handles, heap);
    if (!object) return 0xFFFFFFFF;
    uint32_t size = 0;
    return object->usable_size(address, size) ? size : 0;
}

uint32_t heap_validate(windows_process_t& process, uint32_t heap, uint32_t address) {
    live_handle_t<heap_t> object(process.handles, heap);
    if (!object) return 0;
    return address == 0 ? object->validate_all() : object->validate_block(address);
}

uint32_t GetProcessHeap(windows_process_t& process) {
    return process.process_heap.handle;
}

uint32_t HeapDestroy(windows_process_t& process, uint32_t heap) {
    // Closing the handle destroys the heap, and with it every block it took
    // from the address space, once nothing else holds it: the process heap,
    // which its process keeps, survives.
    return process.handles->close(heap, heap_t::type_id) ? 1 : 0;
}

uint32_t HeapSize(windows_process_t& process, uint32_t heap, uint32_t, uint32_t address) {
    return heap_size(process, heap, address);
}

uint32_t HeapValidate(windows_process_t& process, uint32_t heap, uint32_t, uint32_t address) {
    return heap_validate(process, heap, address);
}

// GlobalAlloc and LocalAlloc: moveable memory is a plain pointer as well.
uint32_t GlobalAlloc(windows_process_t& process, uint32_t flags, uint32_t size) {
    const uint32_t address =
        HeapAlloc(process, process.process_heap.handle, (flags & gmem_zeroinit) ? heap_zero_memory : 0, size);
    // HeapAlloc leaves the last error alone; these two set it.
    if (!address) process.set_last_error(error_not_enough_memory);
    return address;
}

uint32_t LocalReAlloc(windows_process_t& process, uint32_t address, uint32_t size, uint32_t flags) {
    return HeapReAlloc(process, process.process_heap.handle, (flags & gmem_zeroinit) ? heap_zero_memory : 0,
                       address, size);
}

// One handler frees a block of the process heap for FreeEnvironmentStrings,
// the C runtime's free, GlobalFree and LocalFree. The first two answer with
// HeapFree's result (the pointer, or 0); GlobalFree and LocalFree, like the
// Win16 functions they stand for, answer 0 once the block is freed and the
// argument itself when it was not (with HeapFree's last error).
uint32_t FreeEnvironmentStringsA(windows_process_t& process, const api_export_t& row, uint32_t address) {
    const uint32_t freed = HeapFree(process, process.process_heap.handle, 0, address);
    const std::string_view name = row.name ? row.name : "";
    if (name == "GlobalFree" || name == "LocalFree") return freed ? 0 : address;
    return freed;
}

} // namespace windows
