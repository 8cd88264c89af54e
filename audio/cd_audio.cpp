// The CD-audio generator, its event handling and the decode thread.
#include "audio/cd_audio.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "audio/cd_audio_backends.h"
#include "audio/mixer.h"

namespace {

// How long the decode thread sleeps when it has nothing to do, unless woken.
constexpr auto idle_wait = std::chrono::milliseconds(100);

// Without a channel the text goes to standard error; with one, it is printed only at level 1 or
// above, so a channel at level 0 silences the decoder's complaints.
void log_line(log_type_t* log, const char* text) {
    if (!log)
        std::fputs(text, stderr);
    else if (log->level >= 1)
        log->output(text);
}

} // namespace

// Starts at track 1 and moves on while the sector is at or past the next entry's start, so the
// entries must rise in order. Example: starts 0, 22500, 40000 and sector 30000 give 2; sector
// 40000 gives 3, the end entry's number. An empty or one-entry list gives 1.
uint32_t cdda_track_number(const cdda_track_list_t& tracks, uint32_t sector) {
    uint32_t number = 1;
    for (size_t i = 1; i < tracks.size() && sector >= tracks[i].start; ++i)
        number = uint32_t(i + 1);
    return number;
}

// --- Backend -----------------------------------------------------------------

cdda_backend_t::cdda_backend_t(log_type_t* log)
    : log(log), track_list(std::make_shared<const cdda_track_list_t>()) {}

cdda_backend_t::~cdda_backend_t() {
    // Concrete backends stop the thread themselves; this only catches a
    // constructor that threw after starting it.
    stop_decoding();
}

// The thread runs decode_loop on this object, so the object must outlive it until stop_decoding
// has joined it.
void cdda_backend_t::start_decoding() {
    decoder = std::thread([this] { decode_loop(); });
}

// Setting the flag under `lock` before notifying means the loop either sees it before it waits or
// is woken from the wait. The join then waits out any sector read in progress. A second call finds
// the thread no longer joinable and does nothing.
void cdda_backend_t::stop_decoding() {
    {
        std::lock_guard guard(lock);
        stopping = true;
    }
    wake.notify_all();
    if (decoder.joinable()) decoder.join();
}

// Only the indices are reset. Old samples left in the ring are overwritten before they are counted
// again.
void cdda_backend_t::clear_queue() {
    head = 0;
    count = 0;
    frame_index = 0;
}

// next_sector rises by one per queued block, so decoding stops exactly when it reaches end_sector.
bool cdda_backend_t::can_decode() const {
    return is_playing.load(std::memory_order_relaxed) && count < cdda_queue_sectors && next_sector != end_sector;
}

uint32_t cdda_backend_t::queued_sectors() const {
    std::lock_guard guard(lock);
    return count;
}

// Hands out a copy of the shared pointer, so the caller's list stays valid even if a rebuild swaps
// in a new one.
std::shared_ptr<const cdda_track_list_t> cdda_backend_t::tracks() const {
    std::lock_guard guard(lock);
    return track_list;
}

// The list is built holding only `source_lock` and then published under `lock`, so the audio
// thread waits only for the pointer swap. The raised generation makes the decode loop drop a
// sector read against the old list.
void cdda_backend_t::load_tracks() {
    std::lock_guard source(source_lock);
    cdda_track_list_t fresh;
    build_track_list(fresh);
    auto list = std::make_shared<const cdda_track_list_t>(std::move(fresh));
    std::lock_guard guard(lock);
    track_list = std::move(list);
    ++generation;
}

void cdda_backend_t::reload_disc() {
    // Holding the source lock keeps the decode thread out of the source (and
    // away from the old list) for the whole rebuild.
    std::lock_guard source(source_lock);
    {
        std::lock_guard guard(lock);
        // Playing stops and the queue empties before the rebuild. The generation rise drops a
        // sector the decode thread read just before this lock was taken.
        is_playing.store(false, std::memory_order_release);
        clear_queue();
        ++generation;
        track_list = std::make_shared<const cdda_track_list_t>();
    }
    cdda_track_list_t fresh;
    // A failed rebuild is logged and leaves an empty list. The decode loop then finds no entry for
    // any sector, so later plays queue silence.
    try {
        build_track_list(fresh);
    } catch (const qel::string_exception_t& e) {
        char text[600];
        std::snprintf(text, sizeof text, "CD audio: %s\n", e.what());
        log_line(log, text);
        fresh.clear();
    }
    auto list = std::make_shared<const cdda_track_list_t>(std::move(fresh));
    std::lock_guard guard(lock);
    track_list = std::move(list);
}

