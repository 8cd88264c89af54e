// The CPU state the instruction handlers work on: the register file, the run
// state, the tables and the TLB of one Pentium-class CPU, the fast paths of
// guest memory access and the few services a handler calls. The CPU object
// (i386.h) adds construction and everything the machine calls; handler code
// sees only this header, so the machine-facing interface can change without
// recompiling the handler sets.
//
// Guest memory in the paged model goes through one 64-bit page entry per 4 KB
// page, in the TLB (linear pages) and in the page map (physical pages):
//   - bit 11 clear: the entry is the host address of a 4,096-byte host page;
//   - bit 11 set: a handler entry; bits 0-7 name an io_handler_t record, bit 10
//     set means bits 12-31 hold the physical page and the record is given
//     physical addresses, clear means it is given linear addresses.
// 801h is an unfilled TLB entry (record 1 fills it on first use), C03h physical
// memory nobody mapped (record 3). Host pages are 4,096-aligned, so a host
// address always has its low 12 bits clear and can never pass for a handler
// entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>

#include "i386/exceptions.h"
#include "i386/log_type.h"
#include "qel/string.h"

namespace i386 {

class i386_t;
class i386_interface_t;
class i386_memory_interface_t;
class cpu_state_t;

// --- Page entries ------------------------------------------------------------------

inline constexpr uint32_t guest_page_size = 4096;
inline constexpr uint32_t guest_page_mask = guest_page_size - 1;
inline constexpr uint32_t guest_page_count = 1u << 20; // 4 GB in 4 KB pages

inline constexpr uint64_t page_entry_handler = 0x800;  // bit 11: names a record
inline constexpr uint64_t page_entry_physical = 0x400; // bit 10: record gets physical addresses
inline constexpr uint64_t page_entry_unfilled = 0x801; // TLB: not translated yet (record 1)
inline constexpr uint64_t page_entry_unmapped = 0xC03; // page map: nobody mapped it (record 3)

// The CPU's own records; devices take the first free one from 6 upward.
inline constexpr uint32_t record_straddle = 0;        // accesses that cross a page end
inline constexpr uint32_t record_refill = 1;          // unfilled TLB entries
inline constexpr uint32_t record_unmapped_port = 2;   // default of every port
inline constexpr uint32_t record_unmapped_memory = 3; // default of every physical page
inline constexpr uint32_t record_ram = 4;             // RAM through callbacks
inline constexpr uint32_t record_null = 5;            // reads all ones, ignores writes
inline constexpr uint32_t first_device_record = 6;

// --- Flat model geometry -------------------------------------------------------------
//
// The host reservation of a flat object: a small header (committed at creation;
// its only use is to learn where the reservation lies), then the 4 GB window,
// then a guard area that is never committed, so that an access running past the
// 4 GB end faults instead of reaching other host memory.

inline constexpr uint64_t flat_header_size = 0x10000;
inline constexpr uint64_t flat_window_size = 0x100000000ull;
inline constexpr uint64_t flat_guard_size = 0x1001000;
inline constexpr uint64_t flat_reservation_size = flat_header_size + flat_window_size + flat_guard_size;
// The cached run of committed pages of the flat model (cpu_state_t::flat_run_*):
// the accesses outside it that find their page committed before it moves to
// theirs, and how far on either side of a page the run is sought (its length
// is bounded so that moving it costs a bounded scan).
inline constexpr int64_t flat_run_move_after = 4096;
inline constexpr uint32_t flat_run_reach = 8192;

// --- Segment records -----------------------------------------------------------------

enum segment_index_t : uint32_t { seg_es, seg_cs, seg_ss, seg_ds, seg_fs, seg_gs, seg_ldtr, seg_tr };

// The record of a segment register (or of LDTR and TR): the descriptor image,
// the selector, the base and the offset ranges valid for reads and for writes.
// A range with low FFFFFFFFh and high 0 accepts nothing.
struct segment_record_t {
    uint32_t descriptor_low = 0;  // limit 15-0, base 15-0
    uint32_t descriptor_high = 0; // base 23-16, access byte, limit 19-16, D/B, G, base 31-24
    uint16_t selector = 0;
    uint32_t base = 0;
    uint32_t read_low = 0;
    uint32_t read_high = 0;
    uint32_t write_low = 0;
    uint32_t write_high = 0;
};
static_assert(sizeof(segment_record_t) == 32);

// Templates of reset and of invalidate_segment.
inline constexpr segment_record_t segment_real_mode_data{0x0000FFFF, 0x00009300, 0, 0, 0, 0xFFFF, 0, 0xFFFF};
inline constexpr segment_record_t segment_reset_cs{0x0000FFFF, 0x0000930F, 0, 0x0F0000, 0, 0xFFFF, 0, 0xFFFF};
inline constexpr segment_record_t segment_tss{0x0000FFFF, 0x00008300, 0, 0, 0, 0xFFFF, 0xFFFFFFFF, 0};
inline constexpr segment_record_t segment_unusable{0x00000000, 0x00009D00, 0,          0,
                                                   0xFFFFFFFF, 0,          0xFFFFFFFF, 0};

// --- Register file -------------------------------------------------------------------

// EFLAGS bits kept in `eflags` (everything but the arithmetic flags, DF and OF).
inline constexpr uint32_t eflags_tf = 1u << 8;
inline constexpr uint32_t eflags_if = 1u << 9;
inline constexpr uint32_t eflags_iopl = 3u << 12;
inline constexpr uint32_t eflags_nt = 1u << 14;
inline constexpr uint32_t eflags_rf = 1u << 16;
inline constexpr uint32_t eflags_vm = 1u << 17;
inline constexpr uint32_t eflags_ac = 1u << 18;
inline constexpr uint32_t eflags_vif = 1u << 19;
inline constexpr uint32_t eflags_vip = 1u << 20;
inline constexpr uint32_t eflags_id = 1u << 21;

inline constexpr uint32_t cr0_pe = 1u << 0;
inline constexpr uint32_t cr0_pg = 1u << 31;

// The architectural registers: what copy_registers copies, what the Windows
// environment keeps per guest thread and what the snapshot history records.
struct register_file_t {
    // EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI; AL-BL are byte 0 and AH-BH byte 1
    // of registers 0-3.
    uint32_t regs[8];
    // Register number 8 ("no register") of the operand descriptors: always 0.
    uint32_t zero_reg;
    uint32_t eip;
    // EFLAGS is kept in four places so the handlers can capture flags from the
    // host cheaply: the low byte in the host's LAHF layout (CF, 1, PF, AF, ZF,
    // SF), OF as 0/1, DF as the string step, and every other bit in `eflags`.
    // OF comes first: the two bytes are the low half of the host's EAX after
    // LAHF and SETO AL, and the handlers store and load them as one 16-bit
    // word. The spare half keeps the next field aligned and stays 0.
    uint8_t flags_of;
    uint8_t flags_lahf;
    uint16_t flags_spare;
    uint32_t eflags; // low byte 02h; bits 10 and 11 always clear
    int8_t flags_df; // +1 when DF is 0, -1 when DF is 1
    // x87 registers by physical number (ST(i) is fpu_regs[(fpu_top + i) & 7]);
    // MMX reads and writes the same cells as 64-bit integers.
    double fpu_regs[8];
    uint8_t fpu_valid; // bit i: physical register i holds a value
    uint8_t fpu_top;
    uint16_t fpu_status; // TOP field kept clear
    uint16_t fpu_control;
    segment_record_t segs[8]; // ES, CS, SS, DS, FS, GS, LDTR, TR
    uint32_t gdtr_base;
    uint32_t idtr_base;
    uint16_t gdtr_limit;
    uint16_t idtr_limit;
    uint32_t cr[5];
    uint32_t dr[8];

