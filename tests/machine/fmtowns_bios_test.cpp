// The FM Towns BIOS called the way its stubs call it: registers set, then the
// service number of the custom opcode. The dispatcher's reports, the key
// FIFO, the system, interrupt-management and information interrupts, the
// graphics, mouse and font BIOS (glyphs against FreeType's rendering of the
// source fonts, code conversions against Python's codecs).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "machine/fmtowns.h"
#include "machine/fmtowns_bios.h"
#include "machine/pic.h"
#include "machine/ppi.h"
#include "machine/system.h"
#include "tests/machine/fmtowns_rig.h"

#ifdef BRANOX_HAVE_FREETYPE
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

namespace {

using machine_test::fmtowns_rig_t;

constexpr unsigned ax = 0, cx = 1, dx = 2, bx = 3, sp = 4, si = 6, di = 7;
// A free stretch of guest RAM for the services' blocks, at segment 8000h.
constexpr uint32_t scratch = 0x80000;

class FmTownsBios : public ::testing::Test {
protected:
    fmtowns_rig_t rig;
    i386::i386_t& c = rig.cpu();
    fmtowns_t& t = rig.t();

    void SetUp() override {
        c.segs[i386::seg_ds].selector = uint16_t(scratch >> 4);
        c.segs[i386::seg_ds].base = scratch;
        c.segs[i386::seg_ss].selector = 0x9000;
        c.segs[i386::seg_ss].base = 0x90000;
        c.regs[sp] = 0x1000;
    }
    void call(uint16_t service, uint16_t a, uint32_t b = 0, uint32_t d = 0, uint32_t x = 0) {
        c.regs[ax] = a;
        c.regs[bx] = b;
        c.regs[dx] = d;
        c.regs[cx] = x;
        t.bios_call(service);
    }
    uint8_t ah() const { return uint8_t(c.regs[ax] >> 8); }
    std::vector<uint8_t> bytes(uint32_t address, uint32_t count) {
        std::vector<uint8_t> b(count);
        c.read_linear(b.data(), address, count);
        return b;
    }
    // The fatal report a call ends in.
    std::string fatal_of(uint16_t service, uint16_t a) {
        try {
            call(service, a);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(returned)";
    }
};

TEST_F(FmTownsBios, UnprovidedServicesStopTheMachineNamingThem) {
    struct case_t {
        uint16_t service, ax;
        const char* message;
    } cases[] = {
        // INT 16h leads to this machine's stub, not to the PC BIOS.
        {0x0E16, 0x0000, "Unimplemented INT 16h call\n"},
        {0x0F03, 0x1200, "Unimplemented sprite BIOS call: AH=12\n"},
        {0x0F06, 0x0100, "Unimplemented midi BIOS call: AH=01\n"},
        {0x0F0D, 0x0200, "Unimplemented sound interrupt management BIOS call: AH=02\n"},
        {0x0F0E, 0x0300, "Unimplemented system info BIOS call: AH=03\n"},
        {0x0F07, 0x0400, "Unimplemented ???? (E0h) BIOS call: AH=04\n"},
        {0x0E90, 0x0500, "Unimplemented INT 90h, AH=5"},
        {0x0E8E, 0x0105, "Unimplemented INT 8Eh, AX=105h"},
        {0x0E97, 0x0200, "Unimplemented INT 97h, AH=2"},
        {0x0EAE, 0x0400, "Unimplemented INT AEh, AH=4"},
        {0x0EAF, 0x0100, "Unimplemented INT AFh, AH=1"},
        {0x0F01, 0x0300, "Unimplemented gfx BIOS call: AH=03\n"},
        {0x0F02, 0x0200, "Unimplemented mouse BIOS call: AH=02\n"},
        {0x0F05, 0x0400, "Unimplemented font BIOS call: AH=04\n"},
        {0x0F05, 0x0002, "Font BIOS 00h called with AL=2h\n"},
        {0x0F05, 0x0100, "Font BIOS 01h called with AL=0h\n"},
        {0x0F04, 0x9900, "Unimplemented sound BIOS call: AH=99\n"},
        {0x0E93, 0x99C0, "Unimplemented INT 93h, AH=99h"},
    };
    for (const case_t& k : cases) {
        SCOPED_TRACE(k.message);
        const std::string message = fatal_of(k.service, k.ax);
        EXPECT_EQ(message.substr(0, std::strlen(k.message)), std::string(k.message).substr(0, message.size()));
        EXPECT_EQ(message.rfind(std::string(k.message).substr(0, std::string(k.message).find('\n')), 0), 0u);
    }
}

// The timer tick (IRQ 0) calls the user timer hook INT 1Ch; unhooked, the
// stub it leads to returns at once instead of stopping the machine.
TEST_F(FmTownsBios, TimerTickWithTheUserHookUnhooked) {
    const uint32_t ticks = c.read_linear32(0x46C);
    c.regs[sp] = 0x1000;
    call(0x0E40, 0x1234);
    EXPECT_EQ(c.read_linear32(0x46C), ticks + 1);
    // The tick's call of INT 1Ch, as the guest would run it.
    call(0x0E1C, 0x1234);
    EXPECT_EQ(c.regs[ax] & 0xFFFF, 0x1234u);
    EXPECT_TRUE(rig.host->fatal_errors().empty());
}

TEST_F(FmTownsBios, Int91AnswersZero) {
    call(0x0E91, 0x1234);
    EXPECT_EQ(ah(), 0);
}

// --- Keyboard ---

TEST_F(FmTownsBios, EmptyKeyFifo) {
    call(0x0E90, 0x0900, 0x1234, 0x5678);
    EXPECT_EQ(c.regs[dx] & 0xFFFF, 0xFFFFu);
    EXPECT_EQ(c.regs[bx] & 0xFFFF, 0xFF00u);
    EXPECT_EQ(ah(), 0);
}

struct key_case_t {
    const char* name;
    uint16_t mode;
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> events;
};

TEST_F(FmTownsBios, KeysQueuedByMode) {
    const key_case_t cases[] = {
        // F1: two events with key code 5Dh, characters 1Bh then 53h.
        {"F1", 0x0000, {0x3B, 0xBB}, {0x5D008000 | 0x1B, 0x5D008000 | 0x53}},
        // 'a' (index 1Eh, key code 1Eh), then Shift+'a' with shift state 04h.
        {"a, Shift a", 0x0000, {0x1E, 0x9E, 0x2A, 0x1E}, {0x1E000061, 0x1E040041}},
        // Ctrl+C: shift state 10h, character 03h (index 2Eh has key code 2Ch).
        {"Ctrl C", 0x0000, {0x1D, 0x2E}, {0x2C100003}},
        // Keypad Enter (E0 1C) answers as Enter (1Dh, 0Dh); right Ctrl
        // (E0 1D) counts as Ctrl.
        {"keypad Enter", 0x0000, {0xE0, 0x1C}, {0x1D00000D}},
        {"right Ctrl", 0x0000, {0xE0, 0x1D, 0x1E}, {0x1E100001}},
        // Beyond the table with no twin in it: nothing (index 60h-7Fh).
        {"scan 70h", 0x0000, {0x70, 0xF0}, {}},
        // E0 5Bh's twin 5Bh has entry 0 and no character: nothing.
        {"left Windows", 0x0000, {0xE0, 0x5B}, {}},
        // Scan-code mode: makes and breaks, the prefix as bit 15.
        {"scan mode", 0x4000, {0x1E, 0x9E, 0xE0, 0x48, 0xE0, 0xC8}, {0x1E, 0x9E, 0x8048, 0x80C8}},
        // Modes with bits 8, 9, 14 or 15 (other than scan-code mode) queue nothing.
        {"quiet mode", 0x0100, {0x1E}, {}},
        {"quiet mode 2", 0xC000, {0x1E}, {}},
    };
    for (const key_case_t& k : cases) {
        SCOPED_TRACE(k.name);
        t.key_fifo.clear();
        t.key_state.fill(0);
        t.held_prefix = 0;
        call(0x0E90, 0x0200, 0, k.mode);
        for (uint8_t b : k.bytes)
            t.keyboard_byte(b);
        std::vector<uint32_t> got;
        for (;;) {
            call(0x0E90, 0x0900);
            if ((c.regs[dx] & 0xFFFF) == 0xFFFF && (c.regs[bx] & 0xFFFF) == 0xFF00) break;
            got.push_back((c.regs[bx] & 0xFFFF) << 16 | (c.regs[dx] & 0xFFFF));
        }
        EXPECT_EQ(got, k.events);
    }
}

TEST_F(FmTownsBios, KeyFifoHoldsAtMost256) {
    for (int i = 0; i < 300; ++i)
        t.keyboard_byte(0x1E);
    EXPECT_EQ(t.key_fifo.size(), 256u);
    // A two-event key with room for one is dropped whole.
    t.key_fifo.pop_front();
    t.keyboard_byte(0x3B);
    EXPECT_EQ(t.key_fifo.size(), 255u);
    t.keyboard_byte(0x1E);
    EXPECT_EQ(t.key_fifo.size(), 256u);
}

// IRQ 1 through the service: the byte comes from the controller, and DS:BX
// points at the IRQ's callback record.
TEST_F(FmTownsBios, KeyboardInterruptTakesTheControllersByte) {
    rig.machine->ppi->port_a = 0x1E;
    call(0x0E41, 0);
    ASSERT_EQ(t.key_fifo.size(), 1u);
    EXPECT_EQ(t.key_fifo.front(), 0x1E000061u);
    EXPECT_EQ(c.segs[i386::seg_ds].selector, t.work_segment);
    EXPECT_EQ(c.segs[i386::seg_ds].base, t.work_area);
    EXPECT_EQ(c.regs[bx] & 0xFFFF, 0x210u);
}

// A key pressed on the host travels the keyboard controller, IRQ 1, the
// interrupt stub of vector 41h and the BIOS into the key FIFO, where INT 90h
// finds it.
TEST(FmTownsKeys, HostKeyReachesInt90) {
    fmtowns_rig_t rig;
    i386::i386_t& c = rig.cpu();
    // Only IRQ 1 enabled; STI, then HLT in a loop.
    rig.machine->pic->write_mask(0x02, 0xFD);
    rig.machine->pic->write_mask(0x12, 0xFF);
    machine_test::load_real_mode(c, {0xFB, 0xF4, 0xEB, 0xFD}, 0x1000);
    rig.machine->keyboard->set_key(0x1E, true);
    rig.machine->keyboard->set_key(0x1E, false);
    rig.machine->instruction_limit = c.instruction_count + 200'000;
    run_launch(*rig.machine, "");
    ASSERT_EQ(rig.t().key_fifo.size(), 1u);
    c.regs[ax] = 0x0900;
    rig.t().bios_call(0x0E90);
    EXPECT_EQ(c.regs[bx] & 0xFFFF, 0x1E00u);
    EXPECT_EQ(c.regs[dx] & 0xFFFF, 0x0061u);
    EXPECT_EQ(rig.t().key_state[0x1E], 0); // released again
}

// --- INT 8Eh, AEh, AFh, 97h ---

TEST_F(FmTownsBios, SystemTableWithCarrySet) {
    c.write_linear16(0x90000 + 0x1004, 0x0202); // the caller's flags, CF clear
    c.regs[di] = 0x40;
    call(0x0E8E, 0x0000);
    const std::vector<uint8_t> table = bytes(scratch + 0x40, 128);
    EXPECT_EQ(std::vector<uint8_t>(table.begin(), table.begin() + 6),
              (std::vector<uint8_t>{0x08, 0x00, 0xFF, 0xFF, 0x00, 0xC0}));
    EXPECT_EQ(table[0x1F], 0x10);
    EXPECT_EQ(table[0x33], 0x01);
    EXPECT_EQ(table[0x50], 0x01);
    EXPECT_EQ(table[0x7F], 0x01);
    EXPECT_EQ(c.read_linear16(0x90000 + 0x1004), 0x0203);
    // AH=C0h: AH = 0 for AL = 05h; another AL leaves AH alone; both set CF.
    c.write_linear16(0x90000 + 0x1004, 0x0202);
    call(0x0E8E, 0xC005);
    EXPECT_EQ(ah(), 0);
    EXPECT_EQ(c.read_linear16(0x90000 + 0x1004), 0x0203);
    call(0x0E8E, 0xC006);
    EXPECT_EQ(ah(), 0xC0);
}

TEST_F(FmTownsBios, InterruptManagement) {
    // AH=00h installs DS:DI for line 5; AH=01h reads it back.
    c.regs[di] = 0x1234;
    call(0x0EAE, 0x0000, 0, 5);
    EXPECT_EQ(ah(), 0);
    EXPECT_EQ(t.irq_callbacks[5], 0x1234u << 16 | 0x8000);
    c.segs[i386::seg_ds] = {};
    c.regs[di] = 0;
    call(0x0EAE, 0x0100, 0, 5);
    EXPECT_EQ(ah(), 0);
    EXPECT_EQ(c.segs[i386::seg_ds].selector, 0x8000);
    EXPECT_EQ(c.segs[i386::seg_ds].base, 0x80000u);
    EXPECT_EQ(c.regs[di] & 0xFFFF, 0x1234u);
    // Lines 16 and above: AH = 2, nothing changed.
    const auto before = t.irq_callbacks;
    call(0x0EAE, 0x0000, 0, 16);
    EXPECT_EQ(ah(), 2);
    call(0x0EAE, 0x0100, 0, 200);
    EXPECT_EQ(ah(), 2);
    EXPECT_EQ(t.irq_callbacks, before);
    // A hardware interrupt now points DS:BX at the installed record.
    call(0x0E45, 0);
    EXPECT_EQ(c.segs[i386::seg_ds].selector, 0x8000);
    EXPECT_EQ(c.regs[bx] & 0xFFFF, 0x1234u);
    // AH=02h: set bits enable lines; AH=03h reports the same.
    c.segs[i386::seg_ds].selector = 0x8000;
    c.segs[i386::seg_ds].base = scratch;
    c.regs[di] = 0x80;
    c.write_linear8(scratch + 0x82, 0x28); // slave: IRQ 11 and 13
    c.write_linear8(scratch + 0x83, 0x86); // master: IRQ 1, 2, 7
    call(0x0EAE, 0x0200);
    EXPECT_EQ(rig.machine->pic->chips[pic_t::slave].imr, 0xD7);
    EXPECT_EQ(rig.machine->pic->chips[pic_t::master].imr, 0x79);
    c.write_linear16(scratch + 0x82, 0);
    call(0x0EAE, 0x0300);
    EXPECT_EQ(c.read_linear8(scratch + 0x82), 0x28);
    EXPECT_EQ(c.read_linear8(scratch + 0x83), 0x86);
}

TEST_F(FmTownsBios, SystemInformationAndClock) {
    c.regs[di] = 0x10;
    call(0x0EAF, 0x0500);
    EXPECT_EQ(ah(), 0);
    EXPECT_EQ(bytes(scratch + 0x10, 16), (std::vector<uint8_t>{0x51, 0x05, 0x00, 0x01, 0x02, 0x03, 0x58, 0x00, 0x1F,
                                                                0x0A, 0x00, 0x00, 0x10, 0x03, 0x02, 0x00}));
    const std::time_t before = std::time(nullptr);
    call(0x0E97, 0x0100);
    const std::time_t after = std::time(nullptr);
    EXPECT_EQ(ah(), 0);
    const std::vector<uint8_t> b = bytes(scratch + 0x10, 10);
    std::tm local{};
    local.tm_year = (b[0] | b[1] << 8) - 1900;
    local.tm_mon = b[2] - 1;
    local.tm_mday = b[3];
    local.tm_hour = b[5];
    local.tm_min = b[6];
    local.tm_sec = b[7];
    local.tm_isdst = -1;
    const std::time_t read = std::mktime(&local);
    EXPECT_GE(read, before - 1);
    EXPECT_LE(read, after + 1);
    EXPECT_EQ(b[4], local.tm_wday);
    EXPECT_EQ(b[8], 0);
    EXPECT_EQ(b[9], 0);
}

// --- Graphics BIOS ---

TEST_F(FmTownsBios, ClearFillsTheWritePageByDepth) {
    struct case_t {
        uint8_t mode; // layer 1's mode
        uint16_t colour;
        uint8_t even, odd; // the bytes at even and odd offsets
    } cases[] = {
        {3, 0x0003, 0x33, 0x33}, // 4 bits: (3 AND 0Fh) x 11h
        {3, 0x00F7, 0x77, 0x77},
        {12, 0x1234, 0x34, 0x34}, // 8 bits: the low byte
        {10, 0x7C1F, 0x1F, 0x7C}, // 16 bits
    };
    for (const case_t& k : cases) {
        SCOPED_TRACE(int(k.mode));
        std::fill(t.vram.begin(), t.vram.end(), uint8_t(0xEE));
        call(0x0F01, 0x0101, 0, k.mode); // layer 1's mode
        call(0x0F01, 0x0501);            // write page 1
        call(0x0F01, 0x0701, 0, k.colour);
        t.display_dirty = 0;
        call(0x0F01, 0x2000);
        EXPECT_EQ(ah(), 0);
        EXPECT_EQ(t.display_dirty, 1);
        EXPECT_EQ(t.vram[0x40000], k.even);
        EXPECT_EQ(t.vram[0x40001], k.odd);
        EXPECT_EQ(t.vram[0x7FFFE], k.even);
        EXPECT_EQ(t.vram[0x7FFFF], k.odd);
        EXPECT_EQ(t.vram[0x3FFFF], 0xEE); // layer 0 untouched
    }
}

TEST_F(FmTownsBios, ModesPalettesAndDisplayValues) {
    call(0x0F01, 0x0100, 0, 0x43); // layer 0, mode 3 (DL AND 3Fh)
    EXPECT_EQ(t.layers[0].mode, 3);
    call(0x0F01, 0x0500);
    // Palette: two entries and one index out of range.
    c.regs[si] = 0x200;
    const uint32_t table[] = {3, 5, 0x00AABBCC, 300, 0x00FFFFFF, 255, 0x00102030};
    c.write_linear(scratch + 0x200, table, sizeof table);
    call(0x0F01, 0x0400);
    EXPECT_EQ(t.layers[0].palette[5], 0x00BBAACCu); // red from bits 8-15, green from 16-23
    EXPECT_EQ(t.layers[0].palette[255], 0x00201030u);
    // Display value 1 sets the start address register of the write page.
    call(0x0F01, 0x0201, 0x00000007, 0x00012346);
    EXPECT_EQ(t.layers[0].display_values[1], 0x12346u);
    EXPECT_EQ(t.layers[0].display_values[5], 7u);
    EXPECT_EQ(t.crtc[17], 0x91A3);
    call(0x0F01, 0x0501);
    call(0x0F01, 0x0201, 0, 0x20000);
    EXPECT_EQ(t.crtc[21], 0x0000);
    // Priority and enable bits.
    call(0x0F01, 0x0601, 0, 0xFE);
    EXPECT_EQ(t.layer_priority, 1);
    EXPECT_EQ(t.layer_enable, 2);
}

// --- Mouse BIOS ---

TEST_F(FmTownsBios, MouseRecentresSixteenTimesThenFollowsTheHost) {
    t.mouse_x = 100;
    t.mouse_y = 50;
    call(0x0F02, 0x0400);
    call(0x0F02, 0x0D00, 0, 3); // 640 x 480
    EXPECT_EQ(t.mouse_area_width, 640);
    EXPECT_EQ(t.mouse_area_height, 480);
    int16_t x = 100, y = 50;
    for (int count = 16; count > 0; --count) {
        SCOPED_TRACE(count);
        call(0x0F02, 0x0A00);
        const int16_t nx = (count & 1) ? 0 : 640, ny = (count & 2) ? 0 : 480;
        EXPECT_EQ(int16_t(c.regs[dx]), int16_t(nx - x));
        EXPECT_EQ(int16_t(c.regs[bx]), int16_t(ny - y));
        x = nx, y = ny;
    }
    // The host's position again (the retrace wrote it).
    t.mouse_x = 10;
    t.mouse_y = 20;
    call(0x0F02, 0x0A00);
    EXPECT_EQ(int16_t(c.regs[dx]), int16_t(10 - x));
    EXPECT_EQ(int16_t(c.regs[bx]), int16_t(20 - y));
    // An unknown mode keeps the area.
    call(0x0F02, 0x0D00, 0, 40);
    EXPECT_EQ(t.mouse_area_width, 640);
    // Position clamped to the limits.
    call(0x0F02, 0x0700, 30, 15);
    call(0x0F02, 0x0800, 200, 5);
    t.mouse_buttons = 2;
    call(0x0F02, 0x0300);
    EXPECT_EQ(c.regs[dx] & 0xFFFF, 15u);
    EXPECT_EQ(c.regs[bx] & 0xFFFF, 20u);
    EXPECT_EQ(c.regs[cx] >> 8 & 0xFF, 2u);
}

// --- Font BIOS ---

TEST_F(FmTownsBios, KanjiGlyphRange) {
    struct case_t {
        uint16_t code;
        int glyph; // -1: nothing written
    } cases[] = {{0x2121, 0}, {0x217E, 93}, {0x2221, 94}, {0x7E7E, 8835}, {0x217F, -1},
                 {0x2120, -1}, {0x7F21, -1}, {0x2021, -1}, {0x3021, 15 * 94}};
    for (const case_t& k : cases) {
        SCOPED_TRACE(k.code);
        std::vector<uint8_t> marker(32, 0xA5);
        c.write_linear(scratch + 0x300, marker.data(), 32);
        c.regs[si] = 0x300;
        call(0x0F05, 0x0101, k.code);
        EXPECT_EQ(ah(), 0);
        const std::vector<uint8_t> got = bytes(scratch + 0x300, 32);
        if (k.glyph < 0) {
            EXPECT_EQ(got, marker);
        } else {
            const uint8_t* g = fmtowns_bios::kanji_glyph(uint32_t(k.glyph));
            EXPECT_EQ(got, std::vector<uint8_t>(g, g + 32));
        }
    }
}

TEST_F(FmTownsBios, AnkGlyphsAndTheirFoldedHalves) {
    c.regs[si] = 0x400;
    call(0x0F05, 0x0001, 'A', 16);
    const uint8_t* a = fmtowns_bios::ank_glyph('A');
    EXPECT_EQ(bytes(scratch + 0x400, 16), std::vector<uint8_t>(a, a + 16));
    call(0x0F05, 0x0001, 'A', 8);
    const std::vector<uint8_t> small = bytes(scratch + 0x400, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(small[i], a[2 * i] | a[2 * i + 1]) << i;
}

#ifdef BRANOX_HAVE_FREETYPE
// Every glyph of the table, placed in its cell from FreeType's own reading of
// the package's PCF files.
std::vector<std::vector<uint8_t>> freetype_cells(const char* file, uint32_t first, uint32_t count,
                                                 const std::vector<uint32_t>& codes, int width) {
    FT_Library library;
    EXPECT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face;
    const std::string path = std::string("/usr/share/fonts/X11/misc/") + file;
    std::vector<std::vector<uint8_t>> cells;
    if (FT_New_Face(library, path.c_str(), 0, &face)) {
        ADD_FAILURE() << "FreeType cannot read " << path;
        FT_Done_FreeType(library);
        return cells;
    }
    if (face->num_charmaps) FT_Set_Charmap(face, face->charmaps[0]);
    const int ascent = 14;
    for (uint32_t i = first; i < first + count; ++i) {
        std::vector<uint8_t> cell(size_t(16 * width / 8), 0);
        const FT_UInt index = FT_Get_Char_Index(face, codes[i - first]);
        if (index && !FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO)) {
            const FT_Bitmap& bm = face->glyph->bitmap;
            for (unsigned r = 0; r < bm.rows; ++r) {
                const int y = ascent - face->glyph->bitmap_top + int(r);
                for (unsigned x = 0; x < bm.width; ++x) {
                    const int col = face->glyph->bitmap_left + int(x);
                    if (y < 0 || y >= 16 || col < 0 || col >= width) continue;
                    if (bm.buffer[r * bm.pitch + x / 8] & (0x80 >> (x % 8)))
                        cell[size_t(y * (width / 8) + col / 8)] |= uint8_t(0x80 >> (col % 8));
                }
            }
        }
        cells.push_back(cell);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return cells;
}

TEST(FmTownsFont, GlyphsMatchFreeTypesRenderingOfTheSourceFonts) {
    std::vector<uint32_t> kanji_codes;
    for (uint32_t row = 0x21; row <= 0x7E; ++row)
        for (uint32_t column = 0x21; column <= 0x7E; ++column)
            kanji_codes.push_back(row << 8 | column);
    const auto kanji = freetype_cells("shnmk16.pcf.gz", 0, fmtowns_bios::kanji_glyphs, kanji_codes, 16);
    ASSERT_EQ(kanji.size(), fmtowns_bios::kanji_glyphs);
    int drawn = 0;
    for (uint32_t i = 0; i < fmtowns_bios::kanji_glyphs; ++i) {
        const uint8_t* g = fmtowns_bios::kanji_glyph(i);
        ASSERT_EQ(std::vector<uint8_t>(g, g + 32), kanji[i]) << "JIS " << std::hex << kanji_codes[i];
        for (uint8_t b : kanji[i])
            if (b) {
                ++drawn;
                break;
            }
    }
    EXPECT_GT(drawn, 6000); // the JIS level 1 and 2 kanji and the symbols
    std::vector<uint32_t> ank_codes;
    for (uint32_t code = 0; code < 256; ++code)
        ank_codes.push_back(code);
    const auto ank = freetype_cells("shnm8x16r.pcf.gz", 0, 256, ank_codes, 8);
    ASSERT_EQ(ank.size(), 256u);
    for (uint32_t code = 0; code < 256; ++code) {
        const uint8_t* g = fmtowns_bios::ank_glyph(uint8_t(code));
        EXPECT_EQ(std::vector<uint8_t>(g, g + 16), ank[code]) << "ANK " << code;
    }
}
#endif

// Every double-byte JIS X 0208 code both codecs know: its Shift-JIS form by
// way of EUC-JP (the JIS code with bit 7 set in both bytes).
std::map<uint16_t, uint16_t> python_jis_to_shift_jis() {
    const char* script =
        "import sys\n"
        "for r in range(0x21, 0x7F):\n"
        "  for c in range(0x21, 0x7F):\n"
        "    try:\n"
        "      s = bytes((r | 0x80, c | 0x80)).decode('euc_jp').encode('shift_jis')\n"
        "    except UnicodeError:\n"
        "      continue\n"
        "    if len(s) == 2: print('%04x %02x%02x' % (r << 8 | c, s[0], s[1]))\n";
    const std::string command = std::string("python3 -c \"") + script + "\"";
    std::map<uint16_t, uint16_t> pairs;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return pairs;
    unsigned jis, sjis;
    while (std::fscanf(pipe, "%x %x", &jis, &sjis) == 2)
        pairs[uint16_t(jis)] = uint16_t(sjis);
    ::pclose(pipe);
    return pairs;
}

TEST_F(FmTownsBios, ShiftJisConversionsAgreeWithPythonsCodecs) {
    const std::map<uint16_t, uint16_t> pairs = python_jis_to_shift_jis();
    ASSERT_GT(pairs.size(), 6800u);
    int checked = 0;
    for (const auto& [jis, sjis] : pairs) {
        call(0x0F05, 0x0300, jis);
        ASSERT_EQ(c.regs[bx] & 0xFFFF, sjis) << std::hex << "JIS " << jis;
        call(0x0F05, 0x0200, sjis);
        ASSERT_EQ(c.regs[bx] & 0xFFFF, jis) << std::hex << "Shift-JIS " << sjis;
        EXPECT_EQ(ah(), 0);
        ++checked;
    }
    EXPECT_EQ(checked, int(pairs.size()));
}

} // namespace
