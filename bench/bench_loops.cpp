// The interpreter on real loops, where control flow is part of the cost: an
// ALU loop (also with shifts and rotates by 1 and by CL, and in real mode
// with 32-bit operands), a memory-operand loop and a CALL/RET loop, each
// closed by LOOP over 65,536 iterations inside an outer DEC/JNZ, in 16-bit
// real-mode code (paged model, software TLB) and in 32-bit flat code (host
// window).
//
// Every program runs forever (the outer loop falls into a JMP back to the
// start), so each benchmark iteration spends exactly its budget. Before the
// timed runs, one full outer iteration runs from the start and the registers
// and memory are compared with a host model of the loop, so a handler that
// skips work cannot produce a fast figure.
//
// Counters: "MIPS" (guest instructions per second) and "cycles/instr" (host
// TSC ticks per guest instruction). The TSC ticks at a constant rate whatever
// the core's clock does, so these are reference cycles, not core cycles.
#include <benchmark/benchmark.h>
#include <x86intrin.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/platform/guest_memory.h"
#include "i386/i386.h"
#include "i386/interp/interp.h"

namespace {

// Instructions per benchmark iteration.
constexpr int32_t run_budget = 50'000'000;

// Register numbers in the ModRM order.
enum : unsigned { ax, cx, dx, bx, sp, bp, si, di };

// --- Guest programs --------------------------------------------------------------------

// A byte buffer with the few encoding helpers the programs need: immediates,
// absolute addresses and relative displacements of the code's operand size.
// Every instruction is spelled out byte by byte at the call site; comments
// name the 16-bit registers, which the same bytes in 32-bit code widen.
class code_t {
public:
    explicit code_t(unsigned bits) : bits(bits) {}

    const unsigned bits; // 16 or 32: operand and address size of the code
    std::vector<uint8_t> bytes;

