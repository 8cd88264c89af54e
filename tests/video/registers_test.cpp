// Register files through the CPU's ports: the index and data ports at every
// width, masks, notifications, read hooks, the 6845's seventeen registers,
// and the handler records taken and given back.
#include "video/registers.h"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <vector>

#include "tests/video/cpu_fixture.h"

namespace video_test {
namespace {

// A register file that records its notifications and answers hooked reads
// with the stored value plus one.
class recording_registers_t : public indexed_registers_t {
public:
    using indexed_registers_t::indexed_registers_t;
    // Each entry is the register index, its value before the write, and the XOR of old and new
    // values. The base hook still runs after recording.
    std::vector<std::tuple<int, int, int>> writes; // index, old, changed
    int reads = 0;
    bool hook_answers = false;
    void on_write(uint8_t index, uint8_t old_value, uint8_t changed) override {
        writes.emplace_back(index, old_value, changed);
        indexed_registers_t::on_write(index, old_value, changed);
    }
    // With hook_answers set, a hooked read returns the stored value plus one (41h reads 42h).
    // Otherwise the base hook decides, which the tests expect to answer FFh.
    uint8_t on_read(uint8_t index, uint8_t value) override {
        ++reads;
        return hook_answers ? uint8_t(value + 1) : indexed_registers_t::on_read(index, value);
    }
};

class Crtc : public cpu_test {
protected:
    video_frame_t frame;
    log_type_t log{"crtc"};
    std::optional<m6845_crtc_t> crtc;
    // The dirty flag is cleared after install so that each test sees only the marks its own writes
    // cause.
    void SetUp() override {
        crtc.emplace(frame, &log);
        crtc->install(*cpu, 0x3D4, 0x3D5);
        frame.dirty = false;
    }
};

TEST_F(Crtc, WordWriteToTheIndexPortWritesTheRegister) {
    // The low byte 07h goes to the index port and the high byte 0Eh to the data port, so register
    // 7 gets 0Eh.
    out16(0x3D4, 0x0E07);
    EXPECT_EQ(crtc->index, 0x07);
    EXPECT_EQ(crtc->get(7), 0x0E);
    EXPECT_TRUE(frame.dirty);
    crtc->set(14, 0x5A);
    out8(0x3D4, 0x0E);
    EXPECT_EQ(in8(0x3D5), 0x5A);
    crtc->set(12, 0x12);
    crtc->set(13, 0x34);
    // Register 12 gives the high byte and register 13 the low byte: 12h and 34h make 1234h.
    EXPECT_EQ(crtc->start_address(), 0x1234);
}

TEST_F(Crtc, IndexPortReadsAllOnes) {
    out8(0x3D4, 3);
    EXPECT_EQ(in8(0x3D4), 0xFF);
    EXPECT_EQ(in16(0x3D4), 0xFFFF);
    EXPECT_EQ(in32(0x3D4), 0xFFFFFFFFu);
}

TEST_F(Crtc, OnlyAChangeMarksTheFrameDirty) {
    out16(0x3D4, 0x2809);
    frame.dirty = false;
    // Writing 28h again to register 9 changes nothing, so the frame stays clean.
    out16(0x3D4, 0x2809);
    EXPECT_FALSE(frame.dirty);
    out16(0x3D4, 0x2909);
    EXPECT_TRUE(frame.dirty);
}

TEST_F(Crtc, AllSeventeenRegistersAreReadableAndNoMore) {
    for (uint8_t r = 0; r < 17; ++r) out16(0x3D4, uint16_t((0x40 + r) << 8 | r));
    for (uint8_t r = 0; r < 17; ++r) {
        out8(0x3D4, r);
        EXPECT_EQ(in8(0x3D5), 0x40 + r);
    }
    // Index 17 is stored even though no register 17 exists. Its reads answer FFh, and its writes
    // are dropped without marking the frame.
    out8(0x3D4, 17);
    frame.dirty = false;
    EXPECT_EQ(in8(0x3D5), 0xFF);
    out8(0x3D5, 0x12);
    EXPECT_FALSE(frame.dirty);
    EXPECT_EQ(crtc->index, 17);
    EXPECT_EQ(crtc->registers.size(), 17u);
}

class Registers : public cpu_test {
protected:
    video_frame_t frame;
    log_type_t log{"test"};
};

TEST_F(Registers, WordWriteToTheDataPortStoresBothBytesInTurn) {
    recording_registers_t regs(frame, 4, "test", &log);
    regs.registers[2].notify_mask = 0xFF;
    regs.install(*cpu, 0x3C4, 0x3C5);
    out8(0x3C4, 2);
    // The data port's word write stores 34h and then 12h. The second write notifies with changed =
    // 34h XOR 12h = 26h.
    out16(0x3C5, 0x1234);
    EXPECT_EQ(regs.get(2), 0x12);
    EXPECT_EQ(regs.writes, (std::vector<std::tuple<int, int, int>>{{2, 0x00, 0x34}, {2, 0x34, 0x26}}));
    EXPECT_EQ(regs.index, 2) << "no auto-increment";
    // A dword write is four byte writes: four more notifications, and the top byte 89h is stored
    // last.
    out32(0x3C5, 0x89ABCDEF);
    EXPECT_EQ(regs.get(2), 0x89);
    EXPECT_EQ(regs.writes.size(), 6u);
}

TEST_F(Registers, WideIndexWrites) {
    recording_registers_t paired(frame, 4, "paired", &log);
    paired.install(*cpu, 0x3C4, 0x3C5);
    // The test expects only the index to move, ending on 02h, while register 1 keeps 00h.
    out32(0x3C4, 0x02FFFF01);
    EXPECT_EQ(paired.index, 0x02) << "the top byte is the last one written";
    EXPECT_EQ(paired.get(1), 0x00);

    // A data port that does not follow the index port: a word write is two
    // index writes.
    recording_registers_t apart(frame, 4, "apart", &log);
    // Port 3B8h is not the index port plus one, so both bytes of the word land on the index: 01h
    // first, then 03h.
    apart.install(*cpu, 0x3B0, 0x3B8);
    out16(0x3B0, 0x0301);
    EXPECT_EQ(apart.index, 0x03);
    EXPECT_EQ(apart.get(1), 0x00);
}

TEST_F(Registers, MasksAndHooks) {
    recording_registers_t regs(frame, 3, "test", &log);
    regs.registers[0].write_mask = 0x0F;
    regs.registers[0].value = 0xA0;
    regs.registers[0].notify_mask = 0x01;
    regs.registers[1].read_hook = 1;
    regs.registers[1].value = 0x41;
    regs.install(*cpu, 0x3CE, 0x3CF);

    // The write mask keeps the upper nibble: (A0h and F0h) or (FEh and 0Fh) = AEh. Bit 0 stays 0,
    // so the notify mask 01h sees no change.
    out16(0x3CE, 0xFE00); // only the low nibble is writable
    EXPECT_EQ(regs.get(0), 0xAE);
    EXPECT_TRUE(regs.writes.empty()) << "bit 0 did not change";
    // The value becomes AFh, and AEh XOR AFh = 01h falls inside the notify mask.
    out16(0x3CE, 0x0F00);
    EXPECT_EQ(regs.writes, (std::vector<std::tuple<int, int, int>>{{0, 0xAE, 0x01}}));

    out8(0x3CE, 1);
    EXPECT_EQ(in8(0x3CF), 0xFF) << "the default hook answers FFh";
    regs.hook_answers = true;
    EXPECT_EQ(in8(0x3CF), 0x42);
    regs.reads = 0;
    EXPECT_EQ(in32(0x3CF), 0x42424242u);
    EXPECT_EQ(regs.reads, 4) << "a dword read is four reads of the register";
    EXPECT_EQ(in16(0x3CF), 0x4242);
    EXPECT_EQ(regs.reads, 6);
}

TEST_F(Registers, NoFreeRecordLeavesThePortsAlone) {
    // Once every handler record is used, install reports the error and maps neither port.
    exhaust_records();
    recording_registers_t regs(frame, 2, "test", &log);
    regs.install(*cpu, 0x3D4, 0x3D5);
    EXPECT_EQ(machine.errors, (std::vector<std::string>{"Out of handlers!"}));
    EXPECT_EQ(cpu->port_map[0x3D4], i386::record_unmapped_port);
    EXPECT_EQ(cpu->port_map[0x3D5], i386::record_unmapped_port);
}

TEST_F(Registers, DestructionGivesTheRecordsBack) {
    uint8_t first;
    {
        recording_registers_t regs(frame, 2, "test", &log);
        regs.install(*cpu, 0x3D4, 0x3D5);
        // Install takes two consecutive records, one per port, and both point back at the register
        // file.
        first = cpu->port_map[0x3D4];
        EXPECT_EQ(cpu->io_handlers[first].context, &regs);
        EXPECT_EQ(cpu->port_map[0x3D5], first + 1);
    }
    EXPECT_EQ(cpu->port_map[0x3D4], i386::record_unmapped_port);
    EXPECT_EQ(cpu->io_handlers[first].context, nullptr);
    EXPECT_EQ(cpu->io_handlers[first + 1].context, nullptr);
    // The records that were freed are handed out again, starting from the same first record.
    recording_registers_t again(frame, 2, "again", &log);
    again.install(*cpu, 0x3D4, 0x3D5);
    EXPECT_EQ(cpu->port_map[0x3D4], first);
}

} // namespace
} // namespace video_test
