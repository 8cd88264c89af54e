// DirectSound on a headless process whose clock the test moves: creation and
// the formats a buffer accepts, Lock's parts, gains, rates, notifications and
// duplicates, then playback on the virtual clock with the "audio" timer run
// by hand every 20 ms. What the buffers hand their generators is read back
// from the generators' event queues (kind, value and bytes of every event).
//
// Expected values are worked by hand: at 44,100 Hz 16-bit stereo a frame is
// 4 bytes, the lead is 4 x 44100 / 25 = 7,056 bytes and 20 ms is 882 frames
// (3,528 bytes); at 8,000 Hz 8-bit mono the lead is 320 bytes and 20 ms is
// 160 bytes. Gains are 32768 x 2^(attenuation / 1000).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/digital.h"
// The rig's loader of assembled guest code is not used here, and this
// program is not given the folder it reads.
#ifndef BRANOX_GUEST_CALLS
#define BRANOX_GUEST_CALLS ""
#endif
#include "tests/windows/dispatch_rig.h"
#include "windows/core/handler_registry.h"
#include "windows/directx/directsound.h"
#include "windows/directx/directx_state.h"
#include "windows/directx/dsound_api.h"
#include "windows/directx/guest_com.h"
#include "windows/kernel/kernel_api.h"
#include "windows/kernel/sync_objects.h"

namespace {

using windows::directsound_t;
using windows::ds_buffer_t;
using windows::live_handle_t;

// HRESULTs as the DirectSound entry points return them, compared as unsigned 32-bit values;
// 0x80070057 and 0x80004002 are the standard Win32 invalid-argument and no-interface codes.
constexpr uint32_t ok = 0;
constexpr uint32_t invalid_param = 0x80070057;
constexpr uint32_t no_interface = 0x80004002;

// Guest addresses in the rig's image.
constexpr uint32_t out_slot = 0x402200;
// Four consecutive dwords starting at out_slot; Lock writes its two pointers and two lengths into
// all four, which is why a Lock test clears out_slot through out_slot + 12 beforehand.
constexpr uint32_t out2_slot = 0x402204;
constexpr uint32_t out3_slot = 0x402208;
constexpr uint32_t out4_slot = 0x40220C;
// A description of 20 or 36 bytes ends by 0x402324, so the format 0x40 bytes above it never
// overlaps even the larger form.
constexpr uint32_t desc_address = 0x402300;
constexpr uint32_t format_address = 0x402340;
// Scratch space for GUIDs, caps blocks and returned formats. The notification records lie 0x200
// above it, so a 96-byte DSCAPS written here cannot reach them.
constexpr uint32_t scratch = 0x402400;
// Records are 8 bytes each ({offset, event handle}), so the 100 records read in one test span 800
// bytes from here.
constexpr uint32_t notify_address = 0x402600;

// With this scale, set_ms(1000) sets the clock to 1,000,000,000 ticks and one 20 ms timer period
// is 20,000,000 ticks.
constexpr uint64_t ms = 1'000'000; // host ticks (1 GHz)

// An event the generator received: its kind, value and bytes.
struct posted_t {
    // The low byte of value, as take() stores it; kind 0 events are the ones whose bytes
    // piece_lengths counts as audio.
    uint8_t kind;
    uint64_t value;
    std::vector<uint8_t> data;
};

// Only the fields write_format needs. The tag is always 1 (PCM), and the average rate and block
// alignment are left at 0 for the buffer to work out.
struct format_t {
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
};
// Block alignment 4 and a lead of 7,056 bytes; low_mono has block alignment 1 and a lead of 320
// bytes.
constexpr format_t cd_stereo{2, 44100, 16};
constexpr format_t low_mono{1, 8000, 8};

class DirectSound : public dispatch_test::dispatch_rig_t {
protected:
    void SetUp() override {
        // The rig must be ready before handlers are bound and the COM stubs are built, and both
        // must be in place before any DirectSound entry is called.
        dispatch_rig_t::SetUp();
        if (HasFatalFailure()) return;
        windows::bind_all_export_handlers();
        windows::build_com_stubs(*process);
        // The clock starts at 1,000 ms rather than 0, and the tests move it only forward from
        // here.
        set_ms(1000);
        // DirectSoundCreate stores the new interface pointer in out_slot; every test uses it
        // through ds.
        ASSERT_EQ(windows::DirectSoundCreate(*process, 0, out_slot, 0), ok);
        ds = cpu().read_linear32(out_slot);
        ASSERT_NE(ds, 0u);
    }

    void set_ms(uint64_t t) { host->set_now(t * ms); }
    // Moves the clock by `count` periods of 20 ms, running the timer at each.
    void ticks(int count) {
        // Each period first moves the clock and then runs the timer, so each run finds exactly 20
        // ms due: 3,528 bytes for cd_stereo, 160 bytes for low_mono.
        for (int i = 0; i < count; ++i) {
            host->advance(20 * ms);
            machine->audio_tick();
        }
    }

