// The Tandy 1000 video: the CGA's 6845 and mode registers with 32 KB of video
// memory at B8000h and the video gate array, whose palette registers and
// second mode register add the 16-colour 160 x 200 and 320 x 200 modes and the
// 4-colour 640 x 200 mode.
#pragma once

#include <cstdint>

#include "video/cga_base.h"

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

class tandy_t : public cga_base_t {
public:
    static constexpr uint32_t vram_size = 0x8000;

    // Becomes the output's device; registers zero, video memory zeroed.
    tandy_t(video_services_t& services, video_output_t& output);

    bool render(video_frame_t& frame) override;

    // Claims the memory window and the ports, silences the monochrome CRTC
    // ports, then sets mode 03h through the video BIOS.
    void install(i386::i386_t& cpu);

    tandy_gate_array_t gate_array;

private:
    void set_palette_colour(video_frame_t& frame, uint8_t index, uint8_t palette_entry);
    void draw_text(video_frame_t& frame, uint32_t width);
    void draw_graphics(video_frame_t& frame, uint32_t width, uint32_t bits);
};
