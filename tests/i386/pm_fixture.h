// Protected-mode test fixtures: descriptor encoders, GDT/LDT/IDT/TSS images
// built in guest memory, and a CPU of either memory model placed in protected
// mode on those tables, so that the protected-mode routines can be called
// directly.
#pragma once

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "i386/i386.h"
#include "tests/flat_window.h"
#include "tests/i386/recording_interface.h"

namespace i386_test {

// --- Descriptor encoders ------------------------------------------------------------

// Access bytes (bits 8-15 of the high dword): P, DPL, S and the type.
namespace access {
constexpr uint8_t present = 0x80;
constexpr uint8_t dpl(unsigned level) {
    return uint8_t(level << 5);
}
constexpr uint8_t code = 0x9A;             // present, execute/read, not accessed
constexpr uint8_t code_exec_only = 0x98;   // present, execute only
constexpr uint8_t code_conforming = 0x9E;  // present, conforming, readable
constexpr uint8_t data = 0x92;             // present, read/write, not accessed
constexpr uint8_t data_read_only = 0x90;   // present, read only
constexpr uint8_t data_expand_down = 0x96; // present, read/write, expand-down
constexpr uint8_t tss16 = 0x81, tss16_busy = 0x83, tss32 = 0x89, tss32_busy = 0x8B;
constexpr uint8_t ldt = 0x82;
constexpr uint8_t call_gate16 = 0x84, call_gate32 = 0x8C, task_gate = 0x85;
constexpr uint8_t interrupt_gate16 = 0x86, trap_gate16 = 0x87, interrupt_gate32 = 0x8E, trap_gate32 = 0x8F;
} // namespace access

// Flags nibble (bits 20-23 of the high dword).
constexpr uint8_t flag_big = 0x4, flag_granular = 0x8;

struct descriptor_t {
    uint32_t low;
    uint32_t high;
};

inline descriptor_t segment_descriptor(uint32_t base, uint32_t limit, uint8_t access_byte,
                                       uint8_t flags = flag_big) {
    return {(base << 16) | (limit & 0xFFFF), (base & 0xFF000000) | ((base >> 16) & 0xFF) |
                                                 (uint32_t(access_byte) << 8) | (limit & 0xF0000) |
                                                 (uint32_t(flags & 0xF) << 20)};
}
// 4 GB flat code or data at base 0.
inline descriptor_t flat_descriptor(uint8_t access_byte) {
    return segment_descriptor(0, 0xFFFFF, access_byte, flag_big | flag_granular);
}
inline descriptor_t gate_descriptor(uint16_t selector, uint32_t offset, uint8_t access_byte,
                                    uint8_t count = 0) {
    return {(uint32_t(selector) << 16) | (offset & 0xFFFF),
            (offset & 0xFFFF0000) | (uint32_t(access_byte) << 8) | (count & 0x1F)};
}

// --- A CPU in protected mode ----------------------------------------------------------

// The flat model's host window: a PROT_NONE reservation made usable on commit.
class pm_window_t : public i386::i386_memory_interface_t {
public:
    explicit pm_window_t(uint64_t size) : size_(size) {
        void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        base_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
    }
    ~pm_window_t() override {
        if (base_) munmap(base_, size_);
    }
    bool ok() const { return base_ != nullptr; }
    uint32_t page_size() override { return 4096; }
    uint8_t* commit(uint64_t offset, uint64_t size, bool read_only) override {
        if (!base_ || offset + size > size_) return nullptr;
        if (mprotect(base_ + offset, size, read_only ? PROT_READ : PROT_READ | PROT_WRITE) != 0)
            return nullptr;
        return base_ + offset;
    }
    bool decommit(uint64_t offset, uint64_t size) override {
        if (!base_ || offset + size > size_) return false;
        madvise(base_ + offset, size, MADV_DONTNEED);
        return mprotect(base_ + offset, size, PROT_NONE) == 0;
    }

private:
    uint8_t* base_ = nullptr;
    uint64_t size_ = 0;
};

// A machine that also counts acknowledge_interrupt calls.
class pm_machine_t : public recording_interface_t {
public:
    int acknowledgements = 0;
    uint8_t acknowledge_interrupt() override {
        ++acknowledgements;
        return recording_interface_t::acknowledge_interrupt();
    }
};

enum class model_t { paged, flat };

inline std::string model_name(const ::testing::TestParamInfo<model_t>& info) {
    return info.param == model_t::paged ? "Paged" : "Flat";
}

// The guest exception a call threw, if any.
template <typename F>
std::optional<i386::i386_exception_t> thrown_by(F&& f) {
    try {
        f();
    } catch (const i386::i386_exception_t& e) {
        return e;
    }
    return std::nullopt;
}

// Tables in the first 64 KB of guest memory:
//   GDT 1000h (limit 7FFh), IDT 2000h (limit 7FFh), LDT 2800h (limit FFh),
//   TSS A 3000h (32-bit, the running task), TSS B 3200h, TSS C 3400h,
//   16-bit TSS 3600h, stacks below 8000h (CPL 3), 9000h (CPL 0), A000h (CPL 1).
// Standard GDT selectors: 08h code 0, 10h data 0, 18h code 3, 20h data 3,
// 28h TSS A (busy), 30h LDT, 38h code 1, 40h data 1.
class pm_test_base {
public:
    static constexpr uint32_t gdt_base = 0x1000, idt_base = 0x2000, ldt_base = 0x2800;
    static constexpr uint32_t tss_a = 0x3000, tss_b = 0x3200, tss_c = 0x3400, tss_16 = 0x3600;
    static constexpr uint16_t code0 = 0x08, data0 = 0x10, code3 = 0x1B, data3 = 0x23, tr_a = 0x28,
                              ldt_sel = 0x30, code1 = 0x39, data1 = 0x41;
    static constexpr uint32_t stack3 = 0x8000, stack0 = 0x9000, stack1 = 0xA000;

