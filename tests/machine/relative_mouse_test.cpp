// The mouse driver's relative mode: the "relmouse" values, the game cursor
// written from the host pointer, the run-time search for the cursor's
// words, and the events that walk a new handler's cursor through the
// window's corners. Expected numbers are worked out by hand.
#include <gtest/gtest.h>

#include "dos_rig.h"
#include "machine/dos_registers.h"
#include "qel/exception.h"

namespace {

using machine_test::dos_rig_t;

struct parse_case_t {
    const char* text;
    bool relative;
    mouse_t::coordinate_t x, y;
};

TEST(Relmouse, Values) {
    const parse_case_t cases[] = {
        {"capture", false, {}, {}},
        {"detect", true, {}, {}},
        {"0x184920:2,0x184922:2", true, {0x184920, 2, 256}, {0x184922, 2, 256}},
        {"4096:4:1.5,4100:2:0.25:ignored", true, {4096, 4, 384}, {4100, 2, 64}},
        {"16:2:1e1,18:2:.5", true, {16, 2, 2560}, {18, 2, 128}},
        // A scale past the 8.8 range stops at its largest value.
        {"16:2:1000,18:2", true, {16, 2, 65535}, {18, 2, 256}},
    };
    for (const parse_case_t& t : cases) {
        SCOPED_TRACE(t.text);
        mouse_t::coordinate_t x, y;
        EXPECT_EQ(mouse_t::parse_relmouse(t.text, x, y), t.relative);
        for (auto [got, want] : {std::pair{x, t.x}, std::pair{y, t.y}}) {
            EXPECT_EQ(got.address, want.address);
            EXPECT_EQ(got.size, want.size);
            EXPECT_EQ(got.scale, want.scale);
        }
    }
}

TEST(Relmouse, MalformedValuesAreRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {"0x10:3,0x12:2", "Expected 2 or 4 for mouse coordinate size"},
        {"0x10:2,0x12:", "Expected 2 or 4 for mouse coordinate size"},
        {"0x10:2", "Expected two relative mouse coordinates"},
        {"1:2,3:2,5:2", "Expected two relative mouse coordinates"},
        {"", "Expected two relative mouse coordinates"},
        {"0x10,0x12:2", "Expected 2 or 3 parameters for each mouse coordinate"},
        {"zz:2,0x12:2", "Expected integer for mouse coordinate address"},
        {"0x10:2:-1,0x12:2", "Expected number for scale factor"},
        {"0x10:2,0x12:2:x", "Expected number for scale factor"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        mouse_t::coordinate_t x, y;
        try {
            mouse_t::parse_relmouse(text, x, y);
            ADD_FAILURE() << "accepted";
        } catch (const qel::string_exception_t& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
    // A machine is not built with one.
    EXPECT_THROW(dos_rig_t(1, 640, [](machine_config_t& c) { c.relmouse = "0x10:3,0x12:2"; }),
                 qel::string_exception_t);
}

class RelativeMouse : public ::testing::Test {
protected:
    std::unique_ptr<dos_rig_t> rig;
    void build(const char* relmouse) {
        rig = std::make_unique<dos_rig_t>(1, 640, [&](machine_config_t& c) { c.relmouse = relmouse; });
    }
    i386::i386_t& cpu() { return rig->cpu(); }
    mouse_t& mouse() { return *rig->machine->mouse; }
    // Returns CX and DX.
    std::pair<int16_t, int16_t> call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        i386::i386_t& c = cpu();
        c.regs[0] = ax;
        c.regs[3] = bx;
        c.regs[1] = cx;
        c.regs[2] = dx;
        mouse().int33();
        return {int16_t(c.regs[1]), int16_t(c.regs[2])};
    }
    void pointer(float x, float y) { rig->host->mouse_absolute = {0, 0, x, y}; }
};

TEST_F(RelativeMouse, GameCursorFollowsTheHostPointer) {
    build("0x30000:2,0x30002:4:2");
    ASSERT_TRUE(mouse().relative_mode);
    cpu().write_linear32(0x30000, 0xEEEEEEEE);
    cpu().write_linear32(0x30004, 0xEEEEEEEE);
    // Pointer at (320, 50) of the 0-639 x 0-199 window; the picture is
    // 320 x 200. x: 256 x 320 x 320 / 639 = 41024, >> 8 = 160.
    // y (scale 2.0): 512 x 200 x 50 / 199 = 25728, >> 8 = 100.
    pointer(0.5f, 0.25f);
    EXPECT_EQ(call(0x0B), (std::pair<int16_t, int16_t>{0, 0}));
    EXPECT_EQ(cpu().read_linear16(0x30000), 160);
    EXPECT_EQ(cpu().read_linear32(0x30002), 100u);
    EXPECT_EQ(cpu().read_linear16(0x30006), 0xEEEE);
    // A window of width 0 puts the cursor at the left edge, no division.
    call(0x07, 0, 0, 0);
    call(0x0B);
    EXPECT_EQ(cpu().read_linear16(0x30000), 0);
}

// A game that keeps its cursor at 2000:0000 (x) and 2000:0010 (y) and moves
// it by half of each reported motion; a third word follows x's motion but
// always to the right, so the first pair of test directions finds two words
// for x and the search tries the next pair.
TEST_F(RelativeMouse, DetectionFindsTheCursorWords) {
    build("detect");
    constexpr uint32_t x_word = 0x20000, y_word = 0x20010, decoy = 0x20020;
    cpu().write_linear16(x_word, 1000);
    cpu().write_linear16(y_word, 1000);
    cpu().write_linear16(decoy, 1000);
    auto step = [&] {
        const auto [cx, cy] = call(0x0B);
        cpu().write_linear16(x_word, uint16_t(cpu().read_linear16(x_word) + cx / 2));
        cpu().write_linear16(y_word, uint16_t(cpu().read_linear16(y_word) + cy / 2));
        cpu().write_linear16(decoy, uint16_t(cpu().read_linear16(decoy) + std::abs(cx) / 2));
        return std::pair<int, int>{cx, cy};
    };
    EXPECT_EQ(step(), (std::pair<int, int>{34, 38}));
    EXPECT_EQ(step(), (std::pair<int, int>{26, 22}));
    // Two words moved like x: the next directions, at once.
    EXPECT_EQ(step(), (std::pair<int, int>{-34, 38}));
    EXPECT_EQ(step(), (std::pair<int, int>{-26, 22}));
    EXPECT_EQ(step(), (std::pair<int, int>{0, 0}));
    EXPECT_EQ(mouse().coordinates[0].address, x_word);
    EXPECT_EQ(mouse().coordinates[1].address, y_word);
    EXPECT_EQ(mouse().coordinates[0].size, 2);
    EXPECT_TRUE(mouse().snapshot_a.empty());
    // From now on the pointer is written there: (0, 199) gives (0, 200).
    pointer(0, 1);
    EXPECT_EQ(step(), (std::pair<int, int>{0, 0}));
    EXPECT_EQ(cpu().read_linear16(x_word), 0);
    EXPECT_EQ(cpu().read_linear16(y_word), 200);
}

TEST_F(RelativeMouse, NewHandlerIsWalkedThroughTheCorners) {
    build("0x30000:2,0x30002:2");
    i386::i386_t& c = cpu();
    dos_registers::set_segment(c, i386::seg_ss, 0);
    c.regs[4] = 0x7000;
    dos_registers::set_segment(c, i386::seg_es, 0x1234);
    call(0x07, 0, 10, 300);
    call(0x08, 0, 20, 150);
    call(0x0C, 0, 0x1F, 0x0100);
    // Priming counts 1..16: bit 0 picks the left edge, bit 1 the top.
    for (int k = 1; k <= 16; ++k) {
        SCOPED_TRACE(k);
        c.regs[4] = 0x7000;
        mouse().irq_service();
        EXPECT_EQ(uint16_t(c.regs[0]), 1);
        EXPECT_EQ(uint16_t(c.regs[1]), (k & 1) ? 10 : 300);
        EXPECT_EQ(uint16_t(c.regs[6]), (k & 1) ? 10 : 300);
        EXPECT_EQ(uint16_t(c.regs[2]), (k & 2) ? 20 : 150);
        EXPECT_EQ(uint16_t(c.regs[7]), (k & 2) ? 20 : 150);
        EXPECT_EQ(c.segs[i386::seg_cs].selector, 0x1234);
        EXPECT_EQ(c.eip, 0x0100u);
    }
    EXPECT_EQ(mouse().priming, 0);
    // Then ordinary events: the absolute position, a motion event once.
    pointer(0.5f, 0.5f);
    c.regs[4] = 0x7000;
    c.eip = 0;
    mouse().irq_service();
    EXPECT_EQ(uint16_t(c.regs[0]), 1);
    EXPECT_EQ(uint16_t(c.regs[1]), 150); // floor(300 x 0.5 + 0.5)
    EXPECT_EQ(uint16_t(c.regs[2]), 75);
    EXPECT_EQ(c.eip, 0x0100u);
    c.eip = 0;
    mouse().irq_service();
    EXPECT_EQ(c.eip, 0u); // nothing changed: no call
}

} // namespace
