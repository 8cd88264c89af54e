// The multimedia file functions over KERNEL files on the rig's RAM drive, and
// PlaySound from guest memory and from files, rendered through the process's
// sound generator. File offsets are counted by hand from the chunk layout.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "audio/digital.h"
#include "audio/mixer.h"
#include "tests/windows/dispatch_rig.h"
#include "tests/windows/mm_fixtures.h"
#include "windows/kernel/kernel_api.h"
#include "windows/services/winmm_api.h"
#include "windows/services/winmm_state.h"

namespace {

using dispatch_test::dispatch_rig_t;
using bytes_t = std::vector<uint8_t>;

constexpr uint32_t scratch = 0x402400;
constexpr uint32_t fourcc_riff = 0x46464952, fourcc_wave = 0x45564157, fourcc_fmt = 0x20746D66,
                   fourcc_data = 0x61746164;

void put32(bytes_t& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void text(bytes_t& out, const char* four) {
    out.insert(out.end(), four, four + 4);
}

// RIFF WAVE: "fmt " (16 bytes, at 12) mono 16-bit at `rate`, LIST INFO of
// 10 bytes (at 36), then "data" (at 54) holding `samples`.
bytes_t wav_file(const std::vector<int16_t>& samples, uint32_t rate = 44100) {
    bytes_t out;
    text(out, "RIFF");
    put32(out, uint32_t(58 + samples.size() * 2 - 4));
    text(out, "WAVE");
    text(out, "fmt ");
    put32(out, 16);
    put32(out, 0x00010001); // PCM, one channel
    put32(out, rate);
    put32(out, rate * 2);
    put32(out, 0x00100002); // block 2, 16 bits
    text(out, "LIST");
    put32(out, 10);
    text(out, "INFO");
    out.insert(out.end(), {'I', 'N', 'A', 'M', 0, 0});
    text(out, "data");
    put32(out, uint32_t(samples.size() * 2));
    for (int16_t s : samples) {
        out.push_back(uint8_t(s));
        out.push_back(uint8_t(uint16_t(s) >> 8));
    }
    return out;
}

class MmioPlaySound : public dispatch_rig_t {
protected:
    void SetUp() override {
        dispatch_rig_t::SetUp();
        ASSERT_NE(drives->mount_host("C:\\", "ram", "", 0), 0xFFFF);
    }
    void put(const char* path, const bytes_t& bytes) { mm_test::put_guest_file(*drives, path, bytes); }

    // MMCKINFO at `scratch`.
    void set_info(uint32_t ckid, uint32_t fcc) {
        const uint32_t info[5] = {ckid, 0xEEEEEEEE, fcc, 0xEEEEEEEE, 0xEEEEEEEE};
        cpu().write_linear(scratch, info, sizeof info);
    }
    std::vector<uint32_t> info() {
        std::vector<uint32_t> out(5);
        cpu().read_linear(out.data(), scratch, 20);
        return out;
    }
    uint32_t position(uint32_t file) { return SetFilePointer(*process, file, 0, 0, 1); }

    std::string fatal_text(const std::function<void()>& body) {
        try {
            body();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(no stop)";
    }

    // `frames` output frames of the sound generator from host time `start`.
    std::vector<float> render(uint32_t frames) {
        std::vector<float> out(size_t(frames) * 2, 0.0f);
        const uint64_t ticks_per_sample = system->mixer->tick_frequency / audio_mixer_t::output_rate;
        system->mixer->mix_generator(*process->winmm_state->sound_generator, out.data(), frames, host->now(),
                                     ticks_per_sample, 1.0f);
        return out;
    }
};

TEST_F(MmioPlaySound, DescendFindsChunksAndAscendLeavesThem) {
    put("C:\\sound.wav", wav_file({0x1234, -2}));
    const uint32_t file = mmioOpen(*process, u"C:\\SOUND.WAV", 0x10000);
    ASSERT_NE(file, 0u);

    set_info(0, fourcc_wave);
    EXPECT_EQ(mmio_descend(*process, file, scratch, 0, 0x20), 0u);
    const std::vector<uint32_t> riff = info();
    EXPECT_EQ(riff, (std::vector<uint32_t>{fourcc_riff, 58, fourcc_wave, 8, 0}));
    EXPECT_EQ(position(file), 12u);

    set_info(fourcc_fmt, 0);
    EXPECT_EQ(mmio_descend(*process, file, scratch, 0, 0x10), 0u);
    EXPECT_EQ(info(), (std::vector<uint32_t>{fourcc_fmt, 16, 0, 20, 0}));
    EXPECT_EQ(mmioAscend(*process, file, scratch, 0), 0u);
    EXPECT_EQ(position(file), 36u);

    // The LIST chunk is skipped whole.
    set_info(fourcc_data, 0);
    EXPECT_EQ(mmio_descend(*process, file, scratch, 0, 0x10), 0u);
    EXPECT_EQ(info(), (std::vector<uint32_t>{fourcc_data, 4, 0, 62, 0}));
    EXPECT_EQ(mmioRead(*process, file, scratch + 0x100, 100), 4u);
    EXPECT_EQ(cpu().read_linear32(scratch + 0x100), 0xFFFE1234u);

    // Ascending the RIFF chunk reaches the end of the file, where nothing
    // more is found and the record is left alone.
    cpu().write_linear(scratch, riff.data(), 20);
    EXPECT_EQ(mmioAscend(*process, file, scratch, 0), 0u);
    EXPECT_EQ(position(file), 66u);
    EXPECT_EQ(mmio_descend(*process, file, scratch, 0, 0), 265u);
    EXPECT_EQ(info(), riff);
    EXPECT_EQ(CloseHandle(*process, file), 1u);
}

TEST_F(MmioPlaySound, SizesFrom2GbUpSkipForwardAndEndTheSearch) {
    // A chunk whose size read as signed would point back at the RIFF
    // header, making the walk go round for ever.
    bytes_t image;
    text(image, "RIFF");
    put32(image, 40);
    text(image, "WAVE");
    text(image, "junk");
    put32(image, 0xFFFFFFEC);
    text(image, "data");
    put32(image, 0);
    put("C:\\loop.wav", image);
    const uint32_t file = mmioOpen(*process, u"C:\\loop.wav", 0x10000);
    ASSERT_NE(file, 0u);
    set_info(fourcc_wave, 0);
    ASSERT_EQ(mmio_descend(*process, file, scratch, 0, 0x20), 0u);
    set_info(fourcc_data, 0);
    EXPECT_EQ(mmio_descend(*process, file, scratch, 0, 0x10), 265u);
    CloseHandle(*process, file);
}

TEST_F(MmioPlaySound, BadHandlesAndMissingFiles) {
    // No file: 0, which no handle is.
    EXPECT_EQ(mmioOpen(*process, u"C:\\missing.wav", 0x10000), 0u);
    EXPECT_EQ(mmioRead(*process, 0x1234, scratch, 4), 0xFFFFFFFFu);
    set_info(fourcc_data, 0);
    EXPECT_EQ(mmio_descend(*process, 0x1234, scratch, 0, 0x10), 0u);
    EXPECT_EQ(thread->last_error, 6u);
    EXPECT_EQ(info()[1], 0xEEEEEEEEu);
    thread->last_error = 0;
    EXPECT_EQ(mmioAscend(*process, 0x1234, scratch, 0), 0u);
    EXPECT_EQ(thread->last_error, 6u);
    EXPECT_NE(fatal_text([&] {
                  mmioOpen(*process, u"C:\\missing.wav", 0x20);
              }).find("Unsupported flags 20h in mmioOpen"),
              std::string::npos);
}

TEST_F(MmioPlaySound, ANewSoundCutsThePlayingOneAfterASixteenthOfASecond) {
    // One second at +4000h from guest memory, then one second at -4000h
    // from a file.
    const bytes_t first = wav_file(std::vector<int16_t>(44100, 0x4000));
    const uint32_t block = process->alloc_virtual(uint32_t(first.size()), 0).start;
    ASSERT_NE(block, 0u);
    cpu().write_linear(block, first.data(), uint32_t(first.size()));
    put("C:\\second.wav", wav_file(std::vector<int16_t>(44100, -0x4000)));

    EXPECT_EQ(PlaySoundA(*process, block, 0, 4), 1u);
    ASSERT_TRUE(process->winmm_state->sound_generator);
    const std::vector<float> start = render(4410);
    EXPECT_EQ(start.front(), 0.5f);
    EXPECT_EQ(start.back(), 0.5f);

    const char name[] = "second.wav";
    cpu().write_linear(scratch, name, sizeof name);
    EXPECT_EQ(PlaySoundA(*process, scratch, 0, 0), 1u);
    const std::vector<float> cut = render(8000);
    // 44,100 / 16 = 2,756 frames of the first sound are kept.
    size_t frame = 0;
    while (frame < 8000 && cut[2 * frame] == 0.5f)
        ++frame;
    EXPECT_EQ(frame, 2756u);
    EXPECT_EQ(cut[2 * 2756], -0.5f);
    EXPECT_EQ(cut[2 * 7999 + 1], -0.5f);

    // Nothing to play, or a stop.
    const char missing[] = "missing.wav";
    cpu().write_linear(scratch, missing, sizeof missing);
    EXPECT_EQ(PlaySoundA(*process, scratch, 0, 0), 0u);
    EXPECT_EQ(PlaySoundA(*process, scratch + 0x100, 0, 4), 0u); // not a WAV image
    EXPECT_EQ(PlaySoundA(*process, 0, 0, 0), 0u);
    // The stop drops every queued block.
    render(100);
    EXPECT_TRUE(process->winmm_state->sound_generator->queued_blocks().empty());
}

} // namespace
