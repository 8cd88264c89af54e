// kovo: the FM-chip library. This header holds the chip-independent engine: a
// sample-exact model of a Yamaha four-operator FM synthesiser that produces one
// output sample per clock at the chip's native rate. It is a template over a
// register family (the OPL family in kovo/opl.h, the OPN family in kovo/opn.h),
// which supplies the register map, the derivation of each operator's cached
// parameters, the LFOs, the noise and the channel output routines. The OPN
// family adds the SSG envelopes and steps envelopes every third sample.
//
// Units: attenuations are logarithmic, 256 units per halving of the amplitude
// (about 0.0235 dB). The envelope attenuation is 10 bits (0 loudest, 3FFh
// silent) in steps of four such units (about 0.094 dB); total levels use the
// same 10-bit envelope units.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace kovo {

// The engine's entry points that its host calls back into.
class kovo_engine_callbacks {
public:
    virtual ~kovo_engine_callbacks() = default;
    // The host's timer `number` (0 timer A, 1 timer B) ran out.
    virtual void timer_expired(uint32_t number) = 0;
    // Recomputes the interrupt output from the status and the masks.
    virtual void check_interrupts() = 0;
    // A write to the chip's mode register (timers, flag resets).
    virtual void mode_write(uint8_t data) = 0;
};

// What the engine needs of its host. The defaults here are the behaviour of a
// host whose timers never run: mode writes and interrupt checks are handed
// straight back to the engine, timer and busy reports are dropped, no busy
// period delays a write, and no interrupt reaches anybody.
class kovo_interface {
public:
    virtual ~kovo_interface() = default;

    virtual void request_mode_write(uint8_t data) { engine->mode_write(data); }
    virtual void request_check_interrupts() { engine->check_interrupts(); }
    // Duration in chip input clocks; -1 stops the timer.
    virtual void set_timer(uint32_t /*number*/, int32_t /*duration*/) {}
    virtual void set_busy_end(uint32_t /*clocks*/) {}
    virtual bool query_busy() { return false; }
    virtual void update_irq(bool /*asserted*/) {}
    virtual uint8_t read_callback() { return 0; }
    virtual void write_callback() {}

    // Set by the engine's constructor to the engine that this interface serves.
    kovo_engine_callbacks* engine = nullptr;
};

// --- Shared tables -----------------------------------------------------------------------

// Quarter-wave sine as attenuation: round(-log2(sin((2i + 1) pi / 1024)) x 256).
extern const std::array<uint16_t, 256> sine_attenuation;
// round(2^((255 - i) / 256) x 1024) x 4: 8168 down to 4096, the implied leading
// bit included. An attenuation a gives table[a & FFh] >> (a >> 8).
extern const std::array<uint16_t, 256> exponential;
// Per 6-bit rate, eight 4-bit increments (nibble k for relevant bits k).
extern const std::array<uint32_t, 64> envelope_increments;
// Operator routing of the four-operator algorithms (entries 0-7 OPN, 8-11 the
// OPL3 four-operator connections). Bit 0: input of operator 2 (operator 1 or
// none); bits 1-3 and 4-6: input codes of operators 3 and 4 (0 none, 1, 2, 3
// that operator, 5 = 1+2, 6 = 1+3, 7 = 2+3); bits 7-9: operators 1-3 to the output.
extern const std::array<uint16_t, 12> algorithm_routing;

// The modulation that an algorithm's input code (0 none, 1-3 that operator, 5
// 1+2, 6 1+3, 7 2+3) names, from the outputs o[1] to o[3] of operators 1-3.
inline int32_t algorithm_input(const int32_t (&o)[4], uint32_t code) {
    switch (code) {
    case 1: return o[1];
    case 2: return o[2];
    case 3: return o[3];
    case 5: return o[1] + o[2];
    case 6: return o[1] + o[3];
    case 7: return o[2] + o[3];
    default: return 0;
    }
}

// The 10-bit phase p of the full sine: attenuation in bits 0-14, sign in bit 15.
inline uint16_t full_sine(uint32_t p) {
    const uint32_t quarter = (p & 0x100) ? 255 - (p & 0xFF) : (p & 0xFF);
    return uint16_t(sine_attenuation[quarter] | ((p & 0x200) ? 0x8000 : 0));
}

