// kovo: the OPN register family and the YM2612 (OPN2) built on it: six
// four-operator channels in two register banks, the sine waveform, the LFO
// (tremolo and vibrato), per-operator frequencies for the third channel, SSG
// envelopes, and the 9-bit DAC that replaces the sixth channel.
#pragma once

#include <array>
#include <cstdint>

#include "audio/kovo/fm_engine.h"

namespace kovo {

template <int Revision>
class opn_registers_base {
public:
    static_assert(Revision == 1);
    static constexpr uint32_t channels = 6;
    static constexpr uint32_t operators = 24;
    static constexpr uint32_t outputs = 2;
    static constexpr uint32_t register_count = 512;
    static constexpr uint16_t mode_register = 0x27;
    static constexpr bool has_csm = false; // the OPN form of CSM is the engine's is_opn branch
    static constexpr bool is_opn = true;
    static constexpr bool dynamic_operators = false;
    static constexpr uint8_t default_prescale = 6;
    static constexpr uint32_t operators_per_sample = operators;

    // The LFO's period limits of the low counter byte, by the rate (22h bits 2-0).
    static constexpr uint8_t lfo_limits[8] = {109, 78, 72, 68, 63, 45, 9, 6};

    using engine_t = fm_engine_base<opn_registers_base>;
    using output_data = std::array<int32_t, outputs>;

    opn_registers_base();

    // Channels 0-2 at 0-2, channels 3-5 at 100h-102h.
    static constexpr uint32_t channel_offset(uint32_t c) { return c < 3 ? c : 0x100 + (c - 3); }
    // Operators 0-11 at 00h-02h, 04h-06h, 08h-0Ah, 0Ch-0Eh; 12-23 the same at 100h.
    static constexpr uint32_t operator_offset(uint32_t j) { return j + (j % 12) / 3 + 244 * (j / 12); }

    void reset();

    uint8_t byte(uint32_t reg) const { return regdata[reg]; }
    void set_byte(uint32_t reg, uint8_t value) { regdata[reg] = value; }

    // Stores the byte (the frequency registers through their latches) and
    // reports key-on changes of register 28h as keyon(channel, flags, type).
    template <typename F>
    void write(uint16_t reg, uint8_t data, F&& keyon) {
        if (reg >= register_count) return;
        const uint32_t low = reg & 0xFF;
        if (low >= 0xA0 && low <= 0xAF) {
            write_frequency(reg, data);
            return;
        }
        if (low >= 0xB8 && low <= 0xBF) return; // the latches live here
        regdata[reg] = data;
        if (reg == 0x28 && (data & 3) != 3) keyon((data & 3) + ((data & 4) ? 3 : 0), data >> 4, keyon_normal);
    }

    void assign_operators(engine_t& engine) const;
    void cache_operator_data(uint32_t choffs, uint32_t opoffs, operator_cache& cache) const;
    uint32_t compute_phase_step(uint32_t choffs, const operator_cache& cache, int32_t pm) const;
    // The LFO, once per sample; returns the raw pitch modulation.
    int32_t clock_noise_and_lfo();
    // Adds every channel of `mask` to the outputs (left, right).
    void output(engine_t& engine, output_data& out, uint32_t rshift, int32_t clipmax, uint32_t mask) const;

    // The 7-bit LFO value (bits 8-14 of the counter).
    uint32_t lfo_value() const { return (lfo_counter >> 8) & 0x7F; }

    uint32_t lfo_counter = 0;
    uint8_t am_value = 0;
    std::array<uint8_t, register_count> regdata{};
    std::array<uint16_t, 1024> waveform;

private:
    // A0h-AFh: the high byte (A4h-A6h, ACh-AEh) waits in a latch until the
    // low byte arrives; a low byte without a latched high byte is dropped.
    void write_frequency(uint16_t reg, uint8_t data);
    uint32_t am_offset(uint32_t choffs, const engine_operator<opn_registers_base>& op) const;
};

extern template class opn_registers_base<1>;

// YM2612: 8 MHz input, one sample per 144 input clocks (55,555 Hz); outputs
// left and right.
class ym2612 {
public:
    using registers_t = opn_registers_base<1>;
    using engine_t = fm_engine_base<registers_t>;
    static constexpr uint32_t input_clock = 8'000'000;
    static constexpr uint32_t outputs = 2;
    using output_data = std::array<int32_t, outputs>;

    // Every silent channel still adds this much after the chip's output stage
    // (the crossover distortion of its DAC): 6 x 4 x 8,192 / 390.
    static constexpr int32_t silence = 504;

    explicit ym2612(kovo_interface& intf) : engine(intf) {}

    // Registers to 0 except the pan bits (B4h-B6h, 1B4h-1B6h = C0h), operators
    // released, DAC off.
    void reset();
    uint32_t sample_rate() const { return input_clock / engine.clocks_per_sample(); }

    // Register 000h-1FFh; the DAC registers 2Ah-2Ch of the first bank stay here.
    void write(uint16_t reg, uint8_t data);
    void generate(output_data& out);

    uint16_t address = 0;
    uint16_t dac_data = 0; // 9-bit two's complement in bits 0-8
    uint8_t dac_enable = 0;
    engine_t engine;
};

} // namespace kovo
