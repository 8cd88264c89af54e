// The MPU-401 MIDI interface at ports 330h (data) and 331h (status and
// command), always in UART mode: every byte written to the data port goes to
// the MIDI generator's parser. Reset (FFh) and enter-UART (3Fh) are
// acknowledged with FEh and interrupt line 2; the intelligent mode's commands
// are not answered, which is how a game's detection learns that only UART
// mode is offered.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "audio/midi.h"
#include "i386/i386.h"

class mpu401_t {
public:
    static constexpr uint32_t data_port = 0x330;
    static constexpr uint32_t command_port = 0x331;
    static constexpr unsigned irq_line = 2;
    static constexpr uint8_t acknowledge = 0xFE;
    // Acknowledge bytes held for the guest at most.
    static constexpr size_t reply_limit = 64;

    // `set_irq` drives interrupt line 2 (the machine's interrupt controller).
    mpu401_t(audio_mixer_t& mixer, midi_host_t& host, bool mt32, std::function<void(bool level)> set_irq);
    // The machine's device: its mixer, settings, host and interrupt controller.
    mpu401_t(system_t* system, bool mt32);

    uint8_t read8(uint32_t port);
    void write8(uint32_t port, uint8_t value);
    // Claims one handler record for ports 330h and 331h; a wider access is
    // that many byte accesses to the same port, lowest byte first.
    void install(system_t& system);
    static i386::io_handler_t callbacks();

    midi_generator_t generator;
    log_type_t* log;
    midi_stream_t output;
    std::deque<uint8_t> replies;

private:
    std::function<void(bool)> set_irq;
};
