// The crash report: the text a fault leaves on standard error and the exit
// code, in forked children, and the formatting of its parts.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "host/platform/crash_handler.h"
#include "host/crash_child.h"

namespace {

// The faulting instruction comes within a few bytes of each function's
// start (a few more under the address sanitizer's checks), so the report's
// PC lies within function_span of it.
constexpr uintptr_t function_span = 256;
// The undefined-behaviour sanitizer would stop them first: the fault itself
// is what is tested.
[[gnu::noinline]] __attribute__((no_sanitize("null"))) void write_through_null() {
    *static_cast<volatile int*>(nullptr) = 1;
}

// The operands come through pointers to volatile, so the compiler cannot fold 7 / 0 away and a
// real division instruction runs.
[[gnu::noinline]] __attribute__((no_sanitize("integer-divide-by-zero"))) int divide(volatile int* numerator, volatile int* denominator) {
    return *numerator / *denominator;
}

// One backtrace line parsed into its absolute address, module name and offset within the module.
struct frame_t {
    uint64_t address = 0;
    std::string module;
    uint64_t offset = 0;
};

// The backtrace lines of a report ("NN: address module+0xoffset").
std::vector<frame_t> frames_of(const std::string& text) {
    std::vector<frame_t> frames;
    // A line starts at the text's start or after a newline. Its frame number is right-aligned in
    // two places, followed by a 16-digit address, a space-free module and +0x offset. The newline
    // after it is matched by lookahead, so it stays for the next line's match.
    static const std::regex line(R"((?:^|\n)[ 0-9][0-9]: ([0-9a-f]{16}) (\S+)\+0x([0-9a-f]+)(?=\n))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
        frames.push_back({std::stoull((*it)[1], nullptr, 16), (*it)[2], std::stoull((*it)[3], nullptr, 16)});
    return frames;
}

// Reads up to 16 hex digits after the label; stoull stops at the first non-hex character. For
// example "PC=00007f00deadbeef address" gives 7F00DEADBEEFh. A missing label gives all ones, which
// fails the range checks that follow.
uint64_t hex_after(const std::string& text, const char* label) {
    const size_t at = text.find(label);
    if (at == std::string::npos) return ~uint64_t(0);
    return std::stoull(text.substr(at + std::strlen(label), 16), nullptr, 16);
}

TEST(CrashHandler, FaultsAreReportedWithRegistersAndABacktraceThenExitOne) {
    // heading is the report's expected first words. function is where the crashing function
    // starts. address_zero says whether the report must show the fault address as 0.
    struct case_t {
        const char* name;
        void (*crash)();
        uintptr_t function;
        const char* heading;
        bool address_zero;
    };
    // The lambdas capture nothing, so they convert to the plain function pointers case_t holds.
    const case_t cases[] = {
        {"null write", [] { write_through_null(); }, reinterpret_cast<uintptr_t>(&write_through_null),
         "Unhandled access violation at PC=", true},
        {"division by zero",
         [] {
             // volatile keeps the divisor's 0 unknown to the compiler.
             volatile int n = 7, d = 0;
             divide(&n, &d);
         },
         reinterpret_cast<uintptr_t>(&divide), "Unhandled integer division by zero at PC=", false},
    };
    // Offsets in the report are checked against this lowest mapping of the program file.
    const uint64_t base = host_test::program_base();
    ASSERT_NE(base, 0u);
    const std::string program = host_test::program_file_name();
    for (const case_t& c : cases) {
        // Each crash runs in a forked child with the handler installed only there, so the test
        // process survives and reads the child's standard error.
        const host_test::child_result_t r = host_test::run_in_child([&] {
            host::install_crash_handler();
            c.crash();
        });
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.exit_code, 1);
        // This is an ASSERT because the PC parsing below relies on the heading being there.
        ASSERT_TRUE(r.error_text.starts_with(c.heading)) << r.error_text;
        const uint64_t pc = hex_after(r.error_text, "PC=");
        EXPECT_GE(pc, c.function);
        EXPECT_LT(pc, c.function + function_span);
        // Only the null write's address is known; the division case does not check its address.
        if (c.address_zero) {
            EXPECT_NE(r.error_text.find(" address=0000000000000000 (write)\n"), std::string::npos);
        }
        // Sixteen registers, four to a line, each as 16 lowercase hex digits.
        EXPECT_TRUE(std::regex_search(r.error_text,
                                      std::regex("\nRAX=[0-9a-f]{16} RCX=[0-9a-f]{16} RDX=[0-9a-f]{16} "
                                                 "RBX=[0-9a-f]{16}\nRSP=[0-9a-f]{16} RBP=[0-9a-f]{16} "
                                                 "RSI=[0-9a-f]{16} RDI=[0-9a-f]{16}\nR8=[0-9a-f]{16} "
                                                 "R9=[0-9a-f]{16} R10=[0-9a-f]{16} R11=[0-9a-f]{16}\n"
                                                 "R12=[0-9a-f]{16} R13=[0-9a-f]{16} R14=[0-9a-f]{16} "
                                                 "R15=[0-9a-f]{16}\n")))
            << r.error_text;
        // The faulting function is in the backtrace, counted from where
        // /proc/self/maps puts the program.
        bool found = false;
        // Only frames inside the faulting function are judged. Their module must be this program's
        // file name and their offset the address minus the base, e.g. 555500001234h from base
        // 555500000000h gives 1234h.
        for (const frame_t& f : frames_of(r.error_text)) {
            if (f.address < c.function || f.address >= c.function + function_span) continue;
            found = true;
            EXPECT_EQ(f.module, program);
            EXPECT_EQ(f.offset, f.address - base);
        }
        EXPECT_TRUE(found) << r.error_text;
    }
}

// Each formatter writes into out and returns the number of characters written, so std::string(out,
// n) takes exactly the text.
TEST(CrashHandler, ReportPartsFollowTheirLayout) {
    char out[512];
    struct heading_case_t {
        const char* what;
        uint64_t pc, address;
        int access;
        const char* expected;
    };
    // PC and address are padded to 16 lowercase digits. The access kind adds " (write)" or "
    // (read)", and crash_access_none adds nothing.
    const heading_case_t headings[] = {
        {"access violation", 0x7f00deadbeefull, 0x10, host::crash_access_write,
         "Unhandled access violation at PC=00007f00deadbeef address=0000000000000010 (write)\n"},
        {"access violation", 1, 0xFFFFFFFFFFFFFFFFull, host::crash_access_read,
         "Unhandled access violation at PC=0000000000000001 address=ffffffffffffffff (read)\n"},
        {"illegal instruction", 0x401000, 0x401000, host::crash_access_none,
         "Unhandled illegal instruction at PC=0000000000401000 address=0000000000401000\n"},
    };
    for (const heading_case_t& c : headings)
        EXPECT_EQ(std::string(out, host::format_crash_heading(out, sizeof out, c.what, c.pc, c.address, c.access)),
                  c.expected);

    uint64_t registers[16];
    // Register i holds the digit i repeated, so each slot shows which array index it printed. The
    // order is RAX, RCX, RDX, RBX, RSP, RBP, RSI, RDI, then R8 to R15.
    for (int i = 0; i < 16; ++i) registers[i] = uint64_t(i) * 0x1111111111111111ull;
    EXPECT_EQ(std::string(out, host::format_crash_registers(out, sizeof out, registers)),
              "RAX=0000000000000000 RCX=1111111111111111 RDX=2222222222222222 RBX=3333333333333333\n"
              "RSP=4444444444444444 RBP=5555555555555555 RSI=6666666666666666 RDI=7777777777777777\n"
              "R8=8888888888888888 R9=9999999999999999 R10=aaaaaaaaaaaaaaaa R11=bbbbbbbbbbbbbbbb\n"
              "R12=cccccccccccccccc R13=dddddddddddddddd R14=eeeeeeeeeeeeeeee R15=ffffffffffffffff\n");

    struct line_case_t {
        int frame;
        uint64_t address, base;
        const char* module;
        const char* expected;
    };
    // The frame number is right-aligned in two places. The offset is address minus base in
    // unpadded hex. An unknown module "?" with base 0 shows the whole address as offset.
    const line_case_t lines[] = {
        {3, 0x55550000C3D4ull, 0x555500000000ull, "branox", " 3: 000055550000c3d4 branox+0xc3d4\n"},
        {12, 0x7f0000001000ull, 0x7f0000001000ull, "libc.so.6", "12: 00007f0000001000 libc.so.6+0x0\n"},
        {0, 0x10, 0, "?", " 0: 0000000000000010 ?+0x10\n"},
    };
    for (const line_case_t& c : lines)
        EXPECT_EQ(std::string(out, host::format_backtrace_line(out, sizeof out, c.frame, c.address, c.module, c.base)),
                  c.expected);
    // Too little room: cut, never past the end.
    char small[8];
    // Cut to the buffer: all 8 bytes carry the line's first 8 characters and no terminating zero,
    // and the return value is the buffer size.
    EXPECT_EQ(host::format_backtrace_line(small, sizeof small, 3, 0x1234, "x", 0), sizeof small);
    EXPECT_EQ(std::string(small, sizeof small), " 3: 0000");
}

// The backtrace is taken in this running process, with no crash.
TEST(CrashHandler, TheHostsBacktraceNamesThisProgram) {
    const std::string text = host::linux_backtrace();
    // The leading newline lets the first line match the same way as the others.
    const std::vector<frame_t> frames = frames_of("\n" + text);
    ASSERT_FALSE(frames.empty()) << text;
    const uint64_t base = host_test::program_base();
    bool found = false;
    for (const frame_t& f : frames)
        if (f.module == host_test::program_file_name()) {
            found = true;
            EXPECT_EQ(f.offset, f.address - base);
        }
    EXPECT_TRUE(found) << text;
}

} // namespace
