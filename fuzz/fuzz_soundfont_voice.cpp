// libFuzzer target for SoundFont voices: every zone a parsed font sounds is
// started as a voice and rendered, held and then released, so that sample
// addresses, loop points, offsets and sample modes from the file meet the
// render loops. A voice must never read outside the sample data (the
// sanitizers watch) and every render call must return: a loop without
// length is refused when the font loads, and one switched on later plays once.
//
// The seeds in corpus/soundfont_voice were written by the test writer
// (tests/audio/soundfont_writer.h, test SoundfontVoice.WriteFuzzSeeds): a
// looped sine with modulated pitch and cutoff, the same with 24-bit data, and
// a sample that runs past the end of the data.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "audio/soundfont_voice.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_soundfont_voice: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qel::soundfont;
    init_tables();
    controller_snapshot_t snapshot{};
    snapshot[0] = 128;
    snapshot[128 + 7] = 100;
    snapshot[128 + 10] = 64;
    snapshot[128 + 11] = 127;
    snapshot[14] = 64;
    snapshot[16] = 2;
    constexpr int frames = 64;
    float out[2 * frames];
    try {
        const soundfont_t font(safe_buffer_t(data, size));
        zone_match_t matches[soundfont_t::max_zone_matches];
        int voices = 0;
        for (const header_t& preset : font.presets.headers) {
            for (int key = 0; key < 128; key += 31) {
                const int velocity = (key * 5 + 40) & 127;
                const int n = font.find_zones(matches, preset, key, velocity);
                for (int i = 0; i < n && voices < 64; ++i, ++voices) {
                    snapshot[snapshot_key] = uint8_t(key);
                    snapshot[snapshot_velocity] = uint8_t(velocity);
                    voice_t voice;
                    const int exclusive = voice.start(font, preset, matches[i], snapshot);
                    if (exclusive < 0 || exclusive > 127) fail("exclusive class out of range");
                    if ((voice.sample_mode & 1) && !(voice.loop_length < 0)) fail("a live loop without length");
                    for (int block = 0; block < 6 && voice.active; ++block) {
                        if (block == 4) voice.release();
                        for (float& x : out)
                            x = 0;
                        voice.render(voice, font, 22050.0f, frames, out, 1.0f);
                        for (float x : out)
                            if (std::isnan(x)) fail("a rendered sample is not a number");
                    }
                }
            }
        }
    } catch (const soundfont_parse_error_t&) {
    }
    return 0;
}
