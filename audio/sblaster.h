// The Sound Blaster 16 at base port 220h: the OPL3 FM chip (220h-223h, mirrored
// at 228h/229h and 388h-38Bh), the mixer chip (224h/225h) and the DSP
// (226h-22Fh) with its commands for DMA playback on the 8-bit channel 1 and the
// 16-bit channel 5, interrupting on line 7.
//
// The card never renders sound. FM register writes become events of the OPL3
// generator; DMA playback is paced by one machine timer, and each expiry moves
// one chunk of the guest's buffer into the embedded PCM stream generator, so
// playback runs one chunk ahead of the guest's view of the transfer.
//
// The sound library cannot see the machine, so everything the card needs of it
// (the interrupt line, the DMA channels, its timer, the fatal report) comes
// through sblaster_bus_t, which the machine implements.
//
// Emulation thread only, except the generators, which the mixer drives on the
// audio thread through their event queues.
#pragma once

#include <bitset>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "audio/digital.h"
#include "audio/fm.h"

namespace i386 {
struct io_handler_t;
}

// What the card needs of its machine. Emulation thread.
class sblaster_bus_t {
public:
    virtual ~sblaster_bus_t() = default;

    // Drives the card's interrupt request line.
    virtual void set_irq(bool level) = 0;

    // --- The DMA channel (1 or 5) ---
    virtual bool dma_masked(unsigned channel) = 0;
    // The mode byte the guest last wrote.
    virtual uint8_t dma_mode(unsigned channel) = 0;
    // Units left in the channel's block (count + 1).
    virtual uint32_t dma_units_left(unsigned channel) = 0;
    // Moves up to `units` units between the buffer and guest memory, in the
    // channel's direction; the channel advances, and at terminal count reloads
    // (auto-initialise) or masks itself. Returns the units moved.
    virtual uint32_t dma_transfer(unsigned channel, uint8_t* buffer, uint32_t units) = 0;
    // How long one unit takes to play, for the count the guest reads back.
    virtual void dma_set_ticks_per_unit(unsigned channel, uint64_t ticks) = 0;

    // --- The card's one timer, which calls sblaster_t::service_dma (due time, forced) ---
    virtual void arm_timer(uint64_t expiry, uint64_t period) = 0;
    virtual void disarm_timer() = 0;
    virtual bool timer_armed() = 0;
    virtual uint64_t timer_expiry() = 0;
    virtual uint64_t timer_period() = 0;

    // Stops the machine with its fatal report; never returns.
    [[noreturn]] virtual void fatal(const std::string& text) = 0;
};

// The card's sound: the OPL3 generator named "SB16" with the PCM stream
// generator of the DSP embedded. The PCM generator registers itself when it is
// built; the card registers the FM part after it.
class sblaster_generator_t final : public opl3_generator_t {
public:
    explicit sblaster_generator_t(audio_mixer_t& mixer);
    ~sblaster_generator_t() override;

    // One register write (bit 16 the second bank). While the OPL3 mode bit
    // (register 105h bit 0) is clear, a second-bank register other than 105h
    // reaches the first bank, as on the chip in its OPL2-compatible mode.
    void apply_event(uint64_t value, std::vector<uint8_t>& data) override;

    digital_generator_t pcm;
};

class sblaster_t {
public:
    static constexpr uint32_t base_port = 0x220;
    static constexpr uint32_t port_count = 0x14; // 220h-233h
    static constexpr uint32_t opl_port = 0x388;  // 388h-38Bh
    static constexpr uint32_t opl_port_count = 4;
    static constexpr uint32_t extra_port = 0x2A2; // claimed, answers like an unused port
    static constexpr unsigned irq_line = 7;
    static constexpr unsigned dma8 = 1;
    static constexpr unsigned dma16 = 5;

    // Interrupt status bits (mixer register 82h).
    static constexpr uint8_t irq_8bit = 0x01;
    static constexpr uint8_t irq_16bit = 0x02;

