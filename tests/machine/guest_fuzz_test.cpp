// The guest fuzzer's input runner: the service-call form becomes the program
// expected byte for byte, the seed corpus runs within its budget, and every
// input the fuzzer once failed on (fuzz/regress/guest/) runs to a clean end.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dos_rig.h"
#include "fuzz/guest_input.h"
#include "fuzz_inputs.h"

namespace {

// A halted processor spins out the rest of its slice (1,220 instructions at
// 10 MIPS, a little jitter more) before the budget is seen.
constexpr uint64_t slack = 1300;

// The most instructions an input may count: its budget, the slack, and for a
// program that ended the credit the end of the machine's program adds.
uint64_t instruction_bound(const guest_fuzz::outcome_t& o) {
    return guest_fuzz::instruction_budget + slack +
           (o.run_state == system_t::state_program_ended ? dos_t::program_end_credit : 0);
}

using fuzz_inputs::files_in;
using fuzz_inputs::read_bytes;

TEST(GuestFuzzInput, CallsBecomeTheExpectedProgram) {
    // Buffer "AB"; one INT 21h call (index 3) with the program's segments and
    // one INT 10h call (index 0, and 7 wraps to it too) with DS = ES = 0200h.
    const std::vector<uint8_t> input = {2, 'A', 'B',
                                        3, 0x00, 0x34, 0x12, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0,
                                        7, 0x81, 0x13, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Hand-assembled (nasm: push cs / pop ds / mov ax, 1234h ... int 21h ...).
    const std::vector<uint8_t> expected = {
        0x0E, 0x1F, 0x0E, 0x07, 0xB8, 0x34, 0x12, 0xBB, 0x01, 0x00, 0xB9, 0x02, 0x00, 0xBA, 0x03, 0x00,
        0xBE, 0x04, 0x00, 0xBF, 0x05, 0x00, 0xCD, 0x21, 0x8C, 0xC8, 0x8E, 0xD0, 0xBC, 0xFE, 0xFF, 0xFC,
        0xBD, 0x00, 0x02, 0x8E, 0xDD, 0x8E, 0xC5, 0xB8, 0x13, 0x00, 0xBB, 0x00, 0x00, 0xB9, 0x00, 0x00,
        0xBA, 0x00, 0x00, 0xBE, 0x00, 0x00, 0xBF, 0x00, 0x00, 0xCD, 0x10, 0x8C, 0xC8, 0x8E, 0xD0, 0xBC,
        0xFE, 0xFF, 0xFC, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
    const std::vector<uint8_t> program = guest_fuzz::calls_program(input.data(), input.size());
    ASSERT_EQ(program.size(), 0x8000u - 0x100 + 2);
    EXPECT_EQ(std::vector<uint8_t>(program.begin(), program.begin() + long(expected.size())), expected);
    for (size_t i = expected.size(); i < 0x7F00; ++i)
        ASSERT_EQ(program[i], 0x90) << i;
    EXPECT_EQ(program[0x7F00], 'A');
    EXPECT_EQ(program[0x7F01], 'B');

    // A buffer longer than the input: nothing to run.
    const std::vector<uint8_t> short_input = {5, 1, 2};
    EXPECT_TRUE(guest_fuzz::calls_program(short_input.data(), short_input.size()).empty());
}

TEST(GuestFuzzInput, ProgramsRunToTheirEnd) {
    // hello: prints and ends with AH=4Ch.
    const std::vector<uint8_t> hello = {0x00, 0xB4, 0x02, 0xB2, 'x', 0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21};
    guest_fuzz::outcome_t o = guest_fuzz::run_input(hello.data(), hello.size());
    EXPECT_TRUE(o.ran);
    EXPECT_EQ(o.run_state, system_t::state_program_ended);
    EXPECT_EQ(o.error, "");
    // Five instructions of its own and a few of the DOS entry, and the
    // credit of the program's end.
    EXPECT_GE(o.instructions, 5 + dos_t::program_end_credit);
    EXPECT_LT(o.instructions, 50 + dos_t::program_end_credit);
    // jmp $ spins until the budget stops it.
    const std::vector<uint8_t> spin = {0x00, 0xEB, 0xFE};
    o = guest_fuzz::run_input(spin.data(), spin.size());
    EXPECT_TRUE(o.ran);
    EXPECT_EQ(o.run_state, system_t::state_stop_now);
    EXPECT_GE(o.instructions, guest_fuzz::instruction_budget);
    // sti; hlt with every interrupt masked at the controller still stops.
    const std::vector<uint8_t> halt = {0x00, 0xB0, 0xFF, 0xE6, 0x21, 0xFB, 0xF4, 0xEB, 0xFD};
    o = guest_fuzz::run_input(halt.data(), halt.size());
    EXPECT_TRUE(o.ran);
    EXPECT_EQ(o.run_state, system_t::state_stop_now);
}

TEST(GuestFuzzInput, SeedsRunWithinTheirBudget) {
    const auto seeds = files_in(std::string(BRANOX_SOURCE_DIR) + "/fuzz/corpus/guest");
    ASSERT_FALSE(seeds.empty());
    for (const auto& path : seeds) {
        SCOPED_TRACE(path.filename().string());
        const std::vector<uint8_t> input = read_bytes(path);
        const guest_fuzz::outcome_t o = guest_fuzz::run_input(input.data(), input.size());
        EXPECT_TRUE(o.ran);
        EXPECT_LE(o.instructions, instruction_bound(o));
    }
}

TEST(GuestFuzzInput, SeedsThatEndNormally) {
    // The exec seed runs C:\A.COM (itself) as a child and then ends.
    for (const char* name : {"calls_exec", "calls_memory", "program_exec_self", "program_memory"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> input =
            read_bytes(std::string(BRANOX_SOURCE_DIR) + "/fuzz/corpus/guest/" + name);
        const guest_fuzz::outcome_t o = guest_fuzz::run_input(input.data(), input.size());
        EXPECT_EQ(o.run_state, system_t::state_program_ended);
        EXPECT_EQ(o.error, "");
    }
}

// Exec of a file that is no program, or of a program the free memory cannot
// hold, is the caller's error (AX = 11 or 8, carry set); the machine runs on.
struct exec_error_case_t {
    const char* name;
    std::vector<uint8_t> file;
    uint8_t code;
};

class ExecErrors : public ::testing::TestWithParam<exec_error_case_t> {};

TEST_P(ExecErrors, ReachTheCaller) {
    const exec_error_case_t& k = GetParam();
    machine_test::dos_rig_t rig;
    rig.write_file("X.EXE", k.file);
    // A COM program owns all free memory; it execs X.EXE and ends with the
    // error code, or with EEh when the exec succeeded.
    const std::string text = "bits 16\norg 0x100\n"
                             "mov dx, name\nmov bx, params\nmov [params + 4], cs\nmov ax, 0x4B00\nint 0x21\n"
                             "jc failed\nmov al, 0xEE\nfailed:\nmov ah, 0x4C\nint 0x21\n"
                             "name: db 'C:\\X.EXE', 0\ntail: db 0, 13\nparams: dw 0, tail, 0, 0, 0, 0, 0\n";
    rig.load(machine_test::assemble_text(text, std::string("guest_fuzz_exec_") + k.name));
    EXPECT_TRUE(rig.run()) << rig.result.error;
    EXPECT_EQ(rig.result.error, "");
    EXPECT_EQ(rig.dos().return_code, k.code);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExecErrors,
    ::testing::Values(
        // An MZ header whose header paragraphs (10h: 256 bytes) pass the
        // 64-byte file: error 11 (format).
        exec_error_case_t{"bad_header",
                          [] {
                              std::vector<uint8_t> f(64, 0);
                              f[0] = 'M', f[1] = 'Z', f[2] = 64, f[4] = 1, f[8] = 0x10;
                              return f;
                          }(),
                          11},
        // A COM child needs 64 KB the parent holds: error 8 (memory).
        exec_error_case_t{"no_memory", {0xB8, 0x00, 0x4C, 0xCD, 0x21}, 8}),
    [](const ::testing::TestParamInfo<exec_error_case_t>& info) { return std::string(info.param.name); });

TEST(GuestFuzzInput, FormerFailuresRunClean) {
    // Each fixture once crashed, hung or tripped a sanitizer; now it runs
    // within the budget (the sanitizer build checks the rest).
    for (const auto& path : files_in(std::string(BRANOX_SOURCE_DIR) + "/fuzz/regress/guest")) {
        SCOPED_TRACE(path.filename().string());
        const std::vector<uint8_t> input = read_bytes(path);
        const guest_fuzz::outcome_t o = guest_fuzz::run_input(input.data(), input.size());
        EXPECT_LE(o.instructions, instruction_bound(o));
    }
}

// INT 21h AH=09h draws on the budget per character printed: a string that
// runs to the end of its segment (no '$' after DX) is the input's last call,
// so a program that prints it in a loop prints it once instead of for its
// whole budget, scrolling the screen at every row (31 s of host time before).
TEST(GuestFuzzInput, DollarStringsChargePerCharacter) {
    // mov ah, 9; mov dx, 0153h; int 21h; then code that loops back into the
    // print. The segment from 0153h holds no '$': the bytes after the image
    // are zero, and the stack at its top holds no 24h.
    const std::vector<uint8_t> input =
        read_bytes(std::string(BRANOX_SOURCE_DIR) + "/fuzz/regress/guest/print_long_dollar_string");
    ASSERT_EQ(input.size(), 41u);
    const guest_fuzz::outcome_t o = guest_fuzz::run_input(input.data(), input.size(), true);
    EXPECT_TRUE(o.ran);
    // The 65,197 characters from 0153h to the segment's end cost far more
    // than the budget: the run stops after that first call, having run the
    // three instructions before it and the DOS entry's few.
    EXPECT_EQ(o.run_state, system_t::state_stop_now);
    EXPECT_LT(o.instructions, 20u);
    // The segment is zeros but for the interrupt frame on the stack at its
    // top, so what the console shows of the one print is those few bytes.
    EXPECT_LE(o.output.size(), 16u) << o.output;

    // A short string costs a service and its characters, nothing like the
    // budget: two calls print it twice and the program ends.
    const std::vector<uint8_t> twice = {0x00, 0xB4, 0x09, 0xBA, 0x0E, 0x01, 0xCD, 0x21, 0xCD, 0x21,
                                        0xB8, 0x00, 0x4C, 0xCD, 0x21, 'h', 'i', '$'};
    const guest_fuzz::outcome_t t = guest_fuzz::run_input(twice.data(), twice.size(), true);
    EXPECT_EQ(t.run_state, system_t::state_program_ended);
    EXPECT_EQ(t.output, "hihi");
}

// Machines built with reuse_cpu_storage (the fuzzer's, one per input): the
// next one constructs its processor in the storage the last one left, and it
// starts as fresh as the first did: nothing the first guest wrote to memory,
// registers or control registers survives.
TEST(CpuStorage, NextMachineReusesTheStorageAndStartsFresh) {
    const auto adjust = [](machine_config_t& c) { c.reuse_cpu_storage = true; };
    struct state_t {
        std::array<uint32_t, 8> regs;
        uint32_t eip, cr0, cr3, word, flags;
        bool operator==(const state_t&) const = default;
    };
    const auto state_of = [](i386::i386_t& c) {
        state_t s{};
        std::copy(c.regs, c.regs + 8, s.regs.begin());
        s.eip = c.eip;
        s.cr0 = c.cr[0];
        s.cr3 = c.cr[3];
        s.word = c.read_linear32(0x90000);
        s.flags = c.flags_lahf;
        return s;
    };
    const i386::i386_t* first = nullptr;
    state_t fresh{};
    {
        machine_test::dos_rig_t rig(1, 640, adjust);
        first = &rig.cpu();
        fresh = state_of(rig.cpu());
        i386::i386_t& c = rig.cpu();
        c.write_linear32(0x90000, 0xDEADBEEF);
        for (uint32_t& r : c.regs) r = 0x5A5A5A5A;
        c.eip = 0x1234;
        c.flags_lahf = 0xD7;
        c.write_control_register(3, 0x80000);
        // A device page far above RAM, and TLB entries for it and for more
        // pages than the fill ring holds.
        c.map_mmio(0xE0000000, 0x2000, &c.io_handlers[i386::record_null]);
        EXPECT_EQ(c.read_linear32(0xE0001000), 0xFFFFFFFFu);
        c.map_mmio(0x40000000, 3000 * 0x1000, &c.io_handlers[i386::record_null]);
        for (uint32_t page = 0; page < 3000; ++page)
            c.read_linear8(0x40000000 + page * 0x1000);
        c.write_control_register(0, c.cr[0] | i386::cr0_pe);
    }
    // The page map and TLB of an object built in the storage are those of an
    // object built in fresh memory: every entry, the same device records and
    // unmapped pages, RAM where RAM is (its host address differs).
    machine_test::dos_rig_t plain;
    EXPECT_NE(&plain.cpu(), first);
    const auto same_tables = [&](i386::i386_t& reused) {
        plain.cpu().flush_tlb();
        reused.flush_tlb();
        size_t differing = 0;
        for (uint32_t p = 0; p < i386::guest_page_count; ++p) {
            const uint64_t a = plain.cpu().page_map[p], b = reused.page_map[p];
            const bool a_device = a & i386::page_entry_handler, b_device = b & i386::page_entry_handler;
            if (a_device != b_device || (a_device && a != b)) ++differing;
            if (reused.tlb[p] != i386::page_entry_unfilled) ++differing;
        }
        return differing;
    };
    for (int k = 0; k < 2; ++k) {
        machine_test::dos_rig_t rig(1, 640, adjust);
        EXPECT_EQ(&rig.cpu(), first);
        EXPECT_TRUE(state_of(rig.cpu()) == fresh);
        EXPECT_EQ(rig.cpu().read_linear32(0x90000), 0u);
        EXPECT_EQ(rig.cpu().page_map[0xE0001], i386::page_entry_unmapped);
        EXPECT_EQ(same_tables(rig.cpu()), 0u);
        rig.cpu().map_mmio(0xE0000000, 0x2000, &rig.cpu().io_handlers[i386::record_null]);
    }
}

} // namespace
