/*
 * Converts between the SOU table of contents and its entries, and expands compressed sectors into
 * 16-bit samples. sou_read_table reads the little-endian records through read_u32 and
 * record_offset. sou_make_table writes a raw-encoded table through put_u32 and the same offsets.
 */
#include "audio/sou.h"

#include <cstring>

namespace {

// Little-endian, with no bounds check: the 800-byte minimum in sou_read_table keeps every record
// inside the span.
uint32_t read_u32(std::span<const uint8_t> bytes, size_t offset) {
    return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
           uint32_t(bytes[offset + 3]) << 24;
}

void put_u32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = uint8_t(value >> (8 * i));
}

// Record t (2 to 99) starts at 16 + 8 x (t - 2): byte offset, then position.
size_t record_offset(uint32_t track) {
    // Track 2 gives 16 and track 99 gives 792, so track 99's position ends at byte 799.
    return 16 + 8 * size_t(track - 2);
}

} // namespace

sou_table_t sou_read_table(std::span<const uint8_t> bytes) {
    if (bytes.size() < sou_table_bytes) throw sou_error_t("Unable to read TOC from CDDA.SOU");
    sou_table_t table;
    // The table counts as raw only when both the magic and the raw encoding match; otherwise it
    // stays compressed.
    if (read_u32(bytes, 0) == sou_magic && read_u32(bytes, 4) == sou_encoding_raw)
        table.sector_bytes = sou_raw_sector_bytes;
    // A record past track 99 would lie beyond the table: it counts as 0.
    const auto position = [&](uint32_t track) { return track > 99 ? 0u : read_u32(bytes, record_offset(track) + 4); };
    // A zero position at track 2 gives an empty table.
    for (uint32_t t = 2; t <= 99 && position(t) != 0; ++t) {
        sou_entry_t entry;
        entry.start = position(t) - sou_lead_in;
        entry.offset = read_u32(bytes, record_offset(t));
        // For example, nonzero positions at tracks 2 and 3 and zero at 4 make track 3 the end
        // entry.
        entry.end = t == 99 || position(t + 1) == 0;
        table.entries.push_back(entry);
        if (entry.end) break;
    }
    return table;
}

void sou_expand_sector(const uint8_t* compressed, int16_t* samples) {
    const unsigned left_shift = compressed[0] >> 4;
    const unsigned right_shift = compressed[0] & 15;
    const uint8_t* pairs = compressed + 1;
    for (uint32_t i = 0; i < sou_frames_per_sector; ++i) {
        // Shifted as unsigned so that the bits beyond 16 simply fall away.
        samples[2 * i] = int16_t(uint16_t(uint32_t(int32_t(int8_t(pairs[2 * i]))) << left_shift));
        samples[2 * i + 1] = int16_t(uint16_t(uint32_t(int32_t(int8_t(pairs[2 * i + 1]))) << right_shift));
    }
}

std::vector<uint8_t> sou_make_table(std::span<const uint32_t> starts) {
    if (starts.size() < 2 || starts.size() > 98) throw sou_error_t("A SOU file holds 1 to 97 audio tracks");
    std::vector<uint8_t> table(sou_table_bytes, 0);
    put_u32(table, 0, sou_magic);
    put_u32(table, 4, sou_encoding_raw);
    const uint32_t first = starts[0];
    for (size_t i = 0; i < starts.size(); ++i) {
        if (starts[i] < first || (i && starts[i] < starts[i - 1]))
            throw sou_error_t("SOU track starts must not decrease");
        if (starts[i] > 0xFFFFFFFFu - sou_lead_in) throw sou_error_t("SOU track start %u is out of range", starts[i]);
        // A start 10 sectors after the first gives 10 x 2352 + 800 = 24320.
        const uint64_t offset = uint64_t(starts[i] - first) * sou_raw_sector_bytes + sou_table_bytes;
        if (offset > 0xFFFFFFFFu) throw sou_error_t("A SOU file cannot exceed 4 GiB");
        const size_t at = record_offset(uint32_t(i + 2));
        put_u32(table, at, uint32_t(offset));
        // The check above keeps start + 150 from wrapping.
        put_u32(table, at + 4, starts[i] + sou_lead_in);
    }
    return table;
}
