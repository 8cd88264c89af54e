// The MCI devices at the level of their implementations on the dispatch rig's
// headless machine (1,000,000,000 host ticks per second, a clock the test
// moves): the command-string tokenizer and the open and close rules, a
// sequencer playing csvmidi-made files into a recording MIDI backend, and the
// CD-audio device over a CUE/BIN disc on D: made with genisoimage and sox.
//
// Expected event times are worked out by hand from each CSV's ticks and
// tempos; CD frames from the fixture's file sizes (2,048 bytes per data
// sector, 2,352 per audio sector, 75 sectors a second).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/cd_audio.h"
#include "audio/mixer.h"
#include "machine/mpu401.h"
#include "tests/audio/midi_fakes.h"
#include "tests/windows/dispatch_rig.h"
#include "tests/windows/mm_fixtures.h"
#include "windows/services/mci.h"
#include "windows/services/winmm_api.h"
#include "windows/services/winmm_state.h"

namespace {

using dispatch_test::dispatch_rig_t;

constexpr uint64_t ticks_per_second = 1'000'000'000;
constexpr uint64_t ticks_per_us = 1'000;
constexpr uint32_t scratch = 0x402400;

// Two tracks at 96 ticks per quarter: a quarter of 250,000 us until tick 192
// (so tick 192 is at 500,000 us), then of 1,000,000 us.
const char* const two_track_song = "0, 0, Header, 1, 2, 96\n"
                                   "1, 0, Start_track\n"
                                   "1, 0, Tempo, 250000\n"
                                   "1, 192, Tempo, 1000000\n"
                                   "1, 384, End_track\n"
                                   "2, 0, Start_track\n"
                                   "2, 0, Note_on_c, 0, 60, 100\n"
                                   "2, 0, System_exclusive, 5, 65, 16, 22, 18, 247\n"
                                   "2, 96, Note_off_c, 0, 60, 0\n"
                                   "2, 288, Program_c, 1, 5\n"
                                   "2, 480, Note_on_c, 1, 64, 90\n"
                                   "2, 480, End_track\n"
                                   "0, 0, End_of_file\n";

// No tempo event: one quarter (96 ticks) at the default 500,000 us.
const char* const default_tempo_song = "0, 0, Header, 0, 1, 96\n"
                                       "1, 0, Start_track\n"
                                       "1, 96, Note_on_c, 9, 36, 127\n"
                                       "1, 96, End_track\n"
                                       "0, 0, End_of_file\n";

uint32_t short_message(uint8_t status, uint8_t data1, uint8_t data2) {
    return status | uint32_t(data1) << 8 | uint32_t(data2) << 16;
}

class Mci : public dispatch_rig_t {
protected:
    void SetUp() override {
        dispatch_rig_t::SetUp();
        ASSERT_NE(drives->mount_host("C:\\", "ram", "", 0), 0xFFFF);
    }

    void put(const char* path, const std::vector<uint8_t>& bytes) {
        mm_test::put_guest_file(*drives, path, bytes);
    }

    // The machine's MIDI device with a backend that records every message.
    void attach_recording_midi() {
        midi_host.opl.failure.clear();
        system->midi = std::make_unique<mpu401_t>(*system->mixer, midi_host, false, [](bool) {});
    }

    struct timed_message_t {
        uint64_t us;
        midi_test::message_t message;
    };

    // Runs the sequencers' pass at each due tick until every song is over,
    // noting when each message arrived (in microseconds of the song).
    std::vector<timed_message_t> play_through(uint64_t start) {
        std::vector<timed_message_t> heard;
        for (int pass = 0; pass < 1000; ++pass) {
            uint64_t due = ~uint64_t(0);
            const size_t before = midi_host.messages.size();
            update_mci_sequencers(*process, host->now(), ticks_per_second, due);
            for (size_t i = before; i < midi_host.messages.size(); ++i)
                heard.push_back({(host->now() - start) / ticks_per_us, midi_host.messages[i]});
            if (due == ~uint64_t(0)) break;
            EXPECT_GT(due, host->now());
            host->advance(due - host->now());
        }
        return heard;
    }

