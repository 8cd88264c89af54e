// The x87 instructions (D8h-DFh) in every handler set.
//
// The registers are host doubles (i386/x87_formats.h): arithmetic is one host
// operation in the guest's rounding mode (MXCSR carries it during a run), in
// double precision, or in single precision when the control word's
// precision bit 9 is clear. Only ZE (from the divisions) and the flags of the
// function operations (i386/x87_kernels.h) are ever recorded; invalid
// operations, overflow and inexact results give the IEEE result silently.
// The stack is never checked for overflow or underflow: a push overwrites,
// an empty register reads as whatever it holds. #MF comes only from WAIT.
//
// Register forms (mod 3) have one handler per opcode and ModRM byte, with
// the register index a constant. Memory forms have one stub per
// effective-address form, shared by the eight words of the form, which
// enters the body of its reg field. Loads complete their reads before they
// push, stores their writes before they pop, so a faulting access leaves the
// unit as it was and the instruction restarts from its first byte.
// Register moves copy bits (never through a conversion), so MMX values that
// look like NaNs pass unchanged.
#pragma once

#include <emmintrin.h>

#include <bit>
#include <cstring>

#include "i386/interp/flat.h"
#include "i386/interp/handler_set.h"
#include "i386/interp/modrm_routes.h"
#include "i386/interp/table_builder.h"
#include "i386/interp/wide_operands.h"
#include "i386/opcode_map.h"
#include "i386/x87_formats.h"
#include "i386/x87_kernels.h"