    uint32_t here() const { return static_cast<uint32_t>(bytes.size()); }
    code_t& put(std::initializer_list<uint8_t> list) {
        bytes.insert(bytes.end(), list);
        return *this;
    }
    // An immediate, an absolute address or a displacement of the code's size.
    code_t& word(uint32_t value) { return immediate(value, bits / 8); }
    code_t& immediate(uint32_t value, unsigned size) {
        for (unsigned i = 0; i < size; ++i)
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        return *this;
    }
    // rel8 to an offset already emitted.
    void rel8_back(uint32_t target) { bytes.push_back(static_cast<uint8_t>(target - (here() + 1))); }
    // A displacement of the code's size to fill in later: its position.
    uint32_t rel_forward() {
        word(0);
        return here() - bits / 8;
    }
    // Points the displacement at `at` to `target`.
    void patch(uint32_t at, uint32_t target) {
        const uint32_t value = target - (at + bits / 8);
        for (unsigned i = 0; i < bits / 8; ++i)
            bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
};

// A loop program and what its check needs.
struct program_t {
    std::vector<uint8_t> bytes;
    uint32_t outer = 0;      // offset of the outer loop's head
    uint32_t first_pass = 0; // instructions from the start to the outer head after one outer pass
};

// Inner loop entry: CX = 0 makes LOOP run 65,536 times with 16-bit addresses;
// with 32-bit ones ECX takes the count itself.
void emit_inner_count(code_t& c) {
    if (c.bits == 16) {
        c.put({0x31, 0xC9}); // XOR CX, CX
    } else {
        c.put({0xB9}).word(0x10000); // MOV ECX, 10000h
    }
}

// The close shared by the programs: LOOP inner, then the outer loop's
// decrement (one instruction, emitted by `tail`), JNZ outer, JMP start. Two
// instructions run from LOOP's fall-through to the outer head.
template <class Tail>
void emit_close(code_t& c, uint32_t inner, uint32_t outer, Tail tail) {
    c.put({0xE2}); // LOOP inner
    c.rel8_back(inner);
    tail();
    c.put({0x75}); // JNZ outer
    c.rel8_back(outer);
    c.put({0xEB}); // JMP start
    c.rel8_back(0);
}

// 1. Register ALU mix, one taken and one untaken Jcc per iteration; with
// `shifts`, four shifts and rotates by 1 and by CL (the inner counter's low
// byte, so the count runs through every value) close the body. With
// `operand32` in 16-bit code, every ALU instruction and the setting of its
// registers carry the operand-size prefix (66h), as 386 code in real mode
// writes 32-bit arithmetic; the jumps and the counters stay 16-bit.
constexpr uint32_t alu_setup = 5, alu_body = 15, alu_shift_count = 4;
constexpr uint32_t alu_outer_count = 0x7FFF;

program_t alu_program(unsigned bits, bool shifts = false, bool operand32 = false) {
    code_t c(bits);
    const bool prefixed = operand32 && bits == 16;
    // An instruction on the mix's registers, prefixed when asked.
    const auto op = [&](std::initializer_list<uint8_t> list) -> code_t& {
        if (prefixed) c.put({0x66});
        return c.put(list);
    };
    const unsigned size = prefixed ? 4 : bits / 8;
    op({0xB8}).immediate(1, size);       // MOV AX, 1
    op({0xBB}).immediate(2, size);       // MOV BX, 2
    op({0xBE}).immediate(3, size);       // MOV SI, 3
    op({0xBF}).immediate(4, size);       // MOV DI, 4
    c.put({0xBD}).word(alu_outer_count); // MOV BP, outer count
    const uint32_t outer = c.here();
    emit_inner_count(c);
    const uint32_t inner = c.here();
    op({0x89, 0xC2});                                    //  1 MOV DX, AX
    op({0x01, 0xD8});                                    //  2 ADD AX, BX
    op({0x11, 0xD6});                                    //  3 ADC SI, DX
    op({0x29, 0xF7});                                    //  4 SUB DI, SI
    op({0x31, 0xFB});                                    //  5 XOR BX, DI
    op({0x21, 0xFA});                                    //  6 AND DX, DI
    op({0x83, 0xCA, 0x80});                              //  7 OR DX, -80h: SF set, ZF clear whatever DX held
    c.put({0x74, 0x01});                                 //  8 JZ +1 (never taken)
    c.put({0x78, 0x01});                                 //  9 JS +1 (always taken, over the INC)
    c.put({0x40});                                       //    INC AX (skipped)
    op({0x29, 0xD0});                                    // 10 SUB AX, DX
    op({0x43});                                          // 11 INC BX
    op({0x4F});                                          // 12 DEC DI
    op({0x39, 0xD0});                                    // 13 CMP AX, DX
    op({0x85, 0xFE});                                    // 14 TEST SI, DI
    if (shifts) {
        c.put({0xD1, 0xE2}); // SHL DX, 1
        c.put({0xD3, 0xEE}); // SHR SI, CL
        c.put({0xD1, 0xC3}); // ROL BX, 1
        c.put({0xD3, 0xFF}); // SAR DI, CL
    }
    emit_close(c, inner, outer, [&] { c.put({0x4D}); }); // 15 LOOP; DEC BP
    const uint32_t body = alu_body + (shifts ? alu_shift_count : 0);
    return {std::move(c.bytes), outer, alu_setup + 1 + body * 0x10000 + 2};
}

// 2. Memory operands: loads, stores and read-modify-writes through the
// common addressing forms of each address size. The operands never move:
// five words M0-M4 (and the outer counter) carry the data from one iteration
// to the next.
constexpr uint32_t memory_body = 10;

program_t memory_program(unsigned bits, uint32_t data) {
    code_t c(bits);
    uint32_t setup;
    const uint32_t m3 = data + 0x100, m4 = m3 + bits / 8, counter = m3 + 2 * (bits / 8);
    if (bits == 16) {
        c.put({0xBB, 0x00, 0x02}); // MOV BX, 0200h
        c.put({0xBE, 0x10, 0x00}); // MOV SI, 0010h
        c.put({0xBF, 0x20, 0x00}); // MOV DI, 0020h
        c.put({0xBD, 0x00, 0x03}); // MOV BP, 0300h (SS)
        setup = 4;
    } else {
        // ESP is set by the host: [ESP+4] is a word of the stack.
        c.put({0xBB}).word(data + 0x200); // MOV EBX, data+200h
        c.put({0xBE, 0x10, 0, 0, 0});     // MOV ESI, 10h
        c.put({0xBF, 0x11, 0, 0, 0});     // MOV EDI, 11h
        setup = 3;
    }
    const uint32_t outer = c.here();
    emit_inner_count(c);
    const uint32_t inner = c.here();
    if (bits == 16) {
        c.put({0x8B, 0x00});                 //  1 MOV AX, [BX+SI]         load  M0
        c.put({0x01, 0x41, 0x02});           //  2 ADD [BX+DI+2], AX       rmw   M1
        c.put({0x8B, 0x51, 0x02});           //  3 MOV DX, [BX+DI+2]       load  M1
        c.put({0x31, 0x12});                 //  4 XOR [BP+SI], DX         rmw   M2 (SS)
        c.put({0x03, 0x12});                 //  5 ADD DX, [BP+SI]         load  M2 (SS)
        c.put({0x89, 0x16, 0x00, 0x01});     //  6 MOV [0100h], DX         store M3
        c.put({0x29, 0x06, 0x02, 0x01});     //  7 SUB [0102h], AX         rmw   M4
        c.put({0x03, 0x06, 0x00, 0x01});     //  8 ADD AX, [0100h]         load  M3
        c.put({0x89, 0x00});                 //  9 MOV [BX+SI], AX         store M0
        emit_close(c, inner, outer, [&] {    // 10 LOOP
            c.put({0xFF, 0x0E, 0x04, 0x01}); //    DEC word [0104h]
        });
    } else {
        c.put({0x8B, 0x04, 0x33});             //  1 MOV EAX, [EBX+ESI]      load  M0
        c.put({0x01, 0x44, 0x7B, 0x08});       //  2 ADD [EBX+EDI*2+8], EAX  rmw   M1
        c.put({0x8B, 0x54, 0x7B, 0x08});       //  3 MOV EDX, [EBX+EDI*2+8]  load  M1
        c.put({0x31, 0x54, 0x24, 0x04});       //  4 XOR [ESP+4], EDX        rmw   M2 (stack)
        c.put({0x03, 0x54, 0x24, 0x04});       //  5 ADD EDX, [ESP+4]        load  M2 (stack)
        c.put({0x89, 0x15}).word(m3);          //  6 MOV [m3], EDX           store M3
        c.put({0x29, 0x05}).word(m4);          //  7 SUB [m4], EAX           rmw   M4
        c.put({0x03, 0x05}).word(m3);          //  8 ADD EAX, [m3]           load  M3
        c.put({0x89, 0x04, 0x33});             //  9 MOV [EBX+ESI], EAX      store M0
        emit_close(c, inner, outer, [&] {      // 10 LOOP
            c.put({0xFF, 0x0D}).word(counter); //    DEC dword [counter]
        });
    }
    return {std::move(c.bytes), outer, setup + 1 + memory_body * 0x10000 + 2};
}

// 3. Two nested near calls per iteration with PUSH/POP around them: 14
// instructions, callees included.
constexpr uint32_t callret_setup = 5, callret_body = 14;
constexpr uint32_t callret_outer_count = 0x7FFF;

program_t callret_program(unsigned bits) {
    code_t c(bits);
    c.put({0xB8}).word(1);                   // MOV AX, 1
    c.put({0xBB}).word(2);                   // MOV BX, 2
    c.put({0xBE}).word(3);                   // MOV SI, 3
    c.put({0xBF}).word(4);                   // MOV DI, 4
    c.put({0xBD}).word(callret_outer_count); // MOV BP, outer count
    const uint32_t outer = c.here();
    emit_inner_count(c);
    const uint32_t inner = c.here();
    c.put({0xE8}); //  1 CALL f1
    const uint32_t to_f1 = c.rel_forward();
    c.put({0x50});                                       //  2 PUSH AX
    c.put({0x53});                                       //  3 PUSH BX
    c.put({0x58});                                       //  4 POP AX
    c.put({0x5B});                                       //  5 POP BX
    emit_close(c, inner, outer, [&] { c.put({0x4D}); }); //  6 LOOP; DEC BP
    c.patch(to_f1, c.here());
    c.put({0x56}); //  7 f1: PUSH SI
    c.put({0x57}); //  8 PUSH DI
    c.put({0xE8}); //  9 CALL f2
    const uint32_t to_f2 = c.rel_forward();
    c.put({0x5F}); // 10 POP DI
    c.put({0x5E}); // 11 POP SI
    c.put({0xC3}); // 12 RET
    c.patch(to_f2, c.here());
    c.put({0x01, 0xD8}); // 13 f2: ADD AX, BX
    c.put({0xC3});       // 14 RET
    return {std::move(c.bytes), outer, callret_setup + 1 + callret_body * 0x10000 + 2};
}

// --- Host models of one outer pass -------------------------------------------------------

struct alu_state_t {
    uint32_t ax, bx, dx, si, di;
};

alu_state_t alu_model(uint32_t mask, bool shifts = false) {
    alu_state_t s{1, 2, 0, 3, 4};
    const unsigned bits = mask == 0xFFFF ? 16 : 32;
    for (uint32_t i = 0; i < 0x10000; ++i) {
        s.dx = s.ax;
        const uint64_t sum = uint64_t(s.ax) + s.bx;
        const uint32_t carry = (sum >> (mask == 0xFFFF ? 16 : 32)) & 1;
        s.ax = uint32_t(sum) & mask;
        s.si = (s.si + s.dx + carry) & mask;
        s.di = (s.di - s.si) & mask;
        s.bx ^= s.di;
        s.dx &= s.di;
        s.dx |= 0xFFFFFF80u & mask;
        s.ax = (s.ax - s.dx) & mask;
        s.bx = (s.bx + 1) & mask;
        s.di = (s.di - 1) & mask;
        if (shifts) {
            // The counter before LOOP: 0, FFFFh, ... with 16-bit addresses,
            // 10000h down to 1 with 32-bit ones.
            const uint32_t counter = bits == 16 ? (0x10000 - i) & 0xFFFF : 0x10000 - i;
            const unsigned n = counter & 31;
            s.dx = (s.dx << 1) & mask;
            s.si >>= n;
            s.bx = ((s.bx << 1) | (s.bx >> (bits - 1))) & mask;
            const int32_t signed_di = bits == 16 ? int32_t(int16_t(uint16_t(s.di))) : int32_t(s.di);
            s.di = uint32_t(signed_di >> n) & mask;
        }
    }
    return s;
}

struct memory_state_t {
    uint32_t m0, m1, m2, m3, m4, ax, dx;
};

constexpr memory_state_t memory_initial{0x12345678, 0x9ABCDEF0, 0x0F1E2D3C, 0, 0x11111111, 0, 0};

memory_state_t memory_model(uint32_t mask) {
    memory_state_t s = memory_initial;
    for (uint32_t* v : {&s.m0, &s.m1, &s.m2, &s.m3, &s.m4})
        *v &= mask;
    for (uint32_t i = 0; i < 0x10000; ++i) {
        s.ax = s.m0;
        s.m1 = (s.m1 + s.ax) & mask;
        s.dx = s.m1;
        s.m2 ^= s.dx;
        s.dx = (s.dx + s.m2) & mask;
        s.m3 = s.dx;
        s.m4 = (s.m4 - s.ax) & mask;
        s.ax = (s.ax + s.m3) & mask;
        s.m0 = s.ax;
    }
    return s;
}

// AX += BX then the two swap through the stack: consecutive Fibonacci terms.
void callret_model(uint32_t mask, uint32_t& ax, uint32_t& bx) {
    ax = 1;
    bx = 2;
    for (uint32_t i = 0; i < 0x10000; ++i) {
        const uint32_t sum = (ax + bx) & mask;
        ax = bx;
        bx = sum;
    }
}

// --- CPU objects -------------------------------------------------------------------------

class flat_machine_t : public i386::i386_interface_t {
public:
    i386::i386_memory_interface_t* create_memory_interface(uint64_t size) override {
        return host::reserve_guest_memory(size);
    }
};

// One CPU in either model, with the code, data and stack placed so that a
// program's addresses are offsets into its segments (real mode: CS 1000h,
// DS 2000h, SS 3000h) or linear addresses (flat).
class bench_cpu_t {
public:
    static constexpr uint32_t flat_code = 0x401000, flat_data = 0x500000, flat_stack_top = 0x3FFF00;
    static constexpr uint32_t real_stack_top = 0xFFF0;