    std::string fatal_text(const std::function<void()>& body) {
        try {
            body();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(no stop)";
    }

    midi_test::fake_midi_host_t midi_host;
};

// --- Tokens and names -----------------------------------------------------------------------

TEST_F(Mci, TokensAreBlankSeparatedQuotedOrNotAndFoldedToLowerCase) {
    struct row_t {
        const char16_t* text;
        std::vector<std::u16string> tokens;
    };
    const row_t rows[] = {
        {u"", {}},
        {u" \t\r\n", {}},
        {u"OPEN C:\\Music\\Song.MID Alias Tune", {u"open", u"c:\\music\\song.mid", u"alias", u"tune"}},
        // A quoted element keeps its spaces; the character after the
        // closing quote is skipped too.
        {u"open \"C:\\My Music\\a b.mid\" alias x", {u"open", u"c:\\my music\\a b.mid", u"alias", u"x"}},
        {u"play \"x\"y from 1", {u"play", u"x", u"from", u"1"}},
        // An unclosed quote ends the scan and its token is dropped.
        {u"close \"never closed", {u"close"}},
        // Quotes at the ends of a plain token go.
        {u"stop x\"\"", {u"stop", u"x"}},
        // Tabs separate only between tokens: a plain token runs to a space.
        {u"\tstop\tx", {u"stop\tx"}},
    };
    for (const row_t& row : rows) {
        std::vector<std::u16string> tokens;
        for (const qel::wstring_t& token : windows::mci_string_tokens(row.text))
            tokens.emplace_back(token);
        EXPECT_EQ(tokens, row.tokens) << qel::string_t().assign_utf16_string(row.text);
    }
    EXPECT_EQ(windows::mci_device_type_from_name(u"sequencer"), 523u);
    EXPECT_EQ(windows::mci_device_type_from_name(u"cdaudio"), 516u);
    EXPECT_EQ(windows::mci_device_type_from_name(u"waveaudio"), 522u);
    EXPECT_EQ(windows::mci_device_type_from_name(u"CDAudio"), 0u);
}

TEST_F(Mci, StringOpenAndCloseFollowTheAliasAndNameRules) {
    put("C:\\song.mid", mm_test::midi_from_csv(default_tempo_song));
    put("C:\\empty.mid", {});
    put("C:\\text.mid", {'n', 'o', 't', ' ', 'm', 'i', 'd', 'i'});
    struct row_t {
        const char16_t* command;
        uint32_t result;
    };
    const row_t rows[] = {
        {u"", 267},
        {u"open", 263},
        {u"open c:\\song.mid", 299}, // a sequencer needs an alias
        {u"open c:\\song.mid alias tune", 0},
        {u"open c:\\song.mid alias TUNE", 289}, // aliases ignore case
        {u"open c:\\empty.mid alias e", 275},
        {u"open c:\\missing.mid alias m", 275},
        {u"open c:\\text.mid alias t", 296},
        {u"open c:\\sound.wav alias w", 263}, // wave audio is not served
        {u"open c:\\readme.txt alias r", 263},
        {u"open sequencer!c:\\song.mid alias tune2", 0},
        {u"open waveaudio", 263},
        {u"pause tune", 261},
        {u"pause nobody", 275},
        {u"stop nobody", 275},
        {u"STOP Tune", 0},
        {u"close tune", 0},
        {u"close tune", 275},
        {u"open c:\\song.mid alias tune", 0}, // the alias is free again
    };
    for (const row_t& row : rows)
        EXPECT_EQ(mciSendString(*process, row.command), row.result)
            << qel::string_t().assign_utf16_string(row.command);
    // Two sequencers remain, found by alias, by element and by name.
    EXPECT_EQ(process->winmm_state->mci_devices.size(), 2u);
    EXPECT_TRUE(process->winmm_state->mci_names.count(u"tune2"));
    EXPECT_TRUE(process->winmm_state->mci_names.count(u"c:\\song.mid"));
    EXPECT_TRUE(process->winmm_state->mci_names.count(u"sequencer!c:\\song.mid"));
    // Ids start at 1000 and are not reused.
    EXPECT_EQ(process->winmm_state->mci_devices.begin()->first, 1001u);
    EXPECT_EQ(process->winmm_state->mci_devices.rbegin()->first, 1002u);
}

TEST_F(Mci, UnknownStringKeywordsStopTheMachineWithTheirToken) {
    put("C:\\song.mid", mm_test::midi_from_csv(default_tempo_song));
    EXPECT_NE(fatal_text([&] {
                  mciSendString(*process, u"open c:\\song.mid alias tune wait");
              }).find("Unrecognized token in mciSendString(open) = wait"),
              std::string::npos);
    ASSERT_EQ(mciSendString(*process, u"open c:\\song.mid alias tune"), 0u);
    EXPECT_NE(fatal_text([&] {
                  mciSendString(*process, u"play tune notify");
              }).find("Unrecognized token in mciSendString(play) = notify"),
              std::string::npos);
}

TEST_F(Mci, CommandOpenTakesTheTypeTextExactlyOrAsAnElement) {
    put("C:\\song.mid", mm_test::midi_from_csv(default_tempo_song));
    auto text = [&](uint32_t at, const char* value) {
        cpu().write_linear(at, value, uint32_t(std::strlen(value) + 1));
        return at;
    };
    const uint32_t parms = scratch;
    const uint32_t type = text(scratch + 0x40, "Sequencer");
    const uint32_t element = text(scratch + 0x80, "C:\\SONG.MID");
    const uint32_t alias = text(scratch + 0xC0, "Tune");
    auto open = [&](uint32_t flags) {
        cpu().write_linear32(parms + 4, 0xAAAA5555);
        cpu().write_linear32(parms + 8, type);
        cpu().write_linear32(parms + 12, element);
        cpu().write_linear32(parms + 16, alias);
        return mciSendCommand(*process, 0, 0x803, flags, parms, false);
    };
    // Mixed case is no type name, and as an element it has no extension.
    EXPECT_EQ(open(0x2000), 263u);
    EXPECT_EQ(cpu().read_linear32(parms + 4), 0xAAAA5555u); // nothing written on an error
    EXPECT_EQ(open(0x2000 | 0x200), 299u);
    ASSERT_EQ(open(0x200 | 0x400), 0u);
    // The id goes into the low word only.
    EXPECT_EQ(cpu().read_linear32(parms + 4), 0xAAAA0000u + 1000);
    // Commands find the device by the id's low 16 bits.
    EXPECT_EQ(mciSendCommand(*process, 1000, 0x808, 0, 0, false), 0u);
    EXPECT_EQ(mciSendCommand(*process, 999, 0x808, 0, 0, false), 275u);
    EXPECT_NE(fatal_text([&] {
                  mciSendCommand(*process, 1000, 0x80B, 0, 0, false);
              }).find("mciSendCommand: Unsupported command 80Bh"),
              std::string::npos);
    EXPECT_EQ(mciSendCommand(*process, 1000, 0x804, 0, 0, false), 0u);
    EXPECT_TRUE(process->winmm_state->mci_names.empty());
}

// --- The sequencer --------------------------------------------------------------------------

TEST_F(Mci, SequencerSendsEveryEventAtItsTimeAndStopsAtTheEnd) {
    attach_recording_midi();
    put("C:\\song.mid", mm_test::midi_from_csv(two_track_song));
    ASSERT_EQ(mciSendString(*process, u"open c:\\song.mid alias tune"), 0u);
    const uint64_t start = host->now();
    ASSERT_EQ(mciSendString(*process, u"play tune"), 0u);
    const std::vector<timed_message_t> heard = play_through(start);

    ASSERT_EQ(heard.size(), 5u);
    EXPECT_EQ(heard[0].us, 0u);
    EXPECT_EQ(heard[0].message.value, short_message(0x90, 60, 100));
    // The system-exclusive event arrives whole, F0h to F7h.
    EXPECT_EQ(heard[1].us, 0u);
    EXPECT_EQ(heard[1].message.data, (std::vector<uint8_t>{0xF0, 0x41, 0x10, 0x16, 0x12, 0xF7}));
    EXPECT_EQ(heard[2].us, 250000u); // tick 96 at 250,000 us a quarter
    EXPECT_EQ(heard[2].message.value, short_message(0x80, 60, 0));
    EXPECT_EQ(heard[3].us, 1500000u); // 500,000 + 96 ticks at 1,000,000
    EXPECT_EQ(heard[3].message.value, short_message(0xC1, 5, 0));
    EXPECT_EQ(heard[4].us, 3500000u); // 500,000 + 288 ticks at 1,000,000
    EXPECT_EQ(heard[4].message.value, short_message(0x91, 64, 90));

    // Over: stopped, and a new play starts again from the top.
    auto* device = dynamic_cast<windows::mci_sequencer_file_t*>(mci_device(*process, 1000));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->sequence, nullptr);
    ASSERT_EQ(mciSendString(*process, u"play tune"), 0u);
    EXPECT_EQ(play_through(host->now()).size(), 5u);
}

// Plays of two_track_song between points in milliseconds. Its events, by
// hand from the CSV: note on and system exclusive at 0 us, note off at
// 250,000, program change at 1,500,000, note on at 3,500,000, which is the
// song's length (3500 ms). The start is inclusive, the end exclusive; a play
// stopped at its end point leaves the position there, one that reaches the
// song's end leaves it at the top. 282: MCIERR_OUTOFRANGE.
TEST_F(Mci, SequencerPlaysBetweenFromAndToInMilliseconds) {
    struct row_t {
        const char16_t* command;
        uint32_t from_ms;
        uint32_t error;
        std::vector<std::pair<uint64_t, uint32_t>> heard; // song us, first bytes of the message
        uint32_t position_ms;
    };
    const row_t rows[] = {
        {u"play tune from 250 to 1500", 250, 0, {{250000, 0x3C80}}, 1500},
        {u"play tune from 250 to 1501", 250, 0, {{250000, 0x3C80}, {1500000, 0x05C1}}, 1501},
        {u"play tune from 1000", 1000, 0, {{1500000, 0x05C1}, {3500000, 0x4091}}, 0},
        {u"play tune from 0 to 3500", 0, 0, {{0, 0x3C90}, {0, 0xF0}, {250000, 0x3C80}, {1500000, 0x05C1}}, 3500},
        {u"play tune from 3500 to 3500", 3500, 0, {}, 3500},
        {u"play tune from 3501", 0, 282, {}, 0},
        {u"play tune from 2000 to 1000", 0, 282, {}, 0},
        {u"play tune to 3501", 0, 282, {}, 0},
    };
    attach_recording_midi();
    put("C:\\song.mid", mm_test::midi_from_csv(two_track_song));
    for (const row_t& row : rows) {
        SCOPED_TRACE(qel::string_t().assign_utf16_string(qel::wstring_t(row.command)).c_str());
        ASSERT_EQ(mciSendString(*process, u"open c:\\song.mid alias tune"), 0u);
        midi_host.messages.clear();
        const uint64_t start = host->now();
        ASSERT_EQ(mciSendString(*process, row.command), row.error);
        std::vector<std::pair<uint64_t, uint32_t>> heard;
        for (const timed_message_t& t : play_through(start)) {
            const uint32_t first = t.message.data.empty() ? t.message.value & 0xFFFF : t.message.data[0];
            if ((first & 0xF0) != 0xB0) heard.push_back({row.from_ms * 1000ull + t.us, first});
        }
        EXPECT_EQ(heard, row.heard);
        uint32_t position = 0xDEAD;
        EXPECT_EQ(
            mci_STATUS(*process, *mci_device(*process, 1000 + uint32_t(&row - rows)), 0, 2, 0, position), 0u);
        EXPECT_EQ(position, row.position_ms);
        ASSERT_EQ(mciSendString(*process, u"close tune"), 0u);
    }
}

// Seeks by command string, one after another on one stopped song of 3500 ms;
// the position read back in milliseconds. A failed seek leaves the position.
TEST_F(Mci, SequencerSeeksToStartEndAndPositions) {
    struct row_t {
        const char16_t* command;
        uint32_t error;
        uint32_t position_ms;
    };
    const row_t rows[] = {
        {u"seek tune to 1200", 0, 1200}, {u"seek tune to end", 0, 3500},  {u"seek tune to start", 0, 0},
        {u"seek tune to 3501", 282, 0},  {u"seek tune to 3500", 0, 3500}, {u"seek tune to 0x10", 0, 16},
    };
    attach_recording_midi();
    put("C:\\song.mid", mm_test::midi_from_csv(two_track_song));
    ASSERT_EQ(mciSendString(*process, u"open c:\\song.mid alias tune"), 0u);
    windows::mci_device_t& device = *mci_device(*process, 1000);
    for (const row_t& row : rows) {
        SCOPED_TRACE(qel::string_t().assign_utf16_string(qel::wstring_t(row.command)).c_str());
        EXPECT_EQ(mciSendString(*process, row.command), row.error);
        uint32_t position = 0xDEAD;
        EXPECT_EQ(mci_STATUS(*process, device, 0, 2, 0, position), 0u);
        EXPECT_EQ(position, row.position_ms);
    }

    // A play without a start begins where the seek left the song.
    ASSERT_EQ(mciSendString(*process, u"seek tune to 1200"), 0u);
    midi_host.messages.clear();
    ASSERT_EQ(mciSendString(*process, u"play tune"), 0u);
    const std::vector<timed_message_t> heard = play_through(host->now());
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(1200000 + heard[0].us, 1500000u);
    EXPECT_EQ(1200000 + heard[1].us, 3500000u);

    // While playing, the position follows the clock: 500 ms into a play
    // from 2000 it reads 2500, and the mode is playing (526).
    ASSERT_EQ(mciSendString(*process, u"play tune from 2000 to 3000"), 0u);
    uint64_t due = ~uint64_t(0);
    update_mci_sequencers(*process, host->now(), ticks_per_second, due);
    host->advance(500 * 1000 * ticks_per_us);
    uint32_t value = 0;
    EXPECT_EQ(mci_STATUS(*process, device, 0, 2, 0, value), 0u);
    EXPECT_EQ(value, 2500u);
    EXPECT_EQ(mci_STATUS(*process, device, 0, 4, 0, value), 0u);
    EXPECT_EQ(value, 526u);
    EXPECT_EQ(mci_STATUS(*process, device, 0, 1, 0, value), 0u); // the length
    EXPECT_EQ(value, 3500u);

    // Milliseconds are the one time format a sequencer takes: SMPTE 24 (4) and
    // the song pointer (4001h) are refused with 259, MCIERR_BAD_TIME_FORMAT.
    const uint32_t parms = scratch;
    for (const uint32_t format : {4u, 0x4001u}) {
        cpu().write_linear32(parms + 4, format);
        EXPECT_EQ(mciSendCommand(*process, 1000, 0x80D, 0x400, parms, false), 259u) << format;
    }
    cpu().write_linear32(parms + 4, 0);
    EXPECT_EQ(mciSendCommand(*process, 1000, 0x80D, 0x400, parms, false), 0u);
    // By command: MCI_SEEK with MCI_TO (8) and a dwTo of 700.
    cpu().write_linear32(parms + 4, 700);
    EXPECT_EQ(mciSendCommand(*process, 1000, 0x807, 0x8, parms, false), 0u);
    EXPECT_EQ(mci_STATUS(*process, device, 0, 2, 0, value), 0u);
    EXPECT_EQ(value, 700u);
    EXPECT_EQ(mci_STATUS(*process, device, 0, 4, 0, value), 0u);
    EXPECT_EQ(value, 525u); // a seek stops the play
}

TEST_F(Mci, ASongWithoutTempoPlaysAQuarterIn500000Microseconds) {
    attach_recording_midi();
    put("C:\\drum.mid", mm_test::midi_from_csv(default_tempo_song));
    ASSERT_EQ(mciSendString(*process, u"open c:\\drum.mid alias drum"), 0u);
    const uint64_t start = host->now();
    ASSERT_EQ(mciSendString(*process, u"play drum"), 0u);
    const std::vector<timed_message_t> heard = play_through(start);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].us, 500000u);
}