    // Power-on values.
    void reset_registers();
    // EFLAGS from the four places, and the reverse.
    uint32_t assemble_eflags() const {
        return eflags | flags_lahf | (uint32_t(flags_of) << 11) | (flags_df < 0 ? 0x400u : 0u);
    }
    void split_eflags(uint32_t value) {
        flags_lahf = uint8_t(value);
        flags_of = (value >> 11) & 1;
        flags_df = (value & 0x400) ? -1 : 1;
        eflags = (value & 0x3F7300) | 2;
    }
};
static_assert(offsetof(register_file_t, zero_reg) == offsetof(register_file_t, regs) + 32,
              "the operand descriptors read register number 8 as the constant 0");
static_assert(offsetof(register_file_t, flags_lahf) == offsetof(register_file_t, flags_of) + 1 &&
                  offsetof(register_file_t, flags_spare) == offsetof(register_file_t, flags_of) + 2,
              "the handlers store OF and the LAHF image as one 16-bit word, OF low");

// --- Handler records -------------------------------------------------------------------

// One of the 256 records through which the CPU reaches devices, for I/O ports
// and for handler pages alike. Every callback gets the record itself, so a
// device finds its object in `context` and the CPU in `owner`. All six
// callbacks of a claimed record must be set. A memory callback of width 16 or
// 32 may receive an access that runs past the end of its page (an instruction
// made it) and then serves all of its bytes.
struct io_handler_t {
    void* context = nullptr; // the device; null = free
    i386_t* owner = nullptr;
    uint8_t (*read8)(io_handler_t* record, uint32_t address);
    uint16_t (*read16)(io_handler_t* record, uint32_t address);
    uint32_t (*read32)(io_handler_t* record, uint32_t address);
    void (*write8)(io_handler_t* record, uint32_t address, uint8_t value);
    void (*write16)(io_handler_t* record, uint32_t address, uint16_t value);
    void (*write32)(io_handler_t* record, uint32_t address, uint32_t value);

