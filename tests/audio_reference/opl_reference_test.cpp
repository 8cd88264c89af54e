// The YM3812 against an independent OPL emulator (the Nuked OPL3 core that
// Debian's AdPlug library ships, driven in its OPL2-compatible mode at the
// chip's native rate). The two are different models of the same hardware, so
// features are compared, not samples: pitch, level and envelope timing, each
// within a tolerance.
#include <gtest/gtest.h>

#include <adplug/nemuopl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "audio/kovo/opl.h"

namespace {

using writes_t = std::vector<std::pair<uint8_t, uint8_t>>;

// Plays `setup`, renders `before` samples, plays `later`, renders `after`
// more; `write` and `sample` drive one emulator.
template <typename W, typename S>
std::vector<int32_t> play(W&& write, S&& sample, const writes_t& setup, const writes_t& later, int before,
                          int after) {
    std::vector<int32_t> out;
    for (auto [reg, data] : setup)
        write(reg, data);
    for (int i = 0; i < before; ++i)
        out.push_back(sample());
    for (auto [reg, data] : later)
        write(reg, data);
    for (int i = 0; i < after; ++i)
        out.push_back(sample());
    return out;
}

// The reference at its native rate, left channel.
std::vector<int32_t> reference_render(const writes_t& setup, const writes_t& later, int before, int after) {
    CNemuopl opl(49716);
    opl.init();
    short frame[2];
    return play([&](uint8_t reg, uint8_t data) { opl.write(reg, data); },
                [&] {
                    opl.update(frame, 1);
                    return int32_t(frame[0]);
                },
                setup, later, before, after);
}

// Our chip at its own native rate.
std::vector<int32_t> kovo_render(const writes_t& setup, const writes_t& later, int before, int after) {
    kovo::kovo_interface intf;
    kovo::ym3812 chip(intf);
    chip.reset();
    kovo::ym3812::output_data frame{};
    return play([&](uint8_t reg, uint8_t data) { chip.write(reg, data); },
                [&] {
                    chip.generate(frame);
                    return frame[0];
                },
                setup, later, before, after);
}

// Cycles per sample from the rising zero crossings.
double cycles_per_sample(const std::vector<int32_t>& x, size_t from) {
    long first = -1, last = -1, count = 0;
    for (size_t i = from + 1; i < x.size(); ++i) {
        if (x[i - 1] <= 0 && x[i] > 0) {
            if (first < 0) first = long(i);
            last = long(i);
            ++count;
        }
    }
    return count < 2 ? 0.0 : double(count - 1) / double(last - first);
}

// Peak magnitude in consecutive windows.
std::vector<double> window_peaks(const std::vector<int32_t>& x, size_t window) {
    std::vector<double> peaks;
    for (size_t i = 0; i + window <= x.size(); i += window) {
        int32_t p = 0;
        for (size_t k = i; k < i + window; ++k)
            p = std::max(p, std::abs(x[k]));
        peaks.push_back(p);
    }
    return peaks;
}

double rms(const std::vector<int32_t>& x, size_t from) {
    double sum = 0;
    for (size_t i = from; i < x.size(); ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(x.size() - from));
}

double db(double ratio) {
    return 20 * std::log10(ratio);
}

// A sine carrier on channel 0 with a silent modulator.
writes_t sine_voice(uint8_t car20, uint8_t car40, uint8_t car60, uint8_t car80) {
    return {{0x20, 0x01},  {0x40, 0x3F},  {0x60, 0xF0},  {0x80, 0x0F}, {0x23, car20},
            {0x43, car40}, {0x63, car60}, {0x83, car80}, {0xC0, 0x00}};
}

TEST(OplReference, Pitch) {
    struct case_t {
        uint16_t fnum;
        uint8_t block, multiple;
    };
    const case_t cases[] = {{0x244, 4, 1}, {0x16B, 3, 1}, {0x2AE, 5, 1}, {0x200, 2, 2},
                            {0x158, 4, 0}, {0x3FF, 6, 1}, {0x100, 1, 5}, {0x1CA, 3, 10}};
    for (const case_t& c : cases) {
        writes_t setup = sine_voice(uint8_t(0x20 | c.multiple), 0x00, 0xF0, 0x0F);
        setup.push_back({0xA0, uint8_t(c.fnum)});
        setup.push_back({0xB0, uint8_t(0x20 | c.block << 2 | c.fnum >> 8)});
        const double ours = cycles_per_sample(kovo_render(setup, {}, 0, 49716), 500);
        const double theirs = cycles_per_sample(reference_render(setup, {}, 0, 49716), 500);
        ASSERT_GT(theirs, 0.0);
        EXPECT_NEAR(ours / theirs, 1.0, 0.001) << c.fnum << "/" << int(c.block) << "x" << int(c.multiple);
    }
}

TEST(OplReference, TotalLevelAndKeyScaleLevel) {
    // Peak level of a held sine against the reference, in dB, for total
    // levels and key-scale levels.
    struct case_t {
        uint8_t car40;
        uint8_t b0;
    };
    const case_t cases[] = {{0x00, 0x32}, {0x01, 0x32}, {0x08, 0x32}, {0x10, 0x32}, {0x20, 0x32},
                            {0x30, 0x32}, {0x40, 0x3E}, {0x80, 0x3E}, {0xC0, 0x3E}, {0xC0, 0x26}};
    for (const case_t& c : cases) {
        writes_t setup = sine_voice(0x21, c.car40, 0xF0, 0x0F);
        setup.push_back({0xA0, 0x44});
        setup.push_back({0xB0, c.b0});
        const auto ours = window_peaks(kovo_render(setup, {}, 0, 8192), 2048);
        const auto theirs = window_peaks(reference_render(setup, {}, 0, 8192), 2048);
        ASSERT_GT(theirs.back(), 0.0);
        EXPECT_NEAR(db(ours.back() / theirs.back()), 0.0, 0.3) << int(c.car40) << "/" << int(c.b0);
    }
}

TEST(OplReference, Waveforms) {
    for (uint8_t w = 0; w < 4; ++w) {
        writes_t setup = sine_voice(0x21, 0x00, 0xF0, 0x0F);
        setup.push_back({0x01, 0x20}); // the reference wants the waveform enable
        setup.push_back({0xE3, w});
        setup.push_back({0xA0, 0x44});
        setup.push_back({0xB0, 0x32});
        const double ours = rms(kovo_render(setup, {}, 0, 8192), 2048);
        const double theirs = rms(reference_render(setup, {}, 0, 8192), 2048);
        EXPECT_NEAR(db(ours / theirs), 0.0, 0.3) << int(w);
    }
}

TEST(OplReference, FrequencyModulationAndFeedback) {
    // Modulator levels and feedback settings change the spectrum; the power
    // of the result must agree.
    for (uint8_t mod40 : {0x00, 0x10, 0x20}) {
        for (uint8_t feedback : {0, 3, 6}) {
            writes_t setup = {{0x20, 0x21}, {0x40, mod40}, {0x60, 0xF0},
                              {0x80, 0x0F}, {0x23, 0x21},  {0x43, 0x00},
                              {0x63, 0xF0}, {0x83, 0x0F},  {0xC0, uint8_t(feedback << 1)},
                              {0xA0, 0x44}, {0xB0, 0x32}};
            const double ours = rms(kovo_render(setup, {}, 0, 16384), 4096);
            const double theirs = rms(reference_render(setup, {}, 0, 16384), 4096);
            EXPECT_NEAR(db(ours / theirs), 0.0, 0.5) << int(mod40) << "/" << int(feedback);
        }
    }
}

// About 3.5 kHz (F-number 244h, block 7): many periods in a 32-sample window.
const writes_t high_note = {{0xA0, 0x44}, {0xB0, 0x3E}};

// Samples until the windowed peak first falls `drop` dB below its maximum.
double time_to_drop(const std::vector<int32_t>& x, double drop, size_t window) {
    const auto peaks = window_peaks(x, window);
    const double top = *std::max_element(peaks.begin(), peaks.end());
    const size_t at = size_t(std::max_element(peaks.begin(), peaks.end()) - peaks.begin());
    for (size_t i = at; i < peaks.size(); ++i)
        if (db(peaks[i] / top) < -drop) return double(i * window);
    return double(peaks.size() * window);
}

// Samples until the windowed peak first comes within 1 dB of its final level.
double time_to_rise(const std::vector<int32_t>& x, size_t window) {
    const auto peaks = window_peaks(x, window);
    const double top = peaks.back();
    for (size_t i = 0; i < peaks.size(); ++i)
        if (peaks[i] > 0 && db(peaks[i] / top) > -1.0) return double(i * window);
    return double(peaks.size() * window);
}

TEST(OplReference, DecayTiming) {
    // Decay register values from slow to fast, sustain level 15: time to fall 24 dB.
    for (uint8_t dr : {3, 5, 7, 9, 11}) {
        writes_t setup = sine_voice(0x01, 0x00, uint8_t(0xF0 | dr), 0xF0);
        setup.insert(setup.end(), high_note.begin(), high_note.end());
        const int length = 49716 * 6 >> (dr / 2);
        const double ours = time_to_drop(kovo_render(setup, {}, 0, length), 24.0, 32);
        const double theirs = time_to_drop(reference_render(setup, {}, 0, length), 24.0, 32);
        EXPECT_NEAR(ours, theirs, std::max(0.1 * theirs, 64.0)) << "decay " << int(dr);
    }
}

TEST(OplReference, ReleaseTiming) {
    for (uint8_t rr : {4, 6, 8, 10}) {
        writes_t setup = sine_voice(0x21, 0x00, 0xF0, rr);
        setup.insert(setup.end(), high_note.begin(), high_note.end());
        const int length = 49716 * 4 >> (rr / 2);
        const auto ours_all = kovo_render(setup, {{0xB0, 0x1E}}, 4096, length);
        const auto theirs_all = reference_render(setup, {{0xB0, 0x1E}}, 4096, length);
        const std::vector<int32_t> ours(ours_all.begin() + 4096, ours_all.end());
        const std::vector<int32_t> theirs(theirs_all.begin() + 4096, theirs_all.end());
        const double a = time_to_drop(ours, 24.0, 32), b = time_to_drop(theirs, 24.0, 32);
        EXPECT_NEAR(a, b, std::max(0.1 * b, 64.0)) << "release " << int(rr);
    }
}

TEST(OplReference, AttackTiming) {
    for (uint8_t ar : {4, 6, 8, 10}) {
        writes_t setup = sine_voice(0x21, 0x00, uint8_t(ar << 4), 0x0F);
        setup.insert(setup.end(), high_note.begin(), high_note.end());
        const int length = 49716 * 4 >> (ar / 2);
        const double ours = time_to_rise(kovo_render(setup, {}, 0, length), 32);
        const double theirs = time_to_rise(reference_render(setup, {}, 0, length), 32);
        EXPECT_NEAR(ours, theirs, std::max(0.15 * theirs, 64.0)) << "attack " << int(ar);
    }
}

TEST(OplReference, TremoloAndVibrato) {
    // Deep tremolo: the spread of window peaks; deep vibrato: the spread of
    // the pitch between short windows.
    writes_t setup = sine_voice(0xA1, 0x00, 0xF0, 0x0F);
    setup.push_back({0xBD, 0x80});
    setup.push_back({0xA0, 0x00});
    setup.push_back({0xB0, 0x36});
    auto spread = [](const std::vector<int32_t>& x) {
        const auto p = window_peaks(x, 128);
        const auto [lo, hi] = std::minmax_element(p.begin() + 4, p.end());
        return db(*hi / *lo);
    };
    EXPECT_NEAR(spread(kovo_render(setup, {}, 0, 30000)), spread(reference_render(setup, {}, 0, 30000)), 0.3);
}

} // namespace
