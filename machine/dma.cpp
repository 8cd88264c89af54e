// The DMA controllers: the guest's register ports and the device side of a
// channel.
#include "machine/dma.h"

#include "machine/byte_ports.h"
#include "machine/system.h"

namespace {

// The first controller decodes 00h-0Fh, and the 16-bit one C0h-DFh.
constexpr uint32_t slave_first_port = 0x00;
constexpr uint32_t slave_port_count = 0x10;
constexpr uint32_t master_first_port = 0xC0;
constexpr uint32_t master_port_count = 0x20;
// Single mask, mode and flip-flop-clear ports of each controller.
constexpr uint32_t ports_mask[] = {0x0A, 0xD4};
// Index 0 is the first controller and index 1 the 16-bit one. kind_of_port checks these ports
// before the address and count ranges.
constexpr uint32_t ports_mode[] = {0x0B, 0xD6};
constexpr uint32_t ports_flip_flop[] = {0x0C, 0xD8};
// Page registers of channels 0-7.
constexpr uint32_t page_ports[8] = {0x87, 0x83, 0x81, 0x82, 0x8F, 0x8B, 0x89, 0x8A};

// In a single-mask write, bit 2 masks or unmasks, and the low two bits pick the channel within the
// controller.
constexpr uint8_t mask_bit = 0x04;

// The order matches by_kind in install, which is indexed by this value.
enum class port_kind_t { other, address, count, mask, mode, flip_flop };

port_kind_t kind_of_port(uint32_t port) {
    for (unsigned i = 0; i < 2; ++i) {
        if (port == ports_mask[i]) return port_kind_t::mask;
        if (port == ports_mode[i]) return port_kind_t::mode;
        if (port == ports_flip_flop[i]) return port_kind_t::flip_flop;
    }
    // Examples: 03h is odd, so it is a count port (channel 1). C6h has bit 1 set, so it is a count
    // port (channel 5). C1h is odd and falls through to other.
    if (port < 0x08) return (port & 1) ? port_kind_t::count : port_kind_t::address;
    // The 16-bit controller sits on even ports only.
    if (port >= 0xC0 && port < 0xD0 && (port & 1) == 0)
        return (port & 2) ? port_kind_t::count : port_kind_t::address;
    return port_kind_t::other;
}

// Any value written clears the flip-flop.
void flip_flop_write(dma_t& dma, uint32_t, uint8_t) {
    dma.clear_flip_flop();
}

// Splits 16-bit and 32-bit guest accesses into byte calls on consecutive ports.
template <auto read, auto write>
i386::io_handler_t callbacks() {
    return chipset::byte_ports_t<dma_t, read, write>::callbacks();
}

} // namespace

dma_t::dma_t(system_t* owner) : component_t(owner), log(owner->get_log_type("dma")) {}

void dma_t::install() {
    if (owner->config.osenv == osenv_t::fmtowns) return;
    system_t& m = *owner;
    using namespace chipset;
    // Every decoded port of another kind reads FFh and ignores writes.
    const i386::io_handler_t* other =
        m.claim_handler(this, callbacks<read_ones<dma_t>, write_ignored<dma_t>>());
    const i386::io_handler_t* address =
        m.claim_handler(this, callbacks<&dma_t::read_address, &dma_t::write_address>());
    const i386::io_handler_t* count =
        m.claim_handler(this, callbacks<&dma_t::read_count, &dma_t::write_count>());
    const i386::io_handler_t* mask = m.claim_handler(this, callbacks<read_ones<dma_t>, &dma_t::write_mask>());
    const i386::io_handler_t* mode = m.claim_handler(this, callbacks<read_ones<dma_t>, &dma_t::write_mode>());
    const i386::io_handler_t* flip_flop =
        m.claim_handler(this, callbacks<read_ones<dma_t>, flip_flop_write>());
    const i386::io_handler_t* page = m.claim_handler(this, callbacks<read_ones<dma_t>, &dma_t::write_page>());
    const i386::io_handler_t* by_kind[] = {other, address, count, mask, mode, flip_flop};
    for (uint32_t first : {slave_first_port, master_first_port}) {
        // A Tandy has no second controller: its sound chip answers at C0h-C7h.
        if (first == master_first_port && owner->tandy_sound) continue;
        const uint32_t n = first == slave_first_port ? slave_port_count : master_port_count;
        for (uint32_t port = first; port < first + n; ++port)
            m.map_ports(by_kind[unsigned(kind_of_port(port))], port);
    }
    // The page registers lie outside both controller ranges and are mapped on their own.
    for (uint32_t port : page_ports)
        m.map_ports(page, port);
}

unsigned dma_t::channel_of_port(uint32_t port) {
    // For example, 04h gives channel 2, and C8h gives 2 + 4 = 6. Only address and count ports are
    // meaningful here.
    return port < 0xC0 ? (port >> 1) & 3 : ((port >> 2) & 3) + 4;
}

void dma_t::attach(unsigned channel, dma_device_t* device) {
    channels[channel & 7].device = device;
}

