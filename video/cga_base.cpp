// The registers, memory window and video BIOS the CGA and the Tandy 1000 share.
#include "video/cga_base.h"

#include "video/guest_registers.h"

cga_base_t::cga_base_t(video_services_t& services, video_output_t& output, uint32_t vram_size,
                       int32_t bios_kind)
    : video_device_t(services, output), crtc(output.frame, log), vram(vram_size, 0),
      bios(services, output, nullptr, bios_kind), vram_mask(vram_size - 1) {}

uint8_t cga_base_t::status() {
    return output.retrace_poll() ? 0x09 : 0x00;
}

void cga_base_t::vsync(bool begin) {
    if (!begin) output.request_frame(false);
}

// The CPU must be attached before any claim; a failed memory claim returns before the CRTC is
// installed.
bool cga_base_t::install_registers(i386::i386_t& cpu, uint32_t window_size) {
    handlers_.attach(cpu);
    if (!handlers_.claim_memory(window_base, window_size, this,
                                byte_memory_callbacks<cga_base_t, &cga_base_t::read_vram, &cga_base_t::write_vram>()))
        return false;
    crtc.install(cpu, 0x3D4, 0x3D5);
    // The claims short-circuit: 3D9h is claimed only after 3D8h succeeded.
    return handlers_.claim_port(0x3D8, this, byte_write_port_callbacks<cga_base_t, &cga_base_t::write_mode_control>()) &&
           handlers_.claim_port(0x3D9, this, byte_write_port_callbacks<cga_base_t, &cga_base_t::write_colour_select>());
}

void cga_base_t::finish_install(i386::i386_t& cpu) {
    handlers_.silence_port(0x3B4);
    handlers_.silence_port(0x3B5);
    // AH = 00h (set mode) with AL = 03h, passed straight to the BIOS handler rather than through a
    // guest interrupt.
    guest_regs::set16(cpu, guest_regs::ax, 0x0003);
    bios.int10(cpu);
}
