// win-run on tests/guest/win32/dsound_sine.c: DirectSound through the COM
// stubs, a looping 44,100 Hz 16-bit stereo buffer with an 882 Hz sine and
// four notification events, played for two seconds of emulated time. The
// machine's sound output is recorded (--wav) and the sine's pitch found by
// counting zero crossings; the cursors the program printed are checked for
// what the stream guarantees: frame-aligned play cursors inside the buffer
// with the write cursor one lead (7,056 bytes) beyond.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "win_run_rig.h"

namespace {

constexpr uint32_t buffer_bytes = 88200;
constexpr uint32_t lead = 7056;

class DirectSoundWinRun : public win_run_test::WinRun {};

// The left channel of a 16-bit stereo WAV that win-run wrote (44-byte
// header).
std::vector<int16_t> left_channel(const std::string& file) {
    std::vector<int16_t> left;
    if (file.size() < 44 || file.compare(0, 4, "RIFF") != 0) return left;
    for (size_t at = 44; at + 4 <= file.size(); at += 4)
        left.push_back(int16_t(uint8_t(file[at]) | uint8_t(file[at + 1]) << 8));
    return left;
}

TEST_F(DirectSoundWinRun, PlaysTheSineAtItsPitchWithNotifications) {
    put("dsound_sine", "dsound_sine.exe");
    const std::string wav = dir + "/out.wav";
    const win_run_test::outcome_t outcome = run("--limit 10 --wav " + win_run_test::shell_quoted(wav) + " " +
                                                win_run_test::shell_quoted(dir) + " dsound_sine.exe");
    ASSERT_EQ(outcome.exit_code, 0) << outcome.out << outcome.err;
    win_run_test::expect_labelled_values(outcome, {{"create", "00000000"},
                                                   {"cooperative", "00000000"},
                                                   {"buffer", "00000000"},
                                                   {"notify", "00000000"},
                                                   {"positions", "00000000"},
                                                   {"lock", "00000000"},
                                                   {"locked", "00015888"},
                                                   {"unlock", "00000000"},
                                                   {"play", "00000000"},
                                                   {"status", "00000005"},
                                                   {"stop", "00000000"},
                                                   {"stopped", "00000000"},
                                                   {"release_buffer", "00000000"},
                                                   {"release", "00000000"}});

    // Four quarters a half second: about 16 signals in two seconds, each
    // read with the cursors one lead apart.
    std::istringstream lines(outcome.out);
    int signals = 0;
    for (std::string text; std::getline(lines, text);) {
        if (text.rfind("signal=", 0) != 0) continue;
        unsigned which = 0, play = 0, write = 0;
        ASSERT_EQ(std::sscanf(text.c_str(), "signal=%x %x %x", &which, &play, &write), 3) << text;
        EXPECT_LT(which, 4u);
        EXPECT_LT(play, buffer_bytes);
        EXPECT_EQ(play % 4, 0u) << text;
        EXPECT_EQ(write, (play + lead) % buffer_bytes) << text;
        ++signals;
    }
    EXPECT_GE(signals, 14) << outcome.out;
    EXPECT_LE(signals, 18) << outcome.out;

    // The sine, from the recording: rising zero crossings over the second
    // second of output (well after the start-up reserve) are 882 a second.
    const std::vector<int16_t> left = left_channel(win_run_test::read_file(wav));
    ASSERT_GT(left.size(), 2u * 44100) << "the recording holds two seconds";
    const size_t from = 44100, to = 2 * 44100;
    int crossings = 0, peak = 0;
    for (size_t i = from + 1; i < to; ++i) {
        if (left[i - 1] < 0 && left[i] >= 0) ++crossings;
        peak = std::max(peak, std::abs(int(left[i])));
    }
    EXPECT_NEAR(crossings, 882, 2);
    // 16,000 of 32,767 at the generators' half gain: about 8,000.
    EXPECT_NEAR(peak, 8000, 400);
}

} // namespace
