// The Tandy 1000 video: the CGA's 6845 and mode registers with 32 KB of video
// memory at B8000h and the video gate array, whose palette registers and
// second mode register add the 16-colour 160 x 200 and 320 x 200 modes and the
// 4-colour 640 x 200 mode.
#pragma once

#include <cstdint>
#include <vector>

#include "video/adapter_handlers.h"
#include "video/output.h"
#include "video/registers.h"
#include "video/video_bios.h"

class tandy_t;

// 32 registers behind 3DAh (index) and 3DEh (data); every change marks the
// frame dirty. 01h palette mask, 02h border colour, 03h mode control 2 (bit 3
// 4-colour 640 dots, bit 4 16 colours), 10h-1Fh the palette: the RGBI colour
// of each pixel value.
class tandy_gate_array_t : public indexed_registers_t {
public:
    static constexpr uint32_t register_count = 32;
    tandy_gate_array_t(tandy_t& owner, video_frame_t& frame, log_type_t* log);

    // The RGBI colour number of pixel value k through the mask.
    uint8_t palette(uint8_t k) { return uint8_t(get(0x01) & get(0x10 + (k & 0x0F)) & 0x0F); }

    tandy_t& owner;
};

class tandy_t : public video_device_t {
public:
    static constexpr uint32_t vram_size = 0x8000;
    static constexpr uint32_t window_base = 0xB8000;

    // Becomes the output's device; registers zero, video memory zeroed.
    tandy_t(system_t& system, video_output_t& output);

    void int10(i386::i386_t& cpu) override { bios.int10(cpu); }
    bool render(video_frame_t& frame) override;
    void vsync(bool begin) override;

    // Claims the memory window and the ports, silences the monochrome CRTC
    // ports, then sets mode 03h through the video BIOS.
    void install(i386::i386_t& cpu);

    uint8_t read_vram(uint32_t address) const { return vram[address & (vram_size - 1)]; }
    void write_vram(uint32_t address, uint8_t value) {
        output.frame.mark_dirty();
        vram[address & (vram_size - 1)] = value;
    }
    // 3D8h and 3D9h change no picture until the next render asks.
    void write_mode_control(uint8_t value) { mode_control = value; }
    void write_colour_select(uint8_t value) { colour_select = value; }
    // 3DAh: 09h during retrace, else 00h.
    uint8_t status();

    m6845_crtc_t crtc;
    tandy_gate_array_t gate_array;
    uint8_t mode_control = 0;
    uint8_t colour_select = 0;
    std::vector<uint8_t> vram;
    video_bios_t bios;

private:
    void set_palette_colour(video_frame_t& frame, uint8_t index, uint8_t palette_entry);
    void draw_text(video_frame_t& frame, uint32_t width);
    void draw_graphics(video_frame_t& frame, uint32_t width, uint32_t bits);

    adapter_handlers_t handlers_;
};
