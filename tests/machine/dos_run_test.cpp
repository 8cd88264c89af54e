// dos-run on COM and MZ programs assembled at test time into a folder of
// their own: output, exit codes, a child program, memory, the limit and
// machine failures.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// dos-run with its standard error kept in `messages`.
outcome_t run_dos_with_messages(const std::string& arguments, const std::string& messages_file, std::string& messages) {
#ifdef DOS_RUN
    const outcome_t o = machine_test::run_command(std::string(DOS_RUN) + " " + arguments + " 2>" + messages_file);
    std::ifstream in(messages_file);
    messages.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return o;
#else
    ADD_FAILURE() << "dos-run was not built";
    return {};
#endif
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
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

// DOS's own handler prints the message and ends the program as AH=4Ch with
// code 0; as a child, its parent goes on and reads that code.
TEST_F(DosRun, DivideErrorEndsTheProgramThroughDosHandler) {
    put("dos_divide", "DIVIDE.COM");
    const outcome_t o = run_dos(dir + " DIVIDE.COM");
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.out, "dividing\n\r\nDivide overflow\r\n");

    put("dos_parent", "PARENT.COM");
    put("dos_divide", "CHILD.COM");
    const outcome_t p = run_dos(dir + " PARENT.COM");
    EXPECT_EQ(p.exit_code, 1);
    EXPECT_EQ(p.out, "missing=0002\ndividing\n\r\nDivide overflow\r\nback=0000\n");
}

// Interrupts are enabled at the start of a program and of an EXEC'd child
// (FLAGS 0202h): both wait 18 ticks without an STI and end.
TEST_F(DosRun, ProgramsStartWithInterruptsEnabled) {
    put("dos_start_flags", "FLAGS.COM");
    const outcome_t o = run_dos("--limit 10 " + dir + " FLAGS.COM");
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.out, "flags=0202\nflags=0202\n0005\n");
}

// Unknown function numbers get the answers of DOS 5 (its multiplex too), the
// BIOS (keyboard and video), a mouse driver, an expanded-memory manager and
// the CD-ROM extensions (carry and AX, BX kept), the program goes on, and
// each number is logged once.
TEST_F(DosRun, UnknownFunctionNumbersAreAnswered) {
    put("dos_unknown", "UNKNOWN.COM");
    std::string messages;
    const outcome_t o = run_dos_with_messages(dir + " UNKNOWN.COM", dir + "/messages.txt", messages);
    EXPECT_EQ(o.exit_code, 0);
    const char* const lines[] = {
        "c=0 ax=1800 bx=1111\n", // INT 21h AH=18h: AL=00h, carry untouched
        "c=0 ax=0FFF bx=1111\n", // AH=0Fh (FCB open): AL=FFh, failed
        "c=1 ax=0001 bx=1111\n", // AH=61h: invalid function
        "c=1 ax=0001 bx=1111\n", // AH=F0h
        "c=0 ax=33FF bx=1111\n", // AH=33h AL=07h: AL=FFh
        "c=0 ax=37FF bx=1111\n", // AH=37h AL=05h: AL=FFh
        "c=1 ax=0002 bx=1111\n", // AH=38h, country 51h: invalid country
        "c=1 ax=0001 bx=1111\n", // AH=44h AL=FEh
        "c=1 ax=0001 bx=1111\n", // AH=F0h again
        "c=0 ax=7F44 bx=1111\n", // INT 16h AH=7Fh: nothing changes
        "c=0 ax=0077 bx=1111\n", // INT 33h AX=0077h: ignored
        "c=0 ax=8455 bx=1111\n", // INT 67h AH=6Ah: 84h, not supported
        "c=0 ax=7100 bx=1111\n", // INT 10h AH=71h: nothing changes
        "c=0 ax=1233 bx=1111\n", // INT 10h AH=12h BL=11h: nothing changes
        "c=0 ax=D700 bx=1111\n", // INT 2Fh AH=D7h: nobody answers
        "c=1 ax=0001 bx=1111\n", // INT 2Fh AX=1520h: invalid function
        "c=1 ax=0001 bx=1111\n", // the same again
        "done\n",
    };
    std::string expected;
    for (const char* line : lines)
        expected += line;
    EXPECT_EQ(o.out, expected);
    EXPECT_EQ(count_of(messages, "function F0h is unknown"), 1u) << messages;
    for (const char* message : {"INT 21h: function 18h is unknown", "INT 21h: function 3307h is unknown",
                                "INT 16h: function 7Fh is unknown", "INT 33h: function 0077h is unknown",
                                "INT 67h: function 6Ah is unknown", "INT 10h: function 71h is unknown",
                                "INT 10h: function 12h, BL=11h is unknown", "INT 2Fh: function D7h is unknown",
                                "INT 2Fh AH=15h: function 20h is unknown"})
        EXPECT_EQ(count_of(messages, message), 1u) << message << "\n" << messages;
}

