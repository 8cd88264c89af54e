// The emulated processor: i386::i386_t holds the complete state of one
// Pentium-class CPU (registers, run state, handler records, port map, dispatch
// tables) and, by memory model, either the software TLB with the physical page
// map (paged model) or a host window on the whole 4 GB linear space (flat model).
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

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <vector>

#include "i386/exceptions.h"
#include "i386/log_type.h"
#include "qel/string.h"

namespace i386 {

class i386_t;
class i386_memory_interface_t;

} // namespace i386

namespace qel {
class file_interface_t;
} // namespace qel

namespace i386 {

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
    uint8_t flags_lahf;
    uint8_t flags_of;
    int8_t flags_df; // +1 when DF is 0, -1 when DF is 1
    uint32_t eflags; // low byte 02h; bits 10 and 11 always clear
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
static_assert(offsetof(register_file_t, flags_of) == offsetof(register_file_t, flags_lahf) + 1 &&
                  offsetof(register_file_t, flags_df) == offsetof(register_file_t, flags_lahf) + 2,
              "the handlers test CF as bit 0 of the word that starts at flags_lahf");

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
using handler_t = BRANOX_HANDLER uint32_t (*)(i386_t* cpu, uint64_t budget, const dispatch_entry_t* table,
                                              const uint8_t* start, const uint8_t* cursor, uint32_t opcode,
                                              uint64_t locator);
struct dispatch_entry_t {
    handler_t handler;
};
inline constexpr uint32_t dispatch_table_size = 65536;

// --- The machine's side -----------------------------------------------------------------

// Owner of the host reservation of the flat memory model.
class i386_memory_interface_t {
public:
    // Releases the whole reservation.
    virtual ~i386_memory_interface_t() = default;
    // Commit granularity in bytes, a power of two.
    virtual uint32_t page_size() = 0;
    // Makes the range usable and returns reservation start + offset, or null
    // when refused. Fresh pages read as zero; committed pages keep their bytes.
    virtual uint8_t* commit(uint64_t offset, uint64_t size, bool read_only) = 0;
    // The range is no longer backed; a later access faults.
    virtual bool decommit(uint64_t offset, uint64_t size) = 0;
};

// Everything the CPU needs from its machine. The default bodies make a usable
// machine of their own (no flat model, errors ignored, no interrupts).
class i386_interface_t {
public:
    virtual ~i386_interface_t() = default;
    // The host window of the flat model; null selects the paged model.
    virtual i386_memory_interface_t* create_memory_interface(uint64_t size);
    // The log channel of that name. Default: one shared channel to standard output.
    virtual log_type_t* log_type(const char* name);
    // Every error report of the core. The machine's does not return (it stops
    // the machine by throwing); the default does nothing. Callers must stay
    // sound when it does return.
    virtual void error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Vector of the hardware interrupt to deliver now, 0 for none.
    virtual uint8_t acknowledge_interrupt();
    // After every IRET that completed.
    virtual void on_iret();
    // HLT. Default: "Unimplemented: HLT" through error.
    virtual void halt();
    // The custom opcode (0F 0B and a 16-bit service code), with EIP past it.
    virtual void custom_opcode(uint16_t code);
    // Opcode F1h: the instruction word to execute in its place.
    virtual uint16_t idle_trap(uint16_t word);
    // A DIV/IDIV quotient that does not fit; the result is stored when it fits.
    virtual int64_t divide_overflow(bool is_signed, int width, uint64_t default_quotient);
};

// --- The CPU object ----------------------------------------------------------------------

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

// One guest range of the paged model: a zero-filled, 4,096-aligned host block.
class host_block_t {
public:
    explicit host_block_t(uint32_t size);
    ~host_block_t();
    host_block_t(host_block_t&& other) noexcept : data_(other.data_), size_(other.size_) {
        other.data_ = nullptr;
        other.size_ = 0;
    }
    host_block_t& operator=(host_block_t&& other) noexcept;
    host_block_t(const host_block_t&) = delete;
    host_block_t& operator=(const host_block_t&) = delete;

