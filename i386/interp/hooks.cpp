// The debugging hooks: the entries of hook tables 4 and 5 (EIP trace ring,
// execution profile, register-snapshot history, instruction trace and the
// per-instruction callback), the opcode trap, and the operations that arm
// them (set_hook, enable_profile, enable_history).
//
// The hook tables are used only while hook_type is non-zero, so the hooks
// cost nothing when they are off. The two hooks that are switched on alone
// most often, the EIP ring (type exactly 1) and the profile (exactly 2), have
// entries of their own that do one store each; every other combination goes
// through the breakpoint entry, which serves each bit that is set.
#include "i386/interp/hooks.h"

#include <algorithm>

#include "i386/i386.h"
#include "i386/interp/flat.h"
#include "i386/interp/table_builder.h"

namespace i386::interp {

namespace {

constexpr uint32_t hook_bit_eip_ring = 0x01;
constexpr uint32_t hook_bit_profile = 0x02;
constexpr uint32_t hook_bit_snapshots = 0x04;
constexpr uint32_t hook_bit_instruction_trace = 0x08;

// A 32-bit-code record of the EIP ring carries bit 31; a 16-bit one is the IP.
constexpr uint32_t ring_code32 = 0x80000000u;

// EIP of the instruction at the dispatch: both models keep it only in the
// host position (the paged model through its origin).
template <bool Flat>
inline uint32_t entry_eip(const cpu_state_t* cpu, const uint8_t* start) {
    if constexpr (Flat)
        return flat_eip(cpu, start);
    else
        return eip_at(cpu, start);
}

inline uint32_t ring_record(uint32_t eip, bool code32) {
    return code32 ? eip | ring_code32 : eip & 0xFFFF;
}

// Counter of an EIP: executions x 2, and in bit 0 whether the last one was
// 32-bit code. EIPs beyond the profile are not counted.
inline void count_execution(uint32_t* counters, uint32_t count, uint32_t eip, bool code32) {
    if (eip < count) counters[eip] = ((counters[eip] + 2) & ~1u) | (code32 ? 1u : 0u);
}

// What the breakpoint entry records for the bits of hook_type. False when the
// host failed while tracing (the message is in pending_error).
bool record_hooks(i386_t* cpu, uint32_t eip, bool code32) {
    const uint32_t type = cpu->hook_type;
    bool recorded = false;
    if ((type & hook_bit_eip_ring) && !cpu->history_eips.empty()) {
        const size_t mask = cpu->history_eips.size() - 1;
        cpu->history_eips[cpu->history_next & mask] = ring_record(eip, code32);
        recorded = true;
    }
    if ((type & hook_bit_snapshots) && !cpu->history_snapshots.empty()) {
        const size_t mask = cpu->history_snapshots.size() - 1;
        register_file_t& snapshot = cpu->history_snapshots[cpu->history_next & mask];
        snapshot = static_cast<const register_file_t&>(*cpu);
        snapshot.eip = eip;
        recorded = true;
    }
    // Both rings (only one is ever sized) advance with one write counter.
    if (recorded) cpu->history_next += 1;
    if (type & hook_bit_profile)
        count_execution(cpu->profile_counts.data(), static_cast<uint32_t>(cpu->profile_counts.size()), eip,
                        code32);
    if ((type & hook_bit_instruction_trace) && cpu->trace_remaining != 0) {
        // A trace line shows the registers and the instruction about to run,
        // when the cpu channel is set to trace.
        if (cpu->log_cpu && cpu->log_cpu->level >= 2) {
            const bool done = cpu->guarded_void([&] {
                const qel::string_t line = cpu->format_registers(*cpu, eip);
                cpu->log_cpu->output(line.c_str());
            });
            if (!done) {
                if (!cpu->pending_error.empty()) return false;
                // A diagnostic never raises a guest exception.
                cpu->pending_vector = cpu->pending_error_code = 0;
            }
        }
        if (cpu->trace_remaining > 0 && --cpu->trace_remaining == 0)
            cpu->set_hook(cpu->hook_type & ~hook_bit_instruction_trace);
    }
    return true;
}

// Continues at `eip` after a callback moved it: the stop check, then the
// dispatch there.
template <bool Flat>
I386_HANDLER(continue_at_eip) {
    if constexpr (Flat)
        I386_TAIL(flat_check_stop_and_dispatch);
    else
        I386_TAIL(check_stop_and_dispatch);
}

// Hook type exactly 1: one record in the EIP ring.
template <bool Flat, bool Code32>
I386_HANDLER(hook_trace) {
    uint32_t& next = object_of(cpu)->history_next;
    static_cast<uint32_t*>(cpu->hook_buffer)[next & cpu->hook_buffer_limit] =
        ring_record(entry_eip<Flat>(cpu, start), Code32);
    next += 1;
    I386_JUMP(as_handler(cpu->base_dispatch_table[op])(I386_ARGS));
}

// Hook type exactly 2: one count in the profile.
template <bool Flat, bool Code32>
I386_HANDLER(hook_profile) {
    count_execution(static_cast<uint32_t*>(cpu->hook_buffer), cpu->hook_buffer_limit,
                    entry_eip<Flat>(cpu, start), Code32);
    I386_JUMP(as_handler(cpu->base_dispatch_table[op])(I386_ARGS));
}

// Every other hook type (the breakpoint entry): the per-instruction callback,
// then the records of each bit. When the callback moves EIP the instruction is not executed: its
// unit goes back, nothing is recorded for it, and the run continues (or
// stops) at the new EIP.
template <bool Flat>
I386_HANDLER(hook_breakpoint) {
    const uint32_t eip = entry_eip<Flat>(cpu, start);
    if (cpu->instruction_callback) {
        cpu->eip = eip;
        sync_counters(cpu, word);
        const uint64_t number = cpu->instruction_count - 1;
        const uint32_t moved =
            cpu->guarded(0u, [&] { return cpu->instruction_callback(object_of(cpu), eip, number); });
        if constexpr (!Flat) anchor_eip(cpu, cpu->eip, start);
        if (cpu->pending_vector) [[unlikely]]
            I386_TAIL(exit_with_exception);
        table = cpu->dispatch_table;
        if (moved) {
            word = static_cast<uint32_t>(budget_of(word) + 1);
            I386_TAIL(continue_at_eip<Flat>);
        }
    }
    const bool code32 = Flat || cpu->code_mask == 0xFFFFFFFFu;
    if (!record_hooks(object_of(cpu), eip, code32)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    // The end of an instruction trace may have switched the hooks off.
    table = cpu->dispatch_table;
    I386_JUMP(as_handler(cpu->base_dispatch_table[op])(I386_ARGS));
}

// The opcode trap of a handler set. The callback sees EIP at the instruction
// (its first prefix when the trapped word follows prefixes); when it moves EIP
// the instruction is replaced by what the callback did, at the cost of its
// unit.
template <unsigned SetId>
I386_HANDLER(hook_opcode_trap) {
    constexpr bool flat = SetId >= 4;
    cpu->trap_count += 1;
    if (cpu->trap_callback) {
        const uint32_t eip = entry_eip<flat>(cpu, start);
        cpu->eip = eip;
        sync_counters(cpu, word);
        const uint32_t moved =
            cpu->guarded(0u, [&] { return cpu->trap_callback(object_of(cpu), eip, op & 0xFFFF); });
        if constexpr (!flat) anchor_eip(cpu, cpu->eip, start);
        if (cpu->pending_vector) [[unlikely]]
            I386_TAIL(exit_with_exception);
        table = cpu->dispatch_table;
        if (moved) I386_TAIL(continue_at_eip<flat>);
    }
    const handler_fn* set = handler_set_table(SetId);
    if (!set) [[unlikely]]
        I386_TAIL(unimplemented_opcode);
    I386_JUMP(set[op](I386_ARGS));
}

} // namespace

hook_entries_t hook_entries_for(const i386_t* cpu, uint32_t type) {
    // The dedicated entries write through hook_buffer without a size check:
    // they are chosen only when their vector exists.
    const bool ring = type == hook_bit_eip_ring && !cpu->history_eips.empty();
    const bool profile = type == hook_bit_profile && !cpu->profile_counts.empty();
    if (cpu->flat) {
        // Flat code is always 32-bit: one entry serves both tables.
        const handler_fn entry = ring      ? &hook_trace<true, true>
                                 : profile ? &hook_profile<true, true>
                                           : &hook_breakpoint<true>;
        return {entry, entry};
    }
    if (ring) return {&hook_trace<false, true>, &hook_trace<false, false>};
    if (profile) return {&hook_profile<false, true>, &hook_profile<false, false>};
    return {&hook_breakpoint<false>, &hook_breakpoint<false>};
}

handler_fn opcode_trap_entry(unsigned set_id) {
    static constexpr handler_fn entries[handler_set_count] = {&hook_opcode_trap<0>, &hook_opcode_trap<1>,
                                                              &hook_opcode_trap<2>, &hook_opcode_trap<3>,
                                                              &hook_opcode_trap<4>, &hook_opcode_trap<5>};
    return set_id < handler_set_count ? entries[set_id] : nullptr;
}

} // namespace i386::interp

namespace i386 {

void i386_t::set_hook(uint32_t type) {
    const uint32_t old = hook_type;
    hook_type = type;
    if (type) {
        if (type == 0x02 && !profile_counts.empty()) {
            hook_buffer = profile_counts.data();
            hook_buffer_limit = static_cast<uint32_t>(profile_counts.size());
        } else if (type == 0x01 && !history_eips.empty()) {
            hook_buffer = history_eips.data();
            hook_buffer_limit = static_cast<uint32_t>(history_eips.size() - 1);
        }
        const interp::hook_entries_t entries = interp::hook_entries_for(this, type);
        std::fill(std::begin(dispatch_tables[4]), std::end(dispatch_tables[4]),
                  interp::as_entry(entries.code32));
        std::fill(std::begin(dispatch_tables[5]), std::end(dispatch_tables[5]),
                  interp::as_entry(entries.code16));
    }
    if ((old != 0) != (type != 0)) update_dispatch();
}

void i386_t::enable_profile(uint32_t counters) {
    if (!profile_counts.empty()) return;
    profile_counts.assign(counters, 0u);
    set_hook(hook_type | interp::hook_bit_profile);
}

void i386_t::enable_history(uint32_t size, bool full) {
    // The rings are indexed with a mask, so their size is a power of two
    // (counted in 64 bits: sizes above 2^31 round up to 2^32).
    uint64_t records = 0;
    if (size) {
        records = 1;
        while (records < size)
            records <<= 1;
    }
    register_file_t fresh;
    fresh.reset_registers();
    history_snapshots.resize(full ? records : 0, fresh);
    history_eips.resize(full ? 0 : records, 0u);
    const uint32_t kept = hook_type & ~(interp::hook_bit_eip_ring | interp::hook_bit_snapshots);
    set_hook(kept | (records == 0 ? 0 : full ? interp::hook_bit_snapshots : interp::hook_bit_eip_ring));
}

} // namespace i386
