/*
 * hercules_t is the monochrome card as one device: install claims the window and ports, then sets
 * mode 07h through its BIOS. Guest writes land in vram and the mode and configuration bytes,
 * marking the frame dirty when the picture can change. status derives the retrace bits from the
 * host clock modulo the periods the constructor computed. render takes over the requested monitor,
 * then draws text or graphics in that monitor's shades.
 */
#include "video/hercules.h"

#include <algorithm>
#include <cstring>

#include "host/os_interface.h"
#include "video/guest_registers.h"
#include "video/fonts.h"

namespace {

constexpr uint16_t mode_control_port = 0x3B8;
constexpr uint16_t status_port = 0x3BA;
constexpr uint16_t config_port = 0x3BF;
constexpr uint8_t mode_graphics = 0x02;
constexpr uint8_t mode_video_enable = 0x08;
constexpr uint8_t mode_blink = 0x20;
constexpr uint8_t mode_page_1 = 0x80;
constexpr uint8_t config_allow_graphics = 0x01;

// The card's dot clock: 882 dots (98 characters of 9) a line, 370 lines a
// frame, so about 18.4 kHz lines and 49.8 Hz frames.
constexpr uint64_t dot_clock = 16'257'000;

// Products in 64 bits, divided last; never 0, so a slow host clock still
// gives the status bits a period to count in.
uint64_t dots_to_ticks(uint64_t frequency, uint64_t dots) {
    // At 1 MHz a line of 882 dots gives 882000000 / 16257000 = 54 ticks.
    return std::max<uint64_t>(1, frequency * dots / dot_clock);
}

} // namespace

uint8_t read_hercules_monitor(const qel::string_t& option) {
    if (option == "amber") return hercules_amber;
    if (option == "cyan") return hercules_cyan;
    return hercules_green;
}

// The periods: a frame of 882 x 370 dots, a line of 882, vertical retrace of six lines and
// horizontal retrace of 135 dots.
hercules_t::hercules_t(video_services_t& services, video_output_t& output)
    : video_device_t(services, output), frame_ticks(dots_to_ticks(services.tick_frequency, 882 * 370)),
      line_ticks(dots_to_ticks(services.tick_frequency, 882)),
      vretrace_ticks(dots_to_ticks(services.tick_frequency, 882 * 6)),
      hretrace_ticks(dots_to_ticks(services.tick_frequency, 135)), crtc(output.frame, log),
      vram(vram_size, 0), bios(services, output, nullptr, video_kind_hercules) {
    monitor = read_hercules_monitor(services.config.hercmonitor);
    // Starting equal, the first render keeps the configured monitor.
    wanted_monitor.store(monitor, std::memory_order_relaxed);
}

void hercules_t::install(i386::i386_t& cpu) {
    // Stored first so that status can stop the CPU's run.
    cpu_ = &cpu;
    handlers_.attach(cpu);
    if (!handlers_.claim_memory(window_base, window_size, this, byte_memory_callbacks<hercules_t, &hercules_t::read_vram, &hercules_t::write_vram>())) return;
    crtc.install(cpu, 0x3B4, 0x3B5);
    if (!handlers_.claim_port(mode_control_port, this,
                              byte_write_port_callbacks<hercules_t, &hercules_t::write_mode_control>()) ||
        !handlers_.claim_port(status_port, this, byte_read_port_callbacks<hercules_t, &hercules_t::status>()) ||
        !handlers_.claim_port(config_port, this, byte_write_port_callbacks<hercules_t, &hercules_t::write_config>()))
        return;
    // No colour CRTC answers.
    handlers_.silence_port(0x3D4);
    handlers_.silence_port(0x3D5);
    mode_control = mode_video_enable;
    // The card is installed as its BIOS leaves it: mode 07h set, so the BIOS
    // data area names the mode, the monochrome CRTC and its 80 columns, and
    // the equipment word a monochrome display (bits 4-5 = 11).
    cpu.write_linear16(0x410, uint16_t(cpu.read_linear16(0x410) | 0x0030));
    guest_regs::set16(cpu, guest_regs::ax, 0x0007);
    bios.int10(cpu);
}

void hercules_t::write_mode_control(uint8_t value) {
    // Only a changed byte marks the frame.
    if (value != mode_control) output.frame.mark_dirty();
    mode_control = value;
}

void hercules_t::write_config(uint8_t value) {
    // Only a change of bit 0 marks the frame, since render reads no other configuration bit.
    if ((value ^ config) & config_allow_graphics) output.frame.mark_dirty();
    config = value;
}

