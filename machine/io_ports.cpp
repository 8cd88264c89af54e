// The devices' port records (claimed, then mapped to their ports), and the
// joystick behind the game port 201h.
#include <algorithm>

#include "machine/system.h"
#include "qel/exception.h"

i386::io_handler_t* system_t::claim_handler(void* context, const i386::io_handler_t& callbacks) {
    if (!context) throw qel::string_exception_t("A handler record needs a context");
    i386::io_handler_t* record = cpu->claim_io_handler(context, callbacks);
    // Unreachable on this machine (the CPU's report is fatal), but a record
    // must never be used when none was given.
    if (!record) fatal_error("Out of handlers!");
    return record;
}

void system_t::map_ports(const i386::io_handler_t* record, uint32_t first, uint32_t count) {
    if (record < cpu->io_handlers || record >= cpu->io_handlers + 256)
        throw qel::string_exception_t("Port record is not one of this machine's");
    const auto index = static_cast<uint8_t>(record - cpu->io_handlers);
    if (first + count > 0x10000) throw qel::string_exception_t("Ports %Xh+%u lie beyond FFFFh", first, count);
    for (uint32_t port = first; port < first + count; ++port) {
        const uint8_t current = cpu->port_map[port];
        if (current != i386::record_unmapped_port && current != index)
            throw qel::string_exception_t("Port %Xh is claimed twice", port);
    }
    for (uint32_t port = first; port < first + count; ++port)
        cpu->port_map[port] = index;
}

// --- Game port ---------------------------------------------------------------------------

void system_t::joystick_write() {
    host_joystick_state_t state;
    host->get_joystick(state);
    joystick_buttons = static_cast<uint8_t>(state.buttons);
    const uint64_t now = config.timedjoystick ? host->now() : 0;
    for (int axis = 0; axis < 4; ++axis) {
        // The one-shot runs 24.2 to 1124.2 us, 574.2 us with the stick centred.
        const float a = std::clamp(state.axes[axis], -1.0f, 1.0f);
        const uint32_t duration_ns = static_cast<uint32_t>(a * 550000.0f + 574200.0f);
        if (config.timedjoystick)
            joystick_axes[axis] = now + uint64_t(duration_ns) * tick_frequency / 1'000'000'000;
        else
            joystick_axes[axis] = duration_ns / 1000;
    }
}

uint8_t system_t::joystick_read() {
    const uint64_t now = config.timedjoystick ? host->now() : 0;
    uint8_t result = static_cast<uint8_t>(~joystick_buttons << 4);
    for (int axis = 0; axis < 4; ++axis) {
        if (config.timedjoystick) {
            if (now < joystick_axes[axis]) result |= uint8_t(1u << axis);
            // Each read is a microsecond of emulated time, so a polling loop
            // measures the one-shot however fast the host runs it.
            cpu->keep_running = 0;
            cpu->instruction_count += cpu_clock_ / 1'000'000;
        } else if (joystick_axes[axis]) {
            --joystick_axes[axis];
            result |= uint8_t(1u << axis);
        }
    }
    return result;
}

bool system_t::joystick_active(uint64_t now) const {
    for (uint64_t axis : joystick_axes) {
        if (config.timedjoystick ? now < axis : axis != 0) return true;
    }
    return false;
}
