// The emulated processor: i386::i386_t holds the complete state of one
// Pentium-class CPU (registers, run state, handler records, port map, dispatch
// tables) and, by memory model, either the software TLB with the physical page
// map (paged model) or a host window on the whole 4 GB linear space (flat model).
// The state the instruction handlers see is cpu_state_t (cpu_state.h); this
// header adds the machine's side: construction, the services of guest memory,
// ports, protected mode, debugging hooks and state dumps.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "i386/cpu_state.h"
#include "i386/fault_lines.h"

namespace qel {
class file_interface_t;
} // namespace qel

namespace i386 {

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

class i386_t : public cpu_state_t {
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

    // Resets every filled TLB entry.
    void flush_tlb();
    // MOV CRn and LMSW (index 0, 2, 3 or 4).
    void write_control_register(uint32_t index, uint32_t value);
    // Devices place views of RAM and their own records in the physical space.
    // Whole pages; ranges that leave RAM or the 4 GB space are refused.
    void map_ram(uint32_t physical, uint32_t size, uint32_t ram_offset);
    void map_mmio(uint32_t physical, uint32_t size, io_handler_t* record);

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

    // The host's access-violation filter, called from its signal handler
    // (it takes no lock, allocates nothing and writes with write(2)). A fault
    // in the 4 GB window of a flat object that is inside a run, met inside a
    // resume point (i386/fault_resume.h), is recorded as the guest's #PF and
    // resumed there: the call does not return. Otherwise false: the host
    // reports the crash. registers: the faulting thread's RAX, RCX, RDX, RBX,
    // RSP, RBP, RSI, RDI, R8-R15 (kept for the crash report).
    static bool handle_access_violation(uintptr_t fault_address, bool is_write, uintptr_t program_counter,
                                        const uint64_t* registers);
    // Adds (or removes) this object's window in the filter's lock-free list.
    void publish_flat_window(bool present);
    // Keeps flat_committed in step with the window (whole 4 KB pages, clamped
    // at the 4 GB end).
    void flat_mark_pages(uint64_t start, uint64_t size, bool committed);

    uint16_t ss_selector() const { return segs[seg_ss].selector; }
    uint16_t tr_selector() const { return segs[seg_tr].selector; }
    uint16_t fpu_tag_word() const;

    // The fault lines written to standard error and those only counted.
    fault_lines_t fault_lines;

    // --- Ports ---

    // Claims the first free record for a device ("Out of handlers!" and null
    // when none is left). The callbacks are taken from `callbacks`.
    io_handler_t* claim_io_handler(void* context, const io_handler_t& callbacks);

    // Throws GP(0) when the access is not allowed.
    void check_io_permission_flat(uint32_t port, uint32_t width);
    void check_io_permission_paged(uint32_t port, uint32_t width);
    // 0: the software interrupt is redirected to the virtual-8086 handler; 1: not.
    uint32_t redirection_bit(uint32_t vector);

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

    // --- Machine-side state ---

    std::map<uint32_t, host_block_t> linear_allocations; // paged model
    int64_t trace_remaining;
    uint32_t history_next;
    std::vector<register_file_t> history_snapshots;
    std::vector<uint32_t> history_eips;
    std::vector<uint32_t> profile_counts;
    // Physical pages whose unmapped read or write has been reported once.
    std::bitset<guest_page_count> unmapped_read_reported;
    std::bitset<guest_page_count> unmapped_write_reported;

private:
    friend class cpu_state_t;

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

// The CPU object whose state the handlers hand to a service (every
// cpu_state_t is the base of an i386_t).
inline i386_t* object_of(cpu_state_t* state) {
    return static_cast<i386_t*>(state);
}
inline const i386_t* object_of(const cpu_state_t* state) {
    return static_cast<const i386_t*>(state);
}

// Twelve characters, one per flag: V R N, the IOPL digit, O D I S Z A P C;
// "-" for a clear flag (TF is not shown). 202h gives "---0--I-----".
qel::string_t i386_format_flags(uint32_t eflags);

// Fills a segment record from a selector and the two dwords of its descriptor.
void descriptor_record_set(segment_record_t& record, uint16_t selector, uint32_t low, uint32_t high);

} // namespace i386
