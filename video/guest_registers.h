// The guest's 8- and 16-bit registers as the BIOS services read and write
// them: AL-BL are byte 0 and AH-BH byte 1 of registers 0-3; the 16-bit forms
// keep the upper half of the 32-bit register.
#pragma once

#include <cstdint>

#include "i386/i386.h"

namespace guest_regs {

enum reg16_t : uint32_t { ax = 0, cx = 1, dx = 2, bx = 3, sp = 4, bp = 5, si = 6, di = 7 };

inline uint16_t get16(const i386::i386_t& cpu, reg16_t r) { return uint16_t(cpu.regs[r]); }
inline void set16(i386::i386_t& cpu, reg16_t r, uint16_t v) { cpu.regs[r] = (cpu.regs[r] & 0xFFFF0000u) | v; }
inline uint8_t low(const i386::i386_t& cpu, reg16_t r) { return uint8_t(cpu.regs[r]); }
inline uint8_t high(const i386::i386_t& cpu, reg16_t r) { return uint8_t(cpu.regs[r] >> 8); }
inline void set_low(i386::i386_t& cpu, reg16_t r, uint8_t v) { cpu.regs[r] = (cpu.regs[r] & ~0xFFu) | v; }
inline void set_high(i386::i386_t& cpu, reg16_t r, uint8_t v) { cpu.regs[r] = (cpu.regs[r] & ~0xFF00u) | uint32_t(v) << 8; }

} // namespace guest_regs