    uint8_t* data() const { return data_; }
    // Bytes mapped into guest pages (a multiple of 4,096; the host block holds at
    // least one page).
    uint32_t size() const { return size_; }
    bool contains(uint64_t host_address) const {
        return host_address >= uint64_t(uintptr_t(data_)) &&
               host_address < uint64_t(uintptr_t(data_)) + size_;
    }

private:
    uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
};

class i386_t : public register_file_t {
public:
    // memory_interface null selects the paged model; the object takes ownership
    // of a given interface and deletes it with itself.
    i386_t(i386_interface_t* interface, uint32_t ram_size, i386_memory_interface_t* memory_interface);
    ~i386_t();
    i386_t(const i386_t&) = delete;
    i386_t& operator=(const i386_t&) = delete;

    // Builds an object for the machine: flat when asked and the machine offers a
    // host window, else paged ("Error allocating RAM for flat mode; falling back
    // to paged mode" when the window is refused). Null when the paged object
    // cannot be allocated.
    static i386_t* create(i386_interface_t* interface, uint32_t ram_size, bool flat);
    // Destroys the object and releases its memory (and, flat, the reservation).
    void destroy();

    // Copies exactly the register file of another object or snapshot record.
    void copy_registers(const register_file_t& other);
    // After a return to an outer privilege level: nulls ES, DS, FS or GS when
    // the new CPL may not use it.
    void invalidate_segment(uint32_t index);

    // Mode-derived fields: cpl, code_mask, stack_mask and the two table pointers.
    void update_dispatch();
    void init_tables();
    void build_dispatch_tables();

    // --- Paged memory: TLB, page map, control registers ---

    // Translates the page of a linear address into its TLB entry. False when a
    // page directory or table entry is not present (the entry stays unfilled).
    bool fill_tlb(uint32_t linear);
    // Resets every filled TLB entry.
    void flush_tlb();
    // MOV CRn and LMSW (index 0, 2, 3 or 4).
    void write_control_register(uint32_t index, uint32_t value);
    // Devices place views of RAM and their own records in the physical space.
    // Whole pages; ranges that leave RAM or the 4 GB space are refused.
    void map_ram(uint32_t physical, uint32_t size, uint32_t ram_offset);
    void map_mmio(uint32_t physical, uint32_t size, io_handler_t* record);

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
        const uint32_t offset = address & guest_page_mask;
        if (((entry & page_entry_handler) | uint64_t(offset > guest_page_size - sizeof(T))) == 0) [[likely]] {
            T value;
            std::memcpy(&value, reinterpret_cast<const uint8_t*>(uintptr_t(entry)) + offset, sizeof(T));
            return value;
        }
        return tlb_read_slow<order, T>(address);
    }
    template <access_order_t order, typename T>
    void tlb_write(uint32_t address, T value) {
        const uint64_t entry = tlb[address >> 12];
        const uint32_t offset = address & guest_page_mask;
        if (((entry & page_entry_handler) | uint64_t(offset > guest_page_size - sizeof(T))) == 0) [[likely]] {
            std::memcpy(reinterpret_cast<uint8_t*>(uintptr_t(entry)) + offset, &value, sizeof(T));
            return;
        }
        tlb_write_slow<order, T>(address, value);
    }
    template <access_order_t order, typename T>
    T tlb_read_slow(uint32_t address);
    template <access_order_t order, typename T>
    void tlb_write_slow(uint32_t address, T value);

    // Record 0: accesses that cross a page end, split into chunks that each
    // follow the access rule on their own page.
    uint16_t read16_straddle(uint32_t linear);
    uint32_t read32_straddle(uint32_t linear);
    void write16_straddle(uint32_t linear, uint16_t value);
    void write32_straddle(uint32_t linear, uint32_t value);
    // Record 1: fill the entry, then repeat the access; a page that is not
    // present records #PF (vector 14, error code, CR2) and reads 0.
    uint8_t refill_read8(uint32_t linear);
    uint16_t refill_read16(uint32_t linear);
    uint32_t refill_read32(uint32_t linear);
    void refill_write8(uint32_t linear, uint8_t value);
    void refill_write16(uint32_t linear, uint16_t value);
    void refill_write32(uint32_t linear, uint32_t value);

    // --- Guest memory for the services (both models) ---

    // Makes the page-aligned range exist (zeroed in the paged model) and
    // returns the host address of its first byte.
    uint8_t* allocate_linear_memory(uint32_t start, uint32_t size);
    bool free_linear_memory(uint32_t start, uint32_t size);
    // Host address of a guest byte; null for a handler page or a page that is
    // not present (paged model).
    uint8_t* linear_to_host(uint32_t address);
    void read_linear(void* destination, uint32_t address, uint32_t length, bool skip_handler_pages = false);
    void write_linear(uint32_t address, const void* source, uint32_t length);
    void move_linear(uint32_t destination, uint32_t source, uint32_t length);
    void swap_linear(uint32_t a, uint32_t b, uint32_t length);
    void fill_linear(uint32_t address, uint8_t value, uint32_t length);

