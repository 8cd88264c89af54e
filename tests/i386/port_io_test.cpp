// IN and OUT (E4h-E7h, ECh-EFh) in the six handler sets: the port, the width
// and the value each form hands to the device of its first port, the
// accumulator bits it keeps, its length; a refused access in virtual-8086
// mode, which leaves AL unsent and the instruction to restart; and the TSS
// bitmap in protected mode outside virtual-8086 mode, which counts only while
// CPL is above IOPL, for IN, OUT, INS and OUTS in both memory models.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "i386/interp/interp.h"
#include "tests/i386/sets_fixture.h"

namespace i386_test {
namespace {

using bytes_t = std::vector<uint8_t>;
using access_t = recording_device_t::access_t;

struct form_t {
    const char* name;
    bytes_t body;
    uint32_t length;
    bool wide;      // the operand size, else 8 bits
    bool is_out;
    uint32_t port;  // from the immediate, or DX = 3C4h
};

const form_t forms[] = {
    {"E4 IN AL,60h", {0xE4, 0x60}, 2, false, false, 0x60},
    {"E5 IN eAX,61h", {0xE5, 0x61}, 2, true, false, 0x61},
    {"E6 OUT 80h,AL", {0xE6, 0x80}, 2, false, true, 0x80},
    {"E7 OUT 81h,eAX", {0xE7, 0x81}, 2, true, true, 0x81},
    {"EC IN AL,DX", {0xEC}, 1, false, false, 0x3C4},
    {"ED IN eAX,DX", {0xED}, 1, true, false, 0x3C4},
    {"EE OUT DX,AL", {0xEE}, 1, false, true, 0x3C4},
    {"EF OUT DX,eAX", {0xEF}, 1, true, true, 0x3C4},
};

class port_io_test : public all_sets_test {};

TEST_F(port_io_test, every_form_in_every_set) {
    ASSERT_TRUE(make_flat());
    recording_device_t paged_device, flat_device;
    paged_device.attach(*cpu);
    flat_device.attach(*flat_cpu);
    for (const set_t& set : all_sets)
        for (const form_t& form : forms) {
            SCOPED_TRACE(std::string(set.name) + " " + form.name);
            i386::i386_t& c = set.flat ? *flat_cpu : *cpu;
            recording_device_t& device = set.flat ? flat_device : paged_device;
            device.accesses.clear();
            for (uint32_t port : {0x60u, 0x61u, 0x80u, 0x81u, 0x3C4u})
                c.port_map[port] = uint8_t(device.record - c.io_handlers);
            uint8_t* code;
            uint32_t eip;
            if (set.flat) {
                code = c.flat_window + flat_code;
                eip = flat_code;
            } else {
                prepare_real();
                code = c.ram + real_code;
                eip = 0;
            }
            bytes_t bytes = set.prefixes;
            bytes.insert(bytes.end(), form.body.begin(), form.body.end());
            bytes.push_back(0x90);
            std::memcpy(code, bytes.data(), bytes.size());
            c.regs[0] = 0x89ABCDEF;
            c.regs[2] = 0x55AA03C4;
            c.eip = eip;
            c.split_eflags(0x202);
            c.update_dispatch();
            ASSERT_EQ(i386::i386_execute(&c, 1), 0u);
            ASSERT_EQ(c.pending_vector, 0u);
            EXPECT_EQ(c.eip - eip - set.prefixes.size(), form.length);
            const int width = form.wide ? int(set.op_bits) : 8;
            const uint32_t mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
            if (form.is_out) {
                EXPECT_EQ(device.accesses, (std::vector<access_t>{{'w', width, form.port, 0x89ABCDEF & mask}}));
                EXPECT_EQ(c.regs[0], 0x89ABCDEFu);
            } else {
                const uint32_t value = recording_device_t::pattern(form.port, width / 8);
                EXPECT_EQ(device.accesses, (std::vector<access_t>{{'r', width, form.port, value}}));
                EXPECT_EQ(c.regs[0], (0x89ABCDEF & ~mask) | value);
            }
            EXPECT_EQ(c.regs[2], 0x55AA03C4u);
        }
}

// Virtual-8086 mode consults the TSS bitmap whatever IOPL: a clear bit lets
// OUT DX,AL through; a set bit raises #GP(0) before the device sees AL, with
// EIP still on the instruction.
TEST_F(port_io_test, bitmap_in_virtual_8086_mode) {
    recording_device_t device;
    device.attach(*cpu);
    cpu->port_map[0x3C4] = cpu->port_map[0x3C5] = uint8_t(device.record - cpu->io_handlers);
    constexpr uint32_t tss = 0x5000;
    prepare_real();
    const bytes_t code = {0xEE, 0x90};
    std::memcpy(cpu->ram + real_code, code.data(), code.size());
    cpu->cr[0] |= i386::cr0_pe;
    cpu->cpl = 3;
    auto& tr = cpu->segs[i386::seg_tr];
    tr.base = tss;
    tr.read_low = 0;
    tr.read_high = 0x2068 + 0x10;
    cpu->write_linear16(tss + 0x66, 0x68);
    cpu->write_linear8(tss + 0x68 + (0x3C5 >> 3), uint8_t(1 << (0x3C5 & 7)));
    struct case_t {
        uint32_t dx;
        bool allowed;
    };
    for (const case_t& k : {case_t{0x3C4, true}, case_t{0x3C5, false}}) {
        SCOPED_TRACE(k.dx);
        device.accesses.clear();
        cpu->regs[0] = 0x12;
        cpu->regs[2] = k.dx;
        cpu->eip = 0;
        cpu->pending_vector = cpu->pending_error_code = 0;
        cpu->split_eflags(0x202 | i386::eflags_vm | i386::eflags_iopl);
        cpu->update_dispatch();
        const uint32_t result = i386::i386_execute(cpu.get(), 1);
        if (k.allowed) {
            EXPECT_EQ(result, 0u);
            EXPECT_EQ(cpu->eip, 1u);
            EXPECT_EQ(device.accesses, (std::vector<access_t>{{'w', 8, 0x3C4, 0x12}}));
        } else {
            EXPECT_EQ(result, 1u);
            EXPECT_EQ(cpu->pending_vector, 13u);
            EXPECT_EQ(cpu->pending_error_code, 0u);
            EXPECT_EQ(cpu->eip, 0u);
            EXPECT_TRUE(device.accesses.empty());
        }
    }
}


// Protected mode, VM clear: the bitmap decides only while CPL > IOPL. The TSS
// bitmap sets the bit of port 3C5h only, so a byte access to 3C4h passes and
// a word access to 3C4h (ports 3C4h and 3C5h) is refused when consulted.
TEST_F(port_io_test, bitmap_in_protected_mode_counts_only_above_iopl) {
    struct instruction_t {
        const char* name;
        bytes_t code;
        int width;    // of the port access
        bool is_out;
        bool string;  // INS / OUTS: memory at ES:DI / DS:SI, DI or SI advance
    };
    const instruction_t instructions[] = {
        {"IN AL,DX", {0xEC}, 8, false, false},     {"OUT DX,AL", {0xEE}, 8, true, false},
        {"IN AX,DX", {0x66, 0xED}, 16, false, false}, {"OUT DX,AX", {0x66, 0xEF}, 16, true, false},
        {"INSB", {0x6C}, 8, false, true},           {"OUTSB", {0x6E}, 8, true, true},
        {"INSW", {0x66, 0x6D}, 16, false, true},    {"REP OUTSW", {0xF3, 0x66, 0x6F}, 16, true, true},
    };
    struct case_t {
        unsigned cpl, iopl;
        uint32_t port;
        bool allowed_byte, allowed_word; // by the bitmap when consulted, else always
    };
    const case_t cases[] = {
        {3, 0, 0x3C4, true, false}, {3, 0, 0x3C5, false, false}, {3, 2, 0x3C5, false, false},
        {2, 1, 0x3C4, true, false}, {3, 3, 0x3C5, true, true},    {1, 1, 0x3C5, true, true},
        {0, 0, 0x3C5, true, true},  {1, 3, 0x3C4, true, true},
    };
    ASSERT_TRUE(make_flat());
    for (const bool flat : {false, true}) {
        i386::i386_t& c = flat ? *flat_cpu : *cpu;
        recording_device_t device;
        device.attach(c);
        c.port_map[0x3C4] = c.port_map[0x3C5] = c.port_map[0x3C6] = uint8_t(device.record - c.io_handlers);
        // 32-bit code in the flat model, where 66h selects the word forms;
        // 16-bit protected-mode code in the paged one, without it.
        const uint32_t code_linear = flat ? flat_code : real_code;
        const uint32_t tss = flat ? flat_code + 0x1000 : 0x5000;
        const uint32_t data = flat ? flat_code + 0x1800 : real_data_base + 0x100;
        auto& tr = c.segs[i386::seg_tr];
        tr.base = tss;
        tr.read_low = 0;
        tr.read_high = 0x68 + 0x80 + 0x10;
        c.write_linear16(tss + 0x66, 0x68);
        for (uint32_t i = 0; i < 0x81; ++i)
            c.write_linear8(tss + 0x68 + i, 0);
        c.write_linear8(tss + 0x68 + (0x3C5 >> 3), uint8_t(1 << (0x3C5 & 7)));
        for (const instruction_t& ins : instructions)
            for (const case_t& k : cases) {
                SCOPED_TRACE(std::string(flat ? "flat " : "paged ") + ins.name + " CPL " + std::to_string(k.cpl) +
                             " IOPL " + std::to_string(k.iopl) + " port " + std::to_string(k.port));
                if (!flat) {
                    prepare_real();
                    c.segs[i386::seg_es] = c.segs[i386::seg_ds];
                }
                c.cr[0] |= i386::cr0_pe;
                c.segs[i386::seg_cs].selector = uint16_t((c.segs[i386::seg_cs].selector & ~3u) | k.cpl);
                bytes_t code = ins.code;
                if (!flat && code.size() > 1 && code[code.size() - 2] == 0x66) code.erase(code.end() - 2);
                code.push_back(0x90);
                uint8_t* code_host = flat ? c.flat_window + code_linear : c.ram + code_linear;
                std::memcpy(code_host, code.data(), code.size());
                uint8_t* data_host = flat ? c.flat_window + data : c.ram + data;
                std::memcpy(data_host, "\x11\x22\x33\x44", 4);
                device.accesses.clear();
                c.regs[0] = 0xAABBCCDD;
                c.regs[1] = 1;
                c.regs[2] = k.port;
                c.regs[6] = c.regs[7] = flat ? data : 0x100;
                c.eip = flat ? code_linear : 0;
                c.pending_vector = c.pending_error_code = 0;
                c.split_eflags(0x202 | (k.iopl << 12));
                c.update_dispatch();
                ASSERT_EQ(c.cpl, k.cpl);
                const uint32_t result = i386::i386_execute(&c, 1);
                const bool allowed = ins.width == 8 ? k.allowed_byte : k.allowed_word;
                const uint32_t value = ins.is_out ? (ins.string ? (ins.width == 8 ? 0x11u : 0x2211u)
                                                                : (ins.width == 8 ? 0xDDu : 0xCCDDu))
                                                  : recording_device_t::pattern(k.port, ins.width / 8);
                const uint32_t index = flat ? data : 0x100;
                if (allowed) {
                    EXPECT_EQ(result, 0u);
                    EXPECT_EQ(c.pending_vector, 0u);
                    EXPECT_EQ(c.eip - (flat ? code_linear : 0), code.size() - 1);
                    EXPECT_EQ(device.accesses,
                              (std::vector<access_t>{{ins.is_out ? 'w' : 'r', ins.width, k.port, value}}));
                    if (ins.string)
                        EXPECT_EQ(c.regs[ins.is_out ? 6 : 7], index + ins.width / 8);
                    if (ins.string && !ins.is_out) {
                        uint32_t stored = 0;
                        std::memcpy(&stored, data_host, ins.width / 8);
                        EXPECT_EQ(stored, value);
                    }
                } else {
                    EXPECT_EQ(result, 1u);
                    EXPECT_EQ(c.pending_vector, 13u);
                    EXPECT_EQ(c.pending_error_code, 0u);
                    EXPECT_EQ(c.eip, flat ? code_linear : 0u);
                    EXPECT_TRUE(device.accesses.empty());
                    EXPECT_EQ(c.regs[6], index);
                    EXPECT_EQ(c.regs[7], index);
                    EXPECT_EQ(c.regs[1], 1u);
                    EXPECT_EQ(std::memcmp(data_host, "\x11\x22\x33\x44", 4), 0);
                }
                EXPECT_EQ(c.regs[0], ins.is_out || !allowed ? 0xAABBCCDDu
                                                            : (ins.string ? 0xAABBCCDDu
                                                                          : (0xAABBCCDDu & ~((1u << ins.width) - 1)) |
                                                                                value));
            }
    }
}

} // namespace
} // namespace i386_test
