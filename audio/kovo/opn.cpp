// The OPN register family: register map with frequency latches, operator
// parameters, the LFO, the four-operator channel outputs with panning, and the
// YM2612 wrapper with its DAC and output stage.
#include "audio/kovo/opn.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace kovo {
namespace {

// Detune in phase-step units by key code (0-31) and the detune bits 1-0.
constexpr uint8_t detune_table[32][4] = {
    {0, 0, 1, 2},   {0, 0, 1, 2},   {0, 0, 1, 2},   {0, 0, 1, 2},   {0, 1, 2, 2},   {0, 1, 2, 3},
    {0, 1, 2, 3},   {0, 1, 2, 3},   {0, 1, 2, 4},   {0, 1, 3, 4},   {0, 1, 3, 4},   {0, 1, 3, 5},
    {0, 2, 4, 5},   {0, 2, 4, 6},   {0, 2, 4, 6},   {0, 2, 5, 7},   {0, 2, 5, 8},   {0, 3, 6, 8},
    {0, 3, 6, 9},   {0, 3, 7, 10},  {0, 4, 8, 11},  {0, 4, 8, 12},  {0, 4, 9, 13},  {0, 5, 10, 14},
    {0, 5, 11, 16}, {0, 6, 12, 17}, {0, 6, 13, 19}, {0, 7, 14, 20}, {0, 8, 16, 22}, {0, 8, 16, 22},
    {0, 8, 16, 22}, {0, 8, 16, 22},
};

// Vibrato: two shift counts (low and high nibble) of the F-number's top seven
// bits, by PM sensitivity and the magnitude of the raw modulation. A shift of
// 7 removes all seven bits.
constexpr uint8_t pm_shifts[8][8] = {
    {0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77, 0x77}, {0x77, 0x77, 0x77, 0x77, 0x72, 0x72, 0x72, 0x72},
    {0x77, 0x77, 0x77, 0x72, 0x72, 0x72, 0x17, 0x17}, {0x77, 0x77, 0x72, 0x72, 0x17, 0x17, 0x12, 0x12},
    {0x77, 0x77, 0x72, 0x17, 0x17, 0x17, 0x12, 0x07}, {0x77, 0x77, 0x17, 0x12, 0x07, 0x07, 0x02, 0x01},
    {0x77, 0x77, 0x17, 0x12, 0x07, 0x07, 0x02, 0x01}, {0x77, 0x77, 0x17, 0x12, 0x07, 0x07, 0x02, 0x01},
};

// Tremolo depth: the LFO's attenuation (x 2) shifted right by this, by AMS.
constexpr uint8_t am_shifts[4] = {7, 3, 1, 0};

// Key codes whose fractional bit is set: F-number bits 10-7 of 7 and 9-15.
constexpr bool key_code_fraction(uint32_t top4) {
    return top4 == 7 || top4 >= 9;
}

constexpr int32_t clamp(int32_t v, int32_t low, int32_t high) {
    return v < low ? low : v > high ? high : v;
}

} // namespace

template <int Revision>
opn_registers_base<Revision>::opn_registers_base() {
    for (uint32_t p = 0; p < 1024; ++p)
        waveform[p] = full_sine(p);
}

template <int Revision>
void opn_registers_base<Revision>::reset() {
    // Clearing leaves every B4h at zero, which output() treats as a muted channel, so the pan bits
    // are set again below.
    regdata.fill(0);
    // Both outputs of every channel on.
    for (uint32_t r : {0xB4u, 0xB5u, 0xB6u, 0x1B4u, 0x1B5u, 0x1B6u})
        regdata[r] = 0xC0;
    lfo_counter = 0;
    am_value = 0;
}

