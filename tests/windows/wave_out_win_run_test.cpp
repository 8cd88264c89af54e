// win-run on tests/guest/win32/wave_out.c: a 441 Hz sine streamed through
// four 100 ms buffers of 22,050 Hz 16-bit mono with a function callback,
// then pause and restart, unprepare and reset, close, an event callback and
// the refused formats and writes. Expected lines by hand: ten buffers of
// 4,410 bytes are 44,100 bytes (AC44h) and 22,050 samples (5622h); 20h is
// WAVERR_BADFORMAT, 21h WAVERR_STILLPLAYING, 0Bh MMSYSERR_INVALPARAM, 5
// MMSYSERR_INVALHANDLE and 102h WAIT_TIMEOUT.
#include <gtest/gtest.h>

#include <string>

#include "win_run_rig.h"

namespace {

class WaveOutWinRun : public win_run_test::WinRun {};

TEST_F(WaveOutWinRun, StreamsASineAndCountsEveryNotification) {
    put("wave_out", "wave_out.exe");
    const win_run_test::outcome_t outcome = run_program("wave_out.exe");
    const std::string expected = "num_devs 00000001\n"
                                 "caps_cut 00000000\n"
                                 "caps_ids 56781234\n"
                                 "caps_beyond CCCCCCCC\n"
                                 "query_4bit 00000020\n"
                                 "query_stereo 00000000\n"
                                 "open_no_channels 00000020\n"
                                 "open 00000000\n"
                                 "open_calls 1\n"
                                 "streamed_done_count 10\n"
                                 "position_bytes 00000000\n"
                                 "bytes 0000AC44\n"
                                 "samples 00005622\n"
                                 "ms_answered_as 00000004\n"
                                 "pause 00000000\n"
                                 "paused_done 00000000\n"
                                 "restart 00000000\n"
                                 "restarted_done 00000001\n"
                                 "unprepare_queued 00000021\n"
                                 "reset 00000000\n"
                                 "reset_done_count 3\n"
                                 "reset_flags_done 00000003\n"
                                 "unprepare_after_reset 00000000\n"
                                 "close 00000000\n"
                                 "close_calls 1\n"
                                 "done_after_close_count 0\n"
                                 "wrong_instance_count 0\n"
                                 "other_calls_count 0\n"
                                 "write_after_close 00000005\n"
                                 "open_event 00000000\n"
                                 "event_after_open 00000102\n"
                                 "event_on_done 00000000\n"
                                 "event_buffer_done 00000001\n"
                                 "close_event 00000000\n"
                                 "event_after_close 00000102\n"
                                 "write_above_16mib 0000000B\n";
    EXPECT_EQ(outcome.out, expected) << outcome.err;
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
}

} // namespace
