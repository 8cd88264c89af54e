// A machine's mixer as the sound the host's audio device plays, and the host
// clock as the mixer's time base.
#pragma once

#include <functional>

#include "audio/audio_clock.h"
#include "audio/mixer.h"
#include "host/audio_output.h"
#include "host/os_interface.h"

namespace host {

// The host's ticks for the mixer and the generators (paused time left out,
// so sound does not catch up after a pause).
class host_audio_clock_t final : public audio_clock_t {
public:
    explicit host_audio_clock_t(os_interface_t& host) : host(host) {}
    uint64_t now() override { return host.now(); }
    uint64_t tick_frequency() override { return host.tick_frequency(); }

private:
    os_interface_t& host;
};

// Renders each buffer through the mixer while `ready` says the machine runs.
class mixer_source_t final : public audio_source_t {
public:
    // `ready` runs on the audio thread; empty means always.
    explicit mixer_source_t(audio_mixer_t& mixer, std::function<bool()> ready = {})
        : mixer(mixer), ready_(std::move(ready)) {}
    bool ready() override { return !ready_ || ready_(); }
    void render(float* out, uint32_t frames) override { mixer.render(out, frames); }

private:
    audio_mixer_t& mixer;
    std::function<bool()> ready_;
};

} // namespace host
