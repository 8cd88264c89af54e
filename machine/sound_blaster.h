// The Sound Blaster 16 in the machine: the card itself lives in the sound
// library; this part gives it the machine's interrupt line, DMA channels 1 and
// 5, its timer and the fatal report, and installs its ports.
#pragma once

#include <memory>

#include "audio/sblaster.h"
#include "machine/component.h"
#include "machine/dma.h"
#include "machine/timers.h"

class sound_blaster_t final : public component_t, public sblaster_bus_t, public dma_device_t {
public:
    // The card joins the machine's mixer; the DMA channels call back into it.
    sound_blaster_t(system_t* owner, audio_mixer_t& mixer);
    ~sound_blaster_t() override;

    // Ports 220h-233h, 388h-38Bh and 2A2h, then the timer "dma".
    void install();

    // --- sblaster_bus_t ---
    void set_irq(bool level) override;
    bool dma_masked(unsigned channel) override;
    uint8_t dma_mode(unsigned channel) override;
    uint32_t dma_units_left(unsigned channel) override;
    uint32_t dma_transfer(unsigned channel, uint8_t* buffer, uint32_t units) override;
    void dma_set_ticks_per_unit(unsigned channel, uint64_t ticks) override;
    void arm_timer(uint64_t expiry, uint64_t period) override;
    void disarm_timer() override;
    bool timer_armed() override;
    uint64_t timer_expiry() override;
    uint64_t timer_period() override;
    [[noreturn]] void fatal(const std::string& text) override;

    // --- dma_device_t ---
    void dma_unmasked(unsigned channel) override;
    // The units taken ahead are done when the timer next falls due.
    uint64_t dma_transfer_end(unsigned channel) override;

    sblaster_t card;
    timers_t::id_t timer = timers_t::none;
};
