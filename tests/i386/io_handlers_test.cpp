// Ports: claiming records, the port map, unmapped ports, and the I/O permission
// bitmap and interrupt redirection bitmap read from a TSS in guest memory.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/i386/cpu_fixture.h"

namespace i386_test {
namespace {

using namespace i386;
using access_t = recording_device_t::access_t;

class Ports : public paged_cpu_test {
protected:
    static constexpr uint32_t tss = 0x5000; // linear (and physical) address of the TSS
    recording_device_t device;

    void SetUp() override {
        paged_cpu_test::SetUp();
        device.attach(*cpu);
    }

    // Protected mode at a CPL and IOPL, with a 32-bit TSS of the given limit
    // whose I/O map starts at `map_base`.
    void protected_mode(uint8_t cpl, uint32_t iopl, uint32_t limit = 0x2068 + 0x10,
                        uint16_t map_base = 0x68) {
        cpu->cr[0] |= cr0_pe;
        cpu->cpl = cpl;
        cpu->eflags = (cpu->eflags & ~eflags_iopl) | (iopl << 12);
        segment_record_t& tr = cpu->segs[seg_tr];
        tr.base = tss;
        tr.read_low = 0;
        tr.read_high = limit;
        cpu->write_linear16(tss + 0x66, map_base);
    }
    void deny(uint32_t port) {
        const uint32_t byte = tss + cpu->read_linear16(tss + 0x66) + (port >> 3);
        cpu->write_linear8(byte, cpu->read_linear8(byte) | uint8_t(1 << (port & 7)));
    }
};

TEST_F(Ports, ClaimingRecords) {
    EXPECT_EQ(device.record, &cpu->io_handlers[first_device_record]);
    EXPECT_EQ(device.record->owner, cpu.get());
    EXPECT_EQ(device.record->context, &device);
    int claimed = 1;
    recording_device_t other;
    while (true) {
        other.attach(*cpu);
        if (!other.record) break;
        ++claimed;
    }
    EXPECT_EQ(claimed, 256 - int(first_device_record));
    EXPECT_EQ(machine.errors, (std::vector<std::string>{"Out of handlers!"}));
}

TEST_F(Ports, WideAccessesUseTheFirstPortsRecord) {
    cpu->port_map[0x3C4] = uint8_t(device.record - cpu->io_handlers);
    EXPECT_EQ(cpu->port_in16_paged(0x3C4), recording_device_t::pattern(0x3C4, 2));
    EXPECT_EQ(cpu->port_out32_paged(0x3C4, 0x11223344), 0);
    EXPECT_EQ(cpu->port_in8_flat(0x3C4), recording_device_t::pattern(0x3C4, 1));
    EXPECT_EQ(device.accesses,
              (std::vector<access_t>{{'r', 16, 0x3C4, recording_device_t::pattern(0x3C4, 2)},
                                     {'w', 32, 0x3C4, 0x11223344},
                                     {'r', 8, 0x3C4, recording_device_t::pattern(0x3C4, 1)}}));
    EXPECT_EQ(cpu->pending_vector, 0u);
}

TEST_F(Ports, UnmappedPortsReadAllOnes) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(cpu->port_in16_paged(0x300), 0xFFFF);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unmapped in from 300h\nUnmapped in from 301h\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(cpu->port_out32_paged(0x2F8, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Unmapped out to 2F8h\nUnmapped out to 2F9h\nUnmapped out to 2FAh\nUnmapped out to 2FBh\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(cpu->port_in32_paged(0x80), 0xFFFFFFFFu);
    EXPECT_EQ(cpu->port_in8_paged(0x80), 0xFF);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(machine.errors.empty());
    EXPECT_EQ(cpu->pending_vector, 0u);
}

TEST_F(Ports, PermissionWithoutTheBitmap) {
    // A TR that cannot be read: any look at the bitmap would raise #GP.
    cpu->segs[seg_tr] = segment_unusable;
    // Real mode: every port.
    EXPECT_NO_THROW(cpu->check_io_permission_paged(0x60, 1));
    // Protected mode at CPL 3 with IOPL 3 and VM clear: no bitmap read.
    cpu->cr[0] |= cr0_pe;
    cpu->cpl = 3;
    cpu->eflags |= eflags_iopl;
    EXPECT_NO_THROW(cpu->check_io_permission_paged(0x60, 4));
    // CPL above IOPL: the bitmap is needed, and this TR does not reach it.
    cpu->eflags &= ~eflags_iopl;
    EXPECT_THROW(cpu->check_io_permission_paged(0x60, 1), GP);
    // Virtual-8086 mode consults the bitmap even with IOPL 3.
    cpu->eflags |= eflags_iopl | eflags_vm;
    EXPECT_THROW(cpu->check_io_permission_paged(0x60, 1), GP);
}

TEST_F(Ports, PermissionBitmapInTheTss) {
    protected_mode(3, 0);
    deny(0x8);
    deny(0x3FF);
    struct case_t {
        uint32_t port, width;
        bool allowed;
    };
    const case_t cases[] = {
        {0x60, 1, true},
        {0x8, 1, false},
        {0x7, 1, true},
        // A word at port 7 tests bits 7 and 8: bit 7 of the first byte and bit
        // 0 of the next.
        {0x7, 2, false},
        {0x6, 2, true},
        {0x5, 4, false},
        {0x4, 4, true},
        {0x3FE, 2, false},
        {0x3FC, 4, false},
        {0x3F8, 4, true},
    };
    for (const auto& c : cases) {
        if (c.allowed)
            EXPECT_NO_THROW(cpu->check_io_permission_paged(c.port, c.width))
                << std::hex << c.port << "/" << c.width;
        else
            EXPECT_THROW(cpu->check_io_permission_paged(c.port, c.width), GP)
                << std::hex << c.port << "/" << c.width;
    }
    // The bitmap is consulted in virtual-8086 mode even with IOPL 3.
    cpu->eflags |= eflags_vm | eflags_iopl;
    EXPECT_THROW(cpu->check_io_permission_paged(0x8, 1), GP);
    EXPECT_NO_THROW(cpu->check_io_permission_paged(0x9, 1));
}

TEST_F(Ports, TssLimits) {
    // The byte after the port's byte must lie inside the TSS too.
    protected_mode(3, 0, 0x68 + (0x200 >> 3));
    EXPECT_THROW(cpu->check_io_permission_paged(0x200, 1), GP);
    EXPECT_NO_THROW(cpu->check_io_permission_paged(0x1F8, 1));
    // A TSS that does not reach the I/O map base field.
    protected_mode(3, 0, 0x66);
    EXPECT_THROW(cpu->check_io_permission_paged(0x1F8, 1), GP);
    // A map base beyond the limit.
    protected_mode(3, 0, 0x100, 0x200);
    EXPECT_THROW(cpu->check_io_permission_paged(0, 1), GP);
}

TEST_F(Ports, RefusedAccessesBecomePendingFaults) {
    cpu->port_map[0x60] = uint8_t(device.record - cpu->io_handlers);
    protected_mode(3, 0);
    deny(0x60);
    EXPECT_EQ(cpu->port_in8_paged(0x60), 0);
    EXPECT_EQ(cpu->pending_vector, 13u);
    EXPECT_EQ(cpu->pending_error_code, 0u);
    cpu->pending_vector = 0;
    EXPECT_EQ(cpu->port_out16_paged(0x60, 1), -1);
    EXPECT_EQ(cpu->pending_vector, 13u);
    EXPECT_TRUE(device.accesses.empty());
}

TEST_F(Ports, FaultWhileReadingTheBitmapStopsTheAccess) {
    cpu->port_map[0x60] = uint8_t(device.record - cpu->io_handlers);
    // The TSS lies on a linear page that paging leaves not present.
    map_page(0x00400000, 0x00300000, false);
    enable_paging();
    cpu->cpl = 3;
    cpu->segs[seg_tr].base = 0x00400000;
    cpu->segs[seg_tr].read_low = 0;
    cpu->segs[seg_tr].read_high = 0x2080;
    testing::internal::CaptureStderr();
    EXPECT_EQ(cpu->port_out8_paged(0x60, 1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "PF Exception: 4 (00400066)\nPF Exception: 4 (0040000C)\n");
    EXPECT_EQ(cpu->pending_vector, 14u);
    EXPECT_TRUE(device.accesses.empty());
}

TEST_F(Ports, DeviceFailuresEndTheRun) {
    io_handler_t callbacks;
    callbacks.read8 = [](io_handler_t*, uint32_t) -> uint8_t { throw std::runtime_error("device broke"); };
    callbacks.write8 = [](io_handler_t*, uint32_t, uint8_t) { throw 7; };
    io_handler_t* record = cpu->claim_io_handler(this, callbacks);
    cpu->port_map[0x70] = uint8_t(record - cpu->io_handlers);
    cpu->keep_running = 1;
    EXPECT_EQ(cpu->port_in8_paged(0x70), 0);
    EXPECT_EQ(cpu->pending_vector, 2u);
    EXPECT_EQ(cpu->pending_error, "device broke");
    EXPECT_EQ(cpu->keep_running, 0u);
    cpu->pending_error.clear();
    EXPECT_EQ(cpu->port_out8_paged(0x70, 0), -1);
    EXPECT_EQ(cpu->pending_error, "Unexpected exception");
    // Unset callbacks of a claimed record keep the null device's.
    EXPECT_EQ(cpu->port_in16_paged(0x70), 0xFFFF);
}

TEST_F(Ports, RedirectionBitmap) {
    // I/O map base 88h: the redirection bitmap occupies 68h-87h, so vector 21h
    // is bit 1 of the byte at 6Ch.
    protected_mode(3, 0, 0x2100, 0x88);
    EXPECT_EQ(cpu->redirection_bit(0x21), 0u);
    cpu->write_linear8(tss + 0x6C, 0x02);
    EXPECT_EQ(cpu->redirection_bit(0x21), 1u);
    EXPECT_EQ(cpu->redirection_bit(0x20), 0u);
    cpu->write_linear8(tss + 0x87, 0x80);
    EXPECT_EQ(cpu->redirection_bit(0xFF), 1u);
    // Outside the TSS, or no map base field: not redirected.
    protected_mode(3, 0, 0x6B, 0x88);
    EXPECT_EQ(cpu->redirection_bit(0x21), 1u);
    EXPECT_EQ(cpu->redirection_bit(0x00), 0u);
    protected_mode(3, 0, 0x66, 0x88);
    EXPECT_EQ(cpu->redirection_bit(0x00), 1u);
    // A map base below 32 puts the bitmap below the TSS.
    protected_mode(3, 0, 0x2100, 0x10);
    EXPECT_EQ(cpu->redirection_bit(0x00), 1u);
}

} // namespace
} // namespace i386_test