// A write to A4h-A6h or ACh-AEh only fills the latch (B8h or B9h, plus 100h for bank 1) and marks
// it with bit 7; the next low write commits both. Without a pending latch a low write is dropped:
// A4h = 22h, then A0h = 44h stores 44h and 22h.
template <int Revision>
void opn_registers_base<Revision>::write_frequency(uint16_t reg, uint8_t data) {
    if ((reg & 3) == 3) return;
    const uint32_t latch = 0xB8 + ((reg >> 3) & 1) + ((reg >> 8) & 1) * 0x100;
    if (reg & 4) {
        regdata[latch] = data | 0x80;
        return;
    }
    if (!(regdata[latch] & 0x80)) return;
    regdata[reg] = data;
    regdata[reg | 4] = regdata[latch] & 0x3F;
    regdata[latch] = 0;
}

template <int Revision>
void opn_registers_base<Revision>::assign_operators(engine_t& engine) const {
    for (uint32_t c = 0; c < channels; ++c) {
        // Channels 0-2 start at operators 0-2, channels 3-5 at 12-14, with the next operators at
        // +6, +3 and +9; channel 4 gets 13, 19, 16 and 22.
        const uint32_t base = c < 3 ? c : 12 + (c - 3);
        engine.channel[c]->assign(engine.op[base].get(), engine.op[base + 6].get(), engine.op[base + 3].get(),
                                  engine.op[base + 9].get());
    }
}

template <int Revision>
void opn_registers_base<Revision>::cache_operator_data(uint32_t choffs, uint32_t opoffs,
                                                       operator_cache& cache) const {
    cache.waveform = waveform.data();

    // The third channel's operators 1-3 may have frequencies of their own.
    uint32_t low = 0xA0 + choffs, high = 0xA4 + choffs;
    // With 27h at 40h or above, the third channel's operators at offsets 2, 10 and 6 read their
    // own frequency registers; any other operator keeps A2h/A6h.
    if (regdata[0x27] >= 0x40 && choffs == 2) {
        if (opoffs == 2)
            low = 0xA9, high = 0xAD;
        else if (opoffs == 10)
            low = 0xAA, high = 0xAE;
        else if (opoffs == 6)
            low = 0xA8, high = 0xAC;
    }
    const uint32_t block_freq = ((uint32_t(regdata[high]) << 8) & 0x3F00) | regdata[low];
    cache.block_freq = block_freq;
    // The F-number has 11 bits and the block sits in bits 11-13; block 4 with F-number 4A0h gives
    // 9 x 2 = 18, plus 1 because bits 10-7 are 9.
    const uint32_t keycode = (block_freq >> 10) * 2 + (key_code_fraction((block_freq >> 7) & 0x0F) ? 1 : 0);

    const uint8_t r30 = regdata[0x30 + opoffs];
    const uint32_t dt = (r30 >> 4) & 7;
    const int32_t detune = detune_table[keycode][dt & 3];
    // Bits 0-1 pick the table column and bit 2 negates it.
    cache.detune = (dt & 4) ? -detune : detune;
    const uint32_t mul = r30 & 0x0F;
    cache.multiple = mul == 0 ? 1 : mul * 2;

    const uint32_t pms = regdata[0xB4 + choffs] & 7;
    // With the LFO on (22h bit 3) and a non-zero PMS, 1 is stored in place of a step.
    cache.phase_step = ((regdata[0x22] & 0x08) && pms != 0) ? 1 : compute_phase_step(choffs, cache, 0);

    cache.total_level = uint32_t(regdata[0x40 + opoffs] & 0x7F) * 8;
    const uint32_t sl = regdata[0x80 + opoffs] >> 4;
    cache.sustain_level = sl == 15 ? 0x3E0 : sl * 32;

    const uint8_t r50 = regdata[0x50 + opoffs];
    // (r50 >> 6) ^ 3 is 3 minus the key-scale setting: setting 3 keeps the whole key code, setting
    // 0 only its top two bits.
    const uint32_t ksr = keycode >> ((r50 >> 6) ^ 3);
    // Five-bit rates are doubled and ksr added, capped at 63; a zero rate stays zero.
    auto rate = [ksr](uint32_t r) { return uint8_t(r == 0 ? 0 : std::min<uint32_t>(63, r * 2 + ksr)); };
    cache.rates[env_attack - 1] = rate(r50 & 0x1F);
    cache.rates[env_decay - 1] = rate(regdata[0x60 + opoffs] & 0x1F);
    cache.rates[env_sustain - 1] = rate(regdata[0x70 + opoffs] & 0x1F);
    // Release has four bits, times 4 plus 2, so it is never zero.
    cache.rates[env_release - 1] =
        uint8_t(std::min<uint32_t>(63, (regdata[0x80 + opoffs] & 0x0F) * 4 + 2 + ksr));
    cache.tremolo = (regdata[0x60 + opoffs] & 0x80) != 0;
    cache.envelope_shift = 0;
}

