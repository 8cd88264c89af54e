// Sound generators around the kovo FM chips: each holds one chip, turns queued
// register-write events into chip writes, runs the chip at its native rate and
// converts its samples to the mixer's 44,100 frames per second by linear
// interpolation. The AdLib card (ports 388h and 389h) and the FM Towns' OPN2
// generator are built here; the Sound Blaster builds its FM part on the OPL3
// generator and the port logic below.
//
// The chips' timers never run (kovo_interface's defaults drop them), so no
// status flag is ever raised by a timer and no interrupt comes from an FM chip.
// Programs that look for the chip by starting timer 1 are answered by the port
// handlers instead: see fm_detection_status.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "audio/generator.h"
#include "audio/kovo/opl.h"
#include "audio/kovo/opn.h"

namespace i386 {
class i386_t;
}

// Device event of the FM generators: bits 0-7 the data byte, bits 8-15 the
// register; for the OPL3, bit 16 selects the second register bank.
constexpr uint64_t fm_register_event(uint16_t reg, uint8_t data) {
    return uint64_t(reg) << 8 | data;
}

// The FM status port's answer: C6h (interrupt, timer 1 expired) right after a
// program has written 21h (start timer 1) to register 04h, otherwise 06h. It
// depends on the two bytes alone, never on emulated time.
constexpr uint8_t fm_detection_status(uint8_t address, uint8_t last_data) {
    return (address == 0x04 && last_data == 0x21) ? 0xC6 : 0x06;
}

template <typename Chip>
class fm_generator_base_t : public audio_generator_t, public kovo::kovo_interface {
public:
    using chip_t = Chip;
    using frame_t = typename Chip::output_data;

    // The chip is reset, so a new generator is silent. The generator is not
    // registered with the mixer: its owner does that (register_with_mixer), or
    // nobody when the owner renders it directly.
    explicit fm_generator_base_t(audio_mixer_t& mixer, const char* name = default_name());
    ~fm_generator_base_t() override;

    // Adds the chip's output: OPL2 to both sides, OPL3 output A left and B
    // right (C and D are computed and dropped).
    void render(float* destination, uint32_t frames, float gain) override;
    // One register write; the data vector is ignored.
    void apply_event(uint64_t value, std::vector<uint8_t>& data) override;

    void register_with_mixer() { attach(); }

    // The Sound Blaster's FM part is the usual OPL3; OPL2 users name theirs.
    static constexpr const char* default_name() {
        if constexpr (std::is_same_v<Chip, kovo::ym2612>) return "YM2612";
        return Chip::outputs > 1 ? "SB16" : "OPL2";
    }

    Chip chip;
    const uint32_t chip_rate;
    // Chip samples per mixer frame in 18.14 fixed point.
    const uint32_t step;
    // Read position in `samples`, 18.14; only the fraction survives a call.
    uint32_t position = 0;
    // Chip samples; entry 0 holds the last sample of the previous call.
    std::vector<frame_t> samples;
};

using opl2_generator_t = fm_generator_base_t<kovo::ym3812>;
using opl3_generator_t = fm_generator_base_t<kovo::ymf262>;
using opn2_generator_t = fm_generator_base_t<kovo::ym2612>;

extern template class fm_generator_base_t<kovo::ym3812>;
extern template class fm_generator_base_t<kovo::ymf262>;
extern template class fm_generator_base_t<kovo::ym2612>;

// The FM Towns' sound chip: the OPN2, registered with the mixer for its whole
// life. Its events carry the register bank in bit 16: a bank-1 write reaches
// registers 100h-1FFh, where 12Ah-12Ch are ordinary engine registers and not
// the DAC's.
class fmtowns_generator_t final : public opn2_generator_t {
public:
    explicit fmtowns_generator_t(audio_mixer_t& mixer);
    ~fmtowns_generator_t() override;

    void apply_event(uint64_t value, std::vector<uint8_t>& data) override;
};

// The FM Towns' register-write event: bank (0 or 1), register, data.
constexpr uint64_t fmtowns_register_event(int bank, uint8_t reg, uint8_t data) {
    return uint64_t(bank & 1) << 16 | uint64_t(reg) << 8 | data;
}

// The AdLib's generator: registered with the mixer for its whole life.
class adlib_generator_t final : public opl2_generator_t {
public:
    explicit adlib_generator_t(audio_mixer_t& mixer);
    ~adlib_generator_t() override;
};

// The AdLib card: the address port 388h (write: register, read: status) and the
// data port 389h (write only). The card is 8 bits wide, so a wide access
// reaches successive ports a byte at a time, lowest first, as the ISA bus
// splits it: OUT DX,AX at 388h selects the register with AL and writes AH.
class adlib_t {
public:
    static constexpr uint32_t address_port = 0x388;
    static constexpr uint32_t data_port = 0x389;

    explicit adlib_t(audio_mixer_t& mixer);

    uint8_t read8(uint32_t port);
    void write8(uint32_t port, uint8_t value);

    // Claims two handler records of the CPU: 388h (reads and writes) and 389h
    // (writes; reads stay with the null device). Claims nothing, and reports
    // the CPU error, when either port belongs to a device already.
    void install(i386::i386_t& cpu);

    adlib_generator_t generator;
    log_type_t* log;
    uint8_t latch = 0;     // the register address
    uint8_t last_data = 0; // the last byte written to the data port
};

// The port logic of an OPL3 behind a card's FM ports: two address latches (one
// per register bank), the last data byte and the detection status. The card
// maps its own ports onto these calls.
class opl3_ports_t {
public:
    explicit opl3_ports_t(opl3_generator_t& generator) : generator(generator) {}

    uint8_t read_status() const { return fm_detection_status(address[0], data); }
    void write_address(int bank, uint8_t value) { address[bank & 1] = value; }
    // Posts the write to the generator: bank 1 reaches registers 100h-1FFh.
    void write_data(int bank, uint8_t value);

    opl3_generator_t& generator;
    uint8_t address[2] = {0, 0};
    uint8_t data = 0;
};
