/*
 * Emulates an EGA, VGA or extended SVGA adapter: register files and the DAC answer the guest's
 * ports, and video memory is a vector of 32-bit words, one byte per plane. Guest accesses to
 * A0000h-BFFFFh reach one of four claimed handler records, chosen by select_window from sequencer
 * register 4 and the SVGA state, and chosen again when those registers change. A chained window
 * may instead be host memory, copied back into every fourth word by sync_vram before render or
 * vsync reads video memory. install must run before any window is mapped.
 */
#include "video/vga.h"

#include <algorithm>
#include <cstring>

#include "video/adapter_handlers.h"
#include "video/cga.h"
#include "video/fonts.h"
#include "video/guest_registers.h"

namespace {

constexpr uint32_t window_base = 0xA0000;
// The whole 128 KB range goes to the chosen handler; in_window then narrows it to what graphics
// register 6 maps.
constexpr uint32_t window_size = 0x20000;
constexpr uint32_t chain4_size = 0x10000; // the chained window mapped as RAM

// Bit i of a 4-bit plane set becomes FFh in byte i.
constexpr uint32_t expand(uint32_t planes) {
    uint32_t mask = 0;
    for (int i = 0; i < 4; ++i)
        if (planes & (1u << i)) mask |= 0xFFu << (8 * i);
    return mask;
}
// Indexed by a 4-bit plane set: plane_masks[5] = 00FF00FFh, so picking planes of a video memory
// word is one AND.
constexpr uint32_t plane_masks[16] = {expand(0),  expand(1),  expand(2),  expand(3), expand(4),  expand(5),
                                      expand(6),  expand(7),  expand(8),  expand(9), expand(10), expand(11),
                                      expand(12), expand(13), expand(14), expand(15)};
// Copies a byte into all four planes: rep(3Ch) = 3C3C3C3Ch.
constexpr uint32_t rep(uint8_t b) { return b * 0x01010101u; }

vga_t* owner_of(i386::io_handler_t* record) { return static_cast<vga_t*>(record->context); }

// Wider accesses are successive byte accesses, low byte first, each tested
// against the window on its own.
template <uint8_t (vga_t::*read)(uint32_t), void (vga_t::*write)(uint32_t, uint8_t)>
i386::io_handler_t window_callbacks() {
    return byte_memory_callbacks<vga_t, read, write>();
}

} // namespace

// --- Register files ----------------------------------------------------------------

vga_crtc_t::vga_crtc_t(vga_t& owner, video_frame_t& frame, log_type_t* log, int32_t kind)
    : indexed_registers_t(frame, kind == vga_kind_svga ? 112 : 25, "VGA.CRTC", log), owner(owner), kind(kind) {
    for (auto& r : registers) r.notify_mask = 0xFF;
    if (kind != vga_kind_svga) return;
    // The identification and configuration values of an S3 Trio64, written
    // while everything is still open; then only the lock register 38h of the
    // extended registers takes writes until a program unlocks the others.
    constexpr std::pair<uint8_t, uint8_t> identity[] = {{0x2D, 0x88}, {0x2E, 0x11}, {0x2F, 0x41}, {0x30, 0xE1},
                                                        {0x36, 0x1E}, {0x37, 0x00}, {0x40, 0x30}};
    for (auto [index, value] : identity) set(index, value);
    for (uint32_t i = 0x20; i <= 0x6F; ++i) registers[i].write_mask = i == 0x38 ? 0xFF : 0x00;
    // Reads of 22h, 24h and 26h are hooked, and on_read answers them from the latch and the
    // attribute flip-flop.
    for (uint32_t i : {0x22u, 0x24u, 0x26u}) registers[i].read_hook = 1;
}

void vga_crtc_t::on_write(uint8_t index, uint8_t, uint8_t) {
    if (index == 0x11) {
        // With protect bit 7 of 11h set, registers 00h-06h take no writes and register 07h only
        // bit 4, which line_compare reads as bit 8.
        const bool protect = registers[0x11].value & 0x80;
        for (int i = 0; i <= 6; ++i) registers[i].write_mask = protect ? 0x00 : 0xFF;
        registers[7].write_mask = protect ? 0x10 : 0xFF;
    } else if (kind == vga_kind_svga && (index == 0x38 || index == 0x39)) {
        // Register 38h unlocks when its bits 6 and 3 are set and bits 7 and 2 clear; then 31h-35h
        // and 39h take writes, 40h-6Fh also need a 39h key with high nibble Ah, and 36h-37h need
        // key A5h, 36h keeping its bits 0-1.
        const bool unlocked = (registers[0x38].value & 0xCC) == 0x48;
        const uint8_t key = registers[0x39].value;
        for (uint32_t i = 0x31; i <= 0x35; ++i) registers[i].write_mask = unlocked ? 0xFF : 0x00;
        registers[0x39].write_mask = unlocked ? 0xFF : 0x00;
        for (uint32_t i = 0x40; i <= 0x6F; ++i) registers[i].write_mask = unlocked && (key >> 4) == 0xA ? 0xFF : 0x00;
        registers[0x36].write_mask = unlocked && key == 0xA5 ? 0xFC : 0x00;
        registers[0x37].write_mask = unlocked && key == 0xA5 ? 0xFF : 0x00;
    }
    frame.mark_dirty();
}

uint8_t vga_crtc_t::on_read(uint8_t index, uint8_t) {
    switch (index) {
    // Graphics register 4 bits 0-1 pick the plane whose latch byte is returned: 2 gives bits
    // 16-23.
    case 0x22: return uint8_t(owner.latch >> (8 * (owner.graphics.get(4) & 3)));
    case 0x24:
    // Bit 7 set means the flip-flop is clear, so the next 3C0h write is taken as an index; bits
    // 0-4 are the attribute index.
    case 0x26: return uint8_t((owner.attribute_flip_flop ? 0x00 : 0x80) + (owner.attribute.index & 0x1F));
    default: return 0xFF;
    }
}