uint32_t dma_t::guest_address(unsigned channel) const {
    const channel_t& c = channels[channel & 7];
    // The address register counts units within the page (it wraps without
    // carrying into the page): bytes on 0-3, words in 128 KB pages on 4-7.
    if (channel < 4) return uint32_t(c.page) << 16 | c.current_address;
    // Bit 0 of the page is dropped on word channels. Channel 5 with page 3 and address 10h gives
    // 20000h + 20h.
    return (uint32_t(c.page & 0x0E) << 16) + uint32_t(c.current_address) * 2;
}

dma_t::transfer_t dma_t::transfer(unsigned channel, uint8_t* buffer, uint32_t units) {
    channel_t& c = channels[channel & 7];
    transfer_t done;
    // A masked channel moves nothing and reports no terminal count.
    if (c.mask) return done;
    const uint32_t unit_size = (channel & 7) < 4 ? 1 : 2;
    const uint8_t type = c.mode & mode_type_mask;
    i386::i386_t& cpu = *owner->cpu;
    // The guest runs in real mode or without paging on the machines that have
    // this controller, where linear and physical addresses agree.
    while (done.units < units) {
        uint8_t* unit = buffer + size_t(done.units) * unit_size;
        const uint32_t address = guest_address(channel);
        if (type == mode_read_from_memory)
            cpu.read_linear(unit, address, unit_size);
        else if (type == mode_write_to_memory)
            cpu.write_linear(address, unit, unit_size);
        // (A verify transfer moves nothing but still counts.)
        c.current_address = uint16_t(c.current_address + ((c.mode & mode_decrement) ? -1 : 1));
        ++done.units;
        // The count is compared before it falls. A count of 2 moves three units, and the third
        // reaches terminal count.
        if (c.current_count-- == 0) {
            done.terminal_count = true;
            if (c.mode & mode_auto_init) {
                c.current_address = c.base_address;
                c.current_count = c.base_count;
            } else {
                // The decrement wrapped the count to FFFFh, so it is set back to 0.
                c.current_count = 0;
                c.mask = 1;
            }
            // Even with auto-initialise the call stops at the block's end, so a caller can see
            // each terminal count.
            break;
        }
    }
    return done;
}

void dma_t::write_pair(uint16_t& current, uint16_t& base, uint8_t value) {
    // Writing 34h and then 12h, from a cleared flip-flop, gives 1234h in both the current and the
    // base register.
    current = flip_flop ? uint16_t((current & 0x00FF) | (value << 8)) : uint16_t((current & 0xFF00) | value);
    base = current;
    flip_flop ^= 1;
}

// Two reads return the low byte and then the high byte.
uint8_t dma_t::read_flip(uint16_t value) {
    const uint8_t byte = flip_flop ? uint8_t(value >> 8) : uint8_t(value);
    flip_flop ^= 1;
    return byte;
}

uint8_t dma_t::read_address(uint32_t port) {
    return read_flip(channels[channel_of_port(port)].current_address);
}

void dma_t::write_address(uint32_t port, uint8_t value) {
    channel_t& c = channels[channel_of_port(port)];
    write_pair(c.current_address, c.base_address, value);
}

uint8_t dma_t::read_count(uint32_t port) {
    const unsigned channel = channel_of_port(port);
    channel_t& c = channels[channel];
    // Without a device attached, the count reads as 0.
    if (!c.device) return 0;
    // The device counts a whole block down when it starts it; the time its
    // transfer has left restores the units still playing.
    const int64_t remaining = int64_t(c.device->dma_transfer_end(channel) - owner->host->now());
    // A count still equal to its base starts from 0. For example, 1000 ticks left at 250 ticks per
    // unit adds 4.
    uint16_t v = c.current_count != c.base_count ? c.current_count : 0;
    if (remaining >= 0)
        v = uint16_t(v + uint16_t(uint64_t(remaining) / (c.ticks_per_unit ? c.ticks_per_unit : 1)));
    return read_flip(v);
}

void dma_t::write_count(uint32_t port, uint8_t value) {
    channel_t& c = channels[channel_of_port(port)];
    write_pair(c.current_count, c.base_count, value);
}

void dma_t::write_mask(uint32_t port, uint8_t value) {
    // The low two bits pick the channel. On D4h they pick channels 4-7, so 05h on 0Ah masks
    // channel 1.
    const unsigned channel = (value & 3) + (port >= 0xD4 ? 4 : 0);
    channel_t& c = channels[channel];
    const uint8_t was = c.mask;
    c.mask = (value & mask_bit) ? 1 : 0;
    // Only a change from masked to unmasked tells the device, which may start at once.
    if (was && !c.mask && c.device) c.device->dma_unmasked(channel);
}

void dma_t::write_mode(uint32_t port, uint8_t value) {
    // The whole byte is kept, channel bits included. D6h selects channels 4-7.
    channels[(value & 3) + (port >= 0xD6 ? 4 : 0)].mode = value;
}

void dma_t::write_page(uint32_t port, uint8_t value) {
    // Each page port belongs to exactly one channel in page_ports.
    for (unsigned channel = 0; channel < 8; ++channel)
        if (page_ports[channel] == port) channels[channel].page = value & 0x0F;
}
