// The VESA BIOS extension (version 2.0) of the SVGA kind: controller and mode
// information, mode set, current mode, the two banked windows and the logical
// scan line. It programs no VGA registers: a VESA mode is the SVGA state of the
// adapter (size, depth, scan line length, bank offsets), which its banked
// window and renderer read.
//
// Widths and depths that reach a division come from the mode table and from the
// guest; a zero picture size or scan line would divide by zero, so every such
// call fails with AX = 014Fh instead and changes nothing.
#include <algorithm>
#include <mutex>

#include "video/guest_registers.h"
#include "video/output.h"
#include "video/vga.h"
#include "video/video_bios.h"

using namespace guest_regs;

namespace {

constexpr uint16_t vesa_ok = 0x004F;
constexpr uint16_t vesa_failed = 0x014F;
constexpr uint16_t vesa_first_mode = 0x100;
constexpr uint16_t vesa_last_mode = 0x11B;
constexpr uint32_t vesa_memory = 0x400000; // 4 MB
constexpr uint32_t info_block_size = 256;

// The record of a VESA mode number; null outside the table or for a mode
// whose record is empty (108h-10Ch), which has no picture to describe.
const video_mode_info_t* vesa_record(uint16_t mode) {
    if (mode < vesa_first_mode || mode > vesa_last_mode) return nullptr;
    const video_mode_info_t& record = video_modes[mode - 0xE0];
    if (record.width == 0 || record.height == 0 || record.bits_per_pixel == 0) return nullptr;
    return &record;
}

// Bits per pixel as the extension reports and counts them: 15 as 16, deeper
// modes as 24.
uint32_t reported_bits(uint8_t stored) {
    return stored == 15 ? 16 : stored > 16 ? 24 : stored;
}

// The guest's buffer at ES:DI.
uint32_t buffer_address(const i386::i386_t& cpu) {
    return cpu.segs[i386::seg_es].base + get16(cpu, di);
}

void put16(i386::i386_t& cpu, uint32_t address, uint16_t value) {
    cpu.write_linear16(address, value);
}

void put_far_pointer(i386::i386_t& cpu, uint32_t address, uint16_t segment, uint16_t offset) {
    cpu.write_linear16(address, offset);
    cpu.write_linear16(address + 2, segment);
}

} // namespace

void video_bios_t::vesa(i386::i386_t& cpu) {
    const uint8_t al = low(cpu, ax);
    switch (al) {
    case 0x00: vesa_controller_info(cpu); return;
    case 0x01: vesa_mode_info(cpu); return;
    case 0x02: set_vesa_mode(cpu); return;
    case 0x03: {
        const uint8_t mode = cpu.read_linear8(bda::video_mode);
        set16(cpu, bx, mode < 0x20 ? mode : uint16_t(mode + 0xE0));
        set16(cpu, ax, vesa_ok);
        return;
    }
    case 0x05: {
        // Two windows: A0000h-AFFFFh and B0000h-BFFFFh; no other exists.
        const uint8_t window = low(cpu, bx);
        if (window > 1 || !vga) {
            set16(cpu, ax, vesa_failed);
            return;
        }
        if (high(cpu, bx) == 0) {
            vga->bank_base[window] = uint32_t(get16(cpu, dx)) << 16;
        } else {
            set16(cpu, dx, uint16_t(vga->bank_base[window] >> 16));
        }
        set16(cpu, ax, vesa_ok);
        return;
    }
    case 0x06: vesa_scan_line(cpu); return;
    case 0x08:
        // The DAC is six bits wide and cannot be switched: both the set
        // (BL=00h) and the get (BL=01h) report its width.
        if (low(cpu, bx) > 1) {
            set16(cpu, ax, vesa_failed);
            return;
        }
        set_high(cpu, bx, 6);
        set16(cpu, ax, vesa_ok);
        return;
    default:
        // Functions this extension does not offer fail as the standard
        // says a supported but failed call does, and the program goes on.
        if (!unknown_vesa_logged[al] && log->level >= 1)
            services.printf("INT 10h: VESA function %02Xh is not offered; answered 014Fh\n", al);
        unknown_vesa_logged[al] = true;
        set16(cpu, ax, vesa_failed);
        return;
    }
}

void video_bios_t::vesa_controller_info(i386::i386_t& cpu) {
    const uint32_t block = buffer_address(cpu);
    cpu.fill_linear(block, 0, info_block_size);
    cpu.write_linear(block, "VESA", 4);
    put16(cpu, block + 4, 0x0200);
    put_far_pointer(cpu, block + 6, video_rom_base >> 4, video_rom_oem_string);
    cpu.write_linear32(block + 10, 0x00000000); // a fixed 6-bit DAC
    put_far_pointer(cpu, block + 14, video_rom_base >> 4, video_rom_mode_list);
    put16(cpu, block + 18, uint16_t(vesa_memory >> 16));
    set16(cpu, ax, vesa_ok);
}

