// The interrupt controllers: request lines, acknowledge, end of interrupt,
// missed-edge replay and the guest's command and data ports.
#include "machine/pic.h"

#include <bit>

#include "machine/byte_ports.h"
#include "machine/system.h"

namespace {

// Command-port words: bit 4 starts an initialisation (ICW1); bit 3 marks an
// OCW3, else the word is an OCW2 whose bits 5-7 name the command.
constexpr uint8_t command_icw1 = 0x10;
constexpr uint8_t command_ocw3 = 0x08;
constexpr uint8_t ocw3_special_mask = 0x40;
constexpr uint8_t ocw3_poll = 0x04;
constexpr uint8_t ocw3_read_select = 0x02; // bit 0 then picks isr (1) or irr (0)
constexpr uint8_t ocw2_nonspecific_eoi = 1;
constexpr uint8_t ocw2_specific_eoi = 3;
constexpr uint8_t ocw2_set_priority = 6;

// Ports, vector bases and the cascade by the machine kind. The data port
// follows the command port (two ports on the FM Towns).
struct layout_t {
    uint8_t master_port, slave_port, data_offset;
    uint8_t master_vector_base, slave_vector_base;
    uint8_t cascade_line;
};
constexpr layout_t layout_pc = {0x20, 0xA0, 1, 0x08, 0x70, 2};
constexpr layout_t layout_win32 = {0x20, 0xA0, 1, 0x40, 0x48, 2};
constexpr layout_t layout_fmtowns = {0x00, 0x10, 2, 0x40, 0x48, 7};

// The highest-numbered set bit: line 7 has the highest priority.
unsigned highest_line(uint8_t bits) {
    return 7u - unsigned(std::countl_zero(bits));
}

} // namespace

pic_t::pic_t(system_t* owner) : component_t(owner), log(owner->get_log_type("pic")) {}

void pic_t::install() {
    const layout_t& l = owner->config.osenv == osenv_t::fmtowns ? layout_fmtowns
                        : owner->config.osenv == osenv_t::win32 ? layout_win32
                                                                : layout_pc;
    chip_t& m = chips[master];
    chip_t& s = chips[slave];
    m.base_port = l.master_port;
    s.base_port = l.slave_port;
    m.vector_base = l.master_vector_base;
    s.vector_base = l.slave_vector_base;
    s.cascade_line = l.cascade_line;
    using command_ports = chipset::byte_ports_t<pic_t, &pic_t::read_command, &pic_t::write_command>;
    using data_ports = chipset::byte_ports_t<pic_t, &pic_t::read_mask, &pic_t::write_mask>;
    const i386::io_handler_t* command = owner->claim_handler(this, command_ports::callbacks());
    const i386::io_handler_t* data = owner->claim_handler(this, data_ports::callbacks());
    for (const chip_t& c : chips) {
        owner->map_ports(command, c.base_port);
        owner->map_ports(data, c.base_port + l.data_offset);
    }
    // The BIOS's INT 0Ah: a cascade interrupt with nothing behind it on the
    // slave ends its own service.
    owner->register_service(0x0A, [this] { clear_irq(2); });
}

pic_t::chip_t& pic_t::chip_of_port(uint32_t port) {
    return (port & 0xF0) == (chips[slave].base_port & 0xF0) ? chips[slave] : chips[master];
}

void pic_t::update_outputs() {
    chip_t& s = chips[slave];
    const uint8_t slave_output = (s.isr == 0 && s.pending()) ? 1 : 0;
    if (slave_output != s.output) {
        s.output = slave_output;
        set_irq_line(s.cascade_line, slave_output != 0);
    }
    chip_t& m = chips[master];
    const uint8_t master_output = (m.isr == 0 && m.pending()) ? 1 : 0;
    if (master_output != m.output) {
        m.output = master_output;
        i386::i386_t& cpu = *owner->cpu;
        cpu.interrupt_request = master_output ? 0xFF : 0;
        // With interrupts enabled the interpreter returns at its next check
        // and the interrupt is taken at once.
        if (master_output && (cpu.eflags & i386::eflags_if)) cpu.keep_running = 0;
    }
}

void pic_t::set_irq_line(unsigned line, bool level) {
    std::lock_guard lock(mutex);
    chip_t& c = chips[(line >> 3) & 1];
    const unsigned n = line & 7;
    const uint8_t bit = uint8_t(1u << n);
    const uint8_t before = c.irr;
    if (c.level_mask & bit) {
        c.irr = level ? (c.irr | bit) : (c.irr & ~bit);
    } else {
        if (level && !(c.last_level & bit)) {
            if (c.irr & bit) {
                if (c.missed_edges[n] != 255) ++c.missed_edges[n];
            } else {
                c.irr |= bit;
            }
        }
        c.last_level = level ? (c.last_level | bit) : (c.last_level & ~bit);
    }
    if (c.irr != before) update_outputs();
}

void pic_t::clear_irq(unsigned line) {
    std::lock_guard lock(mutex);
    chips[(line >> 3) & 1].isr &= uint8_t(~(1u << (line & 7)));
    update_outputs();
}

void pic_t::pulse_unless_requested(unsigned line) {
    std::lock_guard lock(mutex);
    if (chips[(line >> 3) & 1].irr & (1u << (line & 7))) return;
    set_irq_line(line, true);
    set_irq_line(line, false);
}

