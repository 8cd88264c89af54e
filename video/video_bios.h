// The video BIOS: the high-level INT 10h of every PC display adapter.
//
// It keeps no picture state of its own. Everything it does goes through the
// same doors a game uses: port writes through the CPU's port map and handler
// records, video memory and the BIOS data area (segment 0040h) through guest
// memory. So the adapter's handlers see every change and mark the frame
// dirty themselves.
//
// The adapter kind gates functions by comparison (EGA and up, VGA and up), so
// the numbers keep their order.
#pragma once

#include <bitset>
#include <cstdint>

#include "i386/i386.h"
#include "video/rom.h"
#include "video/video_services.h"

class vga_t;
class video_output_t;
struct log_type_t;

enum video_bios_kind_t : int32_t {
    video_kind_hercules = 0,
    video_kind_cga = 1,
    // 2 is not used by any adapter.
    video_kind_tandy = 3,
    video_kind_ega = 4,
    video_kind_vga = 5, // also MCGA
    video_kind_svga = 6,
};

// One mode: where its memory lies and how its pixels are laid out. An all-zero
// record is a mode without support.
struct video_mode_info_t {
    uint32_t address;
    uint16_t width;
    uint16_t height;
    uint8_t bits_per_pixel;
    uint8_t memory_model; // 0 text, 1 packed pixels, 2 planar
};

inline constexpr uint8_t memory_model_text = 0;
inline constexpr uint8_t memory_model_packed = 1;
inline constexpr uint8_t memory_model_planar = 2;

// The register set of one mode, laid out as the EGA/VGA BIOS parameter table.
// The MDA/CGA and Tandy rows use only the geometry, the page size, `misc`
// (their mode control value) and CRTC registers 0-15.
struct video_params_t {
    uint8_t columns;
    uint8_t rows_minus_1;
    uint8_t char_height;
    uint8_t page_size_low;
    uint8_t page_size_high;
    uint8_t sequencer[4];
    uint8_t misc;
    uint8_t crtc[25];
    uint8_t attribute[20];
    uint8_t graphics[9];

    uint16_t page_size() const { return uint16_t(page_size_low | page_size_high << 8); }
};
static_assert(sizeof(video_params_t) == 64, "the layout of the firmware's parameter table");

// The 60 mode records: index = mode for 00h-13h, VESA mode - E0h for 100h-11Bh.
inline constexpr uint32_t video_mode_count = 60;
extern const video_mode_info_t video_modes[video_mode_count];
// Parameter tables by mode number.
extern const video_params_t video_params_cga[8];    // 00h-07h
extern const video_params_t video_params_tandy[11]; // 00h-0Ah
extern const video_params_t video_params_ega[17];   // 00h-10h
extern const video_params_t video_params_vga[20];   // 00h-13h

// BIOS data area variables (linear addresses).
namespace bda {
inline constexpr uint32_t video_mode = 0x449;      // byte
inline constexpr uint32_t columns = 0x44A;         // word
inline constexpr uint32_t page_size = 0x44C;       // word
inline constexpr uint32_t page_offset = 0x44E;     // word
inline constexpr uint32_t cursor_position = 0x450; // 8 words: column low, row high
inline constexpr uint32_t cursor_shape = 0x460;    // word: start line high, end line low
inline constexpr uint32_t active_page = 0x462;     // byte
inline constexpr uint32_t crtc_port = 0x463;       // word: 3B4h or 3D4h
inline constexpr uint32_t mode_control = 0x465;    // byte: last 3D8h value
inline constexpr uint32_t colour_select = 0x466;   // byte: last 3D9h value
inline constexpr uint32_t rows_minus_1 = 0x484;    // byte: text rows - 1 (EGA and VGA)
inline constexpr uint32_t char_height = 0x485;     // word: scan lines per character
inline constexpr uint32_t video_control = 0x489;   // byte: bit 3 keep palette, bits 1-2 grey
} // namespace bda

class video_bios_t {
public:
    // Points the current mode at 07h (Hercules) or 03h (every other kind) and
    // maps the video ROM into the machine's CPU. `output` is the adapter's
    // output; `vga` the adapter itself when it is the VGA (EGA, VGA, SVGA),
    // else null.
    video_bios_t(video_services_t& services, video_output_t& output, vga_t* vga, int32_t kind);
    video_bios_t(const video_bios_t&) = delete;
    video_bios_t& operator=(const video_bios_t&) = delete;