TEST_F(Mci, StopSilencesEveryChannelAndEndsTheSong) {
    attach_recording_midi();
    put("C:\\song.mid", mm_test::midi_from_csv(two_track_song));
    ASSERT_EQ(mciSendString(*process, u"open c:\\song.mid alias tune"), 0u);
    ASSERT_EQ(mciSendString(*process, u"play tune"), 0u);
    uint64_t due = ~uint64_t(0);
    update_mci_sequencers(*process, host->now(), ticks_per_second, due);
    midi_host.messages.clear();
    ASSERT_EQ(mciSendString(*process, u"stop tune"), 0u);
    // Controllers 123 and 120 on each of the 16 channels.
    ASSERT_EQ(midi_host.messages.size(), 32u);
    EXPECT_EQ(midi_host.messages[0].value & 0xFFFF, 0x7BB0u);
    EXPECT_EQ(midi_host.messages[31].value & 0xFFFF, 0x78BFu);
    due = ~uint64_t(0);
    host->advance(10 * ticks_per_second);
    update_mci_sequencers(*process, host->now(), ticks_per_second, due);
    EXPECT_EQ(due, ~uint64_t(0));
    EXPECT_EQ(midi_host.messages.size(), 32u);
}

// Files the reader takes but whose data break during play: the broken track
// ends there, the others play on, and the timer thread goes on.
TEST_F(Mci, ABrokenTrackEndsAloneAndTheOthersPlayOn) {
    std::vector<uint8_t> file = mm_test::midi_from_csv(two_track_song);
    // The second tempo event (FF 51 03 at tick 192) becomes 2 bytes long
    // once the file has been read: the sequence meets it short.
    qel::midi::reader_t reader{safe_buffer_t(file)};
    reader.parse(safe_buffer_t(file));
    size_t second_tempo = 0;
    for (size_t i = 0, seen = 0; i + 2 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0x51 && file[i + 2] == 3 && ++seen == 2) second_tempo = i;
    ASSERT_NE(second_tempo, 0u);
    file[second_tempo + 2] = 2;

    std::unique_ptr<qel::midi::sequence_t> sequence = windows::mci_new_sequence(reader);
    midi_stream_t out;
    uint64_t next = 0;
    std::vector<uint8_t> statuses;
    uint64_t elapsed = 0;
    for (int i = 0; i < 100 && windows::mci_sequence_advance(*sequence, elapsed, out, next); ++i)
        elapsed = next;
    for (uint8_t byte : out.bytes)
        if (byte & 0x80) statuses.push_back(byte);
    // Every event of the second track arrived; the tempo stayed at
    // 250,000 us a quarter, so tick 480 came at 1,250,000 us.
    EXPECT_EQ(statuses, (std::vector<uint8_t>{0x90, 0xF0, 0xF7, 0x80, 0xC1, 0x91}));
    EXPECT_EQ(elapsed, 1250000u);
}