uint32_t vga_crtc_t::start_address() {
    // Example: 0Ch = 12h, 0Dh = 34h and, on SVGA, 69h = 01h give start address 11234h.
    uint32_t address = uint32_t(get(0x0C) << 8 | get(0x0D));
    if (kind == vga_kind_svga) address += uint32_t(get(0x69) & 0x3F) << 16;
    return address;
}

uint32_t vga_crtc_t::display_lines() {
    const uint8_t overflow = get(0x07);
    // Bit 8 comes from overflow bit 1, bit 9 from overflow bit 6 except on the EGA, bit 10 from
    // 5Eh bit 1. Example: 12h = 8Fh with overflow bit 1 set gives 18Fh + 1 = 400 lines.
    uint32_t lines = get(0x12) | ((overflow >> 1) & 1u) << 8;
    if (kind != vga_kind_ega) lines |= ((overflow >> 6) & 1u) << 9;
    if (kind == vga_kind_svga) lines |= ((get(0x5E) >> 1) & 1u) << 10;
    return lines + 1;
}

uint32_t vga_crtc_t::row_offset() {
    if (kind != vga_kind_svga) return get(0x13);
    const uint8_t mode = get(0x51);
    // SVGA row offsets take bits 8-9 from 51h bits 4-5 when either is set, else bit 8 from 43h bit
    // 2. Example: 13h = 40h, 51h = 10h gives 140h.
    if (mode & 0x30) return get(0x13) | ((mode >> 4) & 3u) << 8;
    return get(0x13) | ((get(0x43) >> 2) & 1u) << 8;
}

uint32_t vga_crtc_t::columns() {
    // Example: 01h = 4Fh gives 80 columns; SVGA adds 256 when 5Dh bit 1 is set.
    uint32_t columns = get(0x01) + 1u;
    if (kind == vga_kind_svga) columns += ((get(0x5D) >> 1) & 1u) << 8;
    return columns;
}

uint32_t vga_crtc_t::line_compare() {
    // Example: 18h = FFh with 07h bit 4 and 09h bit 6 set gives 3FFh, past the last line of a
    // 480-line picture, so no split shows.
    uint32_t value = get(0x18) | ((get(0x07) >> 4) & 1u) << 8;
    if (kind != vga_kind_ega) value |= ((get(0x09) >> 6) & 1u) << 9;
    return value;
}

vga_sequencer_t::vga_sequencer_t(vga_t& owner, video_frame_t& frame, log_type_t* log)
    : indexed_registers_t(frame, owner.kind == vga_kind_svga ? 29 : 5, "VGA.Seq", log), owner(owner) {
    // Only bits 2-3 of 04h and the plane bits of 02h are watched, the ones that decide which
    // window is mapped.
    registers[4].notify_mask = 0x0C;
    registers[2].notify_mask = 0x0F;
    if (owner.kind != vga_kind_svga) return;
    // 08h unlocks the extended registers 09h-1Ch.
    registers[8].notify_mask = 0x0F;
    for (uint32_t i = 0x09; i <= 0x1C; ++i) registers[i].write_mask = 0x00;
}

void vga_sequencer_t::on_write(uint8_t index, uint8_t, uint8_t) {
    switch (index) {
    // A memory mode write also leaves the banked window of an SVGA mode.
    case 4: owner.select_window(false); break;
    // A map mask change may turn the chained window into host memory or back; an SVGA window that
    // is already mapped stays mapped.
    case 2: owner.select_window(owner.window && owner.window == owner.svga_window); break;
    case 8: {
        // Low nibble 6 in register 08h opens 09h-1Ch; any other value closes them.
        const bool unlocked = (registers[8].value & 0x0F) == 6;
        for (uint32_t i = 0x09; i <= 0x1C; ++i) registers[i].write_mask = unlocked ? 0xFF : 0x00;
        break;
    }
    default: break;
    }
}

vga_graphics_t::vga_graphics_t(vga_t& owner, video_frame_t& frame, log_type_t* log)
    : indexed_registers_t(frame, 9, "VGA.GC", log), owner(owner) {
    registers[6].notify_mask = 0x0C;
}

void vga_graphics_t::on_write(uint8_t index, uint8_t, uint8_t) {
    if (index == 6) owner.select_window(owner.window && owner.window == owner.svga_window);
}

uint8_t vga_dac_t::read() {
    // 256 entries of three components make 768 bytes; reading past blue of entry 255 wraps to red
    // of entry 0.
    const uint8_t value = read_position < 768 ? palette[read_position] : 0xFF;
    read_position = uint16_t((read_position + 1) % 768);
    return value;
}

bool vga_dac_t::write(uint8_t value) {
    bool changed = false;
    if (write_position < 768 && palette[write_position] != value) {
        palette[write_position] = value;
        changed = true;
    }
    write_position = uint16_t((write_position + 1) % 768);
    return changed;
}

// --- The adapter -------------------------------------------------------------------

vga_t::vga_t(video_services_t& services, video_output_t& output, int32_t kind)
    : video_device_t(services, output), read_log(services.get_log_type("vga-read")),
      write_log(services.get_log_type("vga-write")), kind(kind),
      crtc(*this, output.frame, services.get_log_type("crtc"), kind),
      attribute(output.frame, 22, "VGA.Attr", services.get_log_type("vga-attr")),
      sequencer(*this, output.frame, services.get_log_type("vga-seq")),
      graphics(*this, output.frame, services.get_log_type("vga-gc")),
      vram(kind == vga_kind_svga ? svga_vram_words : vram_words, 0),
      bios(services, output, this,
           kind == vga_kind_ega    ? video_kind_ega
           : kind == vga_kind_svga ? video_kind_svga
                                   : video_kind_vga) {
    for (auto& r : attribute.registers) r.notify_mask = 0xFF;
}

vga_t::~vga_t() {
    if (!cpu_) return;
    // The host memory view goes first, then the window falls back to the unmapped-memory record.
    if (chain4_ram_) cpu_->free_linear_memory(window_base, chain4_size);
    cpu_->map_mmio(window_base, window_size, &cpu_->io_handlers[i386::record_unmapped_memory]);
    for (auto [port, saved] : saved_ports_) cpu_->port_map[port] = saved;
    for (i386::io_handler_t* record : records_) {
        // Each claimed record becomes a default record with only its owner set, so it no longer
        // holds this adapter's callbacks.
        i386::io_handler_t fresh;
        fresh.owner = cpu_;
        *record = fresh;
    }
}

