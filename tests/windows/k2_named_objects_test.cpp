// Named objects across processes: two copies of one program on one machine,
// started as a launcher starts them, share the machine's names. The second
// finds the first's mutex (183), finds it still after the first has closed
// its handle, and makes a new one (0) once both handles are closed. An
// event's create under the mutex's name gives the mutex (183), on which
// SetEvent fails; the name in capitals is another name.
#include <gtest/gtest.h>

#include <string>

#include "tests/windows/machine_rig.h"

namespace {

using machine_test::machine_rig_t;

class K2NamedObjects : public machine_rig_t {};

TEST_F(K2NamedObjects, ASingleInstanceMutexAcrossTwoProcesses) {
    // What the programs write to their standard output.
    std::string out;
    log_type_t* channel = system->get_log_type("stdout");
    channel->level = 2;
    channel->output = [&out](const char* text) { out += text; };
    ASSERT_NE(start("k2_single.exe", "C:\\GAMES\\ONE.EXE", u"first"), 0u);
    ASSERT_NE(start("k2_single.exe", "C:\\GAMES\\TWO.EXE", u"second"), 0u);
    // Both end well before this many instructions; the run ends with them.
    run(20'000'000'000ull);
    EXPECT_EQ(system->run_state.load(), system_t::state_program_ended) << out;
    EXPECT_EQ(out,
              "first=00000000\n"
              "second=000000B7\n"
              "eventonmutex=000000B7\n"
              "seteonm=00000000\n"
              "case=00000000\n"
              "firstclose=00000001\n"
              "stillnamed=000000B7\n"
              "fresh=00000000\n");
    EXPECT_TRUE(host->fatal_errors().empty());
}

} // namespace
