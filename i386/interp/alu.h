// The handler template of the integer ALU families (ADD, OR, ADC, SBB, AND,
// SUB, XOR, CMP, TEST and the unary group forms): an operation is a small
// type, and this header turns it into every handler of every form in every
// handler set.
//
// An operation type provides
//   template <unsigned Bits>
//   static alu_result_t apply(uint32_t d, uint32_t s, uint32_t flags_in);
// (d the destination value, s the source, flags_in the stored flags word as
// it stands just before the operation: ADC and SBB take CF from it, INC and
// DEC keep it) and the constants of alu_operation_t, which it usually
// inherits.
//
// Shape of the handlers, per (set, opcode): the dispatch resolves opcode and
// ModRM together, so nothing is decoded at run time but SIB and displacement.
// A register form (mod 3) has a stub of its own that names its two registers
// and enters the register entry of the form's body. A memory form enters the
// handler of its effective-address form (mod and rm, alu_memory_fast), which
// runs the whole instruction when the bytes after the ModRM byte lie in the
// page of the ModRM byte (they are then read in place) and the operand in
// host memory; bytes across the page end go to the checked stub, which
// fetches them (decode_ea) and continues in the memory entry of the body. The
// eight words of an address form differ only in the reg field, which the
// handler reads from the dispatched word (as cheaply as from a constant), so
// they share one handler: a body has 24 memory handlers instead of 192, and
// the number of functions is what a family's compile time grows with. The
// operand is reached by one route:
//   - segmented sets: segment base, software TLB; a host page is operated on
//     in place; anything else (device record, unfilled entry, an operand that
//     runs past the end of a host page) takes the device protocol below;
//   - flat sets: the operand is at flat_window + offset when its page is
//     committed and the operand lies inside it; otherwise the checked
//     accesses of flat.h, which record #PF without touching anything.
// Register and memory forms run the same operation code; a register operand
// is read and written whole (get_reg, set_reg).
//
// The byte forms do not depend on the operand size, so the two sets of one
// model and address size share them (byte_form_set): instantiated once, they
// cost half the compile time and half the host code.
//
// Immediates are fetched by the body after the operand is located and before
// it is read; the accumulator forms take theirs from the dispatched word.
//
// Read-modify-write on a device page, the one protocol of every family: read
// callback; leave if an exception is pending; operate; the result goes to the
// operand scratch and to the write callback with the same record and address;
// leave if an exception is pending. The flag bytes are stored only after the
// write succeeded: an instruction abandoned at either callback is restarted by
// the guest from its first byte, and must find the flags it began with (a
// restarted ADC or SBB then takes the same carry). Everything guest-visible is
// stored after the last access that can fail, in every route.
#pragma once

#include <array>
#include <utility>

#include "i386/interp/flags.h"
#include "i386/interp/flat.h"
#include "i386/interp/handler_set.h"
#include "i386/interp/modrm_routes.h"
#include "i386/interp/table_builder.h"

