// win-run on tests/guest/win32/mm_mci.c and mm_sound.c: MCI command strings
// over a csvmidi-made song that plays out on the timer thread, the CD-audio
// device over a CUE/BIN disc on D: (genisoimage and sox), the multimedia file
// functions and PlaySound from a file, a resource and memory. Expected lines
// by hand: MCI error codes (263 invalid device, 267 no command, 275 no such
// device, 282 out of range, 289 duplicate alias, 299 alias required, 261
// unknown command), CD times in MSF fields, chunk offsets of the 52-byte WAV.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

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

} // namespace