    // INT 10h on the guest's registers, in place.
    void int10(i386::i386_t& cpu);
    // AH = 00h.
    void set_mode(i386::i386_t& cpu);

    const int32_t kind;
    video_services_t& services;
    video_output_t& output;
    vga_t* const vga;
    log_type_t* log; // "videobios"
    const video_params_t* params;
    const video_mode_info_t* mode_info;
    // VESA functions already reported as not offered.
    std::bitset<256> unknown_vesa_logged;
    // Other functions this BIOS lacks, already reported: AH, or AH with the
    // sub-function in the low byte for 10h, 12h and 1Ah.
    std::bitset<65536> unknown_logged;

private:
    // A function this BIOS lacks returns with the registers unchanged, as a
    // BIOS does; logged once per number.
    void ignore_unknown(uint8_t ah, int sub = -1);
    // Register programming of the mode set; each returns the bytes to clear.
    uint32_t program_cga(i386::i386_t& cpu, uint8_t mode);
    uint32_t program_tandy(i386::i386_t& cpu, uint8_t mode);
    uint32_t program_ega_vga(i386::i386_t& cpu, uint8_t mode);
    void load_default_dac(i386::i386_t& cpu, uint8_t mode);
    void palette_and_dac(i386::i386_t& cpu);
    void character_generator(i386::i386_t& cpu);
    // A ROM font (8, 14 or 16 lines) into character map `map` of plane 2.
    void load_rom_font(uint8_t map, uint32_t height);
    void set_cell_height(i386::i386_t& cpu, uint32_t height);

    // The VESA extension, AH = 4Fh on the SVGA kind (vesa.cpp).
    void vesa(i386::i386_t& cpu);
    // AL = 02h: the mode in BX; also reached from AH = 00h with a mode of
    // 20h or more.
    void set_vesa_mode(i386::i386_t& cpu);
    void vesa_controller_info(i386::i386_t& cpu);
    void vesa_mode_info(i386::i386_t& cpu);
    void vesa_scan_line(i386::i386_t& cpu);

    // Text and graphics services (video_bios_text.cpp).
    void set_cursor_shape(i386::i386_t& cpu);
    void set_cursor_position(i386::i386_t& cpu);
    void get_cursor(i386::i386_t& cpu);
    void select_page(i386::i386_t& cpu);
    void scroll(i386::i386_t& cpu, bool up, uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left,
                uint8_t bottom, uint8_t right);
    void read_character(i386::i386_t& cpu);
    void write_character(i386::i386_t& cpu, bool with_attribute);
    void set_background_or_palette(i386::i386_t& cpu);
    void write_pixel(i386::i386_t& cpu);
    void read_pixel(i386::i386_t& cpu);
    void teletype(i386::i386_t& cpu);
    void get_mode(i386::i386_t& cpu);
    void update_hardware_cursor(i386::i386_t& cpu, uint8_t page);
    void write_crtc(i386::i386_t& cpu, uint8_t index, uint8_t value);
    // The geometry of the current mode; false for a mode without support
    // (no memory address, no columns or rows), where the services do nothing.
    bool has_text_geometry() const;
    // Text rows on screen: on the EGA and VGA the data area's count, which a
    // font load (AX=1111h, 1112h, 1114h) changes; the mode's own elsewhere.
    uint32_t text_rows(i386::i386_t& cpu) const;
    // Bytes of one text page, likewise from the data area on the EGA and VGA.
    uint32_t text_page_size(i386::i386_t& cpu) const;
    uint32_t cell_address(i386::i386_t& cpu, uint8_t row, uint8_t column);
    // Address and bit position of a pixel of the CGA-style layouts; false
    // when the mode cannot address it.
    bool packed_pixel(i386::i386_t& cpu, uint16_t x, uint16_t y, uint32_t& address, uint32_t& shift);

    video_rom_t rom_;
};

// Port accesses as a guest IN/OUT makes them, through the port map and the
// handler records, without the permission checks of the instructions.
void video_port_out8(i386::i386_t& cpu, uint16_t port, uint8_t value);
void video_port_out16(i386::i386_t& cpu, uint16_t port, uint16_t value);
uint8_t video_port_in8(i386::i386_t& cpu, uint16_t port);
