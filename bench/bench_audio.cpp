// Rendering speed of the mixer and the tone chips, in 1,024-frame passes as the
// host's audio callback asks for them. "rtf" is the real-time factor: seconds of
// 44,100 Hz output rendered per second of CPU.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/digital.h"
#include "audio/mixer.h"
#include "audio/rf5c68.h"
#include "audio/saa1099.h"
#include "audio/speaker.h"
#include "audio/tandy.h"
#include "bench/audio_passes.h"

namespace {

void BM_MixerEmpty(benchmark::State& state) {
    bench_clock_t clock;
    audio_mixer_t mixer{clock};
    run_passes(state, clock, mixer, [](uint64_t) {});
}
BENCHMARK(BM_MixerEmpty);

void BM_SpeakerTone(benchmark::State& state) {
    bench_clock_t clock;
    audio_mixer_t mixer{clock};
    speaker_generator_t speaker{mixer};
    speaker.post_event(speaker_event(1193, true));
    run_passes(state, clock, mixer, [](uint64_t) {});
}
BENCHMARK(BM_SpeakerTone);

// The speaker driven the way games click it: an event every 16 frames splits
// each pass into 64 runs.
void BM_SpeakerEventEvery16Frames(benchmark::State& state) {
    bench_clock_t clock;
    audio_mixer_t mixer{clock};
    speaker_generator_t speaker{mixer};
    run_passes(state, clock, mixer, [&](uint64_t pass) {
        const uint64_t base = clock.ticks;
        for (uint32_t k = 0; k < block_frames / 16; ++k) {
            clock.ticks = base + k * 16 * 100;
            speaker.post_event(speaker_event(k & 1 ? 0 : 2000 + uint32_t(pass & 255), true));
        }
        clock.ticks = base;
    });
}
BENCHMARK(BM_SpeakerEventEvery16Frames);

void BM_TandyThreeTonesAndNoise(benchmark::State& state) {
    bench_clock_t clock;
    audio_mixer_t mixer{clock};
    tandy_generator_t tandy{mixer};
    for (uint8_t b : {0x8E, 0x0F, 0x92, 0xA7, 0x0B, 0xB4, 0xC2, 0x09, 0xD6, 0xE4, 0xF3})
        tandy.write(b);
    run_passes(state, clock, mixer, [](uint64_t) {});
}
BENCHMARK(BM_TandyThreeTonesAndNoise);

// A six-voice CMS tune on one SAA1099: all six tones with an envelope and a
// noise voice, a note change on one voice every pass.
void BM_CmsSixVoiceTune(benchmark::State& state) {
    bench_clock_t clock;
    audio_mixer_t mixer{clock};
    cms_t cms{mixer};
    auto reg = [&](uint8_t r, uint8_t d) {
        cms.write8(0x221, r);
        cms.write8(0x220, d);
    };
    const uint8_t setup[][2] = {{0x00, 0x9F}, {0x01, 0xF9}, {0x02, 0xBB}, {0x03, 0x5A}, {0x04, 0xA5},
                                {0x05, 0x77}, {0x08, 0x21}, {0x09, 0x85}, {0x0A, 0xC3}, {0x0B, 0x21},
                                {0x0C, 0x85}, {0x0D, 0x10}, {0x10, 0x33}, {0x11, 0x43}, {0x12, 0x24},
                                {0x14, 0x3F}, {0x15, 0x20}, {0x16, 0x12}, {0x18, 0x8E}, {0x1C, 0x01}};
    for (const auto& s : setup)
        reg(s[0], s[1]);
    static const uint8_t notes[] = {0x05, 0x2D, 0x52, 0x73, 0x93, 0xB0, 0xCA, 0xE3};
    run_passes(state, clock, mixer, [&](uint64_t pass) { reg(uint8_t(0x08 + pass % 6), notes[pass % 8]); });
}
BENCHMARK(BM_CmsSixVoiceTune);

// Both chips of the card, twelve voices.
void BM_CmsTwelveVoices(benchmark::State& state) {
    bench_clock_t clock;
    audio_mixer_t mixer{clock};
    cms_t cms{mixer};
    for (uint32_t chip = 0; chip < 2; ++chip) {
        auto reg = [&](uint8_t r, uint8_t d) {
            cms.write8(0x221 + 2 * chip, r);
            cms.write8(0x220 + 2 * chip, d);
        };
        for (uint8_t c = 0; c < 6; ++c) {
            reg(c, 0x88);
            reg(uint8_t(0x08 + c), uint8_t(0x20 * c + 5));
        }
        reg(0x10, 0x34);
        reg(0x11, 0x45);
        reg(0x12, 0x23);
        reg(0x14, 0x3F);
        reg(0x1C, 0x01);
    }
    run_passes(state, clock, mixer, [](uint64_t) {});
}
BENCHMARK(BM_CmsTwelveVoices);

void BM_Rf5c68EightChannels(benchmark::State& state) {
    bench_clock_t clock;
    audio_mixer_t mixer{clock};
    rf5c68_t chip{mixer};
    std::vector<uint8_t> wave(4096);
    for (size_t i = 0; i < wave.size(); ++i)
        wave[i] = uint8_t((i * 37) & 0xFE);
    for (uint32_t c = 0; c < 8; ++c)
        chip.generator.post_event_data(rf5c68_play_event(c, uint16_t(0x600 + 0x100 * c), 16, 4000),
                                       wave.data(), uint32_t(wave.size()));
    run_passes(state, clock, mixer, [](uint64_t) {});
}
BENCHMARK(BM_Rf5c68EightChannels);

// A Sound Blaster style stream: 16-bit stereo 22,050 Hz blocks of 512 frames
// handed over once per pass.
void BM_DigitalStream(benchmark::State& state) {
    bench_clock_t clock;
    audio_mixer_t mixer{clock};
    digital_generator_t digital{mixer};
    std::vector<uint8_t> block(512 * 4);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = uint8_t(i * 13);
    const uint64_t value =
        digital_block_event(digital_format_16bit | digital_format_stereo | digital_format_signed, 22050);
    for (int i = 0; i < 6; ++i)
        digital.post_event_data(value, block.data(), uint32_t(block.size()));
    run_passes(state, clock, mixer,
               [&](uint64_t) { digital.post_event_data(value, block.data(), uint32_t(block.size())); });
}
BENCHMARK(BM_DigitalStream);

// Everything a busy DOS machine might have at once.
void BM_MixerSixGenerators(benchmark::State& state) {
    bench_clock_t clock;
    audio_mixer_t mixer{clock};
    speaker_generator_t speaker{mixer};
    tandy_generator_t tandy{mixer};
    cms_t cms{mixer};
    digital_generator_t digital{mixer};
    rf5c68_generator_t rf{mixer};
    speaker.post_event(speaker_event(1193, true));
    for (uint8_t b : {0x8E, 0x0F, 0x92, 0xA7, 0x0B, 0xB4, 0xC2, 0x09, 0xD6})
        tandy.write(b);
    for (uint32_t chip = 0; chip < 2; ++chip) {
        cms.write8(0x221 + 2 * chip, 0x14);
        cms.write8(0x220 + 2 * chip, 0x3F);
        cms.write8(0x221 + 2 * chip, 0x1C);
        cms.write8(0x220 + 2 * chip, 0x01);
    }
    std::vector<uint8_t> block(1024, 0x90);
    run_passes(state, clock, mixer,
               [&](uint64_t) { digital.post_event_data(digital_block_event(0, 44100), block.data(), 1024); });
}
BENCHMARK(BM_MixerSixGenerators);

} // namespace
