// The FM Towns BIOS: the service entry that every interrupt stub and 32-bit
// entry record reaches, the hardware interrupts with the keyboard, the
// system, keyboard, clock, interrupt-management and information interrupts,
// and the graphics, mouse and font BIOS of the 32-bit entry records.
//
// Everything runs on the emulation thread inside the custom opcode. The
// services report success with AH = 0; a function the firmware would not
// know stops the machine with a report that names it.
#include "machine/fmtowns_bios.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

#include "machine/bios.h"
#include "machine/dos_registers.h"
#include "machine/fmtowns.h"
#include "machine/keyboard.h"
#include "machine/pic.h"
#include "machine/ppi.h"
#include "machine/system.h"

namespace fmtowns_bios {

namespace {

// Decoded once from the generated table of 64-bit words (first byte in the
// top bits).
constexpr uint64_t font_words[] = {
#include "machine/fmtowns_font.inc"
};
// The font is laid out as every kanji glyph first and then 256 ANK glyphs, one for each byte code;
// kanji_glyph and ank_glyph rely on this order.
constexpr uint32_t font_bytes = kanji_glyphs * kanji_glyph_bytes + 256 * ank_glyph_bytes;
// The byte size of the table of 64-bit words must equal the font's byte count, so the decoder
// below never reads past the table and never leaves font bytes unfilled.
static_assert(sizeof font_words * 1 == font_bytes, "the font table holds every glyph");

// Built on the first call only; a function-local static is initialised once, even with several
// threads.
const std::vector<uint8_t>& font() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(font_bytes);
        // Byte i comes from word i / 8, taking the byte at position i % 8 counted from the top:
        // for i = 9, word 1 is shifted right by 56 - 8 = 48.
        for (uint32_t i = 0; i < font_bytes; ++i)
            b[i] = uint8_t(font_words[i / 8] >> (56 - 8 * (i % 8)));
        return b;
    }();
    return bytes;
}

// Indexed by the keyboard_byte index, after a prefixed key has been folded onto its unprefixed
// twin. An entry above FFh makes keyboard_byte queue two events, and 00FFh or 0000h make it use
// the character of keyboard_t::key_word instead.
constexpr uint16_t key_codes[key_table_size] = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, // 00h
    0x0008, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x000F, 0x0010,
    0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017, 0x0018, // 10h
    0x0019, 0x001A, 0x001B, 0x001C, 0x001D, 0x0052, 0x001E, 0x001F,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, // 20h
    0x0028, 0x000E, 0x0053, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D,
    0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0053, 0x0036, // 30h
    0x005C, 0x0035, 0x00FF, 0x535D, 0x545E, 0x555F, 0x5660, 0x5761,
    0x4562, 0x4A63, 0x5064, 0x5165, 0x5A66, 0x00FF, 0x00FF, 0x003A, // 40h
    0x003B, 0x003C, 0x0039, 0x003E, 0x003F, 0x0040, 0x0038, 0x0042,
    0x0043, 0x0044, 0x0046, 0x0047, 0x00FF, 0x00FF, 0x00FF, 0x5369, // 50h
    0x545B, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
};

} // namespace

const uint8_t* kanji_glyph(uint32_t index) {
    // The index wraps modulo kanji_glyphs, so any number gives a pointer inside the kanji part of
    // the font.
    return font().data() + size_t(index % kanji_glyphs) * kanji_glyph_bytes;
}

const uint8_t* ank_glyph(uint8_t code) {
    // Any byte code lands inside the 256 ANK glyphs that follow the kanji.
    return font().data() + size_t(kanji_glyphs) * kanji_glyph_bytes + size_t(code) * ank_glyph_bytes;
}

