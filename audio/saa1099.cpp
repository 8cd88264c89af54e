// SAA1099 registers, tone, noise and envelope generation, and the CMS ports.
#include "audio/saa1099.h"

#include "audio/mixer.h"
#include "i386/byte_ports.h"
#include "i386/i386.h"

namespace {

// Built at compile time. Each step is a level from 0 to 15. Shapes 4 and 5 give identical tables.
constexpr std::array<uint8_t, 32> make_shape(int shape) {
    std::array<uint8_t, 32> s{};
    for (int i = 0; i < 32; ++i) {
        const int in_half = i & 15;
        const bool first = i < 16;
        switch (shape) {
        case 0: s[i] = 0; break;
        case 1: s[i] = 15; break;
        case 2: s[i] = uint8_t(first ? 15 - i : 0); break; // decay, then 0
        case 3: s[i] = uint8_t(15 - in_half); break;       // decay twice
        case 4:
        case 5: s[i] = uint8_t(first ? i : 15 - in_half); break; // attack, then decay
        case 6: s[i] = uint8_t(first ? i : 0); break;            // attack, then 0
        case 7: s[i] = uint8_t(in_half); break;                  // attack twice
        }
    }
    return s;
}

} // namespace

const std::array<std::array<uint8_t, 32>, 8> saa1099_generator_t::envelope_shapes = {
    make_shape(0), make_shape(1), make_shape(2), make_shape(3),
    make_shape(4), make_shape(5), make_shape(6), make_shape(7)};

saa1099_generator_t::saa1099_generator_t(audio_mixer_t& mixer) : audio_generator_t(mixer, "SAA1099") {
    attach();
}

saa1099_generator_t::~saa1099_generator_t() {
    detach();
}

void saa1099_generator_t::update_step(int c) {
    channel_t& ch = channels[c];
    // The octave is only 3 bits, so the shift is 1 to 8. The tone is phase bit 23, so one tone
    // period is 2^24 of phase and the tone frequency is chip_clock / divisor. Octave 4 with
    // frequency 0 gives divisor 8,176, about 438 Hz, with a step of about 166,560 per frame.
    const uint64_t divisor = uint64_t(511 - ch.frequency) << (8 - ch.octave);
    ch.step = uint32_t((chip_clock << 24) / (divisor * audio_mixer_t::output_rate));
    // Noise mode 3 runs at twice the rate of the first tone of its half.
    if (c == 0 && noises[0].mode == 3) noises[0].step = 2 * ch.step;
    if (c == 3 && noises[1].mode == 3) noises[1].step = 2 * ch.step;
}

void saa1099_generator_t::update_noise_step(int n) {
    noise_t& noise = noises[n];
    // Mode 3 follows channel 0 or 3, the first channel of the noise's half.
    if (noise.mode == 3)
        noise.step = 2 * channels[n * 3].step;
    else
        noise.step = uint32_t((chip_clock << 24) / ((128ull << noise.mode) * audio_mixer_t::output_rate));
}

// The low byte is the register and the next byte is its data. Registers not listed have no effect.
void saa1099_generator_t::apply_event(uint64_t value, std::vector<uint8_t>&) {
    const uint8_t reg = uint8_t(value);
    const uint8_t data = uint8_t(value >> 8);
    switch (reg) {
    case 0x00:
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
        // The low nibble sets the left amplitude and the high nibble the right, up to 15 x 256 =
        // 3,840.
        channels[reg].left = int16_t((data & 15) * 256);
        channels[reg].right = int16_t((data >> 4) * 256);
        break;
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
        channels[reg - 8].frequency = data;
        update_step(reg - 8);
        break;
    case 0x10:
    case 0x11:
    case 0x12: {
        // Register 10h sets channels 0 and 1, 11h sets 2 and 3, and 12h sets 4 and 5, low nibble
        // first.
        const int c = 2 * (reg - 0x10);
        channels[c].octave = data & 7;
        channels[c + 1].octave = (data >> 4) & 7;
        update_step(c);
        update_step(c + 1);
        break;
    }
    case 0x14:
        for (int k = 0; k < 6; ++k)
            channels[k].frequency_enable = (data >> k) & 1;
        break;
    case 0x15:
        for (int k = 0; k < 6; ++k)
            channels[k].noise_enable = (data >> k) & 1;
        break;
    case 0x16:
        noises[0].mode = data & 3;
        noises[1].mode = (data >> 4) & 3;
        update_noise_step(0);
        update_noise_step(1);
        break;
    case 0x18:
    case 0x19: {
        envelope_t& e = envelopes[reg - 0x18];
        e.control = data;
        const int shape = (data >> 1) & 7;
        // Shapes 0 and 1 are fixed levels. Any other shape sets bit 7 so the table decides, and
        // clearing the counter restarts the shape from its first step.
        e.level = shape == 0 ? 0 : shape == 1 ? 15 : 0xFF;
        e.counter = 0;
        break;
    }
    case 0x1C:
        // Bit 0 gates all output. Bit 1 zeroes the tone and noise phases but leaves the noise
        // shift registers as they are.
        enabled = data & 1;
        if (data & 2) {
            for (channel_t& ch : channels)
                ch.phase = 0;
            for (noise_t& noise : noises)
                noise.phase = 0;
        }
        break;
    default: break;
    }
}

