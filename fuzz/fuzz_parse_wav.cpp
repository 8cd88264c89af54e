// libFuzzer target for the WAV reader that PlaySound uses.
//
// Any image either parses or ends in one of the reader's messages; the
// sanitizers catch reads outside the image, divisions and overflows. A sound
// that parses has one or two channels, a rate above 0, and whole frames.
//
// The starting inputs in corpus/parse_wav are small files: the win-run
// test's 16-bit mono sound (tests/guest/win32/mm_chime_wav.sh), and sox's
// 8-bit stereo and 24-bit mono ("sox -n -t wavpcm ... synth 0.002 sine 300").

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "qel/exception.h"
#include "windows/services/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    windows::wav_sound_t sound;
    try {
        windows::load_wav(sound, safe_buffer_t(data, size));
    } catch (const qel::string_exception_t&) {
        return 0;
    }
    if ((sound.channels != 1 && sound.channels != 2) || sound.rate == 0 ||
        sound.samples.size() % sound.channels) {
        std::fprintf(stderr, "fuzz_parse_wav: a sound with %u channels at %u Hz and %zu samples\n",
                     unsigned(sound.channels), unsigned(sound.rate), sound.samples.size());
        std::abort();
    }
    return 0;
}