void vga_t::vsync(bool begin) {
    if (begin) return;
    // Stores into a RAM window mark nothing: the end of retrace looks for them.
    if (sync_vram()) output.frame.mark_dirty();
    output.request_frame(false);
}

void vga_t::install(i386::i386_t& cpu) {
    using i386::io_handler_t;
    // Set first: select_window and the destructor do nothing while cpu_ is null.
    cpu_ = &cpu;
    auto claim = [&](const io_handler_t& callbacks) {
        io_handler_t* record = cpu.claim_io_handler(this, callbacks);
        if (record) records_.push_back(record);
        return record;
    };
    auto claim_port = [&](std::initializer_list<uint16_t> ports, const io_handler_t& callbacks) {
        io_handler_t* record = claim(callbacks);
        if (!record) return false;
        for (uint16_t port : ports) {
            // The previous port map entry is saved before the port is pointed at the record's
            // index in io_handlers.
            saved_ports_.emplace_back(port, cpu.port_map[port]);
            cpu.port_map[port] = uint8_t(record - cpu.io_handlers);
        }
        return true;
    };

    chain4_window = claim(window_callbacks<&vga_t::read_chain4, &vga_t::write_chain4>());
    odd_even_window = claim(window_callbacks<&vga_t::read_odd_even, &vga_t::write_odd_even>());
    planar_window = claim(window_callbacks<&vga_t::read_planar, &vga_t::write_planar>());
    svga_window = claim(window_callbacks<&vga_t::read_svga, &vga_t::write_svga>());
    // Without all four window records install stops here; those already claimed stay in records_
    // for the destructor.
    if (!chain4_window || !odd_even_window || !planar_window || !svga_window) return;

    if (kind == vga_kind_ega) {
        io_handler_t c;
        // The EGA's 3C0h only takes writes: each byte, low first, alternates between index and
        // data through the flip-flop.
        c.write8 = [](io_handler_t* r, uint32_t, uint8_t v) { owner_of(r)->write_attribute_flip_flop(v); };
        c.write16 = [](io_handler_t* r, uint32_t, uint16_t v) {
            for (int i = 0; i < 2; ++i) owner_of(r)->write_attribute_flip_flop(uint8_t(v >> (8 * i)));
        };
        c.write32 = [](io_handler_t* r, uint32_t, uint32_t v) {
            for (int i = 0; i < 4; ++i) owner_of(r)->write_attribute_flip_flop(uint8_t(v >> (8 * i)));
        };
        if (!claim_port({0x3C0}, c)) return;
    } else {
        attribute.install(cpu, 0x3C0, 0x3C1);
    }
    sequencer.install(cpu, 0x3C4, 0x3C5);
    graphics.install(cpu, 0x3CE, 0x3CF);
    crtc.install(cpu, 0x3D4, 0x3D5);
    // The monochrome CRTC ports reach the same register file.
    for (auto [mono, colour] : {std::pair<uint16_t, uint16_t>{0x3B4, 0x3D4}, {0x3B5, 0x3D5}}) {
        saved_ports_.emplace_back(mono, cpu.port_map[mono]);
        // The mono ports share the colour CRTC's record; their old entries are saved for the
        // destructor.
        cpu.port_map[mono] = cpu.port_map[colour];
    }

    if (kind == vga_kind_ega) {
        if (!claim_port({0x3C7, 0x3C8, 0x3C9}, io_handler_t{})) return;
    } else {
        io_handler_t read_index;
        // Ports take a colour number while the DAC position counts bytes, so colour 10h starts at
        // byte 48.
        read_index.write8 = [](io_handler_t* r, uint32_t, uint8_t v) { owner_of(r)->dac.read_position = uint16_t(v * 3); };
        read_index.write16 = [](io_handler_t* r, uint32_t, uint16_t v) {
            owner_of(r)->dac.read_position = uint16_t((v >> 8) * 3);
        };
        read_index.write32 = [](io_handler_t* r, uint32_t, uint32_t v) {
            owner_of(r)->dac.read_position = uint16_t((v >> 24) * 3);
        };
        if (!claim_port({0x3C7}, read_index)) return;

        io_handler_t write_index;
        write_index.write8 = [](io_handler_t* r, uint32_t, uint8_t v) {
            owner_of(r)->dac.write_position = uint16_t(v * 3);
        };
        // Index, then the high byte as the first data byte.
        write_index.write16 = [](io_handler_t* r, uint32_t, uint16_t v) {
            vga_t& vga = *owner_of(r);
            vga.dac.write_position = uint16_t((v & 0xFF) * 3);
            if (vga.dac.write(uint8_t(v >> 8))) vga.output.frame.mark_dirty();
        };
        write_index.write32 = [](io_handler_t* r, uint32_t, uint32_t v) {
            owner_of(r)->dac.write_position = uint16_t((v >> 24) * 3);
        };
        if (!claim_port({0x3C8}, write_index)) return;

        io_handler_t data;
        data.read8 = [](io_handler_t* r, uint32_t) { return owner_of(r)->dac.read(); };
        data.read16 = [](io_handler_t* r, uint32_t) {
            const uint8_t low = owner_of(r)->dac.read();
            return uint16_t(low | owner_of(r)->dac.read() << 8);
        };
        data.read32 = [](io_handler_t* r, uint32_t) {
            uint32_t value = 0;
            for (int i = 0; i < 4; ++i) value |= uint32_t(owner_of(r)->dac.read()) << (8 * i);
            return value;
        };
        data.write8 = [](io_handler_t* r, uint32_t, uint8_t v) {
            if (owner_of(r)->dac.write(v)) owner_of(r)->output.frame.mark_dirty();
        };
        data.write16 = [](io_handler_t* r, uint32_t, uint16_t v) {
            for (int i = 0; i < 2; ++i)
                if (owner_of(r)->dac.write(uint8_t(v >> (8 * i)))) owner_of(r)->output.frame.mark_dirty();
        };
        data.write32 = [](io_handler_t* r, uint32_t, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                if (owner_of(r)->dac.write(uint8_t(v >> (8 * i)))) owner_of(r)->output.frame.mark_dirty();
        };
        if (!claim_port({0x3C9}, data)) return;
    }

    io_handler_t misc;
    misc.read8 = [](io_handler_t*, uint32_t) { return uint8_t(0); };
    misc.read16 = [](io_handler_t*, uint32_t) { return uint16_t(0); };
    misc.read32 = [](io_handler_t*, uint32_t) { return uint32_t(0); };
    misc.write8 = [](io_handler_t* r, uint32_t, uint8_t v) { owner_of(r)->misc_output = v; };
    misc.write16 = [](io_handler_t* r, uint32_t, uint16_t v) { owner_of(r)->misc_output = uint8_t(v >> 8); };
    misc.write32 = [](io_handler_t* r, uint32_t, uint32_t v) { owner_of(r)->misc_output = uint8_t(v >> 24); };
    if (!claim_port({0x3C2}, misc)) return;

    io_handler_t status;
    status.read8 = [](io_handler_t* r, uint32_t) { return owner_of(r)->read_status(); };
    status.read16 = [](io_handler_t* r, uint32_t) {
        const uint8_t low = owner_of(r)->read_status();
        return uint16_t(low | owner_of(r)->read_status() << 8);
    };
    status.read32 = [](io_handler_t* r, uint32_t) {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= uint32_t(owner_of(r)->read_status()) << (8 * i);
        return value;
    };
    status.write8 = [](io_handler_t*, uint32_t, uint8_t) {};
    status.write16 = [](io_handler_t*, uint32_t, uint16_t) {};
    status.write32 = [](io_handler_t*, uint32_t, uint32_t) {};
    if (!claim_port({0x3BA, 0x3DA}, status)) return;

    cpu.write_linear8(0x487, 0x60);
    cpu.write_linear8(0x488, 0x00);
    if (kind != vga_kind_ega) cpu.write_linear8(0x489, 0x01);

    // The window is mapped for the current memory mode before the BIOS sets mode 03h with AX =
    // 0003h.
    select_window();
    guest_regs::set16(cpu, guest_regs::ax, 0x0003);
    bios.int10(cpu);
}

