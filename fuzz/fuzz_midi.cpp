// libFuzzer target for the MIDI file reader and the sequence cursors.
//
// Any input either parses or ends in an exception of the library's family;
// the sanitizers catch reads outside the input, overflows and leaks. A file
// that parses has been walked to every track's End of Track already, so
// playing it through its cursors, event by event, must reach each track's end
// without an exception, and the ticks must add up to the track's total.
//
// The starting inputs in corpus/midi are small files written by a short
// Python script: a format 0 and a format 1 file with header meta events,
// system exclusive, running status and every channel-event size, and the
// format 1 file wrapped in RMID after an odd-sized "LIST" chunk with its pad
// byte.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "qel/midi_file.h"
#include "qel/safe_buffer.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_midi: %s\n", what);
    std::abort();
}

void play(const qel::midi::reader_t& reader) {
    qel::midi::sequence_t sequence(reader);
    const qel::midi::track_t* track = reader.first;
    for (qel::midi::track_cursor_t& cursor : sequence.cursors) {
        uint32_t ticks = cursor.event.delta;
        bool more = cursor.ticks >= 0;
        try {
            while (more) {
                more = cursor.reader.read_event(cursor.event);
                ticks += cursor.event.delta;
            }
        } catch (const qel::string_exception_t&) {
            fail("a parsed track does not play to its end");
        }
        if (ticks != track->total_ticks) fail("played ticks differ from the track's total");
        track = track->next;
    }
    if (track) fail("fewer cursors than tracks");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    safe_buffer_t file(data, size);
    qel::midi::reader_t reader(file);
    try {
        reader.parse(file);
    } catch (const qel::string_exception_t&) {
        return 0;
    }
    play(reader);
    return 0;
}