// Envelope states.
enum envelope_state : uint32_t {
    env_attack = 1,
    env_decay = 2,
    env_sustain = 3,
    env_release = 4,
};

// Key-on sources: bit t of an operator's live key-on.
enum keyon_type : uint32_t {
    keyon_normal = 0, // the channel's key bit
    keyon_rhythm = 1, // the rhythm register
    keyon_csm = 2,    // composite sine mode, lasts until the next prepare pass
};

// Parameters of an operator derived from its registers at each prepare pass.
struct operator_cache {
    const uint16_t* waveform = nullptr; // 1,024 entries
    // Phase increment per sample in 10.10 fixed point; 1 means that pitch
    // modulation is on and the step is recomputed every sample.
    uint32_t phase_step = 0;
    uint32_t total_level = 0; // envelope units, key scaling included
    uint32_t block_freq = 0;  // the raw block and frequency bits
    int32_t detune = 0;
    uint32_t multiple = 0; // x 2; 1 means one half
    uint32_t sustain_level = 0;
    uint8_t rates[4] = {}; // by envelope state - 1: attack, decay, sustain, release
    uint8_t envelope_shift = 0;
    bool tremolo = false; // the operator takes the tremolo LFO's attenuation
};

template <typename Family>
class fm_engine_base;

template <typename Family>
class engine_operator {
public:
    engine_operator(fm_engine_base<Family>& owner, uint32_t operator_offset)
        : operator_offset(operator_offset), registers(owner.registers), engine(owner) {}

    void reset() {
        phase = 0;
        envelope_attenuation = 0x3FF;
        state = env_release;
        ssg_inverted = 0;
        key_state = 0;
        keyon_live = 0;
    }

    // Re-derives the cache and acts on a key-on edge; true when audible.
    bool prepare() {
        registers.cache_operator_data(channel_offset, operator_offset, cache);
        const uint8_t keyed = keyon_live != 0;
        if (keyed != key_state) {
            key_state = keyed;
            if (keyed) {
                if (state != env_attack) {
                    state = env_attack;
                    if constexpr (Family::is_opn) ssg_inverted = (ssg_mode() & 0x0C) == 0x0C;
                    phase = 0;
                    if (cache.rates[env_attack - 1] >= 62) envelope_attenuation = 0;
                }
            } else if (state < env_release) {
                state = env_release;
                if constexpr (Family::is_opn) {
                    // The release starts from the level the listener heard.
                    if (ssg_inverted) {
                        envelope_attenuation = uint16_t((0x200 - envelope_attenuation) & 0x3FF);
                        ssg_inverted = 0;
                    }
                }
            }
        }
        keyon_live &= uint8_t(~(1u << keyon_csm));
        return !(state == env_release && envelope_attenuation >= 0x380);
    }

    // One sample: the envelope (every fourth tick of the counter) and the phase.
    void clock(uint32_t envelope_counter, int32_t pm) {
        if constexpr (Family::is_opn) step_ssg();
        if ((envelope_counter & 3) == 0) step_envelope(envelope_counter >> 2);
        const uint32_t step = cache.phase_step == 1 ? registers.compute_phase_step(channel_offset, cache, pm)
                                                    : cache.phase_step;
        phase += step;
    }

    // The output for a 10-bit phase (own phase and modulation already summed)
    // with the given tremolo attenuation: a signed value of at most 13 bits.
    int32_t compute_volume(uint32_t phase_index, uint32_t am_offset) const {
        if (envelope_attenuation > 0x380) return 0;
        uint32_t env = uint32_t(envelope_attenuation) >> cache.envelope_shift;
        if constexpr (Family::is_opn)
            if (ssg_inverted) env = (0x200 - env) & 0x3FF;
        env += cache.total_level + am_offset;
        if (env > 0x3FF) env = 0x3FF;
        const uint16_t s = cache.waveform[phase_index & 0x3FF];
        const uint32_t combined = env * 4 + (s & 0x7FFF);
        const uint32_t shift = combined >> 8;
        const int32_t volume = shift >= 16 ? 0 : int32_t(exponential[combined & 0xFF] >> shift);
        return (s & 0x8000) ? -volume : volume;
    }

    // The output at the operator's own phase plus a modulation.
    int32_t output(int32_t modulation, uint32_t am_offset) const {
        return compute_volume(uint32_t((phase >> 10) + modulation), am_offset);
    }