bool vga_t::chain4_is_plain_memory() {
    // Map select 1: A0000h-AFFFFh only, so no second view of the bytes
    // exists; with all four planes written and read a chained access is a
    // plain byte store or load.
    return cpu_ && !cpu_->flat && (sequencer.registers[2].value & 0x0F) == 0x0F &&
           ((graphics.registers[6].value >> 2) & 3) == 1;
}

void vga_t::select_window(bool svga) {
    const uint8_t mode = sequencer.registers[4].value;
    // SVGA first; then chain-4 (sequencer 04h bit 3, not on the EGA), planar (bit 2) and odd/even
    // last.
    i386::io_handler_t* choice = svga                                    ? svga_window
                                 : (kind != vga_kind_ega && (mode & 0x08)) ? chain4_window
                                 : (mode & 0x04)                         ? planar_window
                                                                         : odd_even_window;
    if (!cpu_ || !choice) return;
    const bool plain = choice == chain4_window && chain4_is_plain_memory();
    // Nothing to do when the same handler is mapped and the host memory view already matches what
    // this choice needs.
    if (choice == window && plain == (chain4_ram_ != nullptr)) return;
    if (chain4_ram_) {
        // Stores made into the host memory are copied back before it is freed, or they would be
        // lost.
        sync_vram();
        chain4_ram_ = nullptr;
        cpu_->free_linear_memory(window_base, chain4_size);
    }
    window = choice;
    cpu_->map_mmio(window_base, window_size, window);
    if (!plain) return;
    // Chained offset o is byte o mod 4 of word o AND FFFCh: every fourth
    // word, as four consecutive bytes.
    chain4_ram_ = cpu_->allocate_linear_memory(window_base, chain4_size);
    // Without host memory the handler is mapped again, and chained accesses keep going through
    // read_chain4 and write_chain4.
    if (!chain4_ram_) {
        cpu_->map_mmio(window_base, window_size, window);
        return;
    }
    // Example: host bytes 8-11 take planes 0-3 of word 8.
    for (uint32_t w = 0; w < chain4_size; w += 4) std::memcpy(chain4_ram_ + w, &vram[w], 4);
}

void vga_t::set_svga_mode(uint16_t width, uint16_t height, uint8_t bpp, bool clear) {
    // A host copy of the picture never sees half a mode change.
    std::lock_guard lock(output.frame.mutex);
    svga_width = width;
    svga_height = height;
    svga_bpp = bpp;
    bank_base[0] = bank_base[1] = 0;
    // The scan line length counts pixels and starts equal to the width; vesa_scan_line may change
    // it later.
    scanline_length = width;
    if (clear) {
        // Plain memory behind the window is left first, so nothing older
        // comes back from it.
        select_window(width != 0);
        std::fill(vram.begin(), vram.end(), 0u);
    }
    select_window(width != 0);
    output.frame.mark_dirty();
}

bool vga_t::sync_vram() {
    if (!chain4_ram_) return false;
    bool changed = false;
    for (uint32_t w = 0; w < chain4_size; w += 4) {
        uint32_t bytes;
        std::memcpy(&bytes, chain4_ram_ + w, 4);
        changed |= vram[w] != bytes;
        vram[w] = bytes;
    }
    return changed;
}

uint8_t vga_t::read_status() {
    // Reading status resets the flip-flop, so the next 3C0h write is an index.
    attribute_flip_flop = false;
    return output.retrace_poll() ? 0x09 : 0x00;
}

void vga_t::write_attribute_flip_flop(uint8_t value) {
    if (!attribute_flip_flop)
        attribute.index = value;
    else
        attribute.set(attribute.index, value);
    attribute_flip_flop = !attribute_flip_flop;
}

// --- Memory paths ------------------------------------------------------------------