    // Mixer register 0Eh: stereo output for the 8-bit commands.
    static constexpr uint8_t mixer_stereo_register = 0x0E;
    static constexpr uint8_t mixer_stereo_bit = 0x02;

    // Command bytes the DSP holds at most: a byte that is no command stays at
    // the front until a reset, and the bytes behind it are dropped beyond this.
    static constexpr size_t command_queue_limit = 16;
    // Bytes the DSP holds for the guest to read (22Ah) or to send by DMA
    // (E2h): a full FIFO drops its oldest byte for a new one.
    static constexpr size_t reply_queue_limit = 16;

    sblaster_t(audio_mixer_t& mixer, sblaster_bus_t& bus);
    ~sblaster_t() = default;
    sblaster_t(const sblaster_t&) = delete;
    sblaster_t& operator=(const sblaster_t&) = delete;

    // Every port of the card, a byte at a time.
    uint8_t read8(uint32_t port);
    void write8(uint32_t port, uint8_t value);
    // The callbacks of the card's port record (context: the card). A wide access
    // is that many byte accesses to the same port, lowest byte first.
    static i386::io_handler_t callbacks();

    // Moves DMA data; `forced` when the timer calls. Called by the DSP commands
    // and the unmasking of the channel (now, not forced) and the timer (its due
    // time, forced).
    void service_dma(uint64_t time, bool forced);
    // The channel the current format uses.
    unsigned dma_channel() const { return (format & digital_format_16bit) ? dma16 : dma8; }

    audio_mixer_t& mixer;
    sblaster_bus_t& bus;
    log_type_t* log;
    sblaster_generator_t generator;
    opl3_ports_t fm;

    uint8_t reset_latch = 0;
    uint8_t interrupt_status = 0;
    uint8_t mixer_index = 0;
    uint8_t e2_accumulator = 0xAA;
    uint8_t e2_counter = 0;
    uint8_t test_register = 0;
    bool dma_active = false;
    uint8_t format = 0; // digital_format_t bits
    bool paused = false;
    bool block_complete = false;
    uint32_t sample_rate = 22050;
    uint32_t remaining = 0;        // units left in the current block
    uint32_t block_length = 0;     // units of the current block
    uint32_t auto_init_length = 0; // 0: single-cycle
    uint32_t dsp_block_size = 0;   // the length set by 48h, for the auto-initialise and high-speed commands
    bool input = false;            // the transfer records (device to memory) rather than plays
    bool speaker = false;
    int16_t speaker_left = 128, speaker_right = 128; // gain x 256
    std::deque<uint8_t> read_queue;                  // what the guest reads from 22Ah
    std::deque<uint8_t> dma_out_queue;               // bytes the DSP sends to memory (E2h)
    std::deque<uint8_t> command_queue;
    uint8_t mixer_registers[256] = {};
    // Command bytes without a meaning here, already logged.
    std::bitset<256> unknown_logged;

private:
    void write_command(uint8_t value);
    void execute(const uint8_t* command);
    void start_transfer();
    void reset_dsp();
    uint8_t acknowledge(uint8_t bit);
    void raise_interrupt(uint8_t bit);
    void post_gains(int32_t left, int32_t right);
    void move_to_memory(unsigned channel);
    // Input: the silence of the current format, recorded at the sample rate.
    void record_silence(unsigned channel, uint64_t time);
    // Arms the timer for the next chunk after `n` units at the sample rate.
    void pace(unsigned channel, uint64_t time, uint32_t n, uint32_t chunk);
    // A byte for the guest to read, the oldest dropped when the FIFO is full.
    void reply(uint8_t value);
    // A transfer of `units` units in `new_format`; auto-initialised when
    // `auto_init`, recording when `record`.
    void begin_block(uint32_t units, uint8_t new_format, bool auto_init, bool record);
    void move_to_generator(unsigned channel, uint64_t time);
    uint64_t now() const;
};

// The total length of a DSP command (command byte included); 0 for a byte that
// is no command.
uint8_t sblaster_command_length(uint8_t command);