// The step index counts periods of the clocking channel; control bit 4 starts
// it one step early. An index of -1 wraps to the last step of a repeating
// shape, and ends a single-shot shape like any index past its end.
uint32_t saa1099_generator_t::envelope_factor(envelope_t& e) {
    // This also returns the 0 that a finished single-shot shape leaves behind. That 0 holds until
    // register 18h or 19h is written again, because bit 7 stays clear.
    if (!(e.level & 0x80)) return e.level;
    // The counter's top 8 bits count whole periods. With control bit 4 set and a counter of 0 the
    // index is -1.
    const int32_t index = int32_t(e.counter >> 24) - int32_t((e.control >> 4) & 1);
    const int shape = (e.control >> 1) & 7;
    if ((shape & 1) == 0 && (index >= 32 || index < 0)) {
        e.level = 0;
        return 0;
    }
    return envelope_shapes[shape][uint32_t(index) & 31];
}

void saa1099_generator_t::render(float* destination, uint32_t frames, float gain) {
    if (!enabled) return;
    const float scale = gain * (1.0f / 32768.0f);
    for (uint32_t i = 0; i < frames; ++i) {
        int32_t left = 0, right = 0;
        for (int c = 0; c < 6; ++c) {
            channel_t& ch = channels[c];
            ch.phase += ch.step;
            // Each channel's phase moves once per output frame, whether or not the channel is
            // enabled.
            const uint32_t tone = (ch.phase >> 23) & 1;
            const uint32_t noise_bit = noises[c / 3].shift & 1;
            uint32_t o;
            // With both tone and noise enabled, shifting the tone by the noise bit gives 0, 1 or 2
            // times the amplitude.
            if (!ch.noise_enable)
                o = tone & uint32_t(ch.frequency_enable);
            else if (!ch.frequency_enable)
                o = noise_bit;
            else
                o = tone << noise_bit;
            int32_t l = ch.left * int32_t(o), r = ch.right * int32_t(o);
            // Channels 1 and 4 clock their half's envelope by adding their step, so the counter
            // counts their periods. It advances while control bit 7 is set and bit 5 is clear.
            if (c == 1 || c == 4) {
                envelope_t& e = envelopes[c / 3];
                if ((e.control & 0x80) && !(e.control & 0x20)) e.counter += ch.step;
            }
            // Only channels 2 and 5 are shaped, by factor / 16, so a level of 15 gives 15/16 of
            // the amplitude.
            if (c == 2 || c == 5) {
                envelope_t& e = envelopes[c / 3];
                if (e.control & 0x80) {
                    const int32_t factor = int32_t(envelope_factor(e));
                    l = l * factor / 16;
                    r = r * factor / 16;
                }
            }
            left += l;
            right += r;
        }
        // Six channels at up to 7,680 each sum to 46,080, so one frame can reach about 1.41 x
        // gain.
        destination[2 * i] += float(left) * scale;
        destination[2 * i + 1] += float(right) * scale;
        // The noise advances after the frame is output. Each whole 2^24 of phase shifts the
        // register left once, feeding in bit 17 XOR bit 10. Only bit 0 is read, and a fast mode 3
        // can shift several times in one frame.
        for (noise_t& noise : noises) {
            noise.phase += noise.step;
            while (noise.phase >= (1u << 24)) {
                noise.phase -= 1u << 24;
                const uint32_t r = noise.shift;
                noise.shift = (r << 1) | (((r >> 17) ^ (r >> 10)) & 1);
            }
        }
    }
}

// --- The card -------------------------------------------------------------------------

cms_t::cms_t(audio_mixer_t& mixer)
    : log(mixer.clock.log_type("cms")), chips{saa1099_generator_t(mixer), saa1099_generator_t(mixer)} {}

uint8_t cms_t::read8(uint32_t port) {
    // Detection: what was written to 227h reads back at 22Ah.
    if ((port & 0xF) == 0xA) return latches[7];
    return 0xFF;
}

void cms_t::write8(uint32_t port, uint8_t value) {
    // A wide write at the last ports carries its high bytes on to 230h and
    // up, which belong to another card.
    if (port - base_port >= 16) return;
    const uint32_t index = port - base_port;
    switch (index) {
    case 0x0:
    // Ports 220h and 222h take data for chips 0 and 1. The register number is the byte last
    // latched at 221h or 223h, so the address has to be written before the data.
    case 0x2: chips[index / 2].post_event(saa1099_event(latches[index + 1], value)); break;
    case 0xA: break;
    default: latches[index] = value; break;
    }
}

void cms_t::install(i386::i386_t& cpu) {
    // Wide reads repeat one byte read; wide writes reach successive ports.
    using ports = i386::byte_ports_t<cms_t, &cms_t::read8, &cms_t::write8, i386::wide_rule_t::one_byte_repeated,
                                     i386::wide_rule_t::successive_ports>;
    // If no record is free, the ports stay unmapped.
    i386::io_handler_t* record = cpu.claim_io_handler(this, ports::callbacks());
    if (!record) return;
    // The map stores the record's position in the CPU's handler table, cut to 8 bits.
    for (uint32_t port = base_port; port < base_port + 16; ++port)
        cpu.port_map[port] = uint8_t(record - cpu.io_handlers);
}