// Without --ramkb a program gets 8192 KB, as a game whose description names
// no size: (8192 - 1024) / 16 = 448 (1C0h) pages of expanded memory, all
// free, and INT 15h AH=88h reports none of that RAM as extended memory.
TEST_F(DosRun, DefaultMemoryIsTheGameDefaultWithExpandedMemory) {
    put("dos_memory_sizes", "SIZES.COM");
    struct case_t {
        const char* options;
        const char* out;
    };
    for (const case_t& k : {case_t{"", "0000\n01C0\n01C0\n"}, case_t{"--ramkb 2048 ", "0000\n0040\n0040\n"}}) {
        const outcome_t o = run_dos(k.options + dir + " SIZES.COM");
        EXPECT_EQ(o.exit_code, 0) << k.options;
        EXPECT_EQ(o.out, k.out) << k.options;
    }
}

// A DOS extender finds no XMS driver (AL stays 00h, not 80h), no DPMI host
// (AX not 0000h), no VCPI server (AH not 00h) and no extended memory; the CD-ROM
// extensions' volume-table read (AX=1502h) is not served and stops the run
// with its report.
TEST_F(DosRun, NoExtendedMemoryHostsAndUnservedCdromFunctionStops) {
    put("dos_no_extended", "NOEXT.COM");
    std::string messages;
    const outcome_t o = run_dos_with_messages(dir + " NOEXT.COM", dir + "/messages.txt", messages);
    EXPECT_EQ(o.exit_code, 125);
    EXPECT_EQ(o.out, "4300\n1600\nDE00\n0000\n");
    EXPECT_NE(messages.find("Unimplemented INT 2Fh, AH=15h, AL=02h"), std::string::npos) << messages;
}

// Device requests the CD-ROM driver does not serve stop the run with their
// report: the IOCTL input for the device status (code 6) and a READ LONG
// (80h, its bytes printed as the report's hex).
TEST_F(DosRun, UnservedCdromDeviceRequestsStop) {
    put("dos_cd_requests", "CDREQ.COM");
    struct case_t {
        const char* tail;
        const char* report;
    };
    for (const case_t& c : {case_t{"S", "Unimplemented CD IOCTL request 6"},
                            case_t{"R", "Unimplemented CD-ROM command: 1A0080"}}) {
        std::string messages;
        const outcome_t o = run_dos_with_messages(dir + " CDREQ.COM " + c.tail, dir + "/messages.txt", messages);
        EXPECT_EQ(o.exit_code, 125) << c.tail;
        EXPECT_EQ(o.out, "before\n") << c.tail;
        EXPECT_NE(messages.find(c.report), std::string::npos) << c.tail << "\n" << messages;
    }
}

// The DAC width answers as a fixed 6-bit DAC (no longer advertised as
// switchable); functions not offered answer 014Fh and the program goes on.
TEST_F(DosRun, VesaDacWidthAndFunctionsNotOffered) {
    put("dos_vesa_calls", "VESA.COM");
    const outcome_t o = run_dos("--video svga " + dir + " VESA.COM");
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.out, "004F\n0000\n004F 0600\n004F 0601\n014F\n014F\n014F\n");
}

// The display adapter is installed through its video BIOS: the mode, the
// CRTC port and the equipment word say what is there, and DOS output reaches
// the screen of each kind.
TEST_F(DosRun, VideoBiosDataNamesTheAdapter) {
    put("dos_video_mode", "MODE.COM");
    struct case_t {
        const char* video;
        const char* out;
    };
    for (const case_t& k : {case_t{"hercules", "5007\n03B4\n0030\nHi\n"}, case_t{"cga", "5003\n03D4\n0020\nHi\n"},
                            case_t{"ega", "5003\n03D4\n0020\nHi\n"}, case_t{"vga", "5003\n03D4\n0020\nHi\n"}}) {
        const outcome_t o = run_dos(std::string("--screen --video ") + k.video + " " + dir + " MODE.COM");
        EXPECT_EQ(o.exit_code, 0) << k.video;
        EXPECT_EQ(o.out.substr(0, std::strlen(k.out)), k.out) << k.video;
        // The screen (printed after the run) shows the same first line.
        EXPECT_NE(o.out.find(std::string(k.out, 4), std::strlen(k.out)), std::string::npos) << k.video << "\n" << o.out;
    }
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
