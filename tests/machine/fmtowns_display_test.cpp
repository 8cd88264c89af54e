// The FM Towns display: the two layers composed into the 15-bit frame,
// compared with pictures drawn here pixel by pixel from the layer rules; the
// retrace's interrupt, frame request and mouse sampling.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "machine/fmtowns.h"
#include "tests/machine/fmtowns_rig.h"

namespace {

using machine_test::fmtowns_rig_t;

// The picture expected in the frame, and how it was drawn.
struct picture_t {
    uint32_t width = 0, height = 0;
    std::vector<uint16_t> pixels;
    uint16_t& at(uint32_t x, uint32_t y) { return pixels[y * width + x]; }
};

// 00RRGGBBh to 15-bit RGB: the top five bits of each channel.
uint16_t rgb15(uint32_t colour) {
    const uint32_t r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    return uint16_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
}
// A 16-bit layer pixel: green in bits 10-14, red in 5-9, blue in 0-4.
uint16_t direct15(uint16_t w) {
    const uint32_t g = (w >> 10) & 31, r = (w >> 5) & 31, b = w & 31;
    return uint16_t(r << 10 | g << 5 | b);
}

// Renders and copies the frame out; fails the test when it has another size.
picture_t render(fmtowns_rig_t& rig, uint32_t width, uint32_t height) {
    video_frame_t& frame = rig.machine->video_output->frame;
    rig.t().display_dirty = 1;
    EXPECT_TRUE(rig.t().render(frame));
    EXPECT_EQ(frame.width, width);
    EXPECT_EQ(frame.height, height);
    EXPECT_EQ(frame.format, 15);
    picture_t p;
    p.width = frame.width;
    p.height = frame.height;
    for (uint32_t y = 0; y < p.height; ++y) {
        const uint16_t* row = frame.row_pointer(int(y));
        p.pixels.insert(p.pixels.end(), row, row + p.width);
    }
    return p;
}

// Fills the frame with a colour no case draws, so that a pixel the render
// misses shows.
void prefill(fmtowns_rig_t& rig, uint32_t width, uint32_t height, uint16_t colour) {
    video_frame_t& frame = rig.machine->video_output->frame;
    frame.set_format(uint16_t(width), uint16_t(height), 15);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            frame.row_pointer(int(y))[x] = colour;
}

void expect_same(const picture_t& got, const picture_t& want) {
    ASSERT_EQ(got.pixels.size(), want.pixels.size());
    size_t differences = 0;
    for (size_t i = 0; i < got.pixels.size() && differences < 5; ++i) {
        if (got.pixels[i] != want.pixels[i]) {
            ++differences;
            ADD_FAILURE() << "pixel (" << i % want.width << ", " << i / want.width << "): " << std::hex
                          << got.pixels[i] << " instead of " << want.pixels[i];
        }
    }
}

picture_t blank(uint32_t width, uint32_t height, uint16_t colour = 0) {
    picture_t p;
    p.width = width;
    p.height = height;
    p.pixels.assign(size_t(width) * height, colour);
    return p;
}

TEST(FmTownsDisplay, BothLayersOffGiveABlackFrame) {
    fmtowns_rig_t rig;
    prefill(rig, 320, 240, 0x1234);
    expect_same(render(rig, 320, 240), blank(320, 240));
    // Nothing changed since: no frame.
    EXPECT_FALSE(rig.t().render(rig.machine->video_output->frame));
}

// Layer 0 in mode 10 (320 x 240, 16 bits) behind layer 1 in mode 3 (640 x 480,
// 4 bits, index 0 transparent): the frame is 640 x 480 and layer 0 covers it
// with every pixel doubled both ways.
TEST(FmTownsDisplay, Modes10And3TogetherWithPriority) {
    for (uint8_t priority : {1, 0}) {
        SCOPED_TRACE(int(priority));
        fmtowns_rig_t rig;
        fmtowns_t& t = rig.t();
        t.set_layer_mode(0, 10);
        t.set_layer_mode(1, 3);
        t.layer_enable = 3;
        t.layer_priority = priority;
        auto word0 = [](uint32_t x, uint32_t y) { return uint16_t(x * 7 + y * 131); };
        for (uint32_t y = 0; y < 240; ++y)
            for (uint32_t x = 0; x < 320; ++x) {
                const uint16_t w = word0(x, y);
                t.vram[y * 1024 + 2 * x] = uint8_t(w);
                t.vram[y * 1024 + 2 * x + 1] = uint8_t(w >> 8);
            }
        // Layer 1: index (x / 8 + y) % 16 on every third line, else 0.
        auto index1 = [](uint32_t x, uint32_t y) { return y % 3 == 0 ? (x / 8 + y) % 16 : 0u; };
        for (uint32_t y = 0; y < 480; ++y)
            for (uint32_t x = 0; x < 640; x += 2)
                t.vram[0x40000 + y * 512 + x / 2] = uint8_t(index1(x, y) | index1(x + 1, y) << 4);
        for (uint32_t i = 0; i < 16; ++i)
            t.layers[1].palette[i] = 0x00102030u * i + 0x000F0F0Fu;

        picture_t want = blank(640, 480);
        for (uint32_t y = 0; y < 480; ++y)
            for (uint32_t x = 0; x < 640; ++x) {
                const uint16_t back0 = direct15(word0(x / 2, y / 2));
                const uint32_t i1 = index1(x, y);
                const uint16_t colour1 = rgb15(t.layers[1].palette[i1]);
                if (priority == 1) // layer 1 in front, index 0 transparent
                    want.at(x, y) = i1 ? colour1 : back0;
                else // layer 0 in front: a 16-bit pixel shows only with bit 15
                    want.at(x, y) = (word0(x / 2, y / 2) & 0x8000) ? back0 : colour1;
            }
        expect_same(render(rig, 640, 480), want);
    }
}

TEST(FmTownsDisplay, SixteenBitTransparency) {
    fmtowns_rig_t rig;
    fmtowns_t& t = rig.t();
    t.set_layer_mode(0, 10);
    t.set_layer_mode(1, 10);
    t.layer_enable = 3;
    t.layer_priority = 1; // layer 1 in front
    for (uint32_t y = 0; y < 240; ++y)
        for (uint32_t x = 0; x < 320; ++x) {
            t.vram[y * 1024 + 2 * x] = 0x1F; // blue, no bit 15: the back layer draws it
            t.vram[y * 1024 + 2 * x + 1] = 0x00;
        }
    auto put1 = [&](uint32_t x, uint32_t y, uint16_t w) {
        t.vram[0x40000 + y * 1024 + 2 * x] = uint8_t(w);
        t.vram[0x40000 + y * 1024 + 2 * x + 1] = uint8_t(w >> 8);
    };
    put1(0, 0, 0x7FFF);              // bit 15 clear: not drawn
    put1(1, 0, 0xFFFF);              // white
    put1(2, 0, 0x8000 | (21 << 10)); // green 21
    picture_t want = blank(320, 240, 0x001F);
    want.at(1, 0) = 0x7FFF;
    want.at(2, 0) = 21 << 5;
    expect_same(render(rig, 320, 240), want);
}

// An 8-bit layer of 1,024 bytes per line: byte j of each line comes from
// (4 x register 17 + j) mod 1024.
TEST(FmTownsDisplay, StartAddressScrollsAndWrapsInsideTheLine) {
    for (uint16_t start : {10, 200}) {
        SCOPED_TRACE(start);
        fmtowns_rig_t rig;
        fmtowns_t& t = rig.t();
        t.set_layer_mode(0, 12);
        t.layer_enable = 1;
        t.crtc[17] = start;
        for (uint32_t i = 0; i < 256; ++i)
            t.layers[0].palette[i] = i << 16 | (255 - i) << 8 | (i * 3 & 255);
        auto byte_at = [](uint32_t position, uint32_t y) { return uint8_t(position * 5 + y); };
        for (uint32_t y = 0; y < 480; ++y)
            for (uint32_t p = 0; p < 1024; ++p)
                t.vram[y * 1024 + p] = byte_at(p, y);
        picture_t want = blank(640, 480);
        for (uint32_t y = 0; y < 480; ++y)
            for (uint32_t x = 0; x < 640; ++x)
                want.at(x, y) = rgb15(t.layers[0].palette[byte_at((4u * start + x) % 1024, y)]);
        // Register 10 starts each line at byte 40; 200 starts at 800 and
        // reaches byte 1,023 at pixel 223, then byte 0.
        expect_same(render(rig, 640, 480), want);
    }
}

TEST(FmTownsDisplay, Mode1ShowsAll640PixelsOfEachLine) {
    fmtowns_rig_t rig;
    fmtowns_t& t = rig.t();
    t.set_layer_mode(0, 1);
    t.layer_enable = 1;
    for (uint32_t i = 0; i < 16; ++i)
        t.layers[0].palette[i] = i * 0x00111111u;
    for (uint32_t y = 0; y < 400; ++y)
        for (uint32_t b = 0; b < 320; ++b)
            t.vram[y * 320 + b] = uint8_t(b + y * 3);
    picture_t want = blank(640, 400);
    for (uint32_t y = 0; y < 400; ++y)
        for (uint32_t x = 0; x < 640; ++x) {
            const uint8_t b = uint8_t(x / 2 + y * 3);
            const uint32_t index = x % 2 ? b >> 4 : b & 15; // low nibble first
            want.at(x, y) = rgb15(index * 0x00111111u);
        }
    expect_same(render(rig, 640, 400), want);
}

// Mend: a layer enabled before its mode gave it a size is not drawn.
TEST(FmTownsDisplay, LayerWithoutASizeIsNotDrawn) {
    fmtowns_rig_t rig;
    fmtowns_t& t = rig.t();
    t.layer_enable = 1;
    prefill(rig, 320, 240, 0x1234);
    expect_same(render(rig, 320, 240), blank(320, 240));

    // Beside a drawn layer, it leaves that layer's picture alone.
    t.set_layer_mode(1, 10);
    t.layer_enable = 3;
    t.layer_priority = 0; // the empty layer 0 in front
    for (uint32_t y = 0; y < 240; ++y)
        for (uint32_t x = 0; x < 320; ++x)
            t.vram[0x40000 + y * 1024 + 2 * x] = 0x03;
    expect_same(render(rig, 320, 240), blank(320, 240, 0x0003));
}

// Mend: layer 1 in mode 12 runs past the end of the video RAM from line 256;
// its offsets wrap at 512 KB, onto layer 0's half.
TEST(FmTownsDisplay, Layer1PastTheVideoRamWraps) {
    fmtowns_rig_t rig;
    fmtowns_t& t = rig.t();
    t.set_layer_mode(1, 12);
    t.layer_enable = 2;
    for (uint32_t i = 0; i < 256; ++i)
        t.layers[1].palette[i] = i * 0x010101u;
    for (uint32_t a = 0; a < 0x80000; ++a)
        t.vram[a] = uint8_t(a / 1024 + a % 7);
    picture_t want = blank(640, 480);
    for (uint32_t y = 0; y < 480; ++y)
        for (uint32_t x = 0; x < 640; ++x) {
            const uint32_t a = (0x40000 + y * 1024 + x) % 0x80000;
            want.at(x, y) = rgb15(uint8_t(a / 1024 + a % 7) * 0x010101u);
        }
    expect_same(render(rig, 640, 480), want);
}

TEST(FmTownsDisplay, ScreenModeTable) {
    struct mode_case_t {
        uint8_t mode;
        uint16_t width, height;
        uint8_t bits;
        uint16_t bytes_per_line;
    };
    const mode_case_t cases[] = {
        {1, 640, 400, 4, 320},    {2, 640, 200, 4, 320},    {3, 640, 480, 4, 512},
        {4, 640, 400, 4, 512},    {5, 256, 256, 16, 512},   {6, 256, 256, 16, 512},
        {7, 256, 240, 16, 512},   {8, 256, 240, 16, 512},   {9, 360, 240, 16, 1024},
        {10, 320, 240, 16, 1024}, {11, 320, 240, 16, 1024}, {12, 640, 480, 8, 1024},
        {13, 640, 400, 8, 1024},  {14, 720, 480, 8, 1024},  {15, 320, 480, 16, 1024},
        {16, 320, 480, 16, 1024}, {17, 512, 480, 16, 1024}, {18, 512, 480, 16, 1024},
    };
    fmtowns_rig_t rig;
    fmtowns_t& t = rig.t();
    for (const mode_case_t& c : cases) {
        t.set_layer_mode(1, c.mode);
        const fmtowns_layer_t& l = t.layers[1];
        EXPECT_EQ(l.mode, c.mode);
        EXPECT_EQ(l.width, c.width) << int(c.mode);
        EXPECT_EQ(l.height, c.height) << int(c.mode);
        EXPECT_EQ(l.bits_per_pixel, c.bits) << int(c.mode);
        EXPECT_EQ(l.bytes_per_line, c.bytes_per_line) << int(c.mode);
    }
    // Another number is only stored.
    t.set_layer_mode(1, 19);
    EXPECT_EQ(t.layers[1].mode, 19);
    EXPECT_EQ(t.layers[1].width, 512);
    EXPECT_EQ(t.layers[1].bits_per_pixel, 16);
}

TEST(FmTownsDisplay, RetracePulsesIrq11AndSamplesTheMouse) {
    fmtowns_rig_t rig;
    rig.machine->timers.disarm(rig.machine->video_output->vsync_begin_timer);
    rig.machine->timers.disarm(rig.machine->video_output->vsync_end_timer);
    fmtowns_t& t = rig.t();
    pic_t& pic = *rig.machine->pic;
    video_output_t& output = *rig.machine->video_output;
    const uint32_t presented = output.frames_presented.load();
    rig.host->mouse_absolute.buttons = 1;
    rig.host->mouse_absolute.x = 0.5f;
    rig.host->mouse_absolute.y = 0.25f;

    output.on_vsync_begin();
    EXPECT_EQ(pic.chips[pic_t::slave].irr & 0x08, 0x08); // one rising edge of line 3
    EXPECT_EQ(pic.chips[pic_t::slave].missed_edges[3], 0);
    EXPECT_EQ(t.display_dirty, 0); // the frame was drawn
    EXPECT_EQ(output.frames_presented.load(), presented + 1);
    EXPECT_EQ(t.mouse_buttons, 1);
    EXPECT_EQ(t.mouse_x, 160); // floor(320 x 0.5 + 0.5)
    EXPECT_EQ(t.mouse_y, 60);  // floor(240 x 0.25 + 0.5)

    // The end of retrace does nothing; the next start is a second pulse.
    rig.host->mouse_absolute.x = 0.3f;
    output.on_vsync_end();
    EXPECT_EQ(t.mouse_x, 160);
    t.mouse_area_width = 640;
    t.mouse_area_height = 480;
    rig.host->mouse_absolute.y = 0.999f;
    output.on_vsync_begin();
    EXPECT_EQ(pic.chips[pic_t::slave].missed_edges[3], 1);
    EXPECT_EQ(t.mouse_x, 192); // floor(640 x 0.3 + 0.5)
    EXPECT_EQ(t.mouse_y, 480); // floor(480 x 0.999 + 0.5)
    // No change, no frame.
    EXPECT_EQ(output.frames_presented.load(), presented + 1);
}

} // namespace
