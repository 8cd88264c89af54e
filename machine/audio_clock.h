// The sound core's view of its machine: host ticks through the machine's host
// and the machine's log channels. The mixer and the generators that a machine
// builds take this object as their clock.
#pragma once

#include "audio/audio_clock.h"

class system_t;

class machine_audio_clock_t final : public audio_clock_t {
public:
    explicit machine_audio_clock_t(system_t& machine) : machine(machine) {}

    // Any thread: the host's clock is.
    uint64_t now() override;
    uint64_t tick_frequency() override;
    // Created at level 1 when missing (construction and emulation thread only).
    log_type_t* log_type(const char* name) override;

private:
    system_t& machine;
};
