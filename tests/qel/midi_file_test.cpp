// The MIDI file reader on small files assembled byte by byte in the tests.
#include "qel/midi_file.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using bytes_t = std::vector<uint8_t>;
using qel::midi::reader_t;
using qel::midi::track_t;

// --- building files -------------------------------------------------------------------

void put_be(bytes_t& out, uint32_t value, int size) {
    for (int i = size - 1; i >= 0; i--)
        out.push_back(uint8_t(value >> (8 * i)));
}

void put_le32(bytes_t& out, uint32_t value) {
    for (int i = 0; i < 4; i++)
        out.push_back(uint8_t(value >> (8 * i)));
}

void put_text(bytes_t& out, const char* text) {
    out.insert(out.end(), text, text + 4);
}

bytes_t cat(std::initializer_list<bytes_t> parts) {
    bytes_t out;
    for (const bytes_t& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

const bytes_t end_of_track = {0x00, 0xFF, 0x2F, 0x00};

// An "MTrk" chunk around the events; End of Track is not added.
bytes_t track(const bytes_t& events) {
    bytes_t out;
    put_text(out, "MTrk");
    put_be(out, uint32_t(events.size()), 4);
    out.insert(out.end(), events.begin(), events.end());
    return out;
}

bytes_t smf_header(uint16_t format, uint16_t tracks, uint16_t division = 96, uint32_t length = 6) {
    bytes_t out;
    put_text(out, "MThd");
    put_be(out, length, 4);
    put_be(out, format, 2);
    put_be(out, tracks, 2);
    put_be(out, division, 2);
    return out;
}

bytes_t riff_chunk(const char* id, const bytes_t& data, bool pad) {
    bytes_t out;
    put_text(out, id);
    put_le32(out, uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (pad && data.size() % 2) out.push_back(0);
    return out;
}

bytes_t rmid(const bytes_t& chunks, const char* form = "RMID") {
    bytes_t out;
    put_text(out, "RIFF");
    put_le32(out, uint32_t(4 + chunks.size()));
    put_text(out, form);
    out.insert(out.end(), chunks.begin(), chunks.end());
    return out;
}

// A parsed file and the bytes it points into.
struct parsed_t {
    bytes_t bytes;
    reader_t reader;

    explicit parsed_t(bytes_t file) : bytes(std::move(file)), reader(safe_buffer_t(bytes)) {
        reader.parse(safe_buffer_t(bytes));
    }

    std::vector<const track_t*> tracks() const {
        std::vector<const track_t*> out;
        for (const track_t* t = reader.first; t; t = t->next)
            out.push_back(t);
        return out;
    }
};

// The message of whatever the parse throws, with a mark for bounds errors.
std::string parse_failure(const bytes_t& file) {
    reader_t reader{safe_buffer_t(file)};
    try {
        reader.parse(safe_buffer_t(file));
    } catch (const qel::safe_buffer_error_t& e) {
        return std::string("bounds: ") + e.what();
    } catch (const qel::string_exception_t& e) {
        return e.what();
    }
    return "no exception";
}

// --- variable-length quantities ---------------------------------------------------------

struct varlen_case_t {
    bytes_t bytes;
    uint32_t value;
    const char* error; // null when the read succeeds
};

TEST(MidiVarlen, ReadsUpToFourBytes) {
    const varlen_case_t cases[] = {
        {{0x00}, 0, nullptr},
        {{0x7F}, 0x7F, nullptr},
        {{0x81, 0x00}, 0x80, nullptr},
        {{0xFF, 0x7F}, 0x3FFF, nullptr},
        {{0x81, 0x80, 0x80, 0x00}, 0x200000, nullptr},
        {{0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF, nullptr},
        {{0x81, 0x80, 0x80, 0x80, 0x00}, 0, "Invalid variable length field"},
        {{0x81}, 0, "Out of bounds reading size 1 from offset 1/1"},
    };
    for (const varlen_case_t& c : cases) {
        safe_buffer_t buffer(c.bytes);
        if (!c.error) {
            EXPECT_EQ(qel::midi::read_varlen(buffer), c.value);
            EXPECT_EQ(buffer.position, c.bytes.size());
            continue;
        }
        try {
            qel::midi::read_varlen(buffer);
            ADD_FAILURE() << "no exception for " << c.error;
        } catch (const qel::string_exception_t& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

// --- reading events ---------------------------------------------------------------------

TEST(MidiTrackReader, DecodesEventsWithRunningStatus) {
    bytes_t events = {
        0x00, 0x90, 0x3C, 0x40,             // note on
        0x10, 0x3E, 0x41,                   // running status: another note on
        0x81, 0x00, 0xC5, 0x07,             // program change, one data byte, delta 80h
        0x00, 0x12,                         // running status of a one-byte event
        0x00, 0xF0, 0x03, 0x43, 0x10, 0xF7, // system exclusive
        0x00, 0xFF, 0x2F, 0x00,             // end of track
    };
    qel::midi::track_reader_t reader{safe_buffer_t(events)};
    qel::midi::event_t e;

    ASSERT_TRUE(reader.read_event(e));
    EXPECT_EQ(e.delta, 0u);
    EXPECT_EQ(e.status, 0x90);
    EXPECT_EQ(e.data1, 0x3C);
    EXPECT_EQ(e.data2, 0x40);

    ASSERT_TRUE(reader.read_event(e));
    EXPECT_EQ(e.delta, 0x10u);
    EXPECT_EQ(e.status, 0x90);
    EXPECT_EQ(e.data1, 0x3E);
    EXPECT_EQ(e.data2, 0x41);

    ASSERT_TRUE(reader.read_event(e));
    EXPECT_EQ(e.delta, 0x80u);
    EXPECT_EQ(e.status, 0xC5);
    EXPECT_EQ(e.data1, 0x07);
    EXPECT_EQ(e.data2, 0);

    ASSERT_TRUE(reader.read_event(e));
    EXPECT_EQ(e.status, 0xC5);
    EXPECT_EQ(e.data1, 0x12);

    ASSERT_TRUE(reader.read_event(e)); // system exclusive never ends a track
    EXPECT_EQ(e.status, 0xF0);
    EXPECT_EQ(e.data1, 0);
    EXPECT_EQ(e.data2, 0);
    ASSERT_EQ(e.payload.size(), 3u);
    EXPECT_EQ(e.payload.position, 0u);
    EXPECT_EQ(e.payload.data[0], 0x43);
    EXPECT_EQ(e.payload.data[2], 0xF7);

    EXPECT_FALSE(reader.read_event(e));
    EXPECT_EQ(e.status, 0xFF);
    EXPECT_EQ(e.data1, 0x2F);
    EXPECT_EQ(e.payload.size(), 0u);
    EXPECT_EQ(reader.data.position, events.size());
}

TEST(MidiTrackReader, RunningStatusAfterMetaTakesDataByteAsMetaType) {
    // After a meta event, the byte 05h is read as the type of another meta
    // event (a lyric), not as channel data.
    bytes_t file = cat(
        {smf_header(0, 1), track({0x00, 0xFF, 0x01, 0x01, 'x', 0x00, 0x05, 0x01, 'y', 0x00, 0x2F, 0x00})});
    parsed_t parsed(file);
    ASSERT_EQ(parsed.tracks().size(), 1u);
    EXPECT_EQ(parsed.tracks()[0]->flags, uint32_t(qel::midi::has_lyric));
}

TEST(MidiTrackReader, PayloadPastTrackEndFailsWithinBounds) {
    bytes_t events = {0x00, 0xFF, 0x01, 0x7F, 'a', 'b'};
    qel::midi::track_reader_t reader{safe_buffer_t(events)};
    qel::midi::event_t e;
    try {
        reader.read_event(e);
        FAIL() << "no exception";
    } catch (const qel::safe_buffer_error_t& ex) {
        EXPECT_STREQ(ex.what(), "Out of bounds subsetting size 127 from offset 4/6");
    }
}

// --- parsing files ------------------------------------------------------------------------

TEST(MidiReader, FormatZeroTrackDescription) {
    bytes_t events = {
        0x00, 0xFF, 0x03, 0x05, 'P',  'i',  'a',  'n',  'o',  // track name
        0x00, 0xFF, 0x02, 0x03, '(',  'c',  ')',              // copyright
        0x00, 0xFF, 0x04, 0x04, 'O',  'r',  'g',  0x00,       // instrument, NUL inside
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,             // tempo 500,000 at tick 0
        0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08,       // 3/4
        0x00, 0xFF, 0x59, 0x02, 0xFE, 0x01,                   // 2 flats, minor
        0x00, 0xFF, 0x54, 0x05, 0x60, 0x00, 0x00, 0x00, 0x00, // SMPTE offset
        0x00, 0xF0, 0x02, 0x7E, 0xF7,                         // system exclusive
        0x60, 0x90, 0x3C, 0x00,                               // note on, velocity 0
        0x10, 0xFF, 0x06, 0x01, 'M',                          // marker
        0x10, 0xFF, 0x07, 0x01, 'C',                          // cue point
        0x20, 0xFF, 0x2F, 0x00,                               // end of track at tick A0h
        0x00, 0x90, 0x3C, 0x40,                               // after the end: not read
    };
    parsed_t parsed(cat({smf_header(0, 1, 480), track(events)}));
    EXPECT_EQ(parsed.reader.track_count, 1);
    EXPECT_EQ(parsed.reader.division, 480);
    auto tracks = parsed.tracks();
    ASSERT_EQ(tracks.size(), 1u);
    const track_t& t = *tracks[0];
    EXPECT_EQ(t.name, "Piano");
    EXPECT_EQ(t.copyright, "(c)");
    EXPECT_EQ(t.instrument, "Org");
    EXPECT_EQ(t.initial_tempo, 120.0f);
    EXPECT_EQ(t.time_signature, 0x30004u);
    EXPECT_EQ(t.key_signature, -3);
    EXPECT_EQ(t.total_ticks, 0xA0u);
    EXPECT_EQ(t.index, 0);
    EXPECT_EQ(t.sequence_number, 0);
    EXPECT_EQ(t.flags,
              uint32_t(qel::midi::has_note_on | qel::midi::has_tempo | qel::midi::has_time_signature |
                       qel::midi::has_key_signature | qel::midi::has_smpte_offset | qel::midi::has_marker |
                       qel::midi::has_cue_point));
    EXPECT_EQ(t.data.size(), events.size());
    EXPECT_EQ(t.previous, nullptr);
    EXPECT_EQ(t.next, nullptr);
}

TEST(MidiReader, FormatOneTracksInFileOrder) {
    bytes_t file = cat({smf_header(1, 3), track(cat({{0x00, 0xFF, 0x03, 0x01, 'A'}, end_of_track})),
                        track(cat({{0x00, 0xFF, 0x00, 0x02, 0x01, 0x02}, end_of_track})), // sequence number
                        track(cat({{0x00, 0x91, 0x40, 0x40}, end_of_track}))});
    parsed_t parsed(file);
    auto tracks = parsed.tracks();
    ASSERT_EQ(tracks.size(), 3u);
    for (uint16_t i = 0; i < 3; i++)
        EXPECT_EQ(tracks[i]->index, i);
    EXPECT_EQ(tracks[0]->name, "A");
    EXPECT_EQ(tracks[0]->sequence_number, 0);
    EXPECT_EQ(tracks[1]->sequence_number, 0x102);
    EXPECT_EQ(tracks[2]->sequence_number, 2);
    EXPECT_EQ(tracks[2]->flags, uint32_t(qel::midi::has_note_on));
    EXPECT_EQ(parsed.reader.last, tracks[2]);
    EXPECT_EQ(tracks[2]->previous, tracks[1]);
    EXPECT_EQ(tracks[1]->previous, tracks[0]);
}

TEST(MidiReader, HeaderEventsAfterTickZeroOnlySetFlags) {
    bytes_t events = cat({{0x60, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,       // tempo at tick 96
                           0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08, // 6/8
                           0x00, 0xFF, 0x59, 0x02, 0xF8, 0x00},            // 8 flats: no check later on
                          end_of_track});
    parsed_t parsed(cat({smf_header(0, 1), track(events)}));
    const track_t& t = *parsed.tracks()[0];
    EXPECT_EQ(t.initial_tempo, 60.0f);
    EXPECT_EQ(t.time_signature, 0x40004u);
    EXPECT_EQ(t.key_signature, 0);
    EXPECT_EQ(t.flags, uint32_t(qel::midi::has_tempo | qel::midi::has_later_tempo |
                                qel::midi::has_time_signature | qel::midi::has_later_time_signature |
                                qel::midi::has_key_signature | qel::midi::has_later_key_signature));
}

TEST(MidiReader, FirstNonEmptyNameWins) {
    bytes_t events = cat({{0x00, 0xFF, 0x03, 0x00,                      // empty name: not kept
                           0x00, 0xFF, 0x03, 0x04, 'L', 'e', 'a', 'd',  // taken
                           0x00, 0xFF, 0x03, 0x04, 'B', 'a', 's', 's'}, // ignored
                          end_of_track});
    parsed_t parsed(cat({smf_header(0, 1), track(events)}));
    EXPECT_EQ(parsed.tracks()[0]->name, "Lead");
}

TEST(MidiReader, TimeSignatureDenominatorKeepsLowEightBits) {
    // 2^8 is 100h, whose low 8 bits are 0; a huge exponent gives 0 too.
    for (uint8_t exponent : {uint8_t(7), uint8_t(8), uint8_t(40), uint8_t(255)}) {
        bytes_t events = cat({{0x00, 0xFF, 0x58, 0x04, 0x05, exponent, 0x18, 0x08}, end_of_track});
        parsed_t parsed(cat({smf_header(0, 1), track(events)}));
        EXPECT_EQ(parsed.tracks()[0]->time_signature, exponent == 7 ? 0x50080u : 0x50000u);
    }
}

TEST(MidiReader, FewerAnnouncedTracksIgnoreTheRest) {
    bytes_t file = cat({smf_header(1, 1), track(end_of_track), track({0x00})});
    parsed_t parsed(file);
    EXPECT_EQ(parsed.tracks().size(), 1u);
}

// --- RMID ---------------------------------------------------------------------------------

bytes_t small_smf() {
    return cat({smf_header(0, 1), track(cat({{0x00, 0x90, 0x3C, 0x40}, end_of_track}))});
}

TEST(MidiReader, RmidDataAfterEvenListChunk) {
    parsed_t parsed(
        rmid(cat({riff_chunk("LIST", {'I', 'N', 'F', 'O'}, true), riff_chunk("data", small_smf(), true)})));
    ASSERT_EQ(parsed.tracks().size(), 1u);
    EXPECT_EQ(parsed.tracks()[0]->flags, uint32_t(qel::midi::has_note_on));
}

TEST(MidiReader, RmidHonoursPadByteAfterOddChunk) {
    parsed_t parsed(rmid(
        cat({riff_chunk("LIST", {'I', 'N', 'F', 'O', 'x'}, true), riff_chunk("data", small_smf(), true)})));
    ASSERT_EQ(parsed.tracks().size(), 1u);
}

TEST(MidiReader, RmidDataChunkIsParsedOverExactlyItsBytes) {
    // The data chunk is odd-sized and last, without its pad byte; a chunk
    // after the data chunk is never looked at.
    bytes_t smf = cat({small_smf(), {0x55}});
    parsed_t parsed(rmid(cat({riff_chunk("data", smf, false), riff_chunk("JUNK", {1, 2}, true)})));
    EXPECT_EQ(parsed.tracks().size(), 1u);
    EXPECT_EQ(parsed.reader.first->data.size(), 8u);
}

// --- failures ---------------------------------------------------------------------------

struct failure_case_t {
    const char* name;
    bytes_t file;
    const char* message;
};

bytes_t one_track(const bytes_t& events) {
    return cat({smf_header(0, 1), track(events)});
}

TEST(MidiReader, BadFilesFailWithTheirMessage) {
    bytes_t riff_short_body = rmid(riff_chunk("data", small_smf(), true));
    riff_short_body.resize(riff_short_body.size() - 1);
    bytes_t riff_tiny_size = rmid({});
    riff_tiny_size[4] = 2; // smaller than the form type it counts

    const failure_case_t cases[] = {
        {"empty", {}, "bounds: Out of bounds subsetting size 4 from offset 0/0"},
        {"not MIDI", {'M', 'Z', 0, 0, 0, 0, 0, 0}, "Input file is not a MIDI file."},
        {"header length 7", cat({smf_header(0, 1, 96, 7), {0}}), "Invalid MIDI file header."},
        {"format 3", smf_header(3, 1), "Invalid MIDI file header."},
        {"format 0, two tracks", smf_header(0, 2), "MIDI format 0 expects exactly one track."},
        {"SMPTE division", smf_header(1, 1, 0xE728), "SMPTE timecode time division not supported."},
        {"division 0", smf_header(1, 1, 0), "Invalid time divisor of 0."},
        {"truncated header", bytes_t{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0},
         "bounds: Out of bounds reading size 2 from offset 10/11"},
        {"other chunk for a track", cat({smf_header(1, 1), riff_chunk("XFIH", {}, false)}),
         "Invalid MIDI track header."},
        {"more tracks announced", cat({smf_header(1, 2), track(end_of_track)}),
         "bounds: Out of bounds subsetting size 4 from offset 26/26"},
        {"track longer than file",
         cat({smf_header(0, 1), {'M', 'T', 'r', 'k', 0, 0, 1, 0, 0, 0xFF, 0x2F, 0}}),
         "bounds: Out of bounds subsetting size 256 from offset 22/26"},
        {"no end of track", one_track({0x00, 0x90, 0x3C, 0x40}),
         "bounds: Out of bounds reading size 1 from offset 4/4"},
        {"event cut short", one_track({0x00, 0x90, 0x3C}),
         "bounds: Out of bounds reading size 1 from offset 3/3"},
        {"five-byte delta", one_track({0x81, 0x80, 0x80, 0x80, 0x00, 0xFF, 0x2F, 0x00}),
         "Invalid variable length field"},
        {"channel prefix size 0", one_track({0x00, 0xFF, 0x20, 0x00}), "Invalid channel prefix size 0."},
        {"tempo size 2", one_track({0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1}), "Invalid set tempo size 2."},
        {"SMPTE offset size 4", one_track({0x00, 0xFF, 0x54, 0x04, 0, 0, 0, 0}),
         "Invalid SMPTE offset size 4."},
        {"time signature size 3", one_track({0x00, 0xFF, 0x58, 0x03, 4, 2, 24}),
         "Invalid time signature size 3."},
        {"key signature size 1", one_track({0x00, 0xFF, 0x59, 0x01, 0}), "Invalid key signature size 1."},
        {"8 flats at tick 0", one_track({0x00, 0xFF, 0x59, 0x02, 0xF8, 0x00}),
         "Invalid key signature value -8"},
        {"8 sharps at tick 0", one_track({0x00, 0xFF, 0x59, 0x02, 0x08, 0x00}),
         "Invalid key signature value 8"},
        {"sequence number of 1 byte", one_track({0x00, 0xFF, 0x00, 0x01, 0x05}),
         "bounds: Out of bounds reading size 2 from offset 0/1"},
        {"RIFF not RMID", rmid(riff_chunk("data", small_smf(), true), "WAVE"),
         "Input RIFF file is not of type RMID."},
        {"RMID without data", rmid(riff_chunk("LIST", {1, 2}, true)),
         "No 'data' chunk found in RIFF MIDI file."},
        {"RMID empty", rmid({}), "No 'data' chunk found in RIFF MIDI file."},
        {"RMID size below form type", riff_tiny_size, "No 'data' chunk found in RIFF MIDI file."},
        {"RMID body past end", riff_short_body, "bounds: Out of bounds subsetting size 38 from offset 12/49"},
        {"RMID chunk header cut", rmid({'d', 'a', 't'}),
         "bounds: Out of bounds subsetting size 8 from offset 0/3"},
        {"RMID chunk past body", rmid({'d', 'a', 't', 'a', 9, 0, 0, 0, 1}),
         "bounds: Out of bounds subsetting size 9 from offset 8/9"},
        {"RMID data not MIDI", rmid(riff_chunk("data", {1, 2, 3, 4}, true)),
         "Input file is not a MIDI file."},
    };
    for (const failure_case_t& c : cases)
        EXPECT_EQ(parse_failure(c.file), c.message) << c.name;
}

TEST(MidiReader, FailureKeepsTracksParsedSoFar) {
    bytes_t file =
        cat({smf_header(1, 3), track(end_of_track), track(end_of_track), track({0x00, 0xFF, 0x51, 0x00})});
    reader_t reader{safe_buffer_t(file)};
    EXPECT_THROW(reader.parse(safe_buffer_t(file)), qel::midi::reader_error_t);
    int count = 0;
    for (const track_t* t = reader.first; t; t = t->next)
        count++;
    EXPECT_EQ(count, 2);
}

// Every prefix of a valid file, bare and wrapped, ends in an exception of the
// family or parses; none reads outside the bytes (the sanitizers watch).
TEST(MidiReader, EveryTruncationEndsCleanly) {
    bytes_t smf =
        cat({smf_header(1, 2),
             track(cat({{0x00, 0xFF, 0x03, 0x02, 'h',  'i',  0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
                         0x83, 0x60, 0x90, 0x3C, 0x40, 0x10, 0x3C, 0x00, 0x00, 0xF0, 0x01, 0xF7},
                        end_of_track})),
             track(cat({{0x00, 0xC0, 0x05}, end_of_track}))});
    for (const bytes_t& file : {smf, rmid(riff_chunk("data", smf, true))}) {
        for (size_t n = 0; n < file.size(); n++) {
            bytes_t prefix(file.begin(), file.begin() + n);
            reader_t reader{safe_buffer_t(prefix)};
            EXPECT_THROW(reader.parse(safe_buffer_t(prefix)), qel::string_exception_t) << n;
        }
        parsed_t whole(file);
        EXPECT_EQ(whole.tracks().size(), 2u);
    }
}

// --- sequences ------------------------------------------------------------------------------

TEST(MidiSequence, CursorsHoldEachTracksFirstEvent) {
    bytes_t file = cat({smf_header(1, 3, 96), track(end_of_track),
                        track(cat({{0x83, 0x60, 0x92, 0x40, 0x50}, end_of_track})),
                        track(cat({{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, end_of_track}))});
    parsed_t parsed(file);
    qel::midi::sequence_t sequence(parsed.reader);
    EXPECT_EQ(sequence.division, 96u);
    EXPECT_EQ(sequence.tempo, 1000000u);
    EXPECT_EQ(sequence.ticks, 0u);
    EXPECT_EQ(sequence.elapsed, 0u);
    ASSERT_EQ(sequence.cursors.size(), 3u);

    EXPECT_EQ(sequence.cursors[0].ticks, -1); // only End of Track

    const qel::midi::track_cursor_t& notes = sequence.cursors[1];
    EXPECT_EQ(notes.ticks, 0x1E0);
    EXPECT_EQ(notes.event.status, 0x92);
    EXPECT_EQ(notes.event.data1, 0x40);
    EXPECT_EQ(notes.event.data2, 0x50);
    EXPECT_EQ(notes.reader.running_status, 0x92);
    EXPECT_EQ(notes.reader.data.position, 5u);

    EXPECT_EQ(sequence.cursors[2].ticks, 0);
    EXPECT_EQ(sequence.cursors[2].event.data1, 0x51);
}

TEST(MidiSequence, TempoChangesFoldIntoElapsedTime) {
    parsed_t parsed(cat({smf_header(0, 1, 96), track(end_of_track)}));
    qel::midi::sequence_t sequence(parsed.reader);
    sequence.ticks = 96; // one quarter note at 60 beats per minute
    EXPECT_EQ(sequence.microseconds(), 1000000u);
    sequence.change_tempo(500000);
    EXPECT_EQ(sequence.ticks, 0u);
    EXPECT_EQ(sequence.elapsed, 1000000u);
    sequence.ticks = 48;
    EXPECT_EQ(sequence.microseconds(), 1250000u);
}

} // namespace