namespace i386::interp {

// Defaults of an operation type.
struct alu_operation_t {
    // False for CMP and TEST: the destination is only read.
    static constexpr bool writes_result = true;
    // False for NOT (its flags stay as they were).
    static constexpr bool sets_flags = true;
    // True when apply may return alu_keep_flags as OF: both flag bytes then
    // keep their stored values (a shift by a masked count of 0).
    static constexpr bool may_keep_flags = false;
    // True when the 16-bit apply keeps the bits of d above the word (its
    // kernel runs on the low word of a 32-bit register, flags.h): a register
    // operand is then handed over and written back whole.
    static constexpr bool whole_register = false;
};

// The OF value by which an operation with may_keep_flags leaves the flags
// untouched.
inline constexpr uint8_t alu_keep_flags = 0xFF;

// Where the operands of a form come from.
enum class alu_form_t : uint8_t {
    rm_reg,   // r/m op= reg (00h, 01h)
    reg_rm,   // reg op= r/m (02h, 03h)
    rm_imm8,  // r/m8 op= imm8 (80h, 82h)
    rm_imm,   // r/m op= imm16/imm32 by operand size (81h)
    rm_simm8, // r/m op= imm8 sign-extended (83h)
    rm_only,  // r/m op= nothing (unary group forms)
    rm_cl,    // r/m op= CL (shifts by CL)
};

inline constexpr bool alu_has_immediate(alu_form_t form) {
    return form == alu_form_t::rm_imm8 || form == alu_form_t::rm_imm || form == alu_form_t::rm_simm8;
}

// ---------------------------------------------------------------------------
// Pieces of the route.

// The immediate a form fetches after SIB and displacement.
inline constexpr immediate_t alu_immediate(alu_form_t form) {
    return form == alu_form_t::rm_imm8    ? immediate_t::imm8
           : form == alu_form_t::rm_imm   ? immediate_t::full
           : form == alu_form_t::rm_simm8 ? immediate_t::simm8
                                          : immediate_t::none;
}

// The bytes of the immediate a form fetches.
inline constexpr unsigned alu_immediate_bytes(alu_form_t form, unsigned bits) {
    return form == alu_form_t::rm_imm ? bits / 8 : alu_has_immediate(form) ? 1 : 0;
}

// Operations whose type names the read-modify-write kernel of flags.h
// (in_memory) operate on a destination in memory with the host's
// memory-operand form; their results' `value` is then 0.
template <class Op>
inline constexpr bool has_in_memory_form = requires { Op::in_memory; };

// The operation on a destination in host memory (RAM page or flat window).
// The flags are returned, not stored.
template <class Op, unsigned Bits>
inline alu_result_t operate_in_place(cpu_state_t* cpu, uint8_t* destination, uint32_t source) {
    if constexpr (has_in_memory_form<Op>) {
        return flags_in_memory<Op::in_memory, Bits>(destination, source, flags_word(cpu));
    } else {
        const alu_result_t r =
            Op::template apply<Bits>(load_le<Bits / 8>(destination), source, flags_word(cpu));
        if constexpr (Op::writes_result) store_le<Bits / 8>(destination, r.value);
        return r;
    }
}

// The same on a register operand.
template <class Op, unsigned Bits>
inline alu_result_t operate_on_register(cpu_state_t* cpu, unsigned n, uint32_t source) {
    if constexpr (Bits == 16 && Op::whole_register) {
        // The kernel operates on the register's low word in place: the
        // register is loaded and stored whole, with no merge.
        const alu_result_t r = Op::template apply<Bits>(get_reg<32>(cpu, n), source, flags_word(cpu));
        if constexpr (Op::writes_result) set_reg<32>(cpu, n, r.value);
        return r;
    } else if constexpr (Bits == 32 && has_in_memory_form<Op>) {
        // A whole register slot: the read-modify-write form operates on it
        // where it lies.
        return flags_in_memory<Op::in_memory, 32>(&cpu->regs[n], source, flags_word(cpu));
    } else {
        const alu_result_t r = Op::template apply<Bits>(get_reg<Bits>(cpu, n), source, flags_word(cpu));
        if constexpr (Op::writes_result) set_reg<Bits>(cpu, n, r.value);
        return r;
    }
}

// A register source of the operation: at 16 bits an operation whose kernel
// reads the word alone (whole_register) takes the register whole, as it
// takes its destination, so that TEST or XOR of a register with itself
// loads it once.
template <class Op, unsigned Bits>
inline uint32_t source_register(const cpu_state_t* cpu, unsigned n) {
    if constexpr (Bits == 16 && Op::whole_register)
        return get_reg<32>(cpu, n);
    else
        return get_reg<Bits>(cpu, n);
}

// The register source named by the reg field of the dispatched word: a byte
// register is read at its own offset (get_reg_field).
template <class Op, unsigned Bits>
inline uint32_t source_reg_field(const cpu_state_t* cpu, uint32_t op) {
    if constexpr (Bits == 8)
        return get_reg_field<8>(cpu, op);
    else
        return source_register<Op, Bits>(cpu, op_reg(op));
}

template <class Op>
inline void store_flags(cpu_state_t* cpu, const alu_result_t& r) {
    if constexpr (Op::sets_flags) {
        if constexpr (Op::may_keep_flags)
            if (r.of == alu_keep_flags) return;
        // One store of the flags word: the kernels leave it in EAX (image
        // high, OF low), so this is a plain store of EAX.
        set_flag_bytes(cpu, r.of, r.lahf);
    }
}

// The record and address through which an operand of the segmented sets is
// reached when it cannot be accessed in host memory: the page's own record
// (with the physical address when the entry carries the physical page), or
// the page-straddling record for an operand that runs past the end of a host
// page. Taken once per instruction, for the read and the write alike.
struct device_access_t {
    io_handler_t* record;
    uint32_t address;
};

inline device_access_t device_access(cpu_state_t* cpu, uint32_t linear) {
    const uint64_t entry = cpu->tlb[linear >> 12];
    if (!(entry & page_entry_handler)) return {&cpu->io_handlers[record_straddle], linear};
    const uint32_t address = (entry & page_entry_physical)
                                 ? ((static_cast<uint32_t>(entry) & 0xFFFFF000u) | (linear & guest_page_mask))
                                 : linear;
    return {&cpu->io_handlers[entry & 0xFF], address};
}

template <unsigned Bytes>
inline uint32_t device_read(const device_access_t& a) {
    if constexpr (Bytes == 1)
        return a.record->read8(a.record, a.address);
    else if constexpr (Bytes == 2)
        return a.record->read16(a.record, a.address);
    else
        return a.record->read32(a.record, a.address);
}

template <unsigned Bytes>
inline void device_write(const device_access_t& a, uint32_t value) {
    if constexpr (Bytes == 1)
        a.record->write8(a.record, a.address, static_cast<uint8_t>(value));
    else if constexpr (Bytes == 2)
        a.record->write16(a.record, a.address, static_cast<uint16_t>(value));
    else
        a.record->write32(a.record, a.address, value);
}

// Replaces the offset in an operand locator by the operand's linear address
// (the slow path of the segmented sets needs no segment any more).
inline uint64_t loc_with_linear(uint64_t loc, uint32_t linear) {
    return (loc & ~uint64_t(0xFFFFFFFF)) | linear;
}

// ---------------------------------------------------------------------------
// Bodies.

// The memory operand outside host memory: the device protocol (segmented
// sets; loc holds the linear address) or the checked window accesses (flat
// sets; loc holds the offset, which is the linear address).
template <class S, class Op, unsigned Bits, alu_form_t Form>
I386_HANDLER(alu_memory_slow) {
    constexpr unsigned bytes = Bits / 8;
    const uint32_t linear = loc_offset(loc);
    if constexpr (S::flat) {
        uint32_t source = 0;
        if constexpr (alu_has_immediate(Form)) {
            if (!fetch_immediate<S, alu_immediate(Form), Bits>(cpu, start, cursor, source)) [[unlikely]]
                I386_TAIL(exit_with_exception);
        }
        alu_result_t r{};
        if constexpr (Form == alu_form_t::reg_rm || !Op::writes_result) {
            uint32_t value;
            if (!flat_load<bytes>(cpu, linear, value)) [[unlikely]]
                I386_TAIL(exit_with_exception);
            if constexpr (Form == alu_form_t::reg_rm) {
                r = operate_on_register<Op, Bits>(cpu, op_reg(op), value);
            } else {
                if constexpr (Form == alu_form_t::rm_reg) source = source_reg_field<Op, Bits>(cpu, op);
                if constexpr (Form == alu_form_t::rm_cl) source = get_reg<8>(cpu, 1);
                r = Op::template apply<Bits>(value, source, flags_word(cpu));
            }
        } else {
            if constexpr (Form == alu_form_t::rm_reg) source = source_reg_field<Op, Bits>(cpu, op);
            if constexpr (Form == alu_form_t::rm_cl) source = get_reg<8>(cpu, 1);
            const uint32_t flags_in = flags_word(cpu);
            if (!flat_rmw<bytes>(cpu, linear, [&](uint32_t old) {
                    r = Op::template apply<Bits>(old, source, flags_in);
                    return r.value;
                })) [[unlikely]]
                I386_TAIL(exit_with_exception);
        }
        store_flags<Op>(cpu, r);
        I386_TAIL(next_instruction<S>);
    } else {
        const device_access_t access = device_access(cpu, linear);
        uint32_t source = 0;
        if constexpr (alu_has_immediate(Form)) {
            // Before any callback: a fault here leaves the device untouched.
            if (!fetch_immediate<S, alu_immediate(Form), Bits>(cpu, start, cursor, source)) [[unlikely]]
                I386_TAIL(exit_with_exception);
        }
        const uint32_t value = device_read<bytes>(access);
        if (cpu->pending_vector) [[unlikely]]
            I386_TAIL(exit_with_exception);
        alu_result_t r;
        if constexpr (Form == alu_form_t::reg_rm) {
            r = operate_on_register<Op, Bits>(cpu, op_reg(op), value);
        } else {
            if constexpr (Form == alu_form_t::rm_reg) source = source_reg_field<Op, Bits>(cpu, op);
            if constexpr (Form == alu_form_t::rm_cl) source = get_reg<8>(cpu, 1);
            r = Op::template apply<Bits>(value, source, flags_word(cpu));
            if constexpr (Op::writes_result) {
                cpu->scratch = r.value;
                device_write<bytes>(access, r.value);
                if (cpu->pending_vector) [[unlikely]]
                    I386_TAIL(exit_with_exception);
            }
        }
        store_flags<Op>(cpu, r);
        I386_TAIL(dispatch_next);
    }
}

// The memory entry of a form: locate the operand; in host memory operate in
// place, else continue in alu_memory_slow. Entered only from the checked
// stubs (instruction bytes across a page end), so it is kept out of line: one
// body per form instead of a copy in each of its 24 stubs.
template <class S, class Op, unsigned Bits, alu_form_t Form>
__attribute__((noinline)) I386_HANDLER(alu_memory_body) {
    constexpr unsigned bytes = Bits / 8;
    uint8_t* host;
    if constexpr (S::flat) {
        const uint32_t linear = loc_offset(loc);
        if (!flat_in_place<bytes>(cpu, linear)) [[unlikely]]
            I386_TAIL((alu_memory_slow<S, Op, Bits, Form>));
        host = cpu->flat_window + linear;
    } else {
        const uint32_t linear = operand_linear(cpu, word, loc);
        const uint64_t entry = cpu->tlb[linear >> 12];
        if (!tlb_host_hit(entry, linear, bytes)) [[unlikely]] {
            loc = loc_with_linear(loc, linear);
            I386_TAIL((alu_memory_slow<S, Op, Bits, Form>));
        }
        host = tlb_host_address(entry, linear);
    }
    alu_result_t r;
    if constexpr (Form == alu_form_t::reg_rm) {
        r = operate_on_register<Op, Bits>(cpu, op_reg(op), load_le<bytes>(host));
    } else {
        uint32_t source = 0;
        if constexpr (alu_has_immediate(Form)) {
            if (!fetch_immediate<S, alu_immediate(Form), Bits>(cpu, start, cursor, source)) [[unlikely]]
                I386_TAIL(exit_with_exception);
        } else if constexpr (Form == alu_form_t::rm_reg) {
            source = source_reg_field<Op, Bits>(cpu, op);
        } else if constexpr (Form == alu_form_t::rm_cl) {
            source = get_reg<8>(cpu, 1);
        }
        r = operate_in_place<Op, Bits>(cpu, host, source);
    }
    store_flags<Op>(cpu, r);
    I386_TAIL(next_instruction<S>);
}

// The register-form entry of a form: both operands in the register file. An
// immediate that lies in the page of the ModRM byte is read in place; one
// across the page end is fetched by the Checked instance, so that the common
// instance makes no call and keeps the working state in its registers.
template <class S, class Op, unsigned Bits, alu_form_t Form, bool Checked>
I386_HANDLER(alu_register_body);

template <class S, class Op, unsigned Bits, alu_form_t Form, bool Checked = false>
[[gnu::always_inline]] I386_HANDLER_ATTR inline uint32_t alu_register_operation(I386_PARAMS) {
    const unsigned rm = loc_rm(loc), reg = loc_reg(loc);
    uint32_t source = 0;
    if constexpr (alu_has_immediate(Form) && Checked) {
        if (!fetch_immediate<S, alu_immediate(Form), Bits>(cpu, start, cursor, source)) [[unlikely]]
            I386_TAIL(exit_with_exception);
    } else if constexpr (alu_has_immediate(Form)) {
        constexpr unsigned imm_bytes = alu_immediate_bytes(Form, Bits);
        if (!tail_and_next_in_page<imm_bytes>(cursor)) [[unlikely]]
            I386_TAIL((alu_register_body<S, Op, Bits, Form, true>));
        if constexpr (Form == alu_form_t::rm_simm8)
            source = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*cursor)));
        else
            source = load_le<imm_bytes>(cursor);
        cursor += imm_bytes;
        next_word_in_page(cursor);
    } else if constexpr (Form == alu_form_t::rm_reg) {
        source = source_register<Op, Bits>(cpu, reg);
    } else if constexpr (Form == alu_form_t::reg_rm) {
        source = source_register<Op, Bits>(cpu, rm);
    } else if constexpr (Form == alu_form_t::rm_cl) {
        source = get_reg<8>(cpu, 1);
    }
    const unsigned destination = Form == alu_form_t::reg_rm ? reg : rm;
    store_flags<Op>(cpu, operate_on_register<Op, Bits>(cpu, destination, source));
    I386_TAIL((next_instruction<S, !alu_has_immediate(Form)>));
}

