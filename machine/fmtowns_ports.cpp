// The FM Towns machine's hardware face: the video RAM window at 80000000h, the
// sound devices, the ports programs touch and the two FM timers. Most ports
// are register sinks or constant answers; the ones that matter are the video
// RAM, the CRTC registers, the YM2612 and RF5C68, the CMOS and the FM status.
//
// Wide port accesses: unless a row says otherwise, a 16- or 32-bit access is
// two or four byte accesses to the same port, lowest byte first, and a read
// answers its byte in every lane (so an index latch keeps the last byte
// written). The CRTC data pair, the pads, the DMA register file and the CMOS
// spread a wide access over successive ports instead.
#include <cstring>

#include "audio/fm.h"
#include "audio/rf5c68.h"
#include "i386/byte_ports.h"
#include "machine/fmtowns.h"
#include "machine/system.h"

namespace {

using i386::wide_rule_t;

template <auto read, auto write, wide_rule_t reads = wide_rule_t::one_byte_repeated,
          wide_rule_t writes = wide_rule_t::same_port>
i386::io_handler_t row() {
    return i386::byte_ports_t<fmtowns_t, read, write, reads, writes>::callbacks();
}

template <uint8_t value>
uint8_t answer(fmtowns_t&, uint32_t) {
    return value;
}
void ignore(fmtowns_t&, uint32_t, uint8_t) {}

// --- DMA controller registers (A0h-AFh): four banks of sixteen bytes ---

void dma_write(fmtowns_t& t, uint32_t port, uint8_t value) {
    const uint32_t reg = port & 0x0F;
    // Register 1 selects the bank, and the byte lands in the bank it selects.
    if (reg == 1) t.dma_bank = value & 3;
    t.dma_registers[t.dma_bank][reg] = value;
}

// --- CRTC: index 440h, data 442h (low byte) and 443h (high byte) ---

uint8_t crtc_index_read(fmtowns_t& t, uint32_t) {
    return t.crtc_index;
}
void crtc_index_write(fmtowns_t& t, uint32_t, uint8_t value) {
    t.crtc_index = value;
}
uint8_t crtc_data_read(fmtowns_t& t, uint32_t port) {
    return uint8_t(t.crtc[t.crtc_index & 0x1F] >> (8 * (port & 1)));
}
void crtc_data_write(fmtowns_t& t, uint32_t port, uint8_t value) {
    uint16_t& reg = t.crtc[t.crtc_index & 0x1F];
    const unsigned shift = 8 * (port & 1);
    reg = uint16_t((reg & ~(0xFFu << shift)) | uint32_t(value) << shift);
    t.display_dirty = 1;
}

// --- CD-ROM: status 4C0h, command 4C2h, parameters 4C4h ---

uint8_t cd_status_read(fmtowns_t& t, uint32_t) {
    return t.cd_status;
}
void cd_command_write(fmtowns_t& t, uint32_t, uint8_t value) {
    // Only the status bit of a read command shows here; disc work is the
    // CD-ROM BIOS's.
    if ((value & 0x1F) == 0x02) t.cd_status |= 0x10;
    t.cd_parameters.clear();
}
void cd_parameter_write(fmtowns_t& t, uint32_t, uint8_t value) {
    if (t.cd_parameters.size() < fmtowns_t::cd_parameter_limit) t.cd_parameters.push_back(value);
}

// --- Pads (4D0h, 4D2h): the mouse buttons on pad 1, nothing pressed on pad 2 ---

uint8_t pad_read(fmtowns_t& t, uint32_t port) {
    return (port & 3) == 0 ? uint8_t((t.mouse_buttons << 4) ^ 0x7F) : uint8_t(0x7F);
}

// --- YM2612: status and bank-0 address 4D8h, data 4DAh/4DEh, bank-1 address 4DCh ---

uint8_t fm_status_read(fmtowns_t& t, uint32_t) {
    return t.fm_status;
}
void fm_address0_write(fmtowns_t& t, uint32_t, uint8_t value) {
    t.ym2612_latch = value;
}
void fm_address1_write(fmtowns_t& t, uint32_t, uint8_t value) {
    t.ym2612_latch = uint16_t(0x100 + value);
}
void fm_data_write(fmtowns_t& t, uint32_t, uint8_t value) {
    t.ym2612_write(t.ym2612_latch, value);
}
uint8_t sound_reason_read(fmtowns_t& t, uint32_t) {
    return (t.fm_status & 3) ? 1 : 0;
}

// --- CMOS (3000h-4FFFh): two ports per byte ---

uint8_t cmos_read(fmtowns_t& t, uint32_t port) {
    // A wide access near the end reaches ports past the CMOS: nothing there.
    if (port < fmtowns_t::cmos_first_port || port > fmtowns_t::cmos_last_port) return 0xFF;
    return t.cmos[(port - fmtowns_t::cmos_first_port) >> 1];
}
void cmos_write(fmtowns_t& t, uint32_t port, uint8_t value) {
    if (port < fmtowns_t::cmos_first_port || port > fmtowns_t::cmos_last_port) return;
    t.cmos[(port - fmtowns_t::cmos_first_port) >> 1] = value;
}

// --- Video RAM window ---
// Every byte is addressed AND 7FFFFh, so an access that runs past the end of
// the window wraps to its start instead of leaving the video RAM.

fmtowns_t& owner_of(i386::io_handler_t* record) {
    return *static_cast<fmtowns_t*>(record->context);
}

template <typename T>
T vram_read(i386::io_handler_t* record, uint32_t address) {
    const fmtowns_t& t = owner_of(record);
    const uint32_t offset = address & (fmtowns_t::vram_size - 1);
    T value = 0;
    if (offset + sizeof(T) <= fmtowns_t::vram_size) {
        std::memcpy(&value, t.vram.data() + offset, sizeof(T));
    } else {
        for (uint32_t k = 0; k < sizeof(T); ++k)
            value |= T(T(t.vram[(offset + k) & (fmtowns_t::vram_size - 1)]) << (8 * k));
    }
    return value;
}

template <typename T>
void vram_write(i386::io_handler_t* record, uint32_t address, T value) {
    fmtowns_t& t = owner_of(record);
    const uint32_t offset = address & (fmtowns_t::vram_size - 1);
    if (offset + sizeof(T) <= fmtowns_t::vram_size) {
        std::memcpy(t.vram.data() + offset, &value, sizeof(T));
    } else {
        for (uint32_t k = 0; k < sizeof(T); ++k)
            t.vram[(offset + k) & (fmtowns_t::vram_size - 1)] = uint8_t(value >> (8 * k));
    }
    t.display_dirty = 1;
}

i386::io_handler_t vram_record() {
    i386::io_handler_t r;
    r.read8 = vram_read<uint8_t>;
    r.read16 = vram_read<uint16_t>;
    r.read32 = vram_read<uint32_t>;
    r.write8 = vram_write<uint8_t>;
    r.write16 = vram_write<uint16_t>;
    r.write32 = vram_write<uint32_t>;
    return r;
}

// --- RF5C68: the chip's own handlers ---

rf5c68_t& pcm_of(i386::io_handler_t* record) {
    return *static_cast<rf5c68_t*>(record->context);
}

i386::io_handler_t pcm_record() {
    i386::io_handler_t r;
    r.read8 = [](i386::io_handler_t* h, uint32_t port) { return pcm_of(h).read8(port); };
    r.read16 = [](i386::io_handler_t* h, uint32_t port) { return pcm_of(h).read16(port); };
    r.read32 = [](i386::io_handler_t* h, uint32_t port) { return pcm_of(h).read32(port); };
    r.write8 = [](i386::io_handler_t* h, uint32_t port, uint8_t v) { pcm_of(h).write8(port, v); };
    r.write16 = [](i386::io_handler_t* h, uint32_t port, uint16_t v) { pcm_of(h).write16(port, v); };
    r.write32 = [](i386::io_handler_t* h, uint32_t port, uint32_t v) { pcm_of(h).write32(port, v); };
    return r;
}

// The YM2612's power-on programming: four global registers, then every
// channel of both banks keyed off with a plain voice.
struct channel_write_t {
    uint8_t reg; // before the channel offset
    uint8_t value;
};
constexpr channel_write_t channel_writes[] = {
    {0x30, 0x01}, {0x34, 0x0A}, {0x38, 0x02}, {0x3C, 0x01}, {0x40, 0x1E}, {0x44, 0x32}, {0x48, 0x7F},
    {0x4C, 0x7F}, {0x50, 0x9C}, {0x54, 0xDC}, {0x58, 0x9C}, {0x5C, 0xDC}, {0x60, 0x07}, {0x64, 0x03},
    {0x68, 0x14}, {0x6C, 0x08}, {0x70, 0x00}, {0x74, 0x03}, {0x78, 0x05}, {0x7C, 0x05}, {0x80, 0x55},
    {0x84, 0x45}, {0x88, 0x27}, {0x8C, 0xA7}, {0xB0, 0x04}, {0xB4, 0xC0}, {0x48, 0x05}, {0x4C, 0x00},
};

} // namespace

