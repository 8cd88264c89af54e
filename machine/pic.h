// The two 8259 interrupt controllers, master and slave, behind one component.
//
// Devices drive request lines 0-15 (0-7 master, 8-15 slave); the controllers
// keep request, in-service and mask registers, drive the CPU's interrupt
// request byte and hand out vectors on acknowledge. The chips come up
// initialised (vector bases and cascade by the machine kind), as a BIOS
// leaves them, unless power_on puts them in their power-on state for a
// guest that is its own BIOS. Guest code may initialise a chip (ICW1-ICW4:
// the vector base, edge or level triggering), end interrupts, mask lines and
// select the register it reads; automatic end of interrupt, polling, special
// mask mode and rotation stop the machine with a report.
//
// Two behaviours differ from the textbook part, on purpose:
//   - nothing is acknowledged while the master has a line in service, so
//     interrupts never nest through the controller, and among simultaneous
//     requests the highest-numbered line wins;
//   - a rising edge that arrives while the line's request is still pending is
//     counted, and lines with a replay limit (the timer's) are pulsed again
//     later, so a guest that is slow to acknowledge still gets the ticks it
//     missed, up to the limit.
//
// Every state change takes a recursive mutex, so request lines may be driven
// from any thread; the command and data port reads and the register-select
// write do not lock.
#pragma once

#include <cstdint>
#include <mutex>

#include "i386/log_type.h"
#include "machine/component.h"

class pic_t : public component_t {
public:
    // One 8259; each register holds one bit per line 0-7.
    struct chip_t {
        uint8_t irr = 0;        // request register
        uint8_t isr = 0;        // in-service register
        uint8_t imr = 0;        // mask register (1 = masked)
        uint8_t last_level = 0; // last level driven on each edge-triggered line
        uint8_t read_isr = 0;   // command-port reads: 1 isr, 0 irr
        uint8_t output = 0;     // the chip's interrupt output as last computed
        uint8_t vector_base = 0;
        uint8_t base_port = 0;        // command port
        uint8_t cascade_line = 0xFF;  // slave: the master line it drives; FFh on the master
        uint8_t level_mask = 0;       // level-triggered lines
        uint8_t missed_edges[8] = {}; // rising edges that found the request already set (up to 255)
        uint8_t replay_limit[8] = {}; // 0: never replayed
        // Initialisation: the next data-port write is ICW2-4 (2-4), or an
        // OCW1 (0). An uninitialised chip passes on no request.
        uint8_t init_step = 0;
        bool expects_icw4 = false;
        bool single = false;
        bool initialised = true;

        // Unmasked requests.
        uint8_t pending() const { return initialised ? uint8_t(irr & ~imr) : uint8_t(0); }
    };

    static constexpr unsigned master = 0;
    static constexpr unsigned slave = 1;

    explicit pic_t(system_t* owner);

    // Vector bases and ports by the machine kind, and the guest's ports.
    void install();
    // The power-on state: both chips uninitialised and every line masked
    // until the guest writes ICW1-ICW4.
    void power_on();

    // Drives request line 0-15. Edge-triggered lines latch a request on a
    // rising edge; devices pulse them with 1 then 0.
    void set_irq_line(unsigned line, bool level);
    // Ends the service of a line (its in-service bit; the request stays).
    void clear_irq(unsigned line);
    // Pulses line 0-15 unless its request is still pending, as one step under
    // the lock (a device that must not queue a second request behind the first).
    void pulse_unless_requested(unsigned line);
    // The interrupt-acknowledge cycle: the vector, or 0 with nothing to deliver.
    uint8_t acknowledge();
    // Pulses each line with a replay limit that has missed edges and no
    // pending request, once; drops every count after the timers got behind.
    // True when a line was pulsed.
    bool replay_missed_edges();

    // Guest ports, by port number.
    uint8_t read_command(uint32_t port);
    void write_command(uint32_t port, uint8_t value);
    uint8_t read_mask(uint32_t port);
    void write_mask(uint32_t port, uint8_t value);

    chip_t chips[2];
    log_type_t* log;

private:
    chip_t& chip_of_port(uint32_t port);
    void update_outputs();

    std::recursive_mutex mutex;
};
