// DirectSound: the object DirectSoundCreate makes, its sound buffers and the
// playback that streams them.
//
// Nothing is mixed here. A buffer's bytes live in guest memory (the game
// writes them through Lock without a copy); while a buffer plays it borrows a
// PCM generator from its object's pool and hands it the bytes in pieces, one
// lead (1/25 s) ahead of a play position worked out from the host clock. The
// Windows machine's "audio" timer brings every playing buffer up to date 50
// times a second (ds_streaming.cpp); the methods that start, stop or read
// the position bring it up to date first. Everything here runs on the
// emulation thread; the generators take their events through their own
// locked queues.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "windows/core/address_space.h"
#include "windows/core/com_objects.h"
#include "windows/core/handles.h"
#include "windows/core/win_constants/directx.h"

class digital_generator_t;

namespace windows {

class windows_process_t;
class ds_buffer_t;

namespace dsound {
// The WAVEFORMATEX as stored: its 18 bytes and the 2 that follow.
inline constexpr uint32_t format_size = 20;
// A primary buffer is an ordinary buffer of this size.
inline constexpr uint32_t primary_buffer_bytes = 4096;

// Streaming: a piece is handed over once this many bytes are due, and the
// submission runs 1/25 s ahead of the play position.
inline constexpr uint32_t minimum_piece = 128;
inline constexpr uint32_t lead_fraction = 25;
} // namespace dsound

// The WAVEFORMATEX of a buffer as stored (little-endian in guest memory).
struct ds_format_t {
    uint16_t format_tag = 1;
    uint16_t channels = 2;
    uint32_t samples_per_sec = 44100;
    uint32_t avg_bytes_per_sec = 0;
    uint16_t block_align = 0;
    uint16_t bits_per_sample = 16;
    uint16_t cb_size = 0;
    uint8_t extra[2] = {};

    static ds_format_t from_bytes(const uint8_t (&bytes)[dsound::format_size]);
    void to_bytes(uint8_t (&bytes)[dsound::format_size]) const;
    // PCM tag, cbSize 20, the block alignment and byte rate from the bits,
    // channels and rate.
    void normalise();
    // 1 or 2 channels of 8 or 16 bits at a rate within the published range:
    // what the buffers play, and what keeps every division by the block
    // alignment and the rate away from 0.
    bool playable() const;
};

// Where a Lock's bytes lie: the first part at `first` (an offset in the
// buffer) and, when the range passes the end, a second part from offset 0.
struct ds_lock_parts_t {
    uint32_t first = 0;
    uint32_t first_bytes = 0;
    uint32_t second_bytes = 0;
};
// The parts of `length` bytes from `cursor` (reduced modulo `size`) in a
// buffer of `size` bytes; size must not be 0 and length not above size.
ds_lock_parts_t ds_lock_parts(uint32_t cursor, uint32_t length, uint32_t size);

// The gain event (kind 6) for a volume and pan in hundredths of a decibel:
// 0 dB plays at 32768 / 65536 of full scale on each side.
uint64_t ds_gain_event(int32_t volume, int32_t pan);

// The sound memory of one buffer and its duplicates.
struct ds_sound_data_t {
    guest_block_t block;
    std::vector<live_handle_t<ds_buffer_t>> buffers;
};

// One generator of an object's pool and the buffer that has it now.
struct ds_generator_slot_t {
    live_handle_t<ds_buffer_t> owner;
    std::unique_ptr<digital_generator_t> generator;
};

class directsound_t : public comobj_t {
public:
    static constexpr uint8_t type_id = handle_type::directsound;
    static constexpr uint8_t category_id = handle_category::com;

    directsound_t(handle_table_t* table, windows_process_t* process);
    // Buffers still listed lose their sound data; the memory and then the
    // generators go.
    ~directsound_t() override;

    // "C04h[IDirectSound]".
    void describe(qel::string_t& out, uint32_t value) const override;