    explicit bench_cpu_t(bool flat) : flat_(flat) {
        if (flat) {
            cpu_ = i386::i386_t::create(&flat_machine_, 0, true);
            if (!cpu_ || !cpu_->flat) return;
            cpu_->allocate_linear_memory(0x3F0000, 0x10000);
            cpu_->allocate_linear_memory(0x400000, 0x10000);
            cpu_->allocate_linear_memory(flat_data, 0x10000);
        } else {
            cpu_ = new i386::i386_t(&machine_, 1 << 20, nullptr);
            const struct {
                unsigned index;
                uint16_t selector;
            } segments[] = {{i386::seg_cs, 0x1000}, {i386::seg_ds, 0x2000}, {i386::seg_ss, 0x3000}};
            for (const auto& s : segments) {
                cpu_->segs[s.index].selector = s.selector;
                cpu_->segs[s.index].base = uint32_t(s.selector) << 4;
            }
        }
        cpu_->update_dispatch();
    }
    ~bench_cpu_t() {
        if (cpu_) cpu_->destroy();
    }
    bench_cpu_t(const bench_cpu_t&) = delete;
    bench_cpu_t& operator=(const bench_cpu_t&) = delete;

    bool usable() const { return cpu_ && cpu_->flat == flat_; }
    i386::i386_t* cpu() const { return cpu_; }
    unsigned bits() const { return flat_ ? 32 : 16; }
    uint32_t mask() const { return flat_ ? 0xFFFFFFFFu : 0xFFFFu; }
    uint32_t code_origin() const { return flat_ ? flat_code : 0; }
    // Address of data offset `offset` as the program spells it: DS offset or
    // linear address.
    uint32_t data_address(uint32_t offset) const { return flat_ ? flat_data + offset : offset; }
    uint32_t stack_top() const { return flat_ ? flat_stack_top : real_stack_top; }

