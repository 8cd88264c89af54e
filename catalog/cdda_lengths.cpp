#include "catalog/cdda_lengths.h"

#include <algorithm>

#include "qel/safe_buffer.h"

qel::string_t format_cdda_lengths(const cdda_lengths_t& lengths) {
    qel::string_t text;
    for (size_t i = 0; i < lengths.size(); ++i) {
        if (i != 0) text += '/';
        text.append_decimal16(lengths[i]);
    }
    return text;
}

namespace {

// The C library's decimal conversion without its undefined overflow: the
// digits accumulate modulo 2^32.
uint16_t read_decimal(std::string_view text, size_t& pos) {
    while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r')))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
    uint32_t value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
        value = value * 10 + static_cast<uint32_t>(text[pos++] - '0');
    if (negative) value = 0u - value;
    return static_cast<uint16_t>(value);
}

} // namespace

cdda_lengths_t parse_cdda_lengths(std::string_view text) {
    cdda_lengths_t lengths;
    size_t pos = 0;
    lengths.push_back(read_decimal(text, pos));
    for (;;) {
        pos = text.find('/', pos);
        if (pos == std::string_view::npos) return lengths;
        ++pos;
        lengths.push_back(read_decimal(text, pos));
    }
}

cdda_lengths_t cdda_sou_track_lengths(std::span<const uint8_t> header) {
    const safe_buffer_t bytes(header.data(), header.size());
    cdda_lengths_t lengths;
    uint32_t previous = bytes.read_u32le(20);
    // The table holds at most 97 entries after the first (offsets 28 to 796).
    for (uint64_t offset = 28; offset < 804; offset += 8) {
        const uint32_t position = bytes.read_u32le(offset);
        if (position == 0) break;
        // Rounded to the nearest second (37 is half of 75, rounded down).
        lengths.push_back(static_cast<uint16_t>((position - previous + 37) / 75));
        previous = position;
    }
    return lengths;
}

cdda_lengths_t toc_track_lengths(std::span<const uint32_t> start_sectors) {
    const size_t n = start_sectors.size();
    cdda_lengths_t lengths;
    if (n < 2) return lengths;
    // Track t starts at record t - 1 (tracks clamped to 1..n).
    const auto start = [&](size_t t) { return start_sectors[std::clamp<size_t>(t, 1, n) - 1]; };
    // Signed 32-bit arithmetic, truncating division, low 16 bits kept. The
    // recorded lengths leave out 113 sectors (about 1.5 s) of every track.
    const auto seconds = [](uint32_t from, uint32_t to) {
        const auto sectors = static_cast<int32_t>(to - from - 113u);
        return static_cast<uint16_t>(sectors / 75);
    };
    for (size_t t = 2; t + 1 < n; ++t)
        lengths.push_back(seconds(start(t), start(t + 1)));
    lengths.push_back(seconds(start(n - 1), start_sectors[n - 1]));
    return lengths;
}
