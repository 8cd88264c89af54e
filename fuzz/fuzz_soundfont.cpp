// libFuzzer target for the SoundFont reader, its zone lookup and the
// generator and modulator setup of a voice.
//
// The input is a whole file. It must parse or fail with the reader's own
// error; a parsed font is then walked the way the synthesiser walks it at
// note-on: every preset's zones for a spread of keys and velocities, every
// generator of each match (with the global-zone fallback), and the sample
// range each match names, so that any index the fix-ups left outside its
// table shows up under the sanitizers. Each match then sets up a voice's
// generators and modulators, which must finish (cyclic links are refused at
// load).
//
// The seeds in corpus/soundfont were written by the test writer
// (tests/audio/soundfont_writer.h, test SoundfontReader.WriteFuzzSeeds): a
// small complete font, the same with instrument modulators and a link, and a
// file with only its INFO list.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "audio/soundfont.h"
#include "audio/soundfont_generators.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_soundfont: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qel::soundfont;
    const safe_buffer_t buffer(data, size);
    init_tables();
    controller_snapshot_t snapshot{};
    snapshot[0] = 128;
    snapshot[128 + 7] = 100;
    snapshot[14] = 64;
    snapshot[16] = 2;
    try {
        const soundfont_t font(buffer);
        if (font.sample_data.size && (font.sample_data.data < data || font.sample_data.data + font.sample_data.size > data + size))
            fail("sample data outside the file");
        zone_match_t out[soundfont_t::max_zone_matches];
        unsigned sum = 0;
        for (const header_t& preset : font.presets.headers) {
            for (int key = 0; key < 128; key += 21) {
                const int n = font.find_zones(out, preset, key, (key * 7) & 127);
                if (n < 0 || n > soundfont_t::max_zone_matches) fail("match count out of range");
                for (int i = 0; i < n; ++i) {
                    const zone_match_t& m = out[i];
                    for (uint16_t g = 0; g < 60; ++g) {
                        if (const generator_t* p = font.presets.find_generator(preset, *m.preset_zone, g)) sum += uint16_t(p->amount);
                        if (const generator_t* q = font.instruments.find_generator(*m.instrument, *m.instrument_zone, g))
                            sum += uint16_t(q->amount);
                    }
                    for (uint32_t j = 0; j < m.instrument_zone->modulator_count; ++j)
                        sum += font.instruments.modulators[size_t(m.instrument_zone->first_modulator) + j].source;
                    sum += m.sample->start;
                    snapshot[snapshot_key] = uint8_t(key);
                    snapshot[snapshot_velocity] = uint8_t((key * 7) & 127);
                    voice_generators_t voice;
                    voice.setup(font, preset, m, snapshot);
                    for (int g = 0; g < generator_count; ++g)
                        sum += uint32_t(voice.clamped(g));
                }
            }
        }
        if (sum == 0xFFFFFFFFu) std::fprintf(stderr, "%u\n", sum); // keeps the reads
    } catch (const soundfont_parse_error_t&) {
    }
    return 0;
}