    void load(const std::vector<uint8_t>& code) {
        cpu_->write_linear(linear_code(0), code.data(), static_cast<uint32_t>(code.size()));
        cpu_->eip = code_origin();
        cpu_->regs[sp] = stack_top();
    }
    // Data words of the code's size, at a DS offset (real mode) or linear
    // address (flat), or in the stack segment.
    uint32_t read_data(uint32_t address) const { return read(linear_data(address)); }
    void write_data(uint32_t address, uint32_t value) { write(linear_data(address), value); }
    uint32_t read_stack(uint32_t offset) const { return read(linear_stack(offset)); }
    void write_stack(uint32_t offset, uint32_t value) { write(linear_stack(offset), value); }

private:
    uint32_t linear_code(uint32_t offset) const { return flat_ ? flat_code + offset : 0x10000 + offset; }
    uint32_t linear_data(uint32_t address) const { return flat_ ? address : 0x20000 + address; }
    uint32_t linear_stack(uint32_t offset) const { return flat_ ? offset : 0x30000 + offset; }
    uint32_t read(uint32_t linear) const {
        return flat_ ? cpu_->read_linear32(linear) : cpu_->read_linear16(linear);
    }
    void write(uint32_t linear, uint32_t value) {
        if (flat_)
            cpu_->write_linear32(linear, value);
        else
            cpu_->write_linear16(linear, static_cast<uint16_t>(value));
    }

