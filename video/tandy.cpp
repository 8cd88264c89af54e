/*
 * Draws the tandy_t adapter's video memory into the frame and wires its ports. render picks text
 * or 1-, 2- or 4-bit graphics from the CGA mode control register and gate array register 03h, with
 * the width from CRTC register 1; each draw sets the frame format and palette, then fills all 200
 * rows. Every colour goes through the gate array's mask and palette registers to an RGBI number.
 * install shares port 3DAh by rewriting the record the gate array claimed.
 */
#include "video/tandy.h"

#include "video/cga.h"
#include "video/fonts.h"

namespace {

constexpr uint8_t mode_graphics = 0x02;
constexpr uint8_t mode_640_dots = 0x10;
constexpr uint8_t mode2_four_colour_640 = 0x08;
constexpr uint8_t mode2_sixteen_colours = 0x10;
constexpr uint32_t frame_lines = 200;

// The adapter of the 3DAh record, whose context is the shared base.
tandy_t& owner_of(i386::io_handler_t* record) {
    // install stores the context as a cga_base_t pointer, so it is cast back through that type
    // before the downcast.
    return static_cast<tandy_t&>(*static_cast<cga_base_t*>(record->context));
}

} // namespace

tandy_gate_array_t::tandy_gate_array_t(tandy_t& owner, video_frame_t& frame, log_type_t* log)
    : indexed_registers_t(frame, register_count, "Tandy.GA", log), owner(owner) {
    for (indexed_register_t& r : registers) r.notify_mask = 0xFF;
}

tandy_t::tandy_t(video_services_t& services, video_output_t& output)
    : cga_base_t(services, output, vram_size, video_kind_tandy), gate_array(*this, output.frame, log) {}

void tandy_t::install(i386::i386_t& cpu) {
    if (!install_registers(cpu, vram_size)) return;
    // 3DAh is the gate array's index for writes and the status register for
    // reads: the gate array's index record takes the status poll as its reads.
    gate_array.install(cpu, 0x3DA, 0x3DE);
    i386::io_handler_t& index_record = cpu.io_handlers[cpu.port_map[0x3DA]];
    // Rewired only while 3DAh is still the gate array's own index record; otherwise the port is
    // left as it was installed.
    if (index_record.context == &gate_array) {
        const i386::io_handler_t poll = byte_read_port_callbacks<cga_base_t, &cga_base_t::status>();
        index_record.context = static_cast<cga_base_t*>(this);
        index_record.read8 = poll.read8;
        index_record.read16 = poll.read16;
        index_record.read32 = poll.read32;
        // The writes reach the gate array through its owner.
        index_record.write8 = [](i386::io_handler_t* r, uint32_t, uint8_t v) {
            owner_of(r).gate_array.write_index8(v);
        };
        index_record.write16 = [](i386::io_handler_t* r, uint32_t, uint16_t v) {
            owner_of(r).gate_array.write_index16(v);
        };
        index_record.write32 = [](i386::io_handler_t* r, uint32_t, uint32_t v) {
            owner_of(r).gate_array.write_index32(v);
        };
    }
    finish_install(cpu);
}

// Example: with mask register 01h = 0Fh and register 12h = 06h, palette entry 2 gives RGBI colour
// 6.
void tandy_t::set_palette_colour(video_frame_t& frame, uint8_t index, uint8_t palette_entry) {
    frame.set_colour(index, rgbi_palette[gate_array.palette(palette_entry)]);
}

bool tandy_t::render(video_frame_t& frame) {
    const bool graphics = mode_control & mode_graphics;
    const uint8_t mode2 = gate_array.get(0x03);
    const bool sixteen = graphics && (mode2 & mode2_sixteen_colours);
    // Example: register 1 = 40 gives 320 dots, halved to 160 in the 16-colour mode; a width of 0
    // draws nothing.
    uint32_t width = uint32_t(crtc.get(1)) * 8;
    if (sixteen) width /= 2;
    if (width == 0) return true;
    if (!graphics) {
        draw_text(frame, width);
    } else if (sixteen) {
        draw_graphics(frame, width, 4);
    } else if ((mode_control & mode_640_dots) && !(mode2 & mode2_four_colour_640)) {
        // As on the CGA, each character clock fetches two bytes: 16 dots.
        draw_graphics(frame, width * 2, 1);
    } else {
        draw_graphics(frame, width, 2);
    }
    return true;
}

