// The Sound Blaster 16's ties to the machine.
#include "machine/sound_blaster.h"

#include "machine/system.h"

// Both of the card's DMA channels call back into this object. A machine without a DMA controller
// skips that, and the dma_ methods below then act as if no transfer can run.
sound_blaster_t::sound_blaster_t(system_t* owner, audio_mixer_t& mixer)
    : component_t(owner), card(mixer, *this) {
    if (owner->dma) {
        owner->dma->attach(sblaster_t::dma8, this);
        owner->dma->attach(sblaster_t::dma16, this);
    }
}

// Passing null detaches both channels, so the DMA controller stops calling back into an object
// that is going away.
sound_blaster_t::~sound_blaster_t() {
    if (owner->dma) {
        owner->dma->attach(sblaster_t::dma8, nullptr);
        owner->dma->attach(sblaster_t::dma16, nullptr);
    }
    if (timer != timers_t::none) owner->timers.remove(timer);
}

void sound_blaster_t::install() {
    const i386::io_handler_t* record = owner->claim_handler(&card, sblaster_t::callbacks());
    owner->map_ports(record, sblaster_t::base_port, sblaster_t::port_count);
    owner->map_ports(record, sblaster_t::opl_port, sblaster_t::opl_port_count);
    owner->map_ports(record, sblaster_t::extra_port);
    // At each due tick the card's DMA is serviced with the tick it fell due, not the host time
    // when the callback runs.
    timer = owner->timers.add("dma", [this](timers_t::id_t, uint64_t due) { card.service_dma(due, true); });
}

void sound_blaster_t::set_irq(bool level) {
    owner->pic->set_irq_line(sblaster_t::irq_line, level);
}

// The channel is masked to 0-7 to index the controller's eight channels. Without a controller it
// always reads as masked.
bool sound_blaster_t::dma_masked(unsigned channel) {
    return !owner->dma || owner->dma->channels[channel & 7].mask;
}

uint8_t sound_blaster_t::dma_mode(unsigned channel) {
    return owner->dma ? owner->dma->channels[channel & 7].mode : 0;
}

uint32_t sound_blaster_t::dma_units_left(unsigned channel) {
    return owner->dma ? owner->dma->units_left(channel) : 0;
}

uint32_t sound_blaster_t::dma_transfer(unsigned channel, uint8_t* buffer, uint32_t units) {
    return owner->dma ? owner->dma->transfer(channel, buffer, units).units : 0;
}

void sound_blaster_t::dma_set_ticks_per_unit(unsigned channel, uint64_t ticks) {
    if (owner->dma) owner->dma->channels[channel & 7].ticks_per_unit = ticks;
}

// Until install has added the timer, arming and disarming do nothing.
void sound_blaster_t::arm_timer(uint64_t expiry, uint64_t period) {
    if (timer != timers_t::none) owner->timers.arm(timer, expiry, period);
}

void sound_blaster_t::disarm_timer() {
    if (timer != timers_t::none) owner->timers.disarm(timer);
}

// Without a timer, timer_expiry gives the disarmed value, so this reads false.
bool sound_blaster_t::timer_armed() {
    return timer_expiry() != timers_t::disarmed;
}

uint64_t sound_blaster_t::timer_expiry() {
    return timer == timers_t::none ? timers_t::disarmed : owner->timers.entry(timer).expiry;
}

uint64_t sound_blaster_t::timer_period() {
    return timer == timers_t::none ? 0 : owner->timers.entry(timer).period;
}

void sound_blaster_t::fatal(const std::string& text) {
    owner->fatal_error("%s", text.c_str());
}

// Unmasking services the card at once, at the current host time, and passes false where the timer
// callback passes true.
void sound_blaster_t::dma_unmasked(unsigned) {
    card.service_dma(owner->host->now(), false);
}

// Only the card's current DMA channel reports an end; any other gets the disarmed value.
uint64_t sound_blaster_t::dma_transfer_end(unsigned channel) {
    return channel == card.dma_channel() ? timer_expiry() : timers_t::disarmed;
}
