// The x87 operations that have no single host instruction, the state save
// and restore, and the host rounding mode that follows the guest's rounding
// control.
//
// Every operation works on the CPU object's register stack: `fpu_regs` by
// physical number (ST(i) is fpu_regs[(fpu_top + i) & 7]), `fpu_valid`,
// `fpu_top`, `fpu_status` (TOP field kept clear) and `fpu_control`. None of
// them tests the tags of its operands, and none raises a guest exception:
// they only record exception flags and condition codes in the status word.
// A flag becomes #MF only at WAIT (fpu_wait_faults).
#pragma once

#include <xmmintrin.h>

#include <cstdint>

#include "i386/cpu_state.h"

namespace i386 {

// Status word bits.
namespace fpu_status_bits {
inline constexpr uint16_t ie = 0x0001; // invalid operation
inline constexpr uint16_t de = 0x0002; // denormal operand
inline constexpr uint16_t ze = 0x0004; // zero divide
inline constexpr uint16_t oe = 0x0008; // overflow
inline constexpr uint16_t ue = 0x0010; // underflow
inline constexpr uint16_t pe = 0x0020; // precision
inline constexpr uint16_t c0 = 0x0100;
inline constexpr uint16_t c1 = 0x0200;
inline constexpr uint16_t c2 = 0x0400;
inline constexpr uint16_t c3 = 0x4000;
} // namespace fpu_status_bits

// Puts the rounding control of `fpu_control` (bits 10-11: nearest, down, up,
// toward zero) into the host's MXCSR (bits 13-14); nothing else changes.
inline void sync_host_rounding(const cpu_state_t* cpu) {
    _mm_setcsr((_mm_getcsr() & ~0x6000u) | ((uint32_t(cpu->fpu_control) & 0x0C00u) << 3));
}

// Keeps the host's own MXCSR for the length of a run on this thread, so that
// a service called from inside the run can compute in the host's rounding
// mode (host_rounding_for_service_t). Runs nest (a service may run guest
// code); each level restores the one around it.
class run_host_rounding_t {
public:
    explicit run_host_rounding_t(uint32_t host_mxcsr);
    ~run_host_rounding_t();
    run_host_rounding_t(const run_host_rounding_t&) = delete;
    run_host_rounding_t& operator=(const run_host_rounding_t&) = delete;

private:
    uint32_t outer_;
    bool outer_valid_;
};

// Around a host service called from inside a run: the host's MXCSR of the
// run for the service, then the guest's rounding control again (from the
// control word as the service left it). Outside a run it changes nothing.
class host_rounding_for_service_t {
public:
    explicit host_rounding_for_service_t(const cpu_state_t* cpu);
    ~host_rounding_for_service_t();
    host_rounding_for_service_t(const host_rounding_for_service_t&) = delete;
    host_rounding_for_service_t& operator=(const host_rounding_for_service_t&) = delete;

private:
    const cpu_state_t* cpu_;
    bool active_;
};

// The WAIT check: an exception flag (bits 0-5) of the status word that the
// control word does not mask. The WAIT instruction raises #MF (vector 16)
// when this is true, and does nothing otherwise.
inline bool fpu_wait_faults(const cpu_state_t* cpu) {
    return (cpu->fpu_status & ~cpu->fpu_control & 0x3F) != 0;
}

// FNINIT: control 037Fh, status 0, TOP 0, every register empty (their
// contents stay); the host rounding follows.
void fpu_initialise(cpu_state_t* cpu);

// FNSTENV/FNSAVE (save) and FLDENV/FRSTOR (restore) of the environment (full
// false: 14 or 28 bytes) or the whole state (full true: 94 or 108 bytes) at
// a linear address, in the 16-bit or 32-bit layout, through the CPU's guest
// memory functions (software TLB or host window). 0 when done, -1 when a
// guest exception (or a host failure) is pending. A restore reads the whole
// image before it changes anything; a save initialises the unit only after
// the whole image is written. The register images keep each register's bits
// exactly (a NaN is not made quiet), so a save and a restore give back
// every value, MMX values included.
int32_t i386_fpu_save32_paged(cpu_state_t* cpu, uint32_t linear, bool full);
int32_t i386_fpu_save16_paged(cpu_state_t* cpu, uint32_t linear, bool full);
int32_t i386_fpu_save32_flat(cpu_state_t* cpu, uint32_t linear, bool full);
int32_t i386_fpu_save16_flat(cpu_state_t* cpu, uint32_t linear, bool full);
int32_t i386_fpu_restore32_paged(cpu_state_t* cpu, uint32_t linear, bool full);
int32_t i386_fpu_restore16_paged(cpu_state_t* cpu, uint32_t linear, bool full);
int32_t i386_fpu_restore32_flat(cpu_state_t* cpu, uint32_t linear, bool full);
int32_t i386_fpu_restore16_flat(cpu_state_t* cpu, uint32_t linear, bool full);

// The function instructions of D9 F0-FF that do not map onto one host
// operation. Each reads its operands from the stack, stores its results,
// pushes or pops as the instruction does and merges its flags and condition
// codes into the status word.
void fpu_f2xm1(cpu_state_t* cpu);
void fpu_fyl2x(cpu_state_t* cpu);
void fpu_fptan(cpu_state_t* cpu);
void fpu_fpatan(cpu_state_t* cpu);
void fpu_fxtract(cpu_state_t* cpu);
void fpu_fprem1(cpu_state_t* cpu);
void fpu_fprem(cpu_state_t* cpu);
void fpu_fyl2xp1(cpu_state_t* cpu);
void fpu_fsincos(cpu_state_t* cpu);
void fpu_frndint(cpu_state_t* cpu);
void fpu_fscale(cpu_state_t* cpu);
void fpu_fsin(cpu_state_t* cpu);
void fpu_fcos(cpu_state_t* cpu);

} // namespace i386
