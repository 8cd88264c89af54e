// The video BIOS dispatcher, the mode set with its register programming, the
// default DAC palettes and the palette, font and configuration functions.
#include "video/video_bios.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "video/guest_registers.h"
#include "video/output.h"
#include "video/vga.h"

using namespace guest_regs;

// The port map turns the port into an index into the CPU's handler records, and the record is
// handed back to its own write function together with the port, so one record can serve a range of
// ports.
void video_port_out8(i386::i386_t& cpu, uint16_t port, uint8_t value) {
    i386::io_handler_t& record = cpu.io_handlers[cpu.port_map[port]];
    record.write8(&record, port, value);
}

void video_port_out16(i386::i386_t& cpu, uint16_t port, uint16_t value) {
    i386::io_handler_t& record = cpu.io_handlers[cpu.port_map[port]];
    record.write16(&record, port, value);
}

// Reads take the same lookup as the writes; the callers here use it for the attribute data read at
// 3C1h and the DAC data port.
uint8_t video_port_in8(i386::i386_t& cpu, uint16_t port) {
    i386::io_handler_t& record = cpu.io_handlers[cpu.port_map[port]];
    return record.read8(&record, port);
}

namespace {

// Attribute writes below are 16-bit, index in the low byte and value in the high byte; the read of
// a current value uses the port after it.
constexpr uint16_t attribute_port = 0x3C0;
// Set before reading: the three reads of the data port that follow give red, green and blue of
// that register, as AL=15h takes them.
constexpr uint16_t dac_read_index_port = 0x3C7;
constexpr uint16_t dac_write_index_port = 0x3C8;
constexpr uint16_t dac_data_port = 0x3C9;
constexpr uint16_t sequencer_port = 0x3C4;
constexpr uint16_t misc_output_port = 0x3C2;
constexpr uint16_t graphics_port = 0x3CE;

// One DAC register: index and red in one word (index port, then its data
// port), then green and blue.
void set_dac(i386::i386_t& cpu, uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    // As with OUT DX, AX, the low byte (the register number) is for 3C8h and the high byte (red)
    // for 3C9h; each level is masked to six bits, so 40h becomes 00h and 7Fh becomes 3Fh.
    video_port_out16(cpu, dac_write_index_port, uint16_t(index | (red & 0x3F) << 8));
    video_port_out8(cpu, dac_data_port, green & 0x3F);
    video_port_out8(cpu, dac_data_port, blue & 0x3F);
}

// An EGA colour byte (bits 0-2 primary blue, green, red; bits 3-5 secondary)
// as DAC levels.
void set_dac_from_ega(i386::i386_t& cpu, uint8_t index, uint8_t colour) {
    // A primary bit adds 42 and a secondary bit 21, so each level is 0, 21, 42 or 63. Example: 14h
    // has bit 2 (red) and bit 4 (secondary green) set, giving red 42, green 21, blue 0.
    auto level = [colour](int primary, int secondary) {
        return uint8_t(42 * ((colour >> primary) & 1) + 21 * ((colour >> secondary) & 1));
    };
    set_dac(cpu, index, level(2, 5), level(1, 4), level(0, 3));
}

// Registers first..first + count - 1 of an indexed file from `values`, each
// one 16-bit write of the value over its number, as the firmware programs
// them.
void write_indexed(i386::i386_t& cpu, uint16_t port, const uint8_t* values, uint8_t count, uint8_t first = 0) {
    // Each write carries the value in the high byte and the register number in the low byte; with
    // first = 1, values[0] goes to register 1, where the sequencer table starts.
    for (uint8_t i = 0; i < count; ++i) video_port_out16(cpu, port, uint16_t(values[i] << 8 | (first + i)));
}

uint8_t grey_of(uint8_t red, uint8_t green, uint8_t blue) {
    // Luminance weights of about 0.30, 0.59 and 0.11 in units of 1/32768 (they sum to 32767);
    // adding 32768 before the shift rounds to nearest. Example: 3Fh, 3Fh, 3Fh gives (32767 * 63 +
    // 32768) >> 15 = 63.
    return uint8_t((9830u * red + 19333u * green + 3604u * blue + 32768u) >> 15);
}

// Read with the register number masked by 31, so DAC registers 32-63 repeat 0-31 in the 200-line
// colour modes.
constexpr uint8_t ega_palette[32] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x00, 0x01, 0x02,
                                     0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D,
                                     0x3E, 0x3F, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
// Grey levels for DAC registers 0-15 outside mode 13h when the data area asks for grey.
constexpr uint8_t grey_16[16] = {0x00, 0x05, 0x11, 0x1C, 0x08, 0x0B, 0x14, 0x28,
                                 0x00, 0x05, 0x11, 0x1C, 0x08, 0x0B, 0x14, 0x28};
// EGA colour bytes for DAC registers 0-15 of mode 13h, turned into levels by set_dac_from_ega.
constexpr uint8_t vga_first_16[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                      0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
// Direct grey levels for the same 16 registers when grey is asked for.
constexpr uint8_t vga_first_16_grey[16] = {0x00, 0x05, 0x11, 0x1C, 0x08, 0x0B, 0x14, 0x28,
                                           0x0E, 0x18, 0x2D, 0x32, 0x20, 0x24, 0x38, 0x3F};
// Registers 16-31 of mode 13h, the same level on red, green and blue, grey or not.
constexpr uint8_t vga_grey_ramp[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                       0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};
// The nine hue wheels of the 256-colour palette: three intensities at three
// saturations.
constexpr uint8_t vga_wheels[9][24] = {
    {0x00, 0x10, 0x1F, 0x2F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
     0x3F, 0x2F, 0x1F, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x1F, 0x27, 0x2F, 0x37, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
     0x3F, 0x37, 0x2F, 0x27, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F},
    {0x2D, 0x31, 0x36, 0x3A, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
     0x3F, 0x3A, 0x36, 0x31, 0x2D, 0x2D, 0x2D, 0x2D, 0x2D, 0x2D, 0x2D, 0x2D},
    {0x00, 0x07, 0x0E, 0x15, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C,
     0x1C, 0x15, 0x0E, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x0E, 0x11, 0x15, 0x18, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C,
     0x1C, 0x18, 0x15, 0x11, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E},
    {0x14, 0x16, 0x18, 0x1A, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C,
     0x1C, 0x1A, 0x18, 0x16, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14},
    {0x00, 0x04, 0x08, 0x0C, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
     0x10, 0x0C, 0x08, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x08, 0x0A, 0x0C, 0x0E, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
     0x10, 0x0E, 0x0C, 0x0A, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},
    {0x0B, 0x0C, 0x0D, 0x0F, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
     0x10, 0x0F, 0x0D, 0x0C, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B, 0x0B},
};

} // namespace

// params and mode_info point at a real table entry from the start, so services called before any
// mode set read a valid mode.
video_bios_t::video_bios_t(video_services_t& services, video_output_t& output, vga_t* vga, int32_t kind)
    : kind(kind), services(services), output(output), vga(vga), log(services.get_log_type("videobios")),
      params(&video_params_cga[kind == video_kind_hercules ? 7 : 3]),
      mode_info(&video_modes[kind == video_kind_hercules ? 7 : 3]) {
    rom_.install(services.cpu);
}

// Dispatch on AH; every case returns right after its handler, and functions left out return with
// the registers as they came.
void video_bios_t::int10(i386::i386_t& cpu) {
    const uint8_t ah = high(cpu, ax);
    switch (ah) {
    case 0x00: set_mode(cpu); return;
    case 0x01: set_cursor_shape(cpu); return;
    case 0x02: set_cursor_position(cpu); return;
    case 0x03: get_cursor(cpu); return;
    case 0x04: set_high(cpu, ax, 0); return; // light pen not triggered
    case 0x05: select_page(cpu); return;
    case 0x06:
    case 0x07:
        // AH=06h scrolls up and 07h down; AL is the line count, BH the fill attribute, CH/CL the
        // top row and left column, DH/DL the bottom row and right column.
        scroll(cpu, ah == 0x06, low(cpu, ax), high(cpu, bx), high(cpu, cx), low(cpu, cx), high(cpu, dx),
               low(cpu, dx));
        return;
    case 0x08: read_character(cpu); return;
    case 0x09:
    // 09h writes character and attribute, 0Ah the character alone.
    case 0x0A: write_character(cpu, ah == 0x09); return;
    case 0x0B: set_background_or_palette(cpu); return;
    case 0x0C: write_pixel(cpu); return;
    case 0x0D: read_pixel(cpu); return;
    case 0x0E: teletype(cpu); return;
    case 0x0F: get_mode(cpu); return;
    case 0x10: palette_and_dac(cpu); return;
    case 0x11: character_generator(cpu); return;
    case 0x12:
        // The sub-function of AH=12h is in BL, not AL, which is why ignore_unknown is given BL
        // here.
        switch (low(cpu, bx)) {
        case 0x10:
            if (kind >= video_kind_ega) {
                // Only the EGA kinds and up answer, with BX 0003h and CX 0002h; on older kinds BX
                // and CX stay as the caller left them.
                set16(cpu, bx, 0x0003);
                set16(cpu, cx, 0x0002);
            }
            return;
        // BL=20h is accepted and does nothing, without a log line.
        case 0x20: return;
        default: ignore_unknown(ah, low(cpu, bx)); return;
        }
    // Accepted silently: the registers come back unchanged and nothing is logged.
    case 0x13:
    case 0x5F:
    case 0x6F:
    case 0x70: return;
    case 0x1A: {
        // Only AL=00h (read the display combination) is offered; any other AL is logged and
        // ignored.
        if (low(cpu, ax) != 0) return ignore_unknown(ah, low(cpu, ax));
        // Below the VGA kinds AL is not set to 1Ah, so the function reads as absent.
        if (kind < video_kind_vga) return;
        set_low(cpu, ax, 0x1A);
        const uint32_t flags = services.config.video_flags;
        // The first flag that is set wins: a configuration with both video_mcga and video_vga
        // reports 0Ch.
        const uint8_t code = (flags & video_mcga) ? 0x0C
                             : (flags & video_vga) ? 0x08
                             : (flags & video_ega) ? 0x04
                             : (flags & video_cga) ? 0x02
                                                   : 0x00;
        if (code) set_low(cpu, bx, code); // none of them: BL as the caller left it
        // BH 0: no second display is reported.
        set_high(cpu, bx, 0);
        return;
    }
    case 0x4F:
        // On other kinds AH=4Fh returns with AL unchanged and nothing is logged.
        if (kind == video_kind_svga) vesa(cpu);
        return;
    default: ignore_unknown(ah); return;
    }
}

void video_bios_t::ignore_unknown(uint8_t ah, int sub) {
    // Example: AH=10h with AL=20h gives key 1020h; AH=35h alone gives 0035h.
    const uint32_t key = sub < 0 ? ah : uint32_t(ah) << 8 | uint32_t(sub);
    if (!unknown_logged[key] && log->level >= 1) {
        if (sub < 0)
            services.printf("INT 10h: function %02Xh is unknown; ignored\n", ah);
        else
            services.printf("INT 10h: function %02Xh, %s=%02Xh is unknown; ignored\n", ah,
                            ah == 0x12 ? "BL" : "AL", sub);
    }
    // Set whether or not anything was printed, so a number is reported at most once, and not at
    // all if the log level was too low the first time.
    unknown_logged[key] = true;
}

void video_bios_t::set_mode(i386::i386_t& cpu) {
    // No frame may be drawn from half-programmed registers.
    std::lock_guard lock(output.frame.mutex);
    const uint8_t al = low(cpu, ax);
    // Bit 7 of AL asks for video memory to be left as it is; the mode number is the low seven
    // bits.
    const bool keep_memory = al & 0x80;
    uint8_t mode = al & 0x7F;
    const video_params_t* table = video_params_cga;
    // Each kind clamps a mode outside its parameter table to 00h and picks its table: CGA 00h-07h,
    // Tandy 00h-0Ah, EGA 00h-10h, VGA and SVGA 00h-13h.
    switch (kind) {
    // The Hercules kind always sets 07h, whatever AL asked.
    case video_kind_hercules: mode = 0x07; break;
    case video_kind_cga:
        if (mode > 0x07) mode = 0;
        break;
    case video_kind_tandy:
        if (mode > 0x0A) mode = 0;
        table = video_params_tandy;
        break;
    case video_kind_ega:
        if (mode > 0x10) mode = 0;
        table = video_params_ega;
        break;
    default:
        // On the SVGA kind AL=20h and up becomes a VESA mode in BX: 20h gives 100h, 3Bh gives
        // 11Bh; that path returns here, still under the frame lock, and skips the data-area writes
        // below.
        if (kind == video_kind_svga && mode >= 0x20) {
            set16(cpu, bx, uint16_t(mode + 0xE0));
            set_vesa_mode(cpu);
            return;
        }
        // A standard mode ends any SVGA mode.
        if (kind == video_kind_svga && vga) vga->set_svga_mode(0, 0, 0, false);
        // On the VGA kind every mode above 13h, on the SVGA kind 14h-1Fh, falls back to 00h.
        if (mode > 0x13) mode = 0;
        table = video_params_vga;
        break;
    }
    // Both pointers use the clamped number, which every table covers, so they refer to the same
    // mode.
    params = &table[mode];
    mode_info = &video_modes[mode];

    // The data area is written before the register programming because program_cga and
    // program_ega_vga read the CRTC port from it; program_ega_vga also overwrites the cursor shape
    // set here with its CRTC values.
    cpu.write_linear8(bda::video_mode, mode);
    cpu.write_linear16(bda::columns, params->columns);
    cpu.write_linear16(bda::page_size, params->page_size());
    cpu.write_linear16(bda::page_offset, 0);
    // Cursor positions of all eight pages go to row 0, column 0.
    for (uint32_t page = 0; page < 8; ++page) cpu.write_linear16(bda::cursor_position + 2 * page, 0);
    cpu.write_linear16(bda::cursor_shape, 0x0607);
    cpu.write_linear8(bda::active_page, 0);
    // Mode 07h uses the monochrome CRTC at 3B4h; every other mode the colour CRTC at 3D4h.
    cpu.write_linear16(bda::crtc_port, mode == 0x07 ? 0x3B4 : 0x3D4);

    // EGA, VGA and SVGA share one path; Hercules takes the CGA path with the CGA table.
    const uint32_t clear_bytes = kind >= video_kind_ega ? program_ega_vga(cpu, mode)
                                 : kind == video_kind_tandy ? program_tandy(cpu, mode)
                                                            : program_cga(cpu, mode);
    // With bit 7 set the registers are already programmed; only the memory clear is skipped.
    if (keep_memory) return;

    // A mode without a record (0Bh, 0Ch on EGA and VGA) has no address of its
    // own: its memory is the adapter's window, never the bottom of RAM.
    if (mode_info->address == 0) {
        cpu.fill_linear(kind >= video_kind_ega ? 0xA0000 : 0xB8000, 0, clear_bytes);
    } else if (mode_info->memory_model != memory_model_text) {
        // Graphics modes are zeroed from the mode's own address, for the byte count the
        // programming step returned.
        cpu.fill_linear(mode_info->address, 0, clear_bytes);
    } else {
        // Spaces in light grey on black, written as one block: the adapter's
        // handlers take it a double word at a time.
        std::vector<uint8_t> blank(clear_bytes & ~1u);
        // The count is rounded down to whole cells, so an odd count leaves its last byte as it
        // was; 1000h bytes give 2048 cells.
        for (size_t offset = 0; offset < blank.size(); offset += 2) {
            blank[offset] = 0x20;
            blank[offset + 1] = 0x07;
        }
        cpu.write_linear(mode_info->address, blank.data(), uint32_t(blank.size()));
    }
}

uint32_t video_bios_t::program_cga(i386::i386_t& cpu, uint8_t mode) {
    // For Hercules the mode is 07h, so this is 3B4h; for every CGA mode it is 3D4h.
    const uint16_t port = cpu.read_linear16(bda::crtc_port);
    write_indexed(cpu, port, params->crtc, 25);
    cpu.write_linear8(bda::mode_control, params->misc);
    // Mode control sits at the CRTC port + 4 (3D8h or 3B8h); the data area keeps the last value
    // written.
    video_port_out8(cpu, uint16_t(port + 4), params->misc);
    // Mode 06h gets 3Fh, every other mode 30h; the data area copy is what AH=0Bh builds on.
    const uint8_t colour_select = mode == 0x06 ? 0x3F : 0x30;
    cpu.write_linear8(bda::colour_select, colour_select);
    // The monochrome cards have no colour-select register.
    if (kind != video_kind_hercules) video_port_out8(cpu, uint16_t(port + 5), colour_select);
    // Only one page of the mode is cleared: a page size of 1000h clears 4096 bytes.
    return params->page_size();
}

// The Tandy's CRTC and mode control follow the CGA's; its gate array holds
// the palette and the second mode register of the 16-colour modes.
uint32_t video_bios_t::program_tandy(i386::i386_t& cpu, uint8_t mode) {
    // The Tandy always uses the colour CRTC port, 3D4h, even for mode 07h.
    constexpr uint16_t crtc_port = 0x3D4;
    write_indexed(cpu, crtc_port, params->crtc, 25);
    cpu.write_linear8(bda::mode_control, params->misc);
    video_port_out8(cpu, crtc_port + 4, params->misc);
    // As on the CGA, but mode 0Ah gets 00h.
    const uint8_t colour_select = mode == 0x06 ? 0x3F : mode == 0x0A ? 0x00 : 0x30;
    cpu.write_linear8(bda::colour_select, colour_select);
    video_port_out8(cpu, crtc_port + 5, colour_select);

    // Each gate-array write is the register number to 3DAh first, then the value to 3DEh.
    auto gate_array = [&](uint8_t index, uint8_t value) {
        video_port_out8(cpu, 0x3DA, index);
        video_port_out8(cpu, 0x3DE, value);
    };
    // Palette registers 10h-1Fh get the identity: register 10h + i shows colour i.
    for (uint8_t i = 0; i < 16; ++i) gate_array(uint8_t(0x10 + i), i);
    if (mode == 0x0A) {
        // Black, cyan, magenta and white for the four values of 640 x 200.
        gate_array(0x11, 0x03);
        gate_array(0x12, 0x05);
        gate_array(0x13, 0x0F);
    }
    gate_array(0x01, 0x0F); // palette mask
    gate_array(0x02, 0x00); // border
    // The second mode register: 14h for modes 08h and 09h, 0Ch for 0Ah, 00h for the rest.
    gate_array(0x03, mode == 0x08 || mode == 0x09 ? 0x14 : mode == 0x0A ? 0x0C : 0x00);
    // Bytes to clear: 1000h for 07h, 4000h for the others below 09h, 8000h for 09h and 0Ah.
    return mode == 0x07 ? 0x1000 : mode < 0x09 ? 0x4000 : 0x8000;
}

uint32_t video_bios_t::program_ega_vga(i386::i386_t& cpu, uint8_t mode) {
    video_port_out16(cpu, sequencer_port, 0x0100); // synchronous reset
    // Sequencer registers 1-4 come from the table; register 0, the reset register, is written
    // around them.
    write_indexed(cpu, sequencer_port, params->sequencer, 4, 1);
    // The miscellaneous output register is written while the sequencer is held in reset.
    video_port_out8(cpu, misc_output_port, params->misc);
    video_port_out16(cpu, sequencer_port, 0x0300); // end of reset

    const uint16_t port = cpu.read_linear16(bda::crtc_port);
    // This must come before the table: with the protect bit of register 11h set, registers 0-7
    // would keep their old values; the table then writes 11h again.
    video_port_out16(cpu, port, 0x0011); // unprotect registers 0-7
    write_indexed(cpu, port, params->crtc, 25);
    // Start line from register 0Ah in the high byte, end line from 0Bh in the low byte, replacing
    // the 0607h the mode set wrote.
    cpu.write_linear16(bda::cursor_shape, uint16_t(params->crtc[0x0A] << 8 | params->crtc[0x0B]));

    // Twenty attribute registers (00h-13h) and nine graphics registers (00h-08h), each as one
    // 16-bit index/value write.
    write_indexed(cpu, attribute_port, params->attribute, 20);
    write_indexed(cpu, graphics_port, params->graphics, 9);
    // What AH=0Bh builds on: palette 1 and no intensity, as on the CGA.
    cpu.write_linear8(bda::colour_select, mode == 0x06 ? 0x3F : 0x30);
    // Text is drawn from plane 2: the ROM font of the cell height goes to
    // character map 0, which sequencer 03h (00h) selects.
    // The cell height is the CRTC's maximum scan line + 1.
    const uint32_t cell_height = (params->crtc[9] & 0x1Fu) + 1;
    // Only bits 0-4 count, so double scanning in bit 7 leaves the height alone. A height of 8
    // takes the 8-line font, any other up to 14 the 14-line font, above 14 the 16-line one; 0Dh
    // gives 14, 0Fh gives 16.
    if (mode_info->memory_model == memory_model_text && vga)
        load_rom_font(0, cell_height == 8 ? 8 : cell_height <= 14 ? 14 : 16);
    cpu.write_linear16(bda::char_height, uint16_t(cell_height));
    cpu.write_linear8(bda::rows_minus_1, params->rows_minus_1);

    // Only VGA kinds and up have a DAC to load, and bit 3 of the video control byte keeps the
    // current palette.
    if (kind >= video_kind_vga && !(cpu.read_linear8(bda::video_control) & 0x08)) load_default_dac(cpu, mode);
    // Modes at A0000h clear 64 KiB, every other mode 32 KiB.
    return mode_info->address == 0xA0000 ? 0x10000 : 0x8000;
}

void video_bios_t::load_default_dac(i386::i386_t& cpu, uint8_t mode) {
    // Either of bits 1 and 2 turns on grey.
    const bool grey = cpu.read_linear8(bda::video_control) & 0x06;
    // Mode 13h fills registers 0-247: the 16 EGA colours, a 16-step grey ramp at 16-31 and nine
    // wheels of 24 at 32-247; 248-255 are left as they were.
    if (mode == 0x13) {
        for (uint8_t i = 0; i < 16; ++i) {
            if (grey)
                set_dac(cpu, i, vga_first_16_grey[i], vga_first_16_grey[i], vga_first_16_grey[i]);
            else
                set_dac_from_ega(cpu, i, vga_first_16[i]);
        }
        for (uint8_t i = 0; i < 16; ++i) set_dac(cpu, uint8_t(16 + i), vga_grey_ramp[i], vga_grey_ramp[i], vga_grey_ramp[i]);
        for (int block = 0; block < 9; ++block) {
            const uint8_t* s = vga_wheels[block];
            for (int i = 0; i < 24; ++i) {
                // Green and blue read the same curve as red, 16 and 8 entries further round the
                // 24-entry wheel: at i = 0 red is s[0], green s[16], blue s[8].
                uint8_t red = s[i], green = s[(i + 16) % 24], blue = s[(i + 8) % 24];
                // Under grey all three take the weighted luminance of the colour.
                if (grey) red = green = blue = grey_of(red, green, blue);
                set_dac(cpu, uint8_t(32 + block * 24 + i), red, green, blue);
            }
        }
        return;
    }
    // The monochrome modes: j = i & 31 below 8 gives black, 8-23 colour byte 07h (42, 42, 42),
    // 24-31 colour byte 3Fh (63, 63, 63), the same again for registers 32-63.
    if (mode == 0x07 || mode == 0x0F) {
        for (uint8_t i = 0; i < 64; ++i) {
            const uint8_t j = i & 31;
            set_dac_from_ega(cpu, i, j < 8 ? 0x00 : j < 24 ? 0x07 : 0x3F);
        }
        return;
    }
    // Grey in the other modes sets only registers 0-15.
    if (grey) {
        for (uint8_t i = 0; i < 16; ++i) set_dac(cpu, i, grey_16[i], grey_16[i], grey_16[i]);
        return;
    }
    // The 350- and 480-line modes address the DAC with six-bit EGA colour
    // bytes (attribute 6 = 14h is brown): each DAC register holds its own
    // colour byte. The 200-line modes use bit 4 as intensity, as the CGA did.
    bool six_bit = false;
    // One palette entry of 20h or more is enough: then register i gets colour byte i; otherwise it
    // gets ega_palette[i & 31], so register 40 gets ega_palette[8].
    for (int i = 0; i < 16; ++i) six_bit |= params->attribute[i] >= 0x20;
    for (uint8_t i = 0; i < 64; ++i) set_dac_from_ega(cpu, i, six_bit ? i : ega_palette[i & 31]);
}

void video_bios_t::palette_and_dac(i386::i386_t& cpu) {
    const uint8_t al = low(cpu, ax);
    const uint8_t bl = low(cpu, bx), bh = high(cpu, bx);
    switch (al) {
    case 0x00:
        // AL=00h: palette register BL (00h-0Fh) gets BH; BL of 10h and up is ignored without a log
        // line.
        if (kind >= video_kind_ega && bl < 16) video_port_out16(cpu, attribute_port, uint16_t(bh << 8 | bl));
        return;
    case 0x01:
        // AL=01h: BH goes to the overscan (border) register, 11h.
        if (kind >= video_kind_ega) video_port_out16(cpu, attribute_port, uint16_t(bh << 8 | 0x11));
        return;
    case 0x02:
        if (kind >= video_kind_ega) {
            // ES:DX points at 17 bytes: palette registers 0-15, then the overscan value.
            const uint32_t table = cpu.segs[i386::seg_es].base + get16(cpu, dx);
            for (uint8_t i = 0; i < 17; ++i) {
                const uint8_t value = cpu.read_linear8(table + i);
                // The seventeenth byte (i = 16) goes to register 11h, not 10h.
                video_port_out16(cpu, attribute_port, uint16_t(value << 8 | (i < 16 ? i : 0x11)));
            }
        }
        return;
    case 0x03:
        if (kind >= video_kind_ega) {
            // Select register 10h, read its current value from 3C1h, then write it back with bit 3
            // replaced by bit 0 of BL; 0Ch with BL = 0 becomes 04h, the other bits kept.
            video_port_out8(cpu, attribute_port, 0x10);
            const uint8_t value = video_port_in8(cpu, attribute_port + 1);
            video_port_out16(cpu, attribute_port, uint16_t(((value & 0xF7) | (bl & 1) << 3) << 8 | 0x10));
        }
        return;
    case 0x10:
        // AL=10h: DAC register BL from DH (red), CH (green) and CL (blue).
        if (kind >= video_kind_vga) set_dac(cpu, bl, high(cpu, dx), high(cpu, cx), low(cpu, cx));
        return;
    case 0x12:
        if (kind >= video_kind_vga) {
            const uint32_t es = cpu.segs[i386::seg_es].base;
            // CX registers from BL up, three bytes each from ES:DX; a count of 0 sets nothing.
            const uint16_t count = get16(cpu, cx), start = get16(cpu, dx);
            for (uint32_t j = 0; j < count; ++j) {
                // Each entry's offset wraps within the segment: start FFFEh and j = 1 give offset
                // 0001h; the register number wraps past FFh to 00h.
                const uint32_t at = es + ((start + 3 * j) & 0xFFFF);
                set_dac(cpu, uint8_t(bl + j), cpu.read_linear8(at), cpu.read_linear8(at + 1), cpu.read_linear8(at + 2));
            }
        }
        return;
    case 0x15:
        if (kind >= video_kind_vga) {
            // AL=15h: the same registers as AL=10h, read back from DAC register BL.
            video_port_out8(cpu, dac_read_index_port, bl);
            set_high(cpu, dx, video_port_in8(cpu, dac_data_port));
            set_high(cpu, cx, video_port_in8(cpu, dac_data_port));
            set_low(cpu, cx, video_port_in8(cpu, dac_data_port));
        }
        return;
    // Every other AL is logged under AH=10h and left undone.
    default: ignore_unknown(0x10, al); return;
    }
}

void video_bios_t::load_rom_font(uint8_t map, uint32_t height) {
    if (!vga) return;
    // Heights 8 and 14 pick their fonts; any other height takes the 16-line font.
    const uint16_t offset = height == 8 ? video_rom_font_8x8 : height == 14 ? video_rom_font_8x14 : video_rom_font_8x16;
    // 256 glyphs of `height` bytes each, one byte per scan line: 14 lines make 3584 bytes.
    std::vector<uint8_t> glyphs(256 * height);
    for (uint32_t i = 0; i < glyphs.size(); ++i)
        glyphs[i] = video_rom_byte(uint16_t(offset + i));
    // All 256 characters, starting at 0, go into the map.
    vga->load_font(map, glyphs.data(), height, 0, 256);
}

// The character generator: fonts go to plane 2 (00h-04h; 10h-14h also make
// the cell that tall), the map select (03h), the graphics fonts' vectors
// (20h-24h) and the font information (30h). Only the EGA and VGA have one.
void video_bios_t::character_generator(i386::i386_t& cpu) {
    const uint8_t al = low(cpu, ax);
    if (kind < video_kind_ega) return;
    // Only the map bits count: EGA maps 0-3, VGA 0-7; BL = 0Dh selects map 1 on the EGA and map 5
    // on the VGA.
    const uint8_t map = low(cpu, bx) & (kind == video_kind_ega ? 3 : 7);
    // The low nibble picks the ROM font: 01h and 11h load 8x14, 02h and 12h 8x8, 04h and 14h 8x16.
    auto rom_height = [](uint8_t function) -> uint32_t {
        switch (function & 0x0F) {
        case 0x01: return 14;
        case 0x02: return 8;
        default: return 16;
        }
    };
    switch (al) {
    case 0x00:
    case 0x10: {
        const uint32_t height = high(cpu, bx);
        const uint32_t count = get16(cpu, cx);
        // BH is the bytes per glyph and CX the glyph count; a height of 0 or above 32, a count of
        // 0 or a missing VGA leave everything unchanged.
        if (height == 0 || height > 32 || count == 0 || !vga) return;
        const uint32_t table = cpu.segs[i386::seg_es].base;
        const uint16_t bp_offset = get16(cpu, bp);
        // At most 256 glyphs are read, whatever CX says.
        std::vector<uint8_t> glyphs(std::min<uint32_t>(count, 256) * height);
        for (uint32_t i = 0; i < glyphs.size(); ++i)
            glyphs[i] = cpu.read_linear8(table + uint16_t(bp_offset + i));
        // DX is the first character to replace.
        vga->load_font(map, glyphs.data(), height, get16(cpu, dx), std::min<uint32_t>(count, 256));
        if (al == 0x10) set_cell_height(cpu, height);
        return;
    }
    case 0x01:
    case 0x02:
    case 0x04:
    case 0x11:
    case 0x12:
    case 0x14:
        load_rom_font(map, rom_height(al));
        // Only the 1xh forms reprogram the cell height, with the ROM font's height.
        if (al & 0x10) set_cell_height(cpu, rom_height(al));
        return;
    // BL goes unmasked into sequencer register 03h.
    case 0x03: video_port_out16(cpu, sequencer_port, uint16_t(low(cpu, bx) << 8 | 0x03)); return;
    case 0x20:
    case 0x21:
    case 0x22:
    case 0x23:
    case 0x24: {
        // The graphics modes' fonts are found through vectors: 1Fh the upper
        // half of the 8x8 font, 43h the font of the graphics modes.
        uint32_t pointer;
        // 20h and 21h store the caller's ES:BP; 22h-24h store segment C000h with the ROM font's
        // offset.
        if (al <= 0x21)
            pointer = uint32_t(cpu.segs[i386::seg_es].selector) << 16 | get16(cpu, bp);
        else
            pointer = 0xC0000000u | (al == 0x22 ? video_rom_font_8x14 : al == 0x23 ? video_rom_font_8x8 : video_rom_font_8x16);
        // 20h sets vector 1Fh, the others 43h, as offset then segment at vector number * 4 (7Ch or
        // 10Ch).
        cpu.write_linear16((al == 0x20 ? 0x1F : 0x43) * 4u, uint16_t(pointer));
        cpu.write_linear16((al == 0x20 ? 0x1F : 0x43) * 4u + 2, uint16_t(pointer >> 16));
        if (al == 0x20) return;
        // 21h takes the height from CX; 22h-24h use the ROM font's height.
        const uint32_t height = al == 0x21 ? get16(cpu, cx) : al == 0x22 ? 14 : al == 0x23 ? 8 : 16;
        const uint8_t bl = low(cpu, bx);
        // BL = 0 takes the rows from DL; 1 and 2 give 14 and 25, anything else 43.
        const uint32_t rows = bl == 0 ? low(cpu, dx) : bl == 1 ? 14 : bl == 2 ? 25 : 43;
        // A zero height (CX = 0 with AL=21h) or zero rows (BL = 0, DL = 0) leave the data area's
        // value as it was.
        if (height) cpu.write_linear16(bda::char_height, uint16_t(height));
        if (rows) cpu.write_linear8(bda::rows_minus_1, uint8_t(rows - 1));
        return;
    }
    case 0x30: break;
    default: return; // nothing else is offered: the registers stay as they were
    }
    // AL=30h: BH picks the font whose address goes back in ES:BP; BH of 8 and up gives 0000:0000.
    const uint8_t bh = high(cpu, bx);
    // Entries 0 and 1 are unused because those pointers come from the vectors; entry 4 starts 400h
    // bytes (128 glyphs of 8 lines) into the 8x8 font.
    static constexpr uint16_t fonts[8] = {0, 0, video_rom_font_8x14, video_rom_font_8x8, video_rom_font_8x8 + 0x400,
                                          video_rom_font_8x14, video_rom_font_8x16, video_rom_font_8x16};
    uint32_t pointer = 0;
    if (bh == 0 || bh == 1) {
        // The vector holds the offset in its low word and the segment in its high word.
        pointer = cpu.read_linear32((bh == 0 ? 0x1F : 0x43) * 4u);
    } else if (bh < 8) {
        pointer = 0xC0000000u | fonts[bh];
    }
    // Only the low byte of the height word is read; a zero there falls back to the mode's own
    // table, as does a zero row count.
    const uint8_t height = cpu.read_linear8(bda::char_height);
    set16(cpu, cx, height ? height : params->char_height);
    const uint8_t rows = cpu.read_linear8(bda::rows_minus_1);
    set_low(cpu, dx, rows ? rows : params->rows_minus_1);
    // ES is loaded as a real-mode segment, base = segment * 16: C000h gives C0000h.
    cpu.segs[i386::seg_es].selector = uint16_t(pointer >> 16);
    cpu.segs[i386::seg_es].base = (pointer >> 16) * 16u;
    set16(cpu, bp, uint16_t(pointer));
}

// Cells of `height` lines (10h-14h): the CRTC's maximum scan line and cursor,
// and as many rows as the display lines hold.
void video_bios_t::set_cell_height(i386::i386_t& cpu, uint32_t height) {
    // Without a VGA nothing changes, not even the data area.
    if (!vga) return;
    vga_crtc_t& crtc = vga->crtc;
    const uint16_t port = cpu.read_linear16(bda::crtc_port);
    // Bit 7 of register 9 doubles each scan line, halving the lines left for rows.
    const uint32_t doubled = (crtc.get(9) & 0x80) ? 2 : 1;
    // Example: 400 display lines, no doubling, height 8 give 50 rows; the floor of one row keeps a
    // tall cell from giving zero.
    const uint32_t rows = std::max<uint32_t>(1, crtc.display_lines() / doubled / height);
    // Bits 5-7 of register 9 are kept and the maximum scan line becomes height - 1.
    video_port_out16(cpu, port, uint16_t(((crtc.get(9) & 0xE0) | (height - 1)) << 8 | 0x09));
    // The cursor covers the last two lines of the cell: height 8 gives start 06h and end 07h; a
    // height of 1 or 2 starts at 0.
    video_port_out16(cpu, port, uint16_t((height > 2 ? height - 2 : 0) << 8 | 0x0A));
    video_port_out16(cpu, port, uint16_t((height - 1) << 8 | 0x0B));
    cpu.write_linear16(bda::char_height, uint16_t(height));
    // Rows are capped at 256 so the stored row count fits a byte (FFh at most).
    cpu.write_linear8(bda::rows_minus_1, uint8_t(std::min<uint32_t>(rows, 256) - 1));
    // 50 rows of 80 columns make 8000 bytes (1F40h); larger products stop at FFFFh.
    cpu.write_linear16(bda::page_size, uint16_t(std::min<uint32_t>(rows * params->columns * 2, 0xFFFF)));
}
