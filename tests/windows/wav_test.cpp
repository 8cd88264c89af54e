// The WAV reader: files made by sox in 8, 16 and 24 bits, mono and stereo,
// checked against sox's own raw output of the same file (8 and 16 bits
// converted by sox to signed 16-bit, without dither; 24 bits as sox's raw
// 24-bit samples, whose upper 16 bits the reader keeps); and crafted RIFF
// images for the chunk walk and the refusals. Single samples by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "qel/exception.h"
#include "tests/windows/mm_fixtures.h"
#include "windows/services/wav.h"

namespace {

using bytes_t = std::vector<uint8_t>;

void put32(bytes_t& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void put16(bytes_t& out, uint16_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void chunk(bytes_t& out, const char* id, const bytes_t& data, uint32_t size_field = ~0u) {
    out.insert(out.end(), id, id + 4);
    put32(out, size_field == ~0u ? uint32_t(data.size()) : size_field);
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() & 1) out.push_back(0); // the pad byte
}

bytes_t fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, size_t size = 16) {
    bytes_t data;
    put16(data, tag);
    put16(data, channels);
    put32(data, rate);
    put32(data, rate * channels * bits / 8);
    put16(data, uint16_t(channels * bits / 8));
    put16(data, bits);
    data.resize(size);
    return data;
}

bytes_t riff(const std::vector<bytes_t>& chunks) {
    bytes_t body;
    for (const bytes_t& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    bytes_t out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put32(out, uint32_t(body.size() + 4));
    out.insert(out.end(), {'W', 'A', 'V', 'E'});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

bytes_t with_chunk(const char* id, const bytes_t& data, uint32_t size_field = ~0u) {
    bytes_t out;
    chunk(out, id, data, size_field);
    return out;
}

// Parses a temporary image (the reader only points at the bytes).
windows::wav_sound_t load(const bytes_t& image) {
    windows::wav_sound_t sound;
    windows::load_wav(sound, safe_buffer_t(image));
    return sound;
}

std::string error_of(const bytes_t& image) {
    windows::wav_sound_t sound;
    try {
        windows::load_wav(sound, safe_buffer_t(image));
    } catch (const qel::string_exception_t& e) {
        return e.what();
    }
    return "";
}

TEST(Wav, SoxFilesMatchSoxsOwnSixteenBitConversion) {
    const std::filesystem::path folder = mm_test::scratch_folder();
    ASSERT_FALSE(folder.empty());
    struct row_t {
        const char* options; // sox output options
        uint16_t channels;
        uint32_t rate;
    };
    const row_t rows[] = {
        {"-r 11025 -c 1 -b 8 -e unsigned", 1, 11025}, {"-r 22050 -c 2 -b 8 -e unsigned", 2, 22050},
        {"-r 22050 -c 1 -b 16 -e signed", 1, 22050},  {"-r 44100 -c 2 -b 16 -e signed", 2, 44100},
        {"-r 8000 -c 1 -b 24 -e signed", 1, 8000},    {"-r 48000 -c 2 -b 24 -e signed", 2, 48000},
    };
    for (const row_t& row : rows) {
        const std::string wav = (folder / "sound.wav").string(), raw = (folder / "sound.raw").string();
        // "wavpcm": a plain PCM header, which is what the reader takes.
        ASSERT_TRUE(mm_test::shell("sox -n " + std::string(row.options) + " -t wavpcm '" + wav +
                                   "' synth 0.1 sine 300 sine 700 vol 0.9"))
            << row.options;
        // sox's 16-bit conversion of 24-bit samples rounds; those are taken
        // from its raw 24-bit output instead, keeping their upper 16 bits.
        const bool wide = std::string(row.options).find("-b 24") != std::string::npos;
        ASSERT_TRUE(mm_test::shell("sox -D '" + wav + "' " + (wide ? "" : "-b 16 -e signed ") + "-t raw '" +
                                   raw + "'"))
            << row.options;
        const bytes_t image = mm_test::read_host_file(wav);
        bytes_t expected = mm_test::read_host_file(raw);
        if (wide) {
            bytes_t upper;
            for (size_t i = 0; i + 2 < expected.size(); i += 3)
                upper.insert(upper.end(), {expected[i + 1], expected[i + 2]});
            expected = upper;
        }
        windows::wav_sound_t sound;
        windows::load_wav(sound, safe_buffer_t(image));
        EXPECT_EQ(sound.channels, row.channels) << row.options;
        EXPECT_EQ(sound.rate, row.rate) << row.options;
        ASSERT_EQ(sound.samples.size() * 2, expected.size()) << row.options;
        EXPECT_EQ(std::memcmp(sound.samples.data(), expected.data(), expected.size()), 0) << row.options;
    }
    std::filesystem::remove_all(folder);
}

TEST(Wav, SamplesByHand) {
    EXPECT_EQ(
        load(riff({with_chunk("fmt ", fmt(1, 1, 8000, 8)), with_chunk("data", {0x80, 0x00, 0xFF, 0x81})}))
            .samples,
        (std::vector<int16_t>{0, -32768, 32512, 256}));
    EXPECT_EQ(load(riff({with_chunk("fmt ", fmt(1, 1, 8000, 24)),
                         with_chunk("data", {0x12, 0x34, 0x56, 0x00, 0x00, 0x80})}))
                  .samples,
              (std::vector<int16_t>{0x5634, -32768}));
    EXPECT_EQ(
        load(riff({with_chunk("fmt ", fmt(1, 2, 8000, 16)), with_chunk("data", {0x34, 0x12, 0xFF, 0xFF})}))
            .samples,
        (std::vector<int16_t>{0x1234, -1}));
}

TEST(Wav, TheChunkWalkSkipsOtherChunksWithTheirPadBytes) {
    // A LIST chunk between fmt and data, an odd-sized chunk before fmt with
    // its pad byte, and a fmt chunk longer than 16 bytes.
    const windows::wav_sound_t sound = load(riff(
        {with_chunk("junk", {1, 2, 3}), with_chunk("fmt ", fmt(1, 1, 11025, 16, 18)),
         with_chunk("LIST", {'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M'}), with_chunk("data", {0x00, 0x40})}));
    EXPECT_EQ(sound.rate, 11025u);
    EXPECT_EQ(sound.samples, (std::vector<int16_t>{0x4000}));
}

TEST(Wav, RefusedImagesSayWhy) {
    struct row_t {
        const char* what;
        bytes_t image;
        const char* error;
    };
    const bytes_t data4 = with_chunk("data", {0, 0, 0, 0});
    const row_t rows[] = {
        {"not RIFF", bytes_t{'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, "Not a WAV file"},
        {"too short", bytes_t{'R', 'I', 'F', 'F'}, "Not a WAV file"},
        {"ADPCM", riff({with_chunk("fmt ", fmt(2, 1, 11025, 4)), data4}), "Unsupported WAV format"},
        {"32-bit PCM", riff({with_chunk("fmt ", fmt(1, 1, 11025, 32)), data4}), "Unsupported WAV format"},
        {"no channels", riff({with_chunk("fmt ", fmt(1, 0, 11025, 16)), data4}), "Unsupported WAV format"},
        {"three channels", riff({with_chunk("fmt ", fmt(1, 3, 11025, 8)), data4}), "Unsupported WAV format"},
        {"rate 0", riff({with_chunk("fmt ", fmt(1, 1, 0, 16)), data4}), "Unsupported WAV format"},
        {"5-byte data", riff({with_chunk("fmt ", fmt(1, 1, 11025, 16)), with_chunk("data", {1, 2, 3, 4, 5})}),
         "Invalid or corrupt file"},
        {"short fmt", riff({with_chunk("fmt ", fmt(1, 1, 11025, 16, 14)), data4}), "Invalid or corrupt file"},
        {"no data", riff({with_chunk("fmt ", fmt(1, 1, 11025, 16))}), "Invalid or corrupt file"},
        {"no fmt", riff({data4}), "Invalid or corrupt file"},
        // A chunk that claims to reach back over itself or past the end.
        {"huge chunk",
         riff({with_chunk("fmt ", fmt(1, 1, 11025, 16)), with_chunk("LIST", {}, 0xFFFFFFF8), data4}),
         "Invalid or corrupt file"},
        {"data past the end", riff({with_chunk("fmt ", fmt(1, 1, 11025, 16)), with_chunk("data", {0, 0}, 4)}),
         "Invalid or corrupt file"},
    };
    for (const row_t& row : rows)
        EXPECT_EQ(error_of(row.image), row.error) << row.what;
    // parse_wav itself lets the reader's bounds errors through.
    windows::wav_sound_t sound;
    EXPECT_THROW(windows::parse_wav(sound, safe_buffer_t(rows[10].image)), qel::safe_buffer_error_t);
}

} // namespace
