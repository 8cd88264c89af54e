// MMSYSTEM.DLL for 16-bit programs, called as a 16-bit caller calls it:
// argument words on a 16-bit stack under a far return address, far pointers
// into a data segment, results in DX:AX. Structures are checked byte by byte
// against layouts written out by hand, with guard bytes after each one the
// caller gives, so a write past it shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "audio/digital.h"
#include "audio/mixer.h"
#include "tests/windows/mm_fixtures.h"
#include "tests/windows/win16_call_rig.h"
#include "windows/core/address_space.h"
#include "windows/core/guest_strings.h"
#include "windows/services/waveout.h"
#include "windows/services/winmm_api.h"
#include "windows/services/winmm_state.h"
#include "windows/win16/mmsystem16.h"

namespace {

using win16_test::bytes_t;
using win16_test::guard;
using win16_test::hi;
using win16_test::lo;
using windows::windows_process_t;

// TONE.WAV: RIFF/WAVE with a 16-byte "fmt " chunk (PCM, mono, 22,050 Hz,
// 8 bits) and a 4-byte "data" chunk: 48 bytes, the RIFF size 40.
bytes_t tone_wav() {
    return {'R', 'I', 'F', 'F', 40,  0,   0,   0,   'W',  'A',  'V', 'E', 'f',  'm',  't',  ' ',
            16,  0,   0,   0,   1,   0,   1,   0,   0x22, 0x56, 0,   0,   0x22, 0x56, 0,    0,
            1,   0,   8,   0,   'd', 'a', 't', 'a', 4,    0,    0,   0,   0x80, 0x90, 0xA0, 0xB0};
}

class Mmsystem16 : public win16_test::win16_call_rig_t {
protected:
    void SetUp() override {
        win16_call_rig_t::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(drives->mount_host("C:\\", "ram", "", 0), 0xFFFF);
    }

    void put_text(uint16_t offset, const std::string& text) {
        bytes_t bytes(text.begin(), text.end());
        bytes.push_back(0);
        put(offset, bytes);
    }
    void put_file(const char* path, const bytes_t& bytes) { mm_test::put_guest_file(*drives, path, bytes); }

