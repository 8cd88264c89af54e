// The Hercules card: text in the monitor's shades with 9-dot cells, the
// memory window and its configuration switch, graphics pages, the dirty rules
// of the mode registers and the status bits, timed on the headless host's
// virtual clock.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/video/machine_fixture.h"
#include "video/fonts.h"
#include "video/hercules.h"
#include "video/tandy.h"

namespace {

// The amber monitor's four shades.
constexpr uint32_t amber_dark = 0x0D0900, amber_normal = 0xCD8F00, amber_bright = 0xFFB000;

class HerculesTest : public video_test::video_machine_test {
protected:
    void SetUp() override {
        build(video_hercules, true, [](machine_config_t& config) { config.hercmonitor = "amber"; });
    }
    hercules_t& herc() { return *machine->hercules; }
    uint32_t shown(int x, int y) { return frame().lookup[pixel(x, y)]; }
    void cell(uint32_t row, uint32_t column, uint8_t code, uint8_t attribute) {
        cpu().write_linear8(0xB0000 + row * 160 + column * 2, code);
        cpu().write_linear8(0xB0000 + row * 160 + column * 2 + 1, attribute);
    }
    // The nine dots of line `line` of a cell as the shade they show.
    void expect_cell(uint32_t row, uint32_t column, uint8_t code, uint32_t on, uint32_t off, bool ninth_follows) {
        for (uint32_t l = 0; l < 14; ++l) {
            const uint8_t bits = font_8x14[code * 14 + l];
            for (uint32_t d = 0; d < 9; ++d) {
                const bool lit = d < 8 ? (bits & (0x80 >> d)) : (ninth_follows && (bits & 1));
                ASSERT_EQ(shown(int(column * 9 + d), int(row * 14 + l)), lit ? on : off)
                    << "code " << int(code) << " line " << l << " dot " << d;
            }
        }
    }
};

TEST_F(HerculesTest, StartsInTextWithTheMonitorAndTimingOfTheCard) {
    EXPECT_EQ(herc().monitor, hercules_amber);
    // The BIOS's mode set 07h left its mode control value: video on, blink.
    EXPECT_EQ(herc().mode_control, 0x29);
    EXPECT_EQ(cpu().read_linear8(0x449), 0x07);
    EXPECT_EQ(cpu().read_linear16(0x463), 0x3B4);
    EXPECT_EQ(herc().bios.kind, video_kind_hercules);
    // 1 MHz host clock: 326,340 dots a frame, 882 a line, six lines of
    // retrace, 135 dots of horizontal retrace at 16.257 MHz.
    EXPECT_EQ(herc().frame_ticks, 20073u);
    EXPECT_EQ(herc().line_ticks, 54u);
    EXPECT_EQ(herc().vretrace_ticks, 325u);
    EXPECT_EQ(herc().hretrace_ticks, 8u);
    // No colour CRTC answers.
    EXPECT_EQ(in8(0x3D5), 0xFF);
}

TEST(HerculesMonitor, OptionNamesTheMonitor) {
    EXPECT_EQ(read_hercules_monitor("amber"), hercules_amber);
    EXPECT_EQ(read_hercules_monitor("cyan"), hercules_cyan);
    EXPECT_EQ(read_hercules_monitor("green"), hercules_green);
    EXPECT_EQ(read_hercules_monitor("Amber"), hercules_green);
    EXPECT_EQ(read_hercules_monitor(""), hercules_green);
}

TEST_F(HerculesTest, TextAttributesInAmberShades) {
    cell(0, 0, 0xDB, 0x07); // normal
    cell(0, 1, 0xDB, 0x0F); // bright
    cell(0, 2, 0x41, 0x70); // reverse: dark on normal
    cell(0, 3, 0xDB, 0x00); // blank
    cell(0, 4, 0xDB, 0x80); // blank
    cell(0, 5, 0xC4, 0x07); // line drawing: ninth dot follows
    cell(0, 6, 0x41, 0x07); // letter: ninth dot blank
    render();
    ASSERT_EQ(frame().width, 720);
    ASSERT_EQ(frame().height, 352);
    EXPECT_EQ(frame().format, 2);
    expect_cell(0, 0, 0xDB, amber_normal, amber_dark, true);
    expect_cell(0, 1, 0xDB, amber_bright, amber_dark, true);
    expect_cell(0, 2, 0x41, amber_dark, amber_normal, false);
    expect_cell(0, 3, 0xDB, amber_dark, amber_dark, true);
    expect_cell(0, 4, 0xDB, amber_dark, amber_dark, true);
    expect_cell(0, 5, 0xC4, amber_normal, amber_dark, true);
    expect_cell(0, 6, 0x41, amber_normal, amber_dark, false);
    // The horizontal line character fills all nine dots of its lit lines.
    int lit_line = -1;
    for (int l = 0; l < 14 && lit_line < 0; ++l)
        if (font_8x14[0xC4 * 14 + l] == 0xFF) lit_line = l;
    ASSERT_GE(lit_line, 0);
    for (int d = 0; d < 9; ++d) EXPECT_EQ(shown(5 * 9 + d, lit_line), amber_normal);
    // Reverse video with the blink bit and blinking off: bright background.
    cell(1, 0, 0x20, 0xF0);
    out8(0x3B8, 0x08);
    render();
    EXPECT_EQ(shown(0, 14), amber_bright);
    out8(0x3B8, 0x28); // blink enabled: the bit blinks instead
    render();
    EXPECT_EQ(shown(0, 14), amber_normal);
}

TEST_F(HerculesTest, PageOneAnswersOnlyWithTheFullSwitch) {
    cpu().write_linear8(0xB0000, 0x5A);
    EXPECT_EQ(cpu().read_linear8(0xB8000), 0x5A);
    cpu().write_linear16(0xB7FFF, 0x1234); // the second byte mirrors B0000h
    EXPECT_EQ(herc().vram[0x7FFF], 0x34);
    EXPECT_EQ(herc().vram[0x0000], 0x12);
    out8(0x3BF, 0x03);
    EXPECT_NE(cpu().read_linear8(0xB8000), 0x12);
    cpu().write_linear8(0xB8000, 0x77);
    EXPECT_EQ(herc().vram[0x8000], 0x77);
    EXPECT_EQ(cpu().read_linear8(0xB0000), 0x12);
}

TEST_F(HerculesTest, GraphicsNeedsTheSwitchAndShowsEitherPage) {
    // With 3BFh = 0 the graphics bit still shows text.
    out8(0x3B8, 0x0A);
    render();
    EXPECT_EQ(frame().lookup[1], 0x805A00u); // the text shades are loaded
    out8(0x3BF, 0x03);
    // Page 0: line 0 at 0000h, line 1 at 2000h, line 4 at 90; page 1 the same
    // from 8000h.
    herc().vram[0x0000] = 0x80;
    herc().vram[0x2000] = 0x40;
    herc().vram[90] = 0x01;
    herc().vram[0x8000] = 0x01;
    herc().vram[0x8000 + 0x6000 + 89] = 0x80; // line 3, last byte
    render();
    EXPECT_EQ(frame().width, 720);
    EXPECT_EQ(frame().lookup[0], amber_dark);
    EXPECT_EQ(frame().lookup[1], amber_bright);
    EXPECT_EQ(pixel(0, 0), 1);
    EXPECT_EQ(pixel(1, 0), 0);
    EXPECT_EQ(pixel(1, 1), 1);
    EXPECT_EQ(pixel(7, 4), 1);
    EXPECT_EQ(pixel(7, 0), 0);
    // Display page 1.
    out8(0x3B8, 0x8A);
    render();
    EXPECT_EQ(pixel(0, 0), 0);
    EXPECT_EQ(pixel(7, 0), 1);
    EXPECT_EQ(pixel(712, 3), 1);
    // The start address moves the picture inside the page: 45 words = one
    // line of every bank further.
    out8(0x3B8, 0x0A);
    out16(0x3B4, 0x000C);
    out16(0x3B4, 0x2D0D);
    render();
    EXPECT_EQ(pixel(7, 0), 1); // byte 90 is now line 0
    EXPECT_EQ(pixel(0, 0), 0);
    // Video disabled: all dark.
    out8(0x3B8, 0x02);
    render();
    EXPECT_EQ(pixel(7, 0), 0);
}

TEST_F(HerculesTest, ModeRegistersMarkTheFrameOnlyOnChange) {
    render(); // the new geometry marks the frame once more
    render();
    out8(0x3B8, 0x29); // the value it holds
    EXPECT_FALSE(frame().dirty.load());
    out8(0x3B8, 0x0A);
    EXPECT_TRUE(frame().dirty.load());
    render();
    out8(0x3B8, 0x0A);
    EXPECT_FALSE(frame().dirty.load());
    out8(0x3BF, 0x02); // bit 0 unchanged
    EXPECT_FALSE(frame().dirty.load());
    out8(0x3BF, 0x03);
    EXPECT_TRUE(frame().dirty.load());
    // A 16-bit write is two byte writes, the high byte last.
    out16(0x3B8, 0x2808);
    EXPECT_EQ(herc().mode_control, 0x28);
}

TEST_F(HerculesTest, StatusBitsFollowTheVirtualClock) {
    struct poll_case_t {
        uint64_t now;
        uint8_t status;
    };
    // Line 54 ticks with 8 of horizontal retrace; frame 20,073 ticks whose
    // first 325 are vertical retrace (bit 7 clear).
    const poll_case_t cases[] = {{0, 0x01},        {7, 0x01},    {8, 0x00},     {323, 0x00},   {324, 0x01},
                                 {325, 0x81},      {378, 0x81},  {386, 0x80},   {20072, 0x80}, {20073, 0x00},
                                 {20473, 0x81}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        host.set_now(c.now);
        EXPECT_EQ(in8(0x3BA), c.status);
    }
    // Over one frame the sync bit reads 0 for six lines' worth of ticks.
    uint32_t in_retrace = 0;
    for (uint64_t t = 0; t < 20073; ++t) {
        host.set_now(t);
        in_retrace += !(in8(0x3BA) & 0x80);
    }
    EXPECT_EQ(in_retrace, 325u);
    // Each poll counts 25 instructions and ends the run; a word read polls twice.
    host.set_now(0);
    const uint64_t before = cpu().instruction_count;
    cpu().keep_running = 1;
    EXPECT_EQ(in16(0x3BA), 0x0101);
    EXPECT_EQ(cpu().instruction_count, before + 50);
    EXPECT_EQ(cpu().keep_running, 0u);
}

TEST_F(HerculesTest, ModeSetAlwaysGivesMonochromeText) {
    cpu().write_linear8(0xB0000, 0x41);
    int10(0x0013);
    EXPECT_EQ(bda8(0x49), 0x07);
    EXPECT_EQ(bda16(0x63), 0x3B4);
    EXPECT_EQ(cpu().read_linear16(0xB0000), 0x0720);
    EXPECT_EQ(cpu().read_linear16(0xB0FFE), 0x0720);
    EXPECT_EQ(herc().crtc.get(1), 0x50);
    EXPECT_EQ(herc().mode_control, 0x29);
}

// The video flags choose the adapter: Hercules over everything, the Tandy
// only on a Tandy machine with CGA, then CGA, then the VGA family.
TEST(VideoAdapterChoice, VideoFlagsAndTheMachineChooseTheAdapter) {
    enum which_t { hercules, tandy, cga, vga };
    struct choice_case_t {
        uint32_t flags;
        bool tandy_machine;
        which_t adapter;
    };
    const choice_case_t cases[] = {{video_hercules, false, hercules},
                                   {video_hercules | video_cga | video_vga, true, hercules},
                                   {video_cga, true, tandy},
                                   {video_cga | video_vga, true, tandy},
                                   {video_vga, true, vga},
                                   {video_cga, false, cga},
                                   {video_svga, false, vga}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << (c.tandy_machine ? " tandy" : ""));
        headless_host_t host(1'000'000);
        machine_config_t config;
        config.host = &host;
        config.osenv = osenv_t::bios;
        config.video_flags = c.flags;
        config.tandy = c.tandy_machine;
        system_t machine(config);
        machine.install_io_handlers();
        EXPECT_EQ(machine.hercules != nullptr, c.adapter == hercules);
        EXPECT_EQ(machine.tandy != nullptr, c.adapter == tandy);
        EXPECT_EQ(machine.cga != nullptr, c.adapter == cga);
        EXPECT_EQ(machine.vga != nullptr, c.adapter == vga);
        ASSERT_NE(machine.video_output->device, nullptr);
    }
}

} // namespace
