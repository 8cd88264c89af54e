// What the sound core needs of its machine: the host time that stamps every
// event, the rate of that time, and the machine's log channels. The machine
// implements it; tests use a fake whose time they set by hand.
#pragma once

#include <cstdint>

#include "i386/log_type.h"

class audio_clock_t {
public:
    virtual ~audio_clock_t() = default;

    // Host ticks: the host's performance counter less the time spent paused.
    // Called from the emulation, UI and audio threads; must be safe for that.
    virtual uint64_t now() = 0;

    // Host ticks per second; constant for the life of the machine. The mixer
    // refuses a rate below its output rate (a frame must span a whole tick).
    virtual uint64_t tick_frequency() = 0;

    // The log channel of that name ("audio", "digital-gen", "speaker", "cms",
    // "rf5c68"). The pointer stays valid for the life of the machine. Default:
    // one shared channel at level 1 that prints to standard output.
    virtual log_type_t* log_type(const char* name);
};
