// dos-run on COM and MZ programs assembled at test time into a folder of
// their own: output, exit codes, a child program, memory, the limit and
// machine failures.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "dos_rig.h"

namespace {

using outcome_t = machine_test::command_outcome_t;

outcome_t run_dos(const std::string& arguments) {
#ifdef DOS_RUN
    return machine_test::run_command(std::string(DOS_RUN) + " " + arguments + " 2>/dev/null");
#else
    ADD_FAILURE() << "dos-run was not built";
    return {};
#endif
}

// A folder with the guest programs under their DOS names.
class DosRun : public ::testing::Test {
protected:
    void SetUp() override { dir = machine_test::dos_scratch_dir(); }
    void TearDown() override {
        std::error_code error;
        std::filesystem::remove_all(dir, error);
    }
    void put(const std::string& guest, const std::string& dos_name, const std::string& options = "") {
        const std::string folder = std::string(BRANOX_SOURCE_DIR) + "/tests/machine/guest/";
        const std::string made = machine_test::assemble_file(folder + guest + ".asm", guest, "-I" + folder + " " + options);
        ASSERT_FALSE(made.empty());
        std::filesystem::rename(made, dir + "/" + dos_name);
    }
    std::string dir;
};

TEST_F(DosRun, HelloThroughEachOutputServiceWithEachEnding) {
    struct ending_t {
        const char* options;
        int code;
    };
    for (const ending_t& e : {ending_t{"", 7}, ending_t{"-DBY_INT20", 0}, ending_t{"-DBY_RET", 0}}) {
        put("dos_hello", "HELLO.COM", e.options);
        const outcome_t o = run_dos(dir + " HELLO.COM");
        EXPECT_EQ(o.exit_code, e.code) << e.options;
        EXPECT_EQ(o.out, "Hello from DOS!\nto stdout\nto stderr\n") << e.options;
    }
}

TEST_F(DosRun, MzProgramWithItsCommandTail) {
    for (const char* header : {"-DHEADER_PARAS=2", "-DHEADER_PARAS=32", "-DBAD_RELOC -DHEADER_PARAS=3"}) {
        put("dos_hello_mz", "HELLOMZ.EXE", header);
        const outcome_t o = run_dos(dir + " HELLOMZ.EXE one two");
        EXPECT_EQ(o.exit_code, 3) << header;
        EXPECT_EQ(o.out, "MZ hello: one two\n") << header;
    }
}

// The parent gives back memory, fails to start a missing program (error 2),
// runs the child with a tail, reads its code 42 (2Ah) and ends with 43.
TEST_F(DosRun, ParentRunsAChildAndReadsItsReturnCode) {
    put("dos_parent", "PARENT.COM");
    put("dos_child", "CHILD.COM");
    const outcome_t o = run_dos(dir + " PARENT.COM");
    EXPECT_EQ(o.exit_code, 43);
    EXPECT_EQ(o.out, "missing=0002\nin-DOS=0\nchild: one two 3\nparent ok\nback=002A\n");
}

// Segments by hand: the environment (4 paragraphs for COMSPEC, PATH and
// "C:\MEMORY.COM") at 0929h, the PSP at 092Eh, its block cut to 200h.
TEST_F(DosRun, AllocateFreeAndResize) {
    put("dos_memory", "MEMORY.COM");
    const outcome_t o = run_dos(dir + " MEMORY.COM");
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.out, "A=0B2F\nB=0C30\nF=0008 92CF\nM=0008 94D1\nI=0009\nR=0008 96D2\n");
}

TEST_F(DosRun, DivideByZeroStopsTheMachineThroughTheDefaultHandler) {
    put("dos_divide", "DIVIDE.COM");
    const outcome_t o = run_dos(dir + " DIVIDE.COM");
    EXPECT_EQ(o.exit_code, 125);
    EXPECT_EQ(o.out, "dividing\n");
}

TEST_F(DosRun, LimitCountsEmulatedSeconds) {
    const std::vector<uint8_t> spin = machine_test::assemble_text("bits 16\norg 0x100\nsti\nspin: hlt\njmp spin\n",
                                                                  "dos_spin");
    ASSERT_FALSE(spin.empty());
    {
        std::FILE* f = std::fopen((dir + "/SPIN.COM").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(spin.data(), 1, spin.size(), f);
        std::fclose(f);
    }
    const outcome_t o = run_dos("--limit 2 " + dir + " SPIN.COM");
    EXPECT_EQ(o.exit_code, 124);
}

TEST_F(DosRun, ProgramsThatCannotLoadAndBadUsage) {
    EXPECT_EQ(run_dos(dir + " NOTHERE.EXE").exit_code, 126);
    EXPECT_EQ(run_dos(dir).exit_code, 126);
    EXPECT_EQ(run_dos("--mips 0 " + dir + " X.COM").exit_code, 126);
    // A header claiming more pages than the file holds.
    {
        std::FILE* f = std::fopen((dir + "/BAD.EXE").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const unsigned char header[28] = {'M', 'Z', 0, 0, 9, 0, 0, 0, 2, 0};
        std::fwrite(header, 1, sizeof header, f);
        std::fclose(f);
    }
    EXPECT_EQ(run_dos(dir + " BAD.EXE").exit_code, 126);
}

TEST_F(DosRun, ScreenShowsWhatTheTeletypeWrote) {
    put("dos_hello", "HELLO.COM");
    const outcome_t o = run_dos("--screen " + dir + " HELLO.COM");
    EXPECT_EQ(o.exit_code, 7);
    // Line feeds without carriage returns move down only, as on a PC.
    EXPECT_NE(o.out.find("Hello from DOS!\n               to stdout\n"), std::string::npos) << o.out;
}

TEST_F(DosRun, PngOfTheFinalFrame) {
    put("dos_hello", "HELLO.COM");
    const std::string png = dir + "/frame.png";
    EXPECT_EQ(run_dos("--png " + png + " " + dir + " HELLO.COM").exit_code, 7);
    std::FILE* f = std::fopen(png.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char signature[8] = {};
    EXPECT_EQ(std::fread(signature, 1, 8, f), 8u);
    std::fclose(f);
    const unsigned char expected[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_EQ(std::memcmp(signature, expected, 8), 0);
}

} // namespace
