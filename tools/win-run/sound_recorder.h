// win-run --wav: the machine's mixer rendered in step with the virtual
// clock, as a desktop host's audio callback would render it, and written as
// a 44,100 Hz 16-bit stereo WAV file when the run ends.
//
// A headless host has no audio thread, so nothing else drains the
// generators: the recorder renders on the emulation thread, before each move
// of the clock, every output frame whose time has come.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/mixer.h"

namespace win_run {

class sound_recorder_t {
public:
    sound_recorder_t(audio_mixer_t& mixer, uint64_t tick_frequency)
        : mixer(mixer), frequency(tick_frequency) {}

    // Renders the frames due by host tick `now`.
    void catch_up(uint64_t now) {
        const uint64_t due = uint64_t((unsigned __int128)now * audio_mixer_t::output_rate / frequency);
        while (rendered < due) {
            const uint32_t frames = uint32_t(std::min<uint64_t>(due - rendered, chunk_frames));
            chunk.resize(size_t(frames) * 2);
            mixer.render(chunk.data(), frames);
            for (float v : chunk)
                samples.push_back(int16_t(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
            rendered += frames;
        }
    }

    // The RIFF WAVE file; false when it cannot be written.
    bool write(const std::string& path) const {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) return false;
        const uint32_t data_bytes = uint32_t(samples.size() * 2);
        std::vector<uint8_t> header;
        const auto put32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                header.push_back(uint8_t(v >> (8 * i)));
        };
        const auto put16 = [&](uint16_t v) {
            header.push_back(uint8_t(v));
            header.push_back(uint8_t(v >> 8));
        };
        const auto tag = [&](const char* t) { header.insert(header.end(), t, t + 4); };
        tag("RIFF");
        put32(36 + data_bytes);
        tag("WAVE");
        tag("fmt ");
        put32(16);
        put16(1);
        put16(2);
        put32(audio_mixer_t::output_rate);
        put32(audio_mixer_t::output_rate * 4);
        put16(4);
        put16(16);
        tag("data");
        put32(data_bytes);
        std::vector<uint8_t> body;
        body.reserve(data_bytes);
        for (int16_t s : samples) {
            body.push_back(uint8_t(s));
            body.push_back(uint8_t(uint16_t(s) >> 8));
        }
        const bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size() &&
                        std::fwrite(body.data(), 1, body.size(), file) == body.size();
        return std::fclose(file) == 0 && ok;
    }

private:
    static constexpr uint32_t chunk_frames = 4096;
    audio_mixer_t& mixer;
    uint64_t frequency;
    uint64_t rendered = 0;
    std::vector<float> chunk;
    std::vector<int16_t> samples;
};

} // namespace win_run