bool vga_t::in_window(uint32_t address, uint32_t& offset) {
    // Map select 0 is 128 KB at A0000h, 1 is 64 KB at A0000h, 2 and 3 are 32 KB at B0000h and
    // B8000h.
    static constexpr uint32_t bases[4] = {0xA0000, 0xA0000, 0xB0000, 0xB8000};
    static constexpr uint32_t masks[4] = {0x1FFFF, 0xFFFF, 0x7FFF, 0x7FFF};
    const uint32_t map = (graphics.registers[6].value >> 2) & 3;
    if ((address & ~masks[map]) != bases[map]) return false;
    // Offsets stay below 10000h, so with map 0 both halves meet: B1234h gives offset 1234h, as
    // A1234h does.
    offset = address & masks[map] & 0xFFFF;
    return true;
}

uint8_t vga_t::read_byte(uint32_t address) {
    const uint8_t mode = sequencer.registers[4].value;
    if (kind != vga_kind_ega && (mode & 0x08)) return read_chain4(address);
    return (mode & 0x04) ? read_planar(address) : read_odd_even(address);
}

void vga_t::write_byte(uint32_t address, uint8_t value) {
    const uint8_t mode = sequencer.registers[4].value;
    if (kind != vga_kind_ega && (mode & 0x08)) return write_chain4(address, value);
    return (mode & 0x04) ? write_planar(address, value) : write_odd_even(address, value);
}

uint8_t vga_t::read_chain4(uint32_t address) {
    uint32_t offset;
    if (!in_window(address, offset)) return 0xFF;
    const uint32_t plane = offset & 3;
    // A plane outside the map mask reads as 0. Example: offset 6 is plane 2 of word 4.
    const uint32_t m = plane_masks[sequencer.registers[2].value & (1u << plane)];
    return uint8_t((vram[offset & 0xFFFC] & m) >> (8 * plane));
}

void vga_t::write_chain4(uint32_t address, uint8_t value) {
    uint32_t offset;
    if (!in_window(address, offset)) return;
    output.frame.mark_dirty();
    const uint32_t m = plane_masks[sequencer.registers[2].value & (1u << (offset & 3))];
    uint32_t& word = vram[offset & 0xFFFC];
    word = (rep(value) & m) | (word & ~m);
}

uint8_t vga_t::read_odd_even(uint32_t address) {
    uint32_t offset;
    if (!in_window(address, offset)) return 0xFF;
    // Even offsets reach planes 0 and 2, odd ones planes 1 and 3 of word offset / 2, each only if
    // the map mask enables it; the enabled bytes are ORed.
    const uint32_t x = vram[offset >> 1] & plane_masks[sequencer.registers[2].value & (0x5u << (offset & 1))];
    return uint8_t(x | x >> 8 | x >> 16 | x >> 24);
}

void vga_t::write_odd_even(uint32_t address, uint8_t value) {
    uint32_t offset;
    if (!in_window(address, offset)) return;
    output.frame.mark_dirty();
    const uint32_t m = plane_masks[sequencer.registers[2].value & (0x5u << (offset & 1))];
    uint32_t& word = vram[offset >> 1];
    word = (rep(value) & m) | (word & ~m);
}

uint8_t vga_t::read_planar(uint32_t address) {
    uint32_t offset;
    if (!in_window(address, offset)) return 0xFF;
    // Every planar read loads the latch, which write mode 1 and the logical operations use.
    latch = vram[offset];
    const auto& gc = graphics.registers;
    if (gc[5].value & 0x08) {
        // Read mode 1: x holds bits where a plane kept by register 7 differs from colour compare
        // register 2; inverted, it is 1 where all kept planes match, and register 7 = 0 gives FFh.
        const uint32_t x = plane_masks[gc[7].value & 0x0F] & (plane_masks[gc[2].value & 0x0F] ^ latch);
        return uint8_t(~(x | x >> 8 | x >> 16 | x >> 24));
    }
    // Read mode 0: the byte of the plane named by register 4 bits 0-1.
    return uint8_t(latch >> (8 * (gc[4].value & 3)));
}

uint8_t vga_t::read_svga(uint32_t address) {
    // Address bit 16 picks window A (A0000h) or B (B0000h); its bank base plus the low 16 bits,
    // masked, is the byte. Example: bank_base[1] = 30000h and B0010h give byte 30010h.
    const uint32_t b = (bank_base[(address >> 16) & 1] + (address & 0xFFFF)) & (uint32_t(vram.size()) * 4 - 1);
    return vram_bytes()[b];
}

void vga_t::write_svga(uint32_t address, uint8_t value) {
    output.frame.mark_dirty();
    const uint32_t b = (bank_base[(address >> 16) & 1] + (address & 0xFFFF)) & (uint32_t(vram.size()) * 4 - 1);
    vram_bytes()[b] = value;
}

void vga_t::write_planar(uint32_t address, uint8_t value) {
    uint32_t offset;
    if (!in_window(address, offset)) return;
    output.frame.mark_dirty();
    const auto& gc = graphics.registers;
    const uint32_t map = plane_masks[sequencer.registers[2].value & 0x0F];
    uint32_t& word = vram[offset];
    const uint32_t rotate = gc[3].value & 7;
    // Rotates right by register 3 bits 0-2: rotation 3 turns 81h into 30h; rotation 0 leaves the
    // byte.
    const uint8_t r = uint8_t((value >> rotate) | (value << ((8 - rotate) & 7)));
    uint32_t h = 0;
    uint32_t m = 0;
    switch (gc[5].value & 3) {
    case 0: {
        // Write mode 0: planes enabled in register 1 take register 0's set/reset bits as all ones
        // or zeros, the others the rotated byte; register 8 is the bit mask.
        const uint32_t e = plane_masks[gc[1].value & 0x0F];
        h = (e & plane_masks[gc[0].value & 0x0F]) | (rep(r) & ~e);
        m = rep(gc[8].value);
        break;
    }
    case 1:
        // Write mode 1: the latched planes are stored unchanged, with no bit mask or logical
        // operation.
        word = (latch & map) | (word & ~map);
        return;
    case 2:
        // Write mode 2: the low four bits of the unrotated byte pick each plane's all-ones or
        // all-zeros value.
        h = plane_masks[value & 0x0F];
        m = rep(gc[8].value);
        break;
    default:
        // Write mode 3: the set/reset colour, with the rotated byte ANDed into the bit mask.
        h = plane_masks[gc[0].value & 0x0F];
        m = rep(r) & rep(gc[8].value);
        break;
    }
    uint32_t result = 0;
    switch ((gc[3].value >> 3) & 3) {
    // Register 3 bits 3-4 choose replace, AND, OR or XOR with the latch; where the bit mask is 0
    // each of them leaves the latch bit.
    case 0: result = (h & m) | (latch & ~m); break;
    case 1: result = (h | ~m) & latch; break;
    case 2: result = (h & m) | latch; break;
    default: result = (h & m) ^ latch; break;
    }
    word = (result & map) | (word & ~map);
}

