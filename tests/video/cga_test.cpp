// The CGA adapter: its memory window, ports and status poll, and the three
// renderers with their colours.
#include "video/cga.h"

#include <gtest/gtest.h>

#include "tests/video/machine_fixture.h"
#include "video/fonts.h"

namespace video_test {
namespace {

class Cga : public video_machine_test {};

TEST_F(Cga, MemoryWindowIsMirroredAndReadAtEveryWidth) {
    // Linear BC000h is 4000h past B8000h, so it lands on offset 0: the 16 KB buffer appears twice
    // in the window, and both addresses see the same byte.
    cpu().write_linear8(0xBC000, 0x5A);
    EXPECT_EQ(cpu().read_linear8(0xB8000), 0x5A);
    EXPECT_EQ(cga().vram[0], 0x5A);
    // The dword is stored little-endian as 11h, 22h, 33h, 44h at offsets 10h-13h. The word read at
    // BC011h goes through the mirror to offset 11h and gives 3322h.
    cpu().write_linear32(0xB8010, 0x44332211);
    EXPECT_EQ(cpu().read_linear16(0xBC011), 0x3322);
    EXPECT_EQ(cpu().read_linear32(0xBC010), 0x44332211u);
    // Each byte of a wide access wraps on its own at the end of the 16 KB.
    cpu().write_linear16(0xBBFFF, 0xBEEF);
    // BBFFFh is offset 3FFFh. The low byte EFh goes there, and the high byte's address 4000h wraps
    // to offset 0.
    EXPECT_EQ(cga().vram[0x3FFF], 0xEF);
    EXPECT_EQ(cga().vram[0x0000], 0xBE);
}

TEST_F(Cga, MemoryWritesMarkTheFrameDirtyRegisterWritesDoNot) {
    render();
    render(); // the first one changed the frame's format, which asks for another
    // After the two renders the frame is clean, so any later dirty flag comes from the steps
    // below.
    EXPECT_FALSE(frame().dirty.load());
    // Writing colour select and mode control only changes registers, and the frame stays clean.
    // The value 05h reaches colour_select unchanged.
    out8(0x3D9, 0x05);
    out8(0x3D8, 0x29);
    EXPECT_FALSE(frame().dirty.load());
    EXPECT_EQ(cga().colour_select, 0x05);
    // While the frame is clean, requesting a frame must not present one. The count is sampled
    // before the request and compared after it.
    const uint32_t presented = machine->video_output->frames_presented.load();
    machine->video_output->request_frame(false);
    EXPECT_EQ(machine->video_output->frames_presented.load(), presented);
    cpu().write_linear8(0xB8000, 0x41);
    EXPECT_TRUE(frame().dirty.load());
}

TEST_F(Cga, RegisterPortsTakeTheLastByteAndReadAllOnes) {
    // After a word write to 3D8h, mode_control holds the high byte 1Ah rather than the low 2Bh.
    out16(0x3D8, 0x1A2B);
    EXPECT_EQ(cga().mode_control, 0x1A);
    // After the dword write, colour_select ends with 11h, the most significant byte.
    cpu().port_out32_paged(0x3D9, 0x11223344);
    EXPECT_EQ(cga().colour_select, 0x11);
    EXPECT_EQ(in8(0x3D8), 0xFF);
    EXPECT_EQ(in8(0x3D9), 0xFF);
    // The monochrome CRTC is silent.
    EXPECT_EQ(cpu().port_map[0x3B4], i386::record_null);
    EXPECT_EQ(cpu().port_map[0x3B5], i386::record_null);
    EXPECT_EQ(in8(0x3B5), 0xFF);
}

TEST_F(Cga, StatusPollFollowsRetraceAndNeverMissesOne) {
    video_output_t& out = *machine->video_output;
    out.on_vsync_begin();
    // During retrace every poll answers 09h, with bits 0 and 3 set. Polling again does not toggle
    // the answer.
    EXPECT_EQ(in8(0x3DA), 0x09);
    EXPECT_EQ(in8(0x3DA), 0x09);
    EXPECT_EQ(in8(0x3DA), 0x09);
    out.on_vsync_end();
    EXPECT_EQ(in8(0x3DA), 0x00);
    // A whole retrace between two polls: the opposite of the last answer.
    out.on_vsync_begin();
    // The retrace began and ended between polls, so the first poll answers 09h, the opposite of
    // the last 00h, and the retrace is not lost. The next poll gives the real state.
    out.on_vsync_end();
    EXPECT_EQ(in8(0x3DA), 0x09);
    EXPECT_EQ(in8(0x3DA), 0x00);
    // A word read is two polls: a whole gap passed, then the state itself.
    out.on_vsync_begin();
    EXPECT_EQ(in8(0x3DA), 0x09);
    out.on_vsync_end();
    out.on_vsync_begin();
    // The last answer was 09h, and a whole gap passed before the read. The low byte, polled first,
    // answers 00h and the high byte gives the current 09h, which makes 0900h.
    EXPECT_EQ(in16(0x3DA), 0x0900);
}

TEST_F(Cga, PalettesOf320DotGraphics) {
    int10(0x0004);
    struct case_t {
        uint8_t colour_select;
        uint32_t colours[4];
    };
    // Bit 5 picks the palette, bit 4 the intensity and the low nibble colour 0. For example, 01h
    // gives background blue with the low green, red and brown.
    const case_t cases[] = {
        {0x30, {0x000000, 0x55FFFF, 0xFF55FF, 0xFFFFFF}},
        {0x20, {0x000000, 0x00AAAA, 0xAA00AA, 0xAAAAAA}},
        {0x10, {0x000000, 0x55FF55, 0xFF5555, 0xFFFF55}},
        {0x01, {0x0000AA, 0x00AA00, 0xAA0000, 0xAA5500}},
    };
    for (const case_t& c : cases) {
        out8(0x3D9, c.colour_select);
        render();
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(frame().lookup[i], c.colours[i]) << std::hex << int(c.colour_select) << " " << i;
            // Entries 256 and up hold the dim copies used by the aspect stretch.
            EXPECT_EQ(frame().lookup[256 + i], dim_colour(c.colours[i]));
        }
    }
    EXPECT_EQ(frame().width, 320);
    EXPECT_EQ(frame().height, 200);
    // Format 2 here, against 1 for the 640-dot mode below.
    EXPECT_EQ(frame().format, 2);
}

TEST_F(Cga, GraphicsLinesAlternateBanks) {
    int10(0x0004);
    cga().vram[0] = 0x1B;      // line 0: colours 0, 1, 2, 3
    cga().vram[0x2000] = 0xE4; // line 1: 3, 2, 1, 0
    cga().vram[80] = 0xC0;     // line 2
    render();
    const uint8_t line0[4] = {0, 1, 2, 3}, line1[4] = {3, 2, 1, 0};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(pixel(x, 0), line0[x]);
        EXPECT_EQ(pixel(x, 1), line1[x]);
    }
    EXPECT_EQ(pixel(0, 2), 3);

