// The start of a 16-bit task, CATCH, DOS3CALL and the global memory objects.
#include "windows/core/task16.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "i386/i386.h"
#include "i386/protected_mode.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_calls.h"
#include "windows/core/guest_strings.h"
#include "windows/core/module.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"
#include "windows/core/win_constants/kernel.h"
#include "windows/kernel/kernel_api.h"
#include "windows/win16/win16_state.h"

namespace windows {

namespace {

// PSP offsets come from psp16. psp_tail_room is 126 so that the carriage return after a full tail
// lands at 81h + 126 = FFh, the last byte of the 256-byte block.
constexpr uint32_t psp_size = psp16::size;
constexpr uint32_t psp_tail_length = psp16::tail_length;
constexpr uint32_t psp_tail = psp16::tail;
constexpr uint32_t psp_tail_room = 126;
// The size given to the environment's selector when it is allocated, whatever the strings
// themselves occupy.
constexpr uint32_t environment_size = 4096;
// The access byte of a reserved descriptor: ring-3 data, not present.
constexpr uint32_t reserved_access = 0x73;

// DOS's "invalid handle", also the thread's last error for one.
constexpr uint16_t dos_error_invalid_handle = 6;

uint16_t low16(uint32_t value) {
    return uint16_t(value);
}

// Byte and word views of the guest registers: 8- and 16-bit writes leave the
// rest of the register as it was.
struct registers16_t {
    // Every accessor reads or writes cpu.regs directly, so changes are seen by the guest as soon
    // as they are made.
    i386::i386_t& cpu;