// --- Rendering ---------------------------------------------------------------------

void vga_t::update_palette(video_frame_t& frame, uint32_t count) {
    if (kind == vga_kind_ega) {
        // The 350-line modes (negative vertical sync) switch the monitor to
        // six colour bits, rgbRGB (14h is brown); at 200 lines it reads bit 4
        // as the intensity of a CGA monitor.
        const bool six_bit = misc_output & 0x80;
        for (uint32_t i = 0; i < std::min(count, 16u); ++i) {
            const uint8_t p = attribute.get(i);
            if (six_bit) {
                auto level = [p](int primary, int secondary) {
                    // Each gun gets AAh from its primary bit and 55h from its secondary: 14h sets
                    // red bit 2 and green's secondary bit 4, giving AA5500h.
                    return uint32_t(0xAA * ((p >> primary) & 1) + 0x55 * ((p >> secondary) & 1));
                };
                frame.set_colour(uint8_t(i), level(2, 5) << 16 | level(1, 4) << 8 | level(0, 3));
            } else {
                // Bits 0-2 are the colour and bit 4 the intensity: 14h gives RGBI 12.
                frame.set_colour(uint8_t(i), rgbi_palette[(p & 7) | ((p >> 1) & 8)]);
            }
        }
        return;
    }
    const uint8_t cs = attribute.get(0x14);
    const uint8_t mc = attribute.get(0x10);
    // Colour select bits 2-3 become DAC index bits 6-7; with mode control bit 7, bits 0-1 fill
    // index bits 4-5 and only a palette register's low nibble is kept. Example: 14h = 05h and a
    // register holding 3Ah give DAC entry 5Ah.
    uint32_t high = (cs & 0x0Cu) << 4;
    uint32_t mask = 0x3F;
    if (mc & 0x80) {
        high |= (cs & 3u) << 4;
        mask = 0x0F;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // 256-colour pictures use the pixel value as the DAC index, skipping the attribute
        // palette.
        const uint32_t e = count > 16 ? i : ((attribute.get(i) & mask) | high);
        // Six DAC bits become eight by repeating the top two: 3Fh gives FFh, 20h gives 82h.
        auto widen = [](uint8_t v) { return uint32_t(((v & 0x3F) << 2) | ((v & 0x3F) >> 4)); };
        frame.set_colour(uint8_t(i), widen(dac.palette[3 * e]) << 16 | widen(dac.palette[3 * e + 1]) << 8 |
                                         widen(dac.palette[3 * e + 2]));
    }
}

// Returns an address shift: 2 for doubleword mode (CRTC 14h bit 6, not on the EGA), 0 for byte
// mode (17h bit 6), else 1; addresses step by 1 << shift.
uint32_t vga_t::address_step() {
    if (kind != vga_kind_ega && (crtc.get(0x14) & 0x40)) return 2;
    return (crtc.get(0x17) & 0x40) ? 0 : 1;
}

bool vga_t::render(video_frame_t& frame) {
    // The host memory view is copied back first so chained stores since the last vsync appear.
    sync_vram();
    // All three SVGA values set means set_svga_mode is in force, and the standard registers are
    // ignored.
    if (svga_width && svga_height && svga_bpp) return render_svga(frame);
    const bool graphic = attribute.get(0x10) & 1;
    const uint32_t char_width = (sequencer.get(1) & 1) ? 8 : 9;
    const uint32_t char_height = (crtc.get(9) & 0x1Fu) + 1;
    const uint32_t columns = crtc.columns();
    uint32_t width = columns * char_width;
    uint32_t lines = crtc.display_lines();
    bool colour256 = false;
    if (kind != vga_kind_ega) {
        if (crtc.get(9) & 0x80) lines >>= 1;
        // Attribute 10h bit 6 pairs dots into 256-colour pixels. Example: 80 columns of 8 dots and
        // 400 display lines without line doubling give 320 x 200.
        if (attribute.get(0x10) & 0x40) {
            width >>= 1;
            lines >>= 1;
            colour256 = true;
        }
    }
    // Empty or oversized pictures return true without touching the frame.
    if (width == 0 || lines == 0 || width > 0xFFFF || lines > 0xFFFF) return true;
    if (!graphic) {
        frame.set_format(uint16_t(width), uint16_t(lines), 4);
        const uint32_t doubled = kind != vga_kind_ega && (crtc.get(9) & 0x80) ? 2 : 1;
        // The split counts frame rows, so doubled scan lines halve the line compare: 3FFh becomes
        // 511 + 1 = 512.
        render_text(frame, columns, char_width, char_height, crtc.line_compare() / doubled + 1);
        return true;
    }
    const uint8_t planes = attribute.get(0x12) & 0x0F;
    // Colour plane enable 12h sets the value width outside 256 colours: one plane is 1 bit, planes
    // 0-1 are 2 bits, anything else 4.
    const uint8_t format = colour256 ? 8 : planes == 1 ? 1 : planes == 3 ? 2 : 4;
    frame.set_format(uint16_t(width), uint16_t(lines), format);
    // The split screen: scan lines after the line compare value show video
    // memory from address 0. Frame rows count scanned lines in groups when
    // lines are scanned twice.
    uint32_t scan_lines_per_row = 1;
    if (kind != vga_kind_ega) {
        if (crtc.get(9) & 0x80) scan_lines_per_row *= 2;
        if (colour256) scan_lines_per_row *= 2;
    }
    const uint32_t split_row = crtc.line_compare() / scan_lines_per_row + 1;
    if (colour256)
        render_256(frame, width, lines, split_row);
    else if (crtc.get(0x17) & 1)
        render_planar(frame, width, lines, split_row);
    else if (format == 2)
        render_cga2(frame, width, lines, split_row);
    else
        render_cga1(frame, width, lines, split_row);
    return true;
}

