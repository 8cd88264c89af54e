// A headless machine with its port handlers installed, and port access the
// way IN and OUT reach the devices.
#pragma once

#include "machine_rig.h"

namespace machine_test {

struct chipset_rig_t : rig_t {
    // The PIT's input frequency as the host clock makes one host tick one
    // timer tick, so expected counts are plain arithmetic.
    explicit chipset_rig_t(osenv_t osenv = osenv_t::bios, uint64_t ticks_per_second = 1'193'181)
        : rig_t(osenv, 1, ticks_per_second) {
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