    int10(0x0006);
    cga().vram[0x2000 + 80] = 0x81; // line 3: dots 0 and 7
    // Colour select 0Eh makes the dot colour yellow (colour 14), as lookup[1] shows.
    out8(0x3D9, 0x0E);
    render();
    EXPECT_EQ(frame().width, 640);
    EXPECT_EQ(frame().format, 1);
    EXPECT_EQ(frame().lookup[0], 0x000000u);
    EXPECT_EQ(frame().lookup[1], 0xFFFF55u);
    EXPECT_EQ(pixel(0, 3), 1);
    EXPECT_EQ(pixel(1, 3), 0);
    EXPECT_EQ(pixel(7, 3), 1);
    EXPECT_EQ(pixel(0, 2), 0);
}

TEST_F(Cga, TextUsesTheFontWithBackgroundIntensityNotBlink) {
    cga().vram[0] = 'A';
    // Attribute 8Fh: foreground 15 (white) and background 8 (555555h), because bit 7 counts as
    // background intensity. Glyph bits, taken from the left by 80h >> b, show 15 and the others
    // show 8.
    cga().vram[1] = 0x8F;
    render();
    EXPECT_EQ(frame().lookup[8], 0x555555u);
    EXPECT_EQ(frame().lookup[15], 0xFFFFFFu);
    for (int l = 0; l < 8; ++l)
        for (int b = 0; b < 8; ++b)
            EXPECT_EQ(pixel(b, l), (font_8x8['A' * 8 + l] & (0x80 >> b)) ? 15 : 8) << l << " " << b;
}

