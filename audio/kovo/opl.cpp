// The OPL register family: register map, operator parameters, LFOs and noise,
// the two-operator, four-operator and rhythm channel outputs, and the YM3812
// and YMF262 chip wrappers.
#include "audio/kovo/opl.h"

#include <algorithm>
#include <bit>

namespace kovo {
namespace {

// Frequency multiple x 2 for the 4-bit register value (one half, 1-10, 10, 12, 12, 15, 15).
constexpr uint8_t multiple_x2[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};
// Key-scale attenuation by the top four F-number bits, for block 7.
constexpr uint8_t key_scale_levels[16] = {0, 24, 32, 37, 40, 43, 45, 47, 48, 50, 51, 52, 53, 54, 55, 56};
// Raw vibrato by the top three bits of the vibrato counter's position.
constexpr int8_t vibrato_steps[8] = {8, 4, 0, -4, -8, -4, 0, 4};

constexpr int32_t clamp(int32_t v, int32_t low, int32_t high) {
    return v < low ? low : v > high ? high : v;
}

inline uint32_t bit(uint32_t value, int n) {
    return (value >> n) & 1;
}

} // namespace

// Each table holds 1024 attenuations per period with bit 15 as the sign; waveforms 4-7 exist only
// on the OPL3, whose table has eight rows.
template <int Revision>
opl_registers_base<Revision>::opl_registers_base() {
    // Silence is the sine's first entry, the quietest attenuation it holds.
    const uint16_t zero = full_sine(0);
    for (uint32_t p = 0; p < 1024; ++p) {
        const uint16_t s = full_sine(p);
        waveforms[0][p] = s;
        waveforms[1][p] = p < 512 ? s : zero;
        waveforms[2][p] = s & 0x7FFF;
        // p & 0x100 is set in the second and fourth quarters, so only quarters one and three
        // sound, both positive.
        waveforms[3][p] = (p & 0x100) ? zero : uint16_t(s & 0x7FFF);
        if constexpr (is_opl3) {
            waveforms[4][p] = p >= 512 ? zero : full_sine(2 * p);
            waveforms[5][p] = p >= 512 ? zero : full_sine((2 * p) & 0x1FF);
            // Attenuation 0 is full level, so this is a square whose second half carries the sign;
            // the sawtooth below runs 0 to 4088, then 0x8FF8 at p = 512 down to 0x8000.
            waveforms[6][p] = p >= 512 ? 0x8000 : 0;
            // Logarithmic sawtooth: bit 12 of the value lands on the sign bit.
            waveforms[7][p] = uint16_t((p < 512 ? p : p ^ 0x13FF) << 3);
        }
    }
}

// Seeding noise with 1 matters: with every bit zero the XOR taps would keep it zero forever.
template <int Revision>
void opl_registers_base<Revision>::reset() {
    regdata.fill(0);
    am_counter = 0;
    pm_counter = 0;
    noise = 1;
    am_value = 0;
}

// Channel c's first operator is obase + 6(c / 3) + c % 3 and its second three further on, so
// channel 4 gets 7 and 10. When 104h bit c (bits 3-5 for bank 1) is set, channel c takes its pair
// plus channel c + 3's, and c + 3 gets none.
template <int Revision>
void opl_registers_base<Revision>::assign_operators(engine_t& engine) const {
    auto op = [&engine](uint32_t i) { return engine.op[i].get(); };
    for (uint32_t bank = 0; bank < (is_opl3 ? 2u : 1u); ++bank) {
        const uint32_t cbase = bank * 9, obase = bank * 18;
        const uint32_t four = is_opl3 ? (regdata[0x104] >> (3 * bank)) & 7 : 0;
        for (uint32_t c = 0; c < 9; ++c) {
            const uint32_t first = obase + 6 * (c / 3) + c % 3;
            auto& channel = *engine.channel[cbase + c];
            if (c < 3 && (four & (1u << c))) {
                channel.assign(op(first), op(first + 3), op(first + 6), op(first + 9));
            } else if (c >= 3 && c < 6 && (four & (1u << (c - 3)))) {
                channel.assign(nullptr, nullptr);
            } else {
                channel.assign(op(first), op(first + 3));
            }
        }
    }
}

template <int Revision>
void opl_registers_base<Revision>::cache_operator_data(uint32_t choffs, uint32_t opoffs,
                                                       operator_cache& cache) const {
    const uint8_t r20 = regdata[0x20 + opoffs], r40 = regdata[0x40 + opoffs];
    const uint8_t r60 = regdata[0x60 + opoffs], r80 = regdata[0x80 + opoffs];
    // Without NEW only two waveform bits count, so waveforms 4-7 are unreachable.
    const uint32_t waveform_mask = (is_opl3 && new_mode()) ? 7 : 3;
    cache.waveform = waveforms[regdata[0xE0 + opoffs] & waveform_mask].data();

    // 13 bits: F-number in bits 0-9 (A0h plus B0h bits 0-1), block in bits 10-12; B0h bit 5, the
    // key-on, is left out.
    const uint32_t block_freq = uint32_t(regdata[0xB0 + choffs] & 0x1F) << 8 | regdata[0xA0 + choffs];
    cache.block_freq = block_freq;
    const uint32_t fnum = block_freq & 0x3FF, block = block_freq >> 10;
    // Register 08h bit 6 picks F-number bit 8 instead of bit 9; block 4 with F-number 200h and 08h
    // clear gives key code 9.
    const uint32_t keycode = block * 2 + ((regdata[0x08] & 0x40) ? bit(fnum, 8) : bit(fnum, 9));

    cache.multiple = multiple_x2[r20 & 0x0F];
    cache.tremolo = (r20 & 0x80) != 0;
    cache.detune = 0;
    // The multiple is stored doubled so a half stays whole, and >> 1 undoes it: F-number 200h,
    // block 4, multiple register 1 give ((2048 << 4) >> 2) x 2 >> 1 = 8192. With 20h bit 6 set, 1
    // is stored instead.
    cache.phase_step = (r20 & 0x40) ? 1 : (((fnum * 4) << block) >> 2) * cache.multiple >> 1;

    cache.total_level = uint32_t(r40 & 0x3F) * 8;
    // Register values 0-3 give key-scale shifts 0, 2, 1, 3.
    const uint32_t ksl = ((r40 >> 7) & 1) | ((r40 >> 5) & 2);
    if (ksl != 0) {
        // Table values are for block 7 and drop by 8 per lower block, clamped at 0; block 5 with
        // F-number 300h gives 53 - 16 = 37, then shifted by ksl.
        const int32_t scaled = int32_t(key_scale_levels[fnum >> 6]) - 8 * int32_t(7 - block);
        cache.total_level += uint32_t(std::max(0, scaled)) << ksl;
    }

    const uint32_t sl = r80 >> 4;
    cache.sustain_level = sl == 15 ? 0x3E0 : sl * 32;

    const uint32_t ksr = (r20 & 0x10) ? keycode : keycode >> 2;
    // A zero rate stays zero whatever the key scaling; otherwise 4r + ksr, capped at 63, so r = 15
    // with ksr 15 gives 63 rather than 75.
    auto rate = [ksr](uint32_t r) { return uint8_t(r == 0 ? 0 : std::min<uint32_t>(63, r * 4 + ksr)); };
    cache.rates[env_attack - 1] = rate(r60 >> 4);
    cache.rates[env_decay - 1] = rate(r60 & 0x0F);
    cache.rates[env_release - 1] = rate(r80 & 0x0F);
    // With 20h bit 5 set the sustain phase has rate 0 and holds; otherwise it runs at the release
    // rate.
    cache.rates[env_sustain - 1] = (r20 & 0x20) ? 0 : cache.rates[env_release - 1];
    cache.envelope_shift = 0;
}

template <int Revision>
uint32_t opl_registers_base<Revision>::compute_phase_step(uint32_t, const operator_cache& cache,
                                                          int32_t pm) const {
    const uint32_t fnum = cache.block_freq & 0x3FF, block = cache.block_freq >> 10;
    // The raw modulation is scaled by the top three F-number bits, halved and wrapped to 12 bits;
    // F-number 200h with pm 8 gives 2048 + 16 = 2064.
    const uint32_t f = uint32_t(int32_t(fnum * 4) + ((pm * int32_t(fnum >> 7)) >> 1)) & 0xFFF;
    return ((f << block) >> 2) * cache.multiple >> 1;
}

template <int Revision>
int32_t opl_registers_base<Revision>::clock_noise_and_lfo() {
    noise <<= 1;
    // Taps are read after the shift, so the new bit 0 comes from what were bits 22, 8, 7 and 0;
    // only bit 23 is read, by the rhythm voices.
    noise |= bit(noise, 23) ^ bit(noise, 9) ^ bit(noise, 8) ^ bit(noise, 1);

    const uint32_t n = am_counter;
    // The value uses the count before the step: rising to 6719, then 13503 - n from 6783 down to
    // 64, so BDh bit 7 gives 0-52 and otherwise 0-13.
    am_counter = n >= 13439 ? 0 : uint16_t(n + 1);
    am_value = uint8_t((n < 6720 ? n : 13503 - n) >> ((regdata[0xBD] & 0x80) ? 7 : 9));

    const uint32_t p = pm_counter++;
    // Bits 10-12 of the wrapping counter pick the step, so each holds 1024 samples; with BDh bit 6
    // clear the step is halved to at most 4.
    int32_t pm = vibrato_steps[(p >> 10) & 7];
    if (!(regdata[0xBD] & 0x40)) pm >>= 1;
    return pm;
}

// Adds a channel's result to the outputs its C0h register routes it to. Without
// NEW every channel reaches outputs A and B.
template <int Revision>
void opl_registers_base<Revision>::route(uint32_t choffs, output_data& out, int32_t result) const {
    if constexpr (!is_opl3) {
        out[0] += result;
    } else {
        const uint8_t c0 = regdata[0xC0 + choffs];
        const bool opl3 = new_mode();
        if (!opl3 || (c0 & 0x10)) out[0] += result;
        if (!opl3 || (c0 & 0x20)) out[1] += result;
        if (opl3 && (c0 & 0x40)) out[2] += result;
        if (opl3 && (c0 & 0x80)) out[3] += result;
    }
}

template <int Revision>
void opl_registers_base<Revision>::output_two_operator(engine_t& engine, uint32_t c, output_data& out,
                                                       uint32_t rshift, int32_t clipmax) const {
    auto& ch = *engine.channel[c];
    const uint32_t choffs = ch.register_offset;
    const uint8_t c0 = regdata[0xC0 + choffs];
    auto& op1 = *ch.operators[0];
    auto& op2 = *ch.operators[1];
    const int32_t o1 = op1.output(ch.feedback_modulation((c0 >> 1) & 7), am_offset(op1));
    ch.feedback_in = int16_t(o1);
    // Operator 1's output is already saved as feedback; in NEW mode with no output bits operator 2
    // is never computed.
    if (is_opl3 && new_mode() && (c0 & 0xF0) == 0) return;
    // The OPL2 modulates the carrier with the modulator's previous sample.
    const int32_t m = is_opl3 ? o1 : ch.feedback[1];
    int32_t result;
    // C0h bit 0 clear: operator 2 is modulated by half of m and the result is not clamped; set:
    // both outputs are shifted, summed and clamped to the range around clipmax.
    if (!(c0 & 1)) {
        result = op2.output(m >> 1, am_offset(op2)) >> rshift;
    } else {
        result = clamp((m >> rshift) + (op2.output(0, am_offset(op2)) >> rshift), -clipmax - 1, clipmax);
    }
    route(choffs, out, result);
}

template <int Revision>
void opl_registers_base<Revision>::output_four_operator(engine_t& engine, uint32_t c, output_data& out,
                                                        uint32_t rshift) const {
    auto& ch = *engine.channel[c];
    const uint32_t choffs = ch.register_offset;
    const uint8_t c0 = regdata[0xC0 + choffs];
    // Entries 8-11, chosen by twice the C0h bit 0 of the channel three offsets on (the pair's
    // second half) plus this channel's bit 0.
    const uint32_t algorithm = algorithm_routing[8 + 2 * (regdata[0xC0 + choffs + 3] & 1) + (c0 & 1)];
    int32_t o[4] = {};
    o[1] = ch.operators[0]->output(ch.feedback_modulation((c0 >> 1) & 7), am_offset(*ch.operators[0]));
    ch.feedback_in = int16_t(o[1]);
    auto& op2 = *ch.operators[1];
    auto& op3 = *ch.operators[2];
    auto& op4 = *ch.operators[3];
    o[2] = op2.output(algorithm_input(o, algorithm & 1) >> 1, am_offset(op2));
    o[3] = op3.output(algorithm_input(o, (algorithm >> 1) & 7) >> 1, am_offset(op3));
    const int32_t o4 = op4.output(algorithm_input(o, (algorithm >> 4) & 7) >> 1, am_offset(op4));
    int32_t result = o4 >> rshift;
    for (int n = 1; n <= 3; ++n)
        if (algorithm & (1u << (6 + n))) result = clamp(result + (o[n] >> rshift), -32768, 32767);
    route(choffs, out, result);
}

template <int Revision>
void opl_registers_base<Revision>::output_rhythm(engine_t& engine, output_data& out, uint32_t rshift,
                                                 int32_t clipmax, uint32_t mask) const {
    // The hi-hat, snare and cymbal take their phase from bits of operators 13
    // and 17 and from the noise generator.
    const uint32_t op13 = engine.op[13]->phase >> 10;
    const uint32_t op17 = engine.op[17]->phase >> 10;
    const uint32_t ps = (bit(op13, 2) ^ bit(op13, 7)) | bit(op13, 3) | (bit(op17, 3) ^ bit(op17, 5));
    const uint32_t nb = bit(noise, 23);

    if (mask & (1u << 6)) { // bass drum
        auto& ch = *engine.channel[6];
        const uint8_t c0 = regdata[0xC6];
        auto& op1 = *ch.operators[0];
        auto& op2 = *ch.operators[1];
        const int32_t o1 = op1.output(ch.feedback_modulation((c0 >> 1) & 7), am_offset(op1));
        ch.feedback_in = int16_t(o1);
        const int32_t o2 = op2.output((c0 & 1) ? 0 : o1 >> 1, am_offset(op2));
        route(0x06, out, (o2 >> rshift) * 2);
    }
    if (mask & (1u << 7)) { // hi-hat and snare
        auto& ch = *engine.channel[7];
        auto& hh = *ch.operators[0];
        auto& sd = *ch.operators[1];
        // ps and the noise bit pick one of four phases: ps 0 gives D0h or 34h, ps 1 gives 234h or
        // 2D0h (noise 0, then 1).
        const uint32_t hh_phase = ps * 0x200 + (0xD0 >> (2 * (nb ^ ps)));
        const uint32_t sd_phase = (0x100u << bit(op13, 8)) ^ (nb * 0x100);
        const int32_t hihat = hh.compute_volume(hh_phase, am_offset(hh));
        const int32_t snare = sd.compute_volume(sd_phase, am_offset(sd));
        // The clamp comes before the doubling, so the result can reach twice clipmax.
        route(0x07, out, clamp((hihat >> rshift) + (snare >> rshift), -clipmax - 1, clipmax) * 2);
    }
    if (mask & (1u << 8)) { // tom-tom and cymbal
        auto& ch = *engine.channel[8];
        auto& tt = *ch.operators[0];
        auto& tc = *ch.operators[1];
        const int32_t tom = tt.output(0, am_offset(tt));
        const int32_t cymbal = tc.compute_volume(ps * 0x200 + 0x100, am_offset(tc));
        route(0x08, out, clamp((tom >> rshift) + (cymbal >> rshift), -clipmax - 1, clipmax) * 2);
    }
}

template <int Revision>
void opl_registers_base<Revision>::output(engine_t& engine, output_data& out, uint32_t rshift,
                                          int32_t clipmax, uint32_t mask) const {
    // In rhythm mode channels 6-8 go to output_rhythm. The loop takes set bits lowest first, so
    // mask 9 renders channel 0, then 3; the second channel of a four-operator pair has no
    // operators and adds nothing.
    uint32_t melodic = mask;
    if (rhythm_mode()) {
        melodic &= ~0x1C0u;
        if (mask & 0x1C0) output_rhythm(engine, out, rshift, clipmax, mask);
    }
    while (melodic) {
        const uint32_t c = uint32_t(std::countr_zero(melodic));
        melodic &= melodic - 1;
        const auto& ch = *engine.channel[c];
        if (ch.operators[2])
            output_four_operator(engine, c, out, rshift);
        else if (ch.operators[0])
            output_two_operator(engine, c, out, rshift, clipmax);
    }
}

template class opl_registers_base<2>;
template class opl_registers_base<3>;

int32_t opl2_dac(int32_t v) {
    if (v < -32768) return -32768;
    if (v > 32767) return 32767;
    // v ^ (v >> 31) is v, or -v - 1 below zero; << 17 puts its bit 14 at bit 31, so e grows by one
    // per bit above bit 8. Values -512 to 511 pass unchanged, 5000 gives e = 5 and 4992, 20000
    // gives e = 7 and 19968.
    const uint32_t magnitude = uint32_t(v ^ (v >> 31)) << 17;
    const int z = magnitude == 0 ? 32 : std::countl_zero(magnitude);
    const int e = std::max(1, 7 - z);
    return int16_t((v >> (e - 1)) * (1 << (e - 1)));
}

// --- YM3812 -----------------------------------------------------------------------------

void ym3812::write(uint8_t reg, uint8_t data) {
    const uint32_t prescale = engine.clock_prescale;
    // The busy end is set for the address phase (12 x prescale), then for the data phase (84 x
    // prescale), before the engine stores the byte.
    engine.interface.set_busy_end(12 * prescale);
    address = reg;
    engine.interface.set_busy_end(84 * prescale);
    engine.write(address, data);
}

void ym3812::generate(output_data& out) {
    engine.clock(engine_t::all_channels);
    out[0] = 0;
    engine.output(out, 1, 32767, engine_t::all_channels);
    out[0] = opl2_dac(out[0]);
}

// --- YMF262 -----------------------------------------------------------------------------

void ymf262::write(uint16_t reg, uint8_t data) {
    const uint32_t prescale = engine.clock_prescale;
    engine.interface.set_busy_end(32 * prescale);
    address = reg & 0x1FF;
    engine.interface.set_busy_end(32 * prescale);
    engine.write(address, data);
}

void ymf262::generate(output_data& out) {
    engine.clock(engine_t::all_channels);
    out.fill(0);
    // No shift here, so the four sums of up to 18 channels are clamped to 16 bits afterwards.
    engine.output(out, 0, 32767, engine_t::all_channels);
    for (int32_t& v : out)
        v = clamp(v, -32768, 32767);
}

} // namespace kovo