    bool flat_;
    i386::i386_interface_t machine_;
    flat_machine_t flat_machine_;
    i386::i386_t* cpu_ = nullptr;
};

// --- Checks ------------------------------------------------------------------------------

// Runs one outer pass from the start; empty when it stopped at the outer head
// after exactly that many instructions.
std::string run_first_pass(bench_cpu_t& b, const program_t& p) {
    i386::i386_t* cpu = b.cpu();
    const uint64_t before = cpu->instruction_count;
    const uint32_t result = i386::i386_execute(cpu, static_cast<int32_t>(p.first_pass));
    if (result != 0) return "the check run ended with result " + std::to_string(result);
    if (cpu->instruction_count - before != p.first_pass) return "the check run stopped early";
    if (cpu->eip != b.code_origin() + p.outer) return "the check run did not end at the outer loop";
    return {};
}

std::string compare(const char* what, uint32_t got, uint32_t expected) {
    if (got == expected) return {};
    char text[96];
    std::snprintf(text, sizeof text, "%s is %08X, expected %08X", what, got, expected);
    return text;
}

template <class... Rest>
std::string first_error(std::string error, Rest... rest) {
    if (!error.empty()) return error;
    if constexpr (sizeof...(rest) > 0)
        return first_error(rest...);
    else
        return {};
}

std::string prepare_alu_program(bench_cpu_t& b, bool shifts, bool operand32 = false) {
    const program_t p = alu_program(b.bits(), shifts, operand32);
    b.load(p.bytes);
    if (std::string error = run_first_pass(b, p); !error.empty()) return error;
    // The mix's registers are as wide as its operands; the counters keep the
    // code's width.
    const uint32_t m = b.mask(), wide = operand32 ? 0xFFFFFFFFu : m;
    const alu_state_t s = alu_model(wide, shifts);
    const uint32_t* r = b.cpu()->regs;
    return first_error(compare("AX", r[ax] & wide, s.ax), compare("BX", r[bx] & wide, s.bx),
                       compare("DX", r[dx] & wide, s.dx), compare("SI", r[si] & wide, s.si),
                       compare("DI", r[di] & wide, s.di), compare("CX", r[cx] & m, 0),
                       compare("BP", r[bp] & m, alu_outer_count - 1));
}

std::string prepare_alu(bench_cpu_t& b) {
    return prepare_alu_program(b, false);
}
std::string prepare_alu_shifts(bench_cpu_t& b) {
    return prepare_alu_program(b, true);
}
std::string prepare_alu_operand32(bench_cpu_t& b) {
    return prepare_alu_program(b, false, true);
}

std::string prepare_memory(bench_cpu_t& b) {
    const program_t p = memory_program(b.bits(), b.data_address(0));
    b.load(p.bytes);
    const uint32_t w = b.bits() / 8;
    // The 32-bit forms reach M0 and M1 through EBX = data+200h, ESI = 10h,
    // EDI = 11h: [EBX+ESI] = +210h, [EBX+EDI*2+8] = +22Ah. M2 is [ESP+4]
    // (flat) or SS:[BP+SI] = SS:0310h.
    const uint32_t m0 = b.data_address(0x210), m1 = b.data_address(b.bits() == 16 ? 0x222 : 0x22A);
    const uint32_t m3 = b.data_address(0x100), m4 = m3 + w, counter = m3 + 2 * w;
    const uint32_t m2_offset = b.bits() == 16 ? 0x310 : b.stack_top() + 4;
    const uint32_t mask = b.mask();
    const uint32_t outer_count = 0x7FFF;
    b.write_data(m0, memory_initial.m0 & mask);
    b.write_data(m1, memory_initial.m1 & mask);
    b.write_stack(m2_offset, memory_initial.m2 & mask);
    b.write_data(m3, memory_initial.m3 & mask);
    b.write_data(m4, memory_initial.m4 & mask);
    b.write_data(counter, outer_count);
    if (std::string error = run_first_pass(b, p); !error.empty()) return error;
    const memory_state_t s = memory_model(mask);
    const uint32_t* r = b.cpu()->regs;
    return first_error(compare("M0", b.read_data(m0), s.m0), compare("M1", b.read_data(m1), s.m1),
                       compare("M2", b.read_stack(m2_offset), s.m2), compare("M3", b.read_data(m3), s.m3),
                       compare("M4", b.read_data(m4), s.m4), compare("AX", r[ax] & mask, s.ax),
                       compare("DX", r[dx] & mask, s.dx),
                       compare("outer counter", b.read_data(counter), outer_count - 1));
}

std::string prepare_callret(bench_cpu_t& b) {
    const program_t p = callret_program(b.bits());
    b.load(p.bytes);
    if (std::string error = run_first_pass(b, p); !error.empty()) return error;
    uint32_t expected_ax, expected_bx;
    callret_model(b.mask(), expected_ax, expected_bx);
    const uint32_t* r = b.cpu()->regs;
    const uint32_t m = b.mask();
    return first_error(compare("AX", r[ax] & m, expected_ax), compare("BX", r[bx] & m, expected_bx),
                       compare("SI", r[si] & m, 3), compare("DI", r[di] & m, 4),
                       compare("SP", r[sp] & m, b.stack_top()),
                       compare("BP", r[bp] & m, callret_outer_count - 1));
}

// --- Benchmarks --------------------------------------------------------------------------

using prepare_fn = std::string (*)(bench_cpu_t&);

void BM_loop(benchmark::State& state, prepare_fn prepare, bool flat) {
    bench_cpu_t b(flat);
    if (!b.usable()) {
        state.SkipWithError(flat ? "no flat window" : "no CPU object");
        return;
    }
    if (const std::string error = prepare(b); !error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    i386::i386_t* cpu = b.cpu();
    const uint64_t before = cpu->instruction_count;
    uint64_t ticks = 0;
    for (auto _ : state) {
        const uint64_t t0 = __rdtsc();
        const uint32_t result = i386::i386_execute(cpu, run_budget);
        ticks += __rdtsc() - t0;
        if (result != 0) [[unlikely]] {
            state.SkipWithError("the loop left the run with an exception");
            return;
        }
    }
    const uint64_t executed = cpu->instruction_count - before;
    if (executed != uint64_t(run_budget) * state.iterations()) {
        state.SkipWithError("a run stopped before its budget was spent");
        return;
    }
    state.counters["MIPS"] = benchmark::Counter(double(executed) / 1e6, benchmark::Counter::kIsRate);
    state.counters["cycles/instr"] = benchmark::Counter(executed ? double(ticks) / double(executed) : 0.0);
}

BENCHMARK_CAPTURE(BM_loop, alu_real_mode, prepare_alu, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_loop, alu_flat, prepare_alu, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_loop, alu_operand32_real_mode, prepare_alu_operand32, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_loop, alu_shifts_real_mode, prepare_alu_shifts, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_loop, alu_shifts_flat, prepare_alu_shifts, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_loop, memory_real_mode, prepare_memory, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_loop, memory_flat, prepare_memory, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_loop, callret_real_mode, prepare_callret, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_loop, callret_flat, prepare_callret, true)->Unit(benchmark::kMillisecond);

} // namespace
