// The 8255 behind ports 60h and 61h: port A holds the keyboard byte the guest
// reads at 60h (FFh when empty), port B the last value written to 61h, whose
// bit 0 gates interval-timer channel 2 and enables the speaker, bit 1 is the
// speaker data and a rising bit 7 acknowledges the keyboard byte. Reads of 61h
// give back exactly what was written. Emulation thread only.
#pragma once

#include <cstdint>

#include "machine/component.h"

class speaker_t;

class ppi_t : public component_t {
public:
    explicit ppi_t(system_t* owner) : component_t(owner) {}

    // Port 60h (each read gives the byte 1/240 s more life) and 61h.
    void install();

    uint8_t read_port_a();
    void write_port_b(uint8_t value);

    // Channel 2's divisor reaches the speaker from the interval timer; port
    // 61h bits 0-1 from here. Each goes out only when it changes.
    void speaker_divisor(uint32_t divisor);

    uint8_t port_a = 0xFF;
    uint8_t port_b = 0;
    // The machine's PC speaker; null while the machine has none.
    speaker_t* speaker = nullptr;
};