// For 889Fh: bh = 88h and bl = 9Fh, so h = 272 - 0 - 128 - 96 = 30h; bl > 9Eh gives l = 9Fh - 126
// = 21h, and the result is 3021h. For 8140h, h = 21h and l = 40h - 31 = 21h.
uint16_t shift_jis_to_jis(uint16_t code) {
    const uint8_t bh = uint8_t(code >> 8), bl = uint8_t(code);
    const uint8_t h = uint8_t(2 * bh - (bl < 0x9F ? 1 : 0) - (bh < 0xA0 ? 128 : 0) - 96);
    const uint8_t l = uint8_t(bl <= 0x7E ? bl - 31 : bl > 0x9E ? bl - 126 : bl - 32);
    return uint16_t(h << 8 | l);
}

// The inverse of shift_jis_to_jis: 3021h gives h = 31h / 2 + 112 = 88h, and with an even first
// byte l = 21h + 126 = 9Fh, so the result is 889Fh. A first byte outside 21h-7Eh gives a high byte
// of 0.
uint16_t jis_to_shift_jis(uint16_t code) {
    const uint8_t c = uint8_t(code >> 8), bl = uint8_t(code);
    const uint8_t h = c >= 0x21 && c <= 0x5E   ? uint8_t((c + 1) / 2 + 112)
                      : c >= 0x5F && c <= 0x7E ? uint8_t((c + 1) / 2 - 80)
                                               : uint8_t(0);
    // For odd first bytes, bl / 96 adds one from 60h up, which steps over 7Fh: 21h gives 40h, 5Fh
    // gives 7Eh and 60h gives 80h.
    const uint8_t l = (c & 1) ? uint8_t(bl + bl / 96 + 31) : uint8_t(bl + 126);
    return uint16_t(h << 8 | l);
}

uint16_t key_code(uint8_t index) {
    // An index past the table answers 0, the same as an empty entry.
    return index < key_table_size ? key_codes[index] : 0;
}

uint16_t cd_level(uint8_t step) {
    // Only the low seven bits count. Step 127 gives 256, and each step below it is 0.25 dB
    // quieter: step 47 is 20 dB down, 256 * 0.1 = 25.6, which rounds down to 25. Step 0 gives 6.
    return uint16_t(std::floor(256.0 * std::pow(10.0, (int(step & 0x7F) - 127) * 0.25 / 20.0)));
}

} // namespace fmtowns_bios

namespace {

using namespace dos_registers;

void ok(i386::i386_t& c) {
    // Success is AH = 0; the rest of EAX is left alone.
    set_high(c, ax, 0);
}
// DS:DI of a real-mode interrupt call.
uint32_t ds_di(const i386::i386_t& c) {
    // Only the low 16 bits of DI are used, as a real-mode offset.
    return c.segs[i386::seg_ds].base + (c.regs[di] & 0xFFFF);
}
// DS:ESI of a 32-bit entry-record call.
uint32_t ds_esi(const i386::i386_t& c) {
    // The full 32-bit ESI is used, as the protected-mode entry records pass it.
    return c.segs[i386::seg_ds].base + c.regs[si];
}

// The system table INT 8Eh AH=00h copies out.
constexpr uint8_t system_table[128] = {
    0x08, 0x00, 0xFF, 0xFF, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, //
    0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x01, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, //
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, //
    0x01, 0x03, 0x10, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x02, 0x19, 0xF4, 0x01, 0xF4, 0x01, 0x02, 0x19, 0xF4, 0x01, 0xF4, 0x01, 0x02, 0x19, //
    0xF4, 0x01, 0xF4, 0x01, 0x02, 0x19, 0xF4, 0x01, 0xF4, 0x01, 0x02, 0x19, 0xF4, 0x01, 0xF4, 0x01, //
};

// What INT AFh AH=05h reports of the machine.
constexpr uint8_t system_information[16] = {0x51, 0x05, 0x00, 0x01, 0x02, 0x03, 0x58, 0x00,
                                            0x1F, 0x0A, 0x00, 0x00, 0x10, 0x03, 0x02, 0x00};

struct mouse_area_t {
    uint16_t width, height;
};

// The mouse area of a screen mode (AH=0Dh); {0, 0} keeps the area.
mouse_area_t mouse_area_of(uint16_t mode) {
    switch (mode) {
    case 1: case 4: case 13: return {640, 400};
    case 2: return {640, 200};
    case 3: case 12: return {640, 480};
    case 5: case 6: return {256, 256};
    case 7: case 8: return {256, 240};
    case 9: return {360, 240};
    case 10: case 11: return {320, 240};
    case 14: return {720, 480};
    case 15: case 16: return {320, 480};
    case 17: case 18: return {512, 480};
    default: return {0, 0};
    }
}

} // namespace

