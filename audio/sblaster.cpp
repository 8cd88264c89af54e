// The Sound Blaster 16: ports, the DSP's command queue and commands, and the
// timer-paced DMA playback into the PCM stream generator.
#include "audio/sblaster.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "audio/mixer.h"
#include "i386/byte_ports.h"
#include "i386/i386.h"
#include "qel/string.h"

namespace {

// DSP commands with a meaning here (the others that have a length are logged
// once and ignored, as the DSP ignores what it does not know).
enum dsp_command_t : uint8_t {
    dsp_single_cycle_8bit = 0x14,
    dsp_auto_init_8bit = 0x1C,
    dsp_direct_input_8bit = 0x20,
    dsp_single_cycle_input_8bit = 0x24,
    dsp_auto_init_input_8bit = 0x2C,
    dsp_time_constant = 0x40,
    dsp_output_rate = 0x41,
    dsp_input_rate = 0x42, // the SB16 keeps one rate for both directions
    dsp_block_length = 0x48,
    dsp_auto_init_8bit_high_speed = 0x90,
    dsp_single_cycle_8bit_high_speed = 0x91,
    dsp_auto_init_input_8bit_high_speed = 0x98,
    dsp_single_cycle_input_8bit_high_speed = 0x99,
    dsp_pause_8bit = 0xD0,
    dsp_speaker_on = 0xD1,
    dsp_speaker_off = 0xD3,
    dsp_continue_8bit = 0xD4,
    dsp_pause_16bit = 0xD5,
    dsp_continue_16bit = 0xD6,
    dsp_speaker_status = 0xD8,
    dsp_exit_auto_init_16bit = 0xD9,
    dsp_exit_auto_init_8bit = 0xDA,
    dsp_invert = 0xE0,
    dsp_version = 0xE1,
    dsp_identify_dma = 0xE2,
    dsp_write_test = 0xE4,
    dsp_read_test = 0xE8,
    dsp_raise_8bit_irq = 0xF2,
};

// The Bxh (16-bit) and Cxh (8-bit) transfer commands: bit 3 input, bit 2
// auto-initialise, bit 1 FIFO. Their mode byte: bit 4 signed, bit 5 stereo.
constexpr uint8_t transfer_input = 0x08;
constexpr uint8_t transfer_auto_init = 0x04;
constexpr uint8_t transfer_mode_signed = 0x10;
constexpr uint8_t transfer_mode_stereo = 0x20;

// The DMA mode byte's transfer type.
constexpr uint8_t dma_type_mask = 0x0C;
constexpr uint8_t dma_type_write = 0x04; // device to memory
constexpr uint8_t dma_type_read = 0x08;  // memory to device

// The byte that E2h adds to its running sum, by the counter.
constexpr uint8_t e2_table[4] = {0x96, 0xA5, 0x69, 0x5A};

// Answers of the mixer chip's read-only registers.
constexpr uint8_t mixer_irq_select = 0x80;
constexpr uint8_t mixer_dma_select = 0x81;
constexpr uint8_t mixer_irq_status = 0x82;
constexpr uint8_t irq_select_7 = 0x04;
constexpr uint8_t dma_select_1_and_5 = 0x22;

constexpr uint8_t dsp_reset_answer = 0xAA;
// What direct input (20h) reads from a silent input.
constexpr uint8_t silence_8bit_unsigned = 0x80;
constexpr uint8_t status_ready = 0x80;

// Total lengths of the DSP's commands, command byte included.
constexpr uint8_t length_1[] = {0x1C, 0x1F, 0x20, 0x2C, 0x30, 0x31, 0x34, 0x35, 0x36, 0x37, 0x38,
                                0x7D, 0x7F, 0x90, 0x91, 0x98, 0x99, 0xA0, 0xA8, 0xD0, 0xD1, 0xD3,
                                0xD4, 0xD5, 0xD6, 0xD8, 0xD9, 0xDA, 0xE1, 0xE8, 0xF2};
constexpr uint8_t length_2[] = {0x10, 0x40, 0xE0, 0xE2, 0xE4};
constexpr uint8_t length_3[] = {0x14, 0x16, 0x17, 0x24, 0x41, 0x42, 0x48, 0x74, 0x75, 0x76, 0x77, 0x80};

constexpr std::array<uint8_t, 256> make_command_lengths() {
    std::array<uint8_t, 256> t{};
    for (uint8_t c : length_1)
        t[c] = 1;
    for (uint8_t c : length_2)
        t[c] = 2;
    for (uint8_t c : length_3)
        t[c] = 3;
    // B0h-BEh and C0h-CEh, even: a mode byte and a 16-bit length.
    for (int c = 0xB0; c <= 0xCE; c += 2)
        t[c] = 4;
    return t;
}
constexpr std::array<uint8_t, 256> command_lengths = make_command_lengths();

} // namespace

