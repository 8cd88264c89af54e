// Rendering speed of the FM generators in 1,024-frame mixer passes, as the
// host's audio callback asks for them. "rtf" is the real-time factor: seconds
// of 44,100 Hz output rendered per second of CPU.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "audio/fm.h"
#include "audio/mixer.h"
#include "bench/audio_passes.h"

namespace {

// A few instruments: modulator and carrier bytes for 20h, 40h, 60h, 80h, E0h,
// then C0h (feedback and connection).
struct instrument_t {
    uint8_t mod[5], car[5], c0;
};
constexpr instrument_t instruments[] = {
    {{0x21, 0x1A, 0xF3, 0x24, 0x00}, {0x21, 0x00, 0xF2, 0x35, 0x00}, 0x0A}, // piano-like, feedback 5
    {{0x61, 0x22, 0x75, 0x13, 0x01}, {0x61, 0x04, 0x64, 0x15, 0x00}, 0x06}, // vibrato strings
    {{0xA1, 0x16, 0xB2, 0x35, 0x02}, {0xE1, 0x00, 0xA2, 0x23, 0x05}, 0x01}, // tremolo organ, additive
    {{0x01, 0x0F, 0xF8, 0x47, 0x07}, {0x11, 0x02, 0xF5, 0x56, 0x04}, 0x0E}, // plucked bass
};
constexpr uint16_t fnums[] = {0x157, 0x16B, 0x181, 0x198, 0x1B0, 0x1CA,
                              0x1E5, 0x202, 0x220, 0x241, 0x263, 0x287};

uint16_t operator_offset(uint32_t i) {
    return uint16_t(i < 18 ? i + 2 * (i / 6) : 0x100 + operator_offset(i - 18));
}

// An OPL3 in OPL3 mode with all 18 two-operator channels playing; each pass
// one in six voices starts a new note, so notes last about 0.14 s.
void BM_Opl3EighteenVoiceTune(benchmark::State& state) {
    bench_clock_t clock;
    audio_mixer_t mixer{clock};
    opl3_generator_t opl3{mixer, "SB16"};
    opl3.register_with_mixer();
    auto out = [&](uint16_t reg, uint8_t data) { opl3.post_event(fm_register_event(reg, data)); };
    out(0x105, 0x01);
    out(0xBD, 0xC0); // deep tremolo and vibrato
    for (uint32_t c = 0; c < 18; ++c) {
        const instrument_t& ins = instruments[c % 4];
        const uint32_t bank = c < 9 ? 0 : 0x100, local = c % 9;
        const uint16_t m = operator_offset((c < 9 ? 0 : 18) + 6 * (local / 3) + local % 3);
        const uint16_t k = uint16_t(m + 3);
        const uint16_t regs[5] = {0x20, 0x40, 0x60, 0x80, 0xE0};
        for (int i = 0; i < 5; ++i) {
            out(uint16_t(regs[i] + m), ins.mod[i]);
            out(uint16_t(regs[i] + k), ins.car[i]);
        }
        out(uint16_t(bank + 0xC0 + local), uint8_t(0x30 | ins.c0));
    }
    uint32_t note = 0;
    run_passes(state, clock, mixer, [&](uint64_t pass) {
        for (uint32_t c = uint32_t(pass % 6); c < 18; c += 6) {
            const uint32_t bank = c < 9 ? 0 : 0x100, local = c % 9;
            const uint16_t f = fnums[(note++ * 7) % 12];
            const uint8_t block = uint8_t(2 + c % 4);
            out(uint16_t(bank + 0xB0 + local), 0x00);
            out(uint16_t(bank + 0xA0 + local), uint8_t(f));
            out(uint16_t(bank + 0xB0 + local), uint8_t(0x20 | block << 2 | f >> 8));
        }
    });
}
BENCHMARK(BM_Opl3EighteenVoiceTune)->Repetitions(5)->ReportAggregatesOnly(true);

// The AdLib with all nine voices held: the OPL2's chip and its DAC.
void BM_AdlibNineVoices(benchmark::State& state) {
    bench_clock_t clock;
    audio_mixer_t mixer{clock};
    adlib_t adlib{mixer};
    auto out = [&](uint8_t reg, uint8_t data) {
        adlib.write8(0x388, reg);
        adlib.write8(0x389, data);
    };
    for (uint32_t c = 0; c < 9; ++c) {
        const instrument_t& ins = instruments[c % 4];
        const uint8_t m = uint8_t(operator_offset(6 * (c / 3) + c % 3)), k = uint8_t(m + 3);
        const uint8_t regs[5] = {0x20, 0x40, 0x60, 0x80, 0xE0};
        for (int i = 0; i < 5; ++i) {
            out(uint8_t(regs[i] + m), ins.mod[i]);
            out(uint8_t(regs[i] + k), uint8_t(i == 3 ? ins.car[i] & 0x0F : ins.car[i]));
        }
        out(uint8_t(0xC0 + c), ins.c0);
        out(uint8_t(0xA0 + c), uint8_t(fnums[c]));
        out(uint8_t(0xB0 + c), uint8_t(0x20 | (3 + c % 3) << 2 | fnums[c] >> 8));
    }
    run_passes(state, clock, mixer, [](uint64_t) {});
}
BENCHMARK(BM_AdlibNineVoices)->Repetitions(5)->ReportAggregatesOnly(true);

// The FM Towns' YM2612 with all six four-operator channels playing, LFO on
// (tremolo and vibrato on every channel); each pass one in three channels
// starts a new note.
void BM_Ym2612SixChannelTune(benchmark::State& state) {
    bench_clock_t clock;
    audio_mixer_t mixer{clock};
    fmtowns_generator_t opn2{mixer};
    auto out = [&](int bank, uint8_t reg, uint8_t data) {
        opn2.post_event(fmtowns_register_event(bank, reg, data));
    };
    out(0, 0x22, 0x0B); // LFO on, rate 3
    for (int c = 0; c < 6; ++c) {
        const int bank = c / 3;
        const uint8_t ch = uint8_t(c % 3);
        out(bank, uint8_t(0xB0 + ch), uint8_t(0x28 | (c % 8))); // feedback 5, algorithm by channel
        out(bank, uint8_t(0xB4 + ch), 0xC0 | 0x20 | 0x03);      // both outputs, AMS 2, PMS 3
        for (uint8_t o : {0x00, 0x04, 0x08, 0x0C}) {
            const uint8_t r = uint8_t(o + ch);
            out(bank, uint8_t(0x30 + r), uint8_t(0x71 + o / 4));
            out(bank, uint8_t(0x40 + r), o == 0x0C ? 0x00 : 0x20);
            out(bank, uint8_t(0x50 + r), 0x1F);
            out(bank, uint8_t(0x60 + r), 0x85); // AM on, decay 5
            out(bank, uint8_t(0x70 + r), 0x02);
            out(bank, uint8_t(0x80 + r), 0x26);
        }
    }
    uint32_t note = 0;
    run_passes(state, clock, mixer, [&](uint64_t pass) {
        for (int c = int(pass % 3); c < 6; c += 3) {
            const int bank = c / 3;
            const uint8_t ch = uint8_t(c % 3);
            const uint16_t f = uint16_t(0x269 + 0x20 * ((note++ * 7) % 12));
            out(0, 0x28, uint8_t(bank << 2 | ch));
            out(bank, uint8_t(0xA4 + ch), uint8_t((3 + c % 3) << 3 | f >> 8));
            out(bank, uint8_t(0xA0 + ch), uint8_t(f));
            out(0, 0x28, uint8_t(0xF0 | bank << 2 | ch));
        }
    });
}
BENCHMARK(BM_Ym2612SixChannelTune)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
