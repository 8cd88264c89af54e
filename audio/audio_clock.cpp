// The clock interface's default log channel.
#include "audio/audio_clock.h"

log_type_t* audio_clock_t::log_type(const char*) {
    static log_type_t shared;
    return &shared;
}