// Each pass takes `source_lock` then `lock`. It snapshots the sector, the generation and the list
// under `lock`, reads with only `source_lock` held so that render can run meanwhile, and queues
// the block under `lock` again. The timed wait also rechecks after idle_wait without a notify.
void cdda_backend_t::decode_loop() {
    std::array<int16_t, cdda_samples_per_sector> buffer;
    for (;;) {
        std::unique_lock source(source_lock);
        std::unique_lock guard(lock);
        if (stopping) return;
        if (!can_decode()) {
            source.unlock();
            wake.wait_for(guard, idle_wait);
            continue;
        }
        const uint32_t sector = next_sector;
        const uint64_t started = generation;
        const std::shared_ptr<const cdda_track_list_t> list = track_list;
        guard.unlock();

        // The entry holding the sector: the last one that starts at or before it.
        const cdda_track_t* entry = nullptr;
        // Picks the last entry starting at or before the sector. Example: starts 0, 22500, 40000
        // and sector 23000 read sector 500 of entry 1. A sector past the end entry picks that
        // entry, whose empty path gives silence.
        for (const cdda_track_t& track : *list)
            if (track.start <= sector) entry = &track;
        bool ok = false;
        if (entry && !entry->path.empty()) {
            try {
                ok = read_sector(buffer.data(), *entry, sector - entry->start);
            } catch (const qel::string_exception_t& e) {
                char text[600];
                std::snprintf(text, sizeof text, "CD audio: %s\n", e.what());
                log_line(log, text);
                ok = false;
            }
        }
        // The source is released before the block is queued, so reload_disc or load_tracks can
        // proceed while this thread waits for `lock`.
        source.unlock();

        guard.lock();
        // A play or a disc change while the sector was read makes it stale.
        if (generation != started || stopping) continue;
        // This is the slot just past the last queued block. can_decode ensured count is below the
        // ring size, so an unplayed block is never overwritten. A failed read still queues zeros,
        // so the play keeps its timing.
        block_t& block = ring[(head + count) % cdda_queue_sectors];
        block.sector = sector;
        if (ok)
            block.samples = buffer;
        else
            block.samples.fill(0);
        ++count;
        next_sector = sector + 1;
    }
}

// The low 4 bits choose the kind, and unknown kinds are ignored. Play empties the queue, raises
// the generation and sets `current` at once, so status shows the new start before any sector
// arrives. Example: cdda_play_event(1000, 1075) decodes sectors 1000 through 1074.
void cdda_backend_t::apply_event(uint64_t value) {
    switch (value & 15) {
    case cdda_event_play: {
        {
            std::lock_guard guard(lock);
            clear_queue();
            ++generation;
            const uint32_t start = uint32_t(value >> 8) & 0xFFFFFF;
            current.store(start, std::memory_order_release);
            next_sector = start;
            end_sector = uint32_t(value >> 32) & 0xFFFFFF;
            is_playing.store(true, std::memory_order_release);
        }
        wake.notify_all();
        break;
    }
    // Pause keeps the queue, frame_index and position, so resume continues from the same frame.
    // The decode thread idles at its next can_decode check.
    case cdda_event_pause: {
        std::lock_guard guard(lock);
        is_playing.store(false, std::memory_order_release);
        break;
    }
    case cdda_event_resume: {
        {
            std::lock_guard guard(lock);
            is_playing.store(true, std::memory_order_release);
        }
        wake.notify_all();
        break;
    }
    // Each 9-bit field is taken as is; 256 is unity through the scaling in render.
    case cdda_event_volume:
        left_volume = int32_t(value >> 4) & 0x1FF;
        right_volume = int32_t(value >> 16) & 0x1FF;
        break;
    default:
        break;
    }
}

