// Register access for the DOS services: 8-bit halves and 16-bit words of the
// general registers (0 = AX, 1 = CX, 2 = DX, 3 = BX, ...), and real-mode
// segment loads.
#pragma once

#include <cstdint>

#include "i386/i386.h"

namespace dos_registers {

// General registers by number.
constexpr unsigned ax = 0, cx = 1, dx = 2, bx = 3, sp = 4, bp = 5, si = 6, di = 7;

inline uint8_t reg8(const i386::i386_t& c, unsigned r, bool high) {
    return uint8_t(c.regs[r] >> (high ? 8 : 0));
}
inline void set_reg8(i386::i386_t& c, unsigned r, bool high, uint8_t v) {
    const unsigned shift = high ? 8 : 0;
    c.regs[r] = (c.regs[r] & ~(0xFFu << shift)) | uint32_t(v) << shift;
}
inline uint16_t reg16(const i386::i386_t& c, unsigned r) {
    return uint16_t(c.regs[r]);
}
inline void set_reg16(i386::i386_t& c, unsigned r, uint16_t v) {
    c.regs[r] = (c.regs[r] & 0xFFFF0000u) | v;
}
inline uint8_t high(const i386::i386_t& c, unsigned r) {
    return reg8(c, r, true);
}
inline uint8_t low(const i386::i386_t& c, unsigned r) {
    return reg8(c, r, false);
}
inline void set_high(i386::i386_t& c, unsigned r, uint8_t v) {
    set_reg8(c, r, true, v);
}
inline void set_low(i386::i386_t& c, unsigned r, uint8_t v) {
    set_reg8(c, r, false, v);
}
inline void set16(i386::i386_t& c, unsigned r, uint16_t v) {
    set_reg16(c, r, v);
}
inline void set_segment(i386::i386_t& c, unsigned index, uint16_t selector) {
    c.segs[index].selector = selector;
    c.segs[index].base = uint32_t(selector) * 16;
}

} // namespace dos_registers