void fmtowns_t::bios_call(uint16_t service) {
    i386::i386_t& c = *machine.cpu;
    // The stub opcode 0E00h + v leaves v, and the entry-record opcode 0F00h + n leaves 100h + n,
    // so the vectors and the entry records fall into separate cases.
    const uint16_t s = service & 0x1FF;
    const uint8_t ah = high(c, ax);
    // Vectors 40h-4Fh are the stubs of IRQ 0-15.
    if (s >= 0x40 && s <= 0x4F) return hardware_interrupt(uint8_t(s - 0x40));
    switch (s) {
    case 0x1C:
        // The user timer hook, which the timer tick calls (IRQ 0): unhooked,
        // it returns at once, as the PC BIOS's bare IRET there does.
        return;
    case 0x8E: return int8e();
    case 0x90: return int90();
    case 0x91: return ok(c);
    case 0x93: return int93();
    case 0x97: return int97();
    case 0xAE: return intae();
    case 0xAF: return intaf();
    case 0x101: return graphics_bios();
    case 0x102: return mouse_bios();
    case 0x103: machine.fatal_error("Unimplemented sprite BIOS call: AH=%02X\n", ah);
    case 0x104: return sound_bios();
    case 0x105: return font_bios();
    case 0x106: machine.fatal_error("Unimplemented midi BIOS call: AH=%02X\n", ah);
    case 0x10D: machine.fatal_error("Unimplemented sound interrupt management BIOS call: AH=%02X\n", ah);
    case 0x10E: machine.fatal_error("Unimplemented system info BIOS call: AH=%02X\n", ah);
    default: break;
    }
    if (s & 0x100) machine.fatal_error("Unimplemented ???? (%Xh) BIOS call: AH=%02X\n", (s & 0xFF) * 32, ah);
    machine.fatal_error("Unimplemented INT %Xh call\n", s & 0xFF);
}

// Entered from the stub after PUSHA and PUSH DS; the stub then calls the far
// pointer at DS:BX+2 and ends the interrupt.
void fmtowns_t::hardware_interrupt(uint8_t irq) {
    i386::i386_t& c = *machine.cpu;
    // IRQ 0 first runs the PC BIOS tick.
    if (irq == 0 && machine.bios) machine.bios->int08();
    if (irq == 1) {
        // With no PPI the byte is FFh, which keyboard_byte takes as the break of scan 7Fh.
        const uint8_t scan = machine.ppi ? machine.ppi->port_a : 0xFF;
        // The keyboard empties its port and offers the next byte later.
        if (machine.keyboard) machine.keyboard->acknowledge();
        if (machine.pic) machine.pic->clear_irq(1);
        keyboard_byte(scan);
    }
    // Loads DS:BX with the record the program registered for this line with INT AEh AH=00h; an
    // unregistered line gives 0000:0000. The segment is loaded in real-mode form, so segment 1234h
    // gives base 12340h.
    const uint32_t pointer = irq_callbacks[irq & 15];
    const uint16_t segment = uint16_t(pointer);
    c.segs[i386::seg_ds].selector = segment;
    c.segs[i386::seg_ds].base = uint32_t(segment) * 16;
    set16(c, bx, uint16_t(pointer >> 16));
}

