// CD audio: the generator that plays a game's CD audio tracks, and the
// backends it plays them from. Games reach it through MSCDEX, the FM Towns CD
// BIOS and the Windows "cdaudio" device, all of which drive it with events:
// play a range of sectors, pause, resume, set the volume.
//
// A backend decodes ahead on its own thread into a queue of at most 75 sector
// blocks (one second); the audio thread only copies queued samples. When
// decoding falls a whole second behind, the queue runs dry and playing stops
// for good (as a drive would report the end of play), until the next play.
//
// Sector addresses are logical (sector 0 is the first sector of track 1), 75
// to the second; one sector is 588 stereo frames of 16-bit samples.
//
// Threads and locks. The emulation thread posts events and asks for status;
// the audio thread applies events and renders; the decode thread reads
// sectors. Each backend has two locks, always taken in this order:
// `source_lock` serialises everything that touches the source itself (a
// sector read, a rebuild of the track list), and `lock` guards the queue, the
// play positions and the track list pointer. The audio thread takes only
// `lock`, so it never waits for a file read. The track list is handed over
// whole: readers take a shared snapshot, a rebuild swaps in a new list.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/generator.h"
#include "qel/string.h"

class filesystem_collection_t;

inline constexpr uint32_t cdda_frames_per_sector = 588;
inline constexpr uint32_t cdda_samples_per_sector = 2 * cdda_frames_per_sector;
inline constexpr uint32_t cdda_sectors_per_second = 75;
// The decode thread keeps at most this many sectors queued.
inline constexpr uint32_t cdda_queue_sectors = 75;
// The silent disc: 69 minutes 58 seconds.
inline constexpr uint32_t cdda_fake_disc_end = 314850;

// One entry of a track list. Entry k is track k + 1; the last entry has no
// file and starts at the end of the disc.
struct cdda_track_t {
    uint32_t start = 0;              // first sector
    uint32_t offset = 0;             // byte offset of the first sector in its file
    uint32_t bytes_per_sector = 2352;
    qel::string_t path;              // empty: a silent track, or the end of the disc
};
using cdda_track_list_t = std::vector<cdda_track_t>;

// Device events of the generator (kind in the low 4 bits).
enum cdda_event_kind_t : uint8_t {
    cdda_event_play = 1,   // bits 8-31 start sector, bits 32-55 end sector (not played)
    cdda_event_pause = 2,
    cdda_event_resume = 3,
    cdda_event_volume = 4, // bits 4-12 left, 16-24 right; 256 = unity
};
constexpr uint64_t cdda_play_event(uint32_t start, uint32_t end) {
    return cdda_event_play | uint64_t(start & 0xFFFFFF) << 8 | uint64_t(end & 0xFFFFFF) << 32;
}
constexpr uint64_t cdda_volume_event(uint32_t left, uint32_t right) {
    return cdda_event_volume | uint64_t(left & 0x1FF) << 4 | uint64_t(right & 0x1FF) << 16;
}

// The track number (from 1) of sector `sector`: the entry whose start is the
// last one not after it, scanning from entry 1.
uint32_t cdda_track_number(const cdda_track_list_t& tracks, uint32_t sector);

// The base of every source of CD audio.
class cdda_backend_t {
public:
    // `log` (may be null) receives the decoder's complaints.
    explicit cdda_backend_t(log_type_t* log);
    cdda_backend_t(const cdda_backend_t&) = delete;
    cdda_backend_t& operator=(const cdda_backend_t&) = delete;
    virtual ~cdda_backend_t();

    // --- Audio thread ---------------------------------------------------------
    // Adds n frames of the queued sectors to the stereo destination. With
    // nothing queued right after a play, adds nothing and keeps playing; when
    // the queue runs dry after that, playing stops.
    void render(float* destination, uint32_t frames, float gain);
    void apply_event(uint64_t value);

    // --- Per source (decode thread, or the caller's thread while no decode
    // thread runs) -------------------------------------------------------------
    // Fills 588 stereo frames from sector `sector` of `track`; false when the
    // sector cannot be read (the caller then plays silence).
    virtual bool read_sector(int16_t* samples, const cdda_track_t& track, uint32_t sector) = 0;

    // --- Any thread -----------------------------------------------------------
    // Builds the track list from the source (throws the source's error).
    void load_tracks();
    // Another disc went into the drive: stops playing, empties the queue and
    // rebuilds the track list. A source that cannot be read leaves an empty
    // list (everything plays as silence).
    void reload_disc();
    std::shared_ptr<const cdda_track_list_t> tracks() const;
    bool playing() const { return is_playing.load(std::memory_order_acquire); }
    uint32_t current_sector() const { return current.load(std::memory_order_acquire); }
    // Sector blocks decoded and not yet played.
    uint32_t queued_sectors() const;
    // Takes over the volume `other` was given (a new source for the same
    // drive). Only while the audio thread renders neither backend.
    void keep_volume_of(const cdda_backend_t& other) {
        left_volume = other.left_volume;
        right_volume = other.right_volume;
    }

protected:
    // Fills the list (it arrives empty). Runs under `source_lock`.
    virtual void build_track_list(cdda_track_list_t& list) = 0;
    // A concrete backend starts the decode thread as the last step of its
    // constructor and stops it as the first step of its destructor, so the
    // thread never sees a half-built or half-destroyed source.
    void start_decoding();
    void stop_decoding();

