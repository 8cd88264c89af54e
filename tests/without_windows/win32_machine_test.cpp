// A program built without the Windows environment: this one links the
// machine and its headless host but not the windows library, so nothing
// registered the environment's factory. A "win32" machine then fails its
// assembly with a message saying so (no crash, no partial machine); the
// other kinds build as ever.
#include <gtest/gtest.h>

#include <memory>

#include "host/headless_host.h"
#include "machine/system.h"
#include "qel/exception.h"

namespace {

TEST(WithoutWindows, Win32MachineSaysTheEnvironmentIsMissing) {
    headless_host_t host;
    machine_config_t config;
    config.host = &host;
    config.osenv = osenv_t::win32;
    std::unique_ptr<system_t> machine;
    try {
        machine = std::make_unique<system_t>(config);
        FAIL() << "a win32 machine was assembled without the Windows environment";
    } catch (const qel::string_exception_t& e) {
        EXPECT_STREQ(
            e.what(),
            "This program was built without the Windows environment, which a \"win32\" machine needs");
    }
    EXPECT_EQ(machine, nullptr);
}

TEST(WithoutWindows, DosMachineBuilds) {
    headless_host_t host;
    machine_config_t config;
    config.host = &host;
    config.osenv = osenv_t::dos;
    system_t machine(config);
    EXPECT_NE(machine.dos, nullptr);
    EXPECT_EQ(machine.windows, nullptr);
}

} // namespace