uint8_t pic_t::acknowledge() {
    std::lock_guard lock(mutex);
    chip_t& m = chips[master];
    if (m.isr != 0 || m.pending() == 0) return 0;
    const unsigned n = highest_line(m.pending());
    m.isr = uint8_t(1u << n);
    m.irr &= uint8_t(~m.isr);
    uint8_t vector = uint8_t(m.vector_base + n);
    chip_t& s = chips[slave];
    if (n == s.cascade_line && s.isr == 0 && s.pending() != 0) {
        const unsigned k = highest_line(s.pending());
        s.isr = uint8_t(1u << k);
        s.irr &= uint8_t(~s.isr);
        vector = uint8_t(s.vector_base + k);
    }
    // Otherwise the master line's own vector (INT 0Ah for a cascade with an
    // idle slave, which the BIOS ends by clearing line 2).
    update_outputs();
    return vector;
}

bool pic_t::replay_missed_edges() {
    std::lock_guard lock(mutex);
    bool& got_behind = owner->timers.got_behind;
    if (got_behind) {
        // Edges counted before the timers were moved into the future are
        // stale: replaying them would only make the guest race.
        got_behind = false;
        for (chip_t& c : chips)
            for (uint8_t& e : c.missed_edges)
                e = 0;
        return false;
    }
    bool pulsed = false;
    for (unsigned chip = 2; chip-- > 0;) {
        chip_t& c = chips[chip];
        for (unsigned n = 8; n-- > 0;) {
            if (!c.replay_limit[n] || !c.missed_edges[n] || (c.irr & (1u << n))) continue;
            if (c.missed_edges[n] > c.replay_limit[n]) {
                c.missed_edges[n] = 0;
                continue;
            }
            --c.missed_edges[n];
            set_irq_line(chip * 8 + n, true);
            set_irq_line(chip * 8 + n, false);
            pulsed = true;
        }
    }
    return pulsed;
}

void pic_t::power_on() {
    std::lock_guard lock(mutex);
    for (chip_t& c : chips) {
        c.initialised = false;
        c.init_step = 0;
        c.imr = 0xFF;
        c.irr = c.isr = 0;
        c.read_isr = 0;
    }
    update_outputs();
}

uint8_t pic_t::read_command(uint32_t port) {
    const chip_t& c = chip_of_port(port);
    return c.read_isr ? c.isr : c.irr;
}

void pic_t::write_command(uint32_t port, uint8_t value) {
    if (value & command_icw1) {
        // ICW1: the mask and the in-service lines clear, reads return the
        // request register; bit 3 level triggering, bit 1 a single chip,
        // bit 0 an ICW4 follows.
        std::lock_guard lock(mutex);
        chip_t& c = chip_of_port(port);
        c.initialised = false;
        c.imr = 0;
        c.isr = 0;
        c.read_isr = 0;
        c.last_level = 0;
        c.level_mask = (value & 0x08) ? 0xFF : 0x00;
        c.expects_icw4 = value & 0x01;
        c.single = value & 0x02;
        c.init_step = 2;
        update_outputs();
        return;
    }
    if (value & command_ocw3) {
        if (value & ocw3_special_mask)
            owner->fatal_error("Unsupported PIC attempt to set special mask mode %Xh = %Xh\n", port, value);
        if (value & ocw3_poll) owner->fatal_error("Unsupported PIC poll command %Xh = %Xh\n", port, value);
        if (value & ocw3_read_select) chip_of_port(port).read_isr = value & 1;
        return;
    }
    std::lock_guard lock(mutex);
    chip_t& c = chip_of_port(port);
    switch (value >> 5) {
    case ocw2_nonspecific_eoi:
        // The master never holds more than one line in service, so clearing
        // the register ends the highest one.
        c.isr = 0;
        update_outputs();
        break;
    case ocw2_specific_eoi:
        c.isr &= uint8_t(~(1u << (value & 7)));
        update_outputs();
        break;
    case ocw2_set_priority: break;
    default: owner->fatal_error("Unsupported PIC command write to %Xh = %Xh\n", port, value);
    }
}

uint8_t pic_t::read_mask(uint32_t port) {
    return chip_of_port(port).imr;
}

void pic_t::write_mask(uint32_t port, uint8_t value) {
    std::lock_guard lock(mutex);
    chip_t& c = chip_of_port(port);
    switch (c.init_step) {
    case 0: c.imr = value; break;
    case 2:
        // ICW2: the vector base (the low three bits are the line's).
        c.vector_base = uint8_t(value & 0xF8);
        c.init_step = c.single ? (c.expects_icw4 ? 4 : 0) : 3;
        break;
    case 3:
        // ICW3: the cascade wiring, which this machine's board fixes.
        c.init_step = c.expects_icw4 ? 4 : 0;
        break;
    default:
        // ICW4: 8086 mode with normal end of interrupt is what is built.
        if (value & 0x02) owner->fatal_error("Unsupported PIC automatic end of interrupt %Xh = %Xh\n", port, value);
        c.init_step = 0;
        break;
    }
    if (c.init_step == 0) c.initialised = true;
    update_outputs();
}