    // Every record starts as the null device.
    io_handler_t();
};
static_assert(sizeof(io_handler_t) == 64);

// --- Dispatch --------------------------------------------------------------------------

// Instruction handlers chain through guaranteed tail calls and keep the run's
// working state in their arguments: the CPU object, the budget counter with the
// prefix state in its high half, the table in force, the instruction start, the
// fetch cursor, the opcode word (first byte low) and the operand locator that an
// operand stub hands to the body it shares with its siblings. The result is the
// run's result (0 budget spent or stopped, 1 exception pending, 2 host failure).
#define BRANOX_HANDLER __attribute__((preserve_none))
struct dispatch_entry_t;
using handler_t = BRANOX_HANDLER uint32_t (*)(uint64_t budget, const dispatch_entry_t* table,
                                              const uint8_t* start, const uint8_t* cursor, cpu_state_t* cpu,
                                              uint32_t opcode, uint64_t locator);
struct dispatch_entry_t {
    handler_t handler;
};
inline constexpr uint32_t dispatch_table_size = 65536;

// --- The CPU state -------------------------------------------------------------------

// Which of the two orders of the access rule an access follows; they differ only
// for an access that crosses the end of a handler page. The interpreter's
// handlers test the entry first, so a device page receives the whole access
// even past its end; the service routines test the page end first, so a
// crossing access is always split through record 0.
enum class access_order_t : uint8_t { interpreter, service };

// What interrupt delivery writes about the last interrupt or exception.
struct last_interrupt_t {
    uint32_t stack_pointer = 0;
    uint32_t frame_width = 0; // 10h or 20h
    uint32_t cs_base = 0;
    uint32_t eip = 0;
    uint8_t code_width = 0; // 10h or 20h
    uint8_t vector = 0;
    uint8_t kind = 0;
};

// The TLB fast path of every guest memory access: the entry of the page of
// `linear` maps a host page (it names no record) and the `size` bytes from
// `linear` lie inside that page. tlb_host_address then gives their host
// address.
inline bool tlb_host_hit(uint64_t entry, uint32_t linear, uint32_t size) {
    // Two tests and two branches: folding them into one made clang build both
    // conditions as values (set, mask, or) on every access.
    if (entry & page_entry_handler) return false;
    return (linear & guest_page_mask) <= guest_page_size - size;
}
inline uint8_t* tlb_host_address(uint64_t entry, uint32_t linear) {
    return reinterpret_cast<uint8_t*>(uintptr_t(entry)) + (linear & guest_page_mask);
}

// The stack window's origin when it is dropped: no 32-bit linear address
// plus it lies within a page.
inline constexpr uint64_t stack_window_none = 1ull << 63;

// Only ever the base of an i386_t: the handlers get the object through this
// type.
class cpu_state_t : public register_file_t {
public:
    cpu_state_t(const cpu_state_t&) = delete;
    cpu_state_t& operator=(const cpu_state_t&) = delete;

