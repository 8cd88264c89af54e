// The BIOS keyboard: scan codes to key words and shift flags (INT 09h), the
// buffer, and the reads of INT 16h, with scan codes from the keyboard
// controller.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chipset_rig.h"
#include "qel/exception.h"

namespace {

using machine_test::chipset_rig_t;

// The fake interrupt frame holds IP at SP, CS at SP+2 and FLAGS at SP+4. Services report ZF and CF
// in this stacked word, not in the live EFLAGS.
constexpr uint32_t frame_sp = 0x7000;
constexpr uint32_t frame_flags = frame_sp + 4;
// ZF is bit 6 of FLAGS.
constexpr uint16_t zf = 0x40;

// A BIOS machine with only the keyboard IRQ left unmasked, a single HLT as program, and an
// interrupt frame whose stacked FLAGS is 0202h (IF plus bit 1) before each service call.
struct kb_rig_t : chipset_rig_t {
    kb_rig_t() : chipset_rig_t(osenv_t::bios, 1'200'000) {
        out8(0x21, 0x01); // no timer ticks in the picture
        machine->keyboard->acknowledge();
        load({0xF4});
        cpu().regs[4] = frame_sp;
        cpu().write_linear16(frame_flags, 0x0202);
    }
    bios_t& bios() { return *machine->bios; }
    // Scan codes as the PPI's keyboard byte, each followed by INT 09h.
    void feed(const std::vector<uint8_t>& codes) {
        for (uint8_t code : codes) {
            machine->ppi->port_a = code;
            // int09 reads the scan code from port_a, just as it reads the PPI byte on the machine.
            bios().int09();
        }
    }
    // A host key event delivered through the keyboard controller: every
    // IRQ 1 it raises reaches INT 09h.
    void host_key(uint8_t code, bool pressed) {
        machine->keyboard->set_key(code, pressed);
        // A fixed run of single steps gives the controller time to send every byte of a code. Each
        // IRQ, acknowledged as vector 09h, is handed to int09, so E0h-prefixed codes arrive whole.
        for (int t = 0; t < 40'000; ++t) {
            advance(1);
            if (pic().acknowledge() == 0x09) bios().int09();
        }
    }
    // Draining with read_key(true) until key_available is false leaves the buffer empty for the
    // next check.
    std::vector<uint16_t> keys() {
        std::vector<uint16_t> out;
        while (bios().key_available())
            out.push_back(bios().read_key(true));
        return out;
    }
    // The word at 417h holds the shift flags byte in the low half and the held-keys byte from 418h
    // in the high half.
    uint16_t flags() { return cpu().read_linear16(0x417); }
    uint16_t status3() { return cpu().read_linear16(0x496); }
    // Loads AX, runs the service directly, and returns the AX it leaves.
    uint16_t int16(uint16_t ax) {
        cpu().regs[0] = ax;
        bios().int16();
        return uint16_t(cpu().regs[0]);
    }
    uint16_t stacked() { return cpu().read_linear16(frame_flags); }
};

struct sequence_case_t {
    const char* name;
    std::vector<uint8_t> codes;
    std::vector<uint16_t> keys;
};

// Expected words from the PC keyboard BIOS conventions (scan code x 256 +
// character; E0h in the low byte for the grey keys).
TEST(BiosKeyboard, ScanCodesToKeyWords) {
    // Every case uses a fresh rig. Break codes and prefixes store nothing, so "a" (1Eh, 9Eh) gives
    // the single word 1E61h, and "ctrl 1" and "pause" give none.
    const sequence_case_t cases[] = {
        {"a", {0x1E, 0x9E}, {0x1E61}},
        {"caps lock a", {0x3A, 0xBA, 0x1E}, {0x1E41}},
        {"caps lock shift a", {0x3A, 0xBA, 0x2A, 0x1E}, {0x1E61}},
        {"shift a, right shift 1", {0x2A, 0x1E, 0xAA, 0x36, 0x02}, {0x1E41, 0x0221}},
        {"grey up", {0xE0, 0x48}, {0x48E0}},
        {"keypad up", {0x48}, {0x4800}},
        {"num lock keypad 8", {0x45, 0xC5, 0x48}, {0x4838}},
        {"num lock shift keypad 8", {0x45, 0xC5, 0x2A, 0x48}, {0x4800}},
        {"keypad minus plus", {0x4A, 0x4E}, {0x4A2D, 0x4E2B}},
        {"keypad 5", {0x4C}, {0x4CF0}},
        {"alt keypad 123", {0x38, 0x4F, 0x50, 0x51, 0xB8}, {0x007B}},
        {"ctrl c", {0x1D, 0x2E}, {0x2E03}},
        {"ctrl 2", {0x1D, 0x03}, {0x0300}},
        {"ctrl 1", {0x1D, 0x02}, {}},
        {"ctrl enter", {0x1D, 0x1C}, {0x1C0A}},
        {"right ctrl f1", {0xE0, 0x1D, 0x3B}, {0x5E00}},
        {"alt a, alt 1, alt f1, alt f11", {0x38, 0x1E, 0x02, 0x3B, 0x57}, {0x1E00, 0x7800, 0x6800, 0x8B00}},
        {"alt space, alt tab", {0x38, 0x39, 0x0F}, {0x3920, 0xA500}},
        {"right alt grey enter", {0xE0, 0x38, 0xE0, 0x1C}, {0xA600}},
        {"f1 shift f1 f12 shift f12", {0x3B, 0x58, 0x2A, 0x3B, 0x58}, {0x3B00, 0x8600, 0x5400, 0x8800}},
        {"grey slash, grey enter", {0xE0, 0x35, 0xE0, 0x1C}, {0xE02F, 0xE00D}},
        {"keypad star, print screen", {0x37, 0xE0, 0x2A, 0xE0, 0x37}, {0x372A}},
        {"ctrl keypad star, ctrl tab", {0x1D, 0x37, 0x0F}, {0x9600, 0x9400}},
        {"pause", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},
        {"grey home", {0xE0, 0x47}, {0x47E0}},
        {"escape backspace tab", {0x01, 0x0E, 0x0F}, {0x011B, 0x0E08, 0x0F09}},
        {"shift tab", {0x2A, 0x0F}, {0x0F00}},
        {"insert", {0x52, 0xD2}, {0x5200}},
    };
    for (const auto& k : cases) {
        kb_rig_t rig;
        rig.feed(k.codes);
        EXPECT_EQ(rig.keys(), k.keys) << k.name;
        // The low two bits of status byte 3 mark a pending E1h or E0h prefix. They must be clear
        // after each whole sequence, so a prefix applies only to the code after it.
        EXPECT_EQ(rig.status3() & 3, 0) << k.name << ": prefixes last one code";
    }
}

// Low byte: 40h Caps Lock on, 80h Insert on, 08h Alt, 04h Ctrl, 02h/01h left/right Shift. High
// byte: keys held, such as 40h Caps, 01h left Ctrl, 02h left Alt, 80h Insert. So the final 02CBh
// means Insert and Caps on, Alt and both Shifts down, and left Alt held.
TEST(BiosKeyboard, ShiftFlagsOfModifiersAndToggles) {
    kb_rig_t rig;
    rig.feed({0x3A, 0x3A, 0x3A});
    EXPECT_EQ(rig.flags(), 0x4040) << "held Caps Lock toggles once";
    rig.feed({0xBA});
    EXPECT_EQ(rig.flags(), 0x0040);
    rig.feed({0x1D, 0xE0, 0x1D});
    EXPECT_EQ(rig.flags(), 0x0144);
    // 14h: the right Ctrl bit 04h plus the 10h that stays set after release.
    EXPECT_EQ(rig.status3(), 0x0014);
    rig.feed({0x9D});
    EXPECT_EQ(rig.flags(), 0x0044) << "right Ctrl still held";
    rig.feed({0xE0, 0x9D});
    EXPECT_EQ(rig.flags(), 0x0040);
    EXPECT_EQ(rig.status3(), 0x0010);
    rig.feed({0x52});
    EXPECT_EQ(rig.flags(), 0x80C0) << "Insert on and held";
    EXPECT_EQ(rig.keys(), std::vector<uint16_t>{0x5200});
    rig.feed({0xD2, 0x38, 0x2A, 0x36});
    EXPECT_EQ(rig.flags(), 0x02CB);
}

TEST(BiosKeyboard, BufferKeepsFifteenKeysInOrder) {
    kb_rig_t rig;
    // In the data area the buffer runs from 1Eh to 3Eh: 32 bytes, or 16 words. One slot stays
    // empty so that full can be told from empty, so the sixteenth letter is dropped.
    const uint8_t letters[16] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                                 0x18, 0x19, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23};
    for (uint8_t sc : letters)
        rig.feed({sc});
    const std::vector<uint16_t> keys = rig.keys();
    ASSERT_EQ(keys.size(), 15u);
    const char chars[] = "qwertyuiopasdfg";
    for (size_t i = 0; i < 15; ++i)
        EXPECT_EQ(keys[i], uint16_t(letters[i] << 8 | chars[i])) << i;
    // INT 16h AH=05h stores until full too, and the ring wraps.
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(rig.int16(0x0500) & 0xFF, 0) << i;
    // AL 1 means the store was refused because the ring was full. After the drain, the fifteen
    // stores start partway into the ring and wrap past its end.
    EXPECT_EQ(rig.int16(0x0500) & 0xFF, 1);
}

