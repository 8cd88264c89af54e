// The OPL General MIDI synthesiser: voice allocation, instruments, levels and
// pitch on two OPL2 chips.
#include "audio/midi_opl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Indexed by instrument number: 0-127 are the melodic programs chosen by program change, 128-255
// the rhythm channel's keys (note_on uses 128 plus the key on MIDI channel 9).
const std::array<midi_opl_backend_t::instrument_t, 256> midi_opl_backend_t::bank = {{
#include "audio/midi_opl_bank.inc"
}};

opl_midi_chip_t::opl_midi_chip_t(audio_mixer_t& mixer, int number)
    : label("MIDI OPL " + std::to_string(number)), generator(mixer, label.c_str()) {
    // No OPL channel holds an instrument yet, so the first note on each channel writes all of its
    // operator registers.
    loaded.fill(no_instrument);
}

void opl_midi_chip_t::write(uint8_t reg, uint8_t value) {
    registers[reg] = value;
    generator.apply_event(fm_register_event(reg, value), no_data);
}

midi_opl_backend_t::midi_opl_backend_t(system_t* system, audio_mixer_t& mixer, bool mt32)
    : midi_backend_t(system, mt32 ? midi_mode_mt32_on_gm : midi_mode_gm, "oplmidi") {
    for (int c = 0; c < 2; ++c) {
        chips[c] = std::make_unique<opl_midi_chip_t>(mixer, c);
        chips[c]->write(0x01, 0x20); // waveform select on
        chips[c]->write(0xBD, 0xC0); // deep tremolo and deep vibrato
    }
    for (int i = 0; i < voice_count; ++i) {
        voice_t& v = voices[i];
        // Voices 0-8 sit on chip 0 and 9-17 on chip 1, one per OPL channel; operator offsets
        // follow three channels per group of eight slots, so channel 4 gets modulator 9 and
        // carrier 12.
        v.chip = uint8_t(i / 9);
        v.channel = uint8_t(i % 9);
        v.modulator = uint8_t(8 * (v.channel / 3) + v.channel % 3);
        v.carrier = uint8_t(v.modulator + 3);
        free_voices.push_back(uint8_t(i));
    }
}

void midi_opl_backend_t::render(float* destination, uint32_t frames, float gain) {
    for (auto& chip : chips)
        chip->generator.render(destination, frames, gain);
}

void midi_opl_backend_t::send(uint32_t message, const std::vector<uint8_t>& data) {
    if (!data.empty()) return; // system exclusive: nothing to do on an OPL
    const uint8_t status = uint8_t(message);
    const uint8_t c = status & 0x0F;
    const uint8_t d1 = uint8_t(message >> 8);
    const uint8_t d2 = uint8_t(message >> 16);
    switch (status >> 4) {
    case 0x9:
        // A note-on with velocity 0 counts as a note-off, following the MIDI convention, and falls
        // through to case 8.
        if (d2 > 0) {
            note_on(c, d1, d2);
            break;
        }
        [[fallthrough]];
    case 0x8: note_off(c, d1); break;
    case 0xB: control_change(c, d1, d2); break;
    case 0xC: channels[c].program = d1 & 0x7F; break;
    case 0xE: {
        // The 14-bit bend takes its low 7 bits from the first data byte and its high 7 bits from
        // the second, with 8192 as centre; only this channel's voices are retuned, and only when
        // the value changes.
        const uint16_t bend = uint16_t((d2 & 0x7F) << 7 | (d1 & 0x7F));
        if (bend == channels[c].bend) break;
        channels[c].bend = bend;
        for (uint8_t i : active_voices)
            if (voices[i].midi_channel == c) update_frequency(voices[i]);
        break;
    }
    default: break;
    }
}

namespace {

// Controllers 98-101 carry a 14-bit parameter number 7 bits at a time: the
// odd one sets bits 7-13, the even one bits 0-6.
void set_parameter_bits(uint16_t& number, bool high, uint8_t v) {
    // Example: with number 5 and high set, v = 2 keeps bits 0-6 and gives 2 << 7 | 5 = 261.
    number = high ? uint16_t((number & 0x007F) | v << 7) : uint16_t((number & 0x3F80) | v);
}

} // namespace

