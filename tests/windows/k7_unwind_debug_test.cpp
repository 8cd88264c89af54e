// Unwinding, the exception filters, DebugBreak, the per-thread last error and
// the string functions as Win32 programs meet them under win-run (the guest
// programs tests/guest/win32/k7_unwind.c and k7_debug.c check what they see
// themselves and print "<case>: ok").
#include <gtest/gtest.h>

#include <string>

#include "win_run_rig.h"

namespace {

using win_run_test::outcome_t;

class K7WinRun : public win_run_test::WinRun {};

// The machine's fatal report stops win-run with 125.
constexpr int stopped = 125;

TEST_F(K7WinRun, RtlUnwindCallsTheHandlersAboveTheTarget) {
    put("k7_unwind", "UNWIND.EXE");
    // top: the target is FS:[0] (no handler); all: target 0 (flags 6, the
    // chain emptied); part: down to the outer record with the program's own
    // exception record (flags 1 | 2).
    for (const char* name : {"top", "all", "part"}) {
        const outcome_t o = run_program("UNWIND.EXE", name);
        EXPECT_EQ(o.exit_code, 0) << name << "\n" << o.out << o.err;
        EXPECT_EQ(o.out, std::string(name) + ": ok\n") << name;
    }
}

TEST_F(K7WinRun, RtlUnwindStopsOnABrokenChain) {
    put("k7_unwind", "UNWIND.EXE");
    struct case_t {
        const char* name;
        const char* report;
    };
    const case_t cases[] = {
        {"misaligned", "RtlUnwind encountered corrupt link in chain"},
        // A record linking to itself or back down the stack would have its
        // handler called for ever.
        {"selflink", "RtlUnwind encountered corrupt link in chain"},
        {"backward", "RtlUnwind encountered corrupt link in chain"},
        {"disposition", "Unknown disposition from exception handler"},
    };
    for (const case_t& c : cases) {
        const outcome_t o = run_program("UNWIND.EXE", c.name);
        EXPECT_EQ(o.exit_code, stopped) << c.name << "\n" << o.out << o.err;
        EXPECT_EQ(o.out, "") << c.name;
        EXPECT_NE(o.err.find(c.report), std::string::npos) << c.name << "\n" << o.err;
    }
}

TEST_F(K7WinRun, UnhandledExceptionsShowTheBoxAndEndWithTheCode) {
    put("k7_debug", "DEBUG.EXE");
    // A handler that answers ExceptionContinueSearch (1), and no handler at
    // all: the built-in filter shows its box and ends the process with the
    // exception code; win-run then names the fault and stops with 125.
    for (const char* name : {"declined", "unhandled"}) {
        const outcome_t o = run_program("DEBUG.EXE", name);
        EXPECT_EQ(o.exit_code, 125) << name << "\n" << o.out << o.err;
        EXPECT_EQ(o.out, "") << name;
        const std::string box = "Unhandled Exception\nThe application encountered an unhandled "
                                "exception.\n\nType = 0xc0000094.\n";
        EXPECT_NE(o.err.find(box + "win-run: the program ended on an unhandled exception C0000094h"),
                  std::string::npos)
            << name << "\n"
            << o.err;
    }
}

TEST_F(K7WinRun, FiltersBreakpointsLastErrorAndStrings) {
    put("k7_debug", "DEBUG.EXE");
    // filter: SetUnhandledExceptionFilter's first answer is the
    // UnhandledExceptionFilter export; the program's filter continues the
    // thread. debugbreak: the breakpoint reaches the program's handler and
    // DebugBreak returns. lasterror: each thread keeps its own value.
    for (const char* name : {"filter", "debugbreak", "lasterror", "strings"}) {
        const outcome_t o = run_program("DEBUG.EXE", name);
        EXPECT_EQ(o.exit_code, 0) << name << "\n" << o.out << o.err;
        EXPECT_EQ(o.out, std::string(name) + ": ok\n") << name;
    }
}

} // namespace