template <int Revision>
uint32_t opn_registers_base<Revision>::compute_phase_step(uint32_t choffs, const operator_cache& cache,
                                                          int32_t pm) const {
    const uint32_t block_freq = cache.block_freq;
    const uint32_t block = (block_freq >> 11) & 7;
    uint32_t f = (block_freq & 0x7FF) * 2;
    const uint32_t pms = regdata[0xB4 + choffs] & 7;
    if (pms != 0) {
        const uint32_t f7 = (block_freq >> 4) & 0x7F;
        const uint8_t shifts = pm_shifts[pms][std::abs(pm) & 7];
        // Two shifts of the top seven F-number bits are summed, doubled or quadrupled for PMS 6
        // and 7, quartered and given pm's sign; PMS 3, pm 5, F-number 400h give 0 + 32, quartered
        // to 8, so f becomes 2056.
        int32_t adjust = int32_t((f7 >> (shifts & 0x0F)) + (f7 >> (shifts >> 4)));
        if (pms >= 6) adjust <<= pms - 5;
        adjust >>= 2;
        if (pm < 0) adjust = -adjust;
        f = uint32_t(int32_t(f) + adjust) & 0xFFF;
    }
    // Detune is added after the block shift and the sum wraps to 17 bits; unmodulated, F-number
    // 400h, block 4 and multiple 2 give 8192.
    const uint32_t base = uint32_t(cache.detune + int32_t((f << block) >> 2)) & 0x1FFFF;
    return base * cache.multiple >> 1;
}

template <int Revision>
int32_t opn_registers_base<Revision>::clock_noise_and_lfo() {
    // With the LFO off the counter and tremolo reset and no pitch modulation is returned.
    if (!(regdata[0x22] & 0x08)) {
        lfo_counter = 0;
        am_value = 0;
        return 0;
    }
    const uint32_t sub = lfo_counter & 0xFF;
    ++lfo_counter;
    // The step: bits 8 and up advance by one and the low byte restarts at 2.
    if (sub >= lfo_limits[regdata[0x22] & 7]) lfo_counter += 0x101 - sub;
    // Bits 8-13 count steps; while bit 14 is clear the value falls from 63 to 0, then rises from 0
    // to 63.
    am_value = uint8_t(((lfo_counter >> 8) & 0x3F) ^ ((lfo_counter & 0x4000) ? 0 : 0x3F));
    // Bits 10-12 give 0-7, bit 13 mirrors them and bit 14 negates, so pm sweeps -7 to 7 in four
    // quarter waves.
    int32_t pm = int32_t((lfo_counter >> 10) & 7);
    if (lfo_counter & 0x2000) pm ^= 7;
    if (lfo_counter & 0x4000) pm = -pm;
    return pm;
}

template <int Revision>
uint32_t opn_registers_base<Revision>::am_offset(uint32_t choffs,
                                                 const engine_operator<opn_registers_base>& op) const {
    if (!op.cache.tremolo) return 0;
    // AMS 0-3 scale the doubled value, at most 126, to peaks of 0, 15, 63 and 126.
    return (uint32_t(am_value) * 2) >> am_shifts[(regdata[0xB4 + choffs] >> 4) & 3];
}