// The checked instance as a handler of its own, never merged into a stub:
// its fetch is a call, which would give the stub a host stack frame.
template <class S, class Op, unsigned Bits, alu_form_t Form, bool Checked>
[[gnu::noinline]] I386_HANDLER(alu_register_body) {
    I386_TAIL((alu_register_operation<S, Op, Bits, Form, Checked>));
}

// The stub of a register form: both register numbers are constants, and the
// operation is compiled into it.
template <class S, class Op, unsigned Bits, alu_form_t Form, unsigned ModRM>
I386_HANDLER(alu_register_stub) {
    static_assert((ModRM >> 6) == 3);
    loc = make_register_loc(ModRM & 7, (ModRM >> 3) & 7);
    I386_TAIL((alu_register_operation<S, Op, Bits, Form>));
}

// The memory stub of one effective-address form (Ea: mod 0-2 and rm; the reg
// field is 0): every word of the body's opcode with that mod and rm. The
// address form is a constant, so the stub is straight-line code.
template <class S, class Op, unsigned Bits, alu_form_t Form, unsigned Ea>
I386_HANDLER(alu_memory_stub) {
    static_assert((Ea >> 6) != 3 && (Ea & 0x38) == 0);
    if (!decode_ea_checked<S, Ea>(cpu, start, cursor, loc)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    I386_TAIL((alu_memory_body<S, Op, Bits, Form>));
}

// The memory entry of address form Ea, the whole instruction in one handler
// when its remaining bytes (SIB, displacement, immediate) lie in the page of
// the ModRM byte and the operand lies in host memory: the address is formed
// from bytes read in place, the operand is operated on in place, and no call
// is made, so the working state stays in its registers. Every other case
// leaves by a tail call with the state as it stands: bytes across the page
// end to the checked stub, which fetches them one by one (and raises the
// fault of a missing page); an operand outside host memory to
// alu_memory_slow, with the cursor still on the immediate, which it fetches.
template <class S, class Op, unsigned Bits, alu_form_t Form, unsigned Ea>
I386_HANDLER(alu_memory_fast) {
    static_assert((Ea >> 6) != 3 && (Ea & 0x38) == 0);
    constexpr unsigned bytes = Bits / 8;
    constexpr unsigned imm_bytes = alu_immediate_bytes(Form, Bits);
    if (!direct_form_ok<S, Ea, imm_bytes>(cpu, cursor)) [[unlikely]]
        I386_TAIL((alu_memory_stub<S, Op, Bits, Form, Ea>));
    uint32_t linear = direct_operand_linear<S, Ea>(cpu, word, cursor);
    uint8_t* host;
    if (!operand_host<S, bytes>(cpu, linear, host)) [[unlikely]] {
        loc = linear;
        I386_TAIL((alu_memory_slow<S, Op, Bits, Form>));
    }
    alu_result_t r;
    if constexpr (Form == alu_form_t::reg_rm) {
        r = operate_on_register<Op, Bits>(cpu, op_reg(op), load_le<bytes>(host));
    } else {
        uint32_t source = 0;
        if constexpr (Form == alu_form_t::rm_simm8) {
            source = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*cursor)));
        } else if constexpr (alu_has_immediate(Form)) {
            source = load_le<imm_bytes>(cursor);
        } else if constexpr (Form == alu_form_t::rm_reg) {
            source = source_reg_field<Op, Bits>(cpu, op);
        } else if constexpr (Form == alu_form_t::rm_cl) {
            source = get_reg<8>(cpu, 1);
        }
        cursor += imm_bytes;
        r = operate_in_place<Op, Bits>(cpu, host, source);
    }
    store_flags<Op>(cpu, r);
    next_word_in_page(cursor);
    I386_TAIL((next_instruction<S, direct_tail_bytes<S, Ea> + imm_bytes == 0>));
}