TEST_F(Cga, TextStartAddressAndWrapAround) {
    // R12/R13 = 0FFFh: the first cell is byte 1FFEh.
    out16(0x3D4, 0x0F0C);
    out16(0x3D4, 0xFF0D);
    // DBh is a full block, and attribute 0Ch gives foreground 12.
    cga().vram[0x1FFE] = 0xDB;
    cga().vram[0x1FFF] = 0x0C;
    render();
    EXPECT_EQ(pixel(0, 0), 12);
    // 1FFFh: the second cell of the first row runs past 3FFFh to byte 0.
    out16(0x3D4, 0x1F0C);
    cga().vram[0] = 0xDB;
    cga().vram[1] = 0x0A;
    render();
    // Pixel 8 is the second cell, and its attribute 0Ah gives foreground 10.
    EXPECT_EQ(pixel(8, 0), 10);
}

TEST_F(Cga, NoPictureWithoutWidthOrHeight) {
    render();
    out16(0x3D4, 0x0001); // R1 = 0
    // A 3x3 format marks that nothing was drawn. A renderer that drew would have reset the width.
    frame().set_format(3, 3, 8);
    render();
    EXPECT_EQ(frame().width, 3); // nothing drawn, nothing divided
    // R1 goes back to 50h, so only R6 is zero in the next case.
    out16(0x3D4, 0x5001);
    out16(0x3D4, 0x0006); // R6 = 0
    render();
    EXPECT_EQ(frame().width, 3);
}

TEST(CgaMachine, OnlyCgaMachinesGetTheAdapter) {
    headless_host_t host(1'000'000);
    machine_config_t config;
    config.host = &host;
    config.osenv = osenv_t::bios;
    // Each tuple is the video flags, whether the machine is Tandy, and whether the CGA adapter is
    // expected.
    for (auto [flags, tandy, expected] : {std::tuple{video_cga, false, true}, std::tuple{video_vga, false, false},
                                          std::tuple{video_cga | video_hercules, false, false},
                                          std::tuple{video_cga, true, false}}) {
        config.video_flags = flags;
        config.tandy = tandy;
        system_t machine(config);
        EXPECT_NE(machine.video_output, nullptr);
        EXPECT_EQ(machine.cga != nullptr, expected) << flags << tandy;
    }
}

TEST(CgaMachine, TeardownGivesBackPortsAndPages) {
    headless_host_t host(1'000'000);
    machine_config_t config;
    config.host = &host;
    config.osenv = osenv_t::bios;
    config.video_flags = video_cga;
    system_t machine(config);
    // Installing handlers maps the status port. The assert shows the teardown below has something
    // to undo.
    machine.install_io_handlers();
    i386::i386_t& cpu = *machine.cpu;
    ASSERT_NE(cpu.port_map[0x3DA], i386::record_unmapped_port);
    // Resetting the pointer destroys the adapter. Its five ports go back to record_unmapped_port
    // and the window reads FFh.
    machine.cga.reset();
    for (uint32_t port : {0x3D4u, 0x3D5u, 0x3D8u, 0x3D9u, 0x3DAu}) EXPECT_EQ(cpu.port_map[port], i386::record_unmapped_port);
    EXPECT_EQ(cpu.read_linear8(0xB8000), 0xFF);
}

} // namespace
} // namespace video_test