void fmtowns_t::ym2612_write(uint16_t reg, uint8_t value) {
    reg &= 0x1FF;
    ym2612_registers[reg] = value;
    const uint64_t event = uint64_t(reg) << 8 | value;
    if (ym2612_tap) ym2612_tap(event);
    if (ym2612) ym2612->post_event(event);
}

void fmtowns_t::fm_timer_expired(int timer) {
    fm_status |= uint8_t(1u << timer);
    // The sound interrupt is level-triggered: it stays requested until the
    // sound BIOS clears the status bits.
    machine.pic->set_irq_line(sound_irq, (fm_status & 3) != 0);
}

void fmtowns_t::install_io(i386::i386_t& cpu) {
    system_t& m = machine;
    // 1. The video RAM window.
    cpu.map_mmio(vram_base, vram_size, m.claim_handler(this, vram_record()));
    // 2. The RF5C68 at 4F0h-9EEh, except 5CAh (step 5).
    rf5c68 = std::make_unique<rf5c68_t>(*m.mixer);
    const i386::io_handler_t* pcm = m.claim_handler(rf5c68.get(), pcm_record());
    m.map_ports(pcm, 0x4F0, 0x5CA - 0x4F0);
    m.map_ports(pcm, 0x5CB, 0x9EF - 0x5CB);
    // 3. The YM2612 and its power-on programming.
    ym2612 = std::make_unique<fmtowns_generator_t>(*m.mixer);
    for (const channel_write_t& w : {channel_write_t{0x21, 0x00}, {0x2C, 0x80}, {0x2B, 0x00}, {0x27, 0x30}})
        ym2612_write(w.reg, w.value);
    constexpr uint8_t key_codes[6] = {0x00, 0x01, 0x02, 0x04, 0x05, 0x06};
    for (int channel = 0; channel < 6; ++channel) {
        const uint16_t bank = channel < 3 ? 0 : 0x100;
        const uint8_t c = uint8_t(channel % 3);
        ym2612_write(0x28, key_codes[channel]);
        for (const channel_write_t& w : channel_writes)
            ym2612_write(uint16_t(bank + w.reg + c), w.value);
    }
    // 4. The port table.
    m.map_ports(m.claim_handler(this, row<answer<0x00>, ignore>()), 0x20);
    m.map_ports(m.claim_handler(this, row<answer<0x01>, ignore>()), 0x31);
    m.map_ports(
        m.claim_handler(
            this,
            row<answer<0xFF>, dma_write, wide_rule_t::one_byte_repeated, wide_rule_t::successive_ports>()),
        0xA0, 16);
    m.map_ports(m.claim_handler(this, row<answer<0x80>, ignore>()), 0x404);
    m.map_ports(m.claim_handler(this, row<crtc_index_read, crtc_index_write>()), 0x440);
    m.map_ports(m.claim_handler(this, row<crtc_data_read, crtc_data_write, wide_rule_t::successive_ports,
                                          wide_rule_t::successive_ports>()),
                0x442, 2);
    m.map_ports(m.claim_handler(this, row<answer<0x00>, ignore>()), 0x480);
    m.map_ports(m.claim_handler(this, row<cd_status_read, ignore>()), 0x4C0);
    m.map_ports(m.claim_handler(this, row<answer<0xFF>, cd_command_write>()), 0x4C2);
    m.map_ports(m.claim_handler(this, row<answer<0xFF>, cd_parameter_write>()), 0x4C4);
    const i386::io_handler_t* pads =
        m.claim_handler(this, row<pad_read, ignore, wide_rule_t::successive_ports>());
    m.map_ports(pads, 0x4D0);
    m.map_ports(pads, 0x4D2);
    m.map_ports(m.claim_handler(this, row<fm_status_read, fm_address0_write>()), 0x4D8);
    const i386::io_handler_t* fm_data = m.claim_handler(this, row<answer<0xFF>, fm_data_write>());
    m.map_ports(fm_data, 0x4DA);
    m.map_ports(fm_data, 0x4DE);
    m.map_ports(m.claim_handler(this, row<answer<0xFF>, fm_address1_write>()), 0x4DC);
    m.map_ports(m.claim_handler(this, row<sound_reason_read, ignore>()), 0x4E9);
    // 5. Port 5CAh and the constant ports: all ones, writes ignored.
    const i386::io_handler_t* ones = m.claim_handler(this, row<answer<0xFF>, ignore>());
    m.map_ports(ones, 0x5CA);
    for (uint32_t port : {0xE51u, 0xE53u, 0xE55u, 0xE59u, 0xE5Bu, 0xE5Du, 0xE61u, 0xE63u, 0xE65u, 0xE69u,
                          0xE6Bu, 0xE6Du, 0xE70u, 0xE71u})
        m.map_ports(ones, port);
    // 6. The CMOS.
    m.map_ports(
        m.claim_handler(
            this, row<cmos_read, cmos_write, wide_rule_t::successive_ports, wide_rule_t::successive_ports>()),
        cmos_first_port, cmos_last_port - cmos_first_port + 1);
    // 7. The FM timers, idle until the sound BIOS arms them; one-shot.
    fm_timer_ids[0] = m.timers.add("fm-a", [this](timers_t::id_t, uint64_t) { fm_timer_expired(0); });
    fm_timer_ids[1] = m.timers.add("fm-b", [this](timers_t::id_t, uint64_t) { fm_timer_expired(1); });
}