    uint32_t channel_offset = 0;
    const uint32_t operator_offset;
    uint32_t phase = 0; // 10.10: bits 10-19 index the waveform
    uint16_t envelope_attenuation = 0x3FF;
    uint32_t state = env_release;
    uint8_t ssg_inverted = 0;
    uint8_t key_state = 0;
    uint8_t keyon_live = 0; // bit per keyon_type
    operator_cache cache;
    Family& registers;
    fm_engine_base<Family>& engine;

private:
    // The SSG-EG register (90h + operator): bit 3 enable, bits 2-0 the mode.
    uint8_t ssg_mode() const { return registers.byte(0x90 + operator_offset); }

    // The SSG envelope acts once the attenuation has passed its midpoint (200h):
    // a hold mode stays there (at 200h when inverted, else silent); a
    // repeating mode restarts the attack, flipping the inversion when it
    // alternates.
    void step_ssg() {
        const uint8_t mode = ssg_mode();
        if (!(mode & 0x08)) {
            ssg_inverted = 0;
            return;
        }
        if (envelope_attenuation < 0x200) return;
        if (mode & 0x01) {
            ssg_inverted = uint8_t(((mode >> 2) ^ (mode >> 1)) & 1);
            if (state != env_attack) envelope_attenuation = ssg_inverted ? 0x200 : 0x3FF;
        } else {
            ssg_inverted ^= (mode >> 1) & 1;
            if (state == env_decay || state == env_sustain) {
                state = env_attack;
                if (cache.rates[env_attack - 1] >= 62) envelope_attenuation = 0;
            }
            if (!(mode & 0x02)) phase = 0;
        }
        if (state == env_release) envelope_attenuation = 0x3FF;
    }

    void step_envelope(uint32_t e) {
        if (state == env_attack && envelope_attenuation == 0) state = env_decay;
        if (state == env_decay && envelope_attenuation >= cache.sustain_level) state = env_sustain;
        const uint32_t rate = cache.rates[state - 1];
        // Rates 0 and 1 never step; neither does a release already at the end.
        if (rate < 2 || (state == env_release && envelope_attenuation == 0x3FF)) return;
        const uint32_t shift = rate >> 2;
        const uint32_t v = e << shift;
        if (v & 0x7FF) return;
        const uint32_t relevant = rate < 48 ? (v >> 11) & 7 : (v >> shift) & 7;
        const int32_t increment = int32_t((envelope_increments[rate] >> (4 * relevant)) & 0xF);
        if (state == env_attack) {
            // Exponential approach to 0; rates 62 and 63 jumped there at key-on.
            if (rate < 62)
                envelope_attenuation = uint16_t(
                    envelope_attenuation + ((int32_t(~uint32_t(envelope_attenuation)) * increment) >> 4));
        } else {
            uint32_t a = envelope_attenuation;
            if (Family::is_opn && (ssg_mode() & 0x08)) {
                // SSG steps four times as fast, up to the midpoint only.
                if (a < 0x200) a += 4 * uint32_t(increment);
            } else {
                a += uint32_t(increment);
            }
            if (a >= 0x400) a = 0x3FF;
            envelope_attenuation = uint16_t(a);
        }
    }
};

template <typename Family>
class engine_channel {
public:
    engine_channel(fm_engine_base<Family>& owner, uint32_t register_offset)
        : register_offset(register_offset), registers(owner.registers), engine(owner) {}

    void reset() {
        feedback[0] = feedback[1] = 0;
        feedback_in = 0;
    }

    void assign(engine_operator<Family>* a, engine_operator<Family>* b, engine_operator<Family>* c = nullptr,
                engine_operator<Family>* d = nullptr) {
        operators = {a, b, c, d};
        for (engine_operator<Family>* op : operators)
            if (op) op->channel_offset = register_offset;
    }

    // Sets bit `type` of each operator's live key-on to its flag (bit n, operator n).
    void keyonoff(uint32_t flags, uint32_t type) {
        for (uint32_t n = 0; n < 4; ++n)
            if (operators[n])
                operators[n]->keyon_live =
                    uint8_t((operators[n]->keyon_live & ~(1u << type)) | (((flags >> n) & 1) << type));
    }