    // PCMWAVEFORMAT at `offset`: PCM, mono, 22,050 Hz, 8 bits.
    void put_format(uint16_t offset) {
        put(offset, {1, 0, 1, 0, 0x22, 0x56, 0, 0, 0x22, 0x56, 0, 0, 1, 0, 8, 0});
    }
    // WAVEOUTOPEN(ds:handle, device, ds:format, no callback, flags).
    uint32_t open(uint16_t handle, uint16_t device, uint16_t format, uint32_t flags) {
        return call16(win16_test::handler16("WAVEOUTOPEN"),
                      {ds, handle, device, ds, format, 0, 0, 0, 0, hi(flags), lo(flags)});
    }
};

// --- Devices and capabilities ----------------------------------------------------------------

TEST_F(Mmsystem16, OneDeviceWhoseCapabilitiesAreTheTablesFortyEightBytes) {
    EXPECT_EQ(call16(win16_test::handler16("WAVEOUTGETNUMDEVS"), {}), 1u);
    EXPECT_EQ(dx(), 0);

    // wMid 1234h, wPid 5678h, vDriverVersion 0100h, "BRANOX Driver" filled
    // to 32 bytes, dwFormats FFFh, wChannels 2, dwSupport Fh.
    bytes_t full = {0x34, 0x12, 0x78, 0x56, 0x00, 0x01};
    const std::string name = "BRANOX Driver";
    full.insert(full.end(), name.begin(), name.end());
    full.resize(38, 0);
    const bytes_t tail = {0xFF, 0x0F, 0, 0, 2, 0, 0x0F, 0, 0, 0};
    full.insert(full.end(), tail.begin(), tail.end());
    ASSERT_EQ(full.size(), 48u);

    struct case_t {
        const char* name;
        uint16_t device;
        uint16_t size;
        uint32_t result;
        uint32_t written;
    };
    const case_t cases[] = {
        {"device 0, 48 bytes", 0, 48, 0, 48},
        {"room for more: still 48", 0, 200, 0, 48},
        {"room for the ids alone", 0, 4, 0, 4},
        {"no room", 0, 0, 0, 0},
        {"device 1", 1, 48, 2, 0},
        {"the 16-bit wave mapper", 0xFFFF, 48, 2, 0},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        fill(0x100, 64);
        EXPECT_EQ(call16(win16_test::handler16("WAVEOUTGETDEVCAPS"), {c.device, ds, 0x100, c.size}),
                  c.result);
        EXPECT_EQ(dx(), 0);
        bytes_t expected(full.begin(), full.begin() + c.written);
        expected.resize(64, guard);
        EXPECT_EQ(get(0x100, 64), expected);
    }
}

TEST_F(Mmsystem16, OpenStoresOneWordAndQueriesCreateNothing) {
    put_format(0x200);
    fill(0x100, 4);
    // FFFFh widens to 0000FFFFh, which is no device.
    EXPECT_EQ(open(0x100, 0xFFFF, 0x200, 0), 2u);
    EXPECT_EQ(dx(), 0);
    // WAVE_FORMAT_QUERY answers for the format and opens nothing.
    EXPECT_EQ(open(0x100, 0, 0x200, 1), 0u);
    EXPECT_TRUE(process->winmm_state->waveout_devices.empty());
    EXPECT_EQ(get(0x100, 4), bytes_t(4, guard));

    // The HWAVEOUT is one word; the caller's next word stays.
    EXPECT_EQ(open(0x100, 0, 0x200, 0), 0u);
    ASSERT_EQ(process->winmm_state->waveout_devices.size(), 1u);
    const uint16_t hwo = uint16_t(process->winmm_state->waveout_devices.front().handle);
    EXPECT_EQ(get(0x100, 4), (bytes_t{uint8_t(hwo), uint8_t(hwo >> 8), guard, guard}));

    EXPECT_EQ(call16(win16_test::handler16("WAVEOUTPAUSE"), {hwo}), 0u);
    EXPECT_EQ(call16(win16_test::handler16("WAVEOUTRESTART"), {hwo}), 0u);
    EXPECT_EQ(call16(win16_test::handler16("WAVEOUTRESET"), {hwo}), 0u);
    EXPECT_EQ(call16(win16_test::handler16("WAVEOUTCLOSE"), {hwo}), 0u);
    EXPECT_EQ(call16(win16_test::handler16("WAVEOUTCLOSE"), {hwo}), 5u);
    EXPECT_EQ(call16(win16_test::handler16("WAVEOUTRESET"), {hwo}), 5u);
}

TEST_F(Mmsystem16, WriteHandsTheFarHeaderOnForTheImplementationToConvert) {
    put_format(0x200);
    ASSERT_EQ(open(0x100, 0, 0x200, 0), 0u);
    const uint16_t hwo = uint16_t(cpu().read_linear16(data_base + 0x100));
    // WAVEHDR at ds:0300h whose lpData is ds:0400h, 4 bytes.
    put(0x300, bytes_t(32, 0));
    put(0x300, {0x00, 0x04, uint8_t(ds), uint8_t(ds >> 8), 4, 0, 0, 0});
    put(0x400, {0x11, 0x22, 0x33, 0x44});
    EXPECT_EQ(call16(win16_test::handler16("WAVEOUTPREPAREHEADER"), {hwo, ds, 0x300, 32}), 0u);
    EXPECT_EQ(cpu().read_linear32(data_base + 0x310) & 2, 2u); // WHDR_PREPARED
    EXPECT_EQ(call16(win16_test::handler16("WAVEOUTWRITE"), {hwo, ds, 0x300, 32}), 0u);
    EXPECT_EQ(dx(), 0);

    windows::live_handle_t<windows::waveout_t> device(process->handles, hwo);
    ASSERT_TRUE(device);
    // The header went on as the far pointer ds:0300h, bit 31 set ...
    ASSERT_EQ(device->header_queue.size(), 1u);
    EXPECT_EQ(device->header_queue.front().header, uint32_t(ds) << 16 | 0x300);
    EXPECT_NE(device->header_queue.front().header & 0x80000000, 0u);
    // ... and the generator got the bytes its lpData addresses.
    device->generator->drain(audio_generator_t::no_event);
    ASSERT_EQ(device->generator->queued_blocks().size(), 1u);
    EXPECT_EQ(device->generator->queued_blocks().front().data, (bytes_t{0x11, 0x22, 0x33, 0x44}));
    // A queued buffer is not unprepared.
    EXPECT_EQ(call16(win16_test::handler16("WAVEOUTUNPREPAREHEADER"), {hwo, ds, 0x300, 32}), 33u);

    // Position in the 16-bit MMTIME: wType, then the count at offset 2.
    fill(0x500, 8);
    put(0x500, {4, 0});
    EXPECT_EQ(call16(win16_test::handler16("WAVEOUTGETPOSITION"), {hwo, ds, 0x500, 6}), 0u);
    EXPECT_EQ(get(0x500, 2), (bytes_t{4, 0}));
    EXPECT_EQ(get(0x506, 2), (bytes_t{guard, guard}));
}

// --- Clock, MCI and sounds -------------------------------------------------------------------

TEST_F(Mmsystem16, TimeIsTimeGetTimesMillisecondsInDxAx) {
    // 70 s on: the count needs DX.
    host->advance(system->tick_frequency * 70);
    const uint32_t ms = call16(win16_test::handler16("TIMEGETTIME"), {});
    EXPECT_EQ(ms, winmm_time(*process));
    EXPECT_GE(ms, 70000u);
    EXPECT_EQ(dx(), hi(ms));
}

TEST_F(Mmsystem16, McisendstringLeavesTheReturnBufferAlone) {
    put_file("C:\\song.mid", mm_test::midi_from_csv("0, 0, Header, 0, 1, 96\n"
                                                    "1, 0, Start_track\n"
                                                    "1, 96, Note_on_c, 9, 36, 127\n"
                                                    "1, 96, End_track\n"
                                                    "0, 0, End_of_file\n"));
    struct case_t {
        const char* command;
        uint32_t result;
    };
    const case_t cases[] = {
        {"open c:\\song.mid alias tune", 0},
        {"play tune", 0},
        {"stop tune", 0},
        {"close tune", 0},
        {"close tune", 275}, // MCIERR_FILE_NOT_FOUND
        {"tune", 263},       // MCIERR_INVALID_DEVICE_NAME
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.command);
        put_text(0x100, c.command);
        fill(0x200, 32);
        EXPECT_EQ(call16(win16_test::handler16("MCISENDSTRING"), {ds, 0x100, ds, 0x200, 32, 0}), c.result);
        EXPECT_EQ(dx(), 0);
        EXPECT_EQ(get(0x200, 32), bytes_t(32, guard));
    }
}

