// Installation of the devices' port handlers, the ports the machine only
// traces, and the joystick's game port 201h.
#include <algorithm>

#include "audio/fm.h"
#include "audio/saa1099.h"
#include "audio/tandy.h"
#include "i386/byte_ports.h"
#include "machine/fmtowns.h"
#include "machine/mpu401.h"
#include "machine/sound_blaster.h"
#include "machine/system.h"
#include "qel/exception.h"
#include "video/cga.h"
#include "video/hercules.h"
#include "video/tandy.h"
#include "video/vga.h"

namespace {

// --- Traced ports -------------------------------------------------------------------------
//
// CMOS/RTC (70h, 71h, 76h, 77h), system control (92h, 93h) and the floppy
// controller's digital output (3F2h): nothing answers them, reads give all
// ones. Accesses are printed only when the "ports" log asks for tracing: a
// game that polls the RTC would otherwise flood the console up to its cap.

uint8_t trace_read(system_t& machine, uint32_t port) {
    if (machine.ports_log->level >= 2) machine.printf("Port %Xh read\n", port);
    return 0xFF;
}

void trace_write(system_t& machine, uint32_t port, uint8_t value) {
    if (machine.ports_log->level >= 2) machine.printf("Port %Xh = %Xh\n", port, unsigned(value));
}

// Wider accesses reach successive ports.
using traced_ports_t = i386::byte_ports_t<system_t, trace_read, trace_write>;

// --- Tandy sound chip ------------------------------------------------------------------------

uint8_t read_nothing(tandy_generator_t&, uint32_t) { return 0xFF; }

void tandy_sound_write(tandy_generator_t& chip, uint32_t, uint8_t value) { chip.write(value); }

// --- Game port ------------------------------------------------------------------------------
//
// Wider accesses are that many byte accesses, each a joystick read or write.

uint8_t joystick_port_read(system_t& machine, uint32_t) {
    return machine.joystick_read();
}

void joystick_port_write(system_t& machine, uint32_t, uint8_t) {
    machine.joystick_write();
}

using game_port_t =
    i386::byte_ports_t<system_t, joystick_port_read, joystick_port_write, i386::wide_rule_t::same_port>;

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
    const i386::io_handler_t* traced = claim_handler(this, traced_ports_t::callbacks());
    for (uint32_t port : {0x70u, 0x71u, 0x76u, 0x77u, 0x92u, 0x93u, 0x3F2u})
        map_ports(traced, port);
    // 2. Game port.
    map_ports(claim_handler(this, game_port_t::callbacks()), 0x201);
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
    if (tandy_sound) {
        // Every byte written to any of the ports is one byte for the chip;
        // reads stay with the null device.
        i386::io_handler_t record;
        i386::byte_ports_t<tandy_generator_t, read_nothing, &tandy_sound_write, i386::wide_rule_t::same_port>::set_writes(
            record);
        map_ports(claim_handler(tandy_sound.get(), record), 0xC0, 8);
    }
    // 10. CMS, Sound Blaster, when present.
    if (cms) cms->install(*cpu);
    if (sound_blaster) sound_blaster->install();
    // 11. AdLib at 388h (all) and 389h (writes), when present. 388h has one
    //     owner: with the Sound Blaster 16 configured too, the SB16's own OPL
    //     keeps 388h-38Bh (step 10) and no AdLib card is installed, as on a
    //     real SB16 machine, where the card decodes those ports itself and a
    //     second card there would only fight it on the bus.
    if (adlib) adlib->install(*cpu);
    // 12. MIDI device at 330h and 331h, when present.
    if (midi) midi->install(*this);
    // 13. The FM Towns machine's ports and pages, after every other device.
    if (fmtowns) fmtowns->install_io(*cpu);
    // 14. The "Exit" timer: stop now. It only raises the state: a program
    //     end (or a failure) stays what it is. The end of the machine's
    //     program credits a million instructions, which at 1 MIPS is the
    //     timer's whole second, so the timer can fire in the pass that saw
    //     the end, before the loop's test of the state.
    exit_timer = timers.add("Exit", [this](timers_t::id_t, uint64_t) {
        int32_t state = run_state.load(std::memory_order_relaxed);
        while (state < state_stop_now && !run_state.compare_exchange_weak(state, state_stop_now)) {
        }
    });
    // 15. The three on-screen message lines start clear.
    for (int line : {-1, 0, 1})
        show_message(line, 0, nullptr, nullptr);
    // 16. The description's idle patterns.
    compile_idle_patterns();
    // 17. The CD drive's disc watch, on a machine whose drive learns of a
    //     disc change at no driver request (the Windows machine).
    if (mscdex) mscdex->start_disc_watch();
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
