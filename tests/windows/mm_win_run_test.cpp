// win-run on tests/guest/win32/mm_mci.c and mm_sound.c: MCI command strings
// over a csvmidi-made song that plays out on the timer thread, the CD-audio
// device over a CUE/BIN disc on D: (genisoimage and sox), the multimedia file
// functions and PlaySound from a file, a resource and memory. Expected lines
// by hand: MCI error codes (263 invalid device, 267 no command, 275 no such
// device, 282 out of range, 289 duplicate alias, 299 alias required, 261
// unknown command), CD times in MSF fields, chunk offsets of the 52-byte WAV.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/windows/mm_fixtures.h"
#include "win_run_rig.h"

namespace {

class MmWinRun : public win_run_test::WinRun {};

TEST_F(MmWinRun, SequencerAndCdAudioByMci) {
    put("mm_mci", "mm_mci.exe");
    const std::vector<uint8_t> song = mm_test::midi_from_csv("0, 0, Header, 0, 1, 96\n"
                                                             "1, 0, Start_track\n"
                                                             "1, 0, Note_on_c, 0, 60, 100\n"
                                                             "1, 96, Note_off_c, 0, 60, 0\n"
                                                             "1, 96, End_track\n"
                                                             "0, 0, End_of_file\n");
    ASSERT_FALSE(song.empty());
    mm_test::write_host_file(std::filesystem::path(dir) / "song.mid", std::string(song.begin(), song.end()));

    // The disc: a data track, then two and three seconds of audio.
    const std::filesystem::path disc = dir + ".disc";
    std::filesystem::create_directories(disc / "tree");
    mm_test::write_host_file(disc / "tree" / "readme.txt", "disc");
    ASSERT_TRUE(mm_test::shell("genisoimage -quiet -o '" + (disc / "data.iso").string() + "' '" +
                               (disc / "tree").string() + "'"));
    ASSERT_TRUE(mm_test::shell("sox -n -r 44100 -c 2 -b 16 -e signed -t raw '" +
                               (disc / "audio.bin").string() + "' synth 5 sine 440"));
    mm_test::write_host_file(disc / "disc.cue", "FILE \"data.iso\" BINARY\r\n  TRACK 01 MODE1/2048\r\n"
                                                "    INDEX 01 00:00:00\r\nFILE \"audio.bin\" BINARY\r\n"
                                                "  TRACK 02 AUDIO\r\n    INDEX 01 00:00:00\r\n"
                                                "  TRACK 03 AUDIO\r\n    INDEX 01 00:02:00\r\n");

    const win_run_test::outcome_t outcome =
        run("--limit 10 --mount D: " + win_run_test::shell_quoted((disc / "disc.cue").string()) + " " +
            win_run_test::shell_quoted(dir) + " mm_mci.exe");
    std::filesystem::remove_all(disc);
    const std::string expected = "empty 0000010B\n"
                                 "one_word 00000107\n"
                                 "no_alias 0000012B\n"
                                 "open 00000000\n"
                                 "open_twice 00000121\n"
                                 "wave 00000107\n"
                                 "play 00000000\n"
                                 "play_again 00000000\n"
                                 "stop 00000000\n"
                                 "status_word 00000105\n"
                                 "close 00000000\n"
                                 "close_again 00000113\n"
                                 "cd_open 00000000\n"
                                 "cd_id 000003E9\n"
                                 "cd_open_string 00000000\n"
                                 "cd_set 00000000\n"
                                 "cd_tracks 00000003\n"
                                 "cd_length_2 00000200\n"
                                 "cd_type_2 00000441\n"
                                 "cd_length_9 0000011A\n"
                                 "cd_play 00000000\n"
                                 "cd_mode 0000020E\n"
                                 "cd_track 00000002\n"
                                 "cd_close_playing 00000000\n"
                                 "cd_stop 00000000\n"
                                 "cd_mode_stopped 0000020D\n"
                                 "cd_close 00000000\n"
                                 "cd_gone 00000113\n";
    EXPECT_EQ(outcome.out, expected) << outcome.err;
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
}

// A song of 4,000 ms (its last event eight quarters of 500,000 us at 96
// ticks in, no tempo event) played from 2000 to 3000 ms with MCI_NOTIFY: MM_MCINOTIFY with
// MCI_NOTIFY_SUCCESSFUL (1) and the device id, after 1000 ms of the
// emulated clock; MCI_NOTIFY_ABORTED (4) for a play stopped, and
// MCI_NOTIFY_SUPERSEDED (2) for one replaced by another play. The wait may come out a little long (the timer thread
// wakes on the first host tick past the end, GetMessage returns on the
// guest scheduler's next turn) but never short: 1000 ms minus GetTickCount's
// own rounding, so at least 999, and by a loaded machine's scheduling no more
// than a quarter second late. Positions in milliseconds; 282 is
// MCIERR_OUTOFRANGE, 259 MCIERR_BAD_TIME_FORMAT.
TEST_F(MmWinRun, SequencerPlaysFromToAndNotifiesItsWindow) {
    put("mm_mci_notify", "mm_mci_notify.exe");
    const std::vector<uint8_t> song = mm_test::midi_from_csv("0, 0, Header, 0, 1, 96\n"
                                                             "1, 0, Start_track\n"
                                                             "1, 0, Note_on_c, 0, 60, 100\n"
                                                             "1, 768, Note_off_c, 0, 60, 0\n"
                                                             "1, 768, End_track\n"
                                                             "0, 0, End_of_file\n");
    ASSERT_FALSE(song.empty());
    mm_test::write_host_file(std::filesystem::path(dir) / "song.mid", std::string(song.begin(), song.end()));
    // Without the notification the program would wait for ever: killed then.
    const win_run_test::outcome_t outcome =
        run("--limit 30 " + win_run_test::shell_quoted(dir) + " mm_mci_notify.exe", 120);
    std::string out = outcome.out;
    const size_t waited_at = out.find("waited ");
    ASSERT_NE(waited_at, std::string::npos) << "no notification came: " << out << outcome.err;
    const size_t waited_end = out.find('\n', waited_at);
    const unsigned long waited = std::stoul(out.substr(waited_at + 7, waited_end - waited_at - 7));
    EXPECT_GE(waited, 999u);
    EXPECT_LE(waited, 1250u);
    out.erase(waited_at, waited_end + 1 - waited_at);
    const std::string expected = "open 00000000\n"
                                 "play 00000000\n"
                                 "notify_window 00000001\n"
                                 "notify_flags 00000001\n"
                                 "notify_device 00000001\n"
                                 "position_after_play 00000BB8\n"
                                 "seek_to 00000000\n"
                                 "position_to 000005DC\n"
                                 "seek_end 00000000\n"
                                 "position_end 00000FA0\n"
                                 "seek_start 00000000\n"
                                 "position_start 00000000\n"
                                 "seek_past_end 0000011A\n"
                                 "seek_string 00000000\n"
                                 "position_string 000009C4\n"
                                 "set_smpte 00000103\n"
                                 "play_past_end 0000011A\n"
                                 "stopped 00000004\n"
                                 "superseded 00000002\n"
                                 "short_play_ended 00000001\n";
    EXPECT_EQ(out, expected) << outcome.err;
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
}

TEST_F(MmWinRun, MultimediaFilesAndPlaySound) {
    put("mm_sound", "mm_sound.exe");
    std::filesystem::copy_file(std::string(BRANOX_WIN32_GUESTS) + "/chime.wav",
                               std::filesystem::path(dir) / "chime.wav");
    const win_run_test::outcome_t outcome = run_program("mm_sound.exe");
    const std::string expected = "open_missing 00000000\n"
                                 "open_ok 00000001\n"
                                 "descend_riff 00000000\n"
                                 "riff_size 0000002C\n"
                                 "riff_offset 00000008\n"
                                 "descend_fmt 00000000\n"
                                 "fmt_size 00000010\n"
                                 "fmt_offset 00000014\n"
                                 "fmt_read 00000010\n"
                                 "fmt_format 00010001\n"
                                 "fmt_rate 00001F40\n"
                                 "ascend_fmt 00000000\n"
                                 "descend_data 00000000\n"
                                 "data_size 00000008\n"
                                 "data_offset 0000002C\n"
                                 "data_read 00000008\n"
                                 "data_first 20001000\n"
                                 "ascend_riff 00000000\n"
                                 "descend_end 00000109\n"
                                 "close 00000000\n"
                                 "read_closed FFFFFFFF\n"
                                 "play_file 00000001\n"
                                 "play_missing 00000000\n"
                                 "play_resource 00000001\n"
                                 "play_no_resource 00000000\n"
                                 "play_memory 00000001\n"
                                 "play_stop 00000000\n"
                                 "snd_play 00000001\n"
                                 "snd_stop 00000000\n";
    EXPECT_EQ(outcome.out, expected) << outcome.err;
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
}

// The left channel of the 44,100 Hz 16-bit stereo WAV win-run recorded
// (44-byte header).
std::vector<int16_t> recorded_left(const std::string& file) {
    std::vector<int16_t> left;
    for (size_t at = 44; at + 4 <= file.size(); at += 4)
        left.push_back(int16_t(uint8_t(file[at]) | uint8_t(file[at + 1]) << 8));
    return left;
}

// Whether `want` (its first 512 samples) lies in `heard` sample for sample,
// each within 2 (the mixer's volume scaling rounds).
bool holds(const std::vector<int16_t>& heard, const std::vector<int16_t>& want) {
    const size_t n = std::min<size_t>(512, want.size());
    for (size_t k = 0; k + n <= heard.size(); ++k) {
        size_t i = 0;
        while (i < n && std::abs(int(heard[k + i]) - int(want[i])) <= 2) ++i;
        if (i == n) return true;
    }
    return false;
}

// sndPlaySoundA plays as PlaySound does: a file by its name, an image in
// memory with SND_MEMORY; a missing file with SND_NODEFAULT gives FALSE.
// Both sounds are 44,100 Hz 16-bit stereo, the rate of the recording, so
// their samples reach it unresampled: the file's frame i is 37 i mod 2001
// less 1000, the program's 3000 less 53 i mod 4001.
TEST_F(MmWinRun, SndPlaySoundPlaysFilesAndMemoryImages) {
    put("mm_snd_play", "mm_snd_play.exe");
    constexpr uint32_t frames = 11025;
    std::vector<int16_t> file_samples, memory_samples;
    std::string wav = "RIFF";
    auto put32 = [&wav](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            wav.push_back(char(v >> (8 * i)));
    };
    put32(36 + frames * 4);
    wav += "WAVEfmt ";
    put32(16);
    put32(1 | 2 << 16);
    put32(44100);
    put32(44100 * 4);
    put32(4 | 16 << 16);
    wav += "data";
    put32(frames * 4);
    for (uint32_t i = 0; i < frames; ++i) {
        const int16_t a = int16_t(int32_t((37 * i) % 2001) - 1000);
        const int16_t b = int16_t(3000 - int32_t((53 * i) % 4001));
        file_samples.push_back(a);
        memory_samples.push_back(b);
        put32(uint16_t(a) | uint32_t(uint16_t(a)) << 16);
    }
    mm_test::write_host_file(std::filesystem::path(dir) / "tone.wav", wav);
    const std::string recording = dir + ".out.wav";
    const win_run_test::outcome_t outcome = run("--limit 10 --wav " + win_run_test::shell_quoted(recording) +
                                                " " + win_run_test::shell_quoted(dir) + " mm_snd_play.exe");
    win_run_test::expect_labelled_values(outcome, {{"snd_file", "00000001"},
                                                   {"snd_missing", "00000000"},
                                                   {"snd_memory", "00000001"},
                                                   {"snd_stop", "00000000"}});
    EXPECT_NE(outcome.out.find("done\n"), std::string::npos) << outcome.out << outcome.err;
    const std::vector<int16_t> heard = recorded_left(win_run_test::read_file(recording));
    std::remove(recording.c_str());
    EXPECT_TRUE(holds(heard, file_samples)) << "the file's samples were not heard";
    EXPECT_TRUE(holds(heard, memory_samples)) << "the memory image's samples were not heard";
}

} // namespace