uint8_t hercules_t::status() {
    const uint64_t now = services.host.now();
    uint8_t value = 0;
    // Horizontal retrace is the first hretrace_ticks of each line period: at 1 MHz, 8 of 54 ticks.
    if (now % line_ticks < hretrace_ticks) value |= 0x01;
    // The card's vertical sync bit reads 0 during the six retrace lines.
    if (now % frame_ticks >= vretrace_ticks) value |= 0x80;
    if (cpu_) {
        cpu_->keep_running = 0;
        cpu_->instruction_count += 25;
    }
    return value;
}

void hercules_t::vsync(bool begin) {
    if (!begin) output.request_frame(false);
}

void hercules_t::set_colours(video_frame_t& frame, uint8_t count, const uint8_t* shades) {
    for (uint8_t i = 0; i < count; ++i) frame.set_colour(i, hercules_monitor_colours[monitor][shades[i]]);
}

bool hercules_t::render(video_frame_t& frame) {
    monitor = wanted_monitor.load(std::memory_order_acquire);
    frame.set_format(frame_width, frame_height, 2);
    if (!(mode_control & mode_video_enable)) {
        // The rows are cleared to index 0 without setting colours, so the lookup keeps whatever
        // the last drawing render left there.
        for (int y = 0; y < frame_height; ++y) std::memset(frame.row_bytes(y), 0, frame_width);
        return true;
    }
    if ((config & config_allow_graphics) && (mode_control & mode_graphics))
        draw_graphics(frame);
    else
        draw_text(frame);
    return true;
}

void hercules_t::draw_text(video_frame_t& frame) {
    static constexpr uint8_t shades[4] = {0, 1, 2, 3};
    set_colours(frame, 4, shades);
    const uint32_t start = uint32_t(crtc.start_address()) * 2;
    const bool blink = mode_control & mode_blink;
    for (uint32_t r = 0; r < 25; ++r) {
        for (uint32_t c = 0; c < 80; ++c) {
            const uint32_t cell = r * 160 + start + 2 * c;
            const uint8_t code = vram[cell & 0x7FFF];
            const uint8_t attribute = vram[(cell + 1) & 0x7FFF];
            // The normal shade, or bright when attribute bit 3 is set, on the dark shade.
            uint8_t foreground = uint8_t(2 + ((attribute >> 3) & 1));
            uint8_t background = 0;
            if ((attribute & 0x70) == 0x70) { // reverse video
                foreground = (attribute >> 3) & 1;
                // The background is normal, or bright when bit 7 is set and the blink bit is
                // clear; nothing blinks.
                background = uint8_t(blink ? 2 : 2 + (attribute >> 7));
            }
            // Attributes 00h, 08h, 80h and 88h hide the character.
            if ((attribute & 0x77) == 0) foreground = background;
            // The ninth dot continues the line-drawing characters.
            const bool wide = code >= 0xC0 && code <= 0xDF;
            const uint8_t* glyph = font_8x14 + code * 14;
            for (uint32_t l = 0; l < 14; ++l) {
                // Nine dots per cell give 80 x 9 = 720 pixels; 14-line rows fill 350 lines.
                uint8_t* out = frame.row_bytes(int(r * 14 + l)) + c * 9;
                for (int b = 0; b < 8; ++b) out[b] = (glyph[l] & (0x80 >> b)) ? foreground : background;
                out[8] = (wide && (glyph[l] & 1)) ? foreground : background;
            }
        }
    }
    // The two lines below the text rows are cleared to index 0.
    for (int y = 25 * 14; y < frame_height; ++y) std::memset(frame.row_bytes(y), 0, frame_width);
}

void hercules_t::draw_graphics(video_frame_t& frame) {
    static constexpr uint8_t shades[2] = {0, 3};
    set_colours(frame, 2, shades);
    // The display page bit picks the half of memory, the start address an
    // offset inside it.
    const uint32_t start = (uint32_t((crtc.get(12) & 0x3F) << 8 | crtc.get(13)) * 2) +
                           ((mode_control & mode_page_1) ? 0x8000 : 0);
    for (uint32_t y = 0; y < frame_height; ++y) {
        // Four 8 KB banks interleave the lines: y & 3 picks the bank and y >> 2 the 90-byte row,
        // so y = 5 starts at 0x2000 + 90 = 0x205A past the start.
        const uint32_t line = (y & 3) * 0x2000 + (y >> 2) * 90 + start;
        uint8_t* out = frame.row_bytes(int(y));
        for (uint32_t b = 0; b < 90; ++b) {
            // Wrapped to the whole 64 KB, so page 1 is drawn whatever the window mask allows the
            // guest to reach.
            const uint8_t byte = vram[(line + b) & 0xFFFF];
            for (int k = 0; k < 8; ++k) out[b * 8 + k] = (byte >> (7 - k)) & 1;
        }
    }
}