    // Translates the page of a linear address into its TLB entry. False when a
    // page directory or table entry is not present (the entry stays unfilled).
    bool fill_tlb(uint32_t linear);

    // Interpreter-order accesses through the TLB (the instruction handlers).
    // A fault is recorded in pending_vector; a read then returns 0.
    uint8_t read_tlb8(uint32_t a) { return tlb_read<access_order_t::interpreter, uint8_t>(a); }
    uint16_t read_tlb16(uint32_t a) { return tlb_read<access_order_t::interpreter, uint16_t>(a); }
    uint32_t read_tlb32(uint32_t a) { return tlb_read<access_order_t::interpreter, uint32_t>(a); }
    void write_tlb8(uint32_t a, uint8_t v) { tlb_write<access_order_t::interpreter>(a, v); }
    void write_tlb16(uint32_t a, uint16_t v) { tlb_write<access_order_t::interpreter>(a, v); }
    void write_tlb32(uint32_t a, uint32_t v) { tlb_write<access_order_t::interpreter>(a, v); }

    // Service-order accesses of the paged protected-mode routines.
    uint8_t read_paged8(uint32_t a) { return tlb_read<access_order_t::service, uint8_t>(a); }
    uint16_t read_paged16(uint32_t a) { return tlb_read<access_order_t::service, uint16_t>(a); }
    uint32_t read_paged32(uint32_t a) { return tlb_read<access_order_t::service, uint32_t>(a); }
    void write_paged8(uint32_t a, uint8_t v) { tlb_write<access_order_t::service>(a, v); }
    void write_paged16(uint32_t a, uint16_t v) { tlb_write<access_order_t::service>(a, v); }
    void write_paged32(uint32_t a, uint32_t v) { tlb_write<access_order_t::service>(a, v); }

    // The fast path: a host page entry and an access inside the page is one
    // load; everything else (page end, handler record, unfilled entry) goes out
    // of line.
    template <access_order_t order, typename T>
    T tlb_read(uint32_t address) {
        const uint64_t entry = tlb[address >> 12];
        if (tlb_host_hit(entry, address, sizeof(T))) [[likely]] {
            T value;
            std::memcpy(&value, tlb_host_address(entry, address), sizeof(T));
            return value;
        }
        return tlb_read_slow<order, T>(address);
    }
    template <access_order_t order, typename T>
    void tlb_write(uint32_t address, T value) {
        const uint64_t entry = tlb[address >> 12];
        if (tlb_host_hit(entry, address, sizeof(T))) [[likely]] {
            std::memcpy(tlb_host_address(entry, address), &value, sizeof(T));
            return;
        }
        tlb_write_slow<order, T>(address, value);
    }
    template <access_order_t order, typename T>
    T tlb_read_slow(uint32_t address);
    template <access_order_t order, typename T>
    void tlb_write_slow(uint32_t address, T value);

    // IN/OUT/INS/OUTS after the I/O permission check; exceptions become pending
    // (inputs then return 0, outputs -1).
    uint8_t port_in8_flat(uint32_t port);
    uint16_t port_in16_flat(uint32_t port);
    uint32_t port_in32_flat(uint32_t port);
    int32_t port_out8_flat(uint32_t port, uint8_t value);
    int32_t port_out16_flat(uint32_t port, uint16_t value);
    int32_t port_out32_flat(uint32_t port, uint32_t value);
    uint8_t port_in8_paged(uint32_t port);
    uint16_t port_in16_paged(uint32_t port);
    uint32_t port_in32_paged(uint32_t port);
    int32_t port_out8_paged(uint32_t port, uint8_t value);
    int32_t port_out16_paged(uint32_t port, uint16_t value);
    int32_t port_out32_paged(uint32_t port, uint32_t value);

