// What the IBM CGA and the Tandy 1000 video share: a 6845 CRTC at 3D4h/3D5h,
// the mode control (3D8h) and colour select (3D9h) registers, video memory
// seen at B8000h through a window that repeats it, the retrace bits of the
// status register (3DAh) and a video BIOS that serves INT 10h.
#pragma once

#include <cstdint>
#include <vector>

#include "video/adapter_handlers.h"
#include "video/output.h"
#include "video/registers.h"
#include "video/video_bios.h"

class cga_base_t : public video_device_t {
public:
    static constexpr uint32_t window_base = 0xB8000;

    // Registers zero, `vram_size` bytes of video memory zeroed (a power of
    // two: the window repeats it).
    cga_base_t(video_services_t& services, video_output_t& output, uint32_t vram_size, int32_t bios_kind);

    void int10(i386::i386_t& cpu) override { bios.int10(cpu); }
    // The picture is drawn once per retrace, at its end.
    void vsync(bool begin) override;

    uint8_t read_vram(uint32_t address) const { return vram[address & vram_mask]; }
    void write_vram(uint32_t address, uint8_t value) {
        output.frame.mark_dirty();
        vram[address & vram_mask] = value;
    }
    // 3D8h and 3D9h keep a byte and change no picture until the next render
    // asks: a wider access to one port is successive byte writes to it, so
    // the last (highest) byte is what stays.
    void write_mode_control(uint8_t value) { mode_control = value; }
    void write_colour_select(uint8_t value) { colour_select = value; }
    // 3DAh: bits 0 and 3 during vertical retrace.
    uint8_t status();

    m6845_crtc_t crtc;
    uint8_t mode_control = 0;
    uint8_t colour_select = 0;
    std::vector<uint8_t> vram;
    video_bios_t bios;

protected:
    // Claims `window_size` bytes of memory window, the CRTC and 3D8h/3D9h;
    // false when a claim failed (the CPU has reported it).
    bool install_registers(i386::i386_t& cpu, uint32_t window_size);
    // Silences the monochrome CRTC ports (probing them finds nothing) and
    // sets mode 03h through the video BIOS.
    void finish_install(i386::i386_t& cpu);

    adapter_handlers_t handlers_;

private:
    const uint32_t vram_mask;
};
