// The flat handler sets on a flat CPU object: MOV in both sets, the prefixes
// of the flat model (FS forms, ignored segment prefixes, 67h, unsupported
// words), the budget, and guest page faults for every access that meets an
// uncommitted page: data, instruction bytes, page-crossing and 4 GB-crossing
// accesses, and the services' guest-memory functions.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "i386/fault_resume.h"
#include "i386/interp/interp.h"
#include "i386/storage.h"
#include "tests/flat_window.h"
#include "tests/i386/cpu_fixture.h"

namespace i386_test {
namespace {

using namespace i386;

class flat_interp : public ::testing::Test {
protected:
    static constexpr uint32_t code = 0x401000; // one committed page of code
    static constexpr uint32_t data = 0x402000; // one committed page of data
    static constexpr uint32_t hole = 0x403000; // never committed

    recording_interface_t machine;
    cpu_ptr_t cpu;
    std::string diagnostics;

    void SetUp() override {
        machine.memory_factory = &make_flat_window;
        cpu.reset(i386_t::create(&machine, 0, true));
        ASSERT_TRUE(cpu);
        if (!cpu->flat) BRANOX_NO_FLAT_WINDOW();
        ASSERT_TRUE(cpu->allocate_linear_memory(code, 0x2000));
        for (uint32_t i = 0; i < 0x1000; ++i)
            cpu->write_linear8(data + i, uint8_t(i));
        cpu->eip = code;
        // EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI
        const uint32_t regs[8] = {0x11223344,   4,    0x55667788, data, data + 0x800,
                                  data + 0x100, 0x20, 0xFFFFFFFF};
        std::copy(std::begin(regs), std::end(regs), cpu->regs);
    }

