// The MT-32 ROM images the import knows, and how dropped dumps are matched.
#include "frontend/manager/sound_roms.h"

#include <algorithm>

#include "qel/crc32.h"

// Each record gives the whole size and CRCs; zeros mark splits not described. The 131072-byte
// record can therefore only match whole.
const rom_record_t known_control_roms[] = {
    {65536, 0x4c91fa96, 0xa93b65f2, 0xb5ee2192, 0, 0},
    {65536, 0xe6bb2b77, 0x3281216c, 0xe06d8020, 0, 0},
    {65536, 0xd63319e8, 0x29369ae1, 0x4d495d98, 0, 0},
    {65536, 0xa7c1531b, 0x67fd8968, 0x60f45882, 0, 0},
    {65536, 0x627b9a51, 0xd75fc3d9, 0x5816476f, 0, 0},
    {131072, 0x59a49d5c, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0},
};

const rom_record_t known_pcm_roms[] = {
    {524288, 0x573e31cc, 0, 0, 0xdd9deac3, 0x4ee6506c},
    {0, 0, 0, 0, 0, 0},
};

// Records are tried in order. When a dump half the record's size lands in place, the CRC of the
// whole image decides between whole and part. For example, a 32768-byte even dump fills bytes 0, 2
// … 65534 of a 65536-byte image, and the odd dump completes it.
int match_rom_image(std::vector<uint8_t>& image, std::span<const uint8_t> bytes, uint32_t crc,
                    const rom_record_t* table) {
    for (const rom_record_t* record = table; record->size != 0; ++record) {
        if (bytes.size() == record->size && crc == record->whole) {
            image.assign(bytes.begin(), bytes.end());
            return rom_whole;
        }
        // A zero CRC is skipped, so a dump whose CRC is 0 cannot match a table's empty split
        // field.
        if (bytes.size() * 2 != record->size || crc == 0) continue;
        if (crc == record->even || crc == record->odd) {
            image.resize(record->size);
            // Each chip holds every second byte of the image.
            for (size_t i = crc == record->even ? 0 : 1, j = 0; j < bytes.size(); i += 2, ++j)
                image[i] = bytes[j];
        } else if (crc == record->first_half || crc == record->second_half) {
            image.resize(record->size);
            std::copy(bytes.begin(), bytes.end(),
                      image.begin() + std::ptrdiff_t(crc == record->first_half ? 0 : bytes.size()));
        } else {
            continue;
        }
        return qel::crc32(image) == record->whole ? rom_whole : rom_part;
    }
    return rom_none;
}

bool rom_sized(uint64_t size) {
    // Clearing the lowest set bit leaves zero only for a power of two. For example, 65536 passes
    // and 98304 fails.
    return size >= 32768 && size <= 1048576 && (size & (size - 1)) == 0;
}
