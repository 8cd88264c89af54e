// The text and graphics services of the video BIOS (INT 10h, AH = 01h-0Fh
// other than the mode set): cursor, pages, scrolling, characters, pixels,
// teletype and the mode query. They work only through the BIOS data area,
// guest memory at the mode's address and CRTC port writes.
#include <algorithm>
#include <array>

#include "video/guest_registers.h"
#include "video/video_bios.h"

using namespace guest_regs;

namespace {

// Distance in bytes between the interleaved banks of the CGA-style packed layouts. Scan line y
// lies in bank y % banks. A page size of 0x4000 gives (0x4000 & 0xFF00) / 0x2000 = 2 banks, and
// 0x8000 gives 4.
constexpr uint32_t bank_stride = 0x2000;

// The BDA holds one cursor word for each of the eight pages: row in the high byte, column in the
// low byte. Masking the page with 7 keeps any BH value inside those eight words.
uint16_t cursor_of(i386::i386_t& cpu, uint8_t page) {
    return cpu.read_linear16(bda::cursor_position + 2 * (page & 7));
}

} // namespace

// The CRTC base port is read from the BDA on every call. One 16-bit write carries the register
// index in the low byte and the value in the high byte.
void video_bios_t::write_crtc(i386::i386_t& cpu, uint8_t index, uint8_t value) {
    video_port_out16(cpu, cpu.read_linear16(bda::crtc_port), uint16_t(value << 8 | index));
}

// Text services bail out on records with no memory address, no columns or no table page size. The
// last check also keeps text_page_size's fallback, used as a modulus in cell_address, from being
// zero.
bool video_bios_t::has_text_geometry() const {
    return mode_info->address != 0 && params->columns != 0 && params->page_size() != 0;
}

// On EGA and later kinds in text modes, a nonzero BDA rows byte overrides the table. For example,
// 49 there gives 50 rows. CGA and Tandy always use the table's 25-style value.
uint32_t video_bios_t::text_rows(i386::i386_t& cpu) const {
    if (kind >= video_kind_ega && mode_info->memory_model == memory_model_text) {
        const uint8_t rows_minus_1 = cpu.read_linear8(bda::rows_minus_1);
        if (rows_minus_1) return rows_minus_1 + 1u;
    }
    return params->rows_minus_1 + 1u;
}

// Same rule as text_rows: a nonzero BDA page size wins on EGA and later text modes; otherwise the
// table's size is used.
uint32_t video_bios_t::text_page_size(i386::i386_t& cpu) const {
    if (kind >= video_kind_ega && mode_info->memory_model == memory_model_text) {
        const uint16_t size = cpu.read_linear16(bda::page_size);
        if (size) return size;
    }
    return params->page_size();
}

// The byte offset wraps modulo the page size before the active page's offset is added. With 80
// columns and 4096-byte pages, row 25 column 48 gives (2000+48)*2 = 4096, which wraps to 0.
uint32_t video_bios_t::cell_address(i386::i386_t& cpu, uint8_t row, uint8_t column) {
    const uint32_t offset = (uint32_t(row) * params->columns + column) * 2 % text_page_size(cpu);
    return mode_info->address + offset + cpu.read_linear16(bda::page_offset);
}

// The CRTC cursor location counts character cells, not bytes, so the byte offset is halved. Row 1
// column 0 at 80 columns and page offset 0 gives byte 160, cell 0x50. R0E then gets 0x00 and R0F
// gets 0x50.
void video_bios_t::update_hardware_cursor(i386::i386_t& cpu, uint8_t page) {
    const uint16_t position = cursor_of(cpu, page);
    const uint32_t offset =
        (uint32_t(position >> 8) * params->columns + (position & 0xFF)) * 2 + cpu.read_linear16(bda::page_offset);
    write_crtc(cpu, 0x0E, uint8_t(offset >> 9));
    write_crtc(cpu, 0x0F, uint8_t(offset >> 1));
}

// CH goes to R0A and CL to R0B. The whole CX is also kept in the BDA, which is where get_cursor
// reads it back.
void video_bios_t::set_cursor_shape(i386::i386_t& cpu) {
    cpu.write_linear16(bda::cursor_shape, get16(cpu, cx));
    write_crtc(cpu, 0x0A, high(cpu, cx));
    write_crtc(cpu, 0x0B, low(cpu, cx));
}

