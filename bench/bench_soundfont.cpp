// SoundFont voices: frames per second of one voice through each of the eight
// render loops, and the real-time factor of 32 voices sounding at once at the
// synthesiser's 22,050 frames per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "audio/soundfont_voice.h"
#include "tests/audio/soundfont_writer.h"

namespace {

using namespace soundfont_test;
using namespace qel::soundfont;

constexpr float rate = 22050;
constexpr int block = 256;

enum kind_t { static_loop, pitch_loop, filter_loop, full_loop };

// A font of one looped sine (4,096 samples, loop over its middle) whose only
// zone carries the modulation that selects the loop kind; 24-bit data when asked.
struct bench_font_t {
    bytes_t bytes;
    std::unique_ptr<soundfont_t> font;

    bench_font_t(kind_t kind, bool wide) {
        init_tables();
        font_parts_t parts;
        parts.presets = {{"Preset", 0, 0, 0}, {"EOP", 0, 0, 1}};
        parts.pbag = {{0, 0}, {1, 0}};
        parts.pgen = {{41, 0}, {0, 0}};
        parts.instruments = {{"Instrument", 0}, {"EOI", 1}};
        parts.igen = {{54, 1}, {37, 100}, {8, 9000}, {9, 100}};
        if (kind == pitch_loop || kind == full_loop) parts.igen.push_back({6, 30});  // vibrato
        if (kind == filter_loop || kind == full_loop) parts.igen.push_back({11, 2000}); // envelope to cutoff
        parts.igen.push_back({53, 0});
        parts.igen.push_back({0, 0});
        parts.ibag = {{0, 0}, {uint16_t(parts.igen.size() - 1), 0}};
        parts.samples = {{"Sine", 0, 4096, 1024, 3072, 44100, 60}, {"EOS"}};
        bytes_t smpl, sm24;
        for (int i = 0; i < 4096; ++i) {
            put_u16(smpl, uint16_t(int16_t(std::lround(20000 * std::sin(i * 0.0490873852)))));
            sm24.push_back(uint8_t(i));
        }
        std::vector<bytes_t> sdta = {chunk("smpl", smpl)};
        if (wide) sdta.push_back(chunk("sm24", sm24));
        bytes = riff({list("INFO", parts.info), list("sdta", sdta), parts.pdta()});
        font = std::make_unique<soundfont_t>(safe_buffer_t(bytes));
    }