    // A DSBUFFERDESC of `size` (dwSize) with the format, or none.
    uint32_t create(uint32_t bytes, const format_t* format, uint32_t flags = 0, uint32_t desc_size = 20) {
        // DSBUFFERDESC fields at 0, 4, 8, 12 and 16: dwSize, dwFlags, dwBufferBytes, reserved,
        // lpwfxFormat. A desc_size of 36 changes only dwSize; bytes 20 to 35 are not written.
        cpu().write_linear32(desc_address, desc_size);
        cpu().write_linear32(desc_address + 4, flags);
        cpu().write_linear32(desc_address + 8, bytes);
        cpu().write_linear32(desc_address + 12, 0);
        cpu().write_linear32(desc_address + 16, format ? format_address : 0);
        if (format) write_format(*format);
        // The out slot is poisoned first, so a refused call can be seen to have stored nothing. On
        // failure 0 is returned and the HRESULT stays in result.
        cpu().write_linear32(out_slot, 0xCCCCCCCC);
        result = windows::IDS_CreateSoundBuffer(*process, ds, desc_address, out_slot, 0);
        return result == ok ? cpu().read_linear32(out_slot) : 0;
    }
    void write_format(const format_t& f, uint32_t at = format_address) {
        // WAVEFORMATEX layout: tag, channels, rate, average bytes per second, block alignment,
        // bits, cbSize. The two bytes at +18 are also zeroed.
        cpu().write_linear16(at, 1);
        cpu().write_linear16(at + 2, f.channels);
        cpu().write_linear32(at + 4, f.rate);
        cpu().write_linear32(at + 8, 0);
        cpu().write_linear16(at + 12, 0);
        cpu().write_linear16(at + 14, f.bits);
        cpu().write_linear16(at + 16, 0);
        cpu().write_linear16(at + 18, 0);
    }
    ds_buffer_t* buffer(uint32_t p) { return windows::resolve_com<ds_buffer_t>(*process, p).get(); }
    directsound_t* object() { return windows::resolve_com<directsound_t>(*process, ds).get(); }

    // Fills the buffer with byte i = i mod 251, so that a piece shows where
    // it came from.
    void fill(uint32_t p) {
        ds_buffer_t* b = buffer(p);
        // Covers the whole buffer as the buffer reports its size, e.g. 88,200 bytes for the
        // looping tests.
        std::vector<uint8_t> bytes(b->buffer_size());
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i % 251);
        cpu().write_linear(b->base_address(), bytes.data(), uint32_t(bytes.size()));
    }
    // Because of fill's pattern, a piece that starts at offset 17,640 begins with 17640 mod 251 =
    // 70, and one at 1,000 begins with 247. An empty piece also gives 0, the same as offset 0.
    static uint32_t origin_of(const posted_t& piece) { return piece.data.empty() ? 0 : piece.data[0]; }

    // Every event pool slot `slot` has received since the last call.
    std::vector<posted_t> take(size_t slot = 0) {
        std::vector<posted_t> out;
        directsound_t* d = object();
        // Empty when the object is not found or the slot does not exist yet; the pool gets slots
        // only when a buffer plays.
        if (!d || slot >= d->pool.size()) return out;
        digital_generator_t* g = d->pool[slot].generator.get();
        // Every queued event is copied together with its kind and bytes.
        g->scan_queued_event_data([&](uint64_t value, const std::vector<uint8_t>& data) {
            out.push_back({uint8_t(value), value, data});
        });
        // Draining afterwards means the next take() sees only events posted after this call.
        g->drain(audio_generator_t::no_event);
        return out;
    }
    static std::vector<uint32_t> piece_lengths(const std::vector<posted_t>& events) {
        std::vector<uint32_t> lengths;
        for (const posted_t& e : events)
            if (e.kind == 0) lengths.push_back(uint32_t(e.data.size()));
        return lengths;
    }
    static std::vector<uint8_t> kinds(const std::vector<posted_t>& events) {
        std::vector<uint8_t> k;
        for (const posted_t& e : events)
            k.push_back(e.kind);
        return k;
    }

    // Standard CreateEventA arguments: no attributes, manual reset, initially unsignalled, no
    // name. A signal therefore stays set until reset(), which is why the tests reset events
    // between checks.
    uint32_t make_event() { return CreateEventA(*process, 0, 1, 0, 0); }
    bool signalled(uint32_t event) {
        // false for a handle that names no event as well as for an unsignalled one.
        windows::event_t* e = machine->handles.find<windows::event_t>(event);
        return e && e->signalled;
    }
    void reset(uint32_t event) { ResetEvent(*process, event); }
    // The notification interface with these {offset, event} records.
    uint32_t notify(uint32_t p, const std::vector<std::pair<uint32_t, uint32_t>>& records) {
        cpu().write_linear32(scratch, 0x00000000);
        // IID_IDirectSoundNotify.
        const windows::guid_t iid{
            0xB0210783, 0x89CD, 0x11D0, {0xAF, 0x08, 0x00, 0xA0, 0xC9, 0x25, 0xCD, 0x16}};
        // The GUID is written to scratch for QueryInterface; the notification interface lands in
        // out4_slot.
        windows::write_guid(*process, scratch, iid);
        EXPECT_EQ(windows::IDSB_QueryInterface(*process, p, scratch, out4_slot), ok);
        const uint32_t n = cpu().read_linear32(out4_slot);
        for (size_t i = 0; i < records.size(); ++i) {
            // One DSBPOSITIONNOTIFY per record: dwOffset at +0, hEventNotify at +4.
            cpu().write_linear32(notify_address + 8 * uint32_t(i), records[i].first);
            cpu().write_linear32(notify_address + 8 * uint32_t(i) + 4, records[i].second);
        }
        EXPECT_EQ(
            windows::IDSN_SetNotificationPositions(*process, n, uint32_t(records.size()), notify_address),
            ok);
        return n;
    }
    std::pair<uint32_t, uint32_t> cursors(uint32_t p) {
        // Returns {play cursor, write cursor}. In these tests the write cursor is the play cursor
        // plus the lead, e.g. 17,640 + 7,056 = 24,696.
        EXPECT_EQ(windows::IDSB_GetCurrentPosition(*process, p, out2_slot, out3_slot), ok);
        return {cpu().read_linear32(out2_slot), cpu().read_linear32(out3_slot)};
    }
    uint32_t status(uint32_t p) {
        // DirectSound status bits: 1 is playing and 4 is looping, so a looping buffer that is
        // playing reports 5.
        EXPECT_EQ(windows::IDSB_GetStatus(*process, p, out2_slot), ok);
        return cpu().read_linear32(out2_slot);
    }