    // Drops the entries no buffer uses any more (freeing their memory), then
    // takes over `block` as a new entry.
    ds_sound_data_t* add_sound_data(guest_block_t&& block);
    // The last Release: the object leaves its process's list, and the
    // "audio" timer no longer serves its buffers.
    void unregister();

    // The pool: the generator `buffer` already has, else the first free
    // slot's, else a new slot's (null when the machine has no mixer).
    digital_generator_t* acquire_generator(ds_buffer_t& buffer);
    // Every slot `buffer` holds becomes free; its generator stays.
    void release_generator(ds_buffer_t& buffer);
    // The timer's work: each slot's playing buffer is brought up to date.
    void stream_buffers();

    windows_process_t* process;
    std::vector<ds_generator_slot_t> pool;
    std::vector<std::unique_ptr<ds_sound_data_t>> sound_data;
};

class ds_buffer_t : public comobj_t {
public:
    static constexpr uint8_t type_id = handle_type::ds_buffer;
    static constexpr uint8_t category_id = handle_category::com;

    // A buffer over `data` (null for none) with a normalised `format`, whose
    // creation rate is that format's rate.
    ds_buffer_t(handle_table_t* table, live_handle_t<directsound_t> directsound, ds_sound_data_t* data,
                uint32_t flags, const ds_format_t& format);
    ~ds_buffer_t() override;

    // "C04h[IDirectSoundBuffer]".
    void describe(qel::string_t& out, uint32_t value) const override;
    // The last pin: a playing buffer's generator is stopped and goes back to
    // the pool, and the buffer leaves its sound data (whose memory is freed
    // when no duplicate uses it).
    void on_close() override;

    // The sound data's size and guest address, 0 without sound data.
    uint32_t buffer_size() const;
    uint32_t base_address() const;
    bool playing() const { return generator != nullptr; }

    // Normalises the format and works out the lead again.
    void set_format(const ds_format_t& new_format);
    // Posts the gains of the volume and pan while a generator is attached.
    void post_volume_pan();

    // --- Playback (ds_streaming.cpp) ---

    // Host ticks and their rate (0 and 1 without a host).
    uint64_t host_now() const;
    uint64_t ticks_per_second() const;
    // Frames played since the clock origin at host tick `now`.
    uint64_t elapsed_frames(uint64_t now) const;
    // Hands the generator every byte due at `now` (with `force`, even fewer
    // than 128), signalling the notifications the submission passes.
    void update_position(bool force, uint64_t now);
    void update_position(bool force) { update_position(force, host_now()); }
    // Stops playback; `end_reached` for a non-looping buffer that ran out.
    void stop(bool end_reached);
    // Play on a stopped buffer: takes a generator and submits the first lead.
    void start();
    // The play and write cursors (after bringing the buffer up to date).
    void positions(uint32_t& play, uint32_t& write);
    // SetCurrentPosition.
    void move_position(uint32_t position);
    // SetFormat and SetFrequency on a playing buffer whose rate changes: the
    // clock is rebased so that the next update continues from the bytes
    // already submitted.
    void rebase_rate(uint32_t new_rate);

    live_handle_t<directsound_t> directsound;
    ds_sound_data_t* sound_data;
    digital_generator_t* generator = nullptr;
    ds_format_t format;
    // Bytes handed to the generator, counted from the clock origin.
    uint64_t submitted = 0;
    // The host tick at which position 0 would have started playing.
    uint64_t clock_origin = 0;
    // The frame at which playback last started.
    int64_t start_frame = 0;
    uint32_t lead = 0;
    uint32_t creation_rate = 0;
    uint32_t write_cursor = 0;
    uint32_t flags = 0;
    int32_t volume = 0;
    int32_t pan = 0;
    uint8_t looping = 0;
    struct notification_t {
        uint32_t offset;
        uint32_t event;
    };
    std::vector<notification_t> notifications;
};

} // namespace windows