    pm_machine_t machine;
    std::unique_ptr<i386::i386_t, void (*)(i386::i386_t*)> cpu{nullptr,
                                                               [](i386::i386_t* c) { c->destroy(); }};

    // False when the flat window cannot be reserved on this host.
    bool make_cpu(model_t model) {
        if (model == model_t::paged) {
            cpu.reset(new i386::i386_t(&machine, 0x400000, nullptr));
            return true;
        }
        machine.memory_factory = [](uint64_t size) -> i386::i386_memory_interface_t* {
            auto* window = new pm_window_t(size);
            if (!window->ok()) {
                delete window;
                return nullptr;
            }
            return window;
        };
        cpu.reset(i386::i386_t::create(&machine, 0, true));
        if (!cpu || !cpu->flat) return false;
        cpu->allocate_linear_memory(0, 0x400000);
        return true;
    }

    // --- guest memory ---
    uint32_t r32(uint32_t a) { return cpu->read_linear32(a); }
    uint16_t r16(uint32_t a) { return cpu->read_linear16(a); }
    void w32(uint32_t a, uint32_t v) { cpu->write_linear32(a, v); }
    void w16(uint32_t a, uint16_t v) { cpu->write_linear16(a, v); }

    // --- tables ---
    void set_descriptor(uint32_t address, descriptor_t d) {
        w32(address, d.low);
        w32(address + 4, d.high);
    }
    void gdt(uint16_t selector, descriptor_t d) { set_descriptor(gdt_base + (selector & 0xFFF8), d); }
    void ldt(uint16_t selector, descriptor_t d) { set_descriptor(ldt_base + (selector & 0xFFF8), d); }
    void idt(uint8_t vector, descriptor_t d) { set_descriptor(idt_base + vector * 8u, d); }
    uint32_t gdt_high(uint16_t selector) { return r32(gdt_base + (selector & 0xFFF8) + 4); }
    uint32_t gdt_access(uint16_t selector) { return (gdt_high(selector) >> 8) & 0xFF; }

    // The record of a GDT or LDT selector, as a load would make it.
    i386::segment_record_t record_of(uint16_t selector) {
        const uint32_t table = (selector & 4) ? ldt_base : gdt_base;
        i386::segment_record_t r;
        i386::descriptor_record_set(r, selector, r32(table + (selector & 0xFFF8)),
                                    r32(table + (selector & 0xFFF8) + 4));
        return r;
    }
    // Installs a segment register straight from the table, without checks.
    void set_segment(unsigned index, uint16_t selector) {
        cpu->segs[index] = selector < 4 ? i386::segment_unusable : record_of(selector);
    }