void fmtowns_t::queue_key(uint32_t event) {
    if (key_fifo.size() < key_fifo_limit) key_fifo.push_back(event);
}

void fmtowns_t::keyboard_byte(uint8_t scan) {
    // A prefix only marks the byte that follows.
    if (scan == 0xE0 || scan == 0xE1) {
        held_prefix = scan;
        return;
    }
    const bool prefixed = held_prefix != 0;
    held_prefix = 0;
    // A prefixed key gets an index of its own: E0h 1Dh gives 9Dh, which the shift_state line below
    // counts as Ctrl as well.
    const uint8_t index = uint8_t((prefixed ? 0x80 : 0) | (scan & 0x7F));
    const bool make = (scan & 0x80) == 0;
    key_state[index] = make ? 1 : 0;
    shift_state = uint8_t(((key_state[0x2A] || key_state[0x36]) ? 0x04 : 0) |
                          ((key_state[0x1D] || key_state[0x9D]) ? 0x10 : 0));
    // In raw mode (top bits 01b), every make and every break is queued as its scan byte, with bit
    // 15 marking a prefix.
    if ((keyboard_mode & 0xC000) == 0x4000) {
        queue_key((prefixed ? 0x8000u : 0u) | scan);
        return;
    }
    // Any other setting of bits 15, 14, 9 or 8 queues nothing, and neither does a break in
    // character mode.
    if ((keyboard_mode & 0xC300) != 0 || !make) return;
    // Character mode. The key table covers indices 00h-5Fh; a prefixed key
    // whose unprefixed twin lies there (keypad Enter, right Ctrl) answers as
    // the twin does, and the other keys beyond the table queue nothing.
    uint8_t entry = index;
    if (entry >= fmtowns_bios::key_table_size) {
        entry &= 0x7F;
        if (!prefixed || entry >= fmtowns_bios::key_table_size) return;
    }
    // Ctrl wins over Shift: Ctrl gives level 3, Shift alone level 1, and no modifier level 0.
    const uint8_t level = (shift_state & 0x10) ? 3 : (shift_state & 0x04) ? 1 : 0;
    const uint8_t ch = uint8_t(keyboard_t::key_word(entry, level));
    const uint16_t g = fmtowns_bios::key_code(entry);
    // Each event keeps the entry's low seven bits in bits 24-30 and the shift state in bits 16-23;
    // INT 90h AH=09h later hands bits 16-31 to BX and the low word to DX.
    const uint32_t head = uint32_t(g & 0x7F) << 24 | uint32_t(shift_state) << 16;
    if (g > 0xFF) {
        // Both halves of a two-event key, or neither.
        if (key_fifo.size() + 2 > key_fifo_limit) return;
        // The pair is 1Bh and then the entry's high byte, both with bit 15 set. A key whose entry
        // is FFh or less and whose character is 0 queues nothing.
        queue_key(head | 0x8000 | 0x1B);
        queue_key(head | 0x8000 | (g >> 8));
    } else if (ch) {
        queue_key(head | ch);
    }
}

void fmtowns_t::int8e() {
    i386::i386_t& c = *machine.cpu;
    const uint8_t ah = high(c, ax);
    if (ah == 0x00) {
        c.write_linear(ds_di(c), system_table, sizeof system_table);
    } else if (ah == 0xC0) {
        // Any other AL leaves AX unchanged.
        if (low(c, ax) == 0x05) ok(c);
    } else {
        machine.fatal_error("Unimplemented INT 8Eh, AX=%Xh", uint16_t(c.regs[ax]));
    }
    // These services answer with the carry set in the caller's flags.
    const uint32_t flags = c.segs[i386::seg_ss].base + ((c.regs[sp] + 4) & 0xFFFF);
    c.write_linear16(flags, uint16_t(c.read_linear16(flags) | 1));
}