TEST_F(Mci, ATrackWithoutItsEndAndADivisionOfZeroAreRefusedOrEnded) {
    // A division of 0 cannot be timed: the file is refused at open.
    std::vector<uint8_t> file = mm_test::midi_from_csv(default_tempo_song);
    ASSERT_GT(file.size(), 14u);
    file[12] = 0;
    file[13] = 0;
    put("C:\\zero.mid", file);
    EXPECT_EQ(mciSendString(*process, u"open c:\\zero.mid alias z"), 296u);

    // A track cut before its end-of-track event ends where its data end.
    std::vector<uint8_t> song = mm_test::midi_from_csv(default_tempo_song);
    qel::midi::reader_t reader{safe_buffer_t(song)};
    reader.parse(safe_buffer_t(song));
    // The track is "60 99 24 7F 00 FF 2F 00": cut it after the note.
    reader.first->data = reader.first->data.subset(0, 4);
    std::unique_ptr<qel::midi::sequence_t> sequence = windows::mci_new_sequence(reader);
    midi_stream_t out;
    uint64_t next = 0;
    EXPECT_TRUE(windows::mci_sequence_advance(*sequence, 0, out, next));
    EXPECT_EQ(next, 500000u);
    EXPECT_FALSE(windows::mci_sequence_advance(*sequence, next, out, next));
    EXPECT_EQ(out.bytes, (std::deque<uint8_t>{0x99, 0x24, 0x7F}));
}