    // A 32-bit TSS image: ring stacks, CR3, EIP, EFLAGS, registers, selectors.
    struct tss32_t {
        uint32_t esp0 = stack0, ss0 = data0, esp1 = stack1, ss1 = data1, esp2 = 0, ss2 = 0;
        uint32_t cr3 = 0, eip = 0, eflags = 2;
        uint32_t regs[8] = {};
        uint16_t es = 0, cs = 0, ss = 0, ds = 0, fs = 0, gs = 0, ldt = 0;
        uint16_t link = 0;
    };
    void write_tss32(uint32_t base, const tss32_t& t) {
        for (uint32_t i = 0; i < 0x68; i += 4)
            w32(base + i, 0);
        w16(base, t.link);
        w32(base + 4, t.esp0);
        w32(base + 8, t.ss0);
        w32(base + 0x0C, t.esp1);
        w32(base + 0x10, t.ss1);
        w32(base + 0x14, t.esp2);
        w32(base + 0x18, t.ss2);
        w32(base + 0x1C, t.cr3);
        w32(base + 0x20, t.eip);
        w32(base + 0x24, t.eflags);
        for (uint32_t i = 0; i < 8; ++i)
            w32(base + 0x28 + 4 * i, t.regs[i]);
        const uint16_t sels[] = {t.es, t.cs, t.ss, t.ds, t.fs, t.gs, t.ldt};
        for (uint32_t i = 0; i < 7; ++i)
            w32(base + 0x48 + 4 * i, sels[i]);
    }
    // A task with flat ring-`cpl` segments that starts at `eip`.
    tss32_t task_at(uint32_t eip, unsigned cpl = 0, uint32_t esp = 0x6000) {
        tss32_t t;
        t.eip = eip;
        t.cs = cpl ? code3 : code0;
        t.ss = t.ds = t.es = t.fs = t.gs = cpl ? data3 : data0;
        t.regs[4] = esp;
        return t;
    }

    // Protected mode on the standard tables at privilege level `cpl` (0 or 3):
    // flat 32-bit segments, TR = TSS A (busy), LDTR = the LDT, ESP at the
    // level's stack, IF set, paging off.
    void enter_protected(unsigned cpl = 0) {
        for (uint32_t a = gdt_base; a < 0x4000; a += 4)
            w32(a, 0);
        cpu->gdtr_base = gdt_base;
        cpu->gdtr_limit = 0x7FF;
        cpu->idtr_base = idt_base;
        cpu->idtr_limit = 0x7FF;
        gdt(code0, flat_descriptor(access::code));
        gdt(data0, flat_descriptor(access::data));
        gdt(code3, flat_descriptor(access::code | access::dpl(3)));
        gdt(data3, flat_descriptor(access::data | access::dpl(3)));
        gdt(tr_a, segment_descriptor(tss_a, 0x67, access::tss32_busy, 0));
        gdt(ldt_sel, segment_descriptor(ldt_base, 0xFF, access::ldt, 0));
        gdt(code1, flat_descriptor(access::code | access::dpl(1)));
        gdt(data1, flat_descriptor(access::data | access::dpl(1)));
        write_tss32(tss_a, tss32_t{});
        cpu->cr[0] |= i386::cr0_pe;
        cpu->split_eflags(0x202);
        set_segment(i386::seg_cs, cpl ? code3 : code0);
        for (unsigned s : {i386::seg_ss, i386::seg_ds, i386::seg_es, i386::seg_fs, i386::seg_gs})
            set_segment(s, cpl ? data3 : data0);
        set_segment(i386::seg_tr, tr_a);
        set_segment(i386::seg_ldtr, ldt_sel);
        cpu->regs[4] = cpl ? stack3 : stack0;
        cpu->eip = 0x1234;
        cpu->update_dispatch();
    }

    // A virtual-8086 task state: VM set, real-mode segments, CPL 3.
    void enter_v86(uint16_t cs, uint16_t ss, uint32_t sp, uint32_t iopl = 0) {
        for (unsigned s = 0; s < 6; ++s) {
            cpu->segs[s] = i386::segment_real_mode_data;
            cpu->segs[s].selector = uint16_t(0x100 + s * 0x10);
            cpu->segs[s].base = cpu->segs[s].selector * 16u;
        }
        cpu->segs[i386::seg_cs].selector = cs;
        cpu->segs[i386::seg_cs].base = cs * 16u;
        cpu->segs[i386::seg_ss].selector = ss;
        cpu->segs[i386::seg_ss].base = ss * 16u;
        cpu->regs[4] = sp;
        cpu->split_eflags(0x20202 | (iopl << 12));
        cpu->update_dispatch();
    }

