// The MCI devices of winmm.dll: a sequencer that plays a MIDI file through
// the machine's MIDI device, and the CD-audio device, which drives the
// machine's one CD-audio generator. Commands complete before they return; a
// sequencer's play with MCI_NOTIFY posts MM_MCINOTIFY when it ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "audio/cd_audio.h"
#include "audio/midi.h"
#include "qel/midi_file.h"
#include "qel/string.h"
#include "windows/core/win_constants/multimedia.h"

namespace windows {

// A MIDI file is read whole, up to this many bytes.
inline constexpr uint64_t mci_midi_file_limit = 104857600;
// The two seconds of lead-in before frame 0 of an absolute MSF time.
inline constexpr int64_t mci_lead_in_frames = 150;

class mci_device_t {
public:
    // `name` is the type name, or type name "!" element.
    mci_device_t(uint32_t type, std::u16string_view type_name, std::u16string_view element);
    virtual ~mci_device_t() = default;

    uint32_t type;
    uint8_t left_off = 0;
    uint8_t right_off = 0;
    uint32_t id = 0;
    uint32_t time_format = mci_format_milliseconds;
    uint64_t start_tick = 0; // the host tick the sequencer's play began at
    qel::wstring_t type_name;
    qel::wstring_t element;
    qel::wstring_t name;
    qel::wstring_t alias;
};

class mci_sequencer_file_t final : public mci_device_t {
public:
    explicit mci_sequencer_file_t(std::u16string_view element);

    // The file's bytes; the reader's tracks and the sequence point into them.
    std::vector<uint8_t> file_data;
    std::unique_ptr<qel::midi::reader_t> midi_file;
    // Present while playing.
    std::unique_ptr<qel::midi::sequence_t> sequence;
    // Message bytes on their way to the MIDI generator's parser.
    midi_stream_t midi_queue;
    // Song time in microseconds: where a play without a start begins (set
    // by seek and by a play that stopped at its end point), where the
    // current play began, and where it ends (~0: the end of the song).
    uint64_t position_us = 0;
    uint64_t play_from_us = 0;
    uint64_t play_to_us = ~uint64_t(0);
    // The window told by MM_MCINOTIFY when the current play ends; 0 for none.
    uint32_t notify_window = 0;
};

class mci_cdaudio_t final : public mci_device_t {
public:
    mci_cdaudio_t();

    // The machine's generator (not owned), shared with MSCDEX.
    cdda_generator_t* generator = nullptr;
};

// The device type of an exact, case-sensitive type name; 0 for any other.
uint32_t mci_device_type_from_name(std::u16string_view name);
// ASCII letters to lower case: names, keywords and keys of mci_names.
qel::wstring_t mci_fold(std::u16string_view text);
// The tokens of a command string: blanks between them skipped, a quoted token
// running to its closing quote (an unclosed one ends the scan and is
// dropped), any other to the next space; each without its outer quotes and
// folded to lower case.
std::vector<qel::wstring_t> mci_string_tokens(std::u16string_view text);

// The MCI packings: MSF minutes, seconds, frames in bytes 0-2; TMSF the track
// in byte 0 and minutes, seconds, frames in bytes 1-3.
uint32_t mci_msf(int64_t frames);
uint32_t mci_tmsf(uint32_t track, int64_t frames);
// A CD frame as an MCI time in `format` over the disc's track list (entry k
// starts track k + 1, the last entry the end of the disc): MSF (absolute,
// with the lead-in) for MSF, and for TMSF too when `msf_only`; 0 for other
// formats and for a disc without tracks.
uint32_t mci_to_time(uint32_t format, const cdda_track_list_t& tracks, int64_t frame, bool msf_only);
// An MCI time in `format` as a frame, kept within [0, the end of the disc].
uint32_t mci_from_time(uint32_t format, const cdda_track_list_t& tracks, uint32_t value);

// The sequencer's clock and event pump over one sequence: sends every event
// due at `elapsed` microseconds of the song into `out` (channel messages
// whole; a system-exclusive event as F0h, its data, F7h). False when every
// track has ended; otherwise `next` is the song time of the next event. A
// track whose data prove broken (a short tempo event, no end of track) ends
// there; the others play on.
bool mci_sequence_advance(qel::midi::sequence_t& sequence, uint64_t elapsed, midi_stream_t& out,
                          uint64_t& next);
// Moves a sequence on to `target` microseconds of song time without sending
// anything: tempo changes apply, every other event due before `target` is
// dropped. Returns the song time reached, which is the song's length when it
// ends first.
uint64_t mci_sequence_skip(qel::midi::sequence_t& sequence, uint64_t target);
// A fresh sequence of a parsed file at the tempo a song has before its first
// tempo event, 500,000 microseconds per quarter note.
std::unique_ptr<qel::midi::sequence_t> mci_new_sequence(const qel::midi::reader_t& file);

} // namespace windows
