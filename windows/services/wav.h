// WAV images (RIFF "WAVE" with PCM data) turned into signed 16-bit samples:
// what PlaySound plays. Only 8, 16 and 24-bit PCM in one or two channels is
// taken; everything else is refused with a message, never played as noise.
#pragma once

#include <cstdint>
#include <vector>

#include "qel/safe_buffer.h"

namespace windows {

struct wav_sound_t {
    uint16_t channels = 0;
    uint32_t rate = 0;
    // Interleaved by channel: channels x frames entries.
    std::vector<int16_t> samples;
};

// Reads the image; throws qel::string_exception_t with "Not a WAV file",
// "Unsupported WAV format" or "Invalid or corrupt file", and the reader's
// bounds errors (qel::safe_buffer_error_t) for a chunk that runs past the end.
void parse_wav(wav_sound_t& out, safe_buffer_t image);
// parse_wav with every bounds error turned into "Invalid or corrupt file".
void load_wav(wav_sound_t& out, safe_buffer_t image);
// Fills out.samples (already sized) from PCM bytes of `bits` bits per sample;
// a width other than 8, 16 or 24 leaves the samples at 0.
void pcm_to_s16(wav_sound_t& out, safe_buffer_t data, uint32_t bits);

} // namespace windows
