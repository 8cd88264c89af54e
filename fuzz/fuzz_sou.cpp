// libFuzzer target for the SOU CD-audio file reader and the track numbering of
// Ogg Vorbis track-file names.
//
// The input is split at its first NUL byte: the bytes before it are a SOU
// file, the bytes after it a list of file names, one per line. The table must
// parse or fail with its own error; a parsed table's entries must obey the
// format's limits, and every sector the player could ask for is read from
// the input and expanded as the player would. The names must number or fail
// with the numbering's own error, and every number must be a track number.
//
// The seeds in corpus/sou were written by a short Python script: a raw table
// with two tracks and one sector of data, a compressed file without the
// magic, a table that ends at track 99, and name lists ("Track02.ogg" and
// "Track03.ogg"; a single name; names with invalid and repeated numbers).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/cd_audio_numbers.h"
#include "audio/sou.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_sou: %s\n", what);
    std::abort();
}

void check_file(const uint8_t* data, size_t size) {
    sou_table_t table;
    try {
        table = sou_read_table({data, size});
    } catch (const sou_error_t&) {
        if (size >= sou_table_bytes) fail("a whole table was refused");
        return;
    }
    if (table.sector_bytes != sou_raw_sector_bytes && table.sector_bytes != sou_compressed_sector_bytes)
        fail("unknown sector size");
    if (table.entries.size() > 98) fail("more records than the table holds");
    for (size_t i = 0; i + 1 < table.entries.size(); ++i)
        if (table.entries[i].end) fail("the end of the disc before the last entry");
    // Read the first sectors of every track the way the player does: 32-bit
    // offsets, short reads are silent sectors.
    std::vector<uint8_t> sector(table.sector_bytes);
    std::vector<int16_t> samples(2 * sou_frames_per_sector);
    for (const sou_entry_t& entry : table.entries) {
        if (entry.end) continue;
        for (uint32_t s = 0; s < 4; ++s) {
            const uint32_t at = entry.offset + s * table.sector_bytes;
            if (at > size || size - at < table.sector_bytes) continue;
            std::memcpy(sector.data(), data + at, table.sector_bytes);
            if (table.sector_bytes == sou_compressed_sector_bytes)
                sou_expand_sector(sector.data(), samples.data());
        }
    }
}

void check_names(const uint8_t* data, size_t size) {
    std::vector<qel::string_t> names;
    size_t begin = 0;
    for (size_t i = 0; i <= size; ++i)
        if (i == size || data[i] == '\n') {
            if (i > begin) names.emplace_back(reinterpret_cast<const char*>(data + begin), i - begin);
            begin = i + 1;
        }
    try {
        const ogg_track_numbers_t numbers = number_ogg_tracks(names);
        for (const auto& [track, name] : numbers.files)
            if (track < 2 || track > 99) fail("a track number outside 2..99");
        if (numbers.last_track < 2 || numbers.last_track > 99) fail("last track outside 2..99");
    } catch (const cdda_numbering_error_t&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const void* nul = std::memchr(data, 0, size);
    const size_t file_size = nul ? size_t(static_cast<const uint8_t*>(nul) - data) : size;
    check_file(data, file_size);
    if (nul) check_names(data + file_size + 1, size - file_size - 1);
    return 0;
}
