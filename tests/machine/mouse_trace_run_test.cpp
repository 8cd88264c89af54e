// The mouse driver's instruction trace reached from dos-run: --log mouse-trace
// makes each motion-counter read trace the instructions that follow it; the
// trace is off otherwise.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "dos_rig.h"

namespace {

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class MouseTraceRun : public ::testing::Test {
protected:
    void SetUp() override {
        dir = machine_test::dos_scratch_dir();
        const std::string folder = std::string(BRANOX_SOURCE_DIR) + "/tests/machine/guest/";
        const std::string made = machine_test::assemble_file(folder + "mouse_trace.asm", "mouse_trace");
        ASSERT_FALSE(made.empty());
        std::filesystem::rename(made, dir + "/TRACE.COM");
    }
    void TearDown() override {
        std::error_code error;
        std::filesystem::remove_all(dir, error);
    }
    // dos-run with `options`; its standard error in `messages`.
    machine_test::command_outcome_t run(const std::string& options, std::string& messages) {
#ifdef DOS_RUN
        const std::string file = dir + "/messages.txt";
        const machine_test::command_outcome_t o =
            machine_test::run_command(std::string(DOS_RUN) + " " + options + " " + dir + " TRACE.COM 2>" + file);
        std::ifstream in(file);
        messages.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return o;
#else
        ADD_FAILURE() << "dos-run was not built";
        return {};
#endif
    }
    std::string dir;
};

TEST_F(MouseTraceRun, LogChannelTracesTheInstructionsAfterAMotionRead) {
    std::string messages;
    const machine_test::command_outcome_t o = run("--log mouse-trace", messages);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.out, "traced\r\n");
    // One read, one trace.
    EXPECT_EQ(count_of(messages, "mouse: motion counters read (AX=000Bh), tracing 64 instructions\n"), 1u)
        << messages;
    // The trace shows the program's own instructions after the read, each
    // with the registers before it: MOV DI runs with SI already 1234h.
    const size_t mov_di = messages.find("ESI=00001234 EDI=00000000");
    ASSERT_NE(mov_di, std::string::npos) << messages;
    const size_t line_end = messages.find('\n', mov_di);
    const std::string line = messages.substr(mov_di, line_end - mov_di);
    EXPECT_NE(line.find("5678"), std::string::npos) << line;
    // At most the 64 instructions asked for (the program ends sooner).
    const size_t lines = count_of(messages, "EAX=");
    EXPECT_GE(lines, 5u) << messages;
    EXPECT_LE(lines, 64u) << messages;
}

TEST_F(MouseTraceRun, NoTraceWithoutTheChannel) {
    std::string messages;
    const machine_test::command_outcome_t o = run("--log mouse", messages);
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.out, "traced\r\n");
    EXPECT_EQ(messages.find("tracing"), std::string::npos) << messages;
    EXPECT_EQ(messages.find("EAX="), std::string::npos) << messages;
}

} // namespace
