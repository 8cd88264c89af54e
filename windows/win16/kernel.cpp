// KERNEL.EXE for 16-bit programs, and the internal module's two Win16 rows:
// global memory on LDT selector runs, local heaps inside a data segment, NE
// resources, profiles, the ANSI string functions, module and task queries,
// the task start (INITTASK), DOS3CALL and a few constants. Each handler reads
// exactly its row's argument words (frame.h) and calls the shared 32-bit
// implementation, or does the work itself.
#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <memory>

#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/exports/export_table.h"
#include "windows/core/guest_calls.h"
#include "windows/core/guest_strings.h"
#include "windows/core/module.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"
#include "windows/core/task16.h"
#include "windows/core/thread.h"
#include "windows/core/win_constants/kernel.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/kernel/kernel_api.h"
#include "windows/win16/frame.h"
#include "windows/win16/kernel16.h"
#include "windows/win16/win16_state.h"

namespace windows {

namespace {

// The most a 16-bit program may ask for at once: what GETFREESPACE reports.
constexpr uint32_t largest_global_block = 0x01000000;
constexpr uint32_t win_flags = 0x2C29;
constexpr uint32_t win16_version = 0x0004;
// LOCALINIT's heaps count in 4-byte units.
constexpr uint32_t local_heap_shift = 2;
constexpr uint32_t hmemcpy_piece = 4096;

uint32_t far_pointer(uint16_t selector, uint16_t offset) {
    return uint32_t(selector) << 16 | offset;
}

} // namespace

// --- Global memory --------------------------------------------------------------------------

uint32_t global_alloc16(windows_process_t& process, uint32_t size) {
    // Asking beyond what GETFREESPACE reports, or beyond what guest memory
    // can give, is the program's failure to handle, not the machine's.
    if (size > largest_global_block || !process.descriptor_host) return 0;
    guest_block_t memory;
    try {
        memory = guest_block_t(process, size);
    } catch (const std::exception&) {
        return 0;
    }
    if (memory.host && size) std::memset(memory.host, 0, size);
    const uint16_t selector = alloc_selectors(process.descriptor_host, memory.address, size, false);
    if (!selector) return 0;
    // A zero-byte block's descriptor describes nothing, yet stays taken.
    if (size == 0) reserve_descriptor(process.descriptor_host, selector);
    auto block = std::make_unique<global16_t>(process.descriptor_host, size, std::move(memory));
    block->selector = selector;
    block->handle = selector;
    process.win16_state->global16_blocks.insert_or_assign(selector, std::move(block));
    return selector;
}

uint32_t global_realloc16(windows_process_t& process, uint16_t handle, uint32_t size, uint16_t flags) {
    auto found = process.win16_state->global16_blocks.find(handle);
    if (found == process.win16_state->global16_blocks.end() || !found->second) return 0;
    global16_t& block = *found->second;
    uint32_t result = 0;
    if ((block.lock_count == 0 || (flags & gmem_moveable)) && size <= largest_global_block) {
        const uint32_t old_size = block.block.size;
        const uint32_t old_count = selector_count16(old_size);
        const uint32_t new_count = selector_count16(size);
        bool ok = true;
        uint16_t new_run = 0;
        if (new_count > old_count) {
            // The new run first: without one the block keeps its run and
            // memory, and the call fails.
            new_run = alloc_selectors(process.descriptor_host, 0, size, false);
            ok = new_run != 0;
        }
        if (ok && size > old_size) {
            try {
                block.block.resize(size);
                std::memset(block.block.host + old_size, 0, size - old_size);
            } catch (const std::exception&) {
                ok = false;
            }
        }
        if (!ok) {
            if (new_run) clear_descriptors(process.descriptor_host, new_run, new_count);
        } else {
            block.size = size;
            if (new_run) {
                set_descriptors(process.descriptor_host, new_run, new_count, block.block.address, size,
                                false);
                clear_descriptors(process.descriptor_host, block.selector, old_count);
                // The handle stays the block's key: its descriptor stays taken.
                if (block.selector == block.handle) reserve_descriptor(process.descriptor_host, block.handle);
                block.selector = new_run;
            } else {
                set_descriptors(process.descriptor_host, block.selector, old_count, block.block.address, size,
                                false);
                if (size == 0) reserve_descriptor(process.descriptor_host, block.selector);
            }
            result = block.selector;
        }
    }
    // A segment register holding the block's selector sees its new
    // descriptor at once.
    if (result) {
        if (process.cpu->segs[i386::seg_ds].selector == result)
            load_segment(process, *process.cpu, i386::seg_ds, uint16_t(result));
        if (process.cpu->segs[i386::seg_es].selector == result)
            load_segment(process, *process.cpu, i386::seg_es, uint16_t(result));
    }
    return result;
}

uint32_t global_free16(windows_process_t& process, uint16_t handle) {
    return process.win16_state->global16_blocks.erase(handle) ? 0 : handle;
}

uint32_t global_lock16(windows_process_t& process, uint16_t handle) {
    auto found = process.win16_state->global16_blocks.find(handle);
    if (found == process.win16_state->global16_blocks.end() || !found->second) return 0;
    global16_t& block = *found->second;
    if (block.lock_count < 255) ++block.lock_count;
    return far_pointer(block.selector, 0);
}

uint32_t global_unlock16(windows_process_t& process, uint16_t handle) {
    auto found = process.win16_state->global16_blocks.find(handle);
    if (found == process.win16_state->global16_blocks.end() || !found->second) return 0;
    global16_t& block = *found->second;
    if (block.lock_count == 0) return 0;
    --block.lock_count;
    return block.lock_count != 0 ? 1 : 0;
}

// --- Local heaps ----------------------------------------------------------------------------

uint32_t local_init16(windows_process_t& process, uint16_t segment, uint16_t start, uint16_t end) {
    // pStart 0: pEnd is the size, and the heap takes the segment's last bytes.
    const uint32_t first = start ? std::max<uint32_t>(start, 4) : std::max<uint32_t>(0xFFFFu - end, 4);
    const uint32_t last = start ? end : 0xFFFF;
    process.win16_state->local_heaps16.insert_or_assign(
        segment, std::make_unique<local_heap_t>(first, last, local_heap_shift));
    return 1;
}

uint32_t local_alloc16(windows_process_t& process, uint16_t flags, uint16_t bytes) {
    auto found = process.win16_state->local_heaps16.find(process.cpu->segs[i386::seg_ds].selector);
    if (found == process.win16_state->local_heaps16.end() || !found->second) return 0;
    const uint32_t offset = found->second->space.allocate(bytes);
    if (offset && (flags & lmem_zeroinit))
        process.cpu->fill_linear(process.cpu->segs[i386::seg_ds].base + offset, 0, bytes);
    return offset;
}

uint32_t local_free16(windows_process_t& process, uint16_t handle) {
    // Failure answers the handle, also when DS has no heap: 0 would tell the
    // program its block was freed.
    auto found = process.win16_state->local_heaps16.find(process.cpu->segs[i386::seg_ds].selector);
    if (found == process.win16_state->local_heaps16.end() || !found->second) return handle;
    return found->second->space.free(handle) ? 0 : handle;
}

// --- Handlers -------------------------------------------------------------------------------

uint32_t INTERNALTHREADATTACH(windows_process_t& process) {
    return task_start16(process);
}

uint32_t INTERNALINTSTUB(windows_process_t& process) {
    return 0;
}

uint32_t GETVERSION(windows_process_t& process) {
    return win16_version;
}

uint32_t LOCALINIT(windows_process_t& process, uint16_t segment, uint16_t start, uint16_t end) {
    return local_init16(process, segment, start, end);
}

uint32_t LOCALALLOC(windows_process_t& process, uint16_t flags, uint16_t bytes) {
    return local_alloc16(process, flags, bytes);
}

uint32_t LOCALFREE(windows_process_t& process, uint16_t handle) {
    return local_free16(process, handle);
}

uint32_t GLOBALALLOC(windows_process_t& process, uint16_t, uint32_t size) {
    return global_alloc16(process, size);
}

uint32_t GLOBALREALLOC(windows_process_t& process, uint16_t handle, uint32_t size, uint16_t flags) {
    return global_realloc16(process, handle, size, flags);
}

uint32_t GLOBALFREE(windows_process_t& process, uint16_t handle) {
    return global_free16(process, handle);
}

uint32_t GLOBALLOCK(windows_process_t& process, uint16_t handle) {
    return global_lock16(process, handle);
}

uint32_t GLOBALUNLOCK(windows_process_t& process, uint16_t handle) {
    return global_unlock16(process, handle);
}

uint32_t GLOBALSIZE(windows_process_t& process, uint16_t handle) {
    auto found = process.win16_state->global16_blocks.find(handle);
    return found != process.win16_state->global16_blocks.end() && found->second ? found->second->size : 0;
}

uint32_t GLOBALHANDLE(windows_process_t& process, uint16_t memory) {
    return far_pointer(memory, memory);
}

uint32_t LOCKSEGMENT(windows_process_t& process, uint16_t segment) {
    return segment == 0xFFFF ? process.cpu->segs[i386::seg_ds].selector : segment;
}

uint32_t UNLOCKSEGMENT(windows_process_t& process, uint16_t) {
    return 1;
}

uint32_t GETCURRENTTASK(windows_process_t& process) {
    const thread_t* thread = process.current_thread.get();
    return thread ? thread->thread_id : 0;
}

// The name's two words come apart: 0000:h names a 16-bit module handle.
uint32_t GETMODULEHANDLE(windows_process_t& process, uint16_t selector, uint16_t offset) {
    if (selector == 0 && offset != 0) return process.win16_state->instances.count(offset) ? offset : 0;
    const uint32_t name = far_to_linear(process.descriptor_host, uint32_t(selector) << 16 | offset);
    if (!name) return GetModuleHandle(process, nullptr);
    const qel::wstring_t text = read_guest_string_a(process, name, -1);
    return GetModuleHandle(process, &text);
}

uint32_t GETMODULEFILENAME(windows_process_t& process, uint16_t module, far16_t buffer, uint16_t size) {
    uint32_t handle = module;
    if (module) {
        auto found = process.win16_state->instances.find(module);
        if (found != process.win16_state->instances.end()) handle = found->second;
    }
    return GetModuleFileName(process, handle, buffer, size, false);
}

uint32_t CATCH(windows_process_t& process, uint16_t selector, uint16_t offset) {
    return catch16(process, selector, offset);
}

uint32_t FINDRESOURCE(windows_process_t& process, uint16_t instance, far16_t name, far16_t type) {
    const uint32_t module = module_handle32(process, instance);
    // The resource map keeps the object alive; the program holds the entry.
    return FindResource(process, module, type, name, 0, false);
}

uint32_t LOADRESOURCE(windows_process_t& process, uint16_t instance, uint16_t information) {
    const uint32_t module = module_handle32(process, instance);
    return LoadResource(process, module, information);
}

uint32_t LOCKRESOURCE(windows_process_t& process, uint16_t handle) {
    const resource_t* object = process.handles ? process.handles->find<resource_t>(handle) : nullptr;
    if (!object || !object->module) return 0;
    const module_t& module = *object->module;
    const uint32_t d = module.resource_address(object->data_entry).address - module.base();
    return far_pointer(uint16_t(module.selector + 8 * (d >> 16)), uint16_t(d));
}

uint32_t FREERESOURCE(windows_process_t& process, uint16_t) {
    return 0;
}

uint32_t OPENFILE(windows_process_t& process, far16_t name, far16_t reopen, uint16_t style) {
    return OpenFile(process, name, reopen, style);
}

uint32_t LSTRCPY(windows_process_t& process, far16_t to, far16_t source) {
    const uint32_t destination = to.pointer;
    const qel::wstring_t text = read_guest_string_a(process, source, -1);
    write_guest_string_a(process, to.linear, uint32_t(text.size()) + 1, text);
    return destination;
}

uint32_t LSTRCAT(windows_process_t& process, far16_t to, far16_t from) {
    const uint32_t destination = to.pointer;
    lstrcatA(process, to.linear, from.linear);
    return destination;
}

uint32_t LSTRLEN(windows_process_t& process, far16_t text) {
    return uint32_t(read_guest_string_a(process, text, -1).size());
}

uint32_t INITTASK(windows_process_t& process) {
    uint32_t* r = process.cpu->regs;
    auto set = [](uint32_t& reg, uint16_t value) { reg = (reg & 0xFFFF0000) | value; };
    // ES:BX is the command line the start-up code hands WinMain: the PSP's
    // tail from its first non-blank character, its carriage return made the
    // terminating NUL.
    uint32_t first = psp16::tail;
    if (process.win16_state->psp_selector) {
        load_segment(process, *process.cpu, i386::seg_es, process.win16_state->psp_selector);
        const uint32_t psp = process.cpu->segs[i386::seg_es].base;
        const uint32_t end = psp16::tail + process.cpu->read_linear8(psp + psp16::tail_length);
        while (first < end && (process.cpu->read_linear8(psp + first) == ' ' ||
                               process.cpu->read_linear8(psp + first) == '\t'))
            ++first;
        if (end < psp16::size) process.cpu->write_linear8(psp + end, 0);
    }
    set(r[1], uint16_t(r[3])); // CX: the stack size the task was started with
    set(r[3], uint16_t(first));
    set(r[2], sw_shownormal); // DX: nCmdShow
    set(r[5], uint16_t(r[4]));
    // SI: no previous instance (each task is the first of its program); DI
    // the task's own instance; AX 1, success.
    set(r[6], 0);
    set(r[7], uint16_t((process.program_base & ~uint32_t(3)) >> 12));
    set(r[0], 1);
    return uint32_t(uint16_t(r[2])) << 16 | uint16_t(r[0]);
}

// The request is in the registers, as for INT 21h: the trace is the
// implementation's own, and the result is DX:AX as the call leaves them.
uint32_t DOS3CALL(windows_process_t& process) {
    trace_api_call(process, process.log, process.cpu->regs[0] & 0xFFFF, process.cpu->regs[3] & 0xFFFF);
    return dos3call(process);
}

uint32_t GETPRIVATEPROFILEINT(windows_process_t& process, far16_t section, far16_t key, uint16_t fallback,
                              far16_t file) {
    return GetPrivateProfileInt(process, section, key, fallback, file, false);
}

uint32_t GETPRIVATEPROFILESTRING(windows_process_t& process, far16_t section, far16_t key, far16_t fallback,
                                 far16_t buffer, uint16_t size, far16_t file) {
    return GetPrivateProfileString(process, section, key, fallback, buffer, size, file, false);
}

uint32_t WRITEPRIVATEPROFILESTRING(windows_process_t& process, far16_t section, far16_t key, far16_t text,
                                   far16_t file) {
    return WritePrivateProfileString(process, section, key, text, file, false);
}

uint32_t GETDOSENVIRONMENT(windows_process_t& process) {
    return far_pointer(process.win16_state->environment_selector, 0);
}

uint32_t GETWINFLAGS(windows_process_t& process) {
    return win_flags;
}

uint32_t GETFREESPACE(windows_process_t& process, uint16_t) {
    return largest_global_block;
}

uint32_t ALLOCCSTODSALIAS(windows_process_t& process, uint16_t selector) {
    if (!process.descriptor_host) return 0;
    const uint8_t* d = process.descriptor_host + descriptor_ldt + (selector >> 3) * 8;
    const uint32_t base = uint32_t(d[2]) | uint32_t(d[3]) << 8 | uint32_t(d[4]) << 16 | uint32_t(d[7]) << 24;
    uint64_t limit = uint32_t(d[0]) | uint32_t(d[1]) << 8 | uint32_t(d[6] & 0x0F) << 16;
    if (d[6] & 0x80) limit = limit << 12 | 0xFFF;
    const uint32_t size = uint32_t(std::min<uint64_t>(limit + 1, 0xFFFFFFFF));
    return alloc_selectors(process.descriptor_host, base, size, false);
}

uint32_t HMEMCPY(windows_process_t& process, far16_t to, far16_t from, uint32_t count) {
    const uint32_t destination = to.pointer;
    // Forward, through a host buffer, a piece at a time; overlapping ranges
    // get no special treatment.
    std::array<uint8_t, hmemcpy_piece> piece;
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min(count - done, hmemcpy_piece);
        process.cpu->read_linear(piece.data(), from + done, n);
        process.cpu->write_linear(to + done, piece.data(), n);
        done += n;
    }
    return destination;
}

} // namespace windows