    uint8_t read_linear8(uint32_t address);
    uint16_t read_linear16(uint32_t address);
    uint32_t read_linear32(uint32_t address);
    void write_linear8(uint32_t address, uint8_t value);
    void write_linear16(uint32_t address, uint16_t value);
    void write_linear32(uint32_t address, uint32_t value);
    // Real-mode far addresses packed as segment (low word) and offset (high word).
    static uint32_t far_to_linear(uint32_t packed) { return (packed & 0xFFFF) * 16 + (packed >> 16); }
    uint8_t read_far8(uint32_t packed) { return read_linear8(far_to_linear(packed)); }
    void write_far8(uint32_t packed, uint8_t value) { write_linear8(far_to_linear(packed), value); }
    void write_far16(uint32_t packed, uint16_t value) { write_linear16(far_to_linear(packed), value); }
    void write_far32(uint32_t packed, uint32_t value) { write_linear32(far_to_linear(packed), value); }
    // Stores a packed far pointer as real-mode memory holds one: offset word,
    // then segment word (whose offset wraps inside the destination segment).
    void write_far_pointer(uint32_t destination, uint32_t value);

    // --- Flat model (flat_memory.cpp) ---

    // The host's access-violation filter: true when the fault lies in the 4 GB
    // window of a flat object that is inside a run (the #PF is then recorded).
    // registers: the faulting thread's RAX, RCX, RDX, RBX, RSP, RBP, RSI, RDI,
    // R8-R15 (kept for the crash report).
    static bool handle_access_violation(uintptr_t fault_address, bool is_write, uintptr_t program_counter,
                                        const uint64_t* registers);
    // Keeps flat_committed in step with the window (whole 4 KB pages, clamped
    // at the 4 GB end).
    void flat_mark_pages(uint64_t start, uint64_t size, bool committed);
    // Linear address of the first byte of [address, address + length) (wrapping
    // at 4 GB) whose page is not committed; false when every page is committed.
    bool flat_find_uncommitted(uint32_t address, uint32_t length, uint32_t& missing) const;
    // #PF of an interpreter access to an uncommitted page: CR2, error code (2 for
    // a write, +4 at CPL 3) and the pending vector.
    void flat_access_fault(uint32_t linear, bool is_write);

    uint16_t ss_selector() const { return segs[seg_ss].selector; }
    uint16_t tr_selector() const { return segs[seg_tr].selector; }
    uint16_t fpu_tag_word() const;

    // --- Ports ---

    // Claims the first free record for a device ("Out of handlers!" and null
    // when none is left). The callbacks are taken from `callbacks`.
    io_handler_t* claim_io_handler(void* context, const io_handler_t& callbacks);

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
    // Throws GP(0) when the access is not allowed.
    void check_io_permission_flat(uint32_t port, uint32_t width);
    void check_io_permission_paged(uint32_t port, uint32_t width);
    // 0: the software interrupt is redirected to the virtual-8086 handler; 1: not.
    uint32_t redirection_bit(uint32_t vector);

    // --- Machine interface entries of the handlers ---

    uint32_t call_custom_opcode(uint16_t code);
    uint32_t call_halt();
    uint16_t call_idle_trap(uint16_t word);
    int64_t call_divide_overflow(bool is_signed, int width, uint64_t default_quotient);
    uint32_t unsupported_opcode(uint16_t word);
    void cpuid();

    // --- Debugging hooks (interp/hooks.cpp) ---

    // Installs the hook entries of a hook type in dispatch tables 4 and 5; 0
    // removes every hook. Bits: 1 EIP trace ring, 2 execution profile, 4
    // register-snapshot history, 8 instruction trace (with trace_remaining),
    // 10h the per-instruction callback.
    void set_hook(uint32_t type);
    // Allocates the execution profile (once; `counters` EIPs are counted) and
    // adds hook bit 2.
    static constexpr uint32_t profile_counter_count = 0x28000000;
    void enable_profile(uint32_t counters = profile_counter_count);
    // Sizes the history ring, rounded up to a power of two: register snapshots
    // when `full`, else EIP records. Sets hook bit 4 or 1; size 0 clears both.
    void enable_history(uint32_t size, bool full);