    uint32_t ds = 0;
    uint32_t result = 0;
};

// --- Creation and format ---------------------------------------------------------------------

TEST_F(DirectSound, CreateAcceptsOnlyBuffersItCanPlay) {
    struct case_t {
        const char* name;
        uint32_t desc_size, flags, bytes;
        bool with_format;
        format_t format;
        uint32_t result, size;
    };
    // The accepted rows fix the range at 4 bytes to below 0x10000000 and 100 to 200,000 Hz. Flag 1
    // makes a primary buffer, which takes no size and reports 4,096 bytes.
    const case_t cases[] = {
        {"DSBUFFERDESC of 20 bytes", 20, 0, 4000, true, cd_stereo, ok, 4000},
        {"the 36-byte form", 36, 0, 4000, true, cd_stereo, ok, 4000},
        {"no format", 20, 0, 4000, false, {}, ok, 4000},
        {"primary buffer", 20, 1, 0, false, {}, ok, 4096},
        {"smallest size", 20, 0, 4, true, low_mono, ok, 4},
        {"largest rate", 20, 0, 4000, true, {2, 200000, 16}, ok, 4000},
        {"smallest rate", 20, 0, 4000, true, {1, 100, 8}, ok, 4000},
        // Refused: a description too small, and what would divide by zero,
        // reduce modulo 0 or play as something else.
        {"dwSize 19", 19, 0, 4000, true, cd_stereo, invalid_param, 0},
        {"dwSize 0", 0, 0, 4000, true, cd_stereo, invalid_param, 0},
        {"0 bytes", 20, 0, 0, true, cd_stereo, invalid_param, 0},
        {"3 bytes", 20, 0, 3, true, cd_stereo, invalid_param, 0},
        {"above DSBSIZE_MAX", 20, 0, 0x10000000, true, cd_stereo, invalid_param, 0},
        {"no channels", 20, 0, 4000, true, {0, 22050, 8}, invalid_param, 0},
        {"three channels", 20, 0, 4000, true, {3, 22050, 16}, invalid_param, 0},
        {"4-bit samples", 20, 0, 4000, true, {1, 22050, 4}, invalid_param, 0},
        {"24-bit samples", 20, 0, 4000, true, {2, 22050, 24}, invalid_param, 0},
        {"rate 0", 20, 0, 4000, true, {2, 0, 16}, invalid_param, 0},
        {"rate 99", 20, 0, 4000, true, {2, 99, 16}, invalid_param, 0},
        {"rate 200001", 20, 0, 4000, true, {2, 200001, 16}, invalid_param, 0},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // The handle count is taken before each call, so a refused create can be shown to have
        // made no object.
        const size_t objects = machine->handles.objects.size();
        const uint32_t p = create(c.bytes, c.with_format ? &c.format : nullptr, c.flags, c.desc_size);
        EXPECT_EQ(result, c.result);
        if (c.result != ok) {
            EXPECT_EQ(cpu().read_linear32(out_slot), 0xCCCCCCCCu) << "no interface stored";
            EXPECT_EQ(machine->handles.objects.size(), objects) << "nothing made";
            continue;
        }
        ASSERT_NE(buffer(p), nullptr);
        EXPECT_EQ(buffer(p)->buffer_size(), c.size);
        EXPECT_EQ(windows::IDSB_GetCaps(*process, p, scratch), ok);
        // The caps block is written as dwSize 20, then the flags at +4 and the buffer size at +8.
        EXPECT_EQ(cpu().read_linear32(scratch), 20u);
        EXPECT_EQ(cpu().read_linear32(scratch + 4), c.flags);
        EXPECT_EQ(cpu().read_linear32(scratch + 8), c.size);
        // Each accepted buffer is released, so the next case starts from the same handle count.
        EXPECT_EQ(windows::IDSB_Release(*process, p), ok);
    }
}

