// Standard MIDI Files (formats 0, 1 and 2), bare or wrapped in a RIFF "RMID"
// file: the track descriptions the MCI sequencer shows and plays from, a
// running-status event reader, and the per-track cursors of a sequence being
// played. Nothing is copied: tracks, cursors and payloads are views into the
// file's bytes, which must outlive the reader and every sequence built from it.
#pragma once

#include <cstdint>
#include <vector>

#include "qel/exception.h"
#include "qel/safe_buffer.h"
#include "qel/string.h"

namespace qel::midi {

class reader_error_t : public string_exception_t {
public:
    using string_exception_t::string_exception_t;
    // "Invalid key signature value %d", the value printed signed.
    explicit reader_error_t(int key_signature);
};

// Content flags of a track.
enum : uint32_t {
    has_note_on = 0x1,
    has_lyric = 0x2,
    has_marker = 0x4,
    has_cue_point = 0x8,
    has_smpte_offset = 0x10,
    has_tempo = 0x20,
    has_later_tempo = 0x40, // a tempo event after tick 0
    has_key_signature = 0x80,
    has_later_key_signature = 0x100,
    has_time_signature = 0x200,
    has_later_time_signature = 0x400,
};

// One decoded event.
struct event_t {
    uint32_t delta = 0; // ticks since the track's previous event
    uint8_t status = 0;
    uint8_t data1 = 0; // first data byte; the meta type for FFh; 0 for F0h-FEh
    uint8_t data2 = 0; // second data byte; 0 for C0h-DFh and F0h-FFh
    // F0h-FFh: the event's data bytes. Channel events leave it unchanged.
    safe_buffer_t payload;
};

// Reads a track's events one at a time with running status.
class track_reader_t {
public:
    track_reader_t() = default;
    explicit track_reader_t(safe_buffer_t track) : data(track) {}

    // Reads the next event; false when it is End of Track.
    bool read_event(event_t& event);

    uint8_t running_status = 0;
    safe_buffer_t data;
};

// One track's description.
struct track_t {
    track_t* next = nullptr; // list in file order
    track_t* previous = nullptr;
    safe_buffer_t data; // the "MTrk" chunk's data
    uint32_t flags = 0;
    uint16_t index = 0;           // 0 for the first "MTrk" chunk
    uint16_t sequence_number = 0; // the index unless a sequence-number event sets it
    uint32_t total_ticks = 0;     // sum of the deltas up to End of Track
    float initial_tempo = 60.0f;  // beats per minute, from a tempo event at tick 0
    // Sharps (positive) or flats (negative) times 2, plus 1 for minor.
    int8_t key_signature = 0;
    // Numerator x 10000h + denominator (as a value, low 8 bits); 4/4 by default.
    uint32_t time_signature = 0x40004;
    string_t name;
    string_t copyright;
    string_t instrument;
};

// A parsed file: its header values and the list of its tracks, which the
// reader owns and frees.
class reader_t {
public:
    reader_t() = default;
    explicit reader_t(safe_buffer_t file) : data(file) {}
    reader_t(const reader_t&) = delete;
    reader_t& operator=(const reader_t&) = delete;
    ~reader_t();

    // Reads the file from `buffer` (over the same bytes as `data`) from its
    // position; a RIFF "RMID" file is unwrapped, anything else is parsed as a
    // Standard MIDI File from offset 0.
    void parse(safe_buffer_t buffer);
    // Parses a Standard MIDI File from the buffer's position.
    void parse_smf(safe_buffer_t buffer);
    // Walks one track's events to fill its description.
    void parse_track(track_t& track);

    // Frees every track.
    void clear();

    safe_buffer_t data;
    track_t* first = nullptr;
    track_t* last = nullptr;
    uint16_t track_count = 0; // from the header
    uint16_t division = 0;    // ticks per quarter note
};

// Reads one variable-length quantity (at most four bytes, so at most
// 0FFFFFFFh) and advances the buffer.
uint32_t read_varlen(safe_buffer_t& buffer);

// One track of a sequence being played: its pending event and where reading
// continues.
struct track_cursor_t {
    int32_t ticks = 0; // until the pending event; -1 when the track has ended
    event_t event;
    track_reader_t reader;
};

// A parsed file turned into a playable state. Its tempo starts at 60 beats per
// minute (1,000,000 microseconds per quarter note), not the 500,000 that
// Standard MIDI Files assume, as the player this models did.
class sequence_t {
public:
    explicit sequence_t(const reader_t& reader);

    // The position in microseconds.
    uint64_t microseconds() const { return (division ? ticks * tempo / division : 0) + elapsed; }
    // Folds the ticks played at the old tempo into the microsecond total and
    // takes a new tempo (microseconds per quarter note).
    void change_tempo(uint32_t microseconds_per_quarter);

    uint64_t division = 1;
    uint32_t ticks = 0;       // since the last tempo change
    uint64_t tempo = 1000000; // microseconds per quarter note
    uint64_t elapsed = 0;     // microseconds up to the last tempo change
    std::vector<track_cursor_t> cursors;
};

} // namespace qel::midi