// The position is stored for any of the eight pages. The hardware cursor moves only when that page
// is the active one.
void video_bios_t::set_cursor_position(i386::i386_t& cpu) {
    const uint8_t page = high(cpu, bx) & 7;
    cpu.write_linear16(bda::cursor_position + 2 * page, get16(cpu, dx));
    if (page == cpu.read_linear8(bda::active_page)) update_hardware_cursor(cpu, page);
}

// The cursor shape is shared by all pages. Only the position depends on BH.
void video_bios_t::get_cursor(i386::i386_t& cpu) {
    set16(cpu, cx, cpu.read_linear16(bda::cursor_shape));
    set16(cpu, dx, cursor_of(cpu, high(cpu, bx)));
}

// On a Tandy, AL bit 7 ends in fatal_error, which does not return. In graphics modes the call
// changes nothing. The start address goes to R0C/R0D in cells: page 2 with 0x1000-byte pages gives
// offset 0x2000, so R0C gets 0x10 and R0D gets 0x00.
void video_bios_t::select_page(i386::i386_t& cpu) {
    const uint8_t al = low(cpu, ax);
    if (kind == video_kind_tandy && (al & 0x80))
        services.fatal_error("PCjr special active page command issued\n");
    if (mode_info->memory_model != memory_model_text) return;
    const uint8_t page = al & 7;
    cpu.write_linear8(bda::active_page, page);
    const uint16_t offset = uint16_t(page * text_page_size(cpu));
    cpu.write_linear16(bda::page_offset, offset);
    write_crtc(cpu, 0x0C, uint8_t(offset >> 9));
    write_crtc(cpu, 0x0D, uint8_t(offset >> 1));
}

// All three values come straight from the BDA, not from the mode record.
void video_bios_t::get_mode(i386::i386_t& cpu) {
    set_high(cpu, ax, cpu.read_linear8(bda::columns));
    set_low(cpu, ax, cpu.read_linear8(bda::video_mode));
    set_high(cpu, bx, cpu.read_linear8(bda::active_page));
}

// The window is rejected if it is inverted or starts off screen; otherwise right and bottom are
// clamped. lines = 0, or a count of at least the window height, blanks the whole window. Scrolling
// up walks rows from the top and scrolling down from the bottom, so each source row is read before
// it is overwritten.
void video_bios_t::scroll(i386::i386_t& cpu, bool up, uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left,
                          uint8_t bottom, uint8_t right) {
    if (!has_text_geometry()) return;
    const uint32_t columns = params->columns;
    const uint32_t rows = text_rows(cpu);
    if (left > right || top > bottom || left >= columns || top > rows - 1) return;
    right = uint8_t(std::min<uint32_t>(right, columns - 1));
    bottom = uint8_t(std::min<uint32_t>(bottom, rows - 1));
    const uint32_t base = mode_info->address + cpu.read_linear16(bda::page_offset);
    const int count = bottom - top + 1;
    const uint32_t width = right - left + 1u;

    if (mode_info->memory_model == memory_model_text) {
        // Row by row, each as one move or one write of the whole row: a
        // teletype scroll is a screenful of cells, which cell by cell costs
        // two calls into the adapter per cell.
        std::array<uint8_t, 2 * 256> blank_row;
        // left and right are bytes, so width is at most 256 cells, which fits the 512-byte row.
        for (uint32_t c = 0; c < width; ++c) {
            blank_row[2 * c] = 0x20;
            blank_row[2 * c + 1] = attribute;
        }
        for (int k = 0; k < count; ++k) {
            const int r = up ? top + k : bottom - k;
            const int source = up ? r + lines : r - lines;
            const uint32_t to = base + (uint32_t(r) * columns + left) * 2;
            // A source row outside the window means the row is newly exposed and gets blanks. For
            // example, scrolling rows 0-24 up by 1 gives row 24 a source of 25, so it is blanked.
            if (lines != 0 && source >= top && source <= bottom)
                cpu.move_linear(to, base + (uint32_t(source) * columns + left) * 2, width * 2);
            else
                cpu.write_linear(to, blank_row.data(), width * 2);
        }
        return;
    }

    // Graphics: the window is in character cells of g lines, c bytes each.
    const uint32_t bpp = mode_info->bits_per_pixel;
    // Example for 320×200 at 2 bits with 40 columns and 25 rows: g = 8 lines, c = 2*(320/40)/8 = 2
    // bytes, e = 80 bytes, and a 0x4000 page gives 2 banks. Line y then starts at base + 80*(y/2)
    // + (y%2)*0x2000.
    const uint32_t g = mode_info->height / rows;
    const uint32_t c = bpp * (mode_info->width / columns) / 8;
    const uint32_t e = bpp * mode_info->width / 8;
    const uint32_t banks = (params->page_size() & 0xFF00) / bank_stride;
    // Only packed modes below 8 bits interleave their lines over banks. Planar and 8-bit modes are
    // linear.
    const uint32_t interleave = (bpp >= 8 || mode_info->memory_model == memory_model_planar) ? 1 : banks;
    // This keeps line_start from dividing by zero and skips geometry that makes no character cell.
    // Unlike text mode, graphics blanks are always 0; the attribute is ignored.
    if (g == 0 || c == 0 || interleave == 0) return;
    auto line_start = [&](uint32_t y) { return base + e * (y / interleave) + (y % interleave) * bank_stride; };
    for (int k = 0; k < count; ++k) {
        const int r = up ? top + k : bottom - k;
        const int source = up ? r + lines : r - lines;
        const bool copy = lines != 0 && source >= top && source <= bottom;
        for (uint32_t i = 0; i < g; ++i) {
            const uint32_t to = line_start(uint32_t(r) * g + i) + left * c;
            const uint32_t from = copy ? line_start(uint32_t(source) * g + i) + left * c : 0;
            for (uint32_t b = 0; b < width * c; ++b) cpu.write_linear8(to + b, copy ? cpu.read_linear8(from + b) : 0);
        }
    }
}

