// The out-of-line half of the flat sets: accesses that leave a page or wrap
// at 4 GB, instruction bytes in a page not yet tested, and the dispatch at a
// position whose page has not been tested.
#include "i386/interp/flat.h"

namespace i386::interp {

namespace {

// The opcode word of "no instruction executed yet in this run" (as in the run
// loop): the budget exit then keeps the interrupt shadow.
constexpr uint32_t no_instruction = 0x10000;

// The host position of a linear address: positions past the window's end (or
// before its start, after a relative jump across 0) are taken modulo 4 GB.
// Moves `start` along, so cursor - start still counts the bytes consumed.
inline void wrap_position(const cpu_state_t* cpu, const uint8_t*& start, const uint8_t*& cursor,
                          uint32_t& linear) {
    linear = flat_eip(cpu, cursor);
    const uint8_t* at = cpu->flat_window + linear;
    if (at != cursor) {
        start = host_offset(start, reinterpret_cast<intptr_t>(at) - reinterpret_cast<intptr_t>(cursor));
        cursor = at;
    }
}

} // namespace

__attribute__((preserve_most)) uint64_t flat_load_slow(cpu_state_t* cpu, uint32_t linear, unsigned bytes) {
    uint32_t missing;
    if (cpu->flat_find_uncommitted(linear, bytes, missing)) {
        cpu->flat_access_fault(missing, false);
        return flat_load_fault;
    }
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i)
        v |= uint32_t(cpu->flat_window[uint32_t(linear + i)]) << (8 * i);
    return v;
}

__attribute__((preserve_most)) bool flat_store_slow(cpu_state_t* cpu, uint32_t linear, unsigned bytes,
                                                    uint32_t value) {
    if (!flat_writable_slow(cpu, linear, bytes)) return false;
    for (unsigned i = 0; i < bytes; ++i)
        cpu->flat_window[uint32_t(linear + i)] = uint8_t(value >> (8 * i));
    return true;
}

__attribute__((preserve_most)) bool flat_writable_slow(cpu_state_t* cpu, uint32_t linear, unsigned bytes) {
    uint32_t missing;
    if (cpu->flat_find_uncommitted(linear, bytes, missing)) {
        cpu->flat_access_fault(missing, true);
        return false;
    }
    return true;
}

__attribute__((preserve_most)) uint64_t flat_fetch_slow(cpu_state_t* cpu, uint64_t offset, unsigned bytes) {
    uint64_t result = 0;
    for (unsigned i = 0; i < bytes; ++i) {
        const uint64_t at = offset + i;
        const uint32_t linear = static_cast<uint32_t>(at);
        if (!cpu->flat_committed[linear >> 12]) {
            cpu->flat_access_fault(linear, false);
            return flat_fetch_fault;
        }
        result |= uint64_t(cpu->flat_window[linear]) << (8 * i);
        if (at >= flat_window_size) result |= flat_fetch_wrapped;
    }
    return result;
}

I386_HANDLER(flat_dispatch_slow) {
    uint32_t linear;
    wrap_position(cpu, start, cursor, linear);
    start = cursor;
    if (!cpu->flat_committed[linear >> 12]) [[unlikely]] {
        cpu->flat_access_fault(linear, false);
        I386_TAIL(exit_with_exception);
    }
    if ((linear & guest_page_mask) != guest_page_mask) {
        op = load_le<2>(cursor);
        cursor += 2;
        I386_JUMP(as_handler(table[op])(I386_ARGS));
    }
    // The opcode word straddles two pages (or the 4 GB end).
    const uint32_t first = *cursor;
    const uint32_t next = linear + 1;
    if (!cpu->flat_committed[next >> 12]) {
        // A one-byte instruction runs without the byte after it; the fault,
        // if any, belongs to the next instruction. Its handler steps the
        // cursor back onto that byte.
        if (cpu->one_byte_opcodes[first]) {
            op = first;
            cursor += 2;
            I386_JUMP(as_handler(table[op])(I386_ARGS));
        }
        cpu->flat_access_fault(next, false);
        I386_TAIL(exit_with_exception);
    }
    op = first | (uint32_t(cpu->flat_window[next]) << 8);
    if (next == 0) {
        // Across the 4 GB end: the instruction goes on at linear 1.
        start = host_offset(cpu->flat_window, -1);
        cursor = cpu->flat_window + 1;
    } else {
        cursor += 2;
    }
    I386_JUMP(as_handler(table[op])(I386_ARGS));
}

I386_HANDLER(flat_dispatch_checked) {
    if (charge_unit_spent(word)) [[unlikely]]
        I386_TAIL(exit_budget);
    start = cursor;
    I386_TAIL(flat_dispatch_slow);
}

I386_HANDLER(flat_check_stop_and_dispatch) {
    cursor = cpu->flat_window + cpu->eip;
    if (!cpu->keep_running) {
        start = cursor;
        I386_TAIL(exit_budget);
    }
    I386_TAIL(flat_dispatch_checked);
}

__attribute__((noinline)) uint32_t start_run_flat(cpu_state_t* cpu, int32_t budget) {
    if (cpu->flat_run_credit <= 0) [[unlikely]] {
        // The credit spent: the run moves to the last access outside it when
        // such accesses were more than a quarter of the instructions since
        // the credit was given. A thread's stack apart from its data then
        // does not take the run from the data whenever both are in use.
        const uint64_t missed = uint64_t(flat_run_move_after - cpu->flat_run_credit);
        const uint64_t executed = cpu->instruction_count - cpu->flat_run_credited_at;
        if (missed * 4 > executed && cpu->flat_committed[cpu->flat_run_missed >> 12])
            cpu->flat_run_around(cpu->flat_run_missed);
        cpu->flat_run_credit = flat_run_move_after;
        cpu->flat_run_credited_at = cpu->instruction_count;
    }
    return flat_check_stop_and_dispatch(static_cast<uint32_t>(budget), cpu->dispatch_table, nullptr, nullptr,
                                        cpu, no_instruction, 0);
}

} // namespace i386::interp
