// The two 8237 DMA controllers of the PC/AT as a register file: channels 0-3
// move bytes, channels 4-7 16-bit words. The controller moves nothing by
// itself; a device that owns a channel (the Sound Blaster) attaches to it and
// pulls or pushes its units through `transfer`, which advances the address,
// counts down and handles terminal count (reload with auto-initialise, else
// mask the channel).
//
// Two things tie the register file to its device: unmasking a channel tells
// the device (it may start at once), and a count read adds back the units the
// device still has in flight, from the time its transfer has left, so the
// count a guest polls falls steadily during playback.
//
// Emulation thread only.
#pragma once

#include <cstdint>

#include "i386/log_type.h"
#include "machine/component.h"

// The device side of a channel.
class dma_device_t {
public:
    virtual ~dma_device_t() = default;
    // The guest enabled the channel after it was masked.
    virtual void dma_unmasked(unsigned channel) = 0;
    // Host tick at which the units the device has taken but not yet played
    // are done; all ones when nothing is in flight.
    virtual uint64_t dma_transfer_end(unsigned channel) = 0;
};

class dma_t : public component_t {
public:
    // Mode byte fields, as the guest writes them.
    static constexpr uint8_t mode_type_mask = 0x0C;
    static constexpr uint8_t mode_write_to_memory = 0x04;
    static constexpr uint8_t mode_read_from_memory = 0x08;
    static constexpr uint8_t mode_auto_init = 0x10;
    static constexpr uint8_t mode_decrement = 0x20;

    struct channel_t {
        uint8_t mode = 0; // the last mode byte, whole
        uint8_t mask = 0; // 1 masked
        uint8_t page = 0; // low four bits of the page register
        uint16_t current_address = 0;
        uint16_t current_count = 0; // units left minus one
        uint16_t base_address = 0;
        uint16_t base_count = 0;
        // Host ticks one unit takes; kept by the device.
        uint64_t ticks_per_unit = 1;
        dma_device_t* device = nullptr;
    };

    // What a transfer did.
    struct transfer_t {
        uint32_t units = 0;          // moved
        bool terminal_count = false; // the count passed 0
    };

    explicit dma_t(system_t* owner);

    void install();

    // --- The device side ---

    // One device per channel; null detaches.
    void attach(unsigned channel, dma_device_t* device);
    // Moves up to `units` units between the channel's guest memory and
    // `buffer` (bytes; two per unit on channels 4-7): into the buffer for a
    // read-from-memory transfer, out of it otherwise. Stops at terminal count,
    // which reloads the address and count from the base registers with
    // auto-initialise and otherwise leaves the count at 0 and masks the
    // channel. Nothing moves while the channel is masked.
    transfer_t transfer(unsigned channel, uint8_t* buffer, uint32_t units);
    // Units left in the current block (count + 1).
    uint32_t units_left(unsigned channel) const { return uint32_t(channels[channel & 7].current_count) + 1; }
    // The guest address of the channel's current unit.
    uint32_t guest_address(unsigned channel) const;

    // --- Guest ports ---

    uint8_t read_address(uint32_t port);
    void write_address(uint32_t port, uint8_t value);
    uint8_t read_count(uint32_t port);
    void write_count(uint32_t port, uint8_t value);
    void write_mask(uint32_t port, uint8_t value);
    void write_mode(uint32_t port, uint8_t value);
    void clear_flip_flop() { flip_flop = 0; }
    void write_page(uint32_t port, uint8_t value);

    // The channel of an address or count port.
    static unsigned channel_of_port(uint32_t port);

    log_type_t* log;
    uint8_t flip_flop = 0; // 0: the next address or count byte is the low one
    channel_t channels[8];

private:
    // Writes the byte the flip-flop points at into both registers, then
    // moves the flip-flop.
    void write_pair(uint16_t& current, uint16_t& base, uint8_t value);
    uint8_t read_flip(uint16_t value);
};