    bool prepare() {
        bool audible = false;
        for (engine_operator<Family>* op : operators)
            if (op) audible |= op->prepare();
        return audible;
    }

    void clock(uint32_t envelope_counter, int32_t pm) {
        feedback[0] = feedback[1];
        feedback[1] = feedback_in;
        for (engine_operator<Family>* op : operators)
            if (op) op->clock(envelope_counter, pm);
    }

    // The first operator's modulation from its last two outputs.
    int32_t feedback_modulation(uint32_t fb) const {
        return fb == 0 ? 0 : (int32_t(feedback[0]) + feedback[1]) >> (10 - fb);
    }

    uint32_t register_offset;
    int16_t feedback[2] = {0, 0};
    int16_t feedback_in = 0;
    std::array<engine_operator<Family>*, 4> operators = {};
    Family& registers;
    fm_engine_base<Family>& engine;
};

template <typename Family>
class fm_engine_base : public kovo_engine_callbacks {
public:
    static constexpr uint32_t channels = Family::channels;
    static constexpr uint32_t operators_count = Family::operators;
    static constexpr uint32_t all_channels = (channels == 32) ? ~0u : (1u << channels) - 1;
    using output_data = std::array<int32_t, Family::outputs>;

    explicit fm_engine_base(kovo_interface& intf) : interface(intf) {
        for (uint32_t c = 0; c < channels; ++c)
            channel[c] = std::make_unique<engine_channel<Family>>(*this, Family::channel_offset(c));
        for (uint32_t o = 0; o < operators_count; ++o)
            op[o] = std::make_unique<engine_operator<Family>>(*this, Family::operator_offset(o));
        interface.engine = this;
        assign_operators();
    }
    fm_engine_base(const fm_engine_base&) = delete;
    fm_engine_base& operator=(const fm_engine_base&) = delete;

    void reset() {
        status = 0;
        interface.request_check_interrupts();
        registers.reset();
        write(Family::mode_register, 0);
        for (auto& c : channel)
            c->reset();
        for (auto& o : op)
            o->reset();
    }

    // One register write (up to 9 bits of register number).
    void write(uint16_t reg, uint8_t data) {
        if (reg == Family::mode_register) {
            interface.request_mode_write(data);
            return;
        }
        modified_channels = all_channels;
        registers.write(reg, data, [this](uint32_t ch, uint32_t flags, uint32_t type) {
            channel[ch]->keyonoff(flags, type);
        });
    }

    // Advances one sample; returns the envelope counter.
    uint32_t clock(uint32_t channel_mask) {
        ++total_clocks;
        if (modified_channels != 0 || prepare_count >= 4096) {
            prepare(channel_mask);
        } else {
            ++prepare_count;
        }
        if constexpr (Family::is_opn) {
            // An envelope step every third sample: the counter skips the low
            // value 3.
            envelope_counter += (envelope_counter & 3) == 2 ? 2 : 1;
        } else {
            envelope_counter += 4; // an envelope step every sample
        }
        const int32_t pm = registers.clock_noise_and_lfo();
        for (uint32_t c = 0; c < channels; ++c)
            if (channel_mask & (1u << c)) channel[c]->clock(envelope_counter, pm);
        return envelope_counter;
    }

    // Adds each active channel's contribution to `out`.
    void output(output_data& out, uint32_t rshift, int32_t clipmax, uint32_t channel_mask) {
        registers.output(*this, out, rshift, clipmax, channel_mask & active_channels);
    }

    // --- kovo_engine_callbacks ---

    void timer_expired(uint32_t number) override {
        if constexpr (Family::is_opn) {
            // Flags 01h (A) and 02h (B), each only while its enable bit is set.
            const uint8_t mode = registers.byte(Family::mode_register);
            if (number == 0 && (mode & 0x04)) status |= 0x01;
            if (number == 1 && (mode & 0x08)) status |= 0x02;
        } else {
            status |= number == 0 ? 0x40 : 0x20;
        }
        interface.request_check_interrupts();
        if (number == 0 && Family::is_opn && (registers.byte(Family::mode_register) & 0xC0) == 0x80) {
            // CSM: timer A keys on the first operator of the third channel.
            engine_operator<Family>* first = channel[2]->operators[0];
            if (first) first->keyon_live |= 1u << keyon_csm;
            modified_channels |= 1u << 2;
        } else if (number == 0 && Family::has_csm && (registers.byte(0x08) & 0x80)) {
            for (uint32_t c = 0; c < channels; ++c) {
                engine_operator<Family>* first = channel[c]->operators[0];
                if (first) first->keyon_live |= 1u << keyon_csm;
                modified_channels |= 1u << c;
            }
        }
        timer_running[number] = 0;
        start_timer(number, false);
    }