    void put(uint32_t at, const std::vector<uint8_t>& bytes) {
        cpu->write_linear(at, bytes.data(), uint32_t(bytes.size()));
    }
    void put32(uint32_t at, uint32_t value) { cpu->write_linear32(at, value); }
    static std::vector<uint8_t> le32(uint32_t v) {
        return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    }
    static std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    void user_mode() {
        cpu->segs[seg_cs].selector = 0x1B;
        cpu->update_dispatch();
        ASSERT_EQ(cpu->cpl, 3);
    }
    uint32_t run(int32_t budget) {
        testing::internal::CaptureStderr();
        const uint32_t result = i386_execute(cpu.get(), budget);
        diagnostics = testing::internal::GetCapturedStderr();
        return result;
    }
    // Expects a pending #PF at `eip` and clears it.
    void expect_page_fault(uint32_t result, uint32_t eip, uint32_t cr2, uint32_t error_code) {
        EXPECT_EQ(result, 1u);
        EXPECT_EQ(cpu->pending_vector, 14u);
        EXPECT_EQ(cpu->pending_error_code, error_code);
        EXPECT_EQ(cpu->cr[2], cr2);
        EXPECT_EQ(cpu->eip, eip);
        cpu->pending_vector = cpu->pending_error_code = 0;
    }
};

// --- MOV 88h-8Bh ---------------------------------------------------------------------------

struct mov_case_t {
    const char* name;
    std::vector<uint8_t> bytes;
    char kind; // 'r': register `where`; 'm': dword at linear `where`
    uint32_t where;
    uint32_t expected;
};

TEST_F(flat_interp, MovFormsInBothSets) {
    // Registers: EAX 11223344h, EBX = data, ECX 4, EDX 55667788h, EBP = data +
    // 100h, ESI 20h, EDI FFFFFFFFh; data byte k holds k.
    const auto d = [](uint32_t v) { return le32(v); };
    const std::vector<mov_case_t> cases = {
        {"mov ebx, eax", {0x89, 0xC3}, 'r', 3, 0x11223344},
        {"mov bx, ax (66)", {0x66, 0x89, 0xC3}, 'r', 3, 0x00403344},
        {"mov dl, ah", {0x88, 0xE2}, 'r', 2, 0x55667733},
        {"mov esp, eax", {0x8B, 0xE0}, 'r', 4, 0x11223344},
        {"mov eax, [ebx]", {0x8B, 0x03}, 'r', 0, 0x03020100},
        {"mov ax, [ebx] (66)", {0x66, 0x8B, 0x03}, 'r', 0, 0x11220100},
        {"mov al, [ebx+1]", {0x8A, 0x43, 0x01}, 'r', 0, 0x11223301},
        {"mov eax, [ebx+10h]", {0x8B, 0x43, 0x10}, 'r', 0, 0x13121110},
        {"mov eax, [ebx+ecx*4+8]", {0x8B, 0x44, 0x8B, 0x08}, 'r', 0, 0x1B1A1918},
        {"mov eax, [d] via sib", cat({0x8B, 0x04, 0x25}, d(data + 0x20)), 'r', 0, 0x23222120},
        {"mov eax, [d]", cat({0x8B, 0x05}, d(data + 0x30)), 'r', 0, 0x33323130},
        {"mov eax, [ebx+esi+100h]", cat({0x8B, 0x84, 0x33}, d(0x100)), 'r', 0, 0x23222120},
        {"mov eax, [edi+1] wraps to 0", {0x8B, 0x47, 0x01}, 'r', 0, 0xDDCCBBAA},
        {"mov eax, [ebx-1] (disp8 FFh)", {0x8B, 0x43, 0xFF}, 'r', 0, 0x0201009F},
        {"mov [ebp], ebx", {0x89, 0x5D, 0x00}, 'm', data + 0x100, data},
        {"mov [ebp+4], bx (66)", {0x66, 0x89, 0x5D, 0x04}, 'm', data + 0x104, 0x07062000},
        {"mov [ebp+8], ah", {0x88, 0x65, 0x08}, 'm', data + 0x108, 0x0B0A0933},
        {"cs: ignored", cat({0x2E, 0x8B, 0x05}, d(data + 0x40)), 'r', 0, 0x43424140},
        {"ds es ss: ignored", {0x3E, 0x26, 0x36, 0x8B, 0x03}, 'r', 0, 0x03020100},
        {"66 66 is 32-bit again", {0x66, 0x66, 0x8B, 0xC2}, 'r', 0, 0x55667788},
        {"lock ignored", {0xF0, 0x8B, 0x03}, 'r', 0, 0x03020100},
    };
    for (const auto& c : cases) {
        SetUp();
        ASSERT_TRUE(cpu->allocate_linear_memory(0, 0x1000));
        put(0, {0xAA, 0xBB, 0xCC, 0xDD});
        put(data - 0x1000 + 0xFFF, {0x9F});
        cpu->segs[seg_cs].base = 0x1000; // a segment base the flat sets never add
        cpu->segs[seg_ds].base = 0x2000;
        put(code, c.bytes);
        EXPECT_EQ(run(1), 0u) << c.name;
        EXPECT_EQ(cpu->eip, code + c.bytes.size()) << c.name;
        const uint32_t got = c.kind == 'r' ? cpu->regs[c.where] : cpu->read_linear32(c.where);
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST_F(flat_interp, BudgetCountsInstructionsNotPrefixes) {
    // MOV EAX, EBX; 66 MOV AX, CX; 3E F0 MOV EDX, EAX; MOV ESI, EAX
    put(code, {0x89, 0xD8, 0x66, 0x89, 0xC8, 0x3E, 0xF0, 0x89, 0xC2, 0x89, 0xC6});
    EXPECT_EQ(run(3), 0u);
    EXPECT_EQ(cpu->eip, code + 9);
    EXPECT_EQ(cpu->instruction_count, 3u);
    EXPECT_EQ(cpu->regs[2], (data & 0xFFFF0000) | 4);
    EXPECT_EQ(run(0), 0u);
    EXPECT_EQ(cpu->eip, code + 9);
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(cpu->regs[6], cpu->regs[2]);
}

TEST_F(flat_interp, StoreIntoTheNextInstructionChangesIt) {
    // MOV [code+8], AL with AL = C3h... here: overwrite the ModRM byte of the
    // next MOV (89 D8 -> 89 C8: MOV EAX, ECX).
    cpu->regs[0] = 0xC8;
    put(code, cat(cat({0x88, 0x05}, le32(code + 7)), {0x89, 0xD8}));
    EXPECT_EQ(run(2), 0u);
    EXPECT_EQ(cpu->regs[0], 4u);
}

TEST_F(flat_interp, OpcodeWordAcrossCommittedPagesAndTheFourGigabyteEnd) {
    // 8B at the last byte of the code page, its ModRM byte in the next page.
    put(code + 0xFFF, {0x8B, 0x43, 0x10});
    cpu->eip = code + 0xFFF;
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(cpu->eip, code + 0x1002);
    EXPECT_EQ(cpu->regs[0], 0x13121110u);
    // The same across FFFFFFFFh: the instruction goes on at linear 0.
    ASSERT_TRUE(cpu->allocate_linear_memory(0xFFFFF000, 0x1000));
    ASSERT_TRUE(cpu->allocate_linear_memory(0, 0x1000));
    put(0xFFFFFFFE, {0x8B, 0x05});
    put(0, cat(le32(data + 0x44), {0x89, 0xC1}));
    cpu->eip = 0xFFFFFFFE;
    EXPECT_EQ(run(2), 0u);
    EXPECT_EQ(cpu->regs[0], 0x47464544u);
    EXPECT_EQ(cpu->regs[1], 0x47464544u);
    EXPECT_EQ(cpu->eip, 6u);
}

// --- FS and GS -----------------------------------------------------------------------------

TEST_F(flat_interp, FsFormsAddTheFsBase) {
    const uint32_t teb = 0x7FFDE000;
    ASSERT_TRUE(cpu->allocate_linear_memory(teb, 0x1000));
    cpu->segs[seg_fs].base = teb;
    put32(teb + 0x18, teb);
    put32(teb + 0x20, 0xCAFEF00D);
    struct fs_case_t {
        const char* name;
        std::vector<uint8_t> bytes;
        char kind; // 'r' register, 'm' dword at teb + where, 'f' flags_lahf & C5h (CF PF ZF SF)
        uint32_t where;
        uint32_t expected;
    };
    const std::vector<fs_case_t> cases = {
        {"mov eax, fs:[18h]", cat({0x64, 0x8B, 0x05}, le32(0x18)), 'r', 0, teb},
        {"mov ecx, fs:[20h]", cat({0x64, 0x8B, 0x0D}, le32(0x20)), 'r', 1, 0xCAFEF00D},
        {"mov eax, fs:[moffs]", cat({0x64, 0xA1}, le32(0x20)), 'r', 0, 0xCAFEF00D},
        {"mov fs:[moffs], eax", cat({0x64, 0xA3}, le32(0x30)), 'm', 0x30, 0x11223344},
        {"mov fs:[d], edx", cat({0x64, 0x89, 0x15}, le32(0x34)), 'm', 0x34, 0x55667788},
        {"66 mov fs:[d], dx", cat({0x66, 0x64, 0x89, 0x15}, le32(0x20)), 'm', 0x20, 0xCAFE7788},
        {"66 mov ax, fs:[d]", cat({0x66, 0x64, 0x8B, 0x05}, le32(0x20)), 'r', 0, 0x1122F00D},
        {"3e 64 is the fs form", cat({0x3E, 0x64, 0x8B, 0x05}, le32(0x18)), 'r', 0, teb},
        {"cmp eax, fs:[d] equal", cat({0x64, 0x3B, 0x05}, le32(0x40)), 'f', 0, 0x44},
        {"cmp ecx, fs:[d] below", cat({0x64, 0x3B, 0x0D}, le32(0x20)), 'f', 0, 0x01},
    };
    for (const auto& c : cases) {
        put32(teb + 0x40, cpu->regs[0] = 0x11223344);
        cpu->regs[1] = 4;
        put32(teb + 0x20, 0xCAFEF00D);
        cpu->eip = code;
        put(code, c.bytes);
        EXPECT_EQ(run(1), 0u) << c.name;
        EXPECT_EQ(cpu->eip, code + c.bytes.size()) << c.name;
        EXPECT_TRUE(machine.errors.empty()) << c.name;
        uint32_t got = 0;
        if (c.kind == 'r') got = cpu->regs[c.where];
        if (c.kind == 'm') got = cpu->read_linear32(teb + c.where);
        if (c.kind == 'f') got = cpu->flags_lahf & 0xC5;
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST_F(flat_interp, FsPushAndPop) {
    const uint32_t teb = 0x7FFDE000;
    ASSERT_TRUE(cpu->allocate_linear_memory(teb, 0x1000));
    cpu->segs[seg_fs].base = teb;
    put32(teb, 0x0012FFB0);
    // PUSH FS:[0]; POP FS:[4]
    put(code, cat(cat({0x64, 0xFF, 0x35}, le32(0)), cat({0x64, 0x8F, 0x05}, le32(4))));
    const uint32_t esp = cpu->regs[4];
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(cpu->regs[4], esp - 4);
    EXPECT_EQ(cpu->read_linear32(esp - 4), 0x0012FFB0u);
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(cpu->regs[4], esp);
    EXPECT_EQ(cpu->read_linear32(teb + 4), 0x0012FFB0u);
    // POP into an uncommitted page: the fault leaves ESP as it was.
    cpu->segs[seg_fs].base = hole;
    cpu->regs[4] = esp - 4;
    cpu->eip = code + 7;
    expect_page_fault(run(1), code + 7, hole + 4, 2);
    EXPECT_EQ(cpu->regs[4], esp - 4);
}

// The report ends the run in front of the instruction: none of its bytes
// (ModRM, displacement) is ever executed as code.
TEST_F(flat_interp, UnsupportedSegmentFormsAreReportedAndEndTheRun) {
    struct case_t {
        std::vector<uint8_t> bytes;
        const char* report;
    };
    const std::vector<case_t> cases = {
        {{0x64, 0x8B, 0x45, 0x08}, "Unsupported opcode 8B64h"},
        {cat({0x64, 0x8B, 0x04, 0x25}, le32(0)), "Unsupported opcode 8B64h"},
        {{0x64, 0x88, 0x05}, "Unsupported opcode 8864h"},
        {{0x64, 0x89, 0xC0}, "Unsupported opcode 8964h"},
        {{0x65, 0x8B, 0x05}, "Unsupported opcode 8B65h"},
        {{0x65, 0xA1}, "Unsupported opcode A165h"},
        {{0x64, 0x66, 0x8B, 0x05}, "Unsupported opcode 6664h"},
        {{0x64, 0x3E, 0x8B, 0x05}, "Unsupported opcode 3E64h"},
    };
    for (const auto& c : cases) {
        machine.errors.clear();
        cpu->eip = code;
        put(code, c.bytes);
        EXPECT_EQ(run(10), 0u);
        ASSERT_EQ(machine.errors.size(), 1u);
        EXPECT_EQ(machine.errors[0], c.report);
        EXPECT_EQ(cpu->eip, code) << c.report;
    }
}

TEST_F(flat_interp, AddressSizePrefixRaisesInvalidOpcode) {
    for (const auto& bytes :
         {std::vector<uint8_t>{0x67, 0x8B, 0x00}, std::vector<uint8_t>{0x66, 0x67, 0x8B, 0x00},
          std::vector<uint8_t>{0x3E, 0x67, 0x8B, 0x00}}) {
        cpu->eip = code;
        put(code, bytes);
        const uint32_t eax = cpu->regs[0];
        EXPECT_EQ(run(5), 1u);
        EXPECT_EQ(cpu->pending_vector, 6u);
        EXPECT_EQ(cpu->eip, code);
        EXPECT_EQ(cpu->regs[0], eax);
        cpu->pending_vector = 0;
    }
}

// --- Page faults of the interpreter --------------------------------------------------------

TEST_F(flat_interp, UserWriteToUncommittedPage) {
    user_mode();
    // 66 MOV [hole+10h], AX: the fault is reported at the prefix.
    put(code, cat({0x89, 0xD8, 0x66, 0x89, 0x05}, le32(hole + 0x10)));
    const std::vector<uint32_t> before(cpu->regs, cpu->regs + 8);
    expect_page_fault(run(5), code + 2, hole + 0x10, 6);
    EXPECT_EQ(cpu->instruction_count, 2u);
    EXPECT_EQ(cpu->regs[0], data);
    for (unsigned r = 1; r < 8; ++r)
        EXPECT_EQ(cpu->regs[r], before[r]) << r;
    EXPECT_EQ(diagnostics, "Access violation in linear memory at 00403010\n");
}

TEST_F(flat_interp, PageFaultTable) {
    ASSERT_TRUE(cpu->allocate_linear_memory(0xFFFFF000, 0x1000));
    struct case_t {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t cr2;
        uint32_t error_code; // supervisor
    };
    const std::vector<case_t> cases = {
        {"load", cat({0x8B, 0x05}, le32(hole + 4)), hole + 4, 0},
        {"store", cat({0x89, 0x05}, le32(hole)), hole, 2},
        {"byte store", cat({0x88, 0x05}, le32(0x7FFFFFFF)), 0x7FFFFFFF, 2},
        {"dword load crossing into the hole", cat({0x8B, 0x05}, le32(hole - 2)), hole, 0},
        {"dword store crossing into the hole", cat({0x89, 0x05}, le32(hole - 1)), hole, 2},
        {"dword load across the 4 GB end", cat({0x8B, 0x05}, le32(0xFFFFFFFE)), 0, 0},
        {"word store at FFFFFFFFh", cat({0x66, 0x89, 0x05}, le32(0xFFFFFFFF)), 0, 2},
        {"load from the top page's neighbour", cat({0x8B, 0x05}, le32(0xFFFFE000)), 0xFFFFE000, 0},
    };
    for (const auto& c : cases) {
        cpu->eip = code;
        put(code, c.bytes);
        put32(hole - 4, 0x01020304);
        put32(0xFFFFFFFC, 0x05060708);
        const uint32_t eax = cpu->regs[0] = 0xA5A5A5A5;
        expect_page_fault(run(1), code, c.cr2, c.error_code);
        EXPECT_EQ(cpu->regs[0], eax) << c.name;
        EXPECT_EQ(cpu->read_linear32(hole - 4), 0x01020304u) << c.name;
        EXPECT_EQ(cpu->read_linear32(0xFFFFFFFC), 0x05060708u) << c.name;
    }
}

TEST_F(flat_interp, InstructionBytesInAnUncommittedPage) {
    // MOV EAX, [d] whose displacement runs into the uncommitted page.
    put(hole - 3, {0x8B, 0x05, 0x00});
    cpu->eip = hole - 3;
    expect_page_fault(run(1), hole - 3, hole, 0);
    // An opcode word whose second byte is missing.
    put(hole - 1, {0x8B});
    cpu->eip = hole - 1;
    expect_page_fault(run(1), hole - 1, hole, 0);
    // Execution from an uncommitted page, at CPL 3.
    user_mode();
    cpu->eip = hole + 0x123;
    expect_page_fault(run(1), hole + 0x123, hole + 0x123, 4);
    // Far away from the window's committed part: past any reservation bound.
    cpu->eip = 0xFFFFFFF0;
    expect_page_fault(run(1), 0xFFFFFFF0, 0xFFFFFFF0, 4);
}

TEST_F(flat_interp, OneByteInstructionBeforeAnUncommittedPageRuns) {
    // HLT in the last committed byte: it executes (the machine sees it).
    put(hole - 1, {0xF4});
    cpu->eip = hole - 1;
    EXPECT_EQ(run(2), 0u);
    EXPECT_EQ(machine.halts, 2);
    EXPECT_EQ(cpu->eip, hole - 1);
}

TEST_F(flat_interp, DecommittedPagesFaultAndComeBackAsZeros) {
    put32(data + 0x10, 0x12345678);
    put(code, cat({0x8B, 0x05}, le32(data + 0x10)));
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(cpu->regs[0], 0x12345678u);
    EXPECT_TRUE(cpu->free_linear_memory(data, 0x1000));
    cpu->eip = code;
    expect_page_fault(run(1), code, data + 0x10, 0);
    ASSERT_EQ(cpu->allocate_linear_memory(data, 0x1000), cpu->flat_window + data);
    cpu->eip = code;
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(cpu->regs[0], 0u);
}

// SIB forms at the edges of committed memory, through a decommit in the
// middle of a region and its recommit: every access either completes or
// raises #PF at the first byte that is not there, with memory unchanged.
TEST_F(flat_interp, SibAccessesAtTheEdgesOfCommittedMemory) {
    constexpr uint32_t region = 0x404000; // three pages
    ASSERT_TRUE(cpu->allocate_linear_memory(region, 0x3000));
    // MOV EAX, [EBX+ESI*4+8]; ADD [EBX+ESI], EDX
    const std::vector<uint8_t> load = {0x8B, 0x44, 0xB3, 0x08}, rmw = {0x01, 0x14, 0x33};
    auto load_at = [&](uint32_t linear) {
        cpu->eip = code;
        put(code, load);
        cpu->regs[3] = linear - 8 - 4 * 0x10;
        cpu->regs[6] = 0x10;
        cpu->regs[0] = 0xA5A5A5A5;
        return run(1);
    };
    auto rmw_at = [&](uint32_t linear) {
        cpu->eip = code;
        put(code, rmw);
        cpu->regs[3] = linear - 0x20;
        cpu->regs[6] = 0x20;
        cpu->regs[2] = 0x01010101;
        return run(1);
    };
    const uint32_t end = region + 0x3000;
    put32(end - 4, 0x44332211);
    EXPECT_EQ(load_at(end - 4), 0u);
    EXPECT_EQ(cpu->regs[0], 0x44332211u);
    expect_page_fault(load_at(end - 3), code, end, 0);
    EXPECT_EQ(cpu->regs[0], 0xA5A5A5A5u);
    expect_page_fault(rmw_at(end - 2), code, end, 2);
    EXPECT_EQ(cpu->read_linear32(end - 4), 0x44332211u);
    EXPECT_EQ(rmw_at(end - 4), 0u);
    EXPECT_EQ(cpu->read_linear32(end - 4), 0x45342312u);
    // The fixture's pages, a region of their own.
    put32(data + 0xFFC, 0x0BADF00D);
    EXPECT_EQ(load_at(data + 0xFFC), 0u);
    EXPECT_EQ(cpu->regs[0], 0x0BADF00Du);
    expect_page_fault(load_at(data + 0xFFE), code, hole, 0);

    // The middle page decommitted: the pages on either side of the gap
    // still serve their own bytes.
    put32(region + 0xFFC, 0x11223344);
    put32(region + 0x2000, 0x55667788);
    ASSERT_TRUE(cpu->free_linear_memory(region + 0x1000, 0x1000));
    EXPECT_EQ(load_at(region + 0xFFC), 0u);
    EXPECT_EQ(cpu->regs[0], 0x11223344u);
    expect_page_fault(load_at(region + 0xFFE), code, region + 0x1000, 0);
    expect_page_fault(load_at(region + 0x1800), code, region + 0x1800, 0);
    expect_page_fault(rmw_at(region + 0x1FFE), code, region + 0x1FFE, 2);
    EXPECT_EQ(cpu->read_linear32(region + 0x2000), 0x55667788u);
    EXPECT_EQ(load_at(region + 0x2000), 0u);
    EXPECT_EQ(cpu->regs[0], 0x55667788u);

    // Committed again (as zeros): dwords across either end of it are served.
    ASSERT_TRUE(cpu->allocate_linear_memory(region + 0x1000, 0x1000));
    EXPECT_EQ(load_at(region + 0xFFE), 0u);
    EXPECT_EQ(cpu->regs[0], 0x1122u);
    EXPECT_EQ(rmw_at(region + 0x1FFE), 0u);
    EXPECT_EQ(cpu->read_linear32(region + 0x1FFE), 0x78890101u);
}

// The run of committed pages the processor state caches for the common
// access (flat_run_*): it follows a commit next to it and a decommit inside it
// at once, so an access to a page decommitted in its middle faults, and an
// access outside it is served from the committed map all the same.
TEST_F(flat_interp, CachedRunFollowsCommitsAndDecommits) {
    // The fixture's first commit (the code and data pages) is the run; the
    // span is what a dword access may start below: its length less 3.
    EXPECT_EQ(cpu->flat_run_start, code);
    EXPECT_EQ(cpu->flat_run_span, 0x2000u - 3);
    // Three pages right after it extend it; a region apart does not.
    constexpr uint32_t next = 0x403000, far = 0x600000;
    ASSERT_TRUE(cpu->allocate_linear_memory(next, 0x3000));
    EXPECT_EQ(cpu->flat_run_start, code);
    EXPECT_EQ(cpu->flat_run_span, 0x5000u - 3);
    ASSERT_TRUE(cpu->allocate_linear_memory(far, 0x1000));
    EXPECT_EQ(cpu->flat_run_span, 0x5000u - 3);

    put32(0x403FFC, 0x11223344);
    put32(0x404800, 0x99AABBCC);
    put32(0x405000, 0x55667788);
    put32(far + 0x10, 0x0BADF00D);
    // MOV EAX, [EBX]; MOV EAX, [d32]; ADD [EBX], EDX
    auto load_at = [&](uint32_t linear) {
        cpu->eip = code;
        put(code, {0x8B, 0x03});
        cpu->regs[3] = linear;
        cpu->regs[0] = 0xA5A5A5A5;
        return run(1);
    };
    auto load_d32 = [&](uint32_t linear) {
        cpu->eip = code;
        put(code, cat({0x8B, 0x05}, le32(linear)));
        cpu->regs[0] = 0xA5A5A5A5;
        return run(1);
    };
    auto rmw_at = [&](uint32_t linear) {
        cpu->eip = code;
        put(code, {0x01, 0x13});
        cpu->regs[3] = linear;
        cpu->regs[2] = 0x01010101;
        return run(1);
    };

    // The page in the middle decommitted: the run ends before it.
    ASSERT_TRUE(cpu->free_linear_memory(0x404000, 0x1000));
    EXPECT_EQ(cpu->flat_run_start, code);
    EXPECT_EQ(cpu->flat_run_span, 0x3000u - 3);
    expect_page_fault(load_at(0x404010), code, 0x404010, 0);
    EXPECT_EQ(cpu->regs[0], 0xA5A5A5A5u);
    expect_page_fault(load_d32(0x403FFE), code, 0x404000, 0);
    EXPECT_EQ(cpu->regs[0], 0xA5A5A5A5u);
    expect_page_fault(rmw_at(0x404800), code, 0x404800, 2);
    expect_page_fault(rmw_at(0x403FFD), code, 0x404000, 2);
    EXPECT_EQ(cpu->read_linear32(0x403FFC), 0x11223344u);
    // Its last dword is served in place, the page after the gap and the far
    // region from the committed map.
    EXPECT_EQ(load_d32(0x403FFC), 0u);
    EXPECT_EQ(cpu->regs[0], 0x11223344u);
    EXPECT_EQ(load_at(0x405000), 0u);
    EXPECT_EQ(cpu->regs[0], 0x55667788u);
    EXPECT_EQ(load_at(far + 0x10), 0u);
    EXPECT_EQ(cpu->regs[0], 0x0BADF00Du);

    // Committed again (as zeros): the run spans the five pages again, and
    // the dword across the old gap's start reads its two old bytes.
    ASSERT_TRUE(cpu->allocate_linear_memory(0x404000, 0x1000));
    EXPECT_EQ(cpu->flat_run_span, 0x5000u - 3);
    EXPECT_EQ(load_d32(0x403FFE), 0u);
    EXPECT_EQ(cpu->regs[0], 0x00001122u);
    EXPECT_EQ(rmw_at(0x404800), 0u);
    EXPECT_EQ(cpu->read_linear32(0x404800), 0x01010101u);

    // The first page decommitted: the run is dropped, and every access goes
    // through the committed map.
    ASSERT_TRUE(cpu->free_linear_memory(code, 0x1000));
    EXPECT_EQ(cpu->flat_run_span, 0u);
    ASSERT_TRUE(cpu->allocate_linear_memory(code, 0x1000));
    EXPECT_EQ(load_at(0x405000), 0u);
    EXPECT_EQ(cpu->regs[0], 0x55667788u);
    expect_page_fault(load_at(0x406000 - 2), code, 0x406000, 0);
}

// Accesses to committed memory outside the run, a credit's worth of them and
// more than a quarter of the instructions, move the run there when the next
// run of the interpreter starts; it then follows decommits there as before.
TEST_F(flat_interp, CachedRunMovesToTheMemoryInUse) {
    constexpr uint32_t far = 0x600000;
    ASSERT_TRUE(cpu->allocate_linear_memory(far, 0x2000));
    ASSERT_EQ(cpu->flat_run_start, code);
    put32(far + 0x100, 0x13572468);
    // MOV EAX, [EBX]; LOOP back to it, 5000 times: more than the credit.
    static_assert(flat_run_move_after < 5000);
    put(code, {0x8B, 0x03, 0xE2, 0xFC, 0xF4});
    cpu->regs[1] = 5000;
    cpu->regs[3] = far + 0x100;
    EXPECT_EQ(run(2 * 5000), 0u);
    EXPECT_EQ(cpu->eip, code + 4);
    EXPECT_EQ(cpu->regs[0], 0x13572468u);
    // The run has not moved inside the run of the interpreter.
    EXPECT_EQ(cpu->flat_run_start, code);
    // The next one starts by moving it.
    cpu->eip = code;
    cpu->regs[1] = 1;
    cpu->regs[0] = 0;
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(cpu->flat_run_start, far);
    EXPECT_EQ(cpu->flat_run_span, 0x2000u - 3);
    EXPECT_EQ(cpu->regs[0], 0x13572468u);
    // The fixture's pages are outside the new run and still served.
    put32(data + 8, 0x24681357);
    cpu->eip = code;
    cpu->regs[1] = 1;
    cpu->regs[3] = data + 8;
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(cpu->regs[0], 0x24681357u);
    // A decommit in the new run ends it there.
    ASSERT_TRUE(cpu->free_linear_memory(far + 0x1000, 0x1000));
    EXPECT_EQ(cpu->flat_run_span, 0x1000u - 3);
    cpu->eip = code;
    cpu->regs[3] = far + 0xFFE;
    expect_page_fault(run(1), code, far + 0x1000, 0);
}

// As many accesses outside the run, but one in 7 instructions: the run stays.
TEST_F(flat_interp, CachedRunStaysForOccasionalAccessesOutsideIt) {
    constexpr uint32_t far = 0x600000;
    ASSERT_TRUE(cpu->allocate_linear_memory(far, 0x1000));
    put32(far + 0x100, 0x13572468);
    // MOV EAX, [EBX]; 5 x NOP; LOOP back to the MOV (9 bytes back); HLT
    put(code, {0x8B, 0x03, 0x90, 0x90, 0x90, 0x90, 0x90, 0xE2, 0xF7, 0xF4});
    cpu->regs[1] = 5000;
    cpu->regs[3] = far + 0x100;
    EXPECT_EQ(run(7 * 5000), 0u);
    EXPECT_EQ(cpu->eip, code + 9);
    EXPECT_EQ(cpu->regs[0], 0x13572468u);
    cpu->eip = code;
    cpu->regs[1] = 1;
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(cpu->flat_run_start, code);
    EXPECT_EQ(cpu->flat_run_span, 0x2000u - 3);
}

// The run never holds the last page, so no access in it wraps at 4 GB; a
// run sought around an uncommitted page is none.
TEST_F(flat_interp, CachedRunStopsShortOfTheLastPage) {
    ASSERT_TRUE(cpu->allocate_linear_memory(0xFFFFE000, 0x2000));
    cpu->flat_run_around(0xFFFFE010);
    EXPECT_EQ(cpu->flat_run_start, 0xFFFFE000u);
    EXPECT_EQ(cpu->flat_run_span, 0x1000u - 3);
    put32(0xFFFFEFFC, 0x44332211);
    put32(0xFFFFF000, 0x88776655);
    put32(0xFFFFFFFC, 0xDDCCBBAA);
    // MOV EAX, [EBX]
    auto load_at = [&](uint32_t linear) {
        cpu->eip = code;
        put(code, {0x8B, 0x03});
        cpu->regs[3] = linear;
        cpu->regs[0] = 0xA5A5A5A5;
        return run(1);
    };
    EXPECT_EQ(load_at(0xFFFFEFFE), 0u);
    EXPECT_EQ(cpu->regs[0], 0x66554433u);
    EXPECT_EQ(load_at(0xFFFFFFFC), 0u);
    EXPECT_EQ(cpu->regs[0], 0xDDCCBBAAu);
    // Across the 4 GB end into linear 0, which is not committed.
    expect_page_fault(load_at(0xFFFFFFFE), code, 0, 0);
    EXPECT_EQ(cpu->regs[0], 0xA5A5A5A5u);
    cpu->flat_run_around(0xFFFFF000);
    EXPECT_EQ(cpu->flat_run_span, 0u);
    cpu->flat_run_around(hole);
    EXPECT_EQ(cpu->flat_run_span, 0u);
    EXPECT_EQ(load_at(data + 4), 0u);
    EXPECT_EQ(cpu->regs[0], 0x07060504u);
}

TEST_F(flat_interp, CustomOpcodeAndHalt) {
    machine.on_custom_opcode = [&](uint16_t) { EXPECT_EQ(cpu->eip, code + 4); };
    put(code, {0x0F, 0x0B, 0x34, 0x12, 0xF4});
    EXPECT_EQ(run(2), 0u);
    EXPECT_EQ(machine.custom_opcodes, std::vector<uint16_t>{0x1234});
    EXPECT_EQ(machine.halts, 1);
    EXPECT_EQ(cpu->eip, code + 4);
    // A service that moves EIP: the run goes on there.
    machine.on_custom_opcode = [&](uint16_t) { cpu->eip = code + 0x20; };
    put(code + 0x20, {0x89, 0xC3});
    cpu->eip = code;
    cpu->regs[0] = 77;
    EXPECT_EQ(run(2), 0u);
    EXPECT_EQ(cpu->regs[3], 77u);
    EXPECT_EQ(cpu->eip, code + 0x22);
}

// --- Services and the host's filter ------------------------------------------------------

TEST_F(flat_interp, ServicesRecordPageFaults) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(cpu->read_linear32(hole + 8), 0u);
    EXPECT_EQ(cpu->pending_vector, 14u);
    EXPECT_EQ(cpu->pending_error_code, 0u);
    EXPECT_EQ(cpu->cr[2], hole + 8);
    cpu->pending_vector = 0;
    // A write that straddles into the hole changes nothing.
    cpu->write_linear32(hole - 2, 0xFFFFFFFF);
    EXPECT_EQ(cpu->pending_vector, 14u);
    EXPECT_EQ(cpu->pending_error_code, 2u);
    EXPECT_EQ(cpu->cr[2], hole);
    EXPECT_EQ(cpu->read_linear8(hole - 2), 0xFEu);
    cpu->pending_vector = 0;
    // Reads give zeros for the missing part.
    uint8_t buffer[8];
    std::memset(buffer, 0xEE, sizeof buffer);
    cpu->write_linear8(hole - 1, 0x42);
    cpu->read_linear(buffer, hole - 1, 8);
    EXPECT_EQ(buffer[0], 0x42);
    EXPECT_EQ(buffer[1], 0);
    EXPECT_EQ(cpu->pending_vector, 14u);
    cpu->pending_vector = 0;
    cpu->fill_linear(hole - 4, 0x77, 8);
    cpu->move_linear(hole - 4, hole + 4, 4);
    cpu->move_linear(hole + 4, data, 4);
    EXPECT_EQ(cpu->read_linear32(hole - 4), 0x42FEFDFCu);
    EXPECT_EQ(cpu->linear_to_host(hole), nullptr);
    EXPECT_EQ(cpu->linear_to_host(data + 5), cpu->flat_window + data + 5);
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find("PF Exception: 0 (00403008)\n"), std::string::npos);
    EXPECT_NE(text.find("PF Exception: 2 (00403000)\n"), std::string::npos);
}

TEST_F(flat_interp, AccessViolationFilter) {
    const uintptr_t window = reinterpret_cast<uintptr_t>(cpu->flat_window);
    const uint64_t registers[16] = {};
    testing::internal::CaptureStderr();
    // Not inside a run: the host's own fault, declined.
    EXPECT_TRUE(run_resumable([&] { EXPECT_FALSE(i386_t::handle_access_violation(window + hole, true, 0x1234, registers)); }));
    cpu->in_execute = 1;
    // Inside a run but outside a resume point: resuming would fault again, so
    // it is declined too, with a line that says why.
    EXPECT_FALSE(i386_t::handle_access_violation(window + hole + 8, false, 0x1234, registers));
    EXPECT_EQ(cpu->pending_vector, 0u);
    // Inside a resume point: recorded as the guest's #PF, and the body is
    // left at once.
    bool body_went_on = false;
    EXPECT_FALSE(run_resumable([&] {
        i386_t::handle_access_violation(window + hole + 4, true, 0x1234, registers);
        body_went_on = true;
    }));
    EXPECT_FALSE(body_went_on);
    EXPECT_EQ(fault_resume_top, nullptr);
    EXPECT_EQ(cpu->pending_vector, 14u);
    EXPECT_EQ(cpu->pending_error_code, 2u);
    EXPECT_EQ(cpu->cr[2], hole + 4);
    // The guard area after the 4 GB is not part of the window.
    EXPECT_TRUE(run_resumable([&] {
        EXPECT_FALSE(i386_t::handle_access_violation(window + flat_window_size, false, 0x1234, registers));
        EXPECT_FALSE(i386_t::handle_access_violation(0x1000, false, 0x1234, registers));
    }));
    cpu->in_execute = 0;
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(text, "Access violation in linear memory at 00403008 outside a resume point\n"
                    "Access violation in linear memory at 00403004\n");
}

// --- The host layer ----------------------------------------------------------------------------

TEST(host_guest_memory, CommitDecommitAndRanges) {
    std::unique_ptr<i386_memory_interface_t> window(host::reserve_guest_memory(1ull << 32));
    ASSERT_TRUE(window);
    auto* linux_window = static_cast<host::i386_memory_interface_linux_t*>(window.get());
    EXPECT_EQ(window->page_size(), 4096u);
    uint8_t* p = window->commit(0x10000, 0x2000, false);
    ASSERT_EQ(p, linux_window->base() + 0x10000);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[0x1FFF], 0);
    p[5] = 0x55;
    // Committing again keeps the contents; decommit and recommit gives zeros.
    EXPECT_EQ(window->commit(0x10000, 0x1000, false), p);
    EXPECT_EQ(p[5], 0x55);
    EXPECT_TRUE(window->decommit(0x10000, 0x1000));
    EXPECT_EQ(window->commit(0x10000, 0x1000, true), p);
    EXPECT_EQ(p[5], 0);
    // Ranges outside the reservation or not page-aligned are refused.
    EXPECT_EQ(window->commit((1ull << 32) - 0x1000, 0x2000, false), nullptr);
    EXPECT_EQ(window->commit(0x10001, 0x1000, false), nullptr);
    EXPECT_EQ(window->commit(0x10000, 0, false), nullptr);
    EXPECT_FALSE(window->decommit(1ull << 32, 0x1000));
    EXPECT_EQ(host::reserve_guest_memory(0), nullptr);
}

// A recycled range is given back like a decommitted one: committed again,
// a page that was written, one only read and one never touched all read as
// zero; the rest of the reservation keeps its bytes.
TEST(host_guest_memory, RecycledPagesReadAsZero) {
    std::unique_ptr<i386_memory_interface_t> window(host::reserve_guest_memory(1ull << 32));
    ASSERT_TRUE(window);
    auto* linux_window = static_cast<host::i386_memory_interface_linux_t*>(window.get());
    uint8_t* p = window->commit(0x20000, 0x4000, false);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xA5, 0x1000);          // written
    volatile uint8_t read = p[0x1000];     // only read
    (void)read;
    p[0x3FFF] = 0x77;                      // outside the recycled range
    EXPECT_TRUE(linux_window->recycle(0x20000, 0x3000));
    ASSERT_EQ(window->commit(0x20000, 0x3000, false), p);
    for (uint32_t i = 0; i < 0x3000; ++i)
        ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(p[0x3FFF], 0x77);
    // Ranges outside the reservation or not page-aligned are refused.
    EXPECT_FALSE(linux_window->recycle(0x20001, 0x1000));
    EXPECT_FALSE(linux_window->recycle(1ull << 32, 0x1000));
}

// A flat object's storage handed back with its reservation: the next object
// is built over the same window, nothing of it committed, and guest memory
// committed again where the last object had written reads as zero.
TEST(host_guest_memory, ReservationHandedOnWithStorageStartsClean) {
    recording_interface_t machine;
    machine.memory_factory = &make_flat_window;
    i386_t* first = i386_t::create(&machine, 0, true);
    ASSERT_TRUE(first);
    if (!first->flat) BRANOX_NO_FLAT_WINDOW();
    ASSERT_TRUE(first->allocate_linear_memory(0x401000, 0x3000));
    for (uint32_t i = 0; i < 0x3000; ++i)
        first->write_linear8(0x401000 + i, uint8_t(i | 1));
    uint8_t* const window_start = first->flat_window;
    i386_memory_interface_t* reservation = nullptr;
    void* storage = release_storage(first, &reservation);
    ASSERT_NE(reservation, nullptr);
    cpu_ptr_t next(construct_flat_in_storage(storage, &machine, reservation));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->flat_window, window_start);
    for (uint32_t page = 0; page < guest_page_count; ++page)
        ASSERT_EQ(next->flat_committed[page], 0) << page;
    EXPECT_EQ(next->flat_run_span, 0u);
    uint32_t missing = 0;
    EXPECT_TRUE(next->flat_find_uncommitted(0x401000, 1, missing));
    ASSERT_TRUE(next->allocate_linear_memory(0x401000, 0x3000));
    for (uint32_t i = 0; i < 0x3000; ++i)
        ASSERT_EQ(next->read_linear8(0x401000 + i), 0) << i;
}

TEST(host_guest_memory, RefusedReservationFallsBackToPaged) {
    recording_interface_t machine;
    machine.memory_factory = [](uint64_t) -> i386_memory_interface_t* {
        // More address space than any host offers.
        return host::reserve_guest_memory(1ull << 62);
    };
    testing::internal::CaptureStderr();
    cpu_ptr_t cpu(i386_t::create(&machine, 0x10000, true));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error allocating RAM for flat mode; falling back to paged mode\n");
    ASSERT_TRUE(cpu);
    EXPECT_EQ(cpu->flat, 0);
}

} // namespace
} // namespace i386_test