// In graphics modes only AL is set, to 0, and AH keeps its value. In text mode the cell word gives
// the character in AL and the attribute in AH.
void video_bios_t::read_character(i386::i386_t& cpu) {
    const uint16_t position = cursor_of(cpu, high(cpu, bx));
    if (mode_info->memory_model != memory_model_text) {
        set_low(cpu, ax, 0);
        return;
    }
    if (!has_text_geometry()) return;
    set16(cpu, ax, cpu.read_linear16(cell_address(cpu, uint8_t(position >> 8), uint8_t(position))));
}

// A CX of 0 counts as 1. Characters run along the row and wrap to the next one, stopping after the
// last row. The BDA cursor is never moved. Without the attribute flag only the character byte is
// written, so the existing attribute stays. In graphics modes the loop runs but writes nothing.
void video_bios_t::write_character(i386::i386_t& cpu, bool with_attribute) {
    if (!has_text_geometry()) return;
    const uint16_t position = cursor_of(cpu, high(cpu, bx));
    uint32_t row = position >> 8, column = position & 0xFF;
    const uint32_t rows = text_rows(cpu);
    uint32_t count = get16(cpu, cx);
    if (count == 0) count = 1;
    const bool text = mode_info->memory_model == memory_model_text;
    for (; count > 0; --count) {
        if (row >= rows) break;
        if (text) {
            const uint32_t address = cell_address(cpu, uint8_t(row), uint8_t(column));
            if (with_attribute)
                cpu.write_linear16(address, uint16_t(low(cpu, bx) << 8 | low(cpu, ax)));
            else
                cpu.write_linear8(address, low(cpu, ax));
        }
        if (++column >= params->columns) {
            column = 0;
            ++row;
        }
    }
}