void fmtowns_t::int90() {
    i386::i386_t& c = *machine.cpu;
    switch (high(c, ax)) {
    case 0x02:
        // The whole of DX becomes the mode that keyboard_byte tests.
        keyboard_mode = uint16_t(c.regs[dx]);
        ok(c);
        break;
    case 0x09:
        if (key_fifo.empty()) {
            // An empty FIFO still reports success, with these two values in place of an event.
            set16(c, dx, 0xFFFF);
            set16(c, bx, 0xFF00);
        } else {
            const uint32_t event = key_fifo.front();
            key_fifo.pop_front();
            set16(c, bx, uint16_t(event >> 16));
            set16(c, dx, uint16_t(event));
        }
        ok(c);
        break;
    default: machine.fatal_error("Unimplemented INT 90h, AH=%Xh", high(c, ax));
    }
}

void fmtowns_t::int97() {
    i386::i386_t& c = *machine.cpu;
    if (high(c, ax) != 0x01) machine.fatal_error("Unimplemented INT 97h, AH=%Xh", high(c, ax));
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r is the POSIX form, which fills the caller's struct.
    localtime_r(&now, &local);
    const uint16_t year = uint16_t(local.tm_year + 1900);
    // The block is the year as a little-endian word, then month 1-12, day, weekday (0 is Sunday),
    // hour, minute, second and two zero bytes.
    const uint8_t block[10] = {uint8_t(year),          uint8_t(year >> 8),     uint8_t(local.tm_mon + 1),
                               uint8_t(local.tm_mday), uint8_t(local.tm_wday), uint8_t(local.tm_hour),
                               uint8_t(local.tm_min),  uint8_t(local.tm_sec),  0,
                               0};
    c.write_linear(ds_di(c), block, sizeof block);
    ok(c);
}

void fmtowns_t::intae() {
    i386::i386_t& c = *machine.cpu;
    const uint8_t line = low(c, dx);
    switch (high(c, ax)) {
    case 0x00:
        // DL picks the line; 16 or more answers AH = 2 and changes nothing.
        if (line >= 16) return set_high(c, ax, 2);
        // Stored in the header's layout: the DS selector in the low half and DI in the high half.
        irq_callbacks[line] = uint32_t(c.regs[di] & 0xFFFF) << 16 | c.segs[i386::seg_ds].selector;
        return ok(c);
    case 0x01: {
        if (line >= 16) return set_high(c, ax, 2);
        const uint16_t segment = uint16_t(irq_callbacks[line]);
        c.segs[i386::seg_ds].selector = segment;
        c.segs[i386::seg_ds].base = uint32_t(segment) * 16;
        set16(c, di, uint16_t(irq_callbacks[line] >> 16));
        return ok(c);
    }
    case 0x02: {
        // A set bit in the block enables its line; the mask registers hold
        // the opposite.
        const uint32_t block = ds_di(c);
        pic_t& pic = *machine.pic;
        // Byte 2 of the block covers the slave PIC and byte 3 the master: a byte 3 of 03h enables
        // IRQ 0 and 1, and FCh is written to the mask.
        pic.write_mask(pic.chips[pic_t::slave].base_port + 2, uint8_t(~c.read_linear8(block + 2)));
        pic.write_mask(pic.chips[pic_t::master].base_port + 2, uint8_t(~c.read_linear8(block + 3)));
        return ok(c);
    }
    case 0x03: {
        const uint32_t block = ds_di(c);
        c.write_linear8(block + 2, uint8_t(~machine.pic->chips[pic_t::slave].imr));
        c.write_linear8(block + 3, uint8_t(~machine.pic->chips[pic_t::master].imr));
        return ok(c);
    }
    default: machine.fatal_error("Unimplemented INT AEh, AH=%Xh", high(c, ax));
    }
}

void fmtowns_t::intaf() {
    i386::i386_t& c = *machine.cpu;
    if (high(c, ax) != 0x05) machine.fatal_error("Unimplemented INT AFh, AH=%Xh", high(c, ax));
    c.write_linear(ds_di(c), system_information, sizeof system_information);
    ok(c);
}

