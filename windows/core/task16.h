// Services Windows 3.x gave every 16-bit task that have no 32-bit
// counterpart: the task start (registers, program segment prefix and
// environment, the initialisation of the task's 16-bit DLLs), CATCH buffers,
// DOS through DOS3CALL, global memory objects made of LDT selectors, and
// local heaps inside a data segment (local_heap.h).
//
// Everything here runs on the emulation thread, inside the API call of the
// current guest thread (the task start's first-call test relies on that).
#pragma once

#include <cstdint>

#include "windows/core/address_space.h"

namespace windows {

class module_t;
class windows_process_t;

// The program segment prefix: 256 bytes, the command tail's length byte at
// 80h and the tail from 81h.
namespace psp16 {
inline constexpr uint32_t size = 256;
inline constexpr uint32_t tail_length = 0x80;
inline constexpr uint32_t tail = 0x81;
} // namespace psp16

// Selectors of a 16-bit block of `size` bytes: one per 64 KB, at least one.
inline uint32_t selector_count16(uint32_t size) {
    return size == 0 ? 1 : ((size - 1) >> 16) + 1;
}

// Zeroes `count` LDT descriptors from `selector` on (the free state).
void clear_descriptors(uint8_t* descriptor_block, uint16_t selector, uint32_t count);
// Keeps one LDT descriptor taken while describing nothing: not present, but
// not all zero, so alloc_selectors does not hand the selector out again.
void reserve_descriptor(uint8_t* descriptor_block, uint16_t selector);

// The object behind a 16-bit global memory handle (GLOBALALLOC): guest
// memory reached through a run of data selectors, one per 64 KB.
class global16_t {
public:
    global16_t(uint8_t* descriptor_block, uint32_t size, guest_block_t&& memory)
        : descriptors(descriptor_block), size(size), block(std::move(memory)) {}
    // Frees the descriptors of the run (and the handle's own, when the block
    // moved away from it), then the memory.
    virtual ~global16_t();
    global16_t(const global16_t&) = delete;
    global16_t& operator=(const global16_t&) = delete;

    uint8_t* descriptors = nullptr;
    // The size last asked for; what GLOBALSIZE reports.
    uint32_t size = 0;
    // GLOBALLOCK's count, 0 to 255.
    uint16_t lock_count = 0;
    // First selector of the block's current run (0: none).
    uint16_t selector = 0;
    // The handle: the first selector at allocation, the block's key for its
    // whole life. While the block lives elsewhere, or has no bytes, the
    // handle's descriptor stays reserved so no other allocation receives it.
    uint16_t handle = 0;
    guest_block_t block;
};

// __INTERNALTHREADATTACH: the start of a 16-bit task, called by the
// thread-start stub. On the process's first call it makes the environment and
// PSP selectors and runs the entry points of the task's 16-bit DLLs; every
// call loads the registers the C start-up code reads and puts the program's
// entry point under the call's return address, so the stub's RETF enters the
// task. Returns 0.
uint32_t task_start16(windows_process_t& process);

// Calls a 16-bit DLL's initialisation entry as Windows 3.x does: DI its
// instance, DS its data segment, CX its heap size, ES:SI the task's command
// tail. The registers are left as the entry leaves them. Returns DX << 16 |
// AX; an AX of 0 is the library refusing.
uint32_t init_library16(windows_process_t& process, const module_t& library);

// CATCH: the nine words of a catch buffer at selector:offset. Returns 0.
uint32_t catch16(windows_process_t& process, uint16_t selector, uint16_t offset);

// DOS3CALL: the INT 21h request in the guest registers. Returns DX << 16 | AX
// of the registers afterwards. Requests it does not serve stop the machine.
uint32_t dos3call(windows_process_t& process);

} // namespace windows