// The unlocked check only skips the lock while stopped; the check under `lock` decides. Samples
// are added to what the destination already holds, in runs that never cross the end of the front
// block. Example: frame_index 500 and 200 frames asked gives a run of 88 that finishes the block,
// then 112 frames of the next block, leaving frame_index at 112.
void cdda_backend_t::render(float* destination, uint32_t frames, float gain) {
    if (!is_playing.load(std::memory_order_relaxed)) return;
    bool freed = false;
    {
        std::lock_guard guard(lock);
        if (!is_playing.load(std::memory_order_relaxed) || count == 0) return;
        // 256 x 2^-23 = 2^-15: a full-scale sample at unity volume gives 1.0.
        const float left = float(left_volume) * (1.0f / 8388608.0f) * gain;
        const float right = float(right_volume) * (1.0f / 8388608.0f) * gain;
        current.store(ring[head].sector, std::memory_order_release);
        float* out = destination;
        while (frames) {
            const int16_t* samples = ring[head].samples.data() + 2 * frame_index;
            const uint32_t run = std::min(frames, cdda_frames_per_sector - frame_index);
            for (uint32_t i = 0; i < run; ++i) {
                out[2 * i] += left * float(samples[2 * i]);
                out[2 * i + 1] += right * float(samples[2 * i + 1]);
            }
            out += 2 * run;
            frames -= run;
            frame_index += run;
            if (frame_index < cdda_frames_per_sector) break;
            frame_index = 0;
            head = (head + 1) % cdda_queue_sectors;
            --count;
            freed = true;
            if (count == 0) {
                // The end sector was reached, or decoding fell a whole second
                // behind: either way playing ends here.
                is_playing.store(false, std::memory_order_release);
                break;
            }
            current.store(ring[head].sector, std::memory_order_release);
        }
    }
    // The notify comes after the lock is released, and only when a block was freed, so the decode
    // thread wakes only when there is room.
    if (freed) wake.notify_all();
}

// --- Silent disc ---------------------------------------------------------------

cdda_fake_backend_t::cdda_fake_backend_t(log_type_t* log) : cdda_backend_t(log) {
    start_decoding();
}

cdda_fake_backend_t::~cdda_fake_backend_t() {
    stop_decoding();
}

// Every sector of the silent disc fails, and the decode loop turns each failure into zeros.
bool cdda_fake_backend_t::read_sector(int16_t*, const cdda_track_t&, uint32_t) {
    return false;
}

// 314850 = 69 × 4500 + 58 × 75, the end entry of 69:58.
void cdda_fake_backend_t::build_track_list(cdda_track_list_t& list) {
    list.push_back({0, 0, 2352, {}});
    list.push_back({cdda_fake_disc_end, 0, 2352, {}});
}

// --- Generator -----------------------------------------------------------------

cdda_generator_t::cdda_generator_t(audio_mixer_t& mixer, filesystem_collection_t* mounts,
                                   std::function<std::unique_ptr<cdda_backend_t>(const qel::string_t&)> drive_opener)
    : audio_generator_t(mixer, "CDDA"), mounts(mounts), drive_opener(std::move(drive_opener)),
      log(mixer.clock.log_type("cdda-gen")) {
    // choose_cdda_backend names the chosen source in `suffix`, and that name becomes part of the
    // generator's name. attach comes only after the backend and name are set.
    qel::string_t suffix;
    backend = choose_cdda_backend(mounts, log, suffix, this->drive_opener);
    base_name = "CDDA/" + suffix;
    name = base_name;
    attach();
}

cdda_generator_t::cdda_generator_t(audio_mixer_t& mixer, std::unique_ptr<cdda_backend_t> source,
                                   const char* source_name)
    : audio_generator_t(mixer, "CDDA"), backend(std::move(source)), log(mixer.clock.log_type("cdda-gen")) {
    base_name = qel::string_t("CDDA/") + source_name;
    name = base_name;
    attach();
}

// detach runs before the backend is destroyed; the backend's destructor joins its decode thread.
cdda_generator_t::~cdda_generator_t() {
    detach();
    backend.reset();
}

// Returns false for every event, after mirroring it into `pending` in the order it was posted.
bool cdda_generator_t::try_apply_now(audio_event_t& event) {
    // Under the generator's lock, like the queue itself: the mirror stays in
    // the queue's order.
    std::lock_guard guard(pending_lock);
    pending.push_back(event.value);
    return false;
}

// Applies the event to the backend and drops the oldest mirrored entry, pairing with
// try_apply_now. The locks are taken backend_lock first, then pending_lock.
void cdda_generator_t::apply_event(uint64_t value, std::vector<uint8_t>&) {
    std::lock_guard source(backend_lock);
    std::lock_guard guard(pending_lock);
    backend->apply_event(value);
    if (!pending.empty()) pending.pop_front();
}