uint8_t sblaster_command_length(uint8_t command) {
    return command_lengths[command];
}

// --- Generator --------------------------------------------------------------------------

sblaster_generator_t::sblaster_generator_t(audio_mixer_t& mixer)
    : opl3_generator_t(mixer, "SB16"), pcm(mixer) {}

sblaster_generator_t::~sblaster_generator_t() {
    // Off the mixer's list before the PCM member and the chip go.
    detach();
}

void sblaster_generator_t::apply_event(uint64_t value, std::vector<uint8_t>&) {
    const uint8_t data = uint8_t(value);
    uint16_t reg = uint16_t(((value >> 8) & 0xFF) | ((value & 0x10000) ? 0x100 : 0));
    const bool opl3_mode = chip.engine.registers.byte(0x105) & 1;
    if (reg >= 0x100 && reg != 0x105 && !opl3_mode) reg &= 0xFF;
    chip.write(reg, data);
}

// --- Card -------------------------------------------------------------------------------

sblaster_t::sblaster_t(audio_mixer_t& mixer, sblaster_bus_t& bus)
    : mixer(mixer), bus(bus), log(mixer.clock.log_type("sb")), generator(mixer), fm(generator) {
    // The PCM part registered itself while the generator was built; the FM
    // part joins the mixer after it.
    generator.register_with_mixer();
    mixer_registers[0x22] = 0xCC;
}

uint64_t sblaster_t::now() const {
    return mixer.clock.now();
}

uint8_t sblaster_t::read8(uint32_t port) {
    switch (port) {
    case 0x220:
    case 0x228:
    case 0x388: return fm.read_status();
    case 0x225:
        switch (mixer_index) {
        case mixer_irq_select: return irq_select_7;
        case mixer_dma_select: return dma_select_1_and_5;
        case mixer_irq_status: return interrupt_status;
        default: return mixer_registers[mixer_index];
        }
    case 0x226: return 0x00;
    case 0x22A: {
        if (read_queue.empty()) return 0x00;
        const uint8_t value = read_queue.front();
        read_queue.pop_front();
        return value;
    }
    case 0x22C: return dma_out_queue.empty() ? 0x00 : status_ready;
    case 0x22E: {
        const uint8_t value = read_queue.empty() ? 0x00 : status_ready;
        acknowledge(irq_8bit);
        return value;
    }
    case 0x22F: acknowledge(irq_16bit); return 0x00;
    default: return 0xFF;
    }
}

void sblaster_t::write8(uint32_t port, uint8_t value) {
    switch (port) {
    case 0x220:
    case 0x228:
    case 0x388: fm.write_address(0, value); break;
    case 0x221:
    case 0x229:
    case 0x389: fm.write_data(0, value); break;
    case 0x222:
    case 0x38A: fm.write_address(1, value); break;
    case 0x223:
    case 0x38B: fm.write_data(1, value); break;
    case 0x224: mixer_index = value; break;
    case 0x225: mixer_registers[mixer_index] = value; break;
    case 0x226:
        // The DSP resets when the reset bit falls.
        if ((reset_latch & 1) && !(value & 1)) reset_dsp();
        reset_latch = value;
        break;
    case 0x22C: write_command(value); break;
    default: break;
    }
}

