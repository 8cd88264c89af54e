// win-run on tests/guest/win32/wave_timers.c: a 10 ms periodic multimedia
// timer running for a virtual second while the program sleeps, a one-shot
// timer gone after its call, the timer capabilities and period bounds, the
// headless host's absent joystick and the auxiliary volume. Expected lines
// by hand: ids 4 apart, 11 for a timer that no longer exists, 97 for a
// period below 1, axes 8000h without a joystick, 65535 for a centred hat.
#include <gtest/gtest.h>

#include <string>

#include "win_run_rig.h"

namespace {

class WaveTimersWinRun : public win_run_test::WinRun {};

TEST_F(WaveTimersWinRun, TimersJoystickAndAuxVolume) {
    put("wave_timers", "wave_timers.exe");
    const win_run_test::outcome_t outcome = run_program("wave_timers.exe");
    const std::string expected = "dev_caps_result 00000000\n"
                                 "dev_caps_min 00000001\n"
                                 "dev_caps_max 000186A0\n"
                                 "begin_period_0 00000061\n"
                                 "begin_period_1 00000000\n"
                                 "end_period 00000000\n"
                                 "set_delay_0 00000000\n"
                                 "ids_apart 00000004\n"
                                 "kill_periodic 00000000\n"
                                 "kill_again 0000000B\n"
                                 "periodic_count 1\n"
                                 "periodic_user 0000CAFE\n"
                                 "second_passed 00000001\n"
                                 "one_shot_calls 00000001\n"
                                 "kill_one_shot 0000000B\n"
                                 "joy_devs 00000000\n"
                                 "joy_pos 00000000\n"
                                 "joy_x 00008000\n"
                                 "joy_y 00008000\n"
                                 "joy_buttons 00000000\n"
                                 "joy_pos_1 0000000B\n"
                                 "joy_pos_ex 00000000\n"
                                 "joy_ex_x 00008000\n"
                                 "joy_ex_pov 0000FFFF\n"
                                 "aux_get_initial 00000000\n"
                                 "aux_initial FFFFFFFF\n"
                                 "aux_set 00000000\n"
                                 "aux_volume 80008000\n";
    EXPECT_EQ(outcome.out, expected) << outcome.err;
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
}

} // namespace
