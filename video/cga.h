// The IBM Color Graphics Adapter: 16 KB of video memory at B8000h (mirrored
// in both halves of the 32 KB window), a 6845 CRTC at 3D4h/3D5h, the mode
// control (3D8h) and colour select (3D9h) registers and the status register
// (3DAh). It draws 16-colour text, 320-dot 4-colour and 640-dot 2-colour
// graphics into the machine's frame, and its video BIOS serves INT 10h.
#pragma once

#include <cstdint>

#include "video/cga_base.h"

// The 16 RGBI colours, 00RRGGBBh.
inline constexpr uint32_t rgbi_palette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                              0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                              0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

class cga_t : public cga_base_t {
public:
    static constexpr uint32_t vram_size = 0x4000;
    static constexpr uint32_t window_size = 0x8000;

    // Becomes the output's device; registers zero, video memory zeroed.
    cga_t(video_services_t& services, video_output_t& output);
    // Gives back its pages, ports and handler records.
    ~cga_t() override;

    bool render(video_frame_t& frame) override;

    // Claims the memory window (the 16 KB in both halves) and the ports,
    // silences the monochrome CRTC ports, then sets mode 03h through the
    // video BIOS.
    void install(i386::i386_t& cpu);

private:
    void draw_text(video_frame_t& frame, uint32_t columns, uint32_t height, uint32_t start);
    void draw_graphics(video_frame_t& frame, uint32_t width, uint32_t height, uint32_t start, uint32_t bits);
};
