// The EGA/VGA adapter: four register files (CRTC, attribute controller,
// sequencer, graphics controller), the DAC, the input status register, 256 KB
// of video memory in four planes behind the A0000h-BFFFFh window, and the
// renderer for text, 16-colour planar and 256-colour modes. One class serves
// the EGA (kind 0) and the VGA/MCGA (kind 1).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "video/output.h"
#include "video/registers.h"
#include "video/video_bios.h"

class vga_t;

inline constexpr int32_t vga_kind_ega = 0;
inline constexpr int32_t vga_kind_vga = 1;
inline constexpr int32_t vga_kind_svga = 3; // an S3 Trio64 with 4 MB

// Every change marks the frame dirty; register 11h bit 7 write-protects 00h-07h.
// The SVGA's file has 112 registers: the S3 identification values, locks in
// 38h and 39h, and read-only views of the latch and the attribute index.
class vga_crtc_t : public indexed_registers_t {
public:
    vga_crtc_t(vga_t& owner, video_frame_t& frame, log_type_t* log, int32_t kind);
    void on_write(uint8_t index, uint8_t old_value, uint8_t changed) override;
    // 22h: the latch byte of the read map; 24h and 26h: the attribute
    // controller's index and flip-flop state.
    uint8_t on_read(uint8_t index, uint8_t value) override;

    uint32_t start_address();
    uint32_t display_lines();
    uint32_t row_offset();
    // Characters per line: 01h + 1 (the SVGA adds 5Dh bit 1 as bit 8).
    uint32_t columns();
    // The scan line after which the picture restarts at address 0 (split
    // screen): 18h with its high bits in 07h bit 4 and, on the VGA, 09h bit 6.
    uint32_t line_compare();

    vga_t& owner;
    const int32_t kind;
};

class vga_sequencer_t : public indexed_registers_t {
public:
    vga_sequencer_t(vga_t& owner, video_frame_t& frame, log_type_t* log);
    // 04h (memory mode) and 02h (map mask) pick the memory window again.
    // Never marks dirty.
    void on_write(uint8_t index, uint8_t old_value, uint8_t changed) override;

    vga_t& owner;
};

// Only the memory map select (06h bits 2-3) acts at once: it may turn the
// chained window into plain memory or back.
class vga_graphics_t : public indexed_registers_t {
public:
    vga_graphics_t(vga_t& owner, video_frame_t& frame, log_type_t* log);
    void on_write(uint8_t index, uint8_t old_value, uint8_t changed) override;

    vga_t& owner;
};

struct vga_dac_t {
    uint16_t read_position = 0;  // byte position 0-767
    uint16_t write_position = 0; // byte position 0-767
    uint8_t palette[768] = {};   // red, green, blue per colour, as written

    uint8_t read(); // advances modulo 768
    // Stores and advances; true when the byte changed.
    bool write(uint8_t value);
};

class vga_t : public video_device_t {
public:
    static constexpr uint32_t vram_words = 0x10000;      // 256 KB
    static constexpr uint32_t svga_vram_words = 0x100000; // 4 MB

    vga_t(video_services_t& services, video_output_t& output, int32_t kind);
    ~vga_t() override;

    void int10(i386::i386_t& cpu) override { bios.int10(cpu); }
    bool render(video_frame_t& frame) override;
    void vsync(bool begin) override;

    // Claims the memory window and the ports, writes the BIOS data bytes,
    // selects the memory window and sets mode 03h through the video BIOS.
    void install(i386::i386_t& cpu);
    // Maps the handler record of the sequencer's memory mode over the window.
    // A chained window in which every access would act as plain memory (all
    // four planes in the map mask, the 64 KB map at A0000h) is mapped as
    // guest RAM instead: see chain4_ram.
    // svga: the banked window of an SVGA mode.
    void select_window(bool svga = false);
    // Enters an SVGA mode of that size and depth (4, 8, 15, 16 or 24 bits),
    // or leaves SVGA modes with width 0; both banks back to 0, rows of
    // `width` pixels, video memory cleared on request.
    void set_svga_mode(uint16_t width, uint16_t height, uint8_t bpp, bool clear);
    // While the chained window is RAM its bytes live there, and `vram` holds
    // them only after this copy (the renderer and each end of retrace make
    // it). True when a byte changed.
    bool sync_vram();
    // The host address of the RAM behind A0000h-AFFFFh; null while the
    // window is served by the handler records.
    uint8_t* chain4_ram() const { return chain4_ram_; }

