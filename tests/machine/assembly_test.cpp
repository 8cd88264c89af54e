// Building and destroying machines, log types and the machine's reports.
#include <gtest/gtest.h>

#include "machine/system.h"
#include "machine_rig.h"
#include "qel/exception.h"

namespace {

using machine_test::rig_t;

// One case for each environment: the name that parse_osenv must accept and osenv_name must return,
// the RAM sizes in KB put into the config, whether the CPU uses the flat model, and the RAM size
// in bytes that is expected.
struct kind_case_t {
    const char* osenv_text;
    uint32_t ramkb;
    uint32_t ramkb_override;
    bool flat; // the flat model (Windows programs)
    // Checked only when flat is false. For example, the dos case has ramkb 640 and override 4096,
    // and expects 4096 × 1024 bytes, so the override wins over ramkb.
    uint32_t ram_bytes;
};

class MachineKinds : public ::testing::TestWithParam<kind_case_t> {};

// The exit timer only exists after host.start, which adds a timer named Exit that is not yet
// armed.
TEST_P(MachineKinds, BuildAndDestroy) {
    const kind_case_t& k = GetParam();
    osenv_t osenv;
    ASSERT_TRUE(parse_osenv(k.osenv_text, osenv));
    EXPECT_STREQ(osenv_name(osenv), k.osenv_text);
    headless_host_t host;
    machine_config_t config;
    config.host = &host;
    config.osenv = osenv;
    config.ramkb = k.ramkb;
    config.ramkb_override = k.ramkb_override;
    auto machine = std::make_unique<system_t>(config);
    ASSERT_TRUE(machine->cpu);
    EXPECT_EQ(machine->cpu->flat, k.flat ? 1 : 0);
    // Flat machines get no ram_size check, which is why the win32 case carries 0.
    if (!k.flat) EXPECT_EQ(machine->cpu->ram_size, k.ram_bytes);
    EXPECT_EQ(machine->run_state.load(), system_t::state_running);
    EXPECT_EQ(machine->exit_timer, timers_t::none);
    EXPECT_EQ(machine->tick_frequency, host.tick_frequency());
    // With mips left unset, the clock reads 10,000,000. The refusal test below gets 25,000,000
    // from mips_override 25, so the clock counts instructions per second.
    EXPECT_EQ(machine->cpu_clock(), 10'000'000u);
    // The CPU asked for its channels through the machine.
    EXPECT_NE(machine->find_log_type("cpu"), nullptr);
    EXPECT_NE(machine->find_log_type("joystick"), nullptr);
    EXPECT_NE(machine->find_log_type("spinloop"), nullptr);
    // The message line is filled before start, so the empty line checked afterwards shows that
    // start cleared it, not that it was never written.
    host.show_message(-1, 100, nullptr, "stale");
    host.start(machine.get());
    ASSERT_NE(machine->exit_timer, timers_t::none);
    EXPECT_STREQ(machine->timers.entry(machine->exit_timer).name, "Exit");
    EXPECT_EQ(machine->timers.entry(machine->exit_timer).expiry, timers_t::disarmed);
    EXPECT_EQ(host.message_line(-1), ""); // the start clears the message lines
    // Destroying the machine here makes teardown part of the test, while the host that the config
    // points to is still alive.
    machine.reset();
}

// The test names are the osenv texts themselves. win32 sets no RAM size at all.
INSTANTIATE_TEST_SUITE_P(Osenv, MachineKinds,
                         ::testing::Values(kind_case_t{"bios", 640, 0, false, 640 * 1024},
                                           kind_case_t{"dos", 640, 4096, false, 4096 * 1024},
                                           kind_case_t{"fmtowns", 2048, 0, false, 2048 * 1024},
                                           kind_case_t{"win32", 0, 0, true, 0}),
                         [](const auto& info) { return std::string(info.param.osenv_text); });

// Each refusal throws qel::string_exception_t from the system_t constructor; only parse_osenv
// answers with false.
TEST(Machine, UnknownOsenvAndBadConfigurationsAreRefused) {
    osenv_t osenv;
    EXPECT_FALSE(parse_osenv("windows", osenv));
    EXPECT_FALSE(parse_osenv("", osenv));
    machine_config_t config;
    EXPECT_THROW(system_t{config}, qel::string_exception_t); // no host
    headless_host_t host;
    config.host = &host;
    // A clock of zero instructions per second is refused.
    config.mips = 0;
    EXPECT_THROW(system_t{config}, qel::string_exception_t);
    config.mips = 5000; // 5e9 instructions per second do not fit the clock
    EXPECT_THROW(system_t{config}, qel::string_exception_t);
    // mips_override takes precedence over mips.
    config.mips = 10;
    config.mips_override = 25;
    EXPECT_EQ(system_t{config}.cpu_clock(), 25'000'000u);
}

TEST(Machine, LogTypesAreMadeOnceAndPrintThroughTheHost) {
    rig_t rig;
    system_t& m = *rig.machine;
    std::string name = "dma";
    // The first call creates the channel; later calls with the same name return the same pointer.
    log_type_t* a = m.get_log_type(name.c_str());
    name = "xxx"; // the caller's text may change; the channel keeps its name
    log_type_t* b = m.get_log_type("dma");
    EXPECT_EQ(a, b);
    EXPECT_STREQ(a->name, "dma");
    // A new channel starts at level 1.
    EXPECT_EQ(a->level, 1);
    // find_log_type only looks up and never creates, so an unknown name gives null.
    EXPECT_EQ(m.find_log_type("nothing"), nullptr);
    // Byte order of names.
    m.get_log_type("Zeta");
    m.get_log_type("alpha");
    std::vector<std::string> names;
    for (const auto& [key, type] : m.log_types)
        names.push_back(key);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_LT(std::find(names.begin(), names.end(), "Zeta"), std::find(names.begin(), names.end(), "alpha"));
    // Clearing first leaves only the channel's own line in the host output.
    rig.host->clear_output();
    a->output("through the machine\n");
    EXPECT_EQ(rig.host->output(), "through the machine\n");
}

TEST(Machine, FatalErrorReportsAndThrows) {
    rig_t rig;
    system_t& m = *rig.machine;
    rig.host->clear_output();
    // One text lacks a line end and one already has it, so the exception must end in exactly one
    // line end either way.
    for (const char* text : {"Unimplemented: thing", "Unimplemented: line\n"}) {
        try {
            m.fatal_error("%s", text);
            // fatal_error must never return; reaching this line fails the test.
            FAIL() << "fatal_error returned";
        } catch (const qel::string_exception_t& e) {
            // One line end, added only when missing.
            std::string expected = text;
            if (expected.back() != '\n') expected += '\n';
            EXPECT_EQ(std::string(e.what()), expected);
        }
    }
    // Feedback keeps each text exactly as given, while the output adds the "FATAL ERROR: " prefix
    // and a line end.
    const auto feedback = rig.host->feedback();
    ASSERT_EQ(feedback.size(), 2u);
    EXPECT_EQ(feedback[0], "Unimplemented: thing");
    EXPECT_EQ(feedback[1], "Unimplemented: line\n");
    EXPECT_NE(rig.host->output().find("FATAL ERROR: Unimplemented: thing\n"), std::string::npos);
    // A CPU error is fatal on this machine.
    EXPECT_THROW(m.error("Out of %s!", "handlers"), qel::string_exception_t);
}

TEST(Machine, FatalErrorPrintsRegistersOnceTheCpuHasRun) {
    rig_t rig;
    rig.load({0x90, 0x90, 0xF4}); // NOP, NOP, HLT
    // With a limit of 2, run_loop runs the two NOPs, so the CPU has executed before the fatal
    // error dumps its registers.
    rig.machine->instruction_limit = 2;
    rig.machine->run_loop();
    rig.host->clear_output();
    EXPECT_THROW(rig.machine->fatal_error("Unimplemented: x"), qel::string_exception_t);
    EXPECT_NE(rig.host->output().find("EAX="), std::string::npos);
}

TEST(Machine, ShowMessageSetsAndClearsLines) {
    rig_t rig;
    rig.machine->show_message(1, 100, nullptr, "Disc %d", 2);
    EXPECT_EQ(rig.host->message_line(1), "Disc 2");
    rig.machine->show_message(1, 0, nullptr, nullptr);
    EXPECT_EQ(rig.host->message_line(1), "");
}

TEST(Machine, InstallingHandlersTwiceIsRefused) {
    rig_t rig;
    // Starting the machine has already installed the I/O handlers, so a second install throws.
    rig.host->start(rig.machine.get());
    EXPECT_THROW(rig.machine->install_io_handlers(), qel::string_exception_t);
}

} // namespace

namespace {

TEST(Machine, AudioClockFollowsTheHostAndSharesLogTypes) {
    // The third argument sets the host tick frequency that the audio clock reports.
    machine_test::rig_t rig(osenv_t::dos, 10, 48'000'000);
    audio_clock_t& clock = rig.machine->audio_clock;
    EXPECT_EQ(clock.tick_frequency(), 48'000'000u);
    rig.host->set_now(12345);
    EXPECT_EQ(clock.now(), 12345u);
    // The audio clock's channels come from the machine's own table, so both lookups meet the same
    // log_type_t.
    EXPECT_EQ(clock.log_type("audio"), rig.machine->find_log_type("audio"));
    EXPECT_EQ(clock.log_type("audio"), rig.machine->get_log_type("audio"));
}

} // namespace
