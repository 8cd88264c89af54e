// The CPU's diagnostic text: the flags text, the instruction line (bytes,
// disassembly, profile hits), the register lines (general, x87, MMX), the
// history entries and the "visited.asm" listing; and that the dumps read guest
// memory without device callbacks or recorded faults.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "i386/disasm.h"
#include "qel/file.h"
#include "tests/i386/interp_fixture.h"

namespace i386_test {
namespace {

using namespace i386;

// The expected instruction line: address, the first eight bytes (blanks for
// the rest), the text, and the hits at column 50.
std::string line_of(uint32_t address, const std::vector<uint8_t>& bytes, const std::string& text,
                    int hits = 0) {
    char head[16];
    std::snprintf(head, sizeof head, "%08x: ", address);
    std::string line = head;
    for (size_t i = 0; i < 8; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%02x", i < bytes.size() ? bytes[i] : 0);
        line += i < bytes.size() ? std::string(b) : std::string("  ");
    }
    line += ' ';
    line += text;
    if (hits) {
        if (line.size() < 50) line.append(50 - line.size(), ' ');
        line += "[" + std::to_string(hits) + " hits]";
    }
    return line;
}

TEST(format_flags, Table) {
    const struct {
        uint32_t eflags;
        const char* text;
    } cases[] = {
        {0x00000202, "---0--I-----"},
        {0x00000000, "---0--------"},
        // VM, IOPL 3, IF, OF, SF, ZF, AF, PF, CF; DF, RF, NT clear.
        {0x00020000 | 0x3000 | 0x200 | 0x800 | 0x80 | 0x40 | 0x10 | 0x4 | 0x1, "V--3O-ISZAPC"},
        {0x00037FD7, "VRN3ODISZAPC"},
        {0x00001000, "---1--------"},
        {0x00004400, "--N0-D------"},
        // TF (bit 8) is not shown.
        {0x00000100, "---0--------"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(i386_format_flags(c.eflags), c.text) << std::hex << c.eflags;
}

class state_dump : public interp_test {
protected:
    void profile(uint32_t counters) { cpu->enable_profile(counters); }
    std::string at(uint32_t& address, unsigned code_size) { return cpu->disassemble_at(address, code_size); }
};

TEST_F(state_dump, NopWithHitsAndWithout) {
    poke(0x1000, {0x90});
    profile(0x2000);
    cpu->profile_counts[0x1000] = 5 * 2 + 1;
    uint32_t a = 0x1000;
    const std::string line = at(a, 32);
    EXPECT_EQ(line, "00001000: 90" + std::string(14, ' ') + " nop" + std::string(20, ' ') + "[5 hits]");
    EXPECT_EQ(line.size(), 58u);
    EXPECT_EQ(a, 0x1001u);

    // A counter of 1: the code-size bit, no executions.
    cpu->profile_counts[0x1000] = 1;
    a = 0x1000;
    EXPECT_EQ(at(a, 32), "00001000: 90" + std::string(14, ' ') + " nop");
    // Beyond the profile: no hits either.
    poke(0x3000, {0x90});
    a = 0x3000;
    EXPECT_EQ(at(a, 32), "00003000: 90" + std::string(14, ' ') + " nop");
}

TEST_F(state_dump, LongInstructionShowsEightBytes) {
    // MOV dword [EAX+ECX*4+12345678h], 0DEADBEEFh: 11 bytes.
    const std::vector<uint8_t> bytes = {0xC7, 0x84, 0x88, 0x78, 0x56, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE};
    for (size_t i = 0; i < bytes.size(); ++i)
        cpu->ram[0x5000 + i] = bytes[i];
    const auto expected = i386_disassemble(bytes, 0x5000, true);
    ASSERT_EQ(expected.length, 11u);
    uint32_t a = 0x5000;
    EXPECT_EQ(at(a, 32), line_of(0x5000, bytes, expected.text.c_str()));
    EXPECT_EQ(a, 0x500Bu);
}

TEST_F(state_dump, SixteenBitCodeUsesTheLowWordForBranchTargets) {
    // JMP short +2 at linear 12340h: the target is computed from 2340h.
    poke(0x12340, {0xEB, 0x02});
    const auto expected = i386_disassemble(std::vector<uint8_t>{0xEB, 0x02}, 0x2340, false);
    uint32_t a = 0x12340;
    EXPECT_EQ(at(a, 16), line_of(0x12340, {0xEB, 0x02}, expected.text.c_str()));
    EXPECT_EQ(a, 0x12342u);
}

TEST_F(state_dump, UndecodableGivesErrorAndAdvancesByOne) {
    // Sixteen prefixes: the opcode lies beyond the bytes read.
    for (uint32_t i = 0; i < 16; ++i)
        cpu->ram[0x6000 + i] = 0x26;
    uint32_t a = 0x6000;
    EXPECT_EQ(at(a, 16), "00006000: (error)");
    EXPECT_EQ(a, 0x6001u);
}

TEST_F(state_dump, DevicePagesAreNotReadAndNothingIsRecorded) {
    recording_device_t device;
    device.attach(*cpu);
    cpu->map_mmio(0x100000, 0x1000, device.record);
    // An instruction that runs from RAM into the device page: only its RAM
    // bytes are read, the device's bytes read as 0.
    cpu->ram[0xFFFFE] = 0xB8; // MOV AX, imm16 with the immediate's high byte on the device page
    cpu->ram[0xFFFFF] = 0x34;
    uint32_t a = 0xFFFFE;
    EXPECT_EQ(at(a, 16),
              line_of(0xFFFFE, {0xB8, 0x34, 0x00},
                      i386_disassemble(std::vector<uint8_t>{0xB8, 0x34, 0x00}, 0xFFFE, false).text.c_str()));
    a = 0x100000;
    at(a, 32);
    EXPECT_TRUE(device.accesses.empty());
    EXPECT_EQ(cpu->pending_vector, 0u);
}

TEST_F(state_dump, PagesNotPresentRecordNoFault) {
    map_page(0x400000, 0x300000);
    map_page(0x401000, 0, false);
    poke(0x300FFF, {0xB8});
    enable_paging();
    uint32_t a = 0x400FFF;
    const std::string line = at(a, 32);
    EXPECT_EQ(line.substr(0, 12), "00400fff: b8");
    EXPECT_EQ(cpu->pending_vector, 0u);
    EXPECT_EQ(cpu->cr[2], 0u);
}

TEST_F(state_dump, RegisterLineGeneralForm) {
    // Real mode, CS:IP = 1000:0010, MOV BX, AX.
    cpu->eip = 0x10;
    poke(0x10010, {0x89, 0xC3});
    const uint32_t values[8] = {0x11111111, 0x22222222, 0x33333333, 0x44444444,
                                0x0000FFF0, 0x66666666, 0x77777777, 0x88888888};
    std::copy(std::begin(values), std::end(values), cpu->regs);
    cpu->split_eflags(0x0246 | 0x0800 | 0x0400); // ZF PF IF OF DF
    set_real_segment(seg_fs, 0x4000);
    set_real_segment(seg_gs, 0x5000);
    uint32_t a = 0x10010;
    const std::string instruction = at(a, 16);
    EXPECT_EQ(cpu->format_registers(*cpu, cpu->eip),
              "EAX=11111111 EBX=44444444 ECX=22222222 EDX=33333333 ESI=77777777 EDI=88888888 "
              "EBP=66666666 ESP=3000:0000FFF0 FLAGS=---0ODI-Z-P- DS=2000 ES=2000 FS=4000 GS=5000 1000:" +
                  instruction + "\n");
    EXPECT_EQ(instruction, line_of(0x10010, {0x89, 0xC3}, "mov bx,ax"));
}

TEST_F(state_dump, RegisterLineUsesTheGivenFileAndEip) {
    // A snapshot with other registers and its own EIP; memory is the object's.
    poke(0x10020, {0x90});
    register_file_t snapshot = *cpu;
    snapshot.regs[0] = 0xCAFEBABE;
    snapshot.eip = 0x20;
    const std::string text = cpu->format_registers(snapshot, snapshot.eip);
    EXPECT_EQ(text.substr(0, 13), "EAX=CAFEBABE ");
    EXPECT_NE(text.find("1000:00010020: 90"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
}

TEST_F(state_dump, RegisterLineX87Form) {
    enter_protected_mode32();
    cpu->eip = 0x7000;
    poke(0x7000, {0xD9, 0xC0}); // FLD ST(0)
    cpu->fpu_control = 0x037F;
    cpu->fpu_status = 0x0041;
    cpu->fpu_top = 3;
    cpu->fpu_valid = 1u << 3; // only ST(0) = physical register 3
    cpu->fpu_regs[3] = 1.5;
    uint32_t a = 0x7000;
    const std::string instruction = at(a, 32);
    std::string expected = "  CW=037F SW=1841 ST0=" + std::string(9, ' ') + "+1.5";
    for (int i = 0; i < 7; ++i)
        expected += std::string(18, ' ');
    expected += " " + instruction + "\n";
    EXPECT_EQ(cpu->format_registers(*cpu, cpu->eip), expected);
}

TEST_F(state_dump, RegisterLineMmxForm) {
    enter_protected_mode32();
    cpu->eip = 0x7100;
    poke(0x7100, {0x0F, 0x6F, 0xC1}); // MOVQ MM0, MM1
    for (int i = 0; i < 8; ++i) {
        const uint64_t cell = (uint64_t(0x10000000u + i) << 32) | (0xA0000000u + i);
        std::memcpy(&cpu->fpu_regs[i], &cell, 8);
    }
    uint32_t a = 0x7100;
    const std::string instruction = at(a, 32);
    std::string expected = "  ";
    for (int i = 0; i < 8; ++i) {
        char cell[32];
        std::snprintf(cell, sizeof cell, " MM%d=%08X%08X", i, 0x10000000u + i, 0xA0000000u + i);
        expected += cell;
    }
    expected += " " + instruction + "\n";
    EXPECT_EQ(cpu->format_registers(*cpu, cpu->eip), expected);
    EXPECT_EQ(expected.substr(0, 7), "   MM0=");
}

TEST_F(state_dump, HistoryEntriesOfTheEipRing) {
    cpu->enable_history(8, false);
    ASSERT_EQ(cpu->history_eips.size(), 8u);
    poke(0x3000, {0x90});
    poke(0x10020, {0x89, 0xC3});
    cpu->history_eips[0] = 0x3000 | 0x80000000u; // 32-bit code
    cpu->history_eips[7] = 0x10020;              // 16-bit code, used as a linear address
    cpu->history_next = 9;
    uint32_t a = 0x3000;
    EXPECT_EQ(cpu->format_history_entry(0), at(a, 32) + "\n");
    a = 0x10020;
    EXPECT_EQ(cpu->format_history_entry(1), at(a, 16) + "\n");
    EXPECT_EQ(cpu->format_history_entry(7), std::string(line_of(0x0, {0x00, 0x00}, "add [bx+si],al")) + "\n");
    EXPECT_EQ(cpu->format_history_entry(8), "");
}

TEST_F(state_dump, HistoryEntriesOfTheSnapshotRing) {
    cpu->enable_history(2, true);
    ASSERT_EQ(cpu->history_snapshots.size(), 2u);
    cpu->history_snapshots[0] = *cpu;
    cpu->history_snapshots[0].regs[0] = 0xAAAA0000;
    cpu->history_snapshots[1] = *cpu;
    cpu->history_snapshots[1].regs[0] = 0xBBBB0000;
    cpu->history_next = 3; // slot 0 is the newest
    EXPECT_EQ(cpu->format_history_entry(0).substr(0, 12), "EAX=AAAA0000");
    EXPECT_EQ(cpu->format_history_entry(1).substr(0, 12), "EAX=BBBB0000");
    EXPECT_EQ(cpu->format_history_entry(1),
              cpu->format_registers(cpu->history_snapshots[1], cpu->history_snapshots[1].eip));
    EXPECT_EQ(cpu->format_history_entry(2), "");
}

TEST_F(state_dump, NoHistoryGivesEmptyEntries) {
    EXPECT_EQ(cpu->format_history_entry(0), "");
}

TEST_F(state_dump, VisitedListing) {
    profile(0x3000);
    // Five NOPs at 1000h run as 32-bit code, one at 2000h as 16-bit code.
    for (uint32_t i = 0; i < 5; ++i) {
        poke(0x1000 + i, {0x90});
        cpu->profile_counts[0x1000 + i] = 2 * (i + 1) + 1;
    }
    poke(0x2000, {0x90});
    cpu->profile_counts[0x2000] = 2;
    std::vector<uint8_t> out;
    qel::ram_file_t file(out, false);
    cpu->write_visited_listing(file);
    std::string expected;
    for (uint32_t i = 0; i < 5; ++i)
        expected += line_of(0x1000 + i, {0x90}, "nop", int(i + 1)) + "\n";
    expected += "--\n" + line_of(0x2000, {0x90}, "nop", 1) + "\n--\n";
    EXPECT_EQ(std::string(out.begin(), out.end()), expected);
}

TEST_F(state_dump, ListingRunsEndAtSizeChangesAndMidInstructionEntries) {
    profile(0x3000);
    // MOV EAX, imm32 at 1000h (5 bytes), 32-bit; a NOP at 1005h as 16-bit
    // code; NOP and MOV at 1006h and 1007h, 32-bit, with an index inside the
    // MOV counted too (it is consumed by the MOV's line); 100Ch never ran, and
    // 100Dh, reached by a jump, starts a run of its own.
    poke(0x1000, {0xB8, 0x01, 0x02, 0x03, 0x04, 0x90, 0x90, 0xB8, 0x01, 0x02, 0x03, 0x04, 0x90, 0x90});
    cpu->profile_counts[0x1000] = 3;
    cpu->profile_counts[0x1005] = 2;
    cpu->profile_counts[0x1006] = 3;
    cpu->profile_counts[0x1007] = 3;
    cpu->profile_counts[0x1009] = 3;
    cpu->profile_counts[0x100D] = 3;
    std::vector<uint8_t> out;
    qel::ram_file_t file(out, false);
    cpu->write_visited_listing(file);
    const std::string listing(out.begin(), out.end());
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < listing.size()) {
        const size_t end = listing.find('\n', pos);
        lines.push_back(listing.substr(pos, end - pos));
        pos = end + 1;
    }
    // 1000h | 1005h | 1006h 1007h | 100Dh
    ASSERT_EQ(lines.size(), 9u) << listing;
    EXPECT_EQ(lines[0].substr(0, 10), "00001000: ");
    EXPECT_EQ(lines[1], "--");
    EXPECT_EQ(lines[2].substr(0, 10), "00001005: ");
    EXPECT_EQ(lines[3], "--");
    EXPECT_EQ(lines[4].substr(0, 10), "00001006: ");
    EXPECT_EQ(lines[5].substr(0, 10), "00001007: ");
    EXPECT_EQ(lines[6], "--");
    EXPECT_EQ(lines[7].substr(0, 10), "0000100d: ");
    EXPECT_EQ(lines[8], "--");
}

TEST_F(state_dump, EmptyProfileWritesNothing) {
    std::vector<uint8_t> out;
    qel::ram_file_t file(out, false);
    cpu->write_visited_listing(file);
    EXPECT_TRUE(out.empty());
}

} // namespace
} // namespace i386_test