    // Memory paths on one byte at a window address (A0000h-BFFFFh).
    uint8_t read_byte(uint32_t address);
    void write_byte(uint32_t address, uint8_t value);
    uint8_t read_chain4(uint32_t address);
    void write_chain4(uint32_t address, uint8_t value);
    uint8_t read_odd_even(uint32_t address);
    void write_odd_even(uint32_t address, uint8_t value);
    uint8_t read_planar(uint32_t address);
    void write_planar(uint32_t address, uint8_t value);
    // The banked SVGA window: A0000h-AFFFFh through bank 0, B0000h-BFFFFh
    // through bank 1, video memory as one byte array.
    uint8_t read_svga(uint32_t address);
    void write_svga(uint32_t address, uint8_t value);

    // Writes `count` glyphs of `height` bytes (at most 32) from character
    // `first` on into character map `map` (0-7; 0-3 on the EGA) of plane 2,
    // 32 bytes per character, as the BIOS loads a font.
    void load_font(uint8_t map, const uint8_t* glyphs, uint32_t height, uint32_t first, uint32_t count);
    // The plane-2 offset of character map `map`: maps 0-3 16 KB apart, the
    // VGA's maps 4-7 8 KB above them.
    uint32_t font_map_offset(uint8_t map) const;

    // The input status register; resets the attribute flip-flop.
    uint8_t read_status();
    // EGA port 3C0h: index and data alternate.
    void write_attribute_flip_flop(uint8_t value);

    log_type_t* read_log;  // "vga-read"
    log_type_t* write_log; // "vga-write"
    const int32_t kind;
    uint32_t latch = 0;
    i386::io_handler_t* window = nullptr;
    i386::io_handler_t* chain4_window = nullptr;
    i386::io_handler_t* odd_even_window = nullptr;
    i386::io_handler_t* planar_window = nullptr;
    i386::io_handler_t* svga_window = nullptr;
    uint8_t misc_output = 0;
    bool attribute_flip_flop = false; // the next 3C0h write is data
    vga_crtc_t crtc;
    indexed_registers_t attribute;
    vga_sequencer_t sequencer;
    vga_graphics_t graphics;
    vga_dac_t dac;
    uint16_t svga_width = 0; // 0: no SVGA mode
    uint16_t svga_height = 0;
    uint8_t svga_bpp = 0;
    uint32_t scanline_length = 0; // pixels per SVGA row
    uint32_t bank_base[2] = {0, 0}; // byte offsets of the window's two halves
    // Word i holds byte i of planes 0-3 (plane 0 lowest); the SVGA window sees
    // the same storage as bytes, byte b being byte b mod 4 of word b / 4.
    std::vector<uint32_t> vram;
    video_bios_t bios;

private:
    // The offset inside the map chosen by graphics 06h; false outside it.
    bool in_window(uint32_t address, uint32_t& offset);
    void update_palette(video_frame_t& frame, uint32_t count);
    uint32_t address_step();
    // Characters come from plane 2's character maps (sequencer 03h chooses
    // map A and map B, attribute bit 3 between them); from split_line on the
    // picture starts again at address 0.
    void render_text(video_frame_t& frame, uint32_t columns, uint32_t char_width, uint32_t char_height,
                     uint32_t split_line);
    // Rows from split_row on start again at address 0.
    void render_planar(video_frame_t& frame, uint32_t width, uint32_t lines, uint32_t split_row);
    void render_256(video_frame_t& frame, uint32_t width, uint32_t lines, uint32_t split_row);
    // The CGA-compatible layouts (CRTC 17h bit 0 clear): 2 bits per pixel
    // through odd/even memory, 1 bit per pixel in plane 0.
    void render_cga2(video_frame_t& frame, uint32_t width, uint32_t lines, uint32_t split_row);
    void render_cga1(video_frame_t& frame, uint32_t width, uint32_t lines, uint32_t split_row);
    bool render_svga(video_frame_t& frame);
    uint8_t* vram_bytes() { return reinterpret_cast<uint8_t*>(vram.data()); }
    uint32_t vram_mask() const { return uint32_t(vram.size() - 1); }

    // Whether the chained window may be plain memory now.
    bool chain4_is_plain_memory();

    i386::i386_t* cpu_ = nullptr;
    uint8_t* chain4_ram_ = nullptr;
    std::vector<i386::io_handler_t*> records_;
    std::vector<std::pair<uint16_t, uint8_t>> saved_ports_;
};