template <int Revision>
void opn_registers_base<Revision>::output(engine_t& engine, output_data& out, uint32_t rshift,
                                          int32_t clipmax, uint32_t mask) const {
    while (mask) {
        const uint32_t c = uint32_t(std::countr_zero(mask));
        mask &= mask - 1;
        auto& ch = *engine.channel[c];
        const uint32_t choffs = ch.register_offset;
        const uint8_t b0 = regdata[0xB0 + choffs], b4 = regdata[0xB4 + choffs];
        auto& op1 = *ch.operators[0];
        int32_t o[4] = {};
        o[1] = op1.output(ch.feedback_modulation((b0 >> 3) & 7), am_offset(choffs, op1));
        // Operator 1 and its feedback update even when both pan bits are clear; only the other
        // operators are skipped.
        ch.feedback_in = int16_t(o[1]);
        if (!(b4 & 0xC0)) continue;

        // B0h bits 0-2 index entries 0-7; sums are clamped to the range around clipmax, and B4h
        // bit 7 feeds out[0], bit 6 out[1].
        const uint32_t algorithm = algorithm_routing[b0 & 7];
        auto& op2 = *ch.operators[1];
        auto& op3 = *ch.operators[2];
        auto& op4 = *ch.operators[3];
        o[2] = op2.output(algorithm_input(o, algorithm & 1) >> 1, am_offset(choffs, op2));
        o[3] = op3.output(algorithm_input(o, (algorithm >> 1) & 7) >> 1, am_offset(choffs, op3));
        const int32_t o4 = op4.output(algorithm_input(o, (algorithm >> 4) & 7) >> 1, am_offset(choffs, op4));
        int32_t result = o4 >> rshift;
        for (int n = 1; n <= 3; ++n)
            if (algorithm & (1u << (6 + n))) result = clamp(result + (o[n] >> rshift), -clipmax - 1, clipmax);
        if (b4 & 0x80) out[0] += result;
        if (b4 & 0x40) out[1] += result;
    }
}

template class opn_registers_base<1>;

// --- YM2612 -----------------------------------------------------------------------------

void ym2612::reset() {
    engine.reset();
    dac_data = 0;
    dac_enable = 0;
}

void ym2612::write(uint16_t reg, uint8_t data) {
    // 2Ah-2Ch are handled here and never reach the engine; the busy end is set after every write.
    address = reg & 0x1FF;
    switch (address) {
    case 0x2A:
        // The unsigned byte becomes the signed sample's upper eight bits.
        dac_data = uint16_t((dac_data & 1) | uint16_t(data ^ 0x80) << 1);
        break;
    case 0x2B: dac_enable = data & 0x80; break;
    // 2Ch bit 3 supplies the lowest of the nine DAC bits; 2Ah = 00h gives 100h, which reads as
    // -256.
    case 0x2C: dac_data = uint16_t((dac_data & ~1u) | ((data >> 3) & 1)); break;
    default: engine.write(address, data); break;
    }
    engine.interface.set_busy_end(32 * engine.clock_prescale);
}

void ym2612::generate(output_data& out) {
    engine.clock(engine_t::all_channels);
    // The output stage moves every channel's value away from zero (by 4 above
    // and 3 below), so even silence has a constant offset.
    auto offset = [](int32_t v) { return v + (v < 0 ? -3 : 4); };
    int32_t left = 0, right = 0;
    // An enabled DAC takes the sixth channel's place.
    const uint32_t fm_channels = dac_enable ? 5 : 6;
    for (uint32_t c = 0; c < fm_channels; ++c) {
        output_data channel_out = {0, 0};
        // Channels are rendered one by one so each gets its own offset.
        engine.output(channel_out, 5, 256, 1u << c);
        left += offset(channel_out[0]);
        right += offset(channel_out[1]);
    }
    if (dac_enable) {
        // Shifting left 23, then arithmetically right, sign-extends the 9-bit value.
        const int32_t d = offset(int32_t(uint32_t(dac_data) << 23) >> 23);
        const uint8_t pan = engine.registers.byte(0x1B6);
        // A clear pan bit adds 4, the offset a zero sample gets.
        left += (pan & 0x80) ? d : 4;
        right += (pan & 0x40) ? d : 4;
    }
    // A sum of 1560 maps to 32768; silence, 6 x 4 = 24, gives 504.
    out[0] = left * 8192 / 390;
    out[1] = right * 8192 / 390;
}

} // namespace kovo