i386::io_handler_t sblaster_t::callbacks() {
    return i386::byte_ports_t<sblaster_t, &sblaster_t::read8, &sblaster_t::write8,
                              i386::wide_rule_t::same_port>::callbacks();
}

// --- DSP --------------------------------------------------------------------------------

void sblaster_t::reset_dsp() {
    read_queue.clear();
    reply(dsp_reset_answer);
    // A byte that is no command would otherwise hold the queue for good.
    command_queue.clear();
}

void sblaster_t::write_command(uint8_t value) {
    if (command_queue.size() >= command_queue_limit) {
        if (log->level >= 2)
            log->output(qel::string_t().appendf("SB: DSP command byte %Xh dropped\n", value).c_str());
        return;
    }
    command_queue.push_back(value);
    const uint8_t length = sblaster_command_length(command_queue.front());
    if (length == 0) {
        if (command_queue.size() == 1)
            log->output(qel::string_t()
                            .appendf("SB: DSP byte %Xh is no command; the DSP waits for a reset\n",
                                     command_queue.front())
                            .c_str());
        return;
    }
    if (command_queue.size() < length) return;
    uint8_t command[4] = {};
    for (uint8_t i = 0; i < length; ++i) {
        command[i] = command_queue.front();
        command_queue.pop_front();
    }
    execute(command);
}

void sblaster_t::reply(uint8_t value) {
    if (read_queue.size() >= reply_queue_limit) read_queue.pop_front();
    read_queue.push_back(value);
}

void sblaster_t::begin_block(uint32_t units, uint8_t new_format, bool auto_init, bool record) {
    block_length = remaining = units;
    auto_init_length = auto_init ? units : 0;
    block_complete = false;
    format = new_format;
    input = record;
    start_transfer();
}

void sblaster_t::start_transfer() {
    dma_active = true;
    if (paused) generator.pcm.post_event(digital_event_resume_trim);
    paused = false;
    service_dma(now(), false);
}

void sblaster_t::post_gains(int32_t left, int32_t right) {
    // Gains are 8.8 here and 8.16 in the event.
    auto scaled = [](int32_t gain) {
        return uint32_t(std::clamp<int64_t>(int64_t(gain) * 256, 0, 0xFFFFFF));
    };
    generator.pcm.post_event(digital_channel_gain_event(scaled(left), scaled(right)));
}