TEST_F(Mmsystem16, SndplaysoundPlaysANamedFileAndANullNameStops) {
    put_file("C:\\tone.wav", tone_wav());
    put_text(0x100, "TONE.WAV");
    put_text(0x180, "MISSING.WAV");
    // A null name before any sound: nothing to stop.
    EXPECT_EQ(call16(win16_test::handler16("SNDPLAYSOUND"), {0, 0, 0}), 0u);
    // A missing file (SND_NODEFAULT) plays nothing and fails.
    EXPECT_EQ(call16(win16_test::handler16("SNDPLAYSOUND"), {ds, 0x180, 2}), 0u);
    EXPECT_FALSE(process->winmm_state->sound_generator);
    EXPECT_EQ(call16(win16_test::handler16("SNDPLAYSOUND"), {ds, 0x100, 0}), 1u);
    EXPECT_EQ(dx(), 0);
    EXPECT_TRUE(process->winmm_state->sound_generator) << "the named sound was not played";

    // PlaySound from memory (SND_MEMORY), then the 16-bit stop.
    const bytes_t wav = tone_wav();
    put(0x800, wav);
    ASSERT_EQ(PlaySoundA(*process, data_base + 0x800, 0, 4), 1u);
    ASSERT_TRUE(process->winmm_state->sound_generator);
    std::vector<float> out(64, 0.0f);
    const uint64_t ticks_per_sample = system->mixer->tick_frequency / audio_mixer_t::output_rate;
    auto render = [&] {
        system->mixer->mix_generator(*process->winmm_state->sound_generator, out.data(), 1, host->now(),
                                     ticks_per_sample, 1.0f);
    };
    render();
    EXPECT_FALSE(process->winmm_state->sound_generator->queued_blocks().empty());
    EXPECT_EQ(call16(win16_test::handler16("SNDPLAYSOUND"), {0, 0, 0}), 0u);
    EXPECT_EQ(dx(), 0);
    render();
    EXPECT_TRUE(process->winmm_state->sound_generator->queued_blocks().empty());
}