    log_type_t* log;

private:
    struct block_t {
        uint32_t sector = 0;
        std::array<int16_t, cdda_samples_per_sector> samples{};
    };
    void decode_loop();
    bool can_decode() const; // under `lock`
    void clear_queue();      // under `lock`

    mutable std::mutex source_lock;
    mutable std::mutex lock;
    std::condition_variable wake; // with `lock`: room in the queue, a play, stop
    std::shared_ptr<const cdda_track_list_t> track_list; // under `lock`
    // The queue: a ring of one second of sectors, so that neither thread
    // allocates while playing.
    std::array<block_t, cdda_queue_sectors> ring;
    uint32_t head = 0, count = 0;   // under `lock`
    uint32_t frame_index = 0;       // frames played of the front block
    uint32_t end_sector = 0;        // first sector not played
    uint32_t next_sector = 0;       // next sector to decode
    uint64_t generation = 0;        // raised by every play and rebuild
    int32_t left_volume = 256, right_volume = 256; // audio thread
    std::atomic<bool> is_playing{false};
    std::atomic<uint32_t> current{0};
    bool stopping = false; // under `lock`
    std::thread decoder;
};

// A drive with nothing to play: track 1 at sector 0, the end at 69:58.
class cdda_fake_backend_t final : public cdda_backend_t {
public:
    explicit cdda_fake_backend_t(log_type_t* log);
    ~cdda_fake_backend_t() override;
    bool read_sector(int16_t* samples, const cdda_track_t& track, uint32_t sector) override;

protected:
    void build_track_list(cdda_track_list_t& list) override;
};

// What MSCDEX reports of the audio.
struct cdda_status_t {
    bool playing = false;
    bool paused = false;        // paused by pause(), not yet resumed, played or stopped
    uint32_t sector = 0;        // the sector being played (or where it stopped)
    uint32_t start = 0;         // the range of the last play
    uint32_t end = 0;           // first sector after it
};

// The machine's CD-audio generator, named "CDDA/" and its source.
//
// The source may be replaced on the emulation thread (a disc change), so the
// audio thread reaches it only under `backend_lock`; the emulation thread,
// the only one that replaces it, reads the pointer without the lock.
class cdda_generator_t final : public audio_generator_t {
public:
    // Chooses the source from drive D: of the mount table: "D:\CDDA.SOU", the
    // Ogg folder "D:\~OGGMUSIC", the audio tracks of the disc image mounted
    // there, the host's CD drive behind a folder mounted there (through
    // `drive_opener`, when given), else a silent disc (also when `mounts` is
    // null). The table must outlive the generator.
    cdda_generator_t(audio_mixer_t& mixer, filesystem_collection_t* mounts,
                     std::function<std::unique_ptr<cdda_backend_t>(const qel::string_t& root)> drive_opener = {});
    // Over a backend built by the caller (its track list already loaded).
    cdda_generator_t(audio_mixer_t& mixer, std::unique_ptr<cdda_backend_t> backend, const char* source_name);
    ~cdda_generator_t() override;

    void render(float* destination, uint32_t frames, float gain) override;
    void apply_event(uint64_t value, std::vector<uint8_t>& data) override;
    bool try_apply_now(audio_event_t& event) override;

    // --- Emulation thread: what MSCDEX and the CD BIOSes call ----------------
    // Plays `length` sectors from `start` (24-bit addresses).
    void play(uint32_t start, uint32_t length);
    void pause();
    void resume();
    // Stops without keeping a resume point: status shows neither playing
    // nor paused.
    void stop();
    // 0 to 511 each, 256 = unity.
    void set_volume(uint32_t left, uint32_t right);
    // The backend's playing flag, updated by the play, pause and resume events
    // posted and not yet applied, in order.
    bool is_playing();
    // The backend's current sector, or the start of the last play not yet applied.
    uint32_t current_sector();
    cdda_status_t status();
    // The disc's track list: entry k is track k + 1, the last entry the end
    // of the disc.
    cdda_track_list_t tracks() const { return *backend->tracks(); }
    // Another disc is in the drive (the host's disc change): playing stops.
    // A generator made from the mount table chooses its source again, as
    // when it was made (a drive that had no disc gets the new disc's audio;
    // the volume set stays); one made over a given backend has it rebuild
    // its track list. Emulation thread.
    void reload_disc();

    cdda_backend_t& source() { return *backend; }

private:
    void update_name(); // audio thread, under the mixer's lock

    std::unique_ptr<cdda_backend_t> backend; // changed under `backend_lock`
    // Held by the audio thread while it renders or applies events, and by a
    // change of source while it swaps the pointer.
    std::mutex backend_lock;
    // The table the source is chosen from; null for a given backend.
    filesystem_collection_t* mounts = nullptr;
    std::function<std::unique_ptr<cdda_backend_t>(const qel::string_t& root)> drive_opener;
    log_type_t* log;
    qel::string_t base_name; // "CDDA/" and the source; under `backend_lock`
    // Device events posted and not yet applied, in order; kept beside the
    // base's queue so that status queries need not wait for a pass.
    std::mutex pending_lock;
    std::deque<uint64_t> pending;
    // Emulation-side play state for status().
    std::atomic<bool> paused{false};
    std::atomic<uint32_t> play_start{0}, play_end{0};
};
