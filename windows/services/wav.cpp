#include "windows/services/wav.h"

#include "qel/exception.h"
#include "windows/core/win_constants/multimedia.h"

namespace windows {

namespace {

// Walks the chunks from `at` to the first one with id `wanted`: its data, and
// `at` moved past it. Chunks sit at even offsets, so an odd size is followed
// by a pad byte that the size does not count. Running off the image raises
// the reader's bounds error.
safe_buffer_t find_chunk(const safe_buffer_t& image, uint64_t& at, uint32_t wanted) {
    for (;;) {
        const uint32_t id = image.read_u32le(at);
        const uint32_t size = image.read_u32le(at + 4);
        safe_buffer_t data = image.subset(at + 8, size);
        at += 8 + uint64_t(size) + (size & 1);
        if (id == wanted) return data;
    }
}

} // namespace

void parse_wav(wav_sound_t& out, safe_buffer_t image) {
    if (!image.fits(0, 12) || image.read_u32le(0) != fourcc_riff || image.read_u32le(8) != fourcc_wave)
        throw qel::string_exception_t("Not a WAV file");
    uint64_t at = 12;
    const safe_buffer_t format = find_chunk(image, at, fourcc_fmt);
    const uint16_t tag = format.read_u16le(0);
    const uint16_t channels = format.read_u16le(2);
    const uint32_t rate = format.read_u32le(4);
    const uint16_t bits = format.read_u16le(14);
    if (tag != wave_format_pcm || (bits != 8 && bits != 16 && bits != 24))
        throw qel::string_exception_t("Unsupported WAV format");
    // No channels would make the block size 0, and a rate of 0 gives the
    // generator nothing to step by; neither is a sound.
    if ((channels != 1 && channels != 2) || rate == 0)
        throw qel::string_exception_t("Unsupported WAV format");
    out.channels = channels;
    out.rate = rate;

    const safe_buffer_t data = find_chunk(image, at, fourcc_data);
    const uint32_t block = uint32_t(bits / 8) * channels;
    if (data.size() % block != 0) throw qel::string_exception_t("Invalid or corrupt file");
    out.samples.assign(size_t(channels) * (data.size() / block), 0);
    pcm_to_s16(out, data, bits);
}

void load_wav(wav_sound_t& out, safe_buffer_t image) {
    try {
        parse_wav(out, image);
    } catch (const qel::safe_buffer_error_t&) {
        throw qel::string_exception_t("Invalid or corrupt file");
    }
}

void pcm_to_s16(wav_sound_t& out, safe_buffer_t data, uint32_t bits) {
    std::vector<int16_t>& samples = out.samples;
    const size_t count = samples.size();
    switch (bits) {
    case 8:
        // Unsigned bytes centred on 80h.
        for (size_t i = 0; i < count; ++i)
            samples[i] = int16_t((int32_t(data.read_u8(i)) - 128) * 256);
        break;
    case 16:
        for (size_t i = 0; i < count; ++i)
            samples[i] = int16_t(data.read_u16le(2 * i));
        break;
    case 24:
        // The upper 16 bits of each little-endian 24-bit sample.
        for (size_t i = 0; i < count; ++i)
            samples[i] = int16_t(data.read_u16le(3 * i + 1));
        break;
    default: break;
    }
}

} // namespace windows