TEST_F(DirectSound, FormatsAndLeadsFollowTheStoredFormat) {
    // Without a format: 44,100 Hz 16-bit stereo.
    const uint32_t plain = create(4000, nullptr);
    ASSERT_EQ(result, ok);
    // 4 bytes x 44,100 / 25 = 7,056, i.e. 40 ms of audio.
    EXPECT_EQ(buffer(plain)->lead, 7056u);
    cpu().write_linear32(out2_slot, 0);
    ASSERT_EQ(windows::IDSB_GetFormat(*process, plain, scratch, 20, out2_slot), ok);
    EXPECT_EQ(cpu().read_linear32(out2_slot), 20u);
    EXPECT_EQ(cpu().read_linear16(scratch), 1);
    EXPECT_EQ(cpu().read_linear16(scratch + 2), 2);
    EXPECT_EQ(cpu().read_linear32(scratch + 4), 44100u);
    // The written format left these at 0; 176,400 = 44,100 x 4 and 4 = 2 channels x 2 bytes, so
    // they are computed from the other fields.
    EXPECT_EQ(cpu().read_linear32(scratch + 8), 176400u);
    EXPECT_EQ(cpu().read_linear16(scratch + 12), 4);
    EXPECT_EQ(cpu().read_linear16(scratch + 14), 16);
    EXPECT_EQ(cpu().read_linear16(scratch + 16), 20);

    // 22,050 Hz 8-bit mono: block alignment 1, lead 882; 18 bytes asked.
    const format_t mono{1, 22050, 8};
    const uint32_t small = create(4000, &mono);
    ASSERT_EQ(result, ok);
    // 1 byte per frame x 22,050 / 25 = 882.
    EXPECT_EQ(buffer(small)->lead, 882u);
    // Scratch is poisoned with 0xEE so the test can see where GetFormat stops writing.
    for (uint32_t i = 0; i < 20; ++i)
        cpu().write_linear8(scratch + i, 0xEE);
    ASSERT_EQ(windows::IDSB_GetFormat(*process, small, scratch, 18, out2_slot), ok);
    EXPECT_EQ(cpu().read_linear32(out2_slot), 18u);
    EXPECT_EQ(cpu().read_linear16(scratch), 1);
    EXPECT_EQ(cpu().read_linear16(scratch + 12), 1);
    EXPECT_EQ(cpu().read_linear16(scratch + 16), 20);
    EXPECT_EQ(cpu().read_linear16(scratch + 18), 0xEEEE) << "nothing past the 18 bytes";

    // SetFrequency(0) returns to the creation rate; SetFormat keeps it.
    EXPECT_EQ(windows::IDSB_SetFrequency(*process, plain, 11025), ok);
    EXPECT_EQ(buffer(plain)->format.samples_per_sec, 11025u);
    // 441 frames (11,025 / 25) x 4 bytes = 1,764: the lead follows the current rate.
    EXPECT_EQ(buffer(plain)->lead, 4u * 441);
    write_format({1, 8000, 8});
    EXPECT_EQ(windows::IDSB_SetFormat(*process, plain, format_address), ok);
    EXPECT_EQ(buffer(plain)->format.block_align, 1);
    // The current rate is 8,000 after SetFormat, but 0 restores the 44,100 the buffer was created
    // with.
    EXPECT_EQ(windows::IDSB_SetFrequency(*process, plain, 0), ok);
    EXPECT_EQ(buffer(plain)->format.samples_per_sec, 44100u);
    // The published range, and formats the buffers do not play.
    for (const uint32_t rate : {99u, 200001u}) {
        EXPECT_EQ(windows::IDSB_SetFrequency(*process, plain, rate), invalid_param) << rate;
        EXPECT_EQ(buffer(plain)->format.samples_per_sec, 44100u);
    }
    write_format({3, 22050, 16});
    EXPECT_EQ(windows::IDSB_SetFormat(*process, plain, format_address), invalid_param);
    write_format({2, 22050, 12});
    EXPECT_EQ(windows::IDSB_SetFormat(*process, plain, format_address), invalid_param);
    // The refused SetFormat calls leave the mono format set earlier unchanged.
    EXPECT_EQ(buffer(plain)->format.channels, 1);

    // Every row refuses a pointer that names no sound buffer.
    EXPECT_EQ(windows::IDSB_GetFormat(*process, ds, scratch, 20, 0), invalid_param);
    EXPECT_EQ(windows::IDSB_Play(*process, 0, 0, 0, 0), invalid_param);
    EXPECT_EQ(windows::IDS_GetCaps(*process, plain, scratch), invalid_param);
}

TEST_F(DirectSound, CapsComeFromTheDriverBlock) {
    ASSERT_EQ(windows::IDS_GetCaps(*process, ds, scratch), ok);
    // dwSize 96, followed by fields at their DSCAPS offsets, as the driver block supplies them.
    EXPECT_EQ(cpu().read_linear32(scratch), 96u);
    EXPECT_EQ(cpu().read_linear32(scratch + 4), 0xF5Au);
    EXPECT_EQ(cpu().read_linear32(scratch + 8), 8000u);
    EXPECT_EQ(cpu().read_linear32(scratch + 12), 44100u);
    EXPECT_EQ(cpu().read_linear32(scratch + 68), 0x100000u);
    EXPECT_EQ(cpu().read_linear32(scratch + 84), 1u);
    // Cooperative level 2 is DSSCL_PRIORITY; it is accepted.
    EXPECT_EQ(windows::IDS_SetCooperativeLevel(*process, ds, 0, 2), ok);
}

// --- Lock --------------------------------------------------------------------------------------

TEST_F(DirectSound, LockSplitsAtTheEnd) {
    const uint32_t p = create(4000, &cd_stereo);
    ASSERT_EQ(result, ok);
    const uint32_t base = buffer(p)->base_address();
    struct case_t {
        uint32_t cursor, bytes, flags;
        uint32_t first, first_bytes, second, second_bytes;
    };
    // 3500 + 1000 runs past 4,000: 500 bytes up to the end, then 500 from the base. A cursor of
    // 4,000 wraps to the base. Flag 2 ignores both the cursor and the length.
    const case_t cases[] = {
        {3500, 1000, 0, base + 3500, 500, base, 500},
        {3000, 1000, 0, base + 3000, 1000, 0, 0},
        {4000, 1000, 0, base, 1000, 0, 0},
        {123, 7, 2, base, 4000, 0, 0}, // DSBLOCK_ENTIREBUFFER
        {0, 4000, 0, base, 4000, 0, 0},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.cursor);
        for (uint32_t i = 0; i < 16; i += 4)
            cpu().write_linear32(out_slot + i, 0xCCCCCCCC);
        ASSERT_EQ(windows::IDSB_Lock(*process, p, c.cursor, c.bytes, out_slot, out2_slot, out3_slot,
                                     out4_slot, c.flags),
                  ok);
        EXPECT_EQ(cpu().read_linear32(out_slot), c.first);
        EXPECT_EQ(cpu().read_linear32(out2_slot), c.first_bytes);
        EXPECT_EQ(cpu().read_linear32(out3_slot), c.second);
        EXPECT_EQ(cpu().read_linear32(out4_slot), c.second_bytes);
    }
    // More than the buffer holds would give a second part longer than the
    // buffer.
    EXPECT_EQ(windows::IDSB_Lock(*process, p, 0, 4001, out_slot, out2_slot, out3_slot, out4_slot, 0),
              invalid_param);
    // Flag 1 (lock from the write cursor) is refused for the same length, and the write cursor is
    // not moved.
    EXPECT_EQ(windows::IDSB_Lock(*process, p, 0, 4001, out_slot, out2_slot, out3_slot, out4_slot, 1),
              invalid_param);
    EXPECT_EQ(buffer(p)->write_cursor, 0u);
    // A buffer without memory has no offsets.
    windows::ds_sound_data_t* data = buffer(p)->sound_data;
    // The memory is detached only for this call and put back afterwards, so the buffer is whole
    // again for teardown.
    buffer(p)->sound_data = nullptr;
    EXPECT_EQ(windows::IDSB_Lock(*process, p, 0, 10, out_slot, out2_slot, 0, 0, 0), invalid_param);
    buffer(p)->sound_data = data;
}

