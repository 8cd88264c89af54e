// The PPI's ports 60h and 61h and the speaker's view of them.
#include "machine/ppi.h"

#include "audio/speaker.h"
#include "machine/byte_ports.h"
#include "machine/keyboard.h"
#include "machine/pit.h"
#include "machine/system.h"

namespace {

constexpr uint8_t port_b_gate = 0x01;
constexpr uint8_t port_b_speaker_bits = 0x03;
constexpr uint8_t port_b_keyboard_acknowledge = 0x80;

// A wide read of port 60h is the byte read that many times (each read gives
// the byte more life); a wide access to 61h repeats port B.
uint8_t port_a_read(ppi_t& ppi, uint32_t) {
    return ppi.read_port_a();
}
uint8_t port_b_read(ppi_t& ppi, uint32_t) {
    return ppi.port_b;
}
void port_b_write(ppi_t& ppi, uint32_t, uint8_t value) {
    ppi.write_port_b(value);
}

} // namespace

void ppi_t::speaker_divisor(uint32_t divisor) {
    if (speaker && divisor != speaker->divisor) speaker->set_divisor(divisor);
}

void ppi_t::install() {
    using port_a_ports = chipset::byte_ports_t<ppi_t, port_a_read, chipset::write_ignored<ppi_t>>;
    using port_b_ports = chipset::byte_ports_t<ppi_t, port_b_read, port_b_write>;
    owner->map_ports(owner->claim_handler(this, port_a_ports::callbacks()), 0x60);
    owner->map_ports(owner->claim_handler(this, port_b_ports::callbacks()), 0x61);
}

uint8_t ppi_t::read_port_a() {
    if (owner->keyboard) owner->keyboard->schedule_delivery(240);
    return port_a;
}

void ppi_t::write_port_b(uint8_t value) {
    const uint8_t old = port_b;
    port_b = value;
    if (!(old & port_b_keyboard_acknowledge) && (value & port_b_keyboard_acknowledge) && owner->keyboard)
        owner->keyboard->acknowledge();
    if (((old ^ value) & port_b_gate) && owner->pit) owner->pit->set_gate(value & port_b_gate);
    if (speaker && (value & port_b_speaker_bits) != speaker->port_bits)
        speaker->set_port_bits(value & port_b_speaker_bits);
}