// Offsets count video memory words: 4000h per map, plus 2000h when map bit 2 is set (not on the
// EGA). Map 5 gives 6000h.
uint32_t vga_t::font_map_offset(uint8_t map) const {
    if (kind == vga_kind_ega) return (map & 3u) * 0x4000;
    return (map & 3u) * 0x4000 + ((map >> 2) & 1u) * 0x2000;
}

void vga_t::load_font(uint8_t map, const uint8_t* glyphs, uint32_t height, uint32_t first, uint32_t count) {
    // Each character has 32 line slots, so taller glyphs are cut to 32 lines.
    height = std::min<uint32_t>(height, 32);
    const uint32_t base = font_map_offset(map);
    uint8_t* bytes = vram_bytes();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = base + ((first + i) & 0xFF) * 32;
        for (uint32_t j = 0; j < height; ++j)
            bytes[(((at + j) & vram_mask()) << 2) | 2] = glyphs[i * height + j];
    }
    output.frame.mark_dirty();
}

void vga_t::render_text(video_frame_t& frame, uint32_t columns, uint32_t char_width, uint32_t char_height,
                        uint32_t split_line) {
    update_palette(frame, 16);
    const uint32_t start = crtc.start_address();
    const bool line_graphics = attribute.get(0x10) & 0x04;
    const uint8_t map_select = sequencer.get(3);
    // Map A comes from sequencer 03h bits 5 and 3-2, map B from bits 4 and 1-0. Example: 03h = 04h
    // gives map A 1 (4000h) and map B 0.
    const uint32_t map_a = font_map_offset(uint8_t(((map_select >> 3) & 4) | ((map_select >> 2) & 3)));
    const uint32_t map_b = font_map_offset(uint8_t(((map_select >> 2) & 4) | (map_select & 3)));
    const uint8_t* bytes = vram_bytes();
    // Only whole character rows are drawn: 400 lines of 16-line cells give 25 rows.
    const uint32_t rows = frame.height / char_height;
    for (uint32_t y = 0; y < rows * char_height; ++y) {
        // The row scan counter starts again at the split line.
        const bool lower = y >= split_line;
        const uint32_t line = lower ? y - split_line : y;
        const uint32_t r = line / char_height, j = line % char_height;
        const uint32_t row_start = (lower ? 0 : start) + r * columns;
        uint8_t* out = frame.row_bytes(int(y));
        for (uint32_t c = 0; c < columns; ++c, out += char_width) {
            // A word holds the character in its low byte and the attribute in the next one.
            const uint32_t cell = vram[(row_start + c) & vram_mask()];
            const uint8_t ch = uint8_t(cell);
            const uint8_t at = uint8_t(cell >> 8);
            const uint8_t fg = at & 0x0F;
            const uint8_t bg = at >> 4;
            const bool repeat = line_graphics && (ch & 0xE0) == 0xC0;
            // Attribute bit 3 picks map A, besides being part of the foreground value.
            const uint32_t glyph_line = ((at & 0x08) ? map_a : map_b) + ch * 32u + j;
            uint32_t g = j < 32 ? bytes[((glyph_line & vram_mask()) << 2) | 2] : 0;
            for (uint32_t k = 0; k < char_width; ++k) {
                out[k] = (g & 0x80) ? fg : bg;
                g = ((g << 1) | (repeat ? (g >> 7) & 1 : 0)) & 0xFF;
            }
        }
    }
}

void vga_t::render_planar(video_frame_t& frame, uint32_t width, uint32_t lines, uint32_t split_row) {
    update_palette(frame, 16);
    const uint32_t start = crtc.start_address();
    const uint32_t s = address_step();
    // Example: row offset 28h in byte mode gives 80 words per line, one word per 8 pixels.
    const uint32_t pitch = crtc.row_offset() << (s + 1);
    const uint32_t words = ((width - 1) >> 3) + 1;
    for (uint32_t y = 0; y < lines; ++y) {
        // Addresses wrap at 64K words; below the split, lines count again from address 0.
        uint32_t address = (y < split_row ? start + pitch * y : pitch * (y - split_row)) & 0xFFFF;
        uint8_t* out = frame.row_bytes(int(y));
        for (uint32_t w = 0; w < words; ++w, address += 1u << s) {
            const uint32_t v = vram[address & vram_mask()];
            for (uint32_t k = 0; k < 8 && w * 8 + k < width; ++k) {
                const uint32_t bit = 7 - k;
                // Plane k gives bit k of the pixel, the leftmost pixel in bit 7 of each plane:
                // word 80808080h starts with value 15.
                out[w * 8 + k] = uint8_t(((v >> bit) & 1) | ((v >> (bit + 8 - 1)) & 2) | ((v >> (bit + 16 - 2)) & 4) |
                                         ((v >> (bit + 24 - 3)) & 8));
            }
        }
    }
}

void vga_t::render_256(video_frame_t& frame, uint32_t width, uint32_t lines, uint32_t split_row) {
    update_palette(frame, 256);
    const uint32_t start = crtc.start_address();
    const uint32_t s = address_step();
    const uint32_t h = 1u << s;
    // Each word holds four pixels, plane k the k-th. Example: 320 pixels in doubleword mode with
    // row offset 28h give pitch 140h and 80 words stepped by 4.
    const uint32_t pitch = crtc.row_offset() << (s + 1);
    const uint32_t words = ((width - 1) >> 2) + 1;
    for (uint32_t y = 0; y < lines; ++y) {
        uint32_t address = (y < split_row ? h * start + pitch * y : pitch * (y - split_row)) & 0xFFFF;
        uint8_t* out = frame.row_bytes(int(y));
        for (uint32_t w = 0; w < words; ++w, address += h) {
            const uint32_t v = vram[address & vram_mask()];
            for (uint32_t k = 0; k < 4 && w * 4 + k < width; ++k) out[w * 4 + k] = uint8_t(v >> (8 * k));
        }
    }
}

