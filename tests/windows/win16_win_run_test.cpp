// 16-bit Windows programs under win-run: nasm-built NE files
// (tests/guest/win16) start as Windows 3.x starts a task, call KERNEL.EXE and
// report what they saw through DOS3CALL, one "label=hex" line per value. The
// expected values are worked out by hand from each program's header and code.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "win_run_rig.h"

namespace {

using win_run_test::WinRun;

class Win16Run : public WinRun {
protected:
    // Copies the NE module `name`.bin into the folder as `as`.
    void put16(const std::string& name, const std::string& as) {
        const std::filesystem::path target = std::filesystem::path(dir) / as;
        std::filesystem::copy_file(std::string(BRANOX_WIN16_MODULES) + "/" + name + ".bin", target,
                                   std::filesystem::copy_options::overwrite_existing);
    }
};

TEST_F(Win16Run, TaskStartsWithItsRegistersAndPsp) {
    put16("hello16", "HELLO16.EXE");
    const win_run_test::outcome_t o = run_program("HELLO16.EXE", "a b c");
    EXPECT_EQ(o.exit_code, 7) << o.err;
    win_run_test::expect_labelled_values(o, {
                                                {"ax", "0000"},
                                                {"bx", "0800"}, // the header's stack size
                                                {"cx", "0300"}, // its heap size
                                                {"si", "0000"},
                                                {"bp", "0000"},
                                                // "C:\HELLO16.EXE a b c": 20 characters, then CR
                                                {"tail", "0014"},
                                                {"end", "000D"},
                                                {"inittask_cx", "1234"},
                                                {"inittask_dx", "0001"},
                                                {"version", "0303"},
                                            });
}

TEST_F(Win16Run, FirstUnboundKernelCallNamesRowAndProgram) {
    put16("unbound16", "UNBOUND.EXE");
    const win_run_test::outcome_t o = run_program("UNBOUND.EXE");
    EXPECT_EQ(o.exit_code, 125);
    EXPECT_NE(o.err.find("Unimplemented call: FATALEXIT (called from UNBOUND.EXE:"), std::string::npos) << o.err;
}

} // namespace
