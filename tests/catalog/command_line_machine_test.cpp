// What the command line hands to a new machine: the -log levels of its log
// channels, on a headless machine.
#ifdef BRANOX_WITH_HOST

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalog/command_line.h"
#include "host/headless_host.h"
#include "machine/system.h"

namespace {

struct LogLevels : ::testing::Test {
    std::unique_ptr<headless_host_t> host = std::make_unique<headless_host_t>();
    std::unique_ptr<system_t> machine;

    void SetUp() override {
        machine_config_t config;
        config.host = host.get();
        config.osenv = osenv_t::bios;
        machine = std::make_unique<system_t>(config);
    }
    uint8_t level(const char* name) { return machine->find_log_type(name)->level; }
};

TEST_F(LogLevels, SuffixesRaiseAndLowerTheLevel) {
    const char* argv[] = {"branox", "-dir", "-log", "pic+,dma-,bios,pit++,nope"};
    command_line_t line(4, argv);
    ASSERT_NE(machine->find_log_type("pic"), nullptr);
    EXPECT_EQ(level("pic"), 1);

    ::testing::internal::CaptureStderr();
    line.apply_debug_options(*machine);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Warning: Log type 'nope' not present\n");
    EXPECT_EQ(level("pic"), 3);
    EXPECT_EQ(level("dma"), 1);
    EXPECT_EQ(level("bios"), 2);
    EXPECT_EQ(level("pit"), 4);
    EXPECT_EQ(level("keyboard"), 1); // not named

    // The suffixes are spent: a restarted game's machine gets level 2 for all.
    EXPECT_EQ(line.log_types, (std::vector<qel::string_t>{"pic", "dma", "bios", "pit", "nope"}));
    machine.reset();
    SetUp();
    ::testing::internal::CaptureStderr();
    line.apply_debug_options(*machine);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(level("pic"), 2);
    EXPECT_EQ(level("dma"), 2);
}

} // namespace

#endif // BRANOX_WITH_HOST