TEST_F(DirectSound, WriteCursorLocksFollowEachOther) {
    const uint32_t p = create(1000, &low_mono);
    ASSERT_EQ(result, ok);
    const uint32_t base = buffer(p)->base_address();
    const struct {
        uint32_t bytes, first, first_bytes, second, second_bytes;
    } steps[] = {{300, base, 300, 0, 0}, {300, base + 300, 300, 0, 0}, {500, base + 600, 400, base, 100}};
    for (const auto& s : steps) {
        // The cursor argument is ignored.
        ASSERT_EQ(windows::IDSB_Lock(*process, p, 777, s.bytes, out_slot, out2_slot, out3_slot, out4_slot, 1),
                  ok);
        EXPECT_EQ(cpu().read_linear32(out_slot), s.first);
        EXPECT_EQ(cpu().read_linear32(out2_slot), s.first_bytes);
        EXPECT_EQ(cpu().read_linear32(out3_slot), s.second);
        EXPECT_EQ(cpu().read_linear32(out4_slot), s.second_bytes);
    }
    EXPECT_EQ(buffer(p)->write_cursor, 100u);
    EXPECT_EQ(windows::IDSB_Unlock(*process, p, base, 10, 0, 0), ok);
    EXPECT_EQ(windows::IDSB_Restore(*process, p), ok);
}

// --- Volume, pan, notifications, duplicates --------------------------------------------------

TEST_F(DirectSound, VolumeAndPanBecomeGains) {
    struct case_t {
        int32_t volume, pan;
        uint32_t left, right;
    };
    // 32768 x 2^(attenuation / 1000): volume -1,000 halves both sides. Pan 2,000 attenuates only
    // the left side, by 2,000, giving 32768 / 4 = 8,192. Positive volume is capped at 32,768, and
    // -10,000 gives 32768 / 1024 = 32.
    const case_t cases[] = {
        {0, 0, 32768, 32768},
        {-1000, 0, 16384, 16384},
        {0, 2000, 8192, 32768},
        {0, -2000, 32768, 8192},
        {500, 0, 32768, 32768},
        {-10000, 0, 32, 32},
        {INT32_MIN, INT32_MAX, 0, 0},
        // Single precision: 3000 x 0.001f rounds to 3.0000002, just below 4096.
        {-2000, -1000, 8192, 4095},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.volume << " " << c.pan);
        const uint64_t value = windows::ds_gain_event(c.volume, c.pan);
        // Packing: kind 6 in the low byte, the right gain in bits 16 to 39, the left gain from bit
        // 40.
        EXPECT_EQ(value & 0xFF, 6u);
        EXPECT_EQ(value >> 40, c.left);
        EXPECT_EQ((value >> 16) & 0xFFFFFF, c.right);
    }
    // Stored unchanged; posted only while playing, and again by Play.
    const uint32_t p = create(88200, &cd_stereo);
    EXPECT_EQ(windows::IDSB_SetVolume(*process, p, uint32_t(-1000)), ok);
    EXPECT_EQ(windows::IDSB_GetVolume(*process, p, out2_slot), ok);
    EXPECT_EQ(cpu().read_linear32(out2_slot), uint32_t(-1000));
    // Setting the volume of a stopped buffer claims no generator, so there is nowhere to post yet.
    EXPECT_TRUE(object()->pool.empty());
    ASSERT_EQ(windows::IDSB_Play(*process, p, 0, 0, 1), ok);
    std::vector<posted_t> events = take();
    ASSERT_GE(events.size(), 1u);
    // Play posts the stored gain first, as the first event of the new playback.
    EXPECT_EQ(events[0].value, windows::ds_gain_event(-1000, 0));
    EXPECT_EQ(windows::IDSB_SetPan(*process, p, 2000), ok);
    events = take();
    // While the buffer plays, SetPan posts exactly one new gain event, with the pan combined with
    // the stored volume.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].value, windows::ds_gain_event(-1000, 2000));
}

TEST_F(DirectSound, NotificationListsAndInterfaces) {
    const uint32_t p = create(100, &low_mono);
    const uint32_t n = notify(p, {{10, 1}, {20, 2}});
    EXPECT_NE(n, 0u);
    EXPECT_EQ(buffer(p)->notifications.size(), 2u);
    // The notification interface resolves to the buffer itself.
    EXPECT_EQ(windows::resolve_com<ds_buffer_t>(*process, n).get(), buffer(p));
    // Another identifier is not answered.
    windows::write_guid(*process, scratch, windows::iid::direct_draw);
    EXPECT_EQ(windows::IDSB_QueryInterface(*process, p, scratch, out_slot), no_interface);
    // More records than bytes is no list: nothing is read or changed.
    EXPECT_EQ(windows::IDSN_SetNotificationPositions(*process, n, 101, 0xFFFFF000), invalid_param);
    EXPECT_EQ(buffer(p)->notifications.size(), 2u);
    EXPECT_EQ(windows::IDSN_SetNotificationPositions(*process, n, 100, notify_address), ok);
    // The limit is the buffer size in bytes: 100 records are accepted, read as 800 bytes from
    // notify_address.
    EXPECT_EQ(buffer(p)->notifications.size(), 100u);
    // A count of 0 empties the list.
    EXPECT_EQ(windows::IDSN_SetNotificationPositions(*process, n, 0, 0), ok);
    EXPECT_TRUE(buffer(p)->notifications.empty());
}