// --- CD audio ---------------------------------------------------------------------------------

// A disc without a track list: a source that cannot be read.
class empty_backend_t final : public cdda_backend_t {
public:
    empty_backend_t() : cdda_backend_t(nullptr) {
        load_tracks();
        start_decoding();
    }
    ~empty_backend_t() override { stop_decoding(); }
    bool read_sector(int16_t*, const cdda_track_t&, uint32_t) override { return false; }

protected:
    void build_track_list(cdda_track_list_t&) override {}
};

class MciCd : public Mci {
protected:
    void SetUp() override {
        Mci::SetUp();
        if (HasFatalFailure()) return;
        folder = mm_test::scratch_folder();
        ASSERT_FALSE(folder.empty());
        // Track 1: a data track of ISO sectors; tracks 2 and 3: two and
        // three seconds of audio in one file.
        std::filesystem::create_directories(folder / "tree");
        mm_test::write_host_file(folder / "tree" / "readme.txt", "disc");
        ASSERT_TRUE(mm_test::shell("genisoimage -quiet -o '" + (folder / "data.iso").string() + "' '" +
                                   (folder / "tree").string() + "'"));
        ASSERT_TRUE(mm_test::shell("sox -n -r 44100 -c 2 -b 16 -e signed -t raw '" +
                                   (folder / "audio.bin").string() + "' synth 5 sine 440"));
        data_sectors = uint32_t(std::filesystem::file_size(folder / "data.iso") / 2048);
        ASSERT_EQ(std::filesystem::file_size(folder / "audio.bin"), 375u * 2352);
        mm_test::write_host_file(folder / "disc.cue", "FILE \"data.iso\" BINARY\r\n"
                                                      "  TRACK 01 MODE1/2048\r\n"
                                                      "    INDEX 01 00:00:00\r\n"
                                                      "FILE \"audio.bin\" BINARY\r\n"
                                                      "  TRACK 02 AUDIO\r\n"
                                                      "    INDEX 01 00:00:00\r\n"
                                                      "  TRACK 03 AUDIO\r\n"
                                                      "    INDEX 01 00:02:00\r\n");
        ASSERT_NE(drives->mount_host("D:\\", (folder / "disc.cue").string().c_str(), "", mount_read_only),
                  0xFFFF);
    }
    void TearDown() override {
        Mci::TearDown();
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }

    uint32_t command(uint32_t id, uint32_t message, uint32_t flags, std::vector<uint32_t> block = {}) {
        for (size_t i = 0; i < block.size(); ++i)
            cpu().write_linear32(scratch + 4 * uint32_t(i), block[i]);
        return mciSendCommand(*process, id, message, flags, scratch, false);
    }
    // MCI_STATUS: the error, and the value in `value`.
    uint32_t status(uint32_t id, uint32_t item, uint32_t track, uint32_t& value, bool by_track) {
        const uint32_t error = command(id, 0x814, by_track ? 0x10 : 0, {0, 0xDEAD, item, track});
        value = cpu().read_linear32(scratch + 4);
        return error;
    }
    uint32_t open_cd() {
        const char name[] = "cdaudio";
        cpu().write_linear(scratch + 0x40, name, sizeof name);
        EXPECT_EQ(command(0, 0x803, 0x2000, {0, 0, scratch + 0x40, 0, 0}), 0u);
        return cpu().read_linear32(scratch + 4) & 0xFFFF;
    }
    static uint32_t msf(uint32_t frames) {
        return frames / 4500 | (frames / 75 % 60) << 8 | (frames % 75) << 16;
    }

    std::filesystem::path folder;
    uint32_t data_sectors = 0;
};

