// The 8255 behind ports 60h and 61h: port A holds the keyboard byte the guest
// reads at 60h (FFh when empty), port B the last value written to 61h, whose
// bit 0 gates interval-timer channel 2 and enables the speaker, bit 1 is the
// speaker data and a rising bit 7 acknowledges the keyboard byte. Reads of 61h
// give back exactly what was written. Emulation thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "machine/component.h"

// What the PC speaker sees of the chipset: channel 2's divisor and port 61h
// bits 0-1. When either changes, the tone generator gets one event: the
// divisor when the gate is open (else 0), truncated to 16 bits, plus 10000h
// with the data bit set. A divisor of 65,536 thus reads as a closed gate.
struct speaker_gate_t {
    static constexpr uint32_t data_bit_event = 0x10000;

    uint32_t divisor = 0; // 1-65,536 once channel 2 is loaded
    uint8_t bits = 0;     // port 61h bits 0-1
    // The speaker's generator; empty while the machine has no speaker.
    std::function<void(uint32_t event)> post;

    uint32_t event() const { return (((bits & 1) ? divisor : 0) & 0xFFFF) | ((bits & 2) ? data_bit_event : 0); }
    void set_divisor(uint32_t d);
    void set_bits(uint8_t b);
};

class ppi_t : public component_t {
public:
    explicit ppi_t(system_t* owner) : component_t(owner) {}

    // Port 60h (each read gives the byte 1/240 s more life) and 61h.
    void install();

    uint8_t read_port_a();
    void write_port_b(uint8_t value);

    uint8_t port_a = 0xFF;
    uint8_t port_b = 0;
    speaker_gate_t speaker;
};