TEST_F(DirectSound, DuplicatesShareTheMemoryAndNothingElse) {
    const uint32_t p = create(1000, &low_mono);
    EXPECT_EQ(windows::IDSB_SetVolume(*process, p, uint32_t(-300)), ok);
    EXPECT_EQ(windows::IDSB_SetFrequency(*process, p, 11025), ok);
    buffer(p)->notifications.push_back({10, 1});
    // ds itself is passed as the buffer to duplicate, so there is no buffer to copy.
    EXPECT_EQ(windows::IDS_DuplicateSoundBuffer(*process, ds, ds, out_slot), invalid_param);
    ASSERT_EQ(windows::IDS_DuplicateSoundBuffer(*process, ds, p, out_slot), ok);
    const uint32_t copy = cpu().read_linear32(out_slot);
    ds_buffer_t* d = buffer(copy);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d, buffer(p));
    EXPECT_EQ(d->base_address(), buffer(p)->base_address());
    EXPECT_EQ(d->volume, -300);
    EXPECT_EQ(d->format.samples_per_sec, 11025u);
    EXPECT_EQ(d->creation_rate, 8000u);
    // The duplicate takes the current rate of 11,025 Hz; at 1 byte per frame its lead is 11,025 /
    // 25 = 441.
    EXPECT_EQ(d->lead, 441u);
    EXPECT_TRUE(d->notifications.empty());
    // The shared memory lists both buffers that use it.
    EXPECT_EQ(d->sound_data->buffers.size(), 2u);
    // The memory outlives the original while the duplicate uses it.
    const uint32_t base = d->base_address();
    EXPECT_EQ(windows::IDSB_Release(*process, p), ok);
    // After Release only the duplicate is listed, and the base address and size it sees stay the
    // same.
    EXPECT_EQ(d->sound_data->buffers.size(), 1u);
    EXPECT_EQ(d->base_address(), base);
    EXPECT_EQ(d->buffer_size(), 1000u);
    EXPECT_EQ(windows::IDSB_Release(*process, copy), ok);
}

// --- Playback on the virtual clock ------------------------------------------------------------

TEST_F(DirectSound, LoopingBufferStreamsOneLeadAheadAndWraps) {
    // 88,200 bytes is half a second at 176,400 bytes per second.
    const uint32_t p = create(88200, &cd_stereo);
    const uint32_t at_zero = make_event();
    notify(p, {{0, at_zero}});
    ASSERT_EQ(windows::IDSB_Play(*process, p, 0, 0, 1), ok);
    EXPECT_EQ(status(p), 5u);
    std::vector<posted_t> events = take();
    // Play posts the gain event, an event of kind 3 and the first piece, which is one lead of
    // 7,056 bytes.
    EXPECT_EQ(kinds(events), (std::vector<uint8_t>{6, 3, 0}));
    EXPECT_EQ(piece_lengths(events), std::vector<uint32_t>{7056});
    EXPECT_EQ(
        events[2].value,
        digital_block_event(digital_format_stereo | digital_format_16bit | digital_format_signed, 44100));
    // 22 timer runs of 3,528 bytes reach 84,672; the 23rd ends at 88,200.
    ticks(22);
    events = take();
    EXPECT_EQ(piece_lengths(events), std::vector<uint32_t>(22, 3528));
    EXPECT_FALSE(signalled(at_zero));
    ticks(1);
    EXPECT_EQ(piece_lengths(take()), std::vector<uint32_t>{3528});
    EXPECT_TRUE(signalled(at_zero));
    reset(at_zero);
    // The next run continues from offset 0.
    fill(p);
    ticks(1);
    events = take();
    ASSERT_EQ(piece_lengths(events), std::vector<uint32_t>{3528});
    EXPECT_EQ(origin_of(events[0]), 0u);
    // A piece that starts at 0 does not pass offset 0 again: a position fires only when a piece
    // moves over it.
    EXPECT_FALSE(signalled(at_zero));
}

TEST_F(DirectSound, NonLoopingBufferEndsAndStartsAgainAtZero) {
    const uint32_t p = create(1000, &low_mono);
    fill(p);
    ASSERT_EQ(windows::IDSB_Play(*process, p, 0, 0, 0), ok);
    // 1 without the looping bit.
    EXPECT_EQ(status(p), 1u);
    EXPECT_EQ(piece_lengths(take()), std::vector<uint32_t>{320});
    ticks(4);
    // 320 + 4 x 160 = 960 bytes, leaving 40.
    EXPECT_EQ(piece_lengths(take()), (std::vector<uint32_t>{160, 160, 160, 160}));
    ticks(1);
    std::vector<posted_t> events = take();
    // The last 40 bytes are followed by an event of kind 4. Status goes to 0 and the pool slot is
    // released.
    EXPECT_EQ(kinds(events), (std::vector<uint8_t>{0, 4}));
    EXPECT_EQ(piece_lengths(events), std::vector<uint32_t>{40});
    EXPECT_EQ(status(p), 0u);
    EXPECT_FALSE(object()->pool[0].owner);
    ticks(2);
    EXPECT_TRUE(take().empty());
    // A buffer that has ended plays again from offset 0, posting a full lead.
    ASSERT_EQ(windows::IDSB_Play(*process, p, 0, 0, 0), ok);
    events = take();
    ASSERT_EQ(piece_lengths(events), std::vector<uint32_t>{320});
    EXPECT_EQ(origin_of(events.back()), 0u);
}

