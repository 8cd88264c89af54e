// libFuzzer target for the SoundFont reader and its zone lookup.
//
// The input is a whole file. It must parse or fail with the reader's own
// error; a parsed font is then walked the way the synthesiser walks it at
// note-on: every preset's zones for a spread of keys and velocities, every
// generator of each match (with the global-zone fallback), and the sample
// range each match names, so that any index the fix-ups left outside its
// table shows up under the sanitizers.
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

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_soundfont: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qel::soundfont;
    const safe_buffer_t buffer(data, size);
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
                }
            }
        }
        if (sum == 0xFFFFFFFFu) std::fprintf(stderr, "%u\n", sum); // keeps the reads
    } catch (const soundfont_parse_error_t&) {
    }
    return 0;
}
