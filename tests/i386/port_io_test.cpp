// IN and OUT (E4h-E7h, ECh-EFh) in the six handler sets: the port, the width
// and the value each form hands to the device of its first port, the
// accumulator bits it keeps, its length; and a refused access in virtual-8086
// mode, which leaves AL unsent and the instruction to restart.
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

} // namespace
} // namespace i386_test