TEST_F(DirectSound, NotificationsFireInThePieceThatPassesThem) {
    const uint32_t p = create(1000, &low_mono);
    const uint32_t at_480 = make_event(), at_500 = make_event(), at_stop = make_event();
    // 0xFFFFFFFF is DSBPN_OFFSETSTOP.
    notify(p, {{480, at_480}, {500, at_500}, {0xFFFFFFFF, at_stop}});
    // Only the lead is posted here, and no position is passed by it.
    ASSERT_EQ(windows::IDSB_Play(*process, p, 0, 0, 1), ok); // [0, 320)
    EXPECT_FALSE(signalled(at_480) || signalled(at_500) || signalled(at_stop));
    ticks(1); // [320, 480): 480 is its end
    EXPECT_TRUE(signalled(at_480));
    EXPECT_FALSE(signalled(at_500));
    reset(at_480);
    ticks(1); // [480, 640): starts at 480, so only 500
    EXPECT_FALSE(signalled(at_480));
    EXPECT_TRUE(signalled(at_500));
    reset(at_500);
    // The two pieces [640, 800) and [800, 960).
    ticks(2); // to 960
    EXPECT_FALSE(signalled(at_stop));
    ticks(1); // [960, 1000) and [0, 120): DSBPN_OFFSETSTOP at the wrap
    EXPECT_TRUE(signalled(at_stop));
    reset(at_stop);
    // From 120, five pieces of 160 reach 920; the next piece covers 920 to 1,080 and wraps again.
    ticks(5); // to 920
    EXPECT_FALSE(signalled(at_stop));
    ticks(1);
    EXPECT_TRUE(signalled(at_stop)) << "at every wrap";
    reset(at_stop);
    reset(at_480);
    reset(at_500);
    ASSERT_EQ(windows::IDSB_Stop(*process, p), ok);
    EXPECT_FALSE(signalled(at_480) || signalled(at_500) || signalled(at_stop)) << "Stop signals nothing";
    // Stop still posts an event, of kind 5, though it signals nothing.
    EXPECT_EQ(kinds(take()).back(), 5u);
}

TEST_F(DirectSound, StopKeepsThePositionAndPlayResumesThere) {
    const uint32_t p = create(88200, &cd_stereo);
    fill(p);
    ASSERT_EQ(windows::IDSB_Play(*process, p, 0, 0, 1), ok);
    // The clock is moved without running the timer; 100 ms x 44,100 = 4,410 frames x 4 = 17,640
    // bytes.
    host->advance(100 * ms); // 4,410 frames
    ASSERT_EQ(windows::IDSB_Stop(*process, p), ok);
    EXPECT_EQ(status(p), 0u);
    // Play cursor 17,640; write cursor 17,640 + 7,056 = 24,696.
    EXPECT_EQ(cursors(p), std::make_pair(17640u, 24696u));
    take();
    // Time spent stopped must not move the position: Play resumes at 17,640.
    host->advance(500 * ms);
    ASSERT_EQ(windows::IDSB_Play(*process, p, 0, 0, 1), ok);
    const std::vector<posted_t> events = take();
    ASSERT_EQ(piece_lengths(events), std::vector<uint32_t>{7056});
    // 17640 mod 251 = 70.
    EXPECT_EQ(origin_of(events.back()), 17640u % 251);
    EXPECT_EQ(cursors(p), std::make_pair(17640u, 24696u));
}

TEST_F(DirectSound, SetCurrentPositionStoppedAndPlaying) {
    const uint32_t p = create(88200, &cd_stereo);
    fill(p);
    ASSERT_EQ(windows::IDSB_SetCurrentPosition(*process, p, 100), ok);
    // Stopped, the write cursor is simply the new position plus the lead: 100 + 7,056.
    EXPECT_EQ(cursors(p), std::make_pair(100u, 7156u));
    ASSERT_EQ(windows::IDSB_SetCurrentPosition(*process, p, 0), ok);
    ASSERT_EQ(windows::IDSB_Play(*process, p, 0, 0, 1), ok);
    // 40 ms is 1,764 frames, or 7,056 bytes due.
    host->advance(40 * ms);
    take();
    // The old position is brought up to date first (40 ms, 7,056 bytes);
    // below the lead one buffer length is added, the offset stays 1,000.
    ASSERT_EQ(windows::IDSB_SetCurrentPosition(*process, p, 1000), ok);
    EXPECT_EQ(piece_lengths(take()), std::vector<uint32_t>{7056});
    // 1,000 + 88,200 = 89,200 bytes; 89,200 / 4 = 22,300 frames, as start_frame shows.
    EXPECT_EQ(buffer(p)->submitted, 89200u);
    EXPECT_EQ(buffer(p)->start_frame, 22300);
    EXPECT_EQ(cursors(p), std::make_pair(1000u, 8056u));
    ticks(1);
    const std::vector<posted_t> events = take();
    ASSERT_EQ(piece_lengths(events), std::vector<uint32_t>{3528});
    // The next timer piece starts at the new offset: 1000 mod 251 = 247.
    EXPECT_EQ(origin_of(events[0]), 1000u % 251);
}

TEST_F(DirectSound, SmallDuesWaitForTheTimerButNotForAQuery) {
    const uint32_t p = create(1000, &low_mono);
    ASSERT_EQ(windows::IDSB_Play(*process, p, 0, 0, 1), ok);
    take();
    // At 8,000 bytes per second, 10 ms is 80 bytes, half of an ordinary period.
    host->advance(10 * ms); // 80 bytes
    machine->audio_tick();
    EXPECT_TRUE(take().empty());
    // Querying the cursors posts the 80 bytes due: play cursor 80, write cursor 80 + 320 = 400.
    EXPECT_EQ(cursors(p), std::make_pair(80u, 400u));
    EXPECT_EQ(piece_lengths(take()), std::vector<uint32_t>{80});
}

