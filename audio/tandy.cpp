// SN76496 register writes and rendering.
#include "audio/tandy.h"

#include "audio/mixer.h"

// Emulates the SN76496 register protocol and mixes its four channels. apply_event decodes each
// written byte into divisors, attenuations and noise control, and remembers the latched channel
// for data bytes. render steps each channel's phase once per frame and subtracts the volumes of
// channels whose output bit is set from both stereo samples.
tandy_generator_t::tandy_generator_t(audio_mixer_t& mixer) : audio_generator_t(mixer, "Tandy") {
    attach();
}

tandy_generator_t::~tandy_generator_t() {
    detach();
}

uint32_t tandy_generator_t::tone_step(uint32_t divisor) {
    // Divisor 0 plays as 1024. The tone is phase bit 27, so one period is 2^28 of phase and step =
    // 2^28 x (clock / divisor) / rate.
    if (divisor == 0) divisor = 1024;
    return uint32_t((chip_clock << 28) / (divisor * uint64_t(audio_mixer_t::output_rate)));
}

// The noise runs at a fixed fraction of the clock, or follows tone 2 (mode 3).
uint32_t tandy_generator_t::noise_step() const {
    if ((noise_control & 3) == 3) return channels[2].step;
    // Modes 0-2 use divisors 16, 32 and 64, giving one register shift per 2^28 of phase.
    return tone_step(16u << (noise_control & 3));
}

void tandy_generator_t::apply_event(uint64_t value, std::vector<uint8_t>&) {
    const uint8_t b = uint8_t(value);
    uint32_t reg;
    if (b & 0x80) {
        reg = (b >> 4) & 7;
    } else {
        // A data byte continues the frequency of the latched tone channel.
        if (latched > 2) return;
        reg = latched * 2u;
    }
    switch (reg) {
    case 0:
    case 2:
    case 4: {
        channel_t& c = channels[reg / 2];
        latched = uint8_t(reg / 2);
        // A latch byte sets the divisor's low 4 bits and a data byte its high 6 bits.
        if (b & 0x80)
            c.divisor = uint16_t((c.divisor & 0x3F0) | (b & 0x0F));
        else
            c.divisor = uint16_t((c.divisor & 0x00F) | (b & 0x3F) << 4);
        const uint32_t old = c.step;
        c.step = tone_step(c.divisor);
        // In noise mode 3 the noise runs at tone 2's rate, so its step is copied whenever tone 2's
        // step changes.
        if (reg == 4 && c.step != old && (noise_control & 3) == 3) channels[3].step = c.step;
        break;
    }
    case 1:
    case 3:
    case 5:
    case 7: channels[(reg - 1) / 2].volume = attenuation[b & 0x0F]; break;
    case 6:
        latched = 3;
        if ((b ^ noise_control) & 4) noise_shift = 0x4000; // white/periodic switched
        noise_control = b & 7;
        channels[3].step = noise_step();
        break;
    }
}

void tandy_generator_t::render(float* destination, uint32_t frames, float gain) {
    const float scale = gain * (1.0f / 32768.0f);
    float amplitude[4];
    for (int c = 0; c < 4; ++c)
        amplitude[c] = float(channels[c].volume) * scale;
    const bool white = noise_control & 4;
    channel_t& noise = channels[3];
    for (uint32_t i = 0; i < frames; ++i) {
        float sum = 0.0f;
        for (int c = 0; c < 3; ++c) {
            channels[c].phase += channels[c].step;
            if (channels[c].phase & (1u << 27)) sum += amplitude[c];
        }
        // The noise register shifts once per noise period: 15 bits, fed back
        // from bit 0, exclusive-or NOT bit 4 for white noise.
        noise.phase += noise.step;
        // Each 2^28 of phase crossed is one shift, so a large step can shift the register several
        // times within one frame.
        while (noise.phase >= (1u << 28)) {
            noise.phase -= 1u << 28;
            const uint16_t r = noise_shift;
            const uint16_t feedback = (r & 1) ^ (white ? (~r >> 4) & 1 : 0);
            noise_shift = uint16_t((r >> 1) | feedback << 14);
        }
        if (noise_shift & 1) sum += amplitude[3];
        destination[2 * i] -= sum;
        destination[2 * i + 1] -= sum;
    }
}
