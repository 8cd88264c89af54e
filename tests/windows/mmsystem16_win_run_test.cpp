// 16-bit programs using MMSYSTEM.DLL under win-run (tests/guest/win16/
// mmsystem16.asm and mmsystem16_flags.asm): a wave buffer written with a
// 16-bit function callback that receives the header's far pointer, the
// multimedia clock, a WAV file walked chunk by chunk, MIDI through MCI
// command strings, sndPlaySound, and a file mode that stops the machine.
// The "label=hex" lines are checked against values worked out by hand from
// the programs and the files made here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/windows/mm_fixtures.h"
#include "win_run_rig.h"

namespace {

class Mmsystem16WinRun : public win_run_test::WinRun {
protected:
    void put16(const std::string& name, const std::string& as) {
        std::filesystem::copy_file(std::string(BRANOX_WIN16_MODULES) + "/" + name + ".bin",
                                   std::filesystem::path(dir) / as,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void put_bytes(const std::string& as, const std::vector<uint8_t>& bytes) {
        std::ofstream(std::filesystem::path(dir) / as, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
};

// TONE.WAV: RIFF/WAVE, a 16-byte "fmt " chunk (PCM, mono, 22,050 Hz, 8
// bits) at 12, an empty "LIST" of type "INFO" at 36 and an 8-byte "data"
// chunk at 48 whose bytes begin at 56: 64 bytes, the RIFF size 56.
std::vector<uint8_t> tone_wav() {
    return {'R', 'I', 'F', 'F', 56,  0,   0,   0,   'W',  'A',  'V',  'E',  'f',  'm',  't',  ' ',
            16,  0,   0,   0,   1,   0,   1,   0,   0x22, 0x56, 0,    0,    0x22, 0x56, 0,    0,
            1,   0,   8,   0,   'L', 'I', 'S', 'T', 4,    0,    0,    0,    'I',  'N',  'F',  'O',
            'd', 'a', 't', 'a', 8,   0,   0,   0,   0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0};
}

TEST_F(Mmsystem16WinRun, PlaysABufferWalksAWavFileAndPlaysMidi) {
    put16("mmsystem16", "MMSYS16.EXE");
    put_bytes("TONE.WAV", tone_wav());
    const std::vector<uint8_t> song = mm_test::midi_from_csv("0, 0, Header, 0, 1, 96\n"
                                                             "1, 0, Start_track\n"
                                                             "1, 96, Note_on_c, 9, 36, 127\n"
                                                             "1, 96, End_track\n"
                                                             "0, 0, End_of_file\n");
    ASSERT_FALSE(song.empty()) << "csvmidi made no file";
    put_bytes("SONG.MID", song);
    const win_run_test::outcome_t o = run("--limit 10 " + win_run_test::shell_quoted(dir) + " MMSYS16.EXE");
    EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
    win_run_test::expect_labelled_values(o, {
                                                {"numdevs", "0001"},
                                                // The capabilities, and the word after them untouched.
                                                {"caps", "0000"},
                                                {"caps_mid", "1234"},
                                                {"caps_version", "0100"},
                                                {"caps_name", "0042"}, // 'B'
                                                {"caps_formats", "0FFF"},
                                                {"caps_channels", "0002"},
                                                {"caps_support", "000F"},
                                                {"caps_guard", "A5A5"},
                                                // FFFFh is device 0000FFFFh: MMSYSERR_BADDEVICEID.
                                                {"open_mapper", "0002"},
                                                {"open", "0000"},
                                                {"hwo_guard", "A5A5"},
                                                // WOM_OPEN, called during the open with the same handle.
                                                {"open_calls", "0001"},
                                                {"open_hwo", "0001"},
                                                {"prepare", "0000"},
                                                {"write", "0000"},
                                                // WOM_DONE with the header's far pointer ds:0040h and
                                                // dwInstance 1234h:ds.
                                                {"done_calls", "0001"},
                                                {"done_offset", "0040"},
                                                {"done_selector_is_ds", "0001"},
                                                {"done_instance_high", "1234"},
                                                {"header_flags", "0003"}, // WHDR_DONE | WHDR_PREPARED
                                                {"time_passed", "0001"},
                                                // 441 bytes played, in the 16-bit MMTIME.
                                                {"position", "0000"},
                                                {"position_type", "0004"},
                                                {"position_bytes", "01B9"},
                                                {"unprepare", "0000"},
                                                {"close", "0000"},
                                                {"close_calls", "0001"},
                                                {"close_again", "0005"}, // MMSYSERR_INVALHANDLE
                                                {"mmio_missing_ax", "0000"},
                                                {"mmio_missing_dx", "0000"},
                                                {"mmio_open", "0001"},
                                                {"riff", "0000"},
                                                {"riff_size", "0038"},
                                                {"riff_offset", "0008"},
                                                {"fmt", "0000"},
                                                {"fmt_size", "0010"},
                                                {"fmt_read", "0010"},
                                                {"fmt_rate", "5622"},
                                                {"fmt_bits", "0008"},
                                                {"fmt_ascend", "0000"},
                                                // The LIST chunk is passed over.
                                                {"data", "0000"},
                                                {"data_size", "0008"},
                                                {"data_offset", "0038"},
                                                {"data_read", "0008"},
                                                {"data_first", "9080"},
                                                {"mmio_close", "0000"},
                                                {"mci_open", "0000"},
                                                {"mci_play", "0000"},
                                                {"mci_close", "0000"},
                                                {"mci_close_again", "0113"}, // MCIERR_FILE_NOT_FOUND
                                                {"mci_return", "A5A5"},
                                                {"snd_named", "0001"},
                                                {"snd_stop", "0000"},
                                            });
}

// MMIOOPEN with MMIO_READ alone stops the machine (exit code 125) with its
// message; the program never goes on.
TEST_F(Mmsystem16WinRun, AnUnservedOpenModeStopsTheMachine) {
    put16("mmsystem16_flags", "MMFLAGS.EXE");
    put_bytes("TONE.WAV", tone_wav());
    const win_run_test::outcome_t o = run("--limit 5 " + win_run_test::shell_quoted(dir) + " MMFLAGS.EXE");
    EXPECT_EQ(o.exit_code, 125) << o.out << o.err;
    EXPECT_NE(o.err.find("win-run: the machine stopped: Unsupported flags 0h in mmioOpen"), std::string::npos)
        << o.err;
    EXPECT_EQ(o.out.find("not_stopped"), std::string::npos) << o.out;
}

} // namespace