    // The machine interface entries of the handlers.
    uint32_t call_custom_opcode(uint16_t code);
    uint32_t call_halt();
    uint16_t call_idle_trap(uint16_t word);
    int64_t call_divide_overflow(bool is_signed, int width, uint64_t default_quotient);
    uint32_t unsupported_opcode(uint16_t word);
    void cpuid();

    // Flat model: the linear address of the first byte of [address, address +
    // length) (wrapping at 4 GB) whose page is not committed; false when every
    // page is committed.
    bool flat_find_uncommitted(uint32_t address, uint32_t length, uint32_t& missing) const;
    // Flat model: sets the cached run (flat_run_*) to the committed pages
    // around the page of `linear` (at most flat_run_reach pages on either
    // side), or to none when that page is not committed.
    void flat_run_around(uint32_t linear);
    // #PF of an interpreter access to an uncommitted page: CR2, error code (2 for
    // a write, +4 at CPL 3) and the pending vector.
    void flat_access_fault(uint32_t linear, bool is_write);

    // The flag of LSL's result that says the limit was found (lsl_flat/_paged).
    static constexpr uint64_t lsl_found = 1ull << 32;

    // Runs `body` as a guarded entry: a guest exception becomes the pending
    // exception, any other failure vector 2 with its text in pending_error and
    // the run stopped. Returns `failure` after a caught exception.
    template <typename R, typename F>
    R guarded(R failure, F&& body) noexcept;
    template <typename F>
    bool guarded_void(F&& body) noexcept; // true when nothing was thrown

    // --- Run state ---

    uint32_t code_mask;  // FFFFh or FFFFFFFFh
    uint32_t stack_mask; // FFFFh (SP) or FFFFFFFFh (ESP)
    // Paged model, inside a run: the EIP of the byte at host address p of the
    // code page being run is eip_origin + the low 32 bits of p. Sequential
    // instructions then never store EIP; `eip` is brought up to date where
    // something outside the handlers reads it (services, exits, callbacks).
    uint32_t eip_origin = 0;
    // Paged model, inside a run: the host addresses of the code page being run
    // at which a transfer may find its target without the TLB, code_low to
    // code_low + code_span: the page's offsets 0 to FFEh (room for an opcode
    // word) whose EIP lies within the code segment's offsets.
    const uint8_t* code_low = nullptr;
    uint64_t code_span = 0;
    // The host address of EIP e in that page is code_base + e (64-bit
    // arithmetic, e zero-extended) whenever it falls in the range above.
    uintptr_t code_base = 0;
    uint8_t cpl;
    uint8_t interrupt_shadow;  // no hardware interrupt before the next run
    uint8_t interrupt_request; // FFh while INTR is driven
    uint32_t keep_running;     // cleared by anyone to end the run at the next stop check
    uint32_t tlb_fill_count;
    uint64_t instruction_count;
    uint8_t flat;       // 1 flat model, 0 paged
    uint8_t in_execute; // inside a run wrapper
    uint32_t hook_type;
    last_interrupt_t last_interrupt;
    const dispatch_entry_t* dispatch_table;
    const dispatch_entry_t* base_dispatch_table;
    uint64_t trap_count;
    uint16_t trap_mask;
    uint16_t trap_value;
    void* saved_host_stack;
    uint32_t pending_vector;
    uint32_t pending_error_code;
    uint32_t budget;
    uint8_t fp_scratch[10];
    uint64_t scratch;
    // Where the out-of-line instruction fetch of the segmented sets leaves the
    // fetch position and the re-based instruction start after crossing a page.
    const uint8_t* fetch_start = nullptr;
    const uint8_t* fetch_cursor = nullptr;
    void* hook_buffer;
    uint32_t hook_buffer_limit;
    // Debugging callbacks; null does nothing. The per-instruction callback runs
    // for every hook type but exactly 1 and 2, before the instruction (its
    // number counts from 0); non-zero means it moved `eip` and the instruction
    // is not executed. The opcode trap callback runs for the words that
    // trap_mask/trap_value select; non-zero means it moved `eip` past (or
    // instead of) the instruction, 0 runs the instruction.
    using instruction_callback_t = uint32_t (*)(i386_t* cpu, uint32_t eip, uint64_t instruction_number);
    using trap_callback_t = uint32_t (*)(i386_t* cpu, uint32_t eip, uint32_t opcode_word);
    instruction_callback_t instruction_callback = nullptr;
    trap_callback_t trap_callback = nullptr;
    i386_interface_t* interface;
    log_type_t* log_cpu;
    log_type_t* log_cpupage;
    uint8_t* ram; // the RAM block at linear and physical 0 (paged model)
    uint32_t ram_size;
    i386_memory_interface_t* memory_interface; // flat model only
    qel::string_t pending_error;

