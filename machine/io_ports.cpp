// Installation of the devices' port handlers, the ports the machine only
// traces, and the joystick's game port 201h.
#include <algorithm>

#include "machine/mpu401.h"
#include "machine/sound_blaster.h"
#include "machine/system.h"
#include "qel/exception.h"
#include "video/cga.h"
#include "video/hercules.h"
#include "video/tandy.h"
#include "video/vga.h"

namespace {

system_t& machine_of(i386::io_handler_t* record) {
    return *static_cast<system_t*>(record->context);
}

// --- Traced ports -------------------------------------------------------------------------
//
// CMOS/RTC (70h, 71h, 76h, 77h), system control (92h, 93h) and the floppy
// controller's digital output (3F2h): nothing answers them, reads give all
// ones. Accesses are printed only when the "ports" log asks for tracing: a
// game that polls the RTC would otherwise flood the console up to its cap.

bool tracing(i386::io_handler_t* record) {
    return machine_of(record).ports_log->level >= 2;
}

template <typename T>
T trace_read(i386::io_handler_t* record, uint32_t port) {
    if (tracing(record))
        for (uint32_t i = 0; i < sizeof(T); ++i)
            machine_of(record).printf("Port %Xh read\n", port + i);
    return T(~T(0));
}

template <typename T>
void trace_write(i386::io_handler_t* record, uint32_t port, T value) {
    if (tracing(record))
        for (uint32_t i = 0; i < sizeof(T); ++i)
            machine_of(record).printf("Port %Xh = %Xh\n", port + i, unsigned((uint64_t(value) >> (8 * i)) & 0xFF));
}

// --- Game port ------------------------------------------------------------------------------
//
// Wider accesses are that many byte accesses, each a joystick read or write.

template <typename T>
T joystick_port_read(i386::io_handler_t* record, uint32_t) {
    T value = 0;
    for (uint32_t i = 0; i < sizeof(T); ++i)
        value |= T(T(machine_of(record).joystick_read()) << (8 * i));
    return value;
}

template <typename T>
void joystick_port_write(i386::io_handler_t* record, uint32_t, T) {
    for (uint32_t i = 0; i < sizeof(T); ++i)
        machine_of(record).joystick_write();
}

i386::io_handler_t callbacks_of_traced_ports() {
    i386::io_handler_t r;
    r.read8 = trace_read<uint8_t>;
    r.read16 = trace_read<uint16_t>;
    r.read32 = trace_read<uint32_t>;
    r.write8 = trace_write<uint8_t>;
    r.write16 = trace_write<uint16_t>;
    r.write32 = trace_write<uint32_t>;
    return r;
}

i386::io_handler_t callbacks_of_game_port() {
    i386::io_handler_t r;
    r.read8 = joystick_port_read<uint8_t>;
    r.read16 = joystick_port_read<uint16_t>;
    r.read32 = joystick_port_read<uint32_t>;
    r.write8 = joystick_port_write<uint8_t>;
    r.write16 = joystick_port_write<uint16_t>;
    r.write32 = joystick_port_write<uint32_t>;
    return r;
}

} // namespace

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

// Before the emulation thread starts. Each device that a later step names
// installs its ports at its place.
void system_t::install_io_handlers() {
    if (io_installed) throw qel::string_exception_t("The machine's handlers are installed already");
    io_installed = true;

    // 1. Traced ports.
    const i386::io_handler_t* traced = claim_handler(this, callbacks_of_traced_ports());
    for (uint32_t port : {0x70u, 0x71u, 0x76u, 0x77u, 0x92u, 0x93u, 0x3F2u})
        map_ports(traced, port);
    // 2. Game port.
    map_ports(claim_handler(this, callbacks_of_game_port()), 0x201);
    // 3. Interrupt controllers.
    pic->install();
    // 4. Interval timer, when the machine has one.
    if (pit) pit->install();
    // 5. PPI at ports 60h and 61h.
    ppi->install();
    // 6. The video adapter that exists.
    if (cga) cga->install(*cpu);
    if (hercules) hercules->install(*cpu);
    if (tandy) tandy->install(*cpu);
    if (vga) vga->install(*cpu);
    // 7. DMA controller, when present.
    if (dma) dma->install();
    // 8. Keyboard controller.
    keyboard->install();
    // 9. Tandy sound chip at C0h-C7h (writes), when present.
    // 10. CMS, Sound Blaster, when present.
    if (sound_blaster) sound_blaster->install();
    // 11. AdLib at 388h (all) and 389h (writes), when present.
    // 12. MIDI device at 330h and 331h, when present.
    if (midi) midi->install(*this);
    // 13. The FM Towns machine's ports and pages, after every other device.
    // 14. The "Exit" timer: stop now.
    exit_timer = timers.add("Exit", [this](timers_t::id_t, uint64_t) { run_state.store(state_stop_now); });
    // 15. The three on-screen message lines start clear.
    for (int line : {-1, 0, 1})
        show_message(line, 0, nullptr, nullptr);
    // 16. The description's idle patterns are compiled here.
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