void midi_opl_backend_t::control_change(uint8_t c, uint8_t n, uint8_t v) {
    // Data entry (controllers 6 and 38) changes the bend range only while registered parameter 0
    // is selected; a non-registered selection or any other number is ignored.
    const bool range_selected = parameter_kind == 0 && registered_parameter == 0;
    switch (n) {
    case 6:
        // bend_range counts 1/128 semitone, so the coarse value goes into bits 7-13 as whole
        // semitones and the fine bits are kept; 12 gives 1536 (one octave), capped at 4096.
        if (range_selected) bend_range = uint16_t(std::min(4096, (bend_range & 0xC07F) | v << 7));
        break;
    case 38:
        if (range_selected) bend_range = uint16_t((bend_range & 0xFF80) | v);
        break;
    case 7:
        if (channels[c].volume != v) {
            channels[c].volume = v;
            update_all_levels();
        }
        break;
    case 11:
        if (channels[c].expression != v) {
            channels[c].expression = v;
            update_all_levels();
        }
        break;
    case 64:
        if (v >= 64) std::fputs("OPLMIDI: Sustain\n", stderr);
        break;
    case 66:
        if (v >= 64) std::fputs("OPLMIDI: Sostenuto\n", stderr);
        break;
    case 98:
    case 99:
        parameter_kind = 1;
        set_parameter_bits(non_registered_parameter, n == 99, v);
        break;
    case 100:
    case 101:
        parameter_kind = 0;
        set_parameter_bits(registered_parameter, n == 101, v);
        break;
    // All sound off also drops each voice's level to silence before keying off; 123-127 only key
    // off, so releases still ring.
    case 120: all_voices_off(true); break;
    case 123:
    case 124:
    case 125:
    case 126:
    case 127: all_voices_off(false); break;
    default: break;
    }
}

void midi_opl_backend_t::key_off(voice_t& voice) {
    // Writing B0h without the key-on bit releases the note while keeping its block and F-number,
    // so the envelope decays at the same pitch.
    chip_of(voice).write(uint8_t(0xB0 + voice.channel), voice.b0);
}

void midi_opl_backend_t::note_on(uint8_t c, uint8_t k, uint8_t velocity) {
    uint8_t index;
    if (!free_voices.empty()) {
        index = free_voices.front();
        free_voices.pop_front();
    } else {
        // Every voice sounds: the oldest gives way.
        index = active_voices.front();
        active_voices.pop_front();
        // The stolen voice is keyed off before it is reassigned, so its old note releases and the
        // new one retriggers.
        key_off(voices[index]);
        std::fputs("OPLMIDI: Stole live note\n", stderr);
    }
    voice_t& v = voices[index];
    v.midi_channel = c;
    v.key = k;
    v.velocity = velocity;
    v.sustained = 0;
    v.sostenuto = 0;
    active_voices.push_back(index);

    // Channel 9 is the rhythm channel: each key selects its own instrument at 128 plus the key,
    // while the other channels use their program.
    const uint8_t instrument = c == 9 ? uint8_t(128 + (k & 0x7F)) : channels[c].program;
    opl_midi_chip_t& chip = chip_of(v);
    // Registers are rewritten only when this OPL channel last held a different instrument; bytes 1
    // and 6 (the 40h levels) are left to update_level, which adds the attenuation.
    if (chip.loaded[v.channel] != instrument) {
        const instrument_t& r = bank[instrument];
        chip.write(uint8_t(0x20 + v.modulator), r[0]);
        chip.write(uint8_t(0x60 + v.modulator), r[2]);
        chip.write(uint8_t(0x80 + v.modulator), r[3]);
        chip.write(uint8_t(0xE0 + v.modulator), r[4]);
        chip.write(uint8_t(0x20 + v.carrier), r[5]);
        chip.write(uint8_t(0x60 + v.carrier), r[7]);
        chip.write(uint8_t(0x80 + v.carrier), r[8]);
        chip.write(uint8_t(0xE0 + v.carrier), r[9]);
        chip.write(uint8_t(0xC0 + v.channel), r[10] & 0x0F);
        chip.loaded[v.channel] = instrument;
    }
    update_level(v);
    update_frequency(v);
}

