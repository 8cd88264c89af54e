// The Hercules monochrome graphics card: 80 x 25 text in 9-dot cells and the
// 720 x 348 graphics mode (drawn as 720 x 352) in 64 KB at B0000h, a 6845 CRTC
// at 3B4h/3B5h, the mode control (3B8h) and configuration switch (3BFh)
// registers, and a status register (3BAh) whose retrace bits follow the
// card's own timing on the host clock. The picture is drawn in the colours of
// the monitor the player chose.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "qel/string.h"
#include "video/adapter_handlers.h"
#include "video/output.h"
#include "video/registers.h"
#include "video/video_bios.h"

inline constexpr uint8_t hercules_green = 0;
inline constexpr uint8_t hercules_amber = 1;
inline constexpr uint8_t hercules_cyan = 2;

// Four shades per monitor, 00RRGGBBh: dark, dim, normal, bright.
inline constexpr uint32_t hercules_monitor_colours[3][4] = {
    {0x020D03, 0x148023, 0x21CD38, 0x28FF40},
    {0x0D0900, 0x805A00, 0xCD8F00, 0xFFB000},
    {0x0B0D0D, 0x718080, 0xB4CDCD, 0xE0FFFF},
};

// The "hercmonitor" option: exactly "amber" or "cyan", anything else green.
uint8_t read_hercules_monitor(const qel::string_t& option);

class hercules_t : public video_device_t {
public:
    static constexpr uint32_t vram_size = 0x10000;
    static constexpr uint32_t window_base = 0xB0000;
    static constexpr uint32_t window_size = 0x10000;
    static constexpr uint16_t frame_width = 720;
    static constexpr uint16_t frame_height = 352;

    // Becomes the output's device; registers zero, video memory zeroed, the
    // retrace timing in ticks of the machine's host clock, the monitor from
    // the machine's configuration.
    hercules_t(video_services_t& services, video_output_t& output);

    void int10(i386::i386_t& cpu) override { bios.int10(cpu); }
    bool render(video_frame_t& frame) override;
    void vsync(bool begin) override;

    // Claims the memory window and the ports, silences the colour CRTC ports
    // and starts in text with video enabled. It leaves the video BIOS alone.
    void install(i386::i386_t& cpu);

    // The memory window: page 1 (B8000h) answers only while 3BFh bit 1 is
    // set; otherwise it mirrors page 0.
    uint8_t read_vram(uint32_t address) const { return vram[address & window_mask()]; }
    void write_vram(uint32_t address, uint8_t value) {
        output.frame.mark_dirty();
        vram[address & window_mask()] = value;
    }
    void write_mode_control(uint8_t value);
    void write_config(uint8_t value);
    // One read of 3BAh: bit 0 horizontal retrace, bit 7 clear during vertical
    // retrace. Each poll ends the CPU's run and counts 25 instructions, so a
    // polling loop lets emulated time (and the host clock) move on.
    uint8_t status();

    // Any thread (the host's colour menu): the monitor the next picture is
    // drawn for; the frame is marked for a full render. The emulation
    // thread takes it over when it renders, so the colours never change
    // halfway through a picture.
    void request_monitor(uint8_t colour) {
        wanted_monitor.store(colour < 3 ? colour : hercules_green, std::memory_order_release);
        output.frame.mark_dirty();
    }
    // Any thread: the monitor asked for last (the one the pictures use from
    // the next render on).
    uint8_t chosen_monitor() const { return wanted_monitor.load(std::memory_order_acquire); }

    // The monitor of the picture being drawn (emulation thread).
    uint8_t monitor = hercules_green;
    uint8_t mode_control = 0;
    uint8_t config = 0;
    uint64_t frame_ticks;
    uint64_t line_ticks;
    uint64_t vretrace_ticks;
    uint64_t hretrace_ticks;
    m6845_crtc_t crtc;
    std::vector<uint8_t> vram;
    video_bios_t bios;

private:
    uint32_t window_mask() const { return (config & 0x02) ? 0xFFFF : 0x7FFF; }
    void set_colours(video_frame_t& frame, uint8_t count, const uint8_t* shades);
    void draw_text(video_frame_t& frame);
    void draw_graphics(video_frame_t& frame);

    i386::i386_t* cpu_ = nullptr;
    adapter_handlers_t handlers_;
    std::atomic<uint8_t> wanted_monitor{hercules_green};
};
