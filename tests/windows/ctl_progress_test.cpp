// The progress bar and the animation control on the control rig: the
// range, position and step answers, clamping, the blocks and colours, and
// ranges whose arithmetic overflows 32 bits. Block positions are worked by
// hand: end = 2 + (pos - min) x (W - 4) / (max - min), blocks {3 + 8k, 2,
// 9 + 8k, H - 2} while 9 + 8k < end.
#include <gtest/gtest.h>

#include "tests/windows/ctl_rig.h"

namespace {

using namespace control_test;

constexpr uint32_t pbm_setrange = 0x401;
constexpr uint32_t pbm_setpos = 0x402;
constexpr uint32_t pbm_deltapos = 0x403;
constexpr uint32_t pbm_setstep = 0x404;
constexpr uint32_t pbm_stepit = 0x405;
constexpr uint32_t pbm_setrange32 = 0x406;
constexpr uint32_t pbm_getrange = 0x407;
constexpr uint32_t pbm_getpos = 0x408;
constexpr uint32_t pbm_setbarcolor = 0x409;
constexpr uint32_t pbm_setbkcolor = 0x2001;
constexpr uint32_t clr_default = 0xFF000000;
constexpr uint32_t navy = 0x000080;

class Progress : public control_rig_t {
protected:
    // The bar at (10, 10), W 104, H 16.
    uint32_t bar(int32_t width = 104) { return control(progress, ws_visible, 10, 10, width, 16, 1); }
    // Right edges (client x, exclusive) of the blocks drawn in row y 8.
    std::vector<int32_t> block_ends(int32_t width, uint32_t colour = navy) {
        std::vector<int32_t> out;
        for (int32_t x = 0; x < width; ++x) {
            const bool in = pixel(10 + x, 18) == colour;
            const bool next = x + 1 < width && pixel(11 + x, 18) == colour;
            if (in && !next) out.push_back(x + 1);
        }
        return out;
    }
};

TEST_F(Progress, RangeAnswers) {
    const uint32_t h = bar();
    // Old max 100 in the high word, old min 0 in the low.
    EXPECT_EQ(send(h, pbm_setrange, 0, 20u << 16 | 10), 0x640000u);
    EXPECT_EQ(send(h, pbm_getrange, 1, 0), 10u);
    EXPECT_EQ(send(h, pbm_getrange, 0, 0), 20u);
    EXPECT_EQ(send(h, pbm_setrange32, uint32_t(-5), 70000), 0x14000Au);
    cpu().write_linear32(scratch, 0xAAAAAAAA);
    cpu().write_linear32(scratch + 4, 0xAAAAAAAA);
    EXPECT_EQ(send(h, pbm_getrange, 0, scratch), 70000u);
    EXPECT_EQ(cpu().read_linear32(scratch), uint32_t(-5));
    EXPECT_EQ(cpu().read_linear32(scratch + 4), 70000u);
    // The high word of a 32-bit range in the answer, truncated.
    EXPECT_EQ(send(h, pbm_setrange, 0, 100u << 16), (70000u << 16) | 0xFFFBu);
    // The position stays where it was when the range moves past it.
    send(h, pbm_setrange32, 0, 1000);
    send(h, pbm_setpos, 800, 0);
    send(h, pbm_setrange, 0, 100u << 16);
    EXPECT_EQ(send(h, pbm_getpos, 0, 0), 800u);
    EXPECT_EQ(send(h, wm_getdlgcode, 0, 0), 0u);
}

TEST_F(Progress, PositionsAreClamped) {
    const uint32_t h = bar();
    EXPECT_EQ(send(h, pbm_setpos, 150, 0), 0u);
    EXPECT_EQ(send(h, pbm_getpos, 0, 0), 100u);
    delivered.clear();
    EXPECT_EQ(send(h, pbm_deltapos, uint32_t(-500), 0), 100u);
    EXPECT_EQ(send(h, pbm_getpos, 0, 0), 0u);
    // PBM_DELTAPOS does not repaint.
    EXPECT_EQ(count_of("WM_PAINT", h), 0u);
    send(h, pbm_setpos, 95, 0);
    EXPECT_EQ(send(h, pbm_setstep, 0, 0), 10u);
    EXPECT_EQ(send(h, pbm_setstep, 10, 0), 0u);
    EXPECT_EQ(send(h, pbm_stepit, 0, 0), 95u);
    EXPECT_EQ(send(h, pbm_getpos, 0, 0), 100u);
    EXPECT_EQ(send(h, pbm_stepit, 0, 0), 100u);
    EXPECT_EQ(send(h, pbm_getpos, 0, 0), 100u);
    // An inverted range answers max first.
    send(h, pbm_setrange32, 50, 10);
    send(h, pbm_setpos, 30, 0);
    EXPECT_EQ(send(h, pbm_getpos, 0, 0), 10u);
}

TEST_F(Progress, BlocksAndFrame) {
    const uint32_t h = bar();
    repaint(h);
    send(h, pbm_setpos, 50, 0);
    // end 52: six blocks.
    EXPECT_EQ(block_ends(104), (std::vector<int32_t>{9, 17, 25, 33, 41, 49}));
    EXPECT_EQ(pixel(10 + 3, 10 + 2), navy);
    EXPECT_EQ(pixel(10 + 3, 10 + 13), navy);
    EXPECT_EQ(pixel(10 + 3, 10 + 14), face);
    EXPECT_EQ(pixel(10 + 51, 18), face);
    // The sunken frame: shadow on the top and left, white on the bottom and
    // right.
    EXPECT_EQ(pixel(10, 10), shadow);
    EXPECT_EQ(pixel(10, 25), white);
    EXPECT_EQ(pixel(113, 10), white);
    EXPECT_EQ(pixel(11, 11), face);
    send(h, pbm_setpos, 100, 0);
    // end 102: twelve blocks, the last ending at 97.
    EXPECT_EQ(block_ends(104), (std::vector<int32_t>{9, 17, 25, 33, 41, 49, 57, 65, 73, 81, 89, 97}));
    EXPECT_EQ(pixel(10 + 98, 18), face);
}

TEST_F(Progress, Colours) {
    const uint32_t h = bar();
    // RGB red, COLORREF 0000FFh: stored FF0000h.
    EXPECT_EQ(send(h, pbm_setbarcolor, 0, 0x0000FF), clr_default);
    EXPECT_EQ(send(h, pbm_setbarcolor, 0, 0x0000FF), 0x0000FFu);
    EXPECT_EQ(send(h, pbm_setbkcolor, 0, 0x00FF00), clr_default);
    send(h, pbm_setpos, 50, 0);
    EXPECT_EQ(block_ends(104, 0xFF0000), (std::vector<int32_t>{9, 17, 25, 33, 41, 49}));
    EXPECT_EQ(pixel(10 + 60, 18), 0x00FF00u);
    EXPECT_EQ(send(h, pbm_setbarcolor, 0, clr_default), 0x0000FFu);
    EXPECT_EQ(send(h, pbm_setbarcolor, 0, clr_default), clr_default);
    EXPECT_EQ(send(h, pbm_setbkcolor, 0, clr_default), 0x00FF00u);
    repaint(h);
    EXPECT_EQ(pixel(10 + 5, 18), navy);
    EXPECT_EQ(pixel(10 + 60, 18), face);
}

// Ranges whose block arithmetic leaves 32 bits: nothing is drawn outside the
// bar, and nothing traps.
TEST_F(Progress, HostileRanges) {
    const uint32_t h = bar(132);
    // An empty range: no blocks.
    send(h, pbm_setrange32, 5, 5);
    send(h, pbm_setpos, 5, 0);
    repaint(h);
    EXPECT_TRUE(block_ends(132).empty());
    // Position 0 kept outside the range 2^24 .. 2^24 - 1: (0 - 2^24) x 128
    // is INT_MIN, divided by -1. Blocks stop inside the bar (right edge at
    // most W - 2 = 130).
    send(h, pbm_setrange32, 0, 100);
    send(h, pbm_setpos, 0, 0);
    send(h, pbm_setrange32, 1u << 24, (1u << 24) - 1);
    repaint(h);
    const std::vector<int32_t> ends = block_ends(132);
    ASSERT_FALSE(ends.empty());
    EXPECT_LE(ends.back(), 130);
    EXPECT_EQ(pixel(10 + 130, 18), face);
    EXPECT_EQ(pixel(10 + 131, 18), white);
    // A wide range: 2^30 x 128 needs 64 bits; the full position reaches
    // end 130, sixteen blocks.
    send(h, pbm_setrange32, 0, 1u << 30);
    send(h, pbm_setpos, 1u << 30, 0);
    EXPECT_EQ(block_ends(132).size(), 16u);
    send(h, pbm_setpos, 1u << 29, 0);
    // end 2 + 64: blocks while 9 + 8k < 66, k 0..7.
    EXPECT_EQ(block_ends(132).size(), 8u);
}

TEST_F(Progress, AnimationControlIsAnEmptyBox) {
    clear_screen(0x123456);
    const uint32_t h = control(animate, ws_visible, 20, 20, 40, 20, 1);
    repaint(h);
    EXPECT_EQ(pixel(20, 20), shadow);
    EXPECT_EQ(pixel(59, 39), white);
    EXPECT_EQ(pixel(21, 21), face);
    EXPECT_EQ(pixel(58, 38), face);
    // ACM_OPENA, ACM_PLAY, ACM_STOP, ACM_OPENW: DefWindowProcA's 0, nothing
    // drawn.
    for (uint32_t message : {0x464u, 0x465u, 0x466u, 0x467u})
        EXPECT_EQ(send(h, message, 0, 0), 0u);
    EXPECT_EQ(pixel(21, 21), face);
    EXPECT_EQ(send(h, wm_getdlgcode, 0, 0), 0u);
}

} // namespace