void midi_opl_backend_t::note_off(uint8_t c, uint8_t k) {
    // Only the oldest matching voice is released, so a key struck twice on one channel needs two
    // note-offs.
    for (auto it = active_voices.begin(); it != active_voices.end(); ++it) {
        voice_t& v = voices[*it];
        if (v.midi_channel == c && v.key == k) {
            key_off(v);
            free_voices.push_back(*it);
            active_voices.erase(it);
            return;
        }
    }
}

void midi_opl_backend_t::all_voices_off(bool silence) {
    while (!active_voices.empty()) {
        const uint8_t index = active_voices.front();
        active_voices.pop_front();
        free_voices.push_back(index);
        voice_t& v = voices[index];
        if (silence) {
            v.velocity = 0;
            update_level(v);
        }
        key_off(v);
    }
}

int midi_opl_backend_t::attenuation(uint8_t volume, uint8_t expression, uint8_t velocity) {
    // The product over 127 cubed; twice the loss in decibels, in 0.75 dB steps.
    const double x = double(volume) * double(expression) * double(velocity) * 4.881899e-7;
    // A silent product has no logarithm: it is the deepest attenuation, and
    // must be settled before the integer conversion (an infinity has none).
    if (!(x > 0)) return 63;
    // Example: volume 127, expression 127 and velocity 64 give x ≈ 0.504 and a ≈ 15.9, truncated
    // to 15 steps; all three at 127 give 0.
    const double a = -23.162373 * std::log(x);
    return int(std::clamp(a, 0.0, 63.0));
}

void midi_opl_backend_t::update_level(voice_t& v) {
    opl_midi_chip_t& chip = chip_of(v);
    const uint8_t instrument = chip.loaded[v.channel];
    // Nothing is written for a chip channel with no instrument loaded, or for a voice whose MIDI
    // channel is still FFh.
    if (instrument == opl_midi_chip_t::no_instrument || v.midi_channel > 15) return;
    const channel_t& ch = channels[v.midi_channel];
    const int a = attenuation(ch.volume, ch.expression, v.velocity);
    const instrument_t& r = bank[instrument];
    // The top two bits (key-scale level) are kept; the attenuation is added to the 6-bit total
    // level, which stops at 63.
    auto scaled = [a](uint8_t value) { return uint8_t((value & 0xC0) | std::min(63, (value & 0x3F) + a)); };
    // With the additive connection the modulator is heard too.
    chip.write(uint8_t(0x40 + v.modulator), (r[10] & 1) ? scaled(r[1]) : r[1]);
    chip.write(uint8_t(0x40 + v.carrier), scaled(r[6]));
}

void midi_opl_backend_t::update_all_levels() {
    for (uint8_t i : active_voices)
        update_level(voices[i]);
}

void midi_opl_backend_t::update_frequency(voice_t& v) {
    // n is the note in semitones, fractional under bend; with the default range of 256, a full
    // bend of 16383 adds 8191 * 256 / 2^20, which is almost exactly 2.
    const double n =
        (double(channels[v.midi_channel].bend) - 8192.0) * double(bend_range) * std::ldexp(1.0, -20) +
        double(v.key);
    const int block = std::clamp(int(n + 6) / 12 - 2, 0, 7);
    const double f = 440.0 * std::exp2((n - 69.0) / 12.0);
    // Example: key 69 with no bend gives block int(75) / 12 - 2 = 4, f = 440 and about 579.9, so
    // fnum 579 (0x243), a0 = 43h and b0 = 12h.
    const double number = f * std::ldexp(1.0, 20 - block) * 2.0111822e-5;
    const int fnum = int(std::clamp(number, 0.0, 1023.0));
    v.a0 = uint8_t(fnum & 0xFF);
    v.b0 = uint8_t(block << 2 | fnum >> 8);
    opl_midi_chip_t& chip = chip_of(v);
    chip.write(uint8_t(0xA0 + v.channel), v.a0);
    // The key-on bit (20h) is set only in this write; the stored b0 stays without it, ready for
    // key_off.
    chip.write(uint8_t(0xB0 + v.channel), uint8_t(v.b0 | 0x20));
}