    // --- Tables ---

    uint8_t one_byte_opcodes[256];
    uint8_t shadow_opcodes[256];
    uint32_t sib_descriptors[3][256];
    io_handler_t io_handlers[256];
    uint8_t port_map[65536];

    dispatch_entry_t dispatch_tables[6][dispatch_table_size];
    uint8_t* flat_window; // flat model: guest linear 0
    // Flat model: 1 for every 4 KB guest page that is committed in the window.
    // The interpreter and the services test it before every access, so an
    // access to an uncommitted page becomes a guest #PF, never a host fault.
    // Both flat tables start cleared (by the constructor, unless the storage
    // comes back from release_storage with them cleared already).
    uint8_t flat_committed[guest_page_count];
    // Flat model, kept with flat_committed: for every 4 KB page the linear
    // address from which an access of up to 4 bytes that starts in the page
    // can no longer be made in the window directly: 0 when the page is not
    // committed; its end when the next page is committed too (the window is
    // contiguous, so the access runs on into it); else its end less 3 (the
    // last page always: no direct access wraps at 4 GB). An access of up to 4
    // bytes at `linear` is served in place exactly when linear is below the
    // value of its page: one compare.
    uint32_t flat_access_end[guest_page_count];
    // Flat model: one run of committed pages held in the state, so that the
    // common operand needs no table: an access of up to 4 bytes at linear lies
    // in it when (linear - flat_run_start) mod 4 GB < flat_run_span, one
    // subtract and one compare, and is then at flat_run_host + that
    // difference (the window address of flat_run_start). The run never holds
    // the last page (no access in it wraps at 4 GB); span 0: no run. Every
    // change of the committed map near the run computes it again at once
    // (flat_mark_pages), so it never holds a page that is not committed.
    // Accesses outside it take the table (flat_access_end); flat_run_credit
    // counts those that find their page committed down, flat_run_missed holds
    // the last of them, and a run of the interpreter that starts with the
    // credit spent moves the cached run there first if they were more than a
    // quarter of the instructions counted since flat_run_credited_at.
    uint64_t flat_run_span = 0;
    uint8_t* flat_run_host = nullptr;
    int64_t flat_run_credit = flat_run_move_after;
    uint64_t flat_run_credited_at = 0;
    uint32_t flat_run_start = 0;
    uint32_t flat_run_missed = 0;
    uint32_t tlb_fill_ring[1024];
    uint64_t tlb[guest_page_count];
    // The stack window of the segmented sets: the start of the linear page
    // the stack was last reached in through a TLB entry of host memory,
    // negated (a slot's place in the page is then one add), and that page's
    // host address. Every write of a TLB entry drops it.
    uint64_t stack_window_origin = stack_window_none;
    uint8_t* stack_window_host = nullptr;
    void drop_stack_window() { stack_window_origin = stack_window_none; }
    // The data window of the segmented sets: with paging off, the linear
    // addresses below data_window_end are RAM that lies without a gap in host
    // memory from data_window_host (linear 0) on, no device page among them.
    // A memory operand inside it is reached with one compare and no TLB
    // lookup, and no test of the page end: the window runs on across pages.
    // 0 when there is none (paging on, or a device page at linear 0). Every
    // change of the page map or of CR0.PG computes it again
    // (update_data_window).
    uint64_t data_window_end = 0;
    // data_window_end - 3 (0 without a window): an access of up to 4 bytes
    // that starts below it lies in the window, so the operand test is one
    // compare with no add. A 1- or 2-byte access in the window's last 3
    // bytes goes the TLB's way, which serves it the same.
    uint64_t data_access_end = 0;
    uint8_t* data_window_host = nullptr;
    void update_data_window();
    uint64_t page_map[guest_page_count];

protected:
    cpu_state_t() = default;
    ~cpu_state_t() = default;
};

// The entry through which MOV CRn and LMSW reach the control-register writer.
void i386_write_control_register(cpu_state_t* cpu, uint32_t index, uint32_t value);

// The protected-mode entries of the handler code (see the members they reach).
int32_t i386_load_segment_flat(cpu_state_t* cpu, uint32_t index, uint32_t selector);
int32_t i386_load_segment_paged(cpu_state_t* cpu, uint32_t index, uint32_t selector);
int32_t i386_software_interrupt_flat(cpu_state_t* cpu, uint32_t vector);
int32_t i386_software_interrupt_paged(cpu_state_t* cpu, uint32_t vector);
uint32_t i386_lar_flat(cpu_state_t* cpu, uint32_t selector);
uint32_t i386_lar_paged(cpu_state_t* cpu, uint32_t selector);
uint64_t i386_lsl_flat(cpu_state_t* cpu, uint32_t selector);
uint64_t i386_lsl_paged(cpu_state_t* cpu, uint32_t selector);
uint32_t i386_verify_segment_flat(cpu_state_t* cpu, uint32_t selector, uint32_t write);
uint32_t i386_verify_segment_paged(cpu_state_t* cpu, uint32_t selector, uint32_t write);
int32_t i386_far_jump_paged(cpu_state_t* cpu, uint32_t selector, uint32_t offset);
int32_t i386_far_jump_flat32(cpu_state_t* cpu, uint32_t selector, uint32_t offset);
int32_t i386_far_jump_flat16(cpu_state_t* cpu, uint32_t selector, uint32_t offset);
int32_t i386_far_call32_paged(cpu_state_t* cpu, uint32_t selector, uint32_t offset);
int32_t i386_far_call16_paged(cpu_state_t* cpu, uint32_t selector, uint32_t offset);
int32_t i386_far_call32_flat(cpu_state_t* cpu, uint32_t selector, uint32_t offset);
int32_t i386_far_call16_flat(cpu_state_t* cpu, uint32_t selector, uint32_t offset);
int32_t i386_far_return32_paged(cpu_state_t* cpu, uint32_t count);
int32_t i386_far_return16_paged(cpu_state_t* cpu, uint32_t count);
int32_t i386_far_return32_flat(cpu_state_t* cpu, uint32_t count);
int32_t i386_far_return16_flat(cpu_state_t* cpu, uint32_t count);
int32_t i386_iret32_paged(cpu_state_t* cpu);
int32_t i386_iret16_paged(cpu_state_t* cpu);
int32_t i386_iret32_flat(cpu_state_t* cpu);
int32_t i386_iret16_flat(cpu_state_t* cpu);
int32_t i386_enter32_paged(cpu_state_t* cpu, uint32_t size, uint32_t level);
int32_t i386_enter16_paged(cpu_state_t* cpu, uint32_t size, uint32_t level);
int32_t i386_enter32_flat(cpu_state_t* cpu, uint32_t size, uint32_t level);
int32_t i386_enter16_flat(cpu_state_t* cpu, uint32_t size, uint32_t level);

// --- Guarded entries ---------------------------------------------------------------------

template <typename R, typename F>
R cpu_state_t::guarded(R failure, F&& body) noexcept {
    try {
        return body();
    } catch (const i386_exception_t& e) {
        pending_vector = e.vector;
        pending_error_code = e.error_code;
    } catch (const std::exception& e) {
        pending_vector = 2;
        pending_error_code = 0;
        const char* text = e.what();
        pending_error = (text && *text) ? text : "Unexpected exception";
        keep_running = 0;
    } catch (...) {
        pending_vector = 2;
        pending_error_code = 0;
        pending_error = "Unexpected exception";
        keep_running = 0;
    }
    return failure;
}

template <typename F>
bool cpu_state_t::guarded_void(F&& body) noexcept {
    return guarded(false, [&] {
        body();
        return true;
    });
}

} // namespace i386
