// PC speaker generator and device.
#include "audio/speaker.h"

#include "audio/mixer.h"

// Drives the PC speaker. The device keeps the timer 2 divisor and the port 61h bits, and each
// setter packs them into one posted event. apply_event turns that event into a per-frame phase
// step, and render adds gain x 0.25 to both stereo channels on frames whose phase has bit 30 set.
speaker_generator_t::speaker_generator_t(audio_mixer_t& mixer) : audio_generator_t(mixer, "Speaker") {
    attach();
}

speaker_generator_t::~speaker_generator_t() {
    detach();
}

void speaker_generator_t::apply_event(uint64_t value, std::vector<uint8_t>&) {
    enabled = (value >> 16) & 1;
    const uint64_t divisor = value & 0xFFFF;
    ultrasonic = false;
    if (divisor == 0) {
        phase = 0x40000000; // constant high
        step = 0;
        return;
    }
    // One period is 2^31 of phase, so step = 2^31 x (clock / divisor) / rate; divisor 1193 gives
    // about 1000 Hz.
    const uint64_t wide_step = (timer_clock << 31) / (divisor * audio_mixer_t::output_rate);
    if (wide_step > 0xFFFFFFFFu) {
        // Truncating would alias a 100 kHz-plus tone into an audible whine.
        ultrasonic = true;
        step = 0;
        return;
    }
    step = uint32_t(wide_step);
}

void speaker_generator_t::render(float* destination, uint32_t frames, float gain) {
    if (!enabled) return;
    const float high = gain * 0.25f;
    if (ultrasonic) {
        // Half the high level is the mean of a wave that is high half the time.
        for (uint32_t i = 0; i < 2 * frames; ++i)
            destination[i] += high * 0.5f;
        return;
    }
    for (uint32_t i = 0; i < frames; ++i) {
        phase += step;
        if (phase & 0x40000000) {
            destination[2 * i] += high;
            destination[2 * i + 1] += high;
        }
    }
}

speaker_t::speaker_t(audio_mixer_t& mixer) : generator(mixer), log(mixer.clock.log_type("speaker")) {}

void speaker_t::set_divisor(uint32_t value) {
    divisor = value ? value : 65536;
    post();
}

void speaker_t::set_port_bits(uint8_t bits) {
    port_bits = bits & 3;
    post();
}

// The divisor while the gate is on, else 0; enabled from the data bit.
void speaker_t::post() {
    generator.post_event(speaker_event(port_bits & 1 ? divisor : 0, port_bits & 2));
}
