// The MCI sequencer's clock: a sequence's song time in microseconds is
// base + ticks x tempo / division, and every event whose time has come is
// sent in one pass, all tracks advancing together by the smallest delta.
#include <algorithm>

#include "qel/exception.h"
#include "windows/services/mci.h"

namespace windows {

namespace {

constexpr int32_t track_ended = -1;
constexpr uint8_t meta_event = 0xFF;
constexpr uint8_t meta_tempo = 0x51;
// Before 32-bit tick counts wrap, the ticks played are folded into the
// microsecond base, as a tempo change does.
constexpr uint32_t tick_fold_threshold = 0x80000000;

void send_event(const qel::midi::event_t& event, midi_stream_t& out) {
    std::deque<uint8_t>& bytes = out.bytes;
    const uint8_t status = event.status;
    if (status == 0xF0) {
        // A system-exclusive message goes whole, so that set-up messages
        // (MT-32 patches and the like) arrive as the file holds them.
        bytes.push_back(0xF0);
        safe_buffer_t payload = event.payload;
        for (uint64_t i = 0; i < payload.size(); ++i)
            bytes.push_back(payload.read_u8(i));
        if (payload.size() == 0 || payload.read_u8(payload.size() - 1) != 0xF7) bytes.push_back(0xF7);
        return;
    }
    if (status == 0xF7) {
        // An escape: its bytes go out as they are.
        safe_buffer_t payload = event.payload;
        for (uint64_t i = 0; i < payload.size(); ++i)
            bytes.push_back(payload.read_u8(i));
        return;
    }
    if (status >= 0xF0) return; // nothing a file sends to a synthesiser
    bytes.push_back(status);
    bytes.push_back(event.data1);
    if (status < 0xC0 || status > 0xDF) bytes.push_back(event.data2);
}

// Plays the track's due events (those with no delta left) and reads on.
void play_due_events(qel::midi::sequence_t& sequence, qel::midi::track_cursor_t& cursor, midi_stream_t& out) {
    try {
        while (cursor.ticks == 0) {
            const qel::midi::event_t& event = cursor.event;
            if (event.status == meta_event) {
                if (event.data1 == meta_tempo) {
                    safe_buffer_t data = event.payload;
                    if (data.size() < 3)
                        throw qel::safe_buffer_error_t("Out of bounds copying size %d from offset %d/%d", 3,
                                                       0, int(data.size()));
                    sequence.change_tempo(uint32_t(data.read_u8(0)) << 16 | uint32_t(data.read_u8(1)) << 8 |
                                          data.read_u8(2));
                }
            } else {
                send_event(event, out);
            }
            // The end-of-track event is never played: it only ends the track.
            cursor.ticks = cursor.reader.read_event(cursor.event) ? int32_t(cursor.event.delta) : track_ended;
        }
    } catch (const qel::string_exception_t&) {
        // Broken track data: this track ends here, the others play on.
        cursor.ticks = track_ended;
    }
}

} // namespace

std::unique_ptr<qel::midi::sequence_t> mci_new_sequence(const qel::midi::reader_t& file) {
    auto sequence = std::make_unique<qel::midi::sequence_t>(file);
    sequence->tempo = 500000;
    return sequence;
}

uint64_t mci_sequence_skip(qel::midi::sequence_t& sequence, uint64_t target) {
    // Events due exactly at the target are left for the play that starts there.
    // One event time at a time, so that the dropped bytes never pile up.
    if (target == 0) return 0;
    uint64_t at = 0, next = 0;
    midi_stream_t dropped;
    while (mci_sequence_advance(sequence, std::min(at, target - 1), dropped, next)) {
        dropped.bytes.clear();
        if (next >= target) return target;
        at = next;
    }
    return sequence.microseconds();
}

bool mci_sequence_advance(qel::midi::sequence_t& sequence, uint64_t elapsed, midi_stream_t& out,
                          uint64_t& next) {
    // A division of 0 cannot be timed; the reader refuses such files, and a
    // sequence that has one anyway is over.
    if (sequence.division == 0) return false;
    for (;;) {
        const uint64_t time = sequence.microseconds();
        bool any = false;
        for (const qel::midi::track_cursor_t& cursor : sequence.cursors)
            any |= cursor.ticks != track_ended;
        if (!any) return false;
        if (time > elapsed) {
            next = time;
            return true;
        }
        for (qel::midi::track_cursor_t& cursor : sequence.cursors)
            play_due_events(sequence, cursor, out);
        uint32_t step = 0xFFFFFFFF;
        for (const qel::midi::track_cursor_t& cursor : sequence.cursors)
            if (cursor.ticks != track_ended) step = std::min(step, uint32_t(cursor.ticks));
        if (step == 0xFFFFFFFF) continue; // every track ended in this pass
        for (qel::midi::track_cursor_t& cursor : sequence.cursors)
            if (cursor.ticks != track_ended) cursor.ticks -= int32_t(step);
        if (sequence.ticks >= tick_fold_threshold) sequence.change_tempo(uint32_t(sequence.tempo));
        sequence.ticks += step;
    }
}

} // namespace windows
