// The 64 KB video ROM at C0000h-CFFFFh: the three code-page 437 fonts, the
// OEM string and the VESA mode list, served read-only through a handler
// record. Offsets inside the window:
//   1000h  font_8x8   (2,048 bytes)
//   2000h  font_8x14  (3,584 bytes)
//   3000h  font_8x16  (4,096 bytes)
//   4000h  OEM block  (256 bytes: "BRANOX VESA" and its zero, four zeros, the
//          VESA mode list of 16-bit words ending in FFFFh at 4010h, zeros)
// Everything else reads FFh; writes are ignored.
#pragma once

#include <cstdint>

#include "i386/i386.h"

inline constexpr uint32_t video_rom_base = 0xC0000;
inline constexpr uint32_t video_rom_size = 0x10000;
inline constexpr uint16_t video_rom_font_8x8 = 0x1000;
inline constexpr uint16_t video_rom_font_8x14 = 0x2000;
inline constexpr uint16_t video_rom_font_8x16 = 0x3000;
inline constexpr uint16_t video_rom_oem_string = 0x4000;
inline constexpr uint16_t video_rom_mode_list = 0x4010;

// The VESA modes the BIOS offers, in the order of the ROM's list (without the
// closing FFFFh).
inline constexpr uint16_t vesa_mode_list[] = {0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107,
                                              0x10D, 0x10E, 0x10F, 0x110, 0x111, 0x112, 0x113, 0x114,
                                              0x115, 0x116, 0x117, 0x118, 0x119, 0x11A, 0x11B};

// The byte at an offset of the window.
uint8_t video_rom_byte(uint16_t offset);

// Maps the ROM into a paged CPU's physical space; the destructor gives the
// pages and the handler record back. The CPU object must outlive it.
class video_rom_t {
public:
    video_rom_t() = default;
    ~video_rom_t();
    video_rom_t(const video_rom_t&) = delete;
    video_rom_t& operator=(const video_rom_t&) = delete;

    // Takes the first free handler record and maps the 16 pages onto it. No
    // free record or a flat-model CPU is reported through the CPU's machine.
    void install(i386::i386_t& cpu);

private:
    i386::i386_t* cpu_ = nullptr;
    i386::io_handler_t* record_ = nullptr;
};