TEST_F(DirectSound, ThePoolGrowsOnlyWithBuffersPlayingTogether) {
    const uint32_t a = create(1000, &low_mono);
    const uint32_t b = create(1000, &low_mono);
    const uint32_t c = create(1000, &low_mono);
    ASSERT_EQ(windows::IDSB_Play(*process, a, 0, 0, 1), ok);
    ASSERT_EQ(windows::IDSB_Play(*process, b, 0, 0, 1), ok);
    // Two buffers playing at once need two slots; the third buffer has not played yet.
    ASSERT_EQ(object()->pool.size(), 2u);
    digital_generator_t* first = object()->pool[0].generator.get();
    EXPECT_EQ(buffer(a)->generator, first);
    EXPECT_EQ(buffer(b)->generator, object()->pool[1].generator.get());
    // Play on a playing buffer keeps its generator.
    ASSERT_EQ(windows::IDSB_Play(*process, a, 0, 0, 0), ok);
    EXPECT_EQ(status(a), 1u);
    ASSERT_EQ(windows::IDSB_Stop(*process, a), ok);
    ASSERT_EQ(windows::IDSB_Stop(*process, b), ok);
    ASSERT_EQ(windows::IDSB_Play(*process, c, 0, 0, 1), ok);
    // Once both have stopped, c takes the first slot again instead of adding a third.
    EXPECT_EQ(object()->pool.size(), 2u);
    EXPECT_EQ(buffer(c)->generator, first);
}

TEST_F(DirectSound, ReleasedPlayingBufferStopsItsGenerator) {
    const uint32_t a = create(1000, &low_mono);
    ASSERT_EQ(windows::IDSB_Play(*process, a, 0, 0, 1), ok);
    take();
    ASSERT_EQ(windows::IDSB_Release(*process, a), ok);
    // The queue is dropped before the slot goes to the next buffer.
    EXPECT_EQ(kinds(take()), std::vector<uint8_t>{5});
    EXPECT_FALSE(object()->pool[0].owner);
    const uint32_t b = create(1000, &low_mono);
    ASSERT_EQ(windows::IDSB_Play(*process, b, 0, 0, 1), ok);
    EXPECT_EQ(buffer(b)->generator, object()->pool[0].generator.get());
}

TEST_F(DirectSound, AStallSubmitsAtMostALeadAndABuffer) {
    const uint32_t p = create(88200, &cd_stereo);
    ASSERT_EQ(windows::IDSB_Play(*process, p, 0, 0, 1), ok);
    take();
    // 10 s x 176,400 bytes per second is 1,764,000 bytes due.
    host->advance(10'000 * ms); // a paused host: 1,764,000 bytes due
    machine->audio_tick();
    uint64_t total = 0;
    for (const uint32_t length : piece_lengths(take()))
        total += length;
    // What is posted is capped at one lead plus one buffer length: 7,056 + 88,200.
    EXPECT_EQ(total, 7056u + 88200u);
    // The clock moved on: the next run is an ordinary one.
    ticks(1);
    EXPECT_EQ(piece_lengths(take()), std::vector<uint32_t>{3528});
}

TEST_F(DirectSound, TheClockHoldsOverDaysOfNanosecondTicks) {
    const uint32_t p = create(88200, &cd_stereo);
    ASSERT_EQ(windows::IDSB_Play(*process, p, 0, 0, 1), ok);
    ds_buffer_t* b = buffer(p);
    // Five days at 1 GHz times 44,100 is beyond 64 bits.
    const uint64_t days = 5ull * 86400 * 1'000'000'000;
    // The expected count is 19,051,200,000 frames.
    EXPECT_EQ(b->elapsed_frames(b->clock_origin + days), 5ull * 86400 * 44100);
}

TEST_F(DirectSound, EmptyBufferPositionsReturn) {
    const uint32_t p = create(88200, &cd_stereo);
    ASSERT_EQ(windows::IDSB_Play(*process, p, 0, 0, 1), ok);
    // A buffer whose memory went: its size is 0, and moving its position
    // must not look for a multiple of it.
    ds_buffer_t* b = buffer(p);
    windows::ds_sound_data_t* data = b->sound_data;
    // The memory is detached for this check and put back before teardown.
    b->sound_data = nullptr;
    EXPECT_EQ(windows::IDSB_SetCurrentPosition(*process, p, 5), ok);
    // With a size of 0 both cursors report 0.
    EXPECT_EQ(cursors(p), std::make_pair(0u, 0u));
    EXPECT_EQ(windows::IDSB_Stop(*process, p), ok);
    b->sound_data = data;
}

TEST_F(DirectSound, ReleasedObjectIsNoLongerStreamed) {
    const uint32_t p = create(88200, &cd_stereo);
    ASSERT_EQ(windows::IDSB_Play(*process, p, 0, 0, 1), ok);
    take();
    ticks(1);
    EXPECT_EQ(piece_lengths(take()), std::vector<uint32_t>{3528});
    directsound_t* d = object();
    // Releasing the DirectSound object empties the process's object list while the buffer p still
    // exists.
    ASSERT_EQ(windows::IDS_Release(*process, ds), ok);
    EXPECT_TRUE(process->directx_state->directsound_objects.empty());
    // Three more timer runs, which must post nothing for the released object.
    ticks(3);
    ASSERT_EQ(d->pool.size(), 1u);
    std::vector<posted_t> events;
    // The queue is read through the pointer kept before Release rather than through object(),
    // which looks the object up by ds.
    d->pool[0].generator->scan_queued_event_data([&](uint64_t value, const std::vector<uint8_t>& data) {
        events.push_back({uint8_t(value), value, data});
    });
    EXPECT_TRUE(events.empty());
    // The buffer itself still reports playing and looping; only the streaming has ended.
    EXPECT_EQ(status(p), 5u) << "still playing";
    EXPECT_EQ(windows::IDSB_Release(*process, p), ok);
}

} // namespace