TEST_F(MciCd, StatusReportsTheDiscInTheChosenTimeFormat) {
    const uint32_t id = open_cd();
    ASSERT_EQ(id, 1000u);
    // A second open is the first device, by string and by command.
    EXPECT_EQ(mciSendString(*process, u"open cdaudio alias cd"), 0u);
    EXPECT_EQ(open_cd(), id);
    EXPECT_EQ(process->winmm_state->mci_devices.size(), 1u);

    const uint32_t end = data_sectors + 375;
    uint32_t value = 0;
    // Milliseconds: positions and lengths read 0.
    EXPECT_EQ(status(id, 2, 0, value, false), 0u);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(status(id, 1, 0, value, false), 0u);
    EXPECT_EQ(value, 0u);

    ASSERT_EQ(command(id, 0x80D, 0x400, {0, 2, 0}), 0u); // MSF
    struct row_t {
        uint32_t item, track;
        bool by_track;
        uint32_t error, value;
    };
    const row_t rows[] = {
        {3, 0, false, 0, 3},        // number of tracks
        {5, 0, false, 0, 1},        // media present
        {6, 0, false, 0, 2},        // time format
        {7, 0, false, 0, 1},        // ready
        {4, 0, false, 0, 525},      // mode: stopped
        {1, 0, false, 0, msf(end)}, // disc length
        {1, 2, true, 0, 0x000200},  // track 2: 0:02:00
        {1, 3, true, 0, 0x000300},  // track 3: 0:03:00
        {1, 4, true, 282, 0},
        {2, 0, false, 0, 0x000200},               // position: frame 0 is 0:02:00
        {2, 2, true, 0, msf(data_sectors + 150)}, // track 2 starts after the data
        {2, 4, true, 0, msf(end + 150)},          // one past the last: the end
        {2, 5, true, 282, 0},
        {0x4001, 0, false, 274, 0},
        {0x4001, 1, true, 0, 1088},
        {0x4001, 2, true, 0, 1089},
        {0x4001, 0, true, 282, 0},
        {8, 0, false, 0, 1}, // current track
    };
    for (const row_t& row : rows) {
        EXPECT_EQ(status(id, row.item, row.track, value, row.by_track), row.error)
            << row.item << " " << row.track;
        EXPECT_EQ(value, row.value) << row.item << " " << row.track;
    }
    EXPECT_NE(
        fatal_text([&] { status(id, 9, 0, value, false); }).find("mci_STATUS called for unknown function 9h"),
        std::string::npos);
}

TEST_F(MciCd, PlaysATrackByTmsfAndStaysOpenWhilePlaying) {
    const uint32_t id = open_cd();
    ASSERT_EQ(command(id, 0x80D, 0x400, {0, 10, 0}), 0u); // TMSF
    // Track 2 from its start to the start of track 3.
    ASSERT_EQ(command(id, 0x806, 0x4 | 0x8, {0, 2, 3}), 0u);
    cdda_generator_t& generator = system->cd_audio();
    EXPECT_TRUE(generator.is_playing());
    EXPECT_EQ(generator.current_sector(), data_sectors);
    EXPECT_EQ(generator.status().end, data_sectors + 150);
    uint32_t value = 0;
    EXPECT_EQ(status(id, 2, 0, value, false), 0u);
    EXPECT_EQ(value, 2u); // track 2, 0:00:00
    EXPECT_EQ(status(id, 4, 0, value, false), 0u);
    EXPECT_EQ(value, 526u);
    EXPECT_EQ(status(id, 8, 0, value, false), 0u);
    EXPECT_EQ(value, 2u);

    // Closing a playing CD leaves it open and playing.
    EXPECT_EQ(mciSendString(*process, u"close cdaudio"), 0u);
    EXPECT_EQ(process->winmm_state->mci_devices.size(), 1u);
    EXPECT_TRUE(generator.is_playing());
    EXPECT_EQ(mciSendString(*process, u"stop cdaudio"), 0u);
    EXPECT_FALSE(generator.is_playing());
    EXPECT_EQ(mciSendString(*process, u"close cdaudio"), 0u);
    EXPECT_TRUE(process->winmm_state->mci_devices.empty());
    EXPECT_EQ(status(id, 4, 0, value, false), 275u);
}