namespace i386::interp {

namespace x87_detail {

using namespace ::i386::fpu_status_bits;

// --- The register stack -----------------------------------------------------

inline unsigned st_physical(const cpu_state_t* cpu, unsigned i) {
    return (cpu->fpu_top + i) & 7;
}
inline double st(const cpu_state_t* cpu, unsigned i) {
    return cpu->fpu_regs[st_physical(cpu, i)];
}
inline uint64_t st_bits(const cpu_state_t* cpu, unsigned i) {
    uint64_t b;
    std::memcpy(&b, &cpu->fpu_regs[st_physical(cpu, i)], 8);
    return b;
}
inline void set_st_bits(cpu_state_t* cpu, unsigned i, uint64_t b) {
    std::memcpy(&cpu->fpu_regs[st_physical(cpu, i)], &b, 8);
}
inline void set_st(cpu_state_t* cpu, unsigned i, double v) {
    cpu->fpu_regs[st_physical(cpu, i)] = v;
}
inline void mark_valid(cpu_state_t* cpu, unsigned i) {
    cpu->fpu_valid |= uint8_t(1u << st_physical(cpu, i));
}
inline void push_bits(cpu_state_t* cpu, uint64_t b) {
    cpu->fpu_top = (cpu->fpu_top - 1) & 7;
    set_st_bits(cpu, 0, b);
    mark_valid(cpu, 0);
}
inline void push(cpu_state_t* cpu, double v) {
    push_bits(cpu, std::bit_cast<uint64_t>(v));
}
inline void pop(cpu_state_t* cpu) {
    cpu->fpu_valid &= uint8_t(~(1u << cpu->fpu_top));
    cpu->fpu_top = (cpu->fpu_top + 1) & 7;
}
inline uint16_t status_word(const cpu_state_t* cpu) {
    return uint16_t(cpu->fpu_status | (uint32_t(cpu->fpu_top) << 11));
}

// --- Arithmetic ---------------------------------------------------------------

// The operation of reg field /0, /1, /4-/7 on ST(0) and a source: add,
// multiply, subtract, reverse subtract, divide, reverse divide. The DC and DE
// register forms store into ST(i) the same expression with the source being
// ST(i). Precision bit 9 clear: both operands are rounded to single and the
// operation is done in single precision. A divisor that compares equal to
// zero in that precision (or is unordered) records ZE.
template <typename T>
inline T operate_in(unsigned reg, T a, T b, bool& zero_divide) {
    switch (reg) {
    case 0: return a + b;
    case 1: return a * b;
    case 4: return a - b;
    case 5: return b - a;
    case 6: zero_divide = !(b < T(0) || b > T(0)); return a / b;
    default: zero_divide = !(a < T(0) || a > T(0)); return b / a;
    }
}

template <unsigned Reg>
inline double operate(cpu_state_t* cpu, double st0, double source) {
    bool zero_divide = false;
    double result;
    if (cpu->fpu_control & 0x200) [[likely]] {
        result = operate_in<double>(Reg, st0, source, zero_divide);
    } else {
        // The narrowing conversions round by MXCSR, i.e. by the guest's RC.
        result = double(operate_in<float>(Reg, float(st0), float(source), zero_divide));
    }
    if constexpr (Reg >= 6)
        if (zero_divide) [[unlikely]]
            cpu->fpu_status |= ze;
    return result;
}

inline double square_root(const cpu_state_t* cpu, double x) {
    if (x < 0) return x87::double_of(x87::default_nan);
    if (cpu->fpu_control & 0x200) return _mm_cvtsd_f64(_mm_sqrt_sd(_mm_set_sd(x), _mm_set_sd(x)));
    const __m128 f = _mm_set_ss(float(x));
    return double(_mm_cvtss_f32(_mm_sqrt_ss(f)));
}

// --- Comparisons ----------------------------------------------------------------

// C3 C2 C0 of ST(0) against a source: greater 000, less 001, equal 100,
// unordered 111. Ordered and unordered comparisons are the same here: no
// comparison records IE.
inline uint16_t compare_codes(double a, double b) {
    if (a > b) return 0;
    if (a < b) return c0;
    if (a == b) return c3;
    return c3 | c2 | c0;
}
inline void set_compare(cpu_state_t* cpu, double a, double b) {
    cpu->fpu_status = uint16_t((cpu->fpu_status & 0xBAFF) | compare_codes(a, b));
}
// The same into EFLAGS: ZF, PF, CF as C3, C2, C0; OF, SF and AF cleared.
inline void set_compare_eflags(cpu_state_t* cpu, double a, double b) {
    const uint16_t codes = compare_codes(a, b);
    uint8_t lahf = uint8_t(flags_status(cpu) & ~(flag_sf | flag_zf | flag_af | flag_pf | flag_cf));
    if (codes & c3) lahf |= flag_zf;
    if (codes & c2) lahf |= flag_pf;
    if (codes & c0) lahf |= flag_cf;
    set_flag_bytes(cpu, 0, lahf);
}

inline void examine(cpu_state_t* cpu) {
    const uint64_t b = st_bits(cpu, 0);
    const uint64_t exponent = b & x87::exponent_mask, fraction = b & x87::fraction_mask;
    uint16_t codes;
    if (!(cpu->fpu_valid & (1u << cpu->fpu_top)))
        codes = c3 | c0; // empty
    else if (exponent == 0)
        codes = fraction ? (c3 | c2) : c3; // denormal, zero
    else if (exponent != x87::exponent_mask)
        codes = c2; // normal
    else
        codes = fraction ? c0 : (c2 | c0); // NaN, infinity
    if (b & x87::sign_bit) codes |= c1;
    cpu->fpu_status = uint16_t((cpu->fpu_status & ~(c3 | c2 | c1 | c0)) | codes);
}

// FCMOVcc: DA rows 0-3 below, equal, below or equal, unordered; DB rows the
// negations.
inline bool fcmov_condition(const cpu_state_t* cpu, unsigned opcode, unsigned row) {
    const uint8_t f = flags_status(cpu);
    bool holds;
    switch (row) {
    case 0: holds = f & flag_cf; break;
    case 1: holds = f & flag_zf; break;
    case 2: holds = f & (flag_cf | flag_zf); break;
    default: holds = f & flag_pf; break;
    }
    return opcode == 0xDA ? holds : !holds;
}

// The constants of D9 E8-EE as doubles; they do not depend on the rounding.
inline constexpr uint64_t constants[7] = {
    0x3FF0000000000000ull, // 1.0
    0x400A934F0979A371ull, // log2 10
    0x3FF71547652B82FEull, // log2 e
    0x400921FB54442D18ull, // pi
    0x3FD34413509F79FFull, // log10 2
    0x3FE62E42FEFA39EFull, // ln 2
    0x0000000000000000ull, // +0.0
};

// The function instructions of D9 F0-FF that are carried out by a kernel.
using function_kernel_t = void (*)(cpu_state_t*);
inline function_kernel_t d9_function(unsigned modrm) {
    switch (modrm) {
    case 0xF0: return &fpu_f2xm1;
    case 0xF1: return &fpu_fyl2x;
    case 0xF2: return &fpu_fptan;
    case 0xF3: return &fpu_fpatan;
    case 0xF4: return &fpu_fxtract;
    case 0xF5: return &fpu_fprem1;
    case 0xF8: return &fpu_fprem;
    case 0xF9: return &fpu_fyl2xp1;
    case 0xFB: return &fpu_fsincos;
    case 0xFC: return &fpu_frndint;
    case 0xFD: return &fpu_fscale;
    case 0xFE: return &fpu_fsin;
    default: return &fpu_fcos;
    }
}

// A register form the unit executes (mod 3); the others are #UD in the
// description of the opcode map.
inline constexpr bool register_form_built(unsigned opcode, unsigned modrm) {
    const unsigned row = (modrm >> 3) & 7;
    switch (opcode) {
    case 0xD8: return true;
    case 0xD9:
        if (row <= 1) return true;
        if (modrm == 0xD0) return true;
        if (modrm == 0xE0 || modrm == 0xE1 || modrm == 0xE4 || modrm == 0xE5) return true;
        return (modrm >= 0xE8 && modrm <= 0xEE) || modrm >= 0xF0;
    case 0xDA: return row <= 3 || modrm == 0xE9;
    case 0xDB: return row <= 3 || modrm == 0xE2 || modrm == 0xE3 || row == 5 || row == 6;
    case 0xDC: return row != 2 && row != 3;
    case 0xDD: return row == 0 || (row >= 2 && row <= 5);
    case 0xDE: return row != 2 && (row != 3 || modrm == 0xD9);
    default: return modrm == 0xE0 || row == 5 || row == 6;
    }
}

// The register form: every operand a constant of the handler.
template <unsigned Opcode, unsigned ModRM>
inline void execute_register(cpu_state_t* cpu) {
    constexpr unsigned row = (ModRM >> 3) & 7, i = ModRM & 7;
    if constexpr (Opcode == 0xD8) {
        if constexpr (row == 2 || row == 3) {
            set_compare(cpu, st(cpu, 0), st(cpu, i));
            if constexpr (row == 3) pop(cpu);
            mark_valid(cpu, 0);
        } else {
            set_st(cpu, 0, operate<row>(cpu, st(cpu, 0), st(cpu, i)));
            mark_valid(cpu, 0);
        }
    } else if constexpr (Opcode == 0xDC || Opcode == 0xDE) {
        if constexpr (Opcode == 0xDE && ModRM == 0xD9) {
            set_compare(cpu, st(cpu, 0), st(cpu, 1));
            pop(cpu);
            pop(cpu);
        } else {
            set_st(cpu, i, operate<row>(cpu, st(cpu, 0), st(cpu, i)));
            mark_valid(cpu, i);
            if constexpr (Opcode == 0xDE) pop(cpu);
        }
    } else if constexpr (Opcode == 0xD9) {
        if constexpr (row == 0) {
            push_bits(cpu, st_bits(cpu, i));
        } else if constexpr (row == 1) {
            const uint64_t a = st_bits(cpu, 0), b = st_bits(cpu, i);
            set_st_bits(cpu, 0, b);
            set_st_bits(cpu, i, a);
        } else if constexpr (ModRM == 0xD0) {
            // FNOP
        } else if constexpr (ModRM == 0xE0 || ModRM == 0xE1) {
            const uint64_t b = st_bits(cpu, 0);
            set_st_bits(cpu, 0, ModRM == 0xE0 ? (b ^ x87::sign_bit) : (b & ~x87::sign_bit));
            cpu->fpu_status &= ~c1;
        } else if constexpr (ModRM == 0xE4) {
            set_compare(cpu, st(cpu, 0), 0.0);
        } else if constexpr (ModRM == 0xE5) {
            examine(cpu);
        } else if constexpr (ModRM >= 0xE8 && ModRM <= 0xEE) {
            push_bits(cpu, constants[ModRM - 0xE8]);
        } else if constexpr (ModRM == 0xF6) {
            cpu->fpu_top = (cpu->fpu_top - 1) & 7;
        } else if constexpr (ModRM == 0xF7) {
            cpu->fpu_top = (cpu->fpu_top + 1) & 7;
        } else if constexpr (ModRM == 0xFA) {
            set_st(cpu, 0, square_root(cpu, st(cpu, 0)));
        } else {
            d9_function(ModRM)(cpu);
        }
    } else if constexpr (Opcode == 0xDA || Opcode == 0xDB) {
        if constexpr (row <= 3) {
            if (fcmov_condition(cpu, Opcode, row)) {
                set_st_bits(cpu, 0, st_bits(cpu, i));
                mark_valid(cpu, 0);
            }
        } else if constexpr (Opcode == 0xDA) { // E9: FUCOMPP
            set_compare(cpu, st(cpu, 0), st(cpu, 1));
            pop(cpu);
            pop(cpu);
        } else if constexpr (ModRM == 0xE2) {
            cpu->fpu_status &= 0x7F00;
        } else if constexpr (ModRM == 0xE3) {
            fpu_initialise(cpu);
        } else { // FUCOMI, FCOMI
            set_compare_eflags(cpu, st(cpu, 0), st(cpu, i));
            mark_valid(cpu, 0);
        }
    } else if constexpr (Opcode == 0xDD) {
        if constexpr (row == 0) {
            cpu->fpu_valid &= uint8_t(~(1u << st_physical(cpu, i)));
        } else if constexpr (row == 2 || row == 3) {
            set_st_bits(cpu, i, st_bits(cpu, 0));
            mark_valid(cpu, i);
            if constexpr (row == 3) pop(cpu);
        } else { // FUCOM, FUCOMP
            set_compare(cpu, st(cpu, 0), st(cpu, i));
            if constexpr (row == 5) pop(cpu);
            mark_valid(cpu, 0);
        }
    } else { // DF
        if constexpr (ModRM == 0xE0) {
            set_reg<16>(cpu, 0, status_word(cpu));
        } else { // FUCOMIP, FCOMIP
            set_compare_eflags(cpu, st(cpu, 0), st(cpu, i));
            pop(cpu);
            mark_valid(cpu, 0);
        }
    }
}

// --- Memory operands --------------------------------------------------------------

// Bytes bytes of the operand (2, 4, 8 or 10), little-endian. Inside one host
// page: one copy. Otherwise in dwords and a last word (the significand or
// low eight bytes first), each through the access rule of its page; false
// when one faulted (the exception is pending).
template <bool Flat>
__attribute__((noinline)) bool read_operand_slow(cpu_state_t* cpu, uint32_t linear, unsigned bytes,
                                                 uint8_t* out) {
    for (unsigned at = 0; at < bytes; at += 4) {
        uint32_t v;
        const bool word = bytes - at == 2;
        bool ok;
        if constexpr (Flat)
            ok = word ? flat_load<2>(cpu, linear + at, v) : flat_load<4>(cpu, linear + at, v);
        else
            ok = word ? mem_read<2>(cpu, linear + at, v) : mem_read<4>(cpu, linear + at, v);
        if (!ok) return false;
        std::memcpy(out + at, &v, word ? 2 : 4);
    }
    return true;
}

template <bool Flat>
__attribute__((noinline)) bool write_operand_slow(cpu_state_t* cpu, uint32_t linear, unsigned bytes,
                                                  const uint8_t* in) {
    // The flat window is tested as a whole first, so a fault writes nothing.
    if constexpr (Flat)
        if (!flat_writable_slow(cpu, linear, bytes)) return false;
    for (unsigned at = 0; at < bytes; at += 4) {
        uint32_t v = 0;
        const bool word = bytes - at == 2;
        std::memcpy(&v, in + at, word ? 2 : 4);
        bool ok;
        if constexpr (Flat)
            ok = word ? flat_store<2>(cpu, linear + at, v) : flat_store<4>(cpu, linear + at, v);
        else
            ok = word ? mem_write<2>(cpu, linear + at, v) : mem_write<4>(cpu, linear + at, v);
        if (!ok) return false;
    }
    return true;
}

template <class S, unsigned Bytes>
inline bool read_operand(cpu_state_t* cpu, uint64_t word, uint64_t loc, uint8_t* out) {
    const uint32_t linear = operand_address<S>(cpu, word, loc);
    if (const uint8_t* host = host_operand<S, Bytes>(cpu, linear)) [[likely]] {
        std::memcpy(out, host, Bytes);
        return true;
    }
    return read_operand_slow<S::flat>(cpu, linear, Bytes, out);
}

template <class S, unsigned Bytes>
inline bool write_operand(cpu_state_t* cpu, uint64_t word, uint64_t loc, const uint8_t* in) {
    const uint32_t linear = operand_address<S>(cpu, word, loc);
    if (uint8_t* host = host_operand<S, Bytes>(cpu, linear)) [[likely]] {
        std::memcpy(host, in, Bytes);
        return true;
    }
    // The value a device callback receives also stays in the scratch.
    std::memcpy(cpu->fp_scratch, in, Bytes);
    return write_operand_slow<S::flat>(cpu, linear, Bytes, in);
}

template <typename T>
inline T from_bytes(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// The memory source of the arithmetic and comparison forms: m32real (D8),
// m32int (DA), m64real (DC), m16int (DE), converted exactly.
template <unsigned Opcode>
inline constexpr unsigned source_bytes = Opcode == 0xD8 || Opcode == 0xDA ? 4 : Opcode == 0xDC ? 8 : 2;

template <unsigned Opcode>
inline double source_value(const uint8_t* p) {
    if constexpr (Opcode == 0xD8)
        return x87::double_from_single(from_bytes<uint32_t>(p));
    else if constexpr (Opcode == 0xDA)
        return double(from_bytes<int32_t>(p));
    else if constexpr (Opcode == 0xDC)
        return from_bytes<double>(p);
    else
        return double(from_bytes<int16_t>(p));
}

// The environment operations of the set: its operand size picks the layout,
// its model the memory functions.
template <class S>
inline int32_t save_environment(cpu_state_t* cpu, uint32_t linear, bool full) {
    if constexpr (S::flat)
        return S::op_bits == 32 ? i386_fpu_save32_flat(cpu, linear, full) : i386_fpu_save16_flat(cpu, linear, full);
    else
        return S::op_bits == 32 ? i386_fpu_save32_paged(cpu, linear, full)
                                : i386_fpu_save16_paged(cpu, linear, full);
}
template <class S>
inline int32_t restore_environment(cpu_state_t* cpu, uint32_t linear, bool full) {
    if constexpr (S::flat)
        return S::op_bits == 32 ? i386_fpu_restore32_flat(cpu, linear, full)
                                : i386_fpu_restore16_flat(cpu, linear, full);
    else
        return S::op_bits == 32 ? i386_fpu_restore32_paged(cpu, linear, full)
                                : i386_fpu_restore16_paged(cpu, linear, full);
}

} // namespace x87_detail

// The body of one memory form (opcode and reg field).
template <class S, unsigned Opcode, unsigned Reg>
I386_HANDLER(x87_memory_body) {
    using namespace x87_detail;
    uint8_t bytes[10];
    if constexpr (Opcode == 0xD8 || Opcode == 0xDA || Opcode == 0xDC || Opcode == 0xDE) {
        if (!read_operand<S, source_bytes<Opcode>>(cpu, word, loc, bytes)) [[unlikely]]
            I386_TAIL(exit_with_exception);
        const double source = source_value<Opcode>(bytes);
        if constexpr (Reg == 2 || Reg == 3) {
            set_compare(cpu, st(cpu, 0), source);
            if constexpr (Reg == 3) pop(cpu);
        } else {
            set_st(cpu, 0, operate<Reg>(cpu, st(cpu, 0), source));
        }
    } else if constexpr (Reg == 0 || (Opcode == 0xDB && Reg == 5) || (Opcode == 0xDF && (Reg == 4 || Reg == 5))) {
        // Loads: read, convert, push, clear C1.
        constexpr unsigned size = Opcode == 0xD9 || Opcode == 0xDB ? (Reg == 0 ? 4 : 10)
                                  : Opcode == 0xDD                ? 8
                                  : Reg == 0                      ? 2
                                  : Reg == 4                      ? 10
                                                                  : 8;
        if (!read_operand<S, size>(cpu, word, loc, bytes)) [[unlikely]]
            I386_TAIL(exit_with_exception);
        if constexpr (Opcode == 0xD9) {
            push(cpu, x87::double_from_single(from_bytes<uint32_t>(bytes)));
        } else if constexpr (Opcode == 0xDB && Reg == 0) {
            push(cpu, double(from_bytes<int32_t>(bytes)));
        } else if constexpr (Opcode == 0xDB) {
            push(cpu, x87::double_from_extended({from_bytes<uint64_t>(bytes), from_bytes<uint16_t>(bytes + 8)}));
        } else if constexpr (Opcode == 0xDD) {
            push_bits(cpu, from_bytes<uint64_t>(bytes));
        } else if constexpr (Reg == 0) {
            push(cpu, double(from_bytes<int16_t>(bytes)));
        } else if constexpr (Reg == 4) {
            x87::packed_bcd_t bcd;
            std::memcpy(bcd.bytes, bytes, 10);
            push(cpu, x87::double_from_bcd(bcd));
        } else {
            // By the host rounding: above 2^53 the guest's mode decides.
            push(cpu, double(from_bytes<int64_t>(bytes)));
        }
        cpu->fpu_status &= ~c1;
    } else if constexpr (Reg == 2 || Reg == 3 || (Opcode == 0xDB && Reg == 7) ||
                         (Opcode == 0xDF && (Reg == 6 || Reg == 7))) {
        // Stores: convert ST(0), write, then pop for the popping forms.
        constexpr unsigned size = Opcode == 0xD9                ? 4
                                  : Opcode == 0xDB              ? (Reg == 7 ? 10 : 4)
                                  : Opcode == 0xDD              ? 8
                                  : (Reg == 2 || Reg == 3)      ? 2
                                  : Reg == 6                    ? 10
                                                                : 8;
        const double value = st(cpu, 0);
        if constexpr (Opcode == 0xD9) {
            const uint32_t v = x87::single_from_double(value);
            std::memcpy(bytes, &v, 4);
        } else if constexpr (Opcode == 0xDB && Reg != 7) {
            const int32_t v = x87::int32_from_double(value);
            std::memcpy(bytes, &v, 4);
        } else if constexpr (Opcode == 0xDB) {
            const x87::extended_t e = x87::extended_from_double(value);
            std::memcpy(bytes, &e.significand, 8);
            std::memcpy(bytes + 8, &e.sign_exponent, 2);
        } else if constexpr (Opcode == 0xDD) {
            const uint64_t v = st_bits(cpu, 0);
            std::memcpy(bytes, &v, 8);
        } else if constexpr (Reg == 2 || Reg == 3) {
            const int16_t v = x87::int16_from_double(value);
            std::memcpy(bytes, &v, 2);
        } else if constexpr (Reg == 6) {
            const x87::packed_bcd_t bcd = x87::bcd_from_double(value);
            std::memcpy(bytes, bcd.bytes, 10);
        } else {
            const int64_t v = x87::int64_from_double(value);
            std::memcpy(bytes, &v, 8);
        }
        if (!write_operand<S, size>(cpu, word, loc, bytes)) [[unlikely]]
            I386_TAIL(exit_with_exception);
        if constexpr (Reg != 2) pop(cpu);
    } else if constexpr ((Opcode == 0xD9 && (Reg == 4 || Reg == 6)) || (Opcode == 0xDD && (Reg == 4 || Reg == 6))) {
        // FLDENV, FNSTENV, FRSTOR, FNSAVE: the whole image in one operation,
        // then the host rounding follows the control word.
        const uint32_t linear = operand_address<S>(cpu, word, loc);
        constexpr bool full = Opcode == 0xDD;
        const int32_t r = Reg == 4 ? restore_environment<S>(cpu, linear, full) : save_environment<S>(cpu, linear, full);
        if (r != 0) [[unlikely]]
            I386_TAIL(exit_with_exception);
        sync_host_rounding(cpu);
    } else if constexpr (Opcode == 0xD9 && Reg == 5) {
        if (!read_operand<S, 2>(cpu, word, loc, bytes)) [[unlikely]]
            I386_TAIL(exit_with_exception);
        cpu->fpu_control = from_bytes<uint16_t>(bytes);
        sync_host_rounding(cpu);
    } else if constexpr (Reg == 7 && (Opcode == 0xD9 || Opcode == 0xDD)) {
        // FNSTCW, FNSTSW m16.
        const uint16_t v = Opcode == 0xD9 ? cpu->fpu_control : status_word(cpu);
        std::memcpy(bytes, &v, 2);
        if (!write_operand<S, 2>(cpu, word, loc, bytes)) [[unlikely]]
            I386_TAIL(exit_with_exception);
    } else {
        I386_TAIL(raise_invalid_opcode);
    }
    I386_TAIL(next_instruction<S>);
}

// The stub of one effective-address form: every word of the opcode with that
// mod and rm; the reg field of the dispatched word picks the body.
template <class S, unsigned Opcode, unsigned Ea>
I386_HANDLER(x87_memory_stub) {
    if (!decode_ea<S, Ea>(cpu, start, cursor, loc)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    switch (op_reg(op)) {
    case 0: I386_TAIL((x87_memory_body<S, Opcode, 0>));
    case 1: I386_TAIL((x87_memory_body<S, Opcode, 1>));
    case 2: I386_TAIL((x87_memory_body<S, Opcode, 2>));
    case 3: I386_TAIL((x87_memory_body<S, Opcode, 3>));
    case 4: I386_TAIL((x87_memory_body<S, Opcode, 4>));
    case 5: I386_TAIL((x87_memory_body<S, Opcode, 5>));
    case 6: I386_TAIL((x87_memory_body<S, Opcode, 6>));
    default: I386_TAIL((x87_memory_body<S, Opcode, 7>));
    }
}

template <class S, unsigned Opcode, unsigned ModRM>
I386_HANDLER(x87_register_form) {
    x87_detail::execute_register<Opcode, ModRM>(cpu);
    I386_TAIL(next_instruction<S>);
}

// The register forms depend on the memory model only (for the dispatch of
// the next instruction): one copy per model serves all its sets.
template <class S>
using x87_register_set = handler_set_t<S::flat ? memory_model_t::flat : memory_model_t::paged, 32, 32>;

template <class S, unsigned Opcode>
struct x87_stubs_t {
    template <unsigned ModRM>
    static constexpr handler_fn register_form =
        x87_detail::register_form_built(Opcode, ModRM) ? &x87_register_form<x87_register_set<S>, Opcode, ModRM>
                                                       : nullptr;
    template <unsigned Ea>
    static constexpr handler_fn memory_form = &x87_memory_stub<S, Opcode, Ea>;
};

// Every word of D8h-DFh that the unit executes; the words the description of
// the opcode map calls invalid are left to it.
template <class S>
void register_x87(table_builder_t& b) {
    auto add = [&](uint8_t opcode, const modrm_routes_t& routes) {
        for (uint32_t modrm = 0; modrm < 256; ++modrm) {
            const uint32_t word = opcode | (modrm << 8);
            if (is_invalid_word(uint16_t(word))) continue;
            const handler_fn h =
                (modrm >> 6) == 3 ? routes.register_forms[modrm & 63] : routes.memory_forms[(modrm >> 6) * 8 + (modrm & 7)];
            if (h) b.add(word, h);
        }
    };
    add(0xD8, modrm_routes<x87_stubs_t<S, 0xD8>, all_rows>);
    add(0xD9, modrm_routes<x87_stubs_t<S, 0xD9>, all_rows>);
    add(0xDA, modrm_routes<x87_stubs_t<S, 0xDA>, all_rows>);
    add(0xDB, modrm_routes<x87_stubs_t<S, 0xDB>, all_rows>);
    add(0xDC, modrm_routes<x87_stubs_t<S, 0xDC>, all_rows>);
    add(0xDD, modrm_routes<x87_stubs_t<S, 0xDD>, all_rows>);
    add(0xDE, modrm_routes<x87_stubs_t<S, 0xDE>, all_rows>);
    add(0xDF, modrm_routes<x87_stubs_t<S, 0xDF>, all_rows>);
}

} // namespace i386::interp
