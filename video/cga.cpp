/*
 * cga_t adds the CGA-only parts to cga_base_t: install claims the memory window, the CRTC and
 * 3D8h/3D9h through install_registers, then the status port, and calls finish_install only when
 * each of those claims succeeded. render reads the CRTC geometry and the mode control byte on
 * every call, chooses text or graphics, and draws from vram into the frame as palette indexes
 * whose lookup entries come from rgbi_palette.
 */
#include "video/cga.h"

#include "video/fonts.h"

namespace {

constexpr uint16_t status_port = 0x3DA;
// Mode control bit 1 selects graphics; bit 4 selects the 640-dot mode and counts only together
// with bit 1.
constexpr uint8_t mode_graphics = 0x02;
constexpr uint8_t mode_640_dots = 0x10;

} // namespace

cga_t::cga_t(video_services_t& services, video_output_t& output)
    : cga_base_t(services, output, vram_size, video_kind_cga) {}

cga_t::~cga_t() = default;

void cga_t::install(i386::i386_t& cpu) {
    // A claim that fails is reported by the CPU; the ports stay as they were.
    if (!install_registers(cpu, window_size) ||
        !handlers_.claim_port(status_port, static_cast<cga_base_t*>(this),
                              byte_read_port_callbacks<cga_base_t, &cga_base_t::status>()))
        return;
    // Runs last, after every port and the memory window answer, so the BIOS mode set finds the
    // adapter's registers in place.
    finish_install(cpu);
}

bool cga_t::render(video_frame_t& frame) {
    const uint32_t columns = crtc.get(1);
    // Scan lines per character row (R9 low five bits plus one) times displayed rows (R6 low seven
    // bits); R9 = 7 and R6 = 25 give 8 x 25 = 200.
    const uint32_t height = ((crtc.get(9) & 0x1Fu) + 1) * (crtc.get(6) & 0x7Fu);
    // Counted in character cells of two bytes; both drawing paths double it.
    const uint32_t start = crtc.start_address();
    // In graphics every character clock fetches two bytes: 8 dots at 2 bits,
    // 16 dots at 1 bit, so the 640-dot mode shows R1 x 16 dots per line.
    const bool graphics = mode_control & mode_graphics;
    const bool dots_640 = graphics && (mode_control & mode_640_dots);
    const uint32_t width = columns * (dots_640 ? 16 : 8);
    // The 0xFFFF limits keep the sizes inside set_format's 16-bit parameters; an empty or
    // oversized geometry leaves the frame as it was.
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF) return true;
    if (!graphics)
        draw_text(frame, columns, height, start);
    else
        draw_graphics(frame, width, height, start, dots_640 ? 1 : 2);
    return true;
}

void cga_t::draw_text(video_frame_t& frame, uint32_t columns, uint32_t height, uint32_t start) {
    frame.set_format(uint16_t(columns * 8), uint16_t(height), 4);
    for (uint8_t i = 0; i < 16; ++i) frame.set_colour(i, rgbi_palette[i]);
    // Glyphs are always 8 lines tall whatever R9 says; at most 25 rows are drawn, each only while
    // its first line lies inside the height.
    for (uint32_t r = 0; r < 25 && r * 8 < height; ++r) {
        for (uint32_t c = 0; c < columns; ++c) {
            // Two bytes per cell wrapped to 16 KB: 80 columns, start 0, row 1, column 2 gives (80
            // x 1) x 2 + 4 = 164.
            const uint32_t cell = ((r * columns + start) * 2 + 2 * c) & (vram_size - 1);
            const uint8_t code = vram[cell];
            const uint8_t attribute = vram[(cell + 1) & (vram_size - 1)];
            const uint8_t* glyph = font_8x8 + code * 8;
            for (uint32_t l = 0; l < 8 && r * 8 + l < height; ++l) {
                uint8_t* pixels = frame.row_bytes(int(r * 8 + l)) + c * 8;
                for (int b = 0; b < 8; ++b)
                    pixels[b] = (glyph[l] & (0x80 >> b)) ? (attribute & 0x0F) : uint8_t(attribute >> 4);
            }
        }
    }
}

void cga_t::draw_graphics(video_frame_t& frame, uint32_t width, uint32_t height, uint32_t start, uint32_t bits) {
    frame.set_format(uint16_t(width), uint16_t(height), uint8_t(bits));
    const uint32_t pixels_per_byte = 8 / bits;
    if (bits == 2) {
        // Attribute 8 comes from colour select bit 4, attribute 1 from bit 5, and entries 1-3 use
        // p | 2i: both bits clear give RGBI 2, 4, 6, bit 5 set gives 3, 5, 7.
        const uint8_t p = uint8_t(((colour_select & 0x10) ? 8 : 0) | ((colour_select & 0x20) ? 1 : 0));
        frame.set_colour(0, rgbi_palette[colour_select & 0x0F]);
        for (uint8_t i = 1; i < 4; ++i) frame.set_colour(i, rgbi_palette[p | (2 * i)]);
    } else {
        frame.set_colour(0, 0);
        frame.set_colour(1, rgbi_palette[colour_select & 0x0F]);
    }
    // Number of 8 KB banks the picture needs: 320 x 200 at four pixels a byte is 16000 bytes, so
    // (16000 + 8191) / 8192 = 2 and even lines sit in the first bank, odd lines in the second.
    const uint32_t banks = (width * height / pixels_per_byte + 8191) / 8192;
    const uint32_t bytes_per_line = (width + pixels_per_byte - 1) / pixels_per_byte;
    const uint8_t mask = uint8_t((1u << bits) - 1);
    for (uint32_t y = 0; y < height; ++y) {
        // With two banks and 320 dots, y = 3 starts at 1 x 80 + 0x2000 = 0x2050 (start 0).
        const uint32_t line = (y / banks) * width / pixels_per_byte + start * 2 + (y % banks) * 0x2000;
        uint8_t* out = frame.row_bytes(int(y));
        for (uint32_t b = 0; b < bytes_per_line; ++b) {
            const uint8_t byte = vram[(line + b) & (vram_size - 1)];
            for (uint32_t k = 0; k < pixels_per_byte; ++k) {
                const uint32_t x = b * pixels_per_byte + k;
                if (x >= width) break;
                // The leftmost pixel is in the highest bits: with two bits, k = 0 shifts by 6.
                out[x] = uint8_t((byte >> (8 - bits * (k + 1))) & mask);
            }
        }
    }
}