// With BH = 0, BL's low five bits replace the background bits. Otherwise BL bit 0 becomes the
// palette bit (bit 5). Below the EGA, the result goes to the CRTC base port + 5.
void video_bios_t::set_background_or_palette(i386::i386_t& cpu) {
    uint8_t value = cpu.read_linear8(bda::colour_select);
    const uint8_t bl = low(cpu, bx);
    if (high(cpu, bx) == 0)
        value = uint8_t((value & ~0x1F) | (bl & 0x1F));
    else
        value = uint8_t((value & ~0x20) | (bl & 1) << 5);
    cpu.write_linear8(bda::colour_select, value);
    if (kind < video_kind_ega) {
        video_port_out8(cpu, uint16_t(cpu.read_linear16(bda::crtc_port) + 5), value);
        return;
    }
    // The EGA and VGA have no colour-select register: their BIOS sets the
    // attribute controller's palette. Colour bit 3 (intensity) is palette
    // bit 4, as the 200-line modes show it.
    auto set_palette = [&cpu](uint8_t index, uint8_t colour) {
        video_port_out16(cpu, 0x3C0, uint16_t(colour << 8 | index));
    };
    const uint8_t mode = cpu.read_linear8(bda::video_mode);
    const bool four_colour = mode == 0x04 || mode == 0x05;
    if (high(cpu, bx) == 0) {
        // BL 0x09 gives 0x01 | 0x10 = 0x11.
        const uint8_t colour = uint8_t((bl & 0x07) | (bl & 0x08) << 1);
        set_palette(0x11, colour); // the border
        if (mode_info->memory_model != memory_model_text) set_palette(0x00, colour);
    }
    // Modes 04h and 05h also rewrite entries 1-3 on a BH = 0 call, from the stored palette bit.
    if (!four_colour) return;
    // Palette 0 (green, red, brown) or 1 (cyan, magenta, white), bright when
    // bit 4 of the background colour was set.
    const uint8_t intensity = value & 0x10;
    // Entries become 2i plus the palette bit, ORed with intensity. Palette 0 gives 2, 4, 6 and
    // palette 1 gives 3, 5, 7; with intensity set they become 0x12 and up.
    for (uint8_t i = 1; i <= 3; ++i)
        set_palette(i, uint8_t(2 * i + ((value & 0x20) ? 1 : 0)) | intensity);
}

// Teletype always uses the active page. The cursor word and the hardware cursor are written on
// every call, even for BEL (07h), which otherwise does nothing.
void video_bios_t::teletype(i386::i386_t& cpu) {
    if (!has_text_geometry()) return;
    const uint8_t page = cpu.read_linear8(bda::active_page) & 7;
    const uint16_t position = cursor_of(cpu, page);
    uint32_t row = position >> 8, column = position & 0xFF;
    const uint32_t columns = params->columns;
    const uint32_t rows = text_rows(cpu);
    const bool text = mode_info->memory_model == memory_model_text;
    // The full screen scrolls up one line. The new row's attribute is 07h in text mode and 0 in
    // graphics.
    auto scroll_screen = [&] {
        scroll(cpu, true, 1, text ? 0x07 : 0x00, 0, 0, uint8_t(rows - 1), uint8_t(columns - 1));
    };
    const uint8_t character = low(cpu, ax);
    switch (character) {
    case 0x07: break;
    case 0x08:
        // Backspace stops at column 0 and never moves to the row above.
        if (column) --column;
        break;
    case 0x0A:
        if (row >= rows - 1)
            scroll_screen();
        else
            ++row;
        break;
    case 0x0D: column = 0; break;
    default:
        // Printable characters are stored with attribute 07h, and only in text mode. In graphics
        // modes just the cursor advances.
        if (text) cpu.write_linear16(cell_address(cpu, uint8_t(row), uint8_t(column)), uint16_t(0x0700 | character));
        if (column + 1 < columns) {
            ++column;
        } else {
            column = 0;
            if (row >= rows - 1)
                scroll_screen();
            else
                ++row;
        }
        break;
    }
    cpu.write_linear16(bda::cursor_position + 2 * page, uint16_t(row << 8 | column));
    update_hardware_cursor(cpu, page);
}

// Example for 320×200 at 2 bits with 2 banks, x = 5, y = 3: bank 1 adds 0x2000, and ((3/2)*320 +
// 5)*2/8 = 81. The shift is 2*(3-1) = 4. At 1 bit the leftmost pixel is bit 7; at 4 bits an even x
// is the high nibble. A false result leaves the callers doing nothing.
bool video_bios_t::packed_pixel(i386::i386_t& cpu, uint16_t x, uint16_t y, uint32_t& address, uint32_t& shift) {
    // The CGA and Tandy layouts only: other packed modes of fewer than 8 bits
    // (the VESA ones) lie elsewhere.
    const uint32_t bpp = mode_info->bits_per_pixel;
    const uint32_t banks = (params->page_size() & 0xFF00) / bank_stride;
    // VESA records at 0xA0000 and 15-, 16- or 24-bit modes fail here.
    if (mode_info->address != 0xB8000 || banks == 0 || (bpp != 1 && bpp != 2 && bpp != 4)) return false;
    address = 0xB8000 + (y % banks) * bank_stride + cpu.read_linear16(bda::page_offset) +
              ((y / banks) * mode_info->width + x) * bpp / 8;
    shift = bpp == 1 ? 7 - (x & 7) : bpp == 2 ? 2 * (3 - (x & 3)) : (x & 1) ? 0 : 4;
    return true;
}

