// kovo: the OPL register family and the two chips built on it, the YM3812
// (OPL2: 9 two-operator channels, rhythm mode) and the YMF262 (OPL3: 18
// channels in two register banks, four-operator pairs, eight waveforms, four
// outputs).
#pragma once

#include <array>
#include <cstdint>

#include "audio/kovo/fm_engine.h"

namespace kovo {

template <int Revision>
class opl_registers_base {
public:
    static_assert(Revision == 2 || Revision == 3);
    static constexpr bool is_opl3 = Revision == 3;
    static constexpr uint32_t channels = is_opl3 ? 18 : 9;
    static constexpr uint32_t operators = is_opl3 ? 36 : 18;
    static constexpr uint32_t outputs = is_opl3 ? 4 : 1;
    static constexpr uint32_t register_count = is_opl3 ? 512 : 256;
    static constexpr uint32_t waveform_count = is_opl3 ? 8 : 4;
    static constexpr uint16_t mode_register = 0x04;
    static constexpr bool has_csm = !is_opl3;
    static constexpr bool is_opn = false;
    // The OPL3 re-pairs operators from register 104h at every prepare pass.
    static constexpr bool dynamic_operators = is_opl3;
    static constexpr uint8_t default_prescale = is_opl3 ? 8 : 4;
    // Each output sample takes one internal cycle per operator.
    static constexpr uint32_t operators_per_sample = operators;

    using engine_t = fm_engine_base<opl_registers_base>;
    using output_data = std::array<int32_t, outputs>;

    opl_registers_base();

    // Channel c: offset c, the second bank's channels at 100h + (c - 9).
    static constexpr uint32_t channel_offset(uint32_t c) { return c < 9 ? c : 0x100 + (c - 9); }
    // Operator i: offset i + 2 x (i / 6); the second bank's at 100h + that of i - 18.
    static constexpr uint32_t operator_offset(uint32_t i) {
        return i < 18 ? i + 2 * (i / 6) : 0x100 + operator_offset(i - 18);
    }

    void reset();

    uint8_t byte(uint32_t reg) const { return regdata[reg]; }
    void set_byte(uint32_t reg, uint8_t value) { regdata[reg] = value; }

    // Stores the byte and reports key-on changes as keyon(channel, flags, type).
    template <typename F>
    void write(uint16_t reg, uint8_t data, F&& keyon) {
        if (reg >= register_count) return;
        regdata[reg] = data;
        if (reg == 0xBD) {
            const bool rhythm = data & 0x20;
            keyon(6, rhythm && (data & 0x10) ? 3 : 0, keyon_rhythm);
            keyon(7, rhythm ? ((data & 0x01) | ((data >> 2) & 0x02)) : 0, keyon_rhythm);
            keyon(8, rhythm ? (((data >> 2) & 0x01) | (data & 0x02)) : 0, keyon_rhythm);
            return;
        }
        const uint32_t low = reg & 0xFF;
        if (low >= 0xB0 && low <= 0xB8) {
            const uint32_t ch = (low - 0xB0) + ((reg & 0x100) ? 9 : 0);
            keyon(ch, (data & 0x20) ? 0xF : 0, keyon_normal);
        }
    }

    // Pairs the engine's channels with their operators.
    void assign_operators(engine_t& engine) const;
    void cache_operator_data(uint32_t choffs, uint32_t opoffs, operator_cache& cache) const;
    // The phase step of a vibrato operator for this sample's raw modulation.
    uint32_t compute_phase_step(uint32_t choffs, const operator_cache& cache, int32_t pm) const;
    // Noise and LFOs, once per sample; returns the raw pitch modulation.
    int32_t clock_noise_and_lfo();
    // Adds every channel of `mask` to the outputs.
    void output(engine_t& engine, output_data& out, uint32_t rshift, int32_t clipmax, uint32_t mask) const;

    bool new_mode() const { return is_opl3 && (regdata[0x105] & 1); }
    bool rhythm_mode() const { return regdata[0xBD] & 0x20; }

    uint16_t am_counter = 0;
    uint16_t pm_counter = 0;
    uint32_t noise = 1;
    uint8_t am_value = 0;
    std::array<uint8_t, register_count> regdata{};
    std::array<std::array<uint16_t, 1024>, waveform_count> waveforms;

private:
    uint32_t am_offset(const engine_operator<opl_registers_base>& op) const {
        return op.cache.tremolo ? am_value : 0;
    }
    void output_two_operator(engine_t& engine, uint32_t c, output_data& out, uint32_t rshift,
                             int32_t clipmax) const;
    void output_four_operator(engine_t& engine, uint32_t c, output_data& out, uint32_t rshift) const;
    void output_rhythm(engine_t& engine, output_data& out, uint32_t rshift, int32_t clipmax,
                       uint32_t mask) const;
    void route(uint32_t choffs, output_data& out, int32_t result) const;
};

extern template class opl_registers_base<2>;
extern template class opl_registers_base<3>;

// The YM3812's floating-point DAC: clamps to 16 bits, then keeps 10 significant
// bits with a 3-bit exponent.
int32_t opl2_dac(int32_t value);

// What the two OPL chips share: the engine over their register family, the
// reset and the native rate.
template <typename Registers, uint32_t InputClock>
class opl_chip_base {
public:
    using registers_t = Registers;
    using engine_t = fm_engine_base<Registers>;
    static constexpr uint32_t input_clock = InputClock;
    static constexpr uint32_t outputs = Registers::outputs;
    using output_data = std::array<int32_t, outputs>;

    explicit opl_chip_base(kovo_interface& intf) : engine(intf) {}

    // Registers to 0, all operators released at full attenuation.
    void reset() { engine.reset(); }
    // Native output rate from the current prescale.
    uint32_t sample_rate() const { return input_clock / engine.clocks_per_sample(); }

    engine_t engine;
};

// YM3812: 3.58 MHz input, one sample per 72 input clocks (49,722 Hz).
class ym3812 : public opl_chip_base<opl_registers_base<2>, 3'580'000> {
public:
    using opl_chip_base::opl_chip_base;

    // Address, then data, as a program writes the two ports.
    void write(uint8_t reg, uint8_t data);
    // One sample at the native rate: the engine's output through the DAC.
    void generate(output_data& out);

    uint8_t address = 0;
};

// YMF262: 14.32 MHz input, one sample per 288 input clocks (49,722 Hz);
// outputs A to D.
class ymf262 : public opl_chip_base<opl_registers_base<3>, 14'320'000> {
public:
    using opl_chip_base::opl_chip_base;

    // Register 000h-1FFh (the second bank at 100h).
    void write(uint16_t reg, uint8_t data);
    void generate(output_data& out);

    uint16_t address = 0;
};

} // namespace kovo