TEST_F(MciCd, TimesOutsideTheDiscAreKeptToIt) {
    const cdda_track_list_t tracks = system->cd_audio().tracks();
    ASSERT_EQ(tracks.size(), 4u);
    const uint32_t end = data_sectors + 375;
    struct row_t {
        uint32_t format, value, frame;
    };
    const row_t rows[] = {
        {2, 0x000200, 0}, // 00:02:00 is frame 0
        {2, 0x000100, 0}, // before the lead-in's end
        {2, 0x000000, 0},
        {2, 0x3B3BFF, end},                   // far past the end
        {10, 0x00000003, data_sectors + 150}, // track 3
        {10, 0x00000000, 0},                  // track 0 counts as 1
        {10, 0x00000009, end},                // past the last: the end
        {10, 0x4A3BFF03, end},                // 255 minutes into track 3
        {0, 0x000200, 0},                     // milliseconds: no frames
    };
    for (const row_t& row : rows)
        EXPECT_EQ(windows::mci_from_time(row.format, tracks, row.value), row.frame) << std::hex << row.value;
    EXPECT_EQ(windows::mci_to_time(10, tracks, data_sectors + 150 + 76, false), 0x01010003u);
    EXPECT_EQ(windows::mci_to_time(10, tracks, end, false), 0x00000004u);

    // A play from 00:01:00 starts at frame 0 rather than spilling into
    // the event's other fields.
    const uint32_t id = open_cd();
    ASSERT_EQ(command(id, 0x80D, 0x400, {0, 2, 0}), 0u);
    ASSERT_EQ(command(id, 0x806, 0x4, {0, 0x000100, 0}), 0u);
    EXPECT_EQ(system->cd_audio().current_sector(), 0u);
    EXPECT_EQ(system->cd_audio().status().end, end);
}

TEST_F(MciCd, AuxVolumeAndChannelSwitchesReachTheGenerator) {
    const uint32_t id = open_cd();
    // The last volume event queued on the generator: left and right, 0-256.
    auto last_volume = [&] {
        uint64_t found = 0;
        system->cd_audio().scan_queued_events([&](uint64_t value) {
            if ((value & 15) == 4) found = value;
        });
        return std::pair<uint32_t, uint32_t>(uint32_t(found >> 4) & 0x1FF, uint32_t(found >> 16) & 0x1FF);
    };
    // auxSetVolume: left FFFFh is 256, right 8000h is 128.
    ASSERT_EQ(auxSetVolume(*process, 0, 0x8000FFFF), 0u);
    EXPECT_EQ(last_volume(), (std::pair<uint32_t, uint32_t>(256, 128)));
    // MCI_SET_AUDIO with MCI_SET_OFF for the left channel, then all on.
    ASSERT_EQ(command(id, 0x80D, 0x800 | 0x4000, {0, 0, 1}), 0u);
    EXPECT_EQ(last_volume(), (std::pair<uint32_t, uint32_t>(0, 128)));
    // A play carries the volume too.
    ASSERT_EQ(command(id, 0x806, 0, {0, 0, 0}), 0u);
    EXPECT_EQ(last_volume(), (std::pair<uint32_t, uint32_t>(0, 128)));
    ASSERT_EQ(command(id, 0x80D, 0x800, {0, 0, 0}), 0u);
    EXPECT_EQ(last_volume(), (std::pair<uint32_t, uint32_t>(256, 128)));
}

TEST_F(Mci, ADiscWithoutTracksHasNothingToReportOrPlay) {
    system->cdda =
        std::make_unique<cdda_generator_t>(*system->mixer, std::make_unique<empty_backend_t>(), "empty");
    ASSERT_TRUE(system->cd_audio().tracks().empty());
    ASSERT_EQ(mciSendString(*process, u"open cdaudio"), 0u);
    const uint32_t id = 1000;
    auto status = [&](uint32_t item, uint32_t track, uint32_t flags, uint32_t& value) {
        cpu().write_linear32(scratch + 4, 0xDEAD);
        cpu().write_linear32(scratch + 8, item);
        cpu().write_linear32(scratch + 12, track);
        const uint32_t error = mciSendCommand(*process, id, 0x814, flags, scratch, false);
        value = cpu().read_linear32(scratch + 4);
        return error;
    };
    for (uint32_t format : {2u, 10u}) {
        cpu().write_linear32(scratch + 4, format);
        ASSERT_EQ(mciSendCommand(*process, id, 0x80D, 0x400, scratch, false), 0u);
        uint32_t value = 1;
        EXPECT_EQ(status(5, 0, 0, value), 0u);
        EXPECT_EQ(value, 0u); // no media
        EXPECT_EQ(status(3, 0, 0, value), 0u);
        EXPECT_EQ(value, 0u);
        EXPECT_EQ(status(1, 0, 0, value), 0u);
        EXPECT_EQ(value, 0u);
        EXPECT_EQ(status(2, 0, 0, value), 0u);
        EXPECT_EQ(value, 0u);
        EXPECT_EQ(status(1, 1, 0x10, value), 282u);
        EXPECT_EQ(status(2, 1, 0x10, value), 282u);
        EXPECT_EQ(status(0x4001, 1, 0x10, value), 282u);
    }
    EXPECT_EQ(mciSendString(*process, u"play cdaudio"), 0u);
    EXPECT_FALSE(system->cd_audio().is_playing());
}

} // namespace
