/*
 * Reads a Standard MIDI File, either bare or wrapped in a RIFF RMID container, into a doubly
 * linked list of tracks, and prepares cursors for playing them. parse strips any RIFF wrapper and
 * hands the SMF bytes to parse_smf. parse_smf checks the header, cuts each MTrk chunk into a
 * track_t, scans it with parse_track and appends it to reader_t's first/last list.
 * track_reader_t::read_event decodes one event per call and keeps running status between calls.
 * sequence_t builds one cursor per track from that list, while reader_t keeps ownership of the
 * tracks and frees them in clear.
 */
#include "qel/midi_file.h"

#include <cstring>
#include <memory>

namespace qel::midi {

namespace {

// Big-endian read done by swapping a little-endian one: the bytes 00 00 00 06 read as 0x06000000
// and swap to 6.
uint32_t next_u32be(safe_buffer_t& buffer) {
    return __builtin_bswap32(buffer.next_u32le());
}

// Takes the next four bytes and tells whether they are `tag`.
bool next_tag_is(safe_buffer_t& buffer, const char* tag) {
    // The position moves four bytes whether or not the tag matches, so a caller that falls back
    // must reset it, as parse does.
    safe_buffer_t bytes = buffer.subset(buffer.position, 4);
    buffer.position += 4;
    return std::memcmp(bytes.data, tag, 4) == 0;
}

} // namespace

// Formats the out-of-range sharps/flats count into the message.
reader_error_t::reader_error_t(int key_signature)
    : string_exception_t("Invalid key signature value %d", key_signature) {}

// MIDI variable-length quantity: seven bits per byte, high bit set on every byte except the last.
// For example, 81 00 gives (1 << 7) | 0 = 128. A fourth byte with its high bit still set throws.
uint32_t read_varlen(safe_buffer_t& buffer) {
    uint32_t value = 0;
    for (int i = 0; i < 4; i++) {
        uint8_t byte = buffer.next_u8();
        value = (value << 7) | (byte & 0x7F);
        if (!(byte & 0x80)) return value;
    }
    throw reader_error_t("Invalid variable length field");
}

bool track_reader_t::read_event(event_t& event) {
    event.delta = read_varlen(data);
    // A byte with the high bit set becomes the new running status; a data byte is pushed back so
    // that this event reuses the previous status.
    uint8_t byte = data.next_u8();
    if (byte >= 0x80)
        running_status = byte;
    else
        data.skip(-1); // the byte is the first data byte of a running-status event
    uint8_t status = running_status;
    event.status = status;

    // System and meta events carry a length-prefixed payload; only 0xFF has a type byte in data1.
    // The method returns false at end of track (meta type 0x2F).
    if (status >= 0xF0) {
        event.data1 = status == 0xFF ? data.next_u8() : 0;
        event.data2 = 0;
        uint32_t size = read_varlen(data);
        event.payload = data.subset(data.position, size);
        data.position += size;
        return event.data1 != 0x2F;
    }
    event.data1 = data.next_u8();
    // Statuses 0xC0 to 0xDF have a single data byte; every other channel status has two.
    event.data2 = (status >= 0xC0 && status <= 0xDF) ? 0 : data.next_u8();
    return true;
}

reader_t::~reader_t() {
    clear();
}

void reader_t::clear() {
    // Iteratively: a file may hold tens of thousands of tracks, too many for
    // a recursive teardown.
    for (track_t* track = first; track;) {
        // The next pointer is saved before the delete, because the node holding it is gone
        // afterwards.
        track_t* next = track->next;
        delete track;
        track = next;
    }
    // This leaves the list empty, so a later parse starts a fresh one instead of appending to
    // freed nodes.
    first = last = nullptr;
}

void reader_t::parse(safe_buffer_t buffer) {
    if (!next_tag_is(buffer, "RIFF")) {
        buffer.position = 0;
        parse_smf(buffer);
        return;
    }
    uint32_t riff_size = buffer.next_u32le();
    if (!next_tag_is(buffer, "RMID")) throw reader_error_t("Input RIFF file is not of type RMID.");
    // The size counts the form type; a size too small for it leaves no body.
    uint64_t body_size = riff_size >= 4 ? riff_size - 4 : 0;
    safe_buffer_t body = buffer.subset(buffer.position, body_size);

    uint64_t at = 0;
    // at is measured from the body start; each chunk header is a four-byte tag followed by a
    // little-endian size. An odd chunk of size 5 at 0 puts the next header at 8 + 5 + 1 = 14.
    while (at < body.size()) {
        safe_buffer_t head = body.subset(at, 8);
        uint32_t size = head.read_u32le(4);
        safe_buffer_t chunk = body.subset(at + 8, size);
        if (std::memcmp(head.data, "data", 4) == 0) {
            parse_smf(chunk);
            return;
        }
        // RIFF keeps chunks at even offsets: an odd-sized chunk is followed
        // by a pad byte that its size does not count.
        at += 8 + uint64_t(size) + (size & 1);
    }
    throw reader_error_t("No 'data' chunk found in RIFF MIDI file.");
}

void reader_t::parse_smf(safe_buffer_t buffer) {
    if (!next_tag_is(buffer, "MThd")) throw reader_error_t("Input file is not a MIDI file.");
    // The header chunk must be exactly 6 bytes: format, track count and division.
    if (next_u32be(buffer) != 6) throw reader_error_t("Invalid MIDI file header.");
    uint16_t format = buffer.next_u16be();
    if (format > 2) throw reader_error_t("Invalid MIDI file header.");
    track_count = buffer.next_u16be();
    if (format == 0 && track_count != 1) throw reader_error_t("MIDI format 0 expects exactly one track.");
    // Division is ticks per quarter note; the high bit would mean SMPTE timing instead.
    division = buffer.next_u16be();
    if (division & 0x8000) throw reader_error_t("SMPTE timecode time division not supported.");
    if (division == 0) throw reader_error_t("Invalid time divisor of 0.");

    for (uint16_t i = 0; i < track_count; i++) {
        if (!next_tag_is(buffer, "MTrk")) throw reader_error_t("Invalid MIDI track header.");
        uint32_t size = next_u32be(buffer);
        safe_buffer_t bytes = buffer.subset(buffer.position, size);
        // The position moves past the whole chunk, so a track need not be read to its end before
        // the next one is found.
        buffer.position += size;

        // The unique_ptr frees the track if parse_track throws; only tracks already linked stay in
        // the list.
        auto track = std::make_unique<track_t>();
        track->data = bytes;
        track->index = i;
        track->sequence_number = i;
        parse_track(*track);

        track->previous = last;
        if (last)
            last->next = track.get();
        else
            first = track.get();
        last = track.release();
    }
}

void reader_t::parse_track(track_t& track) {
    track_reader_t reader(track.data);
    event_t event;
    // Cumulative tick of the event; total_ticks gets the same sum.
    uint64_t tick = 0; // 64 bits, so that "after tick 0" cannot wrap back to 0
    for (;;) {
        bool more = reader.read_event(event);
        tick += event.delta;
        track.total_ticks += event.delta;
        // Meta events at tick 0 set initial values; later ones only raise their "later" flag.
        bool later = tick != 0;

        if (event.status >= 0x90 && event.status <= 0x9F) track.flags |= has_note_on;
        if (event.status == 0xFF) {
            safe_buffer_t payload = event.payload;
            int32_t size = int32_t(payload.size());
            const uint8_t* p = payload.data;
            switch (event.data1) {
            // A sequence-number meta event replaces the default, which is the track index.
            case 0x00: track.sequence_number = payload.next_u16be(); break;
            case 0x02:
                if (track.copyright.empty()) payload.read_string(0, track.copyright, payload.size());
                break;
            case 0x03:
                if (track.name.empty()) payload.read_string(0, track.name, payload.size());
                break;
            case 0x04:
                if (track.instrument.empty()) payload.read_string(0, track.instrument, payload.size());
                break;
            case 0x05: track.flags |= has_lyric; break;
            case 0x06: track.flags |= has_marker; break;
            case 0x07: track.flags |= has_cue_point; break;
            case 0x20:
                if (size == 0) throw reader_error_t("Invalid channel prefix size %d.", size);
                break;
            case 0x51: {
                if (size < 3) throw reader_error_t("Invalid set tempo size %d.", size);
                track.flags |= has_tempo | (later ? has_later_tempo : 0);
                // Tempo is in microseconds per quarter note, stored as three big-endian bytes:
                // 500000 gives 60000000 / 500000 = 120 beats per minute.
                uint32_t value = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
                if (!later && value != 0) track.initial_tempo = 60000000.0f / float(value);
                break;
            }
            case 0x54:
                if (size < 5) throw reader_error_t("Invalid SMPTE offset size %d.", size);
                track.flags |= has_smpte_offset;
                break;
            case 0x58:
                if (size < 4) throw reader_error_t("Invalid time signature size %d.", size);
                track.flags |= has_time_signature | (later ? has_later_time_signature : 0);
                if (!later) {
                    // The denominator is stored as a power of two and kept to
                    // 8 bits; exponents of 8 and more give 0 (and would be
                    // shifts past the value's width).
                    uint32_t denominator = p[1] < 8 ? (1u << p[1]) & 0xFF : 0;
                    // Numerator in bits 16 and up, denominator in the low byte; 6/8 (p[0]=6,
                    // p[1]=3) gives 0x00060008.
                    track.time_signature = (uint32_t(p[0]) << 16) | denominator;
                }
                break;
            case 0x59:
                if (size < 2) throw reader_error_t("Invalid key signature size %d.", size);
                track.flags |= has_key_signature | (later ? has_later_key_signature : 0);
                if (!later) {
                    int sharps = int8_t(p[0]);
                    if (sharps < -7 || sharps > 7) throw reader_error_t(sharps);
                    // Sharps (negative for flats) are doubled and the minor bit from p[1] is
                    // added: two flats minor gives -4 + 1 = -3.
                    track.key_signature = int8_t(sharps * 2 + (p[1] & 1));
                }
                break;
            default: break;
            }
        }
        // The last event is still scanned before the method returns.
        if (!more) return;
    }
}

sequence_t::sequence_t(const reader_t& reader) : division(reader.division) {
    for (const track_t* track = reader.first; track; track = track->next) {
        track_cursor_t cursor;
        cursor.reader = track_reader_t(track->data);
        bool more = cursor.reader.read_event(cursor.event);
        // Ticks until the cursor's first event, or -1 when that first event already ends the
        // track.
        cursor.ticks = more ? int32_t(cursor.event.delta) : -1;
        cursors.push_back(cursor);
    }
}

void sequence_t::change_tempo(uint32_t microseconds_per_quarter) {
    // elapsed is taken before ticks and tempo are reset, so the microseconds counted so far still
    // use the old tempo.
    elapsed = microseconds();
    ticks = 0;
    tempo = microseconds_per_quarter;
}

} // namespace qel::midi
