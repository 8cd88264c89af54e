// The IBM Color Graphics Adapter: 16 KB of video memory at B8000h (mirrored
// in both halves of the 32 KB window), a 6845 CRTC at 3D4h/3D5h, the mode
// control (3D8h) and colour select (3D9h) registers and the status register
// (3DAh). It draws 16-colour text, 320-dot 4-colour and 640-dot 2-colour
// graphics into the machine's frame, and its video BIOS serves INT 10h.
#pragma once

#include <cstdint>
#include <vector>

#include "video/adapter_handlers.h"
#include "video/output.h"
#include "video/registers.h"
#include "video/video_bios.h"

// The 16 RGBI colours, 00RRGGBBh.
inline constexpr uint32_t rgbi_palette[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                              0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                              0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

class cga_t : public video_device_t {
public:
    static constexpr uint32_t vram_size = 0x4000;
    static constexpr uint32_t window_base = 0xB8000;
    static constexpr uint32_t window_size = 0x8000;

    // Becomes the output's device; registers zero, video memory zeroed.
    cga_t(system_t& system, video_output_t& output);
    // Gives back its pages, ports and handler records.
    ~cga_t() override;

    void int10(i386::i386_t& cpu) override { bios.int10(cpu); }
    bool render(video_frame_t& frame) override;
    void vsync(bool begin) override;

    // Claims the memory window and the ports, silences the monochrome CRTC
    // ports, then sets mode 03h through the video BIOS.
    void install(i386::i386_t& cpu);

    m6845_crtc_t crtc;
    uint8_t mode_control = 0;
    uint8_t colour_select = 0;
    std::vector<uint8_t> vram;
    video_bios_t bios;

private:
    void draw_text(video_frame_t& frame, uint32_t columns, uint32_t height, uint32_t start);
    void draw_graphics(video_frame_t& frame, uint32_t width, uint32_t height, uint32_t start, uint32_t bits);

    // The memory window mirrors the 16 KB in both halves.
    uint8_t read_vram(uint32_t address) const { return vram[address & (vram_size - 1)]; }
    void write_vram(uint32_t address, uint8_t value) {
        output.frame.mark_dirty();
        vram[address & (vram_size - 1)] = value;
    }
    // 3D8h and 3D9h keep a byte: a wider access to one port is successive
    // byte writes to it, so the last (highest) byte is what stays.
    void write_mode_control(uint8_t value) { mode_control = value; }
    void write_colour_select(uint8_t value) { colour_select = value; }
    // 3DAh: bits 0 and 3 during vertical retrace.
    uint8_t status();

    adapter_handlers_t handlers_;
};