    // --- the operation of the CPU's model ---
    bool flat() const { return cpu->flat; }
    void load_segment(uint32_t index, uint32_t selector) {
        flat() ? cpu->load_segment_flat(index, selector) : void(cpu->load_segment_paged(index, selector));
    }
    uint32_t read_descriptor(i386::segment_record_t& r, uint32_t selector, uint32_t mask, bool check) {
        return flat() ? cpu->read_descriptor_flat(r, selector, mask, check)
                      : cpu->read_descriptor_paged(r, selector, mask, check);
    }
    uint32_t lar(uint32_t selector) { return flat() ? cpu->lar_flat(selector) : cpu->lar_paged(selector); }
    uint64_t lsl(uint32_t selector) { return flat() ? cpu->lsl_flat(selector) : cpu->lsl_paged(selector); }
    uint32_t verify(uint32_t selector, uint32_t write) {
        return flat() ? cpu->verify_segment_flat(selector, write)
                      : cpu->verify_segment_paged(selector, write);
    }
    void far_jump(uint32_t selector, uint32_t offset, bool op32 = true) {
        if (!flat())
            cpu->far_jump_paged(selector, offset);
        else if (op32)
            cpu->far_jump_flat32(selector, offset);
        else
            cpu->far_jump_flat16(selector, offset);
    }
    void far_call(uint32_t selector, uint32_t offset, bool op32 = true) {
        if (flat())
            op32 ? cpu->far_call32_flat(selector, offset) : cpu->far_call16_flat(selector, offset);
        else
            op32 ? cpu->far_call32_paged(selector, offset) : cpu->far_call16_paged(selector, offset);
    }
    void far_return(uint32_t count, bool op32 = true) {
        if (flat())
            op32 ? cpu->far_return32_flat(count) : cpu->far_return16_flat(count);
        else
            op32 ? cpu->far_return32_paged(count) : cpu->far_return16_paged(count);
    }
    void iret(bool op32 = true) {
        if (flat())
            op32 ? cpu->iret32_flat() : cpu->iret16_flat();
        else
            op32 ? cpu->iret32_paged() : cpu->iret16_paged();
    }
    int32_t enter(uint32_t size, uint32_t level, bool op32 = true) {
        if (flat()) return op32 ? cpu->enter32_flat(size, level) : cpu->enter16_flat(size, level);
        return op32 ? cpu->enter32_paged(size, level) : cpu->enter16_paged(size, level);
    }
    void deliver(uint8_t kind, uint32_t vector, uint32_t error_code = 0) {
        flat() ? cpu->deliver_interrupt_flat(kind, vector, error_code)
               : cpu->deliver_interrupt_paged(kind, vector, error_code);
    }
    int32_t software_interrupt(uint32_t vector) {
        return flat() ? cpu->software_interrupt_flat_guarded(vector)
                      : cpu->software_interrupt_paged_guarded(vector);
    }

    uint32_t flags() const { return cpu->assemble_eflags(); }
    // The dword or word at SS:ESP + offset (paged: with SS's base).
    uint32_t stack32(uint32_t offset) { return r32(cpu->segs[i386::seg_ss].base + cpu->regs[4] + offset); }
    uint16_t stack16(uint32_t offset) {
        return r16(cpu->segs[i386::seg_ss].base + ((cpu->regs[4] + offset) & cpu->stack_mask));
    }
};

// Run over both memory models.
class pm_test : public pm_test_base, public ::testing::TestWithParam<model_t> {
protected:
    void SetUp() override {
        if (!make_cpu(GetParam())) BRANOX_NO_FLAT_WINDOW();
    }
    bool is_flat() const { return GetParam() == model_t::flat; }
};

// The paged model only: real mode, V86, 16-bit stacks, segment bases.
class pm_paged_test : public pm_test_base, public ::testing::Test {
protected:
    void SetUp() override { make_cpu(model_t::paged); }
};

} // namespace i386_test