    uint16_t get(unsigned r) const { return uint16_t(cpu.regs[r]); }
    void set(unsigned r, uint16_t value) { cpu.regs[r] = (cpu.regs[r] & 0xFFFF0000) | value; }
    uint8_t low(unsigned r) const { return uint8_t(cpu.regs[r]); }
    uint8_t high(unsigned r) const { return uint8_t(cpu.regs[r] >> 8); }
    void set_low(unsigned r, uint8_t value) { cpu.regs[r] = (cpu.regs[r] & 0xFFFFFF00) | value; }
    void set_high(unsigned r, uint8_t value) { cpu.regs[r] = (cpu.regs[r] & 0xFFFF00FF) | uint32_t(value) << 8; }
    // The carry flag is bit 0 of the flags byte. Only that bit changes, so the other flags the
    // guest sees stay as they were.
    void set_carry(bool carry) {
        if (carry)
            cpu.flags_lahf |= 1;
        else
            cpu.flags_lahf &= uint8_t(~1);
    }
};

// Register indices in the x86 encoding order, used with cpu.regs and registers16_t.
enum : unsigned { ax = 0, cx = 1, dx = 2, bx = 3, sp = 4, bp = 5, si = 6, di = 7 };

// Gives 0 when no guest thread is current, which callers read as "no error recorded".
uint32_t current_last_error(const windows_process_t& process) {
    const thread_t* thread = process.current_thread.get();
    return thread ? thread->last_error : 0;
}

// The program's module: the module of the main module handle.
const module_t* main_module(const windows_process_t& process) {
    // The module table is looked up with the low two bits of program_base cleared.
    auto found = process.modules.find(process.program_base & ~uint32_t(3));
    return found != process.modules.end() ? found->second.get() : nullptr;
}

void load(windows_process_t& process, unsigned segment, uint16_t selector) {
    load_segment(process, *process.cpu, segment, selector);
}

// The PSP: an INT 20h, the command tail's length at 80h and the tail from
// 81h, ended by a carriage return no later than the block's last byte. The
// tail holds the arguments alone, as DOS and Windows 3.x give it to a task:
// the program's own name is not part of it.
void write_psp(windows_process_t& process, uint32_t psp) {
    // The block starts zeroed, so every byte that is not written below (the bytes after the
    // carriage return, for example) reaches the guest as 0.
    std::vector<uint8_t> block(psp_size, 0);
    block[0] = 0xCD;
    block[1] = 0x20;
    // A process with no ANSI argument string gets an empty tail: the length byte is 0 and the
    // carriage return sits at 81h.
    std::string tail = process.command_arguments_a ? read_guest_cstring(process, process.command_arguments_a)
                                                   : std::string();
    // Example: a 200-byte argument string is cut to 126 bytes, so the length byte holds 126 and
    // 0Dh is written at FFh.
    if (tail.size() > psp_tail_room) tail.resize(psp_tail_room);
    block[psp_tail_length] = uint8_t(tail.size());
    std::memcpy(block.data() + psp_tail, tail.data(), tail.size());
    block[psp_tail + tail.size()] = 0x0D;
    process.cpu->write_linear(psp, block.data(), psp_size);
}

// The initialisation entry of every 16-bit DLL of the task, in module-table
// order.
void start_libraries(windows_process_t& process) {
    // Collected first: an entry point may load or free modules.
    std::vector<uint32_t> libraries;
    // The program itself and modules with no entry point are skipped, as are empty slots in the
    // table.
    for (const auto& [base, module] : process.modules) {
        if (!module || base == (process.program_base & ~uint32_t(3)) || module->entry == 0) continue;
        libraries.push_back(base);
    }
    // Each base is resolved again just before its call, so a library freed by an earlier entry
    // point is skipped rather than used.
    for (const uint32_t base : libraries)
        if (const module_t* library = module_of_handle(process, base)) init_library16(process, *library);
}

// File requests report failure through the carry flag with the DOS error in
// AX; Windows' error numbers for these requests are DOS's.
void report_file_result(windows_process_t& process, registers16_t& r, bool ok, uint16_t value) {
    // On success AX holds the result and the carry flag is cleared.
    if (ok) {
        r.set(ax, value);
        r.set_carry(false);
        return;
    }
    // With no last error recorded, the failure is still reported, as error 6.
    const uint32_t error = current_last_error(process);
    r.set(ax, error ? uint16_t(error) : dos_error_invalid_handle);
    r.set_carry(true);
}

// DOS's standard output and error handles (1 and 2) are never handles of the
// table, whose values start at 0C00h: they name the process's own.
uint32_t dos_handle(const windows_process_t& process, uint16_t handle) {
    // Only the write request (40h) passes its handle through here. Reads use BX as given.
    if (handle == 1 && process.standard_output) return process.standard_output.handle;
    if (handle == 2 && process.standard_error) return process.standard_error.handle;
    return handle;
}

struct system_time_t {
    uint16_t year, month, day_of_week, day, hour, minute, second, milliseconds;
};

system_time_t local_time(windows_process_t& process) {
    // GetLocalTime fills a 16-byte SYSTEMTIME on the guest stack; its eight words are read back in
    // field order.
    guest_stack_temp_t temporary(process, 16);
    GetLocalTime(process, temporary.address);
    uint16_t words[8];
    process.cpu->read_linear(words, temporary.address, 16);
    return {words[0], words[1], words[2], words[3], words[4], words[5], words[6], words[7]};
}

} // namespace

// --- Descriptors and global objects ---------------------------------------------------------

void clear_descriptors(uint8_t* descriptor_block, uint16_t selector, uint32_t count) {
    // A null descriptor block makes this a no-op.
    if (!descriptor_block) return;
    for (uint32_t i = 0; i < count; ++i) {
        // The shift drops the RPL and table bits, so selector 0107h starts at LDT index 20h.
        // Entries past the end of the LDT are left alone.
        const uint32_t index = (selector >> 3) + i;
        if (index >= descriptor_ldt_entries) break;
        std::memset(descriptor_block + descriptor_ldt + index * 8, 0, 8);
    }
}

// Byte 5 of a descriptor is its access byte. 73h leaves the present bit (80h) clear.
void reserve_descriptor(uint8_t* descriptor_block, uint16_t selector) {
    if (!descriptor_block || (selector >> 3) >= descriptor_ldt_entries) return;
    uint8_t* d = descriptor_block + descriptor_ldt + (selector >> 3) * 8;
    std::memset(d, 0, 8);
    d[5] = uint8_t(reserved_access);
}

global16_t::~global16_t() {
    // The run's length is recomputed from the block's current size. A 96 KB (18000h-byte) block
    // clears two descriptors.
    if (selector) clear_descriptors(descriptors, selector, selector_count16(block.size));
    // The handle's descriptor is cleared on its own only when the block's run no longer starts at
    // it; otherwise the line above has already cleared it.
    if (handle && handle != selector) clear_descriptors(descriptors, handle, 1);
    block.resize(0);
}

// --- The task start -------------------------------------------------------------------------

uint32_t init_library16(windows_process_t& process, const module_t& library) {
    registers16_t r{*process.cpu};
    // The instance is the library's base shifted right by 12.
    r.set(di, uint16_t(library.base() >> 12));
    // The data segment selector is the high word of initial_stack.
    load(process, i386::seg_ds, uint16_t(library.initial_stack >> 16));
    r.set(cx, uint16_t(library.heap_size));
    load(process, i386::seg_es, process.win16_state->psp_selector);
    // SI is 80h, so ES:SI points at the PSP's tail-length byte, with the tail itself following it.
    r.set(si, psp_tail_length);
    return call_guest16(process, library.entry, nullptr, 0);
}

uint32_t task_start16(windows_process_t& process) {
    i386::i386_t& cpu = *process.cpu;
    registers16_t r{cpu};
    const module_t* program = main_module(process);

    // A zero environment selector marks the process's first task start. Every later call skips
    // this block and only loads registers and rewrites the stack.
    if (process.win16_state->environment_selector == 0) {
        process.win16_state->instances[0] = 0;
        const uint32_t environment = get_environment_strings(process, false);
        process.win16_state->environment_selector =
            process.descriptor_host
                ? alloc_selectors(process.descriptor_host, environment, environment_size, false)
                : 0;
        // With no process heap there is no PSP: the PSP selector stays 0 and ES is loaded with 0.
        const uint32_t psp = process.process_heap ? HeapAlloc(process, process.process_heap.handle, 0, psp_size) : 0;
        process.win16_state->psp_selector =
            process.descriptor_host && psp ? alloc_selectors(process.descriptor_host, psp, psp_size, false)
                                           : 0;
        if (psp) write_psp(process, psp);
        start_libraries(process);
    }

    // Without a main module every register value falls back to 0, and the entry placed on the
    // stack is 0 as well.
    const uint32_t initial_stack = program ? program->initial_stack : 0;
    r.set(ax, 0);
    r.set(bx, program ? uint16_t(program->stack_size) : 0);
    r.set(cx, program ? uint16_t(program->heap_size) : 0);
    r.set(dx, 0);
    r.set(si, 0);
    r.set(di, uint16_t((process.program_base & ~uint32_t(3)) >> 12));
    r.set(bp, 0);
    load(process, i386::seg_ds, uint16_t(initial_stack >> 16));
    load(process, i386::seg_es, process.win16_state->psp_selector);

    // The call's return address moves down and the entry point goes above
    // it: the export stub's RETF returns into the thread-start stub, whose
    // own RETF enters the task.
    const uint32_t ss_base = cpu.segs[i386::seg_ss].base;
    // The stack's D/B bit decides whether ESP moves in full or only SP moves, wrapping within 64
    // KB: an SP of 2 becomes FFFEh.
    const bool wide_stack = (cpu.segs[i386::seg_ss].descriptor_high & i386::pm::desc_big) != 0;
    uint32_t stack_pointer;
    if (wide_stack) {
        cpu.regs[sp] -= 4;
        stack_pointer = cpu.regs[sp];
    } else {
        stack_pointer = (cpu.regs[sp] - 4) & 0xFFFF;
        r.set(sp, uint16_t(stack_pointer));
    }
    // Example: SP 1000h becomes 0FFCh. The return dword at 1000h is copied down to 0FFCh, and the
    // entry point is written at 1000h.
    const uint32_t top = ss_base + stack_pointer;
    cpu.write_linear32(top, cpu.read_linear32(top + 4));
    cpu.write_linear32(top + 4, program ? program->entry : 0);
    return 0;
}

// --- CATCH ----------------------------------------------------------------------------------

uint32_t catch16(windows_process_t& process, uint16_t selector, uint16_t offset) {
    i386::i386_t& cpu = *process.cpu;
    const uint32_t buffer = seg_off_to_linear(process, selector, offset);
    // Only a protected-mode, non-V86 stack with the big bit set is addressed through the full ESP;
    // in every other case only SP counts.
    const bool protected_32 = (cpu.cr[0] & i386::cr0_pe) && !(cpu.eflags & i386::eflags_vm) &&
                              (cpu.segs[i386::seg_ss].descriptor_high & i386::pm::desc_big);
    const uint32_t stack_pointer = protected_32 ? cpu.regs[sp] : cpu.regs[sp] & 0xFFFF;
    const uint32_t stack = cpu.segs[i386::seg_ss].base + stack_pointer;
    // Words 0 and 1 are the two words now on top of the stack. Words 2 and 3 are SP less 8 and
    // less 2, followed by SI, DI, DS, a zero word and SS.
    const uint16_t words[9] = {
        cpu.read_linear16(stack),
        cpu.read_linear16(stack + 2),
        uint16_t(stack_pointer - 8),
        uint16_t(stack_pointer - 2),
        uint16_t(cpu.regs[si]),
        uint16_t(cpu.regs[di]),
        cpu.segs[i386::seg_ds].selector,
        0,
        cpu.segs[i386::seg_ss].selector,
    };
    cpu.write_linear(buffer, words, sizeof words);
    return 0;
}

// --- DOS3CALL -------------------------------------------------------------------------------

uint32_t dos3call(windows_process_t& process) {
    i386::i386_t& cpu = *process.cpu;
    registers16_t r{cpu};
    const uint32_t ds_base = cpu.segs[i386::seg_ds].base;
    // The request number is AH. The carry flag is cleared first, so any request that does not set
    // it reports success.
    const uint8_t function = r.high(ax);
    r.set_carry(false);

    switch (function) {
    case 0x19: {
        // The drive comes from the current directory's first letter, C when it is empty. AL holds
        // 0 for A, so "d:\x" gives 3.
        const char letter = process.current_directory.empty() ? 'C' : process.current_directory[0];
        r.set_low(ax, uint8_t(std::toupper(static_cast<unsigned char>(letter)) - 'A'));
        break;
    }
    case 0x25:
        // Only vector 0 can be installed; any other vector stops the machine. DX is kept as the
        // divide-error handler.
        if (r.low(ax) != 0) fatal_report(process.machine, "Unsupported interrupt vector install %Xh\n", r.low(ax));
        process.win16_state->divide_error_handler = r.get(dx);
        break;
    case 0x2A: {
        const system_time_t now = local_time(process);
        r.set_low(ax, uint8_t(now.day_of_week));
        r.set(cx, now.year);
        r.set_high(dx, uint8_t(now.month));
        r.set_low(dx, uint8_t(now.day));
        break;
    }
    case 0x2C: {
        const system_time_t now = local_time(process);
        r.set_high(cx, uint8_t(now.hour));
        r.set_low(cx, uint8_t(now.minute));
        r.set_high(dx, uint8_t(now.second));
        // DL holds hundredths of a second: 457 ms gives 45.
        r.set_low(dx, uint8_t(now.milliseconds / 10));
        break;
    }
    case 0x30:
        // AL holds the major version and AH the minor, both 3.
        r.set(ax, 0x0303);
        break;
    case 0x35: {
        // Whatever vector AL names, ES:BX is returned as the one internal stub's address.
        const uint32_t stub = lookup_export(process, "**INTERNAL.DLL", "__INTERNALINTSTUB");
        load(process, i386::seg_es, uint16_t(stub >> 16));
        r.set(bx, low16(stub));
        break;
    }
    case 0x3C:
    case 0x3D: {
        uint32_t access = generic_read | generic_write;
        uint32_t disposition = create_always;
        if (function == 0x3D) {
            // 3Dh takes its access mode from the low three bits of AL. 3Ch always creates for read
            // and write.
            switch (r.low(ax) & 7) {
            case 0:
                access = generic_read;
                disposition = open_existing;
                break;
            case 1:
                access = generic_write;
                disposition = open_always;
                break;
            case 2:
                disposition = open_always;
                break;
            default:
                r.set_carry(true);
                // Modes 3 to 7 return at once with the carry flag set, leaving AX as it was and
                // opening no file.
                return uint32_t(r.get(dx)) << 16 | r.get(ax);
            }
        }
        const qel::wstring_t name = read_guest_string_a(process, ds_base + r.get(dx), -1);
        const uint32_t handle = CreateFile(process, name, access, disposition);
        // AX receives the low word of the handle even when it failed, and the carry flag tells the
        // two cases apart.
        r.set(ax, low16(handle));
        r.set_carry(handle == invalid_handle_value);
        break;
    }
    // Only the carry flag reports the close. AX keeps its value.
    case 0x3E: r.set_carry(CloseHandle(process, r.get(bx)) == 0); break;
    case 0x3F:
    case 0x40: {
        // The count starts at 0: a failing call may not write it.
        guest_stack_temp_t count(process, 4);
        cpu.write_linear32(count.address, 0);
        const uint32_t handle = function == 0x40 ? dos_handle(process, r.get(bx)) : r.get(bx);
        const uint32_t buffer = ds_base + r.get(dx);
        const uint32_t ok = function == 0x3F
                                ? ReadFile(process, handle, buffer, r.get(cx), count.address, 0)
                                : WriteFile(process, handle, buffer, r.get(cx), count.address, 0);
        // The transferred count is reported modulo 64 KB in AX.
        report_file_result(process, r, ok != 0, low16(cpu.read_linear32(count.address)));
        break;
    }
    case 0x42: {
        // FFFFFFFFh is also a position; only the last error tells a failure.
        process.set_last_error(0);
        // CX:DX is the signed distance and AL the method.
        const uint32_t distance = uint32_t(r.get(cx)) << 16 | r.get(dx);
        const uint32_t position = SetFilePointer(process, r.get(bx), distance, 0, r.low(ax));
        const bool ok = position != invalid_handle_value || current_last_error(process) == 0;
        report_file_result(process, r, ok, low16(position));
        // A position of 12345h comes back as AX 2345h and DX 0001h.
        if (ok) r.set(dx, uint16_t(position >> 16));
        break;
    }
    case 0x47: {
        const qel::string_t& directory = process.current_directory;
        const char letter = directory.empty() ? 'C' : char(std::toupper(static_cast<unsigned char>(directory[0])));
        const uint8_t drive = r.low(dx);
        qel::wstring_t text;
        // DL 0 means the default drive and 1 means A. Any other drive writes an empty string.
        if (drive == 0 || drive == uint8_t(letter - 'A' + 1)) {
            // The first three characters, such as "C:\", are dropped, so a root directory gives an
            // empty path.
            if (directory.size() > 3) wstring_assign_utf8(text, directory.c_str() + 3);
        }
        const uint32_t buffer = seg_off_to_linear(process, cpu.segs[i386::seg_ds].selector, r.get(si));
        write_guest_string_a(process, buffer, 256, text);
        break;
    }
    // AL is the process's exit code.
    case 0x4C: exit_current_process(process, r.low(ax)); break;
    default:
        fatal_report(process.machine,
                     "Unsupported DOS3CALL: AX=%04X BX=%04X CX=%04X DX=%04X SI=%04X DI=%04X BP=%04X DS=%04X ES=%04X\n",
                     r.get(ax), r.get(bx), r.get(cx), r.get(dx), r.get(si), r.get(di), r.get(bp),
                     cpu.segs[i386::seg_ds].selector, cpu.segs[i386::seg_es].selector);
    }
    // Every request that falls through returns the current DX:AX, including changes made by
    // registers16_t.
    return uint32_t(r.get(dx)) << 16 | r.get(ax);
}

} // namespace windows
