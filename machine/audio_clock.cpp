/*
 * Passes the sound core's clock and log lookups through to the owning machine and its host.
 */
#include "machine/audio_clock.h"

#include "machine/system.h"

uint64_t machine_audio_clock_t::now() {
    return machine.host->now();
}

uint64_t machine_audio_clock_t::tick_frequency() {
    return machine.tick_frequency;
}

log_type_t* machine_audio_clock_t::log_type(const char* name) {
    return machine.get_log_type(name);
}