void fmtowns_t::graphics_bios() {
    i386::i386_t& c = *machine.cpu;
    const uint8_t al = low(c, ax);
    // Palette and display values go to the layer that AH=05h last chose for writing.
    fmtowns_layer_t& page = layers[write_page & 1];
    switch (high(c, ax)) {
    case 0x00: display_dirty = 1; break;
    // The layer is AL bit 0 and the mode is DL's low six bits; set_layer_mode fills in the
    // geometry.
    case 0x01: set_layer_mode(al & 1, low(c, dx) & 0x3F); break;
    case 0x02: {
        const unsigned value = al & 3;
        page.display_values[value] = c.regs[dx];
        page.display_values[value + 4] = c.regs[bx];
        // Slot 1 also writes DX halved into CRTC register 17 for page 0 or register 21 for page 1.
        if (value == 1) crtc[write_page ? 21 : 17] = uint16_t(c.regs[dx] >> 1);
        display_dirty = 1;
        break;
    }
    case 0x04: {
        const uint32_t table = ds_esi(c);
        // The table at DS:ESI is a count dword followed by 8-byte pairs of index and colour; an
        // index of 256 or more is skipped.
        const uint32_t count = c.read_linear32(table);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t index = c.read_linear32(table + 4 + 8 * i);
            const uint32_t colour = c.read_linear32(table + 8 + 8 * i);
            if (index >= 256) continue;
            // The table holds green, red, blue from bit 23 down.
            const uint32_t red = colour >> 8 & 0xFF, green = colour >> 16 & 0xFF, blue = colour & 0xFF;
            // A colour of 00FF0000h, green at full, becomes 0000FF00h.
            page.palette[index] = red << 16 | green << 8 | blue;
        }
        display_dirty = 1;
        break;
    }
    case 0x05: write_page = al & 1; break;
    case 0x06:
        layer_priority = al & 1;
        layer_enable = low(c, dx) & 3;
        display_dirty = 1;
        break;
    case 0x07: colours[al & 3] = uint16_t(c.regs[dx]); break;
    case 0x20: {
        // Clears all 256 KB of the write page's half with colour 1: a 16-bit page gets
        // little-endian words, a 4-bit page gets the nibble in both halves (colour 5 gives 55h),
        // and an 8-bit page gets the low byte.
        uint8_t* base = vram.data() + size_t(write_page & 1) * layer_size;
        const uint16_t clear = colours[1];
        if (page.bits_per_pixel == 16) {
            for (uint32_t i = 0; i < layer_size; i += 2) {
                base[i] = uint8_t(clear);
                base[i + 1] = uint8_t(clear >> 8);
            }
        } else if (page.bits_per_pixel == 4) {
            std::memset(base, (clear & 0x0F) * 0x11, layer_size);
        } else {
            std::memset(base, uint8_t(clear), layer_size);
        }
        display_dirty = 1;
        break;
    }
    default: machine.fatal_error("Unimplemented gfx BIOS call: AH=%02X\n", high(c, ax));
    }
    ok(c);
}