    // --- State dumps (state_dump.cpp); they change nothing but TLB fills ---

    // The line of the instruction at a linear address (code_size 32 or 16):
    // address, up to eight bytes, disassembly and the profile's hits. The
    // address advances by the instruction's length (1 when it cannot be decoded).
    qel::string_t disassemble_at(uint32_t& address, unsigned code_size);
    // The register line of a register file (this object or a snapshot) and
    // the line of its instruction at `eip`, with a line end.
    qel::string_t format_registers(const register_file_t& registers, uint32_t eip);
    // The n-th newest history entry (0 the newest) with a line end; empty when
    // there is none.
    qel::string_t format_history_entry(uint32_t n);
    // The listing of all executed code ("visited.asm"), runs separated by "--".
    void write_visited_listing(qel::file_interface_t& file);

    // --- Protected mode (descriptors.cpp, far_transfer.cpp, task_switch.cpp,
    // interrupts.cpp). One algorithm per operation, instantiated per memory
    // model: _paged through the software TLB, _flat in the host window; a _2
    // copy is the flat one under a second name for the 16-bit flat transfers.
    // The plain functions throw the guest exceptions (i386_exception_t); the
    // _guarded ones (and LAR, LSL, VERR/VERW, ENTER) catch them into the
    // pending exception and return their failure value.

    // Linear address of the descriptor of `selector` when it exists and its
    // type value (S and type bits) is accepted by `type_mask` (and, with
    // check_privilege, DPL >= CPL and RPL unless conforming code); else 0. The
    // record is filled whenever the descriptor was read.
    uint32_t read_descriptor_flat(segment_record_t& record, uint32_t selector, uint32_t type_mask,
                                  bool check_privilege);
    uint32_t read_descriptor_paged(segment_record_t& record, uint32_t selector, uint32_t type_mask,
                                   bool check_privilege);
    // Loads segment register 0-7 (ES, CS, SS, DS, FS, GS, LDTR, TR).
    void load_segment_flat(uint32_t index, uint32_t selector);
    void load_segment_flat_2(uint32_t index, uint32_t selector);
    uint32_t load_segment_paged(uint32_t index, uint32_t selector); // the new base
    int32_t load_segment_flat_guarded(uint32_t index, uint32_t selector);
    int32_t load_segment_paged_guarded(uint32_t index, uint32_t selector);
    // Installs a checked record whose descriptor lies at `address` (0: none).
    void load_segment_record_flat(uint32_t index, const segment_record_t& record, uint32_t address);
    void load_segment_record_paged(uint32_t index, const segment_record_t& record, uint32_t address);
    // LAR: access rights, FFFFFFFFh when refused. LSL: lsl_found | limit, 0 when
    // refused. VERR (write 0) / VERW (1): 1 when the test passes.
    uint32_t lar_flat(uint32_t selector);
    uint32_t lar_paged(uint32_t selector);
    uint64_t lsl_flat(uint32_t selector);
    uint64_t lsl_paged(uint32_t selector);
    uint32_t verify_segment_flat(uint32_t selector, uint32_t write);
    uint32_t verify_segment_paged(uint32_t selector, uint32_t write);
    static constexpr uint64_t lsl_found = 1ull << 32;

