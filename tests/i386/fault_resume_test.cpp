// Host faults in a flat CPU's window under the host's crash handler: a fault
// inside a resume point becomes the guest's #PF and the host code goes on
// after the resume point; the same fault outside one is reported as a crash
// instead of being run again for ever.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/crash_child.h"
#include "host/platform/crash_handler.h"
#include "i386/fault_resume.h"
#include "tests/flat_window.h"
#include "tests/i386/cpu_fixture.h"

namespace i386_test {
namespace {

using namespace i386;

constexpr uint32_t hole = 0x403000; // never committed

TEST(FaultResume, AClaimedFaultResumesOnlyAtItsResumePoint) {
    struct case_t {
        const char* name;
        bool resume_point;
        int exit_code;
        const char* first_line;
    };
    const case_t cases[] = {
        {"inside a resume point", true, 0, "Access violation in linear memory at 00403004\n"},
        {"outside a resume point", false, 1,
         "Access violation in linear memory at 00403004 outside a resume point\n"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        const host_test::child_result_t r = host_test::run_in_child([&] {
            host::install_crash_handler();
            recording_interface_t machine;
            machine.memory_factory = &make_flat_window;
            cpu_ptr_t cpu(i386_t::create(&machine, 0, true));
            if (!cpu || !cpu->flat) _exit(77);
            cpu->in_execute = 1;
            volatile uint8_t* target = cpu->flat_window + hole + 4;
            bool finished = true;
            if (c.resume_point)
                finished = run_resumable([&] { *target = 0x5A; });
            else
                *target = 0x5A;
            // Only the resumed child gets here: the fault is the guest's now.
            const bool recorded = cpu->pending_vector == 14 && cpu->pending_error_code == 2 && cpu->cr[2] == hole + 4;
            _exit(!finished && recorded ? 0 : 3);
        });
        if (r.exit_code == 77) BRANOX_NO_FLAT_WINDOW();
        EXPECT_EQ(r.exit_code, c.exit_code) << r.error_text;
        ASSERT_TRUE(r.error_text.starts_with(c.first_line)) << r.error_text;
        if (!c.resume_point) {
            const std::string rest = r.error_text.substr(std::strlen(c.first_line));
            EXPECT_TRUE(rest.starts_with("Unhandled access violation at PC=")) << rest;
            EXPECT_NE(rest.find(" (write)\nRAX="), std::string::npos) << rest;
        } else {
            EXPECT_EQ(r.error_text, c.first_line);
        }
    }
}

} // namespace
} // namespace i386_test