void video_bios_t::vesa_mode_info(i386::i386_t& cpu) {
    const video_mode_info_t* record = vesa_record(get16(cpu, cx));
    if (!record) {
        set16(cpu, ax, vesa_failed);
        return;
    }
    const uint32_t bits = reported_bits(record->bits_per_pixel);
    const uint32_t picture_bytes = uint32_t(record->width) * record->height * bits / 8;
    const uint32_t block = buffer_address(cpu);
    cpu.fill_linear(block, 0, info_block_size);
    put16(cpu, block + 0, 0x00BB);
    cpu.write_linear8(block + 2, 0x07); // window A: exists, readable, writable
    cpu.write_linear8(block + 3, 0x07); // window B
    put16(cpu, block + 4, 64);          // granularity in KB
    put16(cpu, block + 6, 64);          // size in KB
    put16(cpu, block + 8, 0xA000);
    put16(cpu, block + 10, 0xB000);
    put16(cpu, block + 16, uint16_t(record->width * bits / 8));
    put16(cpu, block + 18, record->width);
    put16(cpu, block + 20, record->height);
    cpu.write_linear8(block + 22, 8); // character cell
    cpu.write_linear8(block + 23, 8);
    cpu.write_linear8(block + 24, 1); // planes
    cpu.write_linear8(block + 25, uint8_t(bits));
    cpu.write_linear8(block + 26, 1); // banks
    cpu.write_linear8(block + 27, 4); // packed pixels
    cpu.write_linear8(block + 29, uint8_t(vesa_memory / picture_bytes - 1));
    set16(cpu, ax, vesa_ok);
}

void video_bios_t::set_vesa_mode(i386::i386_t& cpu) {
    const uint16_t requested = get16(cpu, bx);
    const uint16_t mode = requested & 0x7FFF;
    const video_mode_info_t* record = vesa_record(mode);
    if (!record || !vga) {
        set16(cpu, ax, vesa_failed);
        return;
    }
    std::lock_guard lock(output.frame.mutex);
    params = &video_params_vga[0x13];
    mode_info = record;
    vga->set_svga_mode(record->width, record->height, record->bits_per_pixel, !(requested & 0x8000));

    cpu.write_linear8(bda::video_mode, uint8_t(mode - 0xE0));
    cpu.write_linear16(bda::columns, 80);
    cpu.write_linear16(bda::page_size, 0xFFFF);
    cpu.write_linear16(bda::page_offset, 0);
    for (uint32_t page = 0; page < 8; ++page) cpu.write_linear16(bda::cursor_position + 2 * page, 0);
    cpu.write_linear16(bda::cursor_shape, 0x0607);
    cpu.write_linear8(bda::active_page, 0);
    cpu.write_linear16(bda::crtc_port, 0x3D4);
    set16(cpu, ax, vesa_ok);
}

void video_bios_t::vesa_scan_line(i386::i386_t& cpu) {
    // Only a VESA mode has a scan line to set or report: after a standard
    // mode the length is 0 and every answer would divide by it.
    if (!vga || vga->svga_width == 0 || mode_info->height == 0 || mode_info->bits_per_pixel == 0) {
        set16(cpu, ax, vesa_failed);
        return;
    }
    const uint32_t bits = reported_bits(mode_info->bits_per_pixel);
    const uint8_t function = low(cpu, bx);
    if (function == 0x00 || function == 0x02) {
        const uint32_t limit = std::min<uint32_t>(4096, (vesa_memory / mode_info->height) * 8 / bits);
        const uint32_t value = function == 0x00 ? get16(cpu, cx) : get16(cpu, cx) * 8u / bits;
        if (value > limit) {
            set16(cpu, ax, 0x0002);
            return;
        }
        // A line shorter than one byte holds no pixel and fits no count.
        if (bits * value / 8 == 0) {
            set16(cpu, ax, vesa_failed);
            return;
        }
        vga->scanline_length = value;
        output.frame.mark_dirty();
    }
    const uint32_t length = vga->scanline_length;
    const uint32_t line_bytes = bits * length / 8;
    if (line_bytes == 0) {
        set16(cpu, ax, vesa_failed);
        return;
    }
    set16(cpu, bx, uint16_t(line_bytes));
    set16(cpu, cx, uint16_t(length));
    // Lines of fewer than 64 bytes would fit more than a 16-bit count.
    set16(cpu, dx, uint16_t(std::min<uint32_t>(0xFFFF, vesa_memory / line_bytes)));
    set16(cpu, ax, vesa_ok);
}
