// Measuring a long-prefixed instruction against the 15-byte limit with the
// decoder of the trace disassembler, which knows the length of every opcode
// form. It runs only for instructions with five prefixes or more, which
// compiled code never contains.
#include "i386/interp/length_limit.h"

#include "i386/disasm.h"
#include "i386/interp/fetch.h"

namespace i386::interp {

namespace {

bool is_prefix(uint32_t byte, bool flat) {
    switch (byte) {
    case 0x26:
    case 0x2E:
    case 0x36:
    case 0x3E:
    case 0x66:
    case 0x67:
    case 0xF0:
    case 0xF2:
    case 0xF3: return true;
    case 0x64:
    case 0x65:
        // The flat sets serve FS and GS forms as opcode words of their own.
        return !flat;
    default: return false;
    }
}

} // namespace

length_verdict_t measure_instruction(cpu_state_t* cpu, const uint8_t* start, const uint8_t* cursor,
                                     unsigned table, bool flat) {
    const uint32_t prefixes = bytes_consumed(start, cursor);
    if (prefixes >= max_instruction_length) return length_verdict_t::too_long;
    // The bytes the rest may occupy within the limit.
    const uint32_t room = max_instruction_length - prefixes;
    uint8_t bytes[max_instruction_length];
    uint32_t available = 0;
    const uint32_t saved_cr2 = cpu->cr[2];
    const uint8_t* s = start;
    const uint8_t* c = cursor;
    while (available < room) {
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
        if (available == 0 && is_prefix(value, flat)) return length_verdict_t::fits;
        bytes[available++] = static_cast<uint8_t>(value);
    }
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