    void check_interrupts() override {
        const uint8_t old = irq_state;
        if constexpr (Family::is_opn) {
            irq_state = (status & irq_mask) != 0;
        } else {
            irq_state = (status & irq_mask & ~(registers.byte(Family::mode_register) & 0x78)) != 0;
            if (irq_state)
                status |= 0x80;
            else
                status &= 0x7F;
        }
        if (old != irq_state) interface.update_irq(irq_state != 0);
    }

    void mode_write(uint8_t data) override {
        modified_channels = all_channels;
        if (!Family::is_opn && (data & 0x80)) {
            registers.set_byte(Family::mode_register, registers.byte(Family::mode_register) | 0x80);
            status &= 0x87;
            interface.request_check_interrupts();
            return;
        }
        registers.set_byte(Family::mode_register, data);
        if constexpr (Family::is_opn) {
            if (data & 0x10) status &= uint8_t(~0x01);
            if (data & 0x20) status &= uint8_t(~0x02);
        } else {
            if (data & 0x40) status &= uint8_t(~0x40);
            if (data & 0x20) status &= uint8_t(~0x20);
        }
        interface.request_check_interrupts();
        for (uint32_t number : {1u, 0u}) {
            const uint8_t load = number == 0 ? 0x01 : 0x02;
            if (!(data & load)) {
                interface.set_timer(number, -1);
                timer_running[number] = 0;
            } else if (!timer_running[number]) {
                start_timer(number, true);
            }
        }
    }

    uint8_t get_status() const { return status; }

    // The operators' chip clocks per output sample (operators x prescale).
    uint32_t clocks_per_sample() const { return Family::operators_per_sample * clock_prescale; }

    kovo_interface& interface;
    uint32_t envelope_counter = 0;
    uint8_t status = 0;
    uint8_t clock_prescale = Family::default_prescale;
    uint8_t irq_mask = Family::is_opn ? 0x03 : 0x60;
    uint8_t irq_state = 0;
    uint8_t timer_running[2] = {0, 0};
    uint8_t total_clocks = 0;
    uint32_t active_channels = all_channels;
    uint32_t modified_channels = all_channels;
    uint32_t prepare_count = 0;
    Family registers;
    std::array<std::unique_ptr<engine_channel<Family>>, channels> channel;
    std::array<std::unique_ptr<engine_operator<Family>>, operators_count> op;

private:
    void assign_operators() { registers.assign_operators(*this); }

    void prepare(uint32_t channel_mask) {
        if constexpr (Family::dynamic_operators) assign_operators();
        active_channels = 0;
        for (uint32_t c = 0; c < channels; ++c)
            if ((channel_mask & (1u << c)) && channel[c]->prepare()) active_channels |= 1u << c;
        modified_channels = 0;
        prepare_count = 0;
    }

    // Timer A: (256 - TA) x 4 samples (OPN: the 10-bit TA, 1024 - TA
    // samples); timer B: (256 - TB) x 16, started in phase with the sample
    // counter when loaded by a mode write.
    void start_timer(uint32_t number, bool from_mode_write) {
        int32_t duration;
        if (number == 0) {
            if constexpr (Family::is_opn) {
                const uint32_t ta = uint32_t(registers.byte(0x24)) << 2 | (registers.byte(0x25) & 3);
                duration = int32_t((1024 - ta) * clocks_per_sample());
            } else {
                duration = int32_t((256 - registers.byte(0x02)) * 4 * clocks_per_sample());
            }
        } else {
            const uint32_t phase = from_mode_write ? (total_clocks & 15) : 0;
            const uint8_t tb = registers.byte(Family::is_opn ? 0x26 : 0x03);
            duration = int32_t(((256 - tb) * 16 - phase) * clocks_per_sample());
        }
        interface.set_timer(number, duration);
        timer_running[number] = 1;
    }
};

} // namespace kovo