// XOR applies only below 8 bits and only when colour bit 7 is set. Each graphics controller word
// carries the index in the low byte and the value in the high byte. The bit mask keeps only pixel
// x: at 640 wide, x = 10 and y = 1 address byte 650/8 = 81 with mask 0x80 >> 2 = 0x20.
void video_bios_t::write_pixel(i386::i386_t& cpu) {
    if (mode_info->memory_model == memory_model_text || mode_info->address == 0) return;
    const uint16_t x = get16(cpu, cx), y = get16(cpu, dx);
    const uint8_t colour = low(cpu, ax);
    const uint32_t bpp = mode_info->bits_per_pixel;
    const bool xor_mode = bpp < 8 && (colour & 0x80);
    const uint32_t page_offset = cpu.read_linear16(bda::page_offset);
    if (mode_info->memory_model == memory_model_planar) {
        const uint32_t address = (uint32_t(mode_info->width) * y + x) / 8 + page_offset + 0xA0000;
        video_port_out16(cpu, 0x3CE, 0x0F02);
        video_port_out16(cpu, 0x3CE, xor_mode ? 0x1803 : 0x0003);
        video_port_out16(cpu, 0x3CE, 0x0004);
        video_port_out16(cpu, 0x3CE, 0x0205);
        video_port_out16(cpu, 0x3CE, uint16_t((0x80 >> (x & 7)) << 8 | 0x08));
        cpu.read_linear8(address); // loads the latches
        cpu.write_linear8(address, colour);
        return;
    }
    // Eight-bit modes store one byte per pixel, with no XOR.
    if (bpp == 8) {
        cpu.write_linear8(uint32_t(mode_info->width) * y + x + page_offset + 0xA0000, colour);
        return;
    }
    uint32_t address, shift;
    if (!packed_pixel(cpu, x, y, address, shift)) return;
    // Colour bits above the pixel width fall outside the mask. For example, colour 7 at 2 bits
    // with shift 4 keeps only 0x30.
    const uint8_t mask = uint8_t(((1u << bpp) - 1) << shift);
    const uint8_t bits = uint8_t((colour << shift) & mask);
    const uint8_t old = cpu.read_linear8(address);
    cpu.write_linear8(address, xor_mode ? uint8_t(old ^ bits) : uint8_t((old & ~mask) | bits));
}

// For planar modes, planes 3 down to 0 are selected in turn through index 04h. Pixel x's bit from
// each plane becomes that plane's bit of AL. For text modes, zero-address records and modes
// packed_pixel rejects, AL is left unchanged.
void video_bios_t::read_pixel(i386::i386_t& cpu) {
    if (mode_info->memory_model == memory_model_text || mode_info->address == 0) return;
    const uint16_t x = get16(cpu, cx), y = get16(cpu, dx);
    const uint32_t bpp = mode_info->bits_per_pixel;
    const uint32_t page_offset = cpu.read_linear16(bda::page_offset);
    if (mode_info->memory_model == memory_model_planar) {
        const uint32_t address = (uint32_t(mode_info->width) * y + x) / 8 + page_offset + 0xA0000;
        video_port_out16(cpu, 0x3CE, 0x0205);
        uint8_t value = 0;
        for (int plane = 3; plane >= 0; --plane) {
            video_port_out16(cpu, 0x3CE, uint16_t(plane << 8 | 0x04));
            value |= uint8_t(((cpu.read_linear8(address) >> (7 - (x & 7))) & 1) << plane);
        }
        set_low(cpu, ax, value);
        return;
    }
    if (bpp == 8) {
        set_low(cpu, ax, cpu.read_linear8(uint32_t(mode_info->width) * y + x + page_offset + 0xA0000));
        return;
    }
    uint32_t address, shift;
    if (!packed_pixel(cpu, x, y, address, shift)) return;
    set_low(cpu, ax, uint8_t((cpu.read_linear8(address) >> shift) & ((1u << bpp) - 1)));
}