// AL, AX or EAX op= immediate (04h, 05h and their kin). The byte form's
// immediate is the second byte of the dispatched word; the wide forms re-read
// from that byte, so one read yields the whole immediate: in place when its
// other bytes lie in the page of the opcode word, else fetched by the Checked
// instance.
template <class S, class Op, unsigned Bits, bool Checked = false>
I386_HANDLER(alu_accumulator) {
    uint32_t imm;
    if constexpr (Bits == 8) {
        imm = (op >> 8) & 0xFF;
    } else if constexpr (Checked) {
        cursor -= 1;
        if (!fetch<S::flat, Bits / 8>(cpu, start, cursor, imm)) [[unlikely]]
            I386_TAIL(exit_with_exception);
    } else {
        if (!tail_and_next_in_page<Bits / 8 - 1>(cursor)) [[unlikely]]
            I386_TAIL((alu_accumulator<S, Op, Bits, true>));
        imm = load_le<Bits / 8>(cursor - 1);
        cursor += Bits / 8 - 1;
        next_word_in_page(cursor);
    }
    store_flags<Op>(cpu, operate_on_register<Op, Bits>(cpu, 0, imm));
    I386_TAIL(next_instruction<S>);
}

// ---------------------------------------------------------------------------
// Registration.

// The stubs of one body, for the route builder (modrm_routes.h).
template <class S, class Op, unsigned Bits, alu_form_t Form>
struct alu_stubs_t {
    template <unsigned ModRM>
    static constexpr handler_fn register_form = &alu_register_stub<S, Op, Bits, Form, ModRM>;
    template <unsigned Ea>
    static constexpr handler_fn memory_form = &alu_memory_fast<S, Op, Bits, Form, Ea>;
};