    // Far JMP / CALL (EIP already past the instruction), RETF imm16, IRET.
    void far_jump_paged(uint32_t selector, uint32_t offset);
    void far_jump_flat32(uint32_t selector, uint32_t offset);
    void far_jump_flat16(uint32_t selector, uint32_t offset);
    void far_call32_paged(uint32_t selector, uint32_t offset);
    void far_call16_paged(uint32_t selector, uint32_t offset);
    void far_call32_flat(uint32_t selector, uint32_t offset);
    void far_call16_flat(uint32_t selector, uint32_t offset);
    void far_return32_paged(uint32_t count);
    void far_return16_paged(uint32_t count);
    void far_return32_flat(uint32_t count);
    void far_return16_flat(uint32_t count);
    void iret32_paged();
    void iret16_paged();
    void iret32_flat();
    void iret16_flat();
    int32_t far_jump_paged_guarded(uint32_t selector, uint32_t offset);
    int32_t far_jump_flat32_guarded(uint32_t selector, uint32_t offset);
    int32_t far_jump_flat16_guarded(uint32_t selector, uint32_t offset);
    int32_t far_call32_paged_guarded(uint32_t selector, uint32_t offset);
    int32_t far_call16_paged_guarded(uint32_t selector, uint32_t offset);
    int32_t far_call32_flat_guarded(uint32_t selector, uint32_t offset);
    int32_t far_call16_flat_guarded(uint32_t selector, uint32_t offset);
    int32_t far_return32_paged_guarded(uint32_t count);
    int32_t far_return16_paged_guarded(uint32_t count);
    int32_t far_return32_flat_guarded(uint32_t count);
    int32_t far_return16_flat_guarded(uint32_t count);
    // Call on_iret after an IRET that did not fault.
    int32_t iret32_paged_guarded();
    int32_t iret16_paged_guarded();
    int32_t iret32_flat_guarded();
    int32_t iret16_flat_guarded();
    // ENTER (frame size, nesting level); guarded, non-zero = exception pending.
    int32_t enter32_paged(uint32_t size, uint32_t level);
    int32_t enter16_paged(uint32_t size, uint32_t level);
    int32_t enter32_flat(uint32_t size, uint32_t level);
    int32_t enter16_flat(uint32_t size, uint32_t level);
    // A word or dword on the current stack; no room check.
    void push16_paged(uint16_t value);
    void push32_paged(uint32_t value);
    void push16_flat(uint16_t value);
    void push32_flat(uint32_t value);

    // Hardware task switch to the TSS of `tss` (its descriptor at `address`).
    // reason: 0 exception, 1 hardware interrupt, 2 software interrupt, 3 JMP,
    // 4 CALL, 5 IRET.
    void task_switch_paged(const segment_record_t& tss, uint32_t address, uint8_t reason);
    void task_switch_flat(const segment_record_t& tss, uint32_t address, uint8_t reason);
    void task_switch_flat_2(const segment_record_t& tss, uint32_t address, uint8_t reason);

    // Delivers an event (kind 0 exception, 1 hardware interrupt, 2 software
    // interrupt) through the vector table, the V86 table or the IDT.
    void deliver_interrupt_flat(uint8_t kind, uint32_t vector, uint32_t error_code);
    void deliver_interrupt_paged(uint8_t kind, uint32_t vector, uint32_t error_code);
    // Takes the machine's pending hardware interrupt when IF and the shadow allow.
    void deliver_pending_interrupt();
    // INT3, INT n, INTO; non-zero = exception pending.
    int32_t software_interrupt_flat_guarded(uint32_t vector);
    int32_t software_interrupt_paged_guarded(uint32_t vector);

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
    std::map<uint32_t, host_block_t> linear_allocations; // paged model
    int64_t trace_remaining;
    uint32_t history_next;
    std::vector<register_file_t> history_snapshots;
    std::vector<uint32_t> history_eips;
    std::vector<uint32_t> profile_counts;
    // Physical pages whose unmapped read or write has been reported once.
    std::bitset<guest_page_count> unmapped_read_reported;
    std::bitset<guest_page_count> unmapped_write_reported;

    dispatch_entry_t dispatch_tables[6][dispatch_table_size];
    uint8_t* flat_window; // flat model: guest linear 0
    // Flat model: 1 for every 4 KB guest page that is committed in the window.
    // The interpreter and the services test it before every access, so an
    // access to an uncommitted page becomes a guest #PF, never a host fault.
    uint8_t flat_committed[guest_page_count] = {};
    uint32_t tlb_fill_ring[1024];
    uint64_t tlb[guest_page_count];
    uint64_t page_map[guest_page_count];

private:
    // Bytes of the RAM block that `ram` points to (0 once it is gone).
    uint32_t ram_capacity = 0;

