// HeapCreate. Allocation, release and resizing are the heap object's
// (core/heap.cpp).
#include <algorithm>

#include "windows/core/dispatcher.h"
#include "windows/core/heap.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"

namespace windows {

namespace {
constexpr uint32_t smallest_first_block = 0x1000;
constexpr uint32_t largest_first_block = 0x1000000;
} // namespace

uint32_t windows_process_t::HeapCreate(uint32_t, uint32_t initial_size, uint32_t maximum_size) {
    // The maximum alone sizes the first block; a heap still grows past it by
    // further blocks, so a small maximum never makes an allocation fail.
    uint32_t maximum = maximum_size;
    if (maximum == 0) maximum = initial_size >= largest_first_block ? initial_size : largest_first_block;
    const uint32_t first_block = std::clamp(maximum, smallest_first_block, largest_first_block);
    guest_block_t block(*this, first_block);
    const uint32_t handle = handles->allocate(std::make_unique<heap_t>(handles, std::move(block)));
    if (!handle) set_last_error(8);
    return handle;
}

uint32_t windows_process_t::HeapCreate_handler(const api_export_t&) {
    const uint32_t options = stack_argument(*this, 1);
    const uint32_t initial_size = stack_argument(*this, 2);
    const uint32_t maximum_size = stack_argument(*this, 3);
    trace_api_call(*this, log, initial_size, maximum_size);
    return HeapCreate(options, initial_size, maximum_size);
}

} // namespace windows
