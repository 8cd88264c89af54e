// win-run on the programs of tests/guest/win32/crt_*.c: a program importing
// msvcrt.dll's served functions prints what they give, and the same source
// built against the host's C library prints the expected text; a program
// calling a function that is not served, and one built with MinGW's own C
// start-up, stop naming the functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "win_run_rig.h"

namespace {

using win_run_test::outcome_t;
using win_run_test::WinRun;

// The host build, run in `folder` (it writes its file there).
std::string host_output(const std::string& folder) {
    std::string text;
    FILE* pipe = popen(("cd '" + folder + "' && " + std::string(CRT_RUNTIME_HOST)).c_str(), "r");
    if (!pipe) return text;
    char chunk[512];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        text.append(chunk, n);
    pclose(pipe);
    return text;
}

TEST_F(WinRun, CrtRuntimeMatchesTheHostLibrary) {
    put("crt_runtime", "CRT.EXE");
    const outcome_t o = run_program("CRT.EXE");
    EXPECT_EQ(o.exit_code, 0) << o.err;
    const std::string expected = host_output(dir);
    ASSERT_FALSE(expected.empty());
    // The guest alone also prints what getenv finds in its environment and
    // the order of qsort's comparisons, worked out by hand: pivot last,
    // elements not above it moved left, then the left part, then the right.
    EXPECT_EQ(o.out, expected + "env windir=C:\\WINDOWS unset=1\n"
                                "order3 3:2 1:2 -> 1 2 3\n"
                                "order5 4:3 1:3 5:3 2:3 1:2 4:5 -> 1 2 3 4 5\n"
                                "order1 calls=0\n");
    // Spot checks written by hand, so that a host library change shows.
    EXPECT_NE(o.out.find("fmt [  -42][-42  ][-0042][+5][007][     007][ff][FF][0000ABCD][4294967295][-2147483648]\n"),
              std::string::npos);
    EXPECT_NE(o.out.find("tok one two three\n"), std::string::npos);
    EXPECT_NE(o.out.find("sort -4 0 1 3 3 5 7 9\n"), std::string::npos);
    EXPECT_NE(o.out.find("file elements=3 at=13 size=13 [01XY456789abc] zero=0\n"), std::string::npos);
}

// A count of two gigabytes from the program's data: the call stops at the
// first page the program does not have, and that one fault ends it.
TEST_F(WinRun, CrtMemoryFunctionsFaultOnceAtTheFirstMissingPage) {
    put("crt_fault", "FAULT.EXE");
    for (const char* name : {"memset", "memmove", "memchr", "strncpy"}) {
        const outcome_t o = run_program("FAULT.EXE", name);
        EXPECT_EQ(o.exit_code, 125) << name << "\n" << o.err;
        EXPECT_EQ(o.out, "before\n") << name;
        // The processor's report of each page fault the call met.
        size_t faults = 0;
        for (const char* report : {"Access violation in linear memory", "PF Exception"})
            for (size_t at = o.err.find(report); at != std::string::npos; at = o.err.find(report, at + 1))
                ++faults;
        EXPECT_EQ(faults, 1u) << name << "\n" << o.err.substr(0, 2000);
        EXPECT_NE(o.err.find("unhandled exception C0000005h (access violation)"), std::string::npos) << name;
    }
}

TEST_F(WinRun, CrtUnservedFunctionStopsNamingIt) {
    put("crt_unserved", "UNSERVED.EXE");
    const outcome_t o = run_program("UNSERVED.EXE");
    EXPECT_NE(o.exit_code, 0);
    EXPECT_EQ(o.out, "before\n");
    EXPECT_NE(o.err.find("Unimplemented call: _itoa"), std::string::npos) << o.err;
}

TEST_F(WinRun, CrtMingwStartupStopsNamingWhatItLacks) {
    put("crt_startup", "STARTUP.EXE");
    const outcome_t o = run_program("STARTUP.EXE");
    EXPECT_NE(o.exit_code, 0);
    // The loader refuses it, naming each start-up import the table lacks.
    EXPECT_NE(o.err.find("Missing implementation for __getmainargs in msvcrt.dll"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("Missing implementation for _initterm in msvcrt.dll"), std::string::npos) << o.err;
}

} // namespace