void sblaster_t::execute(const uint8_t* command) {
    const uint8_t code = command[0];
    const uint32_t length = uint32_t(command[1] | command[2] << 8) + 1;
    if (code >= 0xB0 && code <= 0xCF) {
        // Bxh 16-bit, Cxh 8-bit: mode byte, then the length.
        const uint32_t units = uint32_t(command[2] | command[3] << 8) + 1;
        const uint8_t mode = command[1];
        begin_block(units,
                    uint8_t((code < 0xC0 ? digital_format_16bit : 0) |
                            ((mode & transfer_mode_signed) ? digital_format_signed : 0) |
                            ((mode & transfer_mode_stereo) ? digital_format_stereo : 0)),
                    code & transfer_auto_init, code & transfer_input);
        return;
    }
    const uint8_t stereo_8bit =
        (mixer_registers[mixer_stereo_register] & mixer_stereo_bit) ? digital_format_stereo : 0;
    switch (code) {
    case dsp_single_cycle_8bit: begin_block(length, stereo_8bit, false, false); break;
    case dsp_auto_init_8bit:
    case dsp_auto_init_8bit_high_speed: begin_block(dsp_block_size, stereo_8bit, true, false); break;
    case dsp_single_cycle_8bit_high_speed: begin_block(dsp_block_size, stereo_8bit, false, false); break;
    // Input: the machine has no microphone, so the DSP records silence, at
    // the rate and in the format asked for, through DMA as for output.
    case dsp_direct_input_8bit: reply(silence_8bit_unsigned); break;
    case dsp_single_cycle_input_8bit: begin_block(length, 0, false, true); break;
    case dsp_auto_init_input_8bit:
    case dsp_auto_init_input_8bit_high_speed: begin_block(dsp_block_size, 0, true, true); break;
    case dsp_single_cycle_input_8bit_high_speed: begin_block(dsp_block_size, 0, false, true); break;
    case dsp_time_constant: sample_rate = 1'000'000 / (256 - command[1]); break;
    case dsp_output_rate:
    case dsp_input_rate: {
        const uint32_t rate = uint32_t(command[1]) << 8 | command[2];
        // A rate of 0 would divide every chunk's duration by zero: keep the old one.
        if (rate == 0) {
            log->output("SB: DSP sample rate 0 refused\n");
            break;
        }
        sample_rate = rate;
        break;
    }
    case dsp_block_length:
        dsp_block_size = length;
        auto_init_length = length;
        break;
    case dsp_pause_8bit:
    case dsp_pause_16bit:
    case dsp_exit_auto_init_16bit:
    case dsp_exit_auto_init_8bit:
        generator.pcm.post_event(digital_event_pause);
        paused = true;
        break;
    case dsp_speaker_on:
        speaker = true;
        post_gains(speaker_left, speaker_right);
        break;
    case dsp_speaker_off:
        speaker = false;
        post_gains(0, 0);
        break;
    case dsp_continue_8bit:
    case dsp_continue_16bit:
        generator.pcm.post_event(digital_event_resume);
        paused = false;
        service_dma(now(), false);
        break;
    case dsp_speaker_status: reply(speaker ? 0xFF : 0x00); break;
    case dsp_invert: reply(uint8_t(~command[1])); break;
    case dsp_version:
        reply(0x04);
        reply(0x05);
        break;
    case dsp_identify_dma: {
        const uint8_t value = uint8_t((e2_table[e2_counter % 4] ^ command[1]) + e2_accumulator);
        e2_accumulator = value;
        ++e2_counter;
        if (dma_out_queue.size() >= reply_queue_limit) dma_out_queue.pop_front();
        dma_out_queue.push_back(value);
        input = false;
        dma_active = true;
        paused = false;
        block_complete = false;
        service_dma(now(), false);
        break;
    }
    case dsp_write_test: test_register = command[1]; break;
    case dsp_read_test: reply(test_register); break;
    case dsp_raise_8bit_irq: raise_interrupt(irq_8bit); break;
    default:
        if (!unknown_logged[code]) {
            const uint64_t ms = now() * 1000 / mixer.clock.tick_frequency();
            log->output(qel::string_t().appendf("[%9d] SB: DSP command %Xh is not built; ignored\n", int(ms), code).c_str());
        }
        unknown_logged[code] = true;
        break;
    }
}

// --- Interrupts -------------------------------------------------------------------------

void sblaster_t::raise_interrupt(uint8_t bit) {
    interrupt_status |= bit;
    bus.set_irq(true);
}

uint8_t sblaster_t::acknowledge(uint8_t bit) {
    const uint8_t before = interrupt_status;
    interrupt_status = uint8_t(interrupt_status & ~bit);
    bus.set_irq(interrupt_status != 0);
    return before;
}

// --- DMA --------------------------------------------------------------------------------

