// libFuzzer target for the SoundFont synthesiser: the input is a stream of
// MIDI channel messages (three bytes each: status, data 1, data 2) played on
// a small built-in font, with a render of 64 frames after every 16
// messages. Whatever the messages, every call returns, the output stays
// finite, and the notes and voices stay within their limits.
//
// The seeds in corpus/soundfont_synth are message streams: notes under the
// sustain pedal, a repeated key, SoundFont parameter data entry, the
// exclusive class of the rhythm channel.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "audio/soundfont_synth.h"
#include "tests/audio/soundfont_synth_fonts.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_soundfont_synth: %s\n", what);
    std::abort();
}

// Two presets: a looped tone with a long release, and a kit whose zones share
// an exclusive class.
const soundfont_test::bytes_t& font_bytes() {
    using namespace soundfont_test;
    static const bytes_t bytes = build_font(
        {{"Tone", 1, 0, 0}, {"Kit", 0, 128, 1}},
        {{"Tone", {{{38, 1200}, {54, 1}, {53, 0}}}},
         {"Kit",
          {{{43, range(0, 63)}, {57, 1}, {54, 1}, {53, 0}}, {{43, range(64, 127)}, {57, 1}, {54, 3}, {53, 0}}}}});
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qel::soundfont;
    static const soundfont_t font{safe_buffer_t(font_bytes())};
    synth_t synth(&font);
    float out[2 * 64];
    for (size_t i = 0; i + 3 <= size; i += 3) {
        synth.message(data[i], data[i + 1], data[i + 2]);
        if (synth.voices_in_use() > synth_t::max_voices || synth.notes_in_use() > synth_t::max_notes)
            fail("more notes or voices than the limits");
        if ((i / 3) % 16 == 15) {
            synth.render(22050.0f, 64, out);
            for (float v : out)
                if (!std::isfinite(v)) fail("output not finite");
        }
    }
    synth.render(22050.0f, 64, out);
    if (synth.notes.size() > size_t(synth_t::max_notes) + 1) fail("note objects grew past the limit");
    return 0;
}
