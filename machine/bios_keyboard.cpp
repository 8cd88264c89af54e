// The BIOS keyboard: INT 09h turns the scan codes of a US enhanced keyboard
// (E0h and E1h prefixes, right-hand Ctrl and Alt, Alt-keypad entry, the
// toggle keys) into shift flags and key words; INT 16h reads them.
#include <cstdint>

#include "machine/bios.h"
#include "machine/system.h"

namespace {

// Marks a scan code with no entry in a table; checked() in translate refuses any key word that has
// FFh in either byte, so such keys store nothing.
constexpr uint8_t no = 0xFF;

// By scan code 01h-58h: characters below 3Bh, key-word scan codes from 3Bh.
constexpr uint8_t normal_table[0x58] = {
    0x1B, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', 0x08, 0x09,             // 01-0F
    'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', '[', ']', 0x0D, no,                     // 10-1D
    'a', 's', 'd', 'f', 'g', 'h', 'j', 'k', 'l', ';', 0x27, 0x60, no,                         // 1E-2A
    0x5C, 'z', 'x', 'c', 'v', 'b', 'n', 'm', ',', '.', '/', no, '*', no, 0x20, no,            // 2B-3A
    0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, no, no,                       // 3B-46
    0x47, 0x48, 0x49, no, 0x4B, no, 0x4D, no, 0x4F, 0x50, 0x51, 0x52, 0x53,                   // 47-53
    no, no, 0x5C, 0x85, 0x86};                                                                // 54-58
// Indexed like normal_table, by scan code minus one through entry().
constexpr uint8_t shift_table[0x58] = {
    0x1B, '!', '@', '#', '$', '%', '^', '&', '*', '(', ')', '_', '+', 0x08, 0x00,             // 01-0F
    'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '{', '}', 0x0D, no,                     // 10-1D
    'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', ':', 0x22, '~', no,                          // 1E-2A
    0x7C, 'Z', 'X', 'C', 'V', 'B', 'N', 'M', '<', '>', '?', no, '*', no, 0x20, no,            // 2B-3A
    0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, no, no,                       // 3B-46
    '7', '8', '9', '-', '4', '5', '6', '+', '1', '2', '3', '0', '.',                          // 47-53
    no, no, 0x7C, 0x87, 0x88};                                                                // 54-58
constexpr uint8_t ctrl_table[0x58] = {
    0x1B, no, 0x00, no, no, no, 0x1E, no, no, no, no, 0x1F, no, 0x7F, 0x94,                   // 01-0F
    0x11, 0x17, 0x05, 0x12, 0x14, 0x19, 0x15, 0x09, 0x0F, 0x10, 0x1B, 0x1D, 0x0A, no,         // 10-1D
    0x01, 0x13, 0x04, 0x06, 0x07, 0x08, 0x0A, 0x0B, 0x0C, no, no, no, no,                     // 1E-2A
    0x1C, 0x1A, 0x18, 0x03, 0x16, 0x02, 0x0E, 0x0D, no, no, no, no, 0x96, no, 0x20, no,       // 2B-3A
    0x5E, 0x5F, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, no, no,                       // 3B-46
    0x77, 0x8D, 0x84, 0x8E, 0x73, 0x8F, 0x74, 0x90, 0x75, 0x91, 0x76, 0x92, 0x93,             // 47-53
    no, no, no, 0x89, 0x8A};                                                                  // 54-58

// Scan codes outside 01h-58h give `no`, so scan code 0 or anything above 58h never indexes a
// table.
uint8_t entry(const uint8_t* table, uint8_t sc) {
    return sc >= 1 && sc <= 0x58 ? table[sc - 1] : no;
}

// Modifier keys and their bits in the flags word; 10h and above toggle.
struct modifier_t {
    uint8_t sc;
    uint16_t bit;
};
// Bits below 10h are held states, set on make and cleared on release. Bits 10h and above toggle,
// and their held copy sits eight bits higher so that auto-repeat does not toggle again.
constexpr modifier_t modifiers[] = {{0x52, 0x80}, {0x3A, 0x40}, {0x45, 0x20}, {0x46, 0x10},
                                    {0x38, 0x08}, {0x1D, 0x04}, {0x2A, 0x02}, {0x36, 0x01}};

// Covers the three letter rows. Caps Lock applies only to these keys, and so does the Alt key word
// made of the scan code alone.
bool is_letter(uint8_t sc) {
    return (sc >= 0x10 && sc <= 0x19) || (sc >= 0x1E && sc <= 0x26) || (sc >= 0x2C && sc <= 0x32);
}

// The digit of a keypad key, or -1.
int keypad_digit(uint8_t sc) {
    // keys[d] is the scan code of keypad digit d, so 4Fh gives 1 and 52h gives 0.
    constexpr uint8_t keys[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    for (int d = 0; d < 10; ++d)
        if (keys[d] == sc) return d;
    return -1;
}

constexpr uint16_t f_pause = 0x0800;
constexpr uint16_t f_sysreq = 0x0400;
constexpr uint16_t k_e1 = 0x01;
constexpr uint16_t k_e0 = 0x02;
constexpr uint16_t flag_zf = 0x40;
constexpr uint16_t flag_sf = 0x80;

} // namespace

// The ring is empty when head equals tail.
bool bios_t::key_available() {
    return read_bda16(bda_key_head) != read_bda16(bda_key_tail);
}

// Returns 0 when the ring is empty. With remove false it only peeks and leaves the head where it
// was.
uint16_t bios_t::read_key(bool remove) {
    const uint16_t head = read_bda16(bda_key_head);
    if (head == read_bda16(bda_key_tail)) return 0;
    const uint16_t key = read_bda16(head);
    uint16_t next = uint16_t(head + 2);
    // Head and tail are offsets in the BIOS data area. With 3Ch as the head, next becomes 3Eh and
    // wraps to 1Eh.
    if (next > 0x3D) next = 0x1E;
    if (remove) write_bda16(bda_key_head, next);
    return key;
}

bool bios_t::push_key(uint16_t key) {
    const uint16_t tail = read_bda16(bda_key_tail);
    uint16_t next = uint16_t(tail + 2);
    if (next >= 0x3E) next = 0x1E;
    // One slot always stays empty, so that a full ring (next equals head) differs from an empty
    // one (head equals tail). A full ring returns false and writes nothing.
    if (next == read_bda16(bda_key_head)) return false;
    write_bda16(tail, key);
    write_bda16(bda_key_tail, next);
    return true;
}

void bios_t::store_key(uint16_t key) {
    const uint16_t tail = read_bda16(bda_key_tail);
    uint16_t next = uint16_t(tail + 2);
    // Unlike read_key and push_key, this uses the buffer bounds stored in the data area.
    if (next == read_bda16(bda_key_end)) next = read_bda16(bda_key_start);
    if (next == read_bda16(bda_key_head)) return; // full: the key is dropped
    write_bda16(tail, key);
    write_bda16(bda_key_tail, next);
}

void bios_t::int09() {
    uint16_t f = read_bda16(bda_key_flags);
    uint16_t k = read_bda16(bda_key_status3);
    // With no PPI the code is FFh, which reads as the release of 7Fh.
    const uint8_t code = owner->ppi ? owner->ppi->port_a : 0xFF;
    if (owner->keyboard) owner->keyboard->acknowledge();
    if (owner->pic) owner->pic->clear_irq(1);

    const uint8_t sc = code & 0x7F;
    const bool release = code >= 0x80;
    const bool e0 = k & k_e0;
    const bool shift = f & 3;
    const bool numlock = f & 0x20;
    // Every path ends in store or finish, so the flags and the prefix state written back are
    // always those changed here.
    auto store = [&] {
        write_bda16(bda_key_flags, f);
        write_bda16(bda_key_status3, k);
    };
    // Clearing both prefix bits makes an E0h or E1h prefix apply to the next code only.
    auto finish = [&] {
        k &= uint16_t(~(k_e0 | k_e1));
        store();
    };

    // A prefix is recorded with store, not finish, so that it survives until the code it qualifies
    // arrives.
    if (code == 0xE0) {
        k |= 0x12;
        return store();
    }
    if (code == 0xE1) {
        k |= 0x11;
        return store();
    }
    if (e0) {
        // An E0h before 2Ah or 36h is dropped, and that shift make or break does not reach the
        // modifier table.
        if (sc == 0x2A || sc == 0x36) return finish();
    } else if (k & k_e1) {
        // Inside an E1h sequence these codes keep the prefix for the code that follows them.
        if (sc == 0x38 || sc == 0x1D || sc == 0x2A || sc == 0x36) return store();
        if (sc == 0x45 && !release) {
            f &= uint16_t(~f_pause);
            return store();
        }
        // Any other code ends the E1h sequence and gives nothing.
        return finish();
    } else if (sc == 0x54) {
        if (release)
            f &= uint16_t(~f_sysreq);
        else
            f |= f_sysreq;
        return finish();
    }

    // Stays true unless Insert toggles and still goes on to produce its key word.
    bool ordinary = true;
    for (const modifier_t& m : modifiers) {
        if (m.sc != sc) continue;
        const uint16_t bit = m.bit;
        // Ctrl and Alt have two sides. The E0 (right) copy is kept in k at the same bit, and the
        // plain (left) copy in f at the bit shifted by 6 (100h, 200h).
        const bool handed = bit == 0x04 || bit == 0x08;
        if (bit < 0x10) {
            if (!release) {
                f |= bit;
                if (handed) {
                    if (e0)
                        k |= bit;
                    else
                        f |= uint16_t(bit << 6);
                }
            } else {
                f &= uint16_t(~bit);
                if (handed) {
                    if (e0)
                        k &= uint16_t(~bit);
                    else
                        f &= uint16_t(~(bit << 6));
                    // Restores the combined bit from whichever side is still down. With both Ctrls
                    // held and left Ctrl released, f loses 04h and 100h, but k still has 04h, so
                    // 04h returns.
                    f |= uint16_t(((f >> 6) | k) & 0x0C);
                }
                // Releasing Alt stores the Alt-keypad total as a key word with scan code 0. A
                // total of 0 stores nothing.
                if (sc == 0x38) {
                    const uint8_t accumulated = read_bda8(bda_alt_keypad);
                    if (accumulated) {
                        write_bda8(bda_alt_keypad, 0);
                        store_key(accumulated);
                    }
                }
            }
            return finish();
        }
        // Clearing the held copy lets the next make toggle again.
        if (release) {
            f &= uint16_t(~(bit << 8));
            return finish();
        }
        const bool ctrl = f & 0x04, alt = f & 0x08;
        // With Ctrl held, or for Insert with Alt, or for plain keypad Insert when Num Lock differs
        // from Shift (it types 0), nothing toggles and the key is translated like any other.
        if (ctrl || (sc == 0x52 && (alt || (!e0 && numlock != shift)))) break; // an ordinary key
        if (f & (bit << 8)) return finish();                                     // held: no repeat
        // With Caps Lock (40h), for example, 4000h is set and 40h flips.
        f = uint16_t((f | (bit << 8)) ^ bit);
        // Only Insert gives a key word after toggling.
        if (sc != 0x52) return finish();
        ordinary = false; // Insert goes on to its key word
        break;
    }
    // Releases of non-modifier keys never give a key word.
    if (release) return finish();
    if (ordinary) {
        // While the pause bit is set, a make other than 45h clears it and gives nothing.
        if (f & f_pause) {
            if (sc != 0x45) f &= uint16_t(~f_pause);
            return finish();
        }
        if (sc > 0x58) return finish();
    }
    uint16_t key = 0;
    if (translate(sc, e0, f, key)) store_key(key);
    finish();
}

// The key word of a make code under the shift flags `f` (which the
// Ctrl-Break flush does not change); false when the key gives none.
bool bios_t::translate(uint8_t sc, bool e0, uint16_t& f, uint16_t& key) {
    // Shift counts if either shift bit (01h, 02h) is set.
    const bool shift = f & 3, ctrl = f & 0x04, alt = f & 0x08, numlock = f & 0x20, caps = f & 0x40;
    // For E0 keys the low byte is E0h where a character would go, or, for typing keys, E0h takes
    // the high byte.
    const uint16_t e0_low = e0 ? 0xE0 : 0x00;
    // A word with FFh in either byte leaves key untouched and returns false. `fixed` stores its
    // word without this check.
    auto checked = [&key](uint16_t word) {
        if ((word >> 8) == 0xFF || (word & 0xFF) == 0xFF) return false;
        key = word;
        return true;
    };
    auto fixed = [&key](uint16_t word) {
        key = word;
        return true;
    };
    if (alt && !(f & f_sysreq)) {
        // Ctrl+Alt with 53h writes 1234h to bda_reset and stores no key.
        if (ctrl && sc == 0x53) {
            write_bda16(bda_reset, 0x1234);
            return false;
        }
        if (sc == 0x39) return fixed(0x3920);
        if (sc == 0x0F) return fixed(0xA500);
        if (sc == 0x4A || sc == 0x4E) return checked(uint16_t(sc << 8 | 0xF0));
        const int digit = keypad_digit(sc);
        if (digit >= 0) {
            // E0 copies of the keypad digit keys give the scan code plus 80h, so E0 48h gives
            // C800h.
            if (e0) return checked(uint16_t(((sc | 0x80) & 0xFF) << 8));
            // The total is kept in a byte. Alt with 2, 5 and 7 gives 2, then 25, then 257, which
            // wraps to 1.
            write_bda8(bda_alt_keypad, uint8_t(read_bda8(bda_alt_keypad) * 10 + digit));
            return false;
        }
        // Any other key under Alt abandons a keypad total in progress.
        write_bda8(bda_alt_keypad, 0);
        if (is_letter(sc)) return checked(uint16_t(sc << 8));
        if (sc == 0x01) return checked(0x01F0);
        // 02h becomes 7800h, and 0Dh becomes 8300h.
        if (sc >= 0x02 && sc <= 0x0D) return checked(uint16_t((sc + 0x76) << 8));
        if (sc == 0x57 || sc == 0x58) return checked(uint16_t((sc + 0x34) << 8));
        if (e0) {
            if (sc == 0x1C) return fixed(0xA600);
            if (sc == 0x53) return checked(0xD300);
            if (sc == 0x35) return fixed(0xA400);
            return false;
        }
        if (sc < 0x3B) return checked(uint16_t(sc << 8 | 0xF0));
        // 3Bh-44h move up by 2Dh, so 3Bh gives 6800h.
        if (sc <= 0x44) return checked(uint16_t((sc + 0x2D) << 8));
        return false;
    }
    if (ctrl) {
        // Empties the ring by setting tail to head, sets bit 80h of bda_break and stores 0000h as
        // the only key.
        if (e0 && sc == 0x46) {
            write_bda16(bda_key_tail, read_bda16(bda_key_head));
            write_bda8(bda_break, 0x80);
            return fixed(0x0000);
        }
        if (sc == 0x37) return fixed(e0 ? 0x7200 : 0x9600);
        if (sc == 0x0F) return checked(0x9400);
        if (e0 && sc == 0x35) return fixed(0x9500);
        // c may be `no`, from a table gap or a scan code outside the table; checked then drops the
        // key.
        const uint8_t c = entry(ctrl_table, sc);
        // From 3Bh up, ctrl_table holds the byte that goes high, and the low byte is 00h or E0h.
        if (sc >= 0x3B) return checked(uint16_t(c << 8 | e0_low));
        return checked(e0 ? uint16_t(0xE000 | c) : uint16_t(sc << 8 | c));
    }
    // E0 37h gives nothing unless Ctrl or Alt is held.
    if (sc == 0x37) return e0 ? false : checked(0x372A);
    if (sc < 0x3B) {
        if (e0 && sc == 0x35) return checked(0xE02F);
        // Caps Lock inverts Shift for letters only. With Caps Lock and Shift, 1Eh reads from
        // normal_table.
        const bool use_shift = is_letter(sc) && caps ? !shift : shift;
        const uint8_t c = entry(use_shift ? shift_table : normal_table, sc);
        return checked(e0 ? uint16_t(0xE000 | c) : uint16_t(sc << 8 | c));
    }
    if (sc >= 0x45 && sc <= 0x53) {
        // The grey minus and plus keys always take their shift_table character.
        if (sc == 0x4A || sc == 0x4E) return checked(uint16_t(sc << 8 | entry(shift_table, sc)));
        // Num Lock differing from Shift makes plain keypad keys digits. With Num Lock on and no
        // Shift, 47h gives 4737h.
        if (!e0 && numlock != shift) return checked(uint16_t(sc << 8 | entry(shift_table, sc)));
        if (sc == 0x4C) return fixed(0x4CF0);
        // For cursor keys normal_table holds the scan code, which goes high. The low byte is 00h,
        // or E0h for the grey copies.
        return checked(uint16_t(entry(normal_table, sc) << 8 | e0_low));
    }
    return checked(uint16_t(entry(shift ? shift_table : normal_table, sc) << 8 | e0_low));
}

// The enhanced functions 10h and 11h are 00h and 01h: this BIOS already
// keeps the extended keys in every key word it stores.
void bios_t::int16() {
    i386::i386_t& c = cpu();
    uint32_t* r = c.regs;
    // The INT pushed FLAGS, CS and IP, so the saved FLAGS word sits at SS:SP+4. Changing it there
    // is how ZF reaches the caller after IRET.
    const uint32_t frame = c.segs[i386::seg_ss].base + ((r[4] + 4) & 0xFFFF);
    auto set_ax = [r](uint16_t v) { r[0] = (r[0] & ~0xFFFFu) | v; };
    // Functions that decide no ZF keep the caller's.
    bool zf = c.read_linear16(frame) & flag_zf;
    switch (uint8_t(r[0] >> 8)) {
    case 0x00:
    case 0x10:
        if (!key_available()) {
            // Wait: the stub's custom opcode runs again after the next timer.
            c.eip = (c.eip - 4) & c.code_mask;
            // Interrupts are enabled while waiting, so that INT 09h can store the key this call
            // waits for.
            c.eflags |= i386::eflags_if;
            owner->request_idle(system_t::idle_until_timer);
            return;
        }
        set_ax(read_key(true));
        zf = true;
        break;
    case 0x01:
    case 0x11:
        // When the ring is empty AX is left as it was.
        zf = !key_available();
        if (!zf) set_ax(read_key(false));
        break;
    case 0x02: r[0] = (r[0] & ~0xFFu) | read_bda8(bda_key_flags); break;
    // AL returns 0 when CX was queued and 1 when the ring is full.
    case 0x05: r[0] = (r[0] & ~0xFFu) | (push_key(uint16_t(r[1])) ? 0 : 1); break;
    case 0x12: set_ax(read_bda16(bda_key_flags)); break;
    default: {
        // A function this BIOS lacks returns with the registers and flags
        // unchanged, as a BIOS does; logged once per number.
        const uint8_t ah = uint8_t(r[0] >> 8);
        if (!unknown_logged[ah] && keyboard_log->level >= 1)
            owner->printf("INT 16h: function %02Xh is unknown; ignored\n", ah);
        // Marked even when the log level prints nothing, so a number is never reported later.
        unknown_logged[ah] = true;
        return;
    }
    }
    const uint16_t flags = c.read_linear16(frame);
    // SF is always cleared, and ZF is set only when zf is true.
    c.write_linear16(frame, uint16_t((flags & ~(flag_zf | flag_sf)) | (zf ? flag_zf : 0)));
}