    void record_page_fault(uint32_t linear, bool is_write);
    template <typename T>
    T refill_read(uint32_t linear);
    template <typename T>
    void refill_write(uint32_t linear, T value);
    // Sets the page-map entries of a page range, wrapping at 4 GB, and keeps the
    // TLB coherent with the change.
    void set_physical_pages(uint32_t first_page, uint32_t count, uint64_t entry);
    void tlb_after_mapping(uint32_t first_page, uint32_t count);
    // Returns every page of a block to unmapped memory and forgets it.
    void release_block(std::map<uint32_t, host_block_t>::iterator block);
    // The TLB entry of a page, filled when it was unfilled.
    uint64_t filled_entry(uint32_t address);
    template <typename Direct, typename Handler>
    void walk_pages(uint32_t address, uint32_t length, Direct&& direct, Handler&& handler);
    void move_paged_chunk(uint32_t destination, uint32_t source, uint32_t length);
    uint8_t* flat_host(uint32_t address) const { return flat_window + address; }
    // Service copies in the window (flat_memory.cpp): an uncommitted page
    // records #PF; reads give zeros there, writes change nothing.
    void flat_read(void* destination, uint32_t address, uint32_t length);
    void flat_write(uint32_t address, const void* source, uint32_t length);
    // True when the whole range is committed, else #PF (write) recorded.
    bool flat_range_writable(uint32_t address, uint32_t length);
    uint16_t read_tss16(uint32_t linear);
    uint8_t read_tss8(uint32_t linear);
    template <bool is_flat>
    bool io_permitted(uint32_t port, uint32_t width);
    template <typename T, bool is_flat>
    T port_in(uint32_t port);
    template <typename T, bool is_flat>
    int32_t port_out(uint32_t port, T value);
};

// The entry through which MOV CRn and LMSW reach the control-register writer.
void i386_write_control_register(i386_t* cpu, uint32_t index, uint32_t value);

// Twelve characters, one per flag: V R N, the IOPL digit, O D I S Z A P C;
// "-" for a clear flag (TF is not shown). 202h gives "---0--I-----".
qel::string_t i386_format_flags(uint32_t eflags);

// Fills a segment record from a selector and the two dwords of its descriptor.
void descriptor_record_set(segment_record_t& record, uint16_t selector, uint32_t low, uint32_t high);

// The protected-mode entries of the handler code (see the members they reach).
int32_t i386_load_segment_flat(i386_t* cpu, uint32_t index, uint32_t selector);
int32_t i386_load_segment_paged(i386_t* cpu, uint32_t index, uint32_t selector);
int32_t i386_software_interrupt_flat(i386_t* cpu, uint32_t vector);
int32_t i386_software_interrupt_paged(i386_t* cpu, uint32_t vector);
uint32_t i386_lar_flat(i386_t* cpu, uint32_t selector);
uint32_t i386_lar_paged(i386_t* cpu, uint32_t selector);
uint64_t i386_lsl_flat(i386_t* cpu, uint32_t selector);
uint64_t i386_lsl_paged(i386_t* cpu, uint32_t selector);
uint32_t i386_verify_segment_flat(i386_t* cpu, uint32_t selector, uint32_t write);
uint32_t i386_verify_segment_paged(i386_t* cpu, uint32_t selector, uint32_t write);
int32_t i386_far_jump_paged(i386_t* cpu, uint32_t selector, uint32_t offset);
int32_t i386_far_jump_flat32(i386_t* cpu, uint32_t selector, uint32_t offset);
int32_t i386_far_jump_flat16(i386_t* cpu, uint32_t selector, uint32_t offset);
int32_t i386_far_call32_paged(i386_t* cpu, uint32_t selector, uint32_t offset);
int32_t i386_far_call16_paged(i386_t* cpu, uint32_t selector, uint32_t offset);
int32_t i386_far_call32_flat(i386_t* cpu, uint32_t selector, uint32_t offset);
int32_t i386_far_call16_flat(i386_t* cpu, uint32_t selector, uint32_t offset);
int32_t i386_far_return32_paged(i386_t* cpu, uint32_t count);
int32_t i386_far_return16_paged(i386_t* cpu, uint32_t count);
int32_t i386_far_return32_flat(i386_t* cpu, uint32_t count);
int32_t i386_far_return16_flat(i386_t* cpu, uint32_t count);
int32_t i386_iret32_paged(i386_t* cpu);
int32_t i386_iret16_paged(i386_t* cpu);
int32_t i386_iret32_flat(i386_t* cpu);
int32_t i386_iret16_flat(i386_t* cpu);
int32_t i386_enter32_paged(i386_t* cpu, uint32_t size, uint32_t level);
int32_t i386_enter16_paged(i386_t* cpu, uint32_t size, uint32_t level);
int32_t i386_enter32_flat(i386_t* cpu, uint32_t size, uint32_t level);
int32_t i386_enter16_flat(i386_t* cpu, uint32_t size, uint32_t level);

// --- Guarded entries ---------------------------------------------------------------------

template <typename R, typename F>
R i386_t::guarded(R failure, F&& body) noexcept {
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
bool i386_t::guarded_void(F&& body) noexcept {
    return guarded(false, [&] {
        body();
        return true;
    });
}

} // namespace i386