void sblaster_t::service_dma(uint64_t time, bool forced) {
    if (!forced && bus.timer_armed()) return;
    const unsigned channel = dma_channel();
    if (!dma_active || bus.dma_masked(channel) || paused) {
        bus.disarm_timer();
        return;
    }
    switch (bus.dma_mode(channel) & dma_type_mask) {
    case dma_type_write:
        if (input)
            record_silence(channel, time);
        else
            move_to_memory(channel);
        break;
    case dma_type_read: move_to_generator(channel, time); break;
    default: break;
    }
    // Terminal count (reload or mask) is the channel's own business.
    if (block_complete) {
        if (dma_active) raise_interrupt((format & digital_format_16bit) ? irq_16bit : irq_8bit);
        if (auto_init_length == 0) {
            // Let a sound shorter than the generator's reserve play out.
            generator.pcm.post_event(digital_event_force_start);
            dma_active = false;
        } else {
            block_length = remaining = auto_init_length;
        }
        block_complete = false;
    }
}

void sblaster_t::move_to_memory(unsigned channel) {
    const uint32_t unit = channel >= 4 ? 2 : 1;
    const uint32_t n = std::min<uint32_t>(uint32_t(dma_out_queue.size()), bus.dma_units_left(channel));
    std::vector<uint8_t> buffer(size_t(n) * unit, 0);
    for (uint32_t i = 0; i < n; ++i) {
        buffer[size_t(i) * unit] = dma_out_queue.front();
        dma_out_queue.pop_front();
    }
    bus.dma_transfer(channel, buffer.data(), n);
    if (dma_out_queue.empty()) dma_active = false;
}

void sblaster_t::move_to_generator(unsigned channel, uint64_t time) {
    const uint32_t unit = (format & digital_format_16bit) ? 2 : 1;
    const uint32_t chunk = std::clamp<uint32_t>(block_length / 4, 1, 256);
    const uint32_t available = std::min(bus.dma_units_left(channel), remaining);
    const uint32_t n = available < chunk * 3 / 2 ? available : chunk;
    std::vector<uint8_t> buffer(size_t(n) * unit);
    const uint32_t moved = n ? bus.dma_transfer(channel, buffer.data(), n) : 0;
    if (moved)
        generator.pcm.post_event_data(digital_block_event(format, sample_rate), buffer.data(), moved * unit,
                                      0);
    remaining -= std::min(remaining, n);
    block_complete = remaining == 0;
    pace(channel, time, n, chunk);
}

void sblaster_t::record_silence(unsigned channel, uint64_t time) {
    const uint32_t unit = (format & digital_format_16bit) ? 2 : 1;
    const uint32_t chunk = std::clamp<uint32_t>(block_length / 4, 1, 256);
    const uint32_t available = std::min(bus.dma_units_left(channel), remaining);
    const uint32_t n = available < chunk * 3 / 2 ? available : chunk;
    // Unsigned samples rest at half scale (80h, 8000h), signed ones at 0.
    std::vector<uint8_t> buffer(size_t(n) * unit, 0);
    if (!(format & digital_format_signed))
        for (size_t i = unit - 1; i < buffer.size(); i += unit)
            buffer[i] = 0x80;
    if (n) bus.dma_transfer(channel, buffer.data(), n);
    remaining -= std::min(remaining, n);
    block_complete = remaining == 0;
    pace(channel, time, n, chunk);
}

void sblaster_t::pace(unsigned channel, uint64_t time, uint32_t n, uint32_t chunk) {
    // Units per second; never 0 (41h refuses a zero rate).
    const uint64_t rate = uint64_t(sample_rate) * ((format & digital_format_stereo) ? 2 : 1);
    const uint64_t frequency = mixer.clock.tick_frequency();
    // At least a tick apart, so that a timer never falls due again at the
    // time it fired.
    const uint64_t unit_ticks = std::max<uint64_t>(1, frequency / rate);
    const uint64_t period = std::max<uint64_t>(1, chunk * frequency / rate);
    if (!bus.timer_armed() || n != chunk || bus.timer_period() != period) {
        bus.dma_set_ticks_per_unit(channel, unit_ticks);
        bus.arm_timer(time + std::max<uint64_t>(1, n * frequency / rate), period);
    }
}