// The CGA's interleaved layout through odd/even memory: picture row y lies in
// 8 KB bank y mod banks (4,096 words apart), the character start address adds
// words, and each word holds the CGA's even byte in plane 0 and its odd byte
// in plane 1, four 2-bit pixels each, leftmost in the high bits.
void vga_t::render_cga2(video_frame_t& frame, uint32_t width, uint32_t lines, uint32_t split_row) {
    update_palette(frame, 4);
    const uint32_t start = crtc.start_address();
    const uint32_t pitch = crtc.row_offset() << (address_step() + 1);
    const uint32_t banks = std::max(1u, (width * lines / 4 + 0x1FFF) >> 13);
    const uint32_t words = ((width - 1) >> 3) + 1;
    for (uint32_t y = 0; y < lines; ++y) {
        // Below the split the picture starts again at address 0, row 0.
        const uint32_t row = y < split_row ? y : y - split_row;
        uint32_t address =
            (y < split_row ? start : 0) + ((pitch * (row / banks)) >> 1) + (row % banks) * 0x1000;
        uint8_t* out = frame.row_bytes(int(y));
        for (uint32_t w = 0; w < words; ++w, ++address) {
            const uint32_t v = vram[address & vram_mask()];
            // Swapping puts plane 0, the even byte, in the high half so the leftmost pixels come
            // out first.
            const uint32_t bytes = (v & 0xFF) << 8 | ((v >> 8) & 0xFF);
            for (uint32_t k = 0; k < 8 && w * 8 + k < width; ++k) out[w * 8 + k] = uint8_t((bytes >> (14 - 2 * k)) & 3);
        }
    }
}

// The CGA's 640-dot layout through planar memory: row y lies in plane 0 of
// the words from (y mod banks) * 2000h + (y / banks) * pitch, plus the start
// address; eight pixels per byte, leftmost in bit 7.
void vga_t::render_cga1(video_frame_t& frame, uint32_t width, uint32_t lines, uint32_t split_row) {
    update_palette(frame, 2);
    const uint32_t start = crtc.start_address();
    const uint32_t pitch = crtc.row_offset() << (address_step() + 1);
    const uint32_t banks = std::max(1u, (width * lines / 8 + 0x1FFF) >> 13);
    const uint32_t words = ((width - 1) >> 3) + 1;
    for (uint32_t y = 0; y < lines; ++y) {
        const uint32_t row = y < split_row ? y : y - split_row;
        uint32_t address = (y < split_row ? start : 0) + pitch * (row / banks) + (row % banks) * 0x2000;
        uint8_t* out = frame.row_bytes(int(y));
        for (uint32_t w = 0; w < words; ++w, ++address) {
            const uint32_t v = vram[address & vram_mask()];
            for (uint32_t k = 0; k < 8 && w * 8 + k < width; ++k) out[w * 8 + k] = uint8_t((v >> (7 - k)) & 1);
        }
    }
}

// SVGA pictures: rows of `scanline_length` pixels from the start address, in
// the byte view of video memory (wrapping at its end).
bool vga_t::render_svga(video_frame_t& frame) {
    // Frame formats: up to 8 bits kept, 15 and 16 shown as 15, deeper as 32.
    const uint8_t format = svga_bpp <= 8 ? svga_bpp : svga_bpp <= 16 ? 15 : 32;
    frame.set_format(svga_width, svga_height, format);
    const uint32_t start = crtc.start_address();
    const uint32_t length = scanline_length;
    const uint32_t mask = uint32_t(vram.size()) * 4 - 1;
    const uint8_t* bytes = vram_bytes();
    auto byte = [&](uint32_t b) { return bytes[b & mask]; };
    auto word = [&](uint32_t b) { return uint16_t(byte(b) | byte(b + 1) << 8); };
    switch (svga_bpp) {
    case 4:
        update_palette(frame, 16);
        for (uint32_t y = 0; y < svga_height; ++y) {
            // Two pixels per byte, the left one in the high nibble; the line length in pixels is
            // halved into bytes.
            const uint32_t row = start + ((y * length) >> 1);
            uint8_t* out = frame.row_bytes(int(y));
            for (uint32_t x = 0; x < svga_width; ++x) {
                const uint8_t v = byte(row + x / 2);
                out[x] = (x & 1) ? v & 0x0F : v >> 4;
            }
        }
        return true;
    case 8:
        update_palette(frame, 256);
        for (uint32_t y = 0; y < svga_height; ++y) {
            const uint32_t row = start + y * length;
            uint8_t* out = frame.row_bytes(int(y));
            for (uint32_t x = 0; x < svga_width; ++x) out[x] = byte(row + x);
        }
        return true;
    case 15:
    case 16:
        for (uint32_t y = 0; y < svga_height; ++y) {
            const uint32_t row = start + 2 * y * length;
            uint8_t* out = frame.row_bytes(int(y));
            for (uint32_t x = 0; x < svga_width; ++x) {
                uint16_t v = word(row + 2 * x);
                // 5:6:5 shown as x:5:5:5, the lowest green bit dropped.
                if (svga_bpp == 16) v = uint16_t(((v >> 1) & 0x7FE0) | (v & 0x1F));
                // Example: at 16 bits, full red F800h becomes 7C00h.
                store_pixel<uint16_t>(out, x, v);
            }
        }
        return true;
    case 24:
        for (uint32_t y = 0; y < svga_height; ++y) {
            const uint32_t row = start + 3 * y * length;
            uint8_t* out = frame.row_bytes(int(y));
            for (uint32_t x = 0; x < svga_width; ++x) {
                const uint32_t b = row + 3 * x;
                store_pixel<uint32_t>(out, x, uint32_t(byte(b)) << 16 | uint32_t(byte(b + 1)) << 8 | byte(b + 2));
            }
        }
        return true;
    // Depths other than 4, 8, 15, 16 and 24 return false with the frame's format already changed.
    default: return false;
    }
}