// The name is refreshed after each render, so it follows the sector just played.
void cdda_generator_t::render(float* destination, uint32_t frames, float gain) {
    std::lock_guard source(backend_lock);
    backend->render(destination, frames, gain);
    update_name();
}

void cdda_generator_t::reload_disc() {
    // A play posted before the change and not yet applied was meant for the
    // old disc: the stop queued behind it keeps it from playing the new one.
    stop();
    if (!mounts) {
        backend->reload_disc();
        return;
    }
    // The new source is looked up (and its files opened) before the lock, so
    // the audio thread never waits for the mount table.
    qel::string_t suffix;
    std::unique_ptr<cdda_backend_t> fresh = choose_cdda_backend(mounts, log, suffix, drive_opener);
    {
        std::lock_guard source(backend_lock);
        // The volume is copied while backend_lock keeps the audio thread off both backends, as
        // keep_volume_of requires. After the swap, `fresh` holds the old backend.
        fresh->keep_volume_of(*backend);
        std::swap(backend, fresh);
        base_name = "CDDA/" + suffix;
    }
    // The old source's decode thread ends here, outside the lock.
    fresh.reset();
}

// While stopped, the name goes back to base_name. While playing, the name shows the track number,
// the time within the track and the absolute time, at 4500 sectors a minute and 75 a second.
// Example: sector 30000 in a track starting at 22500 gives d = 7500, shown as 1:40, and a = 30150,
// shown as abs 6:42.
void cdda_generator_t::update_name() {
    if (!is_playing()) {
        if (name != base_name) name = base_name;
        return;
    }
    const uint32_t m = current_sector();
    const auto list = backend->tracks();
    const uint32_t number = cdda_track_number(*list, m);
    // Guards the index: an empty list, or a number past the list, counts the track as starting at
    // 0.
    const uint32_t start = number <= list->size() && !list->empty() ? (*list)[number - 1].start : 0;
    const uint32_t d = m - start;
    // Absolute time runs 150 sectors (two seconds) ahead of the logical address.
    const uint32_t a = m + 150;
    char text[96];
    std::snprintf(text, sizeof text, " - %02u %u:%02u, abs %u:%02u", number, d / 4500, (d / 75) % 60, a / 4500,
                  (a / 75) % 60);
    name.assign(base_name).append(text);
    last_post_time.store(clock.now(), std::memory_order_relaxed);
}

// The end wraps within 24 bits like the addresses. Example: start 1000 and length 75 give end
// 1075, one second.
void cdda_generator_t::play(uint32_t start, uint32_t length) {
    const uint32_t end = (start + length) & 0xFFFFFF;
    play_start = start & 0xFFFFFF;
    play_end = end;
    paused = false;
    post_event(cdda_play_event(start, end));
}

void cdda_generator_t::pause() {
    paused = true;
    post_event(cdda_event_pause);
}

void cdda_generator_t::resume() {
    paused = false;
    post_event(cdda_event_resume);
}

// The backend gets a pause either way; only the cleared `paused` flag tells stop apart from pause.
void cdda_generator_t::stop() {
    paused = false;
    post_event(cdda_event_pause);
}

void cdda_generator_t::set_volume(uint32_t left, uint32_t right) {
    post_event(cdda_volume_event(left, right));
}

// Replays the pending events over the backend's flag in order. Example: a stopped backend with a
// pending play and then a pending pause gives false.
bool cdda_generator_t::is_playing() {
    std::lock_guard guard(pending_lock);
    bool playing = backend->playing();
    for (uint64_t value : pending) {
        const unsigned kind = unsigned(value & 15);
        if (kind == cdda_event_play || kind == cdda_event_resume) playing = true;
        if (kind == cdda_event_pause) playing = false;
    }
    return playing;
}

// The last pending play's start wins over the backend's sector; pause and resume leave it alone.
uint32_t cdda_generator_t::current_sector() {
    std::lock_guard guard(pending_lock);
    uint32_t sector = backend->current_sector();
    for (uint64_t value : pending)
        if ((value & 15) == cdda_event_play) sector = uint32_t(value >> 8) & 0xFFFFFF;
    return sector;
}

cdda_status_t cdda_generator_t::status() {
    cdda_status_t s;
    s.playing = is_playing();
    // Paused shows only when not playing. A pause() whose event is still pending already reads as
    // paused, because the pending pause makes is_playing false.
    s.paused = paused && !s.playing;
    s.sector = current_sector();
    s.start = play_start;
    s.end = play_end;
    return s;
}
