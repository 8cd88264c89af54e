// The video BIOS on a CGA machine and, for the EGA/VGA paths, on a VGA-kind
// BIOS with recording ports: mode sets with the data area and the registers,
// the dispatcher's gates and reports, the default DAC palettes, and the
// modes without a record.
#include "video/video_bios.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tests/video/machine_fixture.h"

namespace video_test {
namespace {

using namespace guest_regs;

class VideoBiosCga : public video_machine_test {};

TEST_F(VideoBiosCga, InstallSetsMode03WithItsDataAreaAndRegisters) {
    EXPECT_EQ(bda8(0x49), 0x03);
    EXPECT_EQ(bda16(0x4A), 80);
    EXPECT_EQ(bda16(0x4C), 4096);
    EXPECT_EQ(bda16(0x4E), 0);
    EXPECT_EQ(bda16(0x60), 0x0607);
    EXPECT_EQ(bda8(0x62), 0);
    EXPECT_EQ(bda16(0x63), 0x3D4);
    EXPECT_EQ(bda8(0x65), 0x29);
    EXPECT_EQ(bda8(0x66), 0x30);
    EXPECT_EQ(cga().mode_control, 0x29);
    EXPECT_EQ(cga().colour_select, 0x30);
    const uint8_t expected_crtc[16] = {0x71, 0x50, 0x5A, 0x0A, 0x1F, 0x06, 0x19, 0x1C,
                                       0x02, 0x07, 0x06, 0x07, 0x00, 0x00, 0x00, 0x00};
    for (uint8_t i = 0; i < 16; ++i) EXPECT_EQ(crtc(i), expected_crtc[i]) << int(i);
    // The first page holds blanks in light grey, the rest is untouched.
    EXPECT_EQ(cpu().read_linear16(0xB8000), 0x0720);
    EXPECT_EQ(cpu().read_linear16(0xB8000 + 4094), 0x0720);
    EXPECT_EQ(cpu().read_linear16(0xB8000 + 4096), 0x0000);
    render();
    EXPECT_EQ(frame().width, 640);
    EXPECT_EQ(frame().height, 200);
    EXPECT_EQ(frame().format, 4);
}

TEST_F(VideoBiosCga, ModeTable) {
    struct case_t {
        uint8_t al;
        uint8_t mode, columns;
        uint16_t page_size;
        uint8_t mode_control, colour_select;
        uint8_t r1, r6, r9;
    };
    const case_t cases[] = {
        {0x00, 0x00, 40, 2048, 0x2C, 0x30, 40, 25, 7},  {0x01, 0x01, 40, 2048, 0x28, 0x30, 40, 25, 7},
        {0x02, 0x02, 80, 4096, 0x2D, 0x30, 80, 25, 7},  {0x04, 0x04, 40, 16384, 0x2A, 0x30, 40, 100, 1},
        {0x05, 0x05, 40, 16384, 0x2E, 0x30, 40, 100, 1}, {0x06, 0x06, 80, 16384, 0x1E, 0x3F, 40, 100, 1},
        // Beyond the CGA's modes: 40 x 25 text.
        {0x13, 0x00, 40, 2048, 0x2C, 0x30, 40, 25, 7},  {0x08, 0x00, 40, 2048, 0x2C, 0x30, 40, 25, 7},
    };
    for (const case_t& c : cases) {
        int10(c.al);
        EXPECT_EQ(bda8(0x49), c.mode) << std::hex << int(c.al);
        EXPECT_EQ(bda16(0x4A), c.columns);
        EXPECT_EQ(bda16(0x4C), c.page_size);
        EXPECT_EQ(bda8(0x65), c.mode_control);
        EXPECT_EQ(bda8(0x66), c.colour_select);
        EXPECT_EQ(cga().mode_control, c.mode_control);
        EXPECT_EQ(cga().colour_select, c.colour_select);
        EXPECT_EQ(crtc(1), c.r1);
        EXPECT_EQ(crtc(6), c.r6);
        EXPECT_EQ(crtc(9), c.r9);
        EXPECT_EQ(bda16(0x60), 0x0607);
    }
}

TEST_F(VideoBiosCga, GraphicsModesClearToZeroAndBit7KeepsMemory) {
    cpu().write_linear8(0xB8000 + 0x3FFF, 0x55);
    int10(0x0004);
    EXPECT_EQ(cpu().read_linear8(0xB8000 + 0x3FFF), 0);
    EXPECT_EQ(cpu().read_linear16(0xB8000), 0);
    cpu().write_linear16(0xB8000, 0x1234);
    int10(0x0086);
    EXPECT_EQ(bda8(0x49), 0x06);
    EXPECT_EQ(cpu().read_linear16(0xB8000), 0x1234);
}

TEST_F(VideoBiosCga, GatedAndIgnoredFunctionsLeaveTheRegistersAlone) {
    for (uint16_t ax_value : {0x1000, 0x1010, 0x1130, 0x1A00, 0x1300, 0x5F00, 0x6F00, 0x7000, 0x4F00}) {
        set16(cpu(), guest_regs::bp, 0x1111);
        int10(ax_value, 0x1234, 0x5678, 0x9ABC);
        EXPECT_EQ(ax(), ax_value) << std::hex << ax_value;
        EXPECT_EQ(bx(), 0x1234);
        EXPECT_EQ(cx(), 0x5678);
        EXPECT_EQ(dx(), 0x9ABC);
        EXPECT_EQ(get16(cpu(), guest_regs::bp), 0x1111);
    }
    int10(0x1200, 0x0010, 0x5678);
    EXPECT_EQ(bx(), 0x0010); // EGA information is for EGA and up
    int10(0x0400);
    EXPECT_EQ(ax() >> 8, 0); // light pen not triggered
}

// A function the BIOS lacks leaves every register as the caller set it.
TEST_F(VideoBiosCga, UnknownFunctionsLeaveTheRegisters) {
    for (const uint16_t ax_value : {0x1400, 0x7100, 0x1040, 0x1A01}) {
        int10(ax_value, 0x1234, 0x5678, 0x9ABC);
        EXPECT_EQ(ax(), ax_value) << std::hex << ax_value;
        EXPECT_EQ(bx(), 0x1234);
        EXPECT_EQ(cx(), 0x5678);
        EXPECT_EQ(dx(), 0x9ABC);
    }
    int10(0x1200, 0x0033, 0x5678);
    EXPECT_EQ(ax(), 0x1200);
    EXPECT_EQ(bx(), 0x0033);
    EXPECT_EQ(cx(), 0x5678);
}

// A VGA-kind BIOS on a machine whose adapter is taken away: the DAC, attribute,
// sequencer and graphics ports record what reaches them, and a handler page
// over A0000h-AFFFFh records the video memory writes.
class VideoBiosVga : public video_machine_test {
protected:
    struct dac_t {
        uint8_t write_index = 0, read_index = 0, component = 0;
        std::array<std::array<uint8_t, 3>, 256> colours{};
        std::vector<std::pair<uint16_t, uint16_t>> words; // port, value
        std::vector<std::pair<uint32_t, uint8_t>> memory;  // address, value
    } dac;
    std::unique_ptr<video_bios_t> bios;