// A two-operand operation in all its forms: First + 0 to First + 5 (r/m8, r8;
// r/m, r; r8, r/m8; r, r/m; AL, imm8; eAX, imm) and row /Reg of the immediate
// group 80h-83h, where 82h reaches the very handlers of 80h.
template <class S, class Op, uint8_t First, unsigned Reg>
void register_alu_binary(table_builder_t& b) {
    using B = byte_form_set<S>;
    constexpr unsigned w = S::op_bits;
    add_modrm<alu_stubs_t<B, Op, 8, alu_form_t::rm_reg>>(b, First);
    add_modrm<alu_stubs_t<S, Op, w, alu_form_t::rm_reg>>(b, First + 1);
    add_modrm<alu_stubs_t<B, Op, 8, alu_form_t::reg_rm>>(b, First + 2);
    add_modrm<alu_stubs_t<S, Op, w, alu_form_t::reg_rm>>(b, First + 3);
    b.add_all(First + 4, &alu_accumulator<B, Op, 8>);
    b.add_all(First + 5, &alu_accumulator<S, Op, w>);
    add_modrm<alu_stubs_t<B, Op, 8, alu_form_t::rm_imm8>, row(Reg)>(b, 0x80);
    add_modrm<alu_stubs_t<B, Op, 8, alu_form_t::rm_imm8>, row(Reg)>(b, 0x82);
    add_modrm<alu_stubs_t<S, Op, w, alu_form_t::rm_imm>, row(Reg)>(b, 0x81);
    add_modrm<alu_stubs_t<S, Op, w, alu_form_t::rm_simm8>, row(Reg)>(b, 0x83);
}

} // namespace i386::interp