void fmtowns_t::mouse_bios() {
    i386::i386_t& c = *machine.cpu;
    switch (high(c, ax)) {
    case 0x00:
    case 0x01: break;
    case 0x03:
        // std::clamp needs the lower bound not above the upper, so the maximum is raised to the
        // minimum when a program sets them the other way round.
        set16(c, dx, std::clamp(mouse_x, mouse_min_x, std::max(mouse_min_x, mouse_max_x)));
        set16(c, bx, std::clamp(mouse_y, mouse_min_y, std::max(mouse_min_y, mouse_max_y)));
        set_high(c, cx, mouse_buttons);
        break;
    case 0x04:
        mouse_last_x = mouse_x;
        mouse_last_y = mouse_y;
        break;
    case 0x07:
        // DX is the lower bound and BX the upper.
        mouse_min_x = uint16_t(c.regs[dx]);
        mouse_max_x = uint16_t(c.regs[bx]);
        break;
    case 0x08:
        mouse_min_y = uint16_t(c.regs[dx]);
        mouse_max_y = uint16_t(c.regs[bx]);
        break;
    case 0x0A:
        // After a mode change the pointer is driven to a corner a few times,
        // so that a program's own cursor pins itself there before following
        // the host mouse again.
        if (mouse_recentre) {
            // From 16, the counts move the pointer to (width, height), then (0, 0), (width, 0),
            // (0, height), and round again until the count reaches zero.
            mouse_x = (mouse_recentre & 1) ? 0 : mouse_area_width;
            mouse_y = (mouse_recentre & 2) ? 0 : mouse_area_height;
            --mouse_recentre;
        }
        // The deltas wrap in 16 bits: a move of 3 to the left gives FFFDh.
        set16(c, dx, uint16_t(mouse_x - mouse_last_x));
        set16(c, bx, uint16_t(mouse_y - mouse_last_y));
        mouse_last_x = mouse_x;
        mouse_last_y = mouse_y;
        break;
    case 0x0D: {
        const mouse_area_t area = mouse_area_of(uint16_t(c.regs[dx]));
        if (area.width) {
            mouse_area_width = area.width;
            mouse_area_height = area.height;
        }
        // An unknown mode keeps the area, but it still starts the 16 corner moves.
        mouse_recentre = 16;
        break;
    }
    default: machine.fatal_error("Unimplemented mouse BIOS call: AH=%02X\n", high(c, ax));
    }
    ok(c);
}

void fmtowns_t::font_bios() {
    i386::i386_t& c = *machine.cpu;
    const uint8_t al = low(c, ax);
    switch (high(c, ax)) {
    case 0x00: {
        if (al != 1) machine.fatal_error("Font BIOS 00h called with AL=%Xh\n", al);
        const uint8_t* glyph = fmtowns_bios::ank_glyph(low(c, bx));
        // With DL = 8, each pair of glyph bytes is ORed into one, so that a set bit in either byte
        // survives in the 8-byte form.
        if (low(c, dx) == 8) {
            uint8_t small[8];
            for (int i = 0; i < 8; ++i)
                small[i] = uint8_t(glyph[2 * i] | glyph[2 * i + 1]);
            c.write_linear(ds_esi(c), small, sizeof small);
        } else {
            c.write_linear(ds_esi(c), glyph, fmtowns_bios::ank_glyph_bytes);
        }
        break;
    }
    case 0x01: {
        if (al != 1) machine.fatal_error("Font BIOS 01h called with AL=%Xh\n", al);
        const uint16_t code = uint16_t(c.regs[bx]);
        const uint8_t row = uint8_t(code >> 8), column = uint8_t(code);
        // BH and BL must each lie in 21h-7Eh; the uint8_t wrap rejects columns below 21h. For
        // 3021h the glyph is 15 * 94 = 1410. Codes out of range write nothing and still answer
        // with success.
        if (code >= 0x2100 && code < 0x7F00 && uint8_t(column - 0x21) < 94)
            c.write_linear(ds_esi(c), fmtowns_bios::kanji_glyph(uint32_t(row - 0x21) * 94 + (column - 0x21)),
                           fmtowns_bios::kanji_glyph_bytes);
        break;
    }
    // The conversions take the code in BX and give back their result in BX.
    case 0x02: set16(c, bx, fmtowns_bios::shift_jis_to_jis(uint16_t(c.regs[bx]))); break;
    case 0x03: set16(c, bx, fmtowns_bios::jis_to_shift_jis(uint16_t(c.regs[bx]))); break;
    default: machine.fatal_error("Unimplemented font BIOS call: AH=%02X\n", high(c, ax));
    }
    ok(c);
}