// --- Multimedia files ------------------------------------------------------------------------

TEST_F(Mmsystem16, MmioWalksAWavFileThroughFarPointers) {
    put_file("C:\\tone.wav", tone_wav());
    put_text(0x100, "TONE.WAV");
    put_text(0x120, "NONE.WAV");
    // A file that does not open: no handle, DX:AX 0.
    EXPECT_EQ(call16(win16_test::handler16("MMIOOPEN"), {ds, 0x120, 0, 0, 1, 0}), 0u);
    EXPECT_EQ(dx(), 0);
    const uint32_t file = call16(win16_test::handler16("MMIOOPEN"), {ds, 0x100, 0, 0, 1, 0});
    ASSERT_NE(file, 0u);
    EXPECT_EQ(dx(), hi(file));
    const uint16_t hmmio = lo(file);

    // MMCKINFO at 0200h (RIFF) and 0220h (subchunks), each with a guard.
    auto chunk = [&](uint16_t offset) {
        const bytes_t b = get(offset, 20);
        std::vector<uint32_t> out(5);
        for (size_t i = 0; i < 5; ++i)
            out[i] = b[4 * i] | b[4 * i + 1] << 8 | b[4 * i + 2] << 16 | uint32_t(b[4 * i + 3]) << 24;
        return out;
    };
    fill(0x200, 64);
    put(0x200, {0, 0, 0, 0, 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
    EXPECT_EQ(call16(win16_test::handler16("MMIODESCEND"), {hmmio, ds, 0x200, 0, 0, 0x20}), 0u);
    EXPECT_EQ(chunk(0x200), (std::vector<uint32_t>{0x46464952, 40, 0x45564157, 8, 0}));
    EXPECT_EQ(get(0x214, 4), bytes_t(4, guard));

    put(0x220, {'d', 'a', 't', 'a'});
    EXPECT_EQ(call16(win16_test::handler16("MMIODESCEND"), {hmmio, ds, 0x220, ds, 0x200, 0x10}), 0u);
    EXPECT_EQ(chunk(0x220), (std::vector<uint32_t>{0x61746164, 4, 0, 44, 0}));
    fill(0x300, 8);
    EXPECT_EQ(call16(win16_test::handler16("MMIOREAD"), {hmmio, ds, 0x300, 0, 100}), 4u);
    EXPECT_EQ(get(0x300, 6), (bytes_t{0x80, 0x90, 0xA0, 0xB0, guard, guard}));
    EXPECT_EQ(call16(win16_test::handler16("MMIOASCEND"), {hmmio, ds, 0x220, 0}), 0u);
    // Nothing further: MMIOERR_CHUNKNOTFOUND.
    EXPECT_EQ(call16(win16_test::handler16("MMIODESCEND"), {hmmio, ds, 0x220, 0, 0, 0}), 265u);

    EXPECT_EQ(call16(win16_test::handler16("MMIOCLOSE"), {hmmio, 0}), 0u);
    EXPECT_EQ(dx(), 0);
    // Closing again is answered 0 as well.
    EXPECT_EQ(call16(win16_test::handler16("MMIOCLOSE"), {hmmio, 0}), 0u);
}

TEST_F(Mmsystem16, MmioopenWithAnotherModeStopsTheMachine) {
    put_text(0x100, "TONE.WAV");
    std::string text = "(no stop)";
    try {
        call16(win16_test::handler16("MMIOOPEN"), {ds, 0x100, 0, 0, 0, 0});
    } catch (const std::exception& e) {
        text = e.what();
    }
    EXPECT_NE(text.find("Unsupported flags 0h in mmioOpen"), std::string::npos) << text;
}

} // namespace
