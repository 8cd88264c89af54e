// IN and OUT with an immediate port (E4h-E7h) or the port in DX (ECh-EFh).
// The CPU's port operations apply the I/O permission rule and deliver the
// access whole to the handler of its first port; a refused access or an
// exception raised by a device leaves the instruction with the exception
// pending and the accumulator unchanged, so it restarts from its first byte.
#pragma once

#include "i386/interp/flat.h"
#include "i386/interp/handler_set.h"
#include "i386/interp/table_builder.h"

namespace i386::interp {

namespace port_io {

// The port operation of the set's memory model and the access width.
template <class S, unsigned Bits>
inline uint32_t port_in(cpu_state_t* cpu, uint32_t port) {
    if constexpr (S::flat) {
        if constexpr (Bits == 8) return cpu->port_in8_flat(port);
        else if constexpr (Bits == 16) return cpu->port_in16_flat(port);
        else return cpu->port_in32_flat(port);
    } else {
        if constexpr (Bits == 8) return cpu->port_in8_paged(port);
        else if constexpr (Bits == 16) return cpu->port_in16_paged(port);
        else return cpu->port_in32_paged(port);
    }
}

// Non-zero when an exception is pending.
template <class S, unsigned Bits>
inline int32_t port_out(cpu_state_t* cpu, uint32_t port, uint32_t value) {
    if constexpr (S::flat) {
        if constexpr (Bits == 8) return cpu->port_out8_flat(port, uint8_t(value));
        else if constexpr (Bits == 16) return cpu->port_out16_flat(port, uint16_t(value));
        else return cpu->port_out32_flat(port, value);
    } else {
        if constexpr (Bits == 8) return cpu->port_out8_paged(port, uint8_t(value));
        else if constexpr (Bits == 16) return cpu->port_out16_paged(port, uint16_t(value));
        else return cpu->port_out32_paged(port, value);
    }
}

// The port of an IN or OUT: DX, or the dispatch word's second byte.
template <bool FromDx>
inline uint32_t port_of(const cpu_state_t* cpu, uint32_t op) {
    if constexpr (FromDx) return cpu->regs[2] & 0xFFFF;
    else return (op >> 8) & 0xFF;
}

} // namespace port_io

// IN: Bits 8 for E4h/ECh, the operand size for E5h/EDh. The immediate forms
// take the port from the dispatch word's second byte; the DX forms are one
// byte long and step the cursor back over it.
template <class S, unsigned Bits, bool FromDx>
I386_HANDLER(in_handler) {
    if constexpr (FromDx) cursor -= 1;
    const uint32_t port = port_io::port_of<FromDx>(cpu, op);
    const uint32_t value = port_io::port_in<S, Bits>(cpu, port);
    if (cpu->pending_vector != 0) [[unlikely]]
        I386_TAIL(exit_with_exception);
    set_reg<Bits>(cpu, 0, value);
    I386_TAIL(next_instruction<S>);
}

template <class S, unsigned Bits, bool FromDx>
I386_HANDLER(out_handler) {
    if constexpr (FromDx) cursor -= 1;
    const uint32_t port = port_io::port_of<FromDx>(cpu, op);
    if (port_io::port_out<S, Bits>(cpu, port, get_reg<Bits>(cpu, 0)) != 0) [[unlikely]]
        I386_TAIL(exit_with_exception);
    I386_TAIL(next_instruction<S>);
}

template <class S>
void register_port_io(table_builder_t& b) {
    b.add_all(0xE4, &in_handler<S, 8, false>);
    b.add_all(0xE5, &in_handler<S, S::op_bits, false>);
    b.add_all(0xE6, &out_handler<S, 8, false>);
    b.add_all(0xE7, &out_handler<S, S::op_bits, false>);
    b.add_all(0xEC, &in_handler<S, 8, true>);
    b.add_all(0xED, &in_handler<S, S::op_bits, true>);
    b.add_all(0xEE, &out_handler<S, 8, true>);
    b.add_all(0xEF, &out_handler<S, S::op_bits, true>);
}

} // namespace i386::interp
