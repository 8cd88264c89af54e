// The FM chip generators, the AdLib card and the OPL3 port logic.
#include "audio/fm.h"

#include <algorithm>

#include "audio/mixer.h"
#include "i386/byte_ports.h"
#include "i386/i386.h"

namespace {

// Chip samples per 44,100 Hz frame in 18.14 fixed point.
uint32_t step_for(uint32_t chip_rate) {
    // Example: a chip at 88,200 Hz gives 32,768, two chip samples per output frame.
    return uint32_t(uint64_t(chip_rate) * 16384 / audio_mixer_t::output_rate);
}

} // namespace

template <typename Chip>
fm_generator_base_t<Chip>::fm_generator_base_t(audio_mixer_t& mixer, const char* name)
    : audio_generator_t(mixer, name), chip(*this), chip_rate(chip.sample_rate()), step(step_for(chip_rate)),
      samples(1) {
    chip.reset();
}

template <typename Chip>
fm_generator_base_t<Chip>::~fm_generator_base_t() {
    detach();
}

template <typename Chip>
void fm_generator_base_t<Chip>::apply_event(uint64_t value, std::vector<uint8_t>&) {
    // One-output chips and the YM2612 take an 8-bit register number; other chips get 9 bits, bit 8
    // choosing the second register bank.
    if constexpr (Chip::outputs == 1 || std::is_same_v<Chip, kovo::ym2612>)
        chip.write(uint8_t(value >> 8), uint8_t(value));
    else
        chip.write(uint16_t((value >> 8) & 0x1FF), uint8_t(value));
}

template <typename Chip>
void fm_generator_base_t<Chip>::render(float* destination, uint32_t frames, float gain) {
    // 18.14 fixed point: the fraction left from the last call plus this call's steps; its integer
    // part is how many new chip samples are needed.
    const uint64_t total = uint64_t(frames) * step + position;
    const size_t n = size_t(total >> 14);
    samples.resize(n + 1);
    for (size_t i = 1; i <= n; ++i)
        chip.generate(samples[i]);

    const float scale = gain / 32768.0f;
    // The right side: OPL3 output B; the OPL2's one output feeds both.
    constexpr size_t right = Chip::outputs > 1 ? 1 : 0;
    uint64_t p = position;
    // Each frame blends two neighbouring chip samples linearly, weighting the later one by the
    // 14-bit fraction f.
    for (uint32_t k = 0; k < frames; ++k, p += step) {
        const size_t index = size_t(p >> 14);
        const int32_t f = int32_t(p & 0x3FFF);
        const frame_t& a = samples[index];
        const frame_t& b = samples[index + 1];
        const int16_t left = int16_t(((0x4000 - f) * a[0] + f * b[0]) >> 14);
        const int16_t right_value = int16_t(((0x4000 - f) * a[right] + f * b[right]) >> 14);
        destination[2 * k] += float(left) * scale;
        destination[2 * k + 1] += float(right_value) * scale;
    }
    // The last new sample becomes slot 0, so the interpolation continues across calls; only the
    // fraction of the position is kept.
    samples[0] = samples[n];
    position = uint32_t(total & 0x3FFF);
}

template class fm_generator_base_t<kovo::ym3812>;
template class fm_generator_base_t<kovo::ymf262>;
template class fm_generator_base_t<kovo::ym2612>;

// --- FM Towns -----------------------------------------------------------------------------

fmtowns_generator_t::fmtowns_generator_t(audio_mixer_t& mixer) : opn2_generator_t(mixer, "YM2612") {
    register_with_mixer();
}

fmtowns_generator_t::~fmtowns_generator_t() {
    detach();
}

void fmtowns_generator_t::apply_event(uint64_t value, std::vector<uint8_t>&) {
    // Bit 16 of the event selects the upper bank, adding 0x100 to the register number.
    chip.write(uint16_t(((value >> 8) & 0xFF) | ((value & 0x10000) ? 0x100 : 0)), uint8_t(value));
}

// --- AdLib ----------------------------------------------------------------------------

adlib_generator_t::adlib_generator_t(audio_mixer_t& mixer) : opl2_generator_t(mixer, "AdLib") {
    register_with_mixer();
}

adlib_generator_t::~adlib_generator_t() {
    detach();
}

adlib_t::adlib_t(audio_mixer_t& mixer) : generator(mixer), log(mixer.clock.log_type("adlib")) {}

uint8_t adlib_t::read8(uint32_t port) {
    // Only the address port answers reads, with the detection status built from the latched
    // address and the last data byte; every other port reads 0xFF.
    if (port == address_port) return fm_detection_status(latch, last_data);
    return 0xFF;
}

void adlib_t::write8(uint32_t port, uint8_t value) {
    if (port == address_port) {
        latch = value;
    } else if (port == data_port) {
        last_data = value;
        // Each data write is posted with the address latched by the last write to the address
        // port.
        generator.post_event(fm_register_event(latch, value));
    }
}

void adlib_t::install(i386::i386_t& cpu) {
    using i386::io_handler_t;
    // One owner per port: a Sound Blaster's OPL that holds 388h keeps it
    // whole, rather than losing 388h-389h to this card and keeping 38Ah-38Bh.
    for (uint32_t port : {address_port, data_port}) {
        // Both ports are checked before either is claimed, so a conflict leaves the port map
        // unchanged.
        if (cpu.port_map[port] != i386::record_unmapped_port) {
            cpu.interface->error("AdLib: port %Xh is claimed already", port);
            return;
        }
    }
    using ports = i386::byte_ports_t<adlib_t, &adlib_t::read8, &adlib_t::write8>;
    const io_handler_t status = ports::callbacks();
    // The data port gets only the write callbacks.
    io_handler_t data; // reads keep the null device's callbacks
    ports::set_writes(data);
    io_handler_t* status_record = cpu.claim_io_handler(this, status);
    if (!status_record) return;
    io_handler_t* data_record = cpu.claim_io_handler(this, data);
    if (!data_record) return;
    // The port map holds, as a byte, the index of the handler record within cpu.io_handlers.
    cpu.port_map[address_port] = uint8_t(status_record - cpu.io_handlers);
    cpu.port_map[data_port] = uint8_t(data_record - cpu.io_handlers);
}

// --- OPL3 ports ---------------------------------------------------------------------------

void opl3_ports_t::write_data(int bank, uint8_t value) {
    data = value;
    // An odd bank writes register 0x100 plus that bank's latched address; an even bank writes the
    // latched address as it stands.
    const uint16_t reg = uint16_t((bank & 1) ? 0x100 + address[1] : address[0]);
    generator.post_event(fm_register_event(reg, value));
}
