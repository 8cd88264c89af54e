// libFuzzer target for the recognition of dropped MT-32 ROM images.
//
// The input is cut into dropped files (a length byte pair, then that many
// bytes); each is matched against a table built from the first file, so that
// splits and halves of a small image actually match. Whatever the order and
// the sizes, the assembled image never exceeds the table's size, and a
// result of "whole" means its CRC is the table's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "frontend/manager/sound_roms.h"
#include "qel/crc32.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::vector<uint8_t>> files;
    size_t at = 0;
    while (at + 2 <= size && files.size() < 8) {
        const size_t length =
            std::min<size_t>(size_t(data[at]) | size_t(data[at + 1] & 3) << 8, size - at - 2);
        files.emplace_back(data + at + 2, data + at + 2 + length);
        at += 2 + length;
    }
    if (files.empty()) return 0;
    const std::vector<uint8_t>& image = files[0];
    std::vector<uint8_t> even, odd;
    for (size_t i = 0; i < image.size(); ++i)
        (i % 2 == 0 ? even : odd).push_back(image[i]);
    const size_t half = image.size() / 2;
    rom_record_t table[2] = {};
    table[0] = {uint32_t(image.size()),
                qel::crc32(image),
                qel::crc32(even),
                qel::crc32(odd),
                qel::crc32(std::span<const uint8_t>(image.data(), half)),
                qel::crc32(std::span<const uint8_t>(image.data() + half, image.size() - half))};
    std::vector<uint8_t> assembled;
    for (size_t i = 1; i < files.size(); ++i) {
        const int result = match_rom_image(assembled, files[i], qel::crc32(files[i]), table);
        if (result < rom_none || result > rom_whole) std::abort();
        if (result != rom_none && assembled.size() != image.size()) std::abort();
        if (result == rom_whole && qel::crc32(assembled) != table[0].whole) std::abort();
    }
    (void)rom_sized(size);
    return 0;
}
