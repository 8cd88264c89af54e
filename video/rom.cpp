/*
 * Serves the video ROM's bytes from the font tables and from a block built at compile time, and
 * installs them as a read-only memory-mapped range. Every read width is assembled from
 * video_rom_byte, and writes are dropped. install and the destructor pair up around one claimed
 * handler record.
 */
#include "video/rom.h"

#include <array>

#include "video/fonts.h"

namespace {

constexpr std::array<uint8_t, 256> make_oem_block() {
    std::array<uint8_t, 256> block{};
    const char text[] = "BRANOX VESA";
    // sizeof counts the terminating zero, so the text's zero byte is copied too.
    for (size_t i = 0; i < sizeof(text); ++i) block[i] = uint8_t(text[i]);
    // The mode list starts 10h bytes into the block. Each mode is stored low byte first, then
    // FFFFh closes the list, 48 bytes in all.
    size_t at = video_rom_mode_list - video_rom_oem_string;
    for (uint16_t mode : vesa_mode_list) {
        block[at++] = uint8_t(mode);
        block[at++] = uint8_t(mode >> 8);
    }
    block[at++] = 0xFF;
    block[at++] = 0xFF;
    return block;
}

constexpr std::array<uint8_t, 256> oem_block = make_oem_block();
static_assert(sizeof(vesa_mode_list) / 2 + 1 == 24, "the list fills 48 bytes with its end mark");

template <typename T>
T read_rom(i386::io_handler_t*, uint32_t address) {
    T value = 0;
    // Bytes are combined little-endian. Truncating to 16 bits turns an address inside the 64
    // KB-aligned window into its offset, and a wide read past the end wraps to offset 0.
    for (uint32_t i = 0; i < sizeof(T); ++i) value |= T(video_rom_byte(uint16_t(address + i))) << (8 * i);
    return value;
}

template <typename T>
void ignore_write(i386::io_handler_t*, uint32_t, T) {}

} // namespace

uint8_t video_rom_byte(uint16_t offset) {
    if (offset >= video_rom_font_8x8 && offset < video_rom_font_8x8 + sizeof(font_8x8))
        return font_8x8[offset - video_rom_font_8x8];
    if (offset >= video_rom_font_8x14 && offset < video_rom_font_8x14 + sizeof(font_8x14))
        return font_8x14[offset - video_rom_font_8x14];
    if (offset >= video_rom_font_8x16 && offset < video_rom_font_8x16 + sizeof(font_8x16))
        return font_8x16[offset - video_rom_font_8x16];
    if (offset >= video_rom_oem_string && offset < video_rom_oem_string + oem_block.size())
        return oem_block[offset - video_rom_oem_string];
    return 0xFF;
}

void video_rom_t::install(i386::i386_t& cpu) {
    i386::io_handler_t callbacks;
    callbacks.read8 = read_rom<uint8_t>;
    callbacks.read16 = read_rom<uint16_t>;
    callbacks.read32 = read_rom<uint32_t>;
    callbacks.write8 = ignore_write<uint8_t>;
    callbacks.write16 = ignore_write<uint16_t>;
    callbacks.write32 = ignore_write<uint32_t>;
    i386::io_handler_t* record = cpu.claim_io_handler(this, callbacks);
    // A failed claim leaves record_ null, so the destructor then does nothing.
    if (!record) return;
    cpu_ = &cpu;
    record_ = record;
    cpu.map_mmio(video_rom_base, video_rom_size, record);
}

video_rom_t::~video_rom_t() {
    if (!record_) return;
    // The window is redirected before the record is reset, so it no longer leads to this record
    // once the record is reset.
    if (!cpu_->flat) cpu_->map_mmio(video_rom_base, video_rom_size, &cpu_->io_handlers[i386::record_unmapped_memory]);
    i386::io_handler_t fresh;
    fresh.owner = cpu_;
    *record_ = fresh;
}
