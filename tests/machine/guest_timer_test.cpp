// Guest programs counting timer interrupts for a second of emulated time:
// the interval timer, the interrupt controllers, the CPU's interrupt
// delivery and the run loop together.
#include <gtest/gtest.h>

#include "chipset_rig.h"

namespace {

using machine_test::assemble;
using machine_test::chipset_rig_t;

constexpr uint32_t count_address = 0x600;
constexpr uint32_t use_service_address = 0x602;

// 1 MIPS on a microsecond clock: one second is 1,000,000 instructions,
// slept ones included. IRQ 0 comes every 65,536 / 1,193,181 s (54.9 ms):
// 18 in the first second.
uint16_t ticks_in_one_second(chipset_rig_t& rig, bool end_through_service) {
    rig.load(assemble("tick_count"));
    rig.cpu().write_linear8(use_service_address, end_through_service);
    rig.m().instruction_limit = 1'000'000;
    rig.m().run_loop();
    return rig.cpu().read_linear16(count_address);
}

TEST(GuestTimer, HandlerEndingIrq0ThroughTheBiosServiceCounts18Ticks) {
    chipset_rig_t rig(osenv_t::bios, 1'000'000);
    // The BIOS serves 08h: it counts the tick and ends line 0.
    const uint16_t ticks = ticks_in_one_second(rig, true);
    EXPECT_TRUE(rig.fatal().empty());
    EXPECT_GE(ticks, 18);
    EXPECT_LE(ticks, 19);
}

// The handler ends line 0 itself with OUT 20h, AL (20h).
TEST(GuestTimer, HandlerSendingEoiCounts18Ticks) {
    chipset_rig_t rig(osenv_t::bios, 1'000'000);
    const uint16_t ticks = ticks_in_one_second(rig, false);
    EXPECT_TRUE(rig.fatal().empty());
    EXPECT_GE(ticks, 18);
    EXPECT_LE(ticks, 19);
}

} // namespace
