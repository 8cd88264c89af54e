// The MCI commands of winmm.dll (mciSendCommand, mciSendString): open, close,
// play, stop, set and status over the process's sequencers and its CD-audio
// device, and the sequencers' pass of the internal timer thread.
//
// The CD-audio device keeps no play state of its own: playing, paused and the
// position belong to the machine's generator, which MSCDEX drives too.
#include <algorithm>
#include <memory>

#include "filesystem/collection.h"
#include "host/os_interface.h"
#include "i386/i386.h"
#include "machine/mpu401.h"
#include "machine/system.h"
#include "qel/exception.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_strings.h"
#include "windows/core/internal_module.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"
#include "windows/core/win_constants/multimedia.h"
#include "windows/kernel/file_services.h"
#include "windows/kernel/kernel_api.h"
#include "windows/kernel/profiles.h"
#include "windows/services/mci.h"
#include "windows/services/winmm_api.h"
#include "windows/services/winmm_state.h"
#include "windows/user/user_api.h"

namespace windows {

namespace {

// The `to` value that means no end point was given: mci_play turns it into the largest 64-bit
// microsecond count for a sequencer, or into the start of the last track record for a CD.
constexpr uint32_t play_to_end = 0xFFFFFFFF;
constexpr uint64_t microseconds_per_second = 1000000;
constexpr uint64_t microseconds_per_millisecond = 1000;

// Turns UTF-16 device names and tokens into the narrow text that the fatal_report messages print
// with %s.
qel::string_t utf8(const qel::wstring_t& text) {
    qel::string_t out;
    out.assign_utf16_string(text);
    return out;
}

// a x b / c without overflow for a x b past 64 bits; rounded up with `up`.
uint64_t scale(uint64_t a, uint64_t b, uint64_t c, bool up = false) {
    // The product is taken in 128 bits, so a tick count near 2^60 times 1000000 is still exact
    // before the division.
    const unsigned __int128 product = (unsigned __int128)a * b;
    // Adding c - 1 before the division rounds up: scale(1, 3, 2, true) is (3 + 1) / 2 = 2, where
    // plain division gives 1. c must not be 0; the callers check ticks_per_second or pass a
    // constant.
    const unsigned __int128 result = (product + (up ? c - 1 : 0)) / c;
    // A quotient past 64 bits saturates at the largest uint64_t instead of wrapping.
    return result > ~uint64_t(0) ? ~uint64_t(0) : uint64_t(result);
}

// A sequencer's song length in microseconds: a fresh sequence run to its end.
uint64_t song_length_us(const mci_sequencer_file_t& sequencer) {
    // A device whose file was never parsed has length 0.
    if (!sequencer.midi_file) return 0;
    // A new sequence is used, not the playing one, so measuring never moves a play; a skip by the
    // largest count runs to the song's end, and its return is taken as the length.
    auto sequence = mci_new_sequence(*sequencer.midi_file);
    return mci_sequence_skip(*sequence, ~uint64_t(0));
}

// Where a sequencer is in its song, in microseconds.
uint64_t sequencer_position_us(const mci_sequencer_file_t& sequencer, uint64_t now,
                               uint64_t ticks_per_second) {
    // When no sequence is playing, or there is no tick rate, the answer is the stored position
    // that seek, an end point or the song's end left.
    if (!sequencer.sequence || !ticks_per_second) return sequencer.position_us;
    // Host ticks since the play began, in microseconds; a clock behind start_tick counts as 0.
    // E.g. 500 ticks at 1000 ticks per second give 500000.
    const uint64_t played = scale(now >= sequencer.start_tick ? now - sequencer.start_tick : 0,
                                  microseconds_per_second, ticks_per_second);
    // Offset by the play's start and capped at its end point: a play from 2000 ms that has run 500
    // ms reports 2500 ms.
    return std::min(sequencer.play_from_us + played, sequencer.play_to_us);
}

// Both channels' volumes become one generator event; a channel switched off through MCI_SET audio
// counts as 0.
uint64_t volume_pair_event(const mci_device_t& device, const std::array<uint16_t, 2>& volume) {
    return cdda_volume_event(device.left_off ? 0 : volume[0], device.right_off ? 0 : volume[1]);
}

// The host-side body of a sequencer's open: the file read whole (at most
// 100 MiB) through the mount table and parsed.
uint32_t load_midi_file_task(mci_sequencer_file_t& device, filesystem_collection_t* mounts,
                             const vpath_t& path) {
    // Without a mount table, file_data stays empty and the open reports file not found.
    if (mounts) device.file_data = mounts->load_file(path, mci_midi_file_limit);
    // An empty file gives the same error as a missing one.
    if (device.file_data.empty()) return mcierr_file_not_found;
    try {
        // midi_file is set only after the parse succeeds, so a device whose parse threw
        // string_exception_t has none and gets invalid file.
        auto file = std::make_unique<qel::midi::reader_t>(safe_buffer_t(device.file_data));
        file->parse(safe_buffer_t(device.file_data));
        device.midi_file = std::move(file);
    } catch (const qel::string_exception_t&) {
        return mcierr_invalid_file;
    }
    return 0;
}

} // namespace

// --- Devices ----------------------------------------------------------------------------------

mci_device_t* mci_device(windows_process_t& process, uint32_t id) {
    // The map is keyed by 16-bit ids, so the upper word of `id` is ignored; an unknown id gives
    // nullptr.
    auto found = process.winmm_state->mci_devices.find(uint16_t(id));
    return found == process.winmm_state->mci_devices.end() ? nullptr : found->second.get();
}

// On any error `id` stays 0 and nothing is registered. A type of 0 means the element's extension
// decides.
uint32_t mci_open(windows_process_t& process, uint32_t type, const qel::wstring_t& element,
                  const qel::wstring_t& alias, uint32_t& id) {
    id = 0;
    if (type == 0) {
        if (element.empty()) return mcierr_invalid_device_name;
        // With no dot, the whole element is taken as the extension, so "music" fails while
        // "SONG.MID" folds to "mid" and opens a sequencer.
        const size_t dot = element.rfind(u'.');
        const qel::wstring_t extension =
            mci_fold(dot == qel::wstring_t::npos ? std::u16string_view(element)
                                                 : std::u16string_view(element).substr(dot + 1));
        if (extension == u"mid")
            type = mci_devtype_sequencer;
        else if (extension == u"wav")
            type = mci_devtype_waveaudio;
        else
            return mcierr_invalid_device_name;
    }
    // The checks run in this order: file name, alias in use (compared folded against every
    // registered name), then a sequencer's required alias.
    if (type == mci_devtype_sequencer && element.empty()) return mcierr_filename_required;
    if (!alias.empty() && process.winmm_state->mci_names.count(mci_fold(alias)))
        return mcierr_duplicate_alias;
    if (type == mci_devtype_sequencer && alias.empty()) return mcierr_new_requires_alias;

    std::shared_ptr<mci_device_t> device;
    // Only sequencers and CD audio get a device; any other type, wave audio from a ".wav" element
    // included, ends in invalid device name.
    if (type == mci_devtype_sequencer) {
        auto sequencer = std::make_shared<mci_sequencer_file_t>(element);
        filesystem_collection_t* mounts = file_services::mount_table(process);
        const vpath_t path = make_full_path(process, element);
        // The worker fills the device, which no map holds until it is done.
        const uint32_t error = run_host_call(process, "mciSendString(open)", [sequencer, mounts, path]() {
            return load_midi_file_task(*sequencer, mounts, path);
        });
        if (error) return error;
        device = std::move(sequencer);
    } else if (type == mci_devtype_cd_audio) {
        // One CD-audio device at a time: a second open is the first one.
        if (auto found = process.winmm_state->mci_names.find(u"cdaudio");
            found != process.winmm_state->mci_names.end()) {
            id = found->second;
            return 0;
        }
        auto cd = std::make_shared<mci_cdaudio_t>();
        // Without a system the device has no generator, and play, stop and status then behave as
        // if there were no disc.
        if (process.system) cd->generator = &process.system->cd_audio();
        device = std::move(cd);
    } else {
        return mcierr_invalid_device_name;
    }

    // Ids come from next_mci_device in order, and closing never lowers it.
    id = process.winmm_state->next_mci_device++;
    device->id = id;
    device->alias = alias;
    // Every key is folded and maps to the id: the alias, and then either the element and the
    // device name, or the type name when no element was given. A later open with the same element
    // replaces the entry.
    if (!alias.empty()) process.winmm_state->mci_names[mci_fold(alias)] = uint16_t(id);
    if (!element.empty()) {
        process.winmm_state->mci_names[mci_fold(element)] = uint16_t(id);
        process.winmm_state->mci_names[mci_fold(device->name)] = uint16_t(id);
    } else {
        process.winmm_state->mci_names[mci_fold(device->type_name)] = uint16_t(id);
    }
    // From here the map's shared pointer owns the device.
    process.winmm_state->mci_devices[uint16_t(id)] = std::move(device);
    return 0;
}

uint32_t mci_close(windows_process_t& process, mci_device_t& device) {
    // A CD that plays goes on playing: the device stays open with it.
    if (auto* cd = dynamic_cast<mci_cdaudio_t*>(&device); cd && cd->generator && cd->generator->is_playing())
        return 0;
    // Stopping comes first, so a playing sequencer posts its aborted notification and silences its
    // notes before the device is destroyed.
    mci_stop(process, device);
    const uint16_t id = uint16_t(device.id);
    // Only removes a name that still maps to this device, so a key taken over by a later open is
    // left alone.
    auto erase_if_ours = [&](const qel::wstring_t& key) {
        auto found = process.winmm_state->mci_names.find(mci_fold(key));
        if (found != process.winmm_state->mci_names.end() && found->second == id)
            process.winmm_state->mci_names.erase(found);
    };
    erase_if_ours(device.type_name);
    // The alias is removed without the id check; open refuses duplicate aliases.
    if (!device.alias.empty()) process.winmm_state->mci_names.erase(mci_fold(device.alias));
    if (!device.element.empty()) {
        process.winmm_state->mci_names.erase(mci_fold(device.element));
        process.winmm_state->mci_names.erase(mci_fold(device.name));
    }
    // Last: this destroys `device`.
    process.winmm_state->mci_devices.erase(id);
    return 0;
}

uint32_t mci_play(windows_process_t& process, mci_device_t& device, uint32_t from, uint32_t to) {
    if (auto* sequencer = dynamic_cast<mci_sequencer_file_t*>(&device)) {
        // Times in milliseconds, the one format a sequencer takes. From 0 is
        // the position that seek (or a play stopped at its end point) left.
        if (!sequencer->midi_file) return mcierr_invalid_file;
        // Milliseconds become microseconds: from 1500 gives 1500000. A `from` of 0 uses the stored
        // position.
        const uint64_t start = from ? from * microseconds_per_millisecond : sequencer->position_us;
        const uint64_t end = to == play_to_end ? ~uint64_t(0) : to * microseconds_per_millisecond;
        // The length costs a pass over the song: only a play between points needs it.
        if (start || end != ~uint64_t(0)) {
            const uint64_t length = song_length_us(*sequencer);
            // E.g. for a 60000 ms song, from 70000 fails, and so does to 30000 with from 40000.
            if (start > length || (end != ~uint64_t(0) && (end > length || end < start)))
                return mcierr_outofrange;
        }
        // A new sequence is skipped forward from the song's top to `start`; any earlier sequence
        // is replaced, and with it the earlier play.
        sequencer->sequence = mci_new_sequence(*sequencer->midi_file);
        mci_sequence_skip(*sequencer->sequence, start);
        sequencer->play_from_us = start;
        sequencer->play_to_us = end;
        // The queue is emptied so that bytes left by an earlier play are not sent.
        sequencer->midi_queue = midi_stream_t();
        // start_tick and play_from_us together give the position that status and the timer pass
        // compute.
        sequencer->start_tick = process.system && process.system->host ? process.system->host->now() : 0;
        // The timer thread's pass is what sends the sequence's events, so it must exist before the
        // play counts as started.
        start_timer_thread(process);
        // The first events go out at once.
        if (thread_t* thread = process.winmm_state->timer_thread.get(); thread && process.machine) {
            thread->wake();
            process.machine->set_current_thread(thread->handle);
        }
        return 0;
    }
    if (auto* cd = dynamic_cast<mci_cdaudio_t*>(&device)) {
        // A device without a generator, or without tracks, reports success and plays nothing.
        if (!cd->generator) return 0;
        const cdda_track_list_t tracks = cd->generator->tracks();
        if (tracks.empty()) return 0; // no disc: nothing to play
        // Without `from`, play starts at the generator's current sector, so a play after stop
        // resumes where the pause left it.
        const uint32_t start =
            from ? mci_from_time(cd->time_format, tracks, from) : cd->generator->current_sector();
        // Without `to`, the end is the start of the last track record, which marks the end of the
        // last track.
        const uint32_t end =
            to == play_to_end ? tracks.back().start : mci_from_time(cd->time_format, tracks, to);
        // Both points are converted from the device's time format to sectors, and the length is
        // their difference.
        cd->generator->play(start, end - start);
        // The volume is sent again on every play, with the device's channel switches applied.
        cd->generator->post_event(volume_pair_event(*cd, process.winmm_state->playback_volume));
        return 0;
    }
    // Any other kind of device stops the machine.
    fatal_report(process.machine, "mci_play: Don't know how to play %s", utf8(device.name).c_str());
}

uint32_t mci_stop(windows_process_t& process, mci_device_t& device) {
    if (auto* sequencer = dynamic_cast<mci_sequencer_file_t*>(&device)) {
        // Notes are silenced only when a play is running, so notes still sounding at a stop do not
        // hang.
        if (sequencer->sequence && process.system && process.system->midi)
            process.system->midi->generator.all_notes_off();
        // The window is cleared either way, so a stopped play never posts a later notification.
        if (sequencer->sequence && sequencer->notify_window)
            PostMessageA(process, sequencer->notify_window, mm_mcinotify, mci_notify_aborted, sequencer->id);
        sequencer->notify_window = 0;
        // Dropping the sequence is what marks the play stopped. position_us is not updated, so a
        // later play without `from` starts from the position that seek or an end point stored, not
        // from where the stop came.
        sequencer->sequence.reset();
        return 0;
    }
    if (auto* cd = dynamic_cast<mci_cdaudio_t*>(&device)) {
        // A CD stop is a pause of the generator; the position stays on the generator for the next
        // play.
        if (cd->generator && cd->generator->is_playing()) cd->generator->pause();
        return 0;
    }
    fatal_report(process.machine, "mci_stop: Don't know how to stop %s", utf8(device.name).c_str());
}

uint32_t mci_STATUS(windows_process_t& process, mci_device_t& device, uint32_t flags, uint32_t item,
                    uint32_t track, uint32_t& value) {
    value = 0;
    if (auto* sequencer = dynamic_cast<mci_sequencer_file_t*>(&device)) {
        // With no host, both are 0, and a zero tick rate makes the position the stored one.
        const uint64_t now = process.system && process.system->host ? process.system->host->now() : 0;
        const uint64_t tps = process.system && process.system->host ? process.system->tick_frequency : 0;
        switch (item) {
        case mci_status_length:
            // The length is measured on every call, at the cost of a pass over the song.
            value = uint32_t(song_length_us(*sequencer) / microseconds_per_millisecond);
            return 0;
        case mci_status_position:
            value = uint32_t(sequencer_position_us(*sequencer, now, tps) / microseconds_per_millisecond);
            return 0;
        // The mode is play while a sequence exists, and stop otherwise.
        case mci_status_mode: value = sequencer->sequence ? mci_mode_play : mci_mode_stop; return 0;
        case mci_status_media_present:
        case mci_status_ready: value = 1; return 0;
        case mci_status_time_format: value = sequencer->time_format; return 0;
        default: fatal_report(process.machine, "mci_STATUS called for unknown function %Xh", item);
        }
    }
    auto* cd = dynamic_cast<mci_cdaudio_t*>(&device);
    if (!cd) fatal_report(process.machine, "mci_STATUS called for unknown device type");
    // Without a generator the list is empty, and the device then reports 0 tracks and no media.
    const cdda_track_list_t tracks = cd->generator ? cd->generator->tracks() : cdda_track_list_t();
    // n records give n - 1 tracks; without a disc there are none.
    const uint32_t count = tracks.empty() ? 0 : uint32_t(tracks.size() - 1) & 0xFF;
    const bool by_track = (flags & mci_track) != 0;
    // Tracks are numbered from 1, so with no disc no track is in range.
    const bool in_range = track >= 1 && track <= count;
    const uint32_t format = cd->time_format;
    // The start is made signed so that differences between records cannot wrap.
    auto start_of = [&](uint32_t record) { return int64_t(tracks[record].start); };
    // A frame count, less mci_lead_in_frames, converted to the device's time format.
    auto length = [&](int64_t frames) {
        return mci_to_time(format, tracks, frames - mci_lead_in_frames, true);
    };
    auto current = [&]() -> uint32_t { return cd->generator ? cd->generator->current_sector() : 0; };

    switch (item) {
    case mci_status_length:
        if (by_track) {
            if (!in_range) return mcierr_outofrange;
            // Track t runs from record t - 1 to record t: track 1 is the span between records 0
            // and 1.
            value = length(start_of(track) - start_of(track - 1));
        } else if (count) {
            // The whole disc runs from the first record to the last one.
            value = length(start_of(count) - start_of(0));
        }
        return 0;
    case mci_status_position:
        if (by_track) {
            // Track t starts at record t - 1; track count + 1 gives the last record, the end of
            // the disc.
            if (in_range)
                value = mci_to_time(format, tracks, start_of(track - 1), true);
            else if (count && track == count + 1)
                value = mci_to_time(format, tracks, start_of(count), true);
            else
                return mcierr_outofrange;
        } else if (count) {
            // Without a track, the answer is the generator's current sector.
            value = mci_to_time(format, tracks, current(), false);
        }
        return 0;
    case mci_status_number_of_tracks: value = count; return 0;
    case mci_status_mode:
        value = cd->generator && cd->generator->is_playing() ? mci_mode_play : mci_mode_stop;
        return 0;
    case mci_status_media_present: value = count ? 1 : 0; return 0;
    case mci_status_time_format: value = format; return 0;
    case mci_status_ready: value = 1; return 0;
    case mci_status_current_track: {
        // With no disc, the value stays 0.
        if (!count) return 0;
        const int64_t frame = current();
        uint32_t t = 1;
        // The loop stops at the first record that starts after the current frame. With records at
        // 0, 1000 and 5000 and frame 1200 it stops at t = 2: track 2 spans 1000 to 5000. Past
        // every record, t is count + 1.
        while (t < tracks.size() && start_of(t) <= frame)
            ++t;
        value = t;
        return 0;
    }
    case mci_cda_status_type_track:
        if (!by_track) return mcierr_unsupported_function;
        if (!in_range) return mcierr_outofrange;
        // Track 2 is reported as a non-audio track and every other track as audio.
        value = track == 2 ? mci_cda_track_other : mci_cda_track_audio;
        return 0;
    default: fatal_report(process.machine, "mci_STATUS called for unknown function %Xh", item);
    }
}

// Sends the current playback volume again to each open CD-audio device that has a generator.
void apply_cd_audio_volume(windows_process_t& process) {
    for (auto& [id, device] : process.winmm_state->mci_devices) {
        auto* cd = dynamic_cast<mci_cdaudio_t*>(device.get());
        if (cd && cd->generator)
            cd->generator->post_event(volume_pair_event(*cd, process.winmm_state->playback_volume));
    }
}

// --- The sequencers' pass ---------------------------------------------------------------------

void update_mci_sequencers(windows_process_t& process, uint64_t now, uint64_t ticks_per_second,
                           uint64_t& due) {
    // Without a tick rate nothing advances and `due` is left as given.
    if (!ticks_per_second) return;
    for (auto& [id, device] : process.winmm_state->mci_devices) {
        auto* sequencer = dynamic_cast<mci_sequencer_file_t*>(device.get());
        if (!sequencer || !sequencer->sequence) continue;
        // elapsed is the song position in microseconds: the play's start plus the time since
        // start_tick.
        const uint64_t elapsed =
            sequencer->play_from_us + scale(now >= sequencer->start_tick ? now - sequencer->start_tick : 0,
                                            microseconds_per_second, ticks_per_second);
        const uint64_t end = sequencer->play_to_us;
        // The end point is exclusive: an event due there is not sent.
        const bool at_end = elapsed >= end;
        uint64_t next = 0;
        // An empty range (end at or before the start) sends nothing. Otherwise the sequence
        // advances to elapsed, or to end - 1 past the end point, and queues its events; a false
        // return means the song is over, and reaching the end point ends the play even after that
        // last advance.
        const bool playing = !(at_end && end <= sequencer->play_from_us) &&
                             mci_sequence_advance(*sequencer->sequence, at_end ? end - 1 : elapsed,
                                                  sequencer->midi_queue, next) &&
                             !at_end;
        if (process.system && process.system->midi) {
            // Feeds the queued bytes to the MIDI generator until parse_midi_stream returns false.
            while (process.system->midi->generator.parse_midi_stream(sequencer->midi_queue)) {
            }
        } else {
            // Nothing to play them on: not kept, so the queue cannot grow.
            sequencer->midi_queue.bytes.clear();
        }
        if (!playing) {
            // Over: at the end point the position stays there and sounding
            // notes are silenced; at the song's end the next play starts
            // from the top. Either way no repeat.
            if (at_end) {
                if (process.system && process.system->midi) process.system->midi->generator.all_notes_off();
                sequencer->position_us = end;
            } else {
                sequencer->position_us = 0;
            }
            // Dropping the sequence marks the play over; a waiting window gets a successful
            // notification and is cleared so it gets no second one.
            sequencer->sequence.reset();
            if (sequencer->notify_window)
                PostMessageA(process, sequencer->notify_window, mm_mcinotify, mci_notify_successful,
                             sequencer->id);
            sequencer->notify_window = 0;
            continue;
        }
        // Rounded up, so that the wake-up never comes before the event.
        due = std::min(
            due, now + scale(std::min(next, end) - elapsed, ticks_per_second, microseconds_per_second, true));
    }
}

// A play that tells `window` (0: none) how it ended. A sequencer's earlier
// play that still owed a notification is superseded by this one.
uint32_t play_and_notify(windows_process_t& process, mci_device_t& device, uint32_t from, uint32_t to,
                         uint32_t window) {
    auto* sequencer = dynamic_cast<mci_sequencer_file_t*>(&device);
    // Other devices play without notification; `window` is ignored for them.
    if (!sequencer) return mci_play(process, device, from, to);
    // A superseded notification is posted only while an earlier play is still running.
    if (sequencer->sequence && sequencer->notify_window)
        PostMessageA(process, sequencer->notify_window, mm_mcinotify, mci_notify_superseded, sequencer->id);
    sequencer->notify_window = 0;
    const uint32_t error = mci_play(process, device, from, to);
    // The window is kept only when the play started, so a failed play never notifies.
    if (!error) sequencer->notify_window = window;
    return error;
}

// Seek stops a play and moves the position: to the start, the end, or `to`
// milliseconds.
uint32_t seek_sequencer(windows_process_t& process, mci_sequencer_file_t& sequencer, uint32_t flags,
                        uint32_t to) {
    // The length is needed to check the target, so it is measured before anything changes.
    const uint64_t length = song_length_us(sequencer);
    uint64_t position = 0;
    // To-end wins over the other flags; to-start, or no flag at all, gives 0. With only mci_to,
    // 3000 ms becomes 3000000.
    if (flags & mci_seek_to_end)
        position = length;
    else if (!(flags & mci_seek_to_start) && (flags & mci_to))
        position = uint64_t(to) * microseconds_per_millisecond;
    // The range check comes before the stop, so a seek past the end leaves a running play
    // untouched.
    if (position > length) return mcierr_outofrange;
    // A running play is stopped first and gets its aborted notification.
    mci_stop(process, sequencer);
    sequencer.position_us = position;
    return 0;
}

// --- The command interface --------------------------------------------------------------------

uint32_t mciSendCommand(windows_process_t& process, uint32_t id, uint32_t command, uint32_t flags,
                        uint32_t param, bool wide) {
    auto read_string = [&](uint32_t address) {
        return wide ? read_guest_string_w(process, address) : read_guest_string_a(process, address);
    };
    // The open block: the new id is a word at +4, the type at +8, the element at +12 and the alias
    // at +16.
    if (command == mci_open_command) {
        uint32_t type = 0;
        qel::wstring_t type_text, element, alias;
        const uint32_t type_field = process.cpu->read_linear32(param + 8);
        if (flags & mci_open_type) {
            // With the type-id flag, the dword is the type number itself; otherwise it points to
            // the type's name.
            if (flags & mci_open_type_id) {
                type = type_field;
            } else {
                type_text = read_string(type_field);
                type = mci_device_type_from_name(type_text);
            }
        }
        if (flags & mci_open_element) {
            const uint32_t element_field = process.cpu->read_linear32(param + 12);
            if (flags & mci_open_element_id) {
                // An element given by id becomes "#" followed by the number, e.g. "#3".
                element = u"#";
                element.append_decimal(element_field);
            } else {
                element = read_string(element_field);
            }
        }
        // A file name given as the device type opens by its extension.
        if (type == 0 && element.empty() && !type_text.empty()) element = type_text;
        if (flags & mci_open_alias) alias = read_string(process.cpu->read_linear32(param + 16));
        uint32_t new_id = 0;
        const uint32_t error = mci_open(process, type, element, alias, new_id);
        // The new id is written back only on success, as a 16-bit word.
        if (!error) process.cpu->write_linear16(param + 4, uint16_t(new_id));
        return error;
    }

    mci_device_t* device = mci_device(process, id);
    // An unknown device id answers file not found.
    if (!device) return mcierr_file_not_found;
    switch (command) {
    case mci_close_command: return mci_close(process, *device);
    case mci_play_command: {
        // The play block: the notify window at +0, from at +4, to at +8. A missing from is 0,
        // which means the stored position; a missing to means play to the end.
        const uint32_t from = (flags & mci_from) ? process.cpu->read_linear32(param + 4) : 0;
        const uint32_t to = (flags & mci_to) ? process.cpu->read_linear32(param + 8) : play_to_end;
        return play_and_notify(process, *device, from, to,
                               (flags & mci_notify) ? process.cpu->read_linear32(param) : 0);
    }
    case mci_seek_command: {
        auto* sequencer = dynamic_cast<mci_sequencer_file_t*>(device);
        if (!sequencer) fatal_report(process.machine, "mciSendCommand: Unsupported command %Xh\n", command);
        // Seek is handled only for sequencers, with the target in milliseconds at +4; any other
        // device stops the machine.
        return seek_sequencer(process, *sequencer, flags, process.cpu->read_linear32(param + 4));
    }
    case mci_stop_command: return mci_stop(process, *device);
    case mci_set_command: {
        if (flags & mci_set_time_format) {
            const uint32_t format = process.cpu->read_linear32(param + 4);
            // A sequencer counts in milliseconds only.
            if (dynamic_cast<mci_sequencer_file_t*>(device) && format != mci_format_milliseconds)
                return mcierr_bad_time_format;
            device->time_format = format;
        }
        if (flags & mci_set_audio) {
            // The channel at +8 is 0 for both, 1 for left and 2 for right; any other value changes
            // nothing, though the volume is still sent.
            const uint8_t off = (flags & mci_set_off) ? 1 : 0;
            const uint32_t channel = process.cpu->read_linear32(param + 8);
            if (channel == 0 || channel == 1) device->left_off = off;
            if (channel == 0 || channel == 2) device->right_off = off;
            auto* cd = dynamic_cast<mci_cdaudio_t*>(device);
            if (cd && cd->generator)
                cd->generator->post_event(volume_pair_event(*cd, process.winmm_state->playback_volume));
        }
        return 0;
    }
    case mci_status_command: {
        uint32_t value = 0;
        // The item is read at +8 and the track at +12; the value is written to +4 even when an
        // error is returned, as 0 unless set.
        const uint32_t error = mci_STATUS(process, *device, flags, process.cpu->read_linear32(param + 8),
                                          process.cpu->read_linear32(param + 12), value);
        process.cpu->write_linear32(param + 4, value);
        return error;
    }
    default: fatal_report(process.machine, "mciSendCommand: Unsupported command %Xh\n", command);
    }
}

// --- The string interface ---------------------------------------------------------------------

uint32_t mciSendString(windows_process_t& process, const qel::wstring_t& command) {
    // The first token is the verb and the second the device, or for open the device's type or
    // file.
    const std::vector<qel::wstring_t> tokens = mci_string_tokens(command);
    if (tokens.empty()) return mcierr_missing_command_string;
    // A verb with no device name is treated as an invalid device name.
    if (tokens.size() == 1) return mcierr_invalid_device_name;
    const qel::wstring_t& verb = tokens[0];
    const qel::wstring_t& target = tokens[1];

    if (verb == u"open") {
        uint32_t type = 0;
        qel::wstring_t element, alias;
        // The "type!element" form splits at the '!': "sequencer!song.mid" takes its type from
        // "sequencer" and its element from "song.mid".
        if (const size_t bang = target.find(u'!'); bang != qel::wstring_t::npos) {
            type = mci_device_type_from_name(std::u16string_view(target).substr(0, bang));
            element = qel::wstring_t(std::u16string_view(target).substr(bang + 1));
        } else if (target.find(u'.') != qel::wstring_t::npos) {
            element = target;
        } else {
            type = mci_device_type_from_name(target);
        }
        // alias and type take the token that follows them; a keyword at the end with no value is
        // ignored, and any other token stops the machine.
        for (size_t i = 2; i < tokens.size(); ++i) {
            const bool has_value = i + 1 < tokens.size();
            if (tokens[i] == u"alias") {
                if (has_value) alias = tokens[++i];
            } else if (tokens[i] == u"type") {
                if (has_value) type = mci_device_type_from_name(tokens[++i]);
            } else {
                fatal_report(process.machine, "Unrecognized token in mciSendString(open) = %s",
                             utf8(tokens[i]).c_str());
            }
        }
        uint32_t id = 0;
        return mci_open(process, type, element, alias, id);
    }

    // The second token names the device through the name map.
    auto name = process.winmm_state->mci_names.find(target);
    mci_device_t* device =
        name == process.winmm_state->mci_names.end() ? nullptr : mci_device(process, name->second);
    if (!device) return mcierr_file_not_found;
    if (verb == u"play") {
        uint32_t from = 0, to = play_to_end;
        for (size_t i = 2; i < tokens.size(); ++i) {
            const bool has_value = i + 1 < tokens.size();
            if (tokens[i] == u"from" || tokens[i] == u"to") {
                if (!has_value) continue;
                int32_t number = 0;
                // The number is read as a signed int and stored as its uint32_t bits; a from of 0
                // means the stored position.
                parse_wide_int(tokens[i + 1], number);
                (tokens[i] == u"from" ? from : to) = uint32_t(number);
                ++i;
            } else {
                fatal_report(process.machine, "Unrecognized token in mciSendString(play) = %s",
                             utf8(tokens[i]).c_str());
            }
        }
        return mci_play(process, *device, from, to);
    }
    if (verb == u"seek") {
        auto* sequencer = dynamic_cast<mci_sequencer_file_t*>(device);
        // Seek is understood only for sequencers, and only in the form "seek <name> to <where>".
        if (!sequencer || tokens.size() != 4 || tokens[2] != u"to") return mcierr_unrecognized_command;
        if (tokens[3] == u"start") return seek_sequencer(process, *sequencer, mci_seek_to_start, 0);
        if (tokens[3] == u"end") return seek_sequencer(process, *sequencer, mci_seek_to_end, 0);
        int32_t number = 0;
        parse_wide_int(tokens[3], number);
        // Any other target is read as a number of milliseconds.
        return seek_sequencer(process, *sequencer, mci_to, uint32_t(number));
    }
    if (verb == u"stop") return mci_stop(process, *device);
    if (verb == u"close") return mci_close(process, *device);
    return mcierr_unrecognized_command;
}

// --- Handlers ---------------------------------------------------------------------------------

uint32_t mciSendCommandA(windows_process_t& process, uint32_t id, uint32_t command, uint32_t flags,
                         uint32_t parameters) {
    // Device ids are 16-bit, so the upper word of `id` is dropped.
    return mciSendCommand(process, id & 0xFFFF, command, flags, parameters, false);
}

uint32_t mciSendCommandW(windows_process_t& process, uint32_t id, uint32_t command, uint32_t flags,
                         uint32_t parameters) {
    return mciSendCommand(process, id & 0xFFFF, command, flags, parameters, true);
}

// Only the command text is read; the other three arguments are not used, and no text is returned.
uint32_t mciSendStringA(windows_process_t& process, uint32_t text, uint32_t, uint32_t, uint32_t) {
    return mciSendString(process, read_guest_string_a(process, text));
}

uint32_t mciSendStringW(windows_process_t& process, uint32_t text, uint32_t, uint32_t, uint32_t) {
    return mciSendString(process, read_guest_string_w(process, text));
}

} // namespace windows
