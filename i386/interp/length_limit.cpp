// Measuring a long-prefixed instruction against the 15-byte limit with the
// decoder of the trace disassembler, which knows the length of every opcode
// form. It runs only for instructions with five prefixes or more, which
// compiled code never contains.
#include "i386/interp/length_limit.h"

#include "i386/disasm.h"
#include "i386/interp/fetch.h"

namespace i386::interp {

length_verdict_t measure_instruction(cpu_state_t* cpu, const uint8_t* start, const uint8_t* cursor,
                                     unsigned table, bool flat) {
    uint32_t prefixes = bytes_consumed(start, cursor);
    uint8_t bytes[max_instruction_length];
    uint32_t available = 0;
    const uint32_t saved_cr2 = cpu->cr[2];
    // Fetching the copies across a page end moves the EIP origin onto the
    // next page: the instruction itself has not moved, so it goes back.
    struct origin_guard_t {
        cpu_state_t* cpu;
        uint32_t origin;
        const uint8_t* low;
        uint64_t span;
        uintptr_t base;
        ~origin_guard_t() {
            cpu->eip_origin = origin;
            cpu->code_low = low;
            cpu->code_span = span;
            cpu->code_base = base;
        }
    } const origin_guard{cpu, cpu->eip_origin, cpu->code_low, cpu->code_span, cpu->code_base};
    const uint8_t* s = start;
    const uint8_t* c = cursor;
    // The prefixes that follow, each switching the table as its handler
    // would, then the rest in the room the limit leaves.
    for (;;) {
        if (prefixes >= max_instruction_length) return length_verdict_t::too_long;
        if (available == max_instruction_length - prefixes) break;
        uint32_t value;
        const bool ok = flat ? fetch<true, 1>(cpu, s, c, value) : fetch<false, 1>(cpu, s, c, value);
        if (!ok) {
            // The byte cannot be fetched: the instruction's own fetch of it
            // raises the fault when the instruction needs it.
            if (!cpu->pending_error.empty()) return length_verdict_t::failed;
            cpu->pending_vector = cpu->pending_error_code = 0;
            cpu->cr[2] = saved_cr2;
            break;
        }
        if (available == 0 && is_prefix_byte(value, flat)) {
            prefixes += 1;
            // Its handler raises #UD unless it is the 15th byte.
            if (value == 0x67 && flat)
                return prefixes >= max_instruction_length ? length_verdict_t::too_long : length_verdict_t::fits;
            if (value == 0x66) table ^= 1;
            if (value == 0x67) table ^= 2;
            continue;
        }
        bytes[available++] = static_cast<uint8_t>(value);
    }
    const uint32_t room = max_instruction_length - prefixes;
    // The prefixes already set the sizes: the table in force tells them (66h
    // and 67h switch tables), so the rest is decoded with those sizes.
    const uint8_t sizes = ((table & 1) ? 0 : disasm_operand32) | ((table & 2) ? 0 : disasm_address32);
    safe_buffer_t reader(bytes, available);
    try {
        i386_disassemble(reader, 0, sizes);
        return length_verdict_t::fits;
    } catch (const qel::safe_buffer_error_t&) {
        // Needs more than the bytes read: beyond the limit when all of them
        // were there, else a missing byte within the limit, which faults.
        return available == room ? length_verdict_t::too_long : length_verdict_t::fits;
    } catch (...) {
        return length_verdict_t::fits;
    }
}

} // namespace i386::interp
