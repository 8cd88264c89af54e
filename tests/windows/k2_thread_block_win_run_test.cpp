// win-run on tests/guest/win32/k2_thread_block.c: a program reads its
// stack's bounds from the thread information block as Windows lays it out
// (NT_TIB: StackBase, the top, at FS:[4]; StackLimit, the lowest committed
// address, at FS:[8]), so a local variable lies between FS:[8] and FS:[4], on
// the main thread and on a thread made with a 64 KB stack.
#include <gtest/gtest.h>

#include "tests/windows/win_run_rig.h"

namespace {

using win_run_test::WinRun;

TEST_F(WinRun, StackBoundsOfTheThreadInformationBlock) {
    put("k2_thread_block", "BLOCK.EXE");
    const win_run_test::outcome_t o = run_program("BLOCK.EXE");
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(o.out, "main-frame-inside=00000001\n"
                     "main-size-at-least=00000001\n"
                     "wait=00000000\n"
                     "thread-frame-inside=00000001\n"
                     "thread-size-at-least=00000001\n"
                     "apart=00000001\n")
        << o.err;
}

} // namespace