TEST(BiosKeyboard, CtrlBreakFlushesAndStoresAnEmptyWord) {
    kb_rig_t rig;
    // Two letters are buffered, then Ctrl with E0h 46h (Break) flushes them.
    rig.feed({0x1E, 0x1F, 0x1D, 0xE0, 0x46});
    EXPECT_EQ(rig.keys(), std::vector<uint16_t>{0x0000});
    // Bit 7 of 471h records that Ctrl-Break was pressed.
    EXPECT_EQ(rig.cpu().read_linear8(0x471), 0x80);
}

TEST(BiosKeyboard, Int16ReadPeekAndShiftStateWithKeysFromTheController) {
    kb_rig_t rig;
    i386::i386_t& c = rig.cpu();
    // Empty: check sets ZF; read waits on its custom opcode.
    rig.int16(0x0100);
    EXPECT_EQ(rig.stacked() & zf, zf);
    // The waiting read moves EIP back 4 bytes, the length of the custom opcode in the stubs, so
    // the same instruction runs again until a key arrives.
    c.eip = 0x2004;
    c.eflags &= ~i386::eflags_if;
    rig.cpu().write_linear16(frame_flags, 0x0282);
    EXPECT_EQ(rig.int16(0x0000), 0x0000);
    EXPECT_EQ(c.eip, 0x2000u);
    EXPECT_TRUE(c.eflags & i386::eflags_if);
    EXPECT_EQ(rig.stacked(), 0x0282) << "the waiting read leaves the frame alone";
    EXPECT_GE(rig.m().idle_request.load(), system_t::idle_until_timer);

    rig.host_key(0x2A, true); // left Shift
    rig.host_key(0x1E, true); // A
    rig.host_key(0x1E, false);
    rig.host_key(0xC8, true); // grey Up (extended)
    // AL bit 1: left Shift is still down, since no release was sent.
    EXPECT_EQ(rig.int16(0x0200) & 0xFF, 0x02);
    EXPECT_EQ(rig.int16(0x1200), 0x0002);
    EXPECT_EQ(rig.int16(0x0100), 0x1E41);
    EXPECT_EQ(rig.stacked() & (zf | 0x80), 0) << "ZF and SF clear: a key waits";
    EXPECT_EQ(rig.int16(0x1100), 0x1E41) << "peeking removes nothing";
    EXPECT_EQ(rig.int16(0x0000), 0x1E41);
    EXPECT_EQ(rig.stacked() & zf, zf);
    EXPECT_EQ(rig.int16(0x1000), 0x48E0) << "the enhanced read keeps the grey key";
    rig.int16(0x1100);
    EXPECT_EQ(rig.stacked() & zf, zf);
    EXPECT_TRUE(rig.fatal().empty());
}

// A function the BIOS lacks returns with the registers and the caller's
// flags unchanged.
TEST(BiosKeyboard, UnknownInt16FunctionChangesNothing) {
    kb_rig_t rig;
    // 13h is asked twice, so the check also shows that the first refusal left nothing that changes
    // the second.
    for (uint16_t ax : {0x1300, 0x03FF, 0x1300}) {
        const uint16_t before = rig.stacked();
        rig.cpu().regs[3] = 0x1234;
        EXPECT_EQ(rig.int16(ax), ax);
        EXPECT_EQ(rig.cpu().regs[3], 0x1234u);
        EXPECT_EQ(rig.stacked(), before);
    }
    EXPECT_TRUE(rig.fatal().empty());
}

} // namespace
