// A headless machine with its port handlers installed, and port access the
// way IN and OUT reach the devices.
#pragma once

#include "machine_rig.h"

namespace machine_test {

struct chipset_rig_t : rig_t {
    // The PIT's input frequency as the host clock makes one host tick one
    // timer tick, so expected counts are plain arithmetic.
    explicit chipset_rig_t(osenv_t osenv = osenv_t::bios, uint64_t ticks_per_second = 1'193'181,
                           uint32_t audio_flags = audio_speaker)
        : rig_t(osenv, 1, ticks_per_second, 640, audio_flags) {
        host->start(machine.get());
        host->clear_output();
    }
    system_t& m() { return *machine; }
    pic_t& pic() { return *machine->pic; }

    uint8_t in8(uint32_t port) { return cpu().flat ? cpu().port_in8_flat(port) : cpu().port_in8_paged(port); }
    uint16_t in16(uint32_t port) {
        return cpu().flat ? cpu().port_in16_flat(port) : cpu().port_in16_paged(port);
    }
    uint32_t in32(uint32_t port) {
        return cpu().flat ? cpu().port_in32_flat(port) : cpu().port_in32_paged(port);
    }
    void out8(uint32_t port, uint8_t value) {
        if (cpu().flat)
            cpu().port_out8_flat(port, value);
        else
            cpu().port_out8_paged(port, value);
    }
    void out16(uint32_t port, uint16_t value) {
        if (cpu().flat)
            cpu().port_out16_flat(port, value);
        else
            cpu().port_out16_paged(port, value);
    }
    // Address and count of a channel, as a driver programs them.
    void program(unsigned channel, uint8_t page, uint16_t address, uint16_t count, uint8_t mode) {
        const bool wide = channel >= 4;
        const unsigned c = channel & 3;
        const uint32_t mask_port = wide ? 0xD4 : 0x0A;
        out8(mask_port, uint8_t(0x04 | c));
        out8(wide ? 0xD8 : 0x0C, 0);
        out8(wide ? 0xD6 : 0x0B, uint8_t(mode | c));
        const uint32_t address_port = wide ? 0xC0 + 4 * c : 2 * c;
        out8(address_port, uint8_t(address));
        out8(address_port, uint8_t(address >> 8));
        out8(address_port + (wide ? 2 : 1), uint8_t(count));
        out8(address_port + (wide ? 2 : 1), uint8_t(count >> 8));
        static constexpr uint32_t page_ports[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};
        out8(page_ports[channel], page);
        out8(mask_port, uint8_t(c));
    }
    // Moves the virtual clock and fires what fell due.
    void advance(uint64_t ticks) {
        host->advance(ticks);
        machine->run_due_timers();
    }
    // The fatal reports so far (a device's report reaches the host, which
    // throws; the CPU's port access catches it).
    std::vector<qel::string_t> fatal() const { return host->fatal_errors(); }
};

} // namespace machine_test