    void start(voice_t& voice, int key) const {
        controller_snapshot_t controllers{};
        controllers[0] = 128;
        controllers[snapshot_key] = uint8_t(key);
        controllers[snapshot_velocity] = 100;
        controllers[128 + 7] = 100;
        controllers[128 + 10] = 64;
        controllers[128 + 11] = 127;
        zone_match_t matches[soundfont_t::max_zone_matches];
        const header_t& preset = font->presets.headers.at(0);
        if (font->find_zones(matches, preset, key, 100) != 1) return;
        voice.start(*font, preset, matches[0], controllers);
    }
};

void render_voices(benchmark::State& state, kind_t kind, bool wide, int voices) {
    const bench_font_t font(kind, wide);
    std::vector<voice_t> voice(static_cast<size_t>(voices));
    for (int i = 0; i < voices; ++i)
        font.start(voice[size_t(i)], 48 + i % 24);
    std::vector<float> out(2 * block);
    for (auto _ : state) {
        for (voice_t& v : voice)
            if (!v.render(v, *font.font, rate, block, out.data(), 0.1f)) font.start(v, 60);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * block);
    // Seconds of music rendered per second of host time.
    state.counters["realtime_factor"] =
        benchmark::Counter(double(state.iterations()) * block / rate, benchmark::Counter::kIsRate);
}

void BM_voice_static_16(benchmark::State& s) { render_voices(s, static_loop, false, 1); }
void BM_voice_pitch_16(benchmark::State& s) { render_voices(s, pitch_loop, false, 1); }
void BM_voice_filter_16(benchmark::State& s) { render_voices(s, filter_loop, false, 1); }
void BM_voice_full_16(benchmark::State& s) { render_voices(s, full_loop, false, 1); }
void BM_voice_static_24(benchmark::State& s) { render_voices(s, static_loop, true, 1); }
void BM_voice_pitch_24(benchmark::State& s) { render_voices(s, pitch_loop, true, 1); }
void BM_voice_filter_24(benchmark::State& s) { render_voices(s, filter_loop, true, 1); }
void BM_voice_full_24(benchmark::State& s) { render_voices(s, full_loop, true, 1); }
// 32 voices, as many sounding at once as a busy General MIDI piece holds.
void BM_32_voices_static_16(benchmark::State& s) { render_voices(s, static_loop, false, 32); }
void BM_32_voices_pitch_16(benchmark::State& s) { render_voices(s, pitch_loop, false, 32); }
void BM_32_voices_full_16(benchmark::State& s) { render_voices(s, full_loop, false, 32); }

BENCHMARK(BM_voice_static_16);
BENCHMARK(BM_voice_pitch_16);
BENCHMARK(BM_voice_filter_16);
BENCHMARK(BM_voice_full_16);
BENCHMARK(BM_voice_static_24);
BENCHMARK(BM_voice_pitch_24);
BENCHMARK(BM_voice_filter_24);
BENCHMARK(BM_voice_full_24);
BENCHMARK(BM_32_voices_static_16);
BENCHMARK(BM_32_voices_pitch_16);
BENCHMARK(BM_32_voices_full_16);

} // namespace

// --- The synthesiser and its backend -------------------------------------------------

#include <fstream>

#include "audio/midi_sfont.h"
#include "audio/soundfont_synth.h"

namespace {

// 32 notes held at once through the whole synthesiser (channels, notes,
// voices) on the one-sine font, at 22,050 Hz.
void BM_synth_32_notes(benchmark::State& state) {
    const bench_font_t font(static_loop, false);
    synth_t synth(font.font.get());
    for (int i = 0; i < 32; ++i)
        synth.message(uint8_t(0x90 + i % 16), uint8_t(48 + i), 100);
    std::vector<float> out(2 * block);
    for (auto _ : state) {
        synth.render(rate, block, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["voices"] = double(synth.voices_in_use());
    state.counters["realtime_factor"] =
        benchmark::Counter(double(state.iterations()) * block / rate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_synth_32_notes);

// The backend at the mixer's 44,100 Hz with the General MIDI font of the
// Debian timgm6mb-soundfont package: 32 sustained notes (organs, strings,
// choirs, pads) on the 15 melodic channels.
void BM_backend_32_notes_timgm6mb(benchmark::State& state) {
    const char* installed = installed_general_midi_font();
    std::ifstream in(installed ? installed : "", std::ios::binary);
    if (!installed || !in) {
        state.SkipWithError("timgm6mb-soundfont is not installed");
        return;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    midi_sfont_backend_t backend(nullptr, false, installed, std::move(bytes));
    const uint8_t programs[] = {16, 19, 48, 49, 52, 89, 90, 91};
    for (int i = 0, channel = 0; i < 32; ++i, channel = (channel + 1) % 16) {
        if (channel == 9) channel = 10;
        backend.send(uint32_t(0xC0 + channel) | uint32_t(programs[channel % 8]) << 8, {});
        backend.send(uint32_t(0x90 + channel) | uint32_t(40 + i) << 8 | 100u << 16, {});
    }
    constexpr uint32_t frames = 512;
    std::vector<float> out(2 * frames);
    for (auto _ : state) {
        backend.render(out.data(), frames, 1.0f);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["voices"] = double(backend.synth->voices_in_use());
    state.counters["realtime_factor"] =
        benchmark::Counter(double(state.iterations()) * frames / 44100.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_backend_32_notes_timgm6mb);

} // namespace
