// Recognising dropped MT-32 ROM images by size and CRC-32: a whole image, or
// one of two chip dumps (the even and the odd bytes, or the two halves) that
// together make one. The tables are ended by a record whose size is 0; a CRC
// of 0 marks a split the table does not describe.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct rom_record_t {
    uint32_t size = 0; // of the whole image
    uint32_t whole = 0;
    uint32_t even = 0; // the even-numbered bytes
    uint32_t odd = 0;
    uint32_t first_half = 0;
    uint32_t second_half = 0;
};

extern const rom_record_t known_control_roms[];
extern const rom_record_t known_pcm_roms[];

// What a drop has of one image.
enum : int { rom_none = 0, rom_part = 1, rom_whole = 2 };

// Matches `bytes` (whose CRC-32 is `crc`) against the table: a whole image
// replaces `image`; a part is stored into its place in `image` (sized to the
// whole image, keeping what it held). rom_whole when `image` is now a whole
// image of the table, rom_part for a part that does not complete it yet,
// rom_none when no record describes the bytes.
int match_rom_image(std::vector<uint8_t>& image, std::span<const uint8_t> bytes, uint32_t crc,
                    const rom_record_t* table);

// Whether a file of this size is worth reading as a ROM image: a power of
// two from 32 KiB to 1 MiB.
bool rom_sized(uint64_t size);