    void SetUp() override {
        build(video_vga, false);
        machine->vga.reset();
        machine->install_io_handlers();
        i386::io_handler_t ports;
        ports.write8 = [](i386::io_handler_t* r, uint32_t port, uint8_t v) {
            dac_t& d = *static_cast<dac_t*>(r->context);
            if (port == 0x3C9) {
                d.colours[d.write_index][d.component] = v;
                if (++d.component == 3) {
                    d.component = 0;
                    ++d.write_index;
                }
            } else if (port == 0x3C8) {
                d.write_index = v;
                d.component = 0;
            } else if (port == 0x3C7) {
                d.read_index = v;
                d.component = 0;
            }
        };
        ports.write16 = [](i386::io_handler_t* r, uint32_t port, uint16_t v) {
            dac_t& d = *static_cast<dac_t*>(r->context);
            d.words.emplace_back(uint16_t(port), v);
            if (port == 0x3C8) { // index, then the data port
                d.write_index = uint8_t(v);
                d.component = 0;
                r->write8(r, 0x3C9, uint8_t(v >> 8));
            }
        };
        ports.read8 = [](i386::io_handler_t* r, uint32_t port) -> uint8_t {
            dac_t& d = *static_cast<dac_t*>(r->context);
            if (port != 0x3C9) return 0xFF;
            const uint8_t v = d.colours[d.read_index][d.component];
            if (++d.component == 3) {
                d.component = 0;
                ++d.read_index;
            }
            return v;
        };
        const i386::io_handler_t* record = machine->claim_handler(&dac, ports);
        for (uint32_t port : {0x3C0u, 0x3C2u, 0x3C4u, 0x3C7u, 0x3C8u, 0x3C9u, 0x3CEu, 0x3D4u})
            machine->map_ports(record, port);

        i386::io_handler_t memory;
        memory.write8 = [](i386::io_handler_t* r, uint32_t address, uint8_t v) {
            static_cast<dac_t*>(r->context)->memory.emplace_back(address, v);
        };
        memory.write16 = [](i386::io_handler_t* r, uint32_t address, uint16_t v) {
            r->write8(r, address, uint8_t(v));
            r->write8(r, address + 1, uint8_t(v >> 8));
        };
        memory.write32 = [](i386::io_handler_t* r, uint32_t address, uint32_t v) {
            for (uint32_t i = 0; i < 4; ++i) r->write8(r, address + i, uint8_t(v >> (8 * i)));
        };
        cpu().map_mmio(0xA0000, 0x10000, cpu().claim_io_handler(&dac, memory));
        bios = std::make_unique<video_bios_t>(*machine->video_services, *machine->video_output, nullptr,
                                              video_kind_vga);
    }
    void call(uint16_t ax_value, uint16_t bx_value = 0, uint16_t cx_value = 0, uint16_t dx_value = 0) {
        set16(cpu(), guest_regs::ax, ax_value);
        set16(cpu(), guest_regs::bx, bx_value);
        set16(cpu(), guest_regs::cx, cx_value);
        set16(cpu(), guest_regs::dx, dx_value);
        bios->int10(cpu());
    }
    std::array<uint8_t, 3> colour(int i) const { return dac.colours[i]; }
};

TEST_F(VideoBiosVga, Mode13LoadsTheDefault256ColourPalette) {
    call(0x0013);
    EXPECT_EQ(bda8(0x49), 0x13);
    EXPECT_EQ(colour(32), (std::array<uint8_t, 3>{0x00, 0x00, 0x3F}));
    EXPECT_EQ(colour(40), (std::array<uint8_t, 3>{0x3F, 0x00, 0x00}));
    EXPECT_EQ(colour(6), (std::array<uint8_t, 3>{0x2A, 0x15, 0x00})); // brown: colour byte 14h
    EXPECT_EQ(colour(15), (std::array<uint8_t, 3>{0x3F, 0x3F, 0x3F}));
    EXPECT_EQ(colour(31), (std::array<uint8_t, 3>{0x3F, 0x3F, 0x3F}));
    EXPECT_EQ(colour(247), (std::array<uint8_t, 3>{0x0B, 0x0C, 0x10})); // last of the ninth wheel
    // 320 x 200 bytes cleared from A0000h.
    ASSERT_FALSE(dac.memory.empty());
    EXPECT_EQ(dac.memory.front().first, 0xA0000u);
    EXPECT_EQ(dac.memory.back().first, 0xAFFFFu);
}

TEST_F(VideoBiosVga, GreyAndKeptPalettes) {
    cpu().write_linear8(bda::video_control, 0x02);
    call(0x0013);
    // Red 00h, green 00h, blue 3Fh weighs (3604 x 63 + 32768) >> 15 = 7.
    EXPECT_EQ(colour(32), (std::array<uint8_t, 3>{0x07, 0x07, 0x07}));
    EXPECT_EQ(colour(1), (std::array<uint8_t, 3>{0x05, 0x05, 0x05}));
    dac.colours = {};
    cpu().write_linear8(bda::video_control, 0x08);
    call(0x0003);
    EXPECT_EQ(colour(7), (std::array<uint8_t, 3>{0, 0, 0}));
}

TEST_F(VideoBiosVga, Mode03LoadsTheEgaPaletteAndTheRecordsCursor) {
    call(0x0003);
    EXPECT_EQ(bda16(0x60), 0x0B0C);
    EXPECT_EQ(colour(7), (std::array<uint8_t, 3>{0x2A, 0x2A, 0x2A}));
    EXPECT_EQ(colour(56), (std::array<uint8_t, 3>{0x15, 0x15, 0x15}));
    EXPECT_EQ(colour(63), (std::array<uint8_t, 3>{0x3F, 0x3F, 0x3F}));
    // The sequencer in reset around its registers, the CRTC unprotected first.
    const std::vector<std::pair<uint16_t, uint16_t>> head(dac.words.begin(), dac.words.begin() + 7);
    EXPECT_EQ(head, (std::vector<std::pair<uint16_t, uint16_t>>{
                        {0x3C4, 0x0100}, {0x3C4, 0x0101}, {0x3C4, 0x0302}, {0x3C4, 0x0003}, {0x3C4, 0x0204},
                        {0x3C4, 0x0300}, {0x3D4, 0x0011}}));
}

TEST_F(VideoBiosVga, Bit7KeepsVideoMemory) {
    call(0x0083);
    EXPECT_EQ(bda8(0x49), 0x03);
    EXPECT_TRUE(dac.memory.empty());
}

TEST_F(VideoBiosVga, ModesWithoutARecordClearTheAdaptersMemoryNotTheVectorTable) {
    std::vector<uint8_t> low(0x400);
    for (size_t i = 0; i < low.size(); ++i) low[i] = uint8_t(i * 7 + 1);
    cpu().write_linear(0, low.data(), uint32_t(low.size()));
    for (uint16_t mode : {0x000B, 0x000C}) {
        dac.memory.clear();
        call(mode);
        EXPECT_EQ(bda8(0x49), mode);
        ASSERT_FALSE(dac.memory.empty());
        EXPECT_EQ(dac.memory.front().first, 0xA0000u);
        // The services have no geometry to work with: nothing is written and
        // nothing is divided by zero.
        dac.memory.clear();
        call(0x0941, 0x0007, 3);
        call(0x0E41);
        call(0x0600, 0x0700, 0x0000, 0x184F);
        call(0x0C05, 0, 10, 10);
        call(0x0D00, 0, 10, 10);
        call(0x0800);
        EXPECT_TRUE(dac.memory.empty());
    }
    std::vector<uint8_t> after(0x400);
    cpu().read_linear(after.data(), 0, uint32_t(after.size()));
    EXPECT_EQ(after, low);
}

TEST_F(VideoBiosVga, PaletteFontAndDisplayFunctions) {
    call(0x0003);
    // Font information: CX the points of the current cell (CRTC 09h + 1),
    // DL the rows - 1, ES:BP the font BH names: 00h the INT 1Fh vector, 02h
    // the ROM's 8x14 font, 06h its 8x16 font.
    const uint32_t points = (video_params_vga[3].crtc[9] & 0x1Fu) + 1;
    call(0x1130, 0x0000, 0x1111, 0x2222);
    EXPECT_EQ(cx(), points);
    EXPECT_EQ(dx() & 0xFF, 24);
    EXPECT_EQ(cpu().segs[i386::seg_es].selector, cpu().read_linear16(0x1F * 4 + 2));
    EXPECT_EQ(get16(cpu(), guest_regs::bp), cpu().read_linear16(0x1F * 4));
    for (const auto& [bh, offset] : {std::pair{0x02, 0x2000}, std::pair{0x06, 0x3000}, std::pair{0x03, 0x1000}}) {
        call(0x1130, uint16_t(bh << 8), 0x1111, 0x2222);
        EXPECT_EQ(cpu().segs[i386::seg_es].selector, 0xC000) << bh;
        EXPECT_EQ(cpu().segs[i386::seg_es].base, 0xC0000u) << bh;
        EXPECT_EQ(get16(cpu(), guest_regs::bp), offset) << bh;
    }
    call(0x1A00, 0x5555);
    EXPECT_EQ(ax() & 0xFF, 0x1A);
    EXPECT_EQ(bx(), 0x0008);
    call(0x1200, 0x0010);
    EXPECT_EQ(bx(), 0x0003);
    EXPECT_EQ(cx(), 0x0002);
    // AL = 10h sets one DAC register, AL = 15h reads it back.
    call(0x1010, 0x0021, 0x2A3B, 0x1500);
    EXPECT_EQ(colour(0x21), (std::array<uint8_t, 3>{0x15, 0x2A, 0x3B}));
    call(0x1015, 0x0021);
    EXPECT_EQ(dx() >> 8, 0x15);
    EXPECT_EQ(cx(), 0x2A3B);
    // AL = 12h: a block from ES:DX.
    const uint8_t block[6] = {1, 2, 3, 4, 5, 6};
    cpu().write_linear(0x2000, block, 6);
    cpu().segs[i386::seg_es].base = 0;
    call(0x1012, 0x00FF, 2, 0x2000);
    EXPECT_EQ(colour(0xFF), (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(colour(0x00), (std::array<uint8_t, 3>{4, 5, 6})); // the index wraps
    // AL = 00h with BL of 16 or more does nothing.
    dac.words.clear();
    call(0x1000, 0x0510);
    EXPECT_TRUE(dac.words.empty());
    call(0x1000, 0x050F);
    EXPECT_EQ(dac.words, (std::vector<std::pair<uint16_t, uint16_t>>{{0x3C0, 0x050F}}));
}

TEST_F(VideoBiosVga, Mode13PixelsAreBytesAndNeverXored) {
    call(0x0013);
    dac.memory.clear();
    call(0x0C83, 0, 10, 2);
    EXPECT_EQ(dac.memory, (std::vector<std::pair<uint32_t, uint8_t>>{{0xA0000 + 2 * 320 + 10, 0x83}}));
}

} // namespace
} // namespace video_test