void tandy_t::draw_text(video_frame_t& frame, uint32_t width) {
    frame.set_format(uint16_t(width), frame_lines, 4);
    // The palette registers colour text as well; after the BIOS's mode set
    // they hold the sixteen standard colours.
    for (uint8_t i = 0; i < 16; ++i) set_palette_colour(frame, i, i);
    const uint32_t columns = width / 8;
    const uint32_t start = crtc.start_address();
    for (uint32_t r = 0; r < 25; ++r) {
        for (uint32_t c = 0; c < columns; ++c) {
            // The start address counts 2-byte cells: start 0, 80 columns, row 1, column 3 reads
            // bytes 166 and 167.
            const uint32_t cell = (r * columns + start) * 2 + 2 * c;
            const uint8_t code = read_vram(cell);
            const uint8_t attribute = read_vram(cell + 1);
            const uint8_t* glyph = font_8x8 + code * 8;
            for (uint32_t l = 0; l < 8; ++l) {
                uint8_t* out = frame.row_bytes(int(r * 8 + l)) + c * 8;
                for (int b = 0; b < 8; ++b)
                    out[b] = (glyph[l] & (0x80 >> b)) ? (attribute & 0x0F) : uint8_t(attribute >> 4);
            }
        }
    }
}

void tandy_t::draw_graphics(video_frame_t& frame, uint32_t width, uint32_t bits) {
    frame.set_format(uint16_t(width), frame_lines, uint8_t(bits));
    switch (bits) {
    case 4:
        for (uint8_t i = 0; i < 16; ++i) set_palette_colour(frame, i, i);
        break;
    case 2:
        if (width == 640) {
            for (uint8_t i = 0; i < 4; ++i) set_palette_colour(frame, i, i);
        } else {
            // The CGA's palettes, chosen by the colour select register.
            const uint8_t p = uint8_t(((colour_select & 0x10) ? 8 : 0) | ((colour_select & 0x20) ? 1 : 0));
            set_palette_colour(frame, 0, colour_select & 0x0F);
            for (uint8_t i = 1; i < 4; ++i) set_palette_colour(frame, i, uint8_t(p | (2 * i)));
        }
        break;
    default:
        // One bit per pixel: value 0 is black directly, value 1 takes the palette entry named by
        // colour select bits 0-3.
        frame.set_colour(0, 0);
        set_palette_colour(frame, 1, colour_select & 0x0F);
        break;
    }
    // CRTC 0Ch (low 6 bits) and 0Dh give a word address, doubled into a byte address.
    const uint32_t start = uint32_t((crtc.get(12) & 0x3F) << 8 | crtc.get(13)) * 2;
    const uint32_t bytes_per_line = (width * bits + 7) / 8;
    // Rows are spread over 8 KB banks: 320 dots at 2 bits are 80 bytes x 200 rows = 16,000 bytes,
    // 2 banks; 320 dots at 4 bits need 32,000 bytes, 4 banks.
    const uint32_t banks = (bytes_per_line * frame_lines + 8191) / 8192;
    const uint32_t pixels_per_byte = 8 / bits;
    const uint8_t mask = uint8_t((1u << bits) - 1);
    for (uint32_t y = 0; y < frame_lines; ++y) {
        // Row y lies in bank y mod banks: with 2 banks and 80-byte lines, row 5 starts at start +
        // 160 + 2000h.
        const uint32_t line = (y / banks) * bytes_per_line + start + (y % banks) * 0x2000;
        uint8_t* out = frame.row_bytes(int(y));
        for (uint32_t b = 0; b < bytes_per_line; ++b) {
            const uint8_t byte = read_vram(line + b);
            for (uint32_t k = 0; k < pixels_per_byte; ++k) {
                const uint32_t x = b * pixels_per_byte + k;
                // The leftmost pixel is in the high bits; the x < width test drops the spare bits
                // of a final partial byte.
                if (x < width) out[x] = uint8_t((byte >> (8 - bits * (k + 1))) & mask);
            }
        }
    }
}
