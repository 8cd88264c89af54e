// The mouse driver: INT 33h functions called on a DOS machine with a scripted
// host mouse, and events delivered to a guest handler through IRQ 4. The
// expected numbers are worked out by hand from the driver's rules; the game
// picture is 320 x 200 unless a case says otherwise.
#include <gtest/gtest.h>

#include "dos_rig.h"
#include "video/output.h"

namespace {

using machine_test::dos_rig_t;

struct regs_t {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
};

class MouseDriver : public ::testing::Test {
protected:
    dos_rig_t rig;
    headless_host_t& host() { return *rig.host; }
    mouse_t& mouse() { return *rig.machine->mouse; }

    // INT 33h straight into the driver (no guest code runs).
    regs_t call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0, uint16_t es = 0) {
        i386::i386_t& c = rig.cpu();
        c.regs[0] = ax;
        c.regs[3] = bx;
        c.regs[1] = cx;
        c.regs[2] = dx;
        c.segs[i386::seg_es].selector = es;
        mouse().int33();
        return {uint16_t(c.regs[0]), uint16_t(c.regs[3]), uint16_t(c.regs[1]), uint16_t(c.regs[2])};
    }
    void pointer(float x, float y, uint32_t buttons = 0) {
        host().mouse_absolute = {buttons, 0, x, y};
        host().mouse_relative.buttons = buttons;
    }
    void motion(float x, float y, uint32_t buttons = 0) {
        host().mouse_relative = {buttons, 0, x, y};
        host().mouse_absolute.buttons = buttons;
    }
};

TEST_F(MouseDriver, PictureIsTheBuiltFrame) {
    // A precondition of the hand-computed values below.
    ASSERT_EQ(rig.machine->video_output->frame.width, 320);
    ASSERT_EQ(rig.machine->video_output->frame.height, 200);
}

TEST_F(MouseDriver, ResetReportsTwoButtonsAndRestoresTheWindow) {
    call(0x07, 0, 600, 100);
    call(0x08, 0, 50, 20);
    const regs_t r = call(0x00);
    EXPECT_EQ(r.ax, 0xFFFF);
    EXPECT_EQ(r.bx, 2);
    pointer(1, 1);
    const regs_t p = call(0x03);
    EXPECT_EQ(p.cx, 639);
    EXPECT_EQ(p.dx, 199);
}

TEST_F(MouseDriver, AbsolutePositionAndButtons) {
    call(0x00);
    // floor(639 x 0.5 + 0.5) = 320, floor(199 x 0.5 + 0.5) = 100.
    pointer(0.5f, 0.5f, 3);
    regs_t r = call(0x03);
    EXPECT_EQ(r.bx, 3);
    EXPECT_EQ(r.cx, 320);
    EXPECT_EQ(r.dx, 100);
    // Window 100-600 (the bounds given in reverse): the left edge is 100,
    // the right edge 600.
    call(0x07, 0, 600, 100);
    pointer(0, 0);
    r = call(0x03);
    EXPECT_EQ(r.bx, 0);
    EXPECT_EQ(r.cx, 100);
    pointer(1, 0);
    EXPECT_EQ(call(0x03).cx, 600);
    // AX=04h warps the host pointer to the position's fraction of the window.
    call(0x04, 0, 300, 50);
    EXPECT_FLOAT_EQ(host().mouse_absolute.x, 0.5f);
    EXPECT_FLOAT_EQ(host().mouse_absolute.y, 50.0f / 199.0f);
}

TEST_F(MouseDriver, MickeysFollowTheRatiosAndThePositionThePixels) {
    call(0x00);
    // A quarter of 320 pixels to the right: 80 pixels, 80 mickeys at 8 per
    // 8 pixels.
    motion(0.25f, 0);
    regs_t r = call(0x0B);
    EXPECT_EQ(r.cx, 80);
    EXPECT_EQ(r.dx, 0);
    EXPECT_EQ(mouse().x, 400);
    EXPECT_EQ(mouse().y, 100);
    EXPECT_EQ(call(0x0B).cx, 0); // nothing moved since
    // Up a tenth of 200: -20 pixels, -40 mickeys at 16 per 8.
    motion(0.25f, -0.1f);
    r = call(0x0B);
    EXPECT_EQ(r.cx, 0);
    EXPECT_EQ(r.dx, 0xFFD8);
    EXPECT_EQ(mouse().y, 80);
    // Horizontal ratio 16: the total is now 16 x 320 x 0.5 / 8 = 320 mickeys,
    // 240 more than reported; the position moves by another 80 pixels.
    call(0x0F, 0, 16, 16);
    motion(0.5f, -0.1f);
    r = call(0x0B);
    EXPECT_EQ(r.cx, 240);
    EXPECT_EQ(r.dx, 0);
    EXPECT_EQ(mouse().x, 480);
    // The position stops at the window's edge.
    motion(2.0f, -0.1f);
    call(0x0B);
    EXPECT_EQ(mouse().x, 639);
}

TEST_F(MouseDriver, PressCountsAndPositions) {
    call(0x00);
    pointer(0.5f, 0.5f, 1);
    call(0x03);
    pointer(0.25f, 0.5f, 0);
    call(0x03);
    pointer(0.25f, 0.5f, 1 | 2);
    call(0x03);
    // Left pressed twice, last at (floor(639 x 0.25 + 0.5), 100) = (160, 100).
    regs_t r = call(0x05, 0);
    EXPECT_EQ(r.ax, 0x05);
    EXPECT_EQ(r.bx, 2);
    EXPECT_EQ(r.cx, 160);
    EXPECT_EQ(r.dx, 100);
    EXPECT_EQ(call(0x05, 0).bx, 0); // the count was reset by reading it
    r = call(0x05, 1);
    EXPECT_EQ(r.bx, 1);
    EXPECT_EQ(r.cx, 160);
    r = call(0x05, 2, 7, 7);
    EXPECT_EQ(r.bx, 0);
    EXPECT_EQ(r.cx, 0);
    EXPECT_EQ(r.dx, 0);
}

TEST_F(MouseDriver, RatiosThresholdAndStateSize) {
    call(0x1A, 3, 4, 5);
    regs_t r = call(0x1B);
    EXPECT_EQ(r.bx, 3);
    EXPECT_EQ(r.cx, 4);
    EXPECT_EQ(r.dx, 5);
    call(0x13, 0, 0, 99);
    EXPECT_EQ(call(0x1B).dx, 99);
    call(0x0F, 0, 11, 12);
    r = call(0x1B);
    EXPECT_EQ(r.bx, 11);
    EXPECT_EQ(r.cx, 12);
    EXPECT_EQ(call(0x15).bx, 64);
    call(0x00);
    r = call(0x1B);
    EXPECT_EQ(r.bx, 8);
    EXPECT_EQ(r.cx, 16);
    EXPECT_EQ(r.dx, 64);
}

TEST_F(MouseDriver, ShowAndHideCountLikeADriver) {
    call(0x00);
    EXPECT_EQ(mouse().cursor_level, -1);
    const struct {
        uint16_t ax;
        int32_t level;
    } steps[] = {{0x01, 0}, {0x01, 0}, {0x02, -1}, {0x02, -2}, {0x01, -1}, {0x01, 0}, {0x02, -1}};
    for (const auto& s : steps) {
        call(s.ax);
        EXPECT_EQ(mouse().cursor_level, s.level) << s.ax;
    }
    EXPECT_TRUE(host().fatal_errors().empty());
}

TEST_F(MouseDriver, EventTimerFollowsInstallRateAndReset) {
    const timers_t::id_t id = mouse().timer;
    ASSERT_NE(id, timers_t::none);
    const timers_t& timers = rig.machine->timers;
    EXPECT_EQ(timers.entry(id).expiry, timers_t::disarmed);
    call(0x0C, 0, 0x1F, 0x0200, 0x1234);
    EXPECT_EQ(mouse().handler_segment, 0x1234);
    EXPECT_EQ(mouse().handler_offset, 0x0200);
    EXPECT_EQ(timers.entry(id).period, 1'000'000u / 30);
    const struct {
        uint16_t rate;
        uint64_t period;
    } rates[] = {{2, 20000}, {3, 10000}, {4, 5000}, {1, 33333}, {9, 33333}};
    for (const auto& r : rates) {
        call(0x1C, r.rate);
        EXPECT_EQ(timers.entry(id).period, r.period) << r.rate;
        EXPECT_NE(timers.entry(id).expiry, timers_t::disarmed);
    }
    call(0x1C, 0);
    EXPECT_EQ(timers.entry(id).expiry, timers_t::disarmed);
    call(0x0C, 0, 1, 0, 0x1234);
    call(0x00);
    EXPECT_EQ(timers.entry(id).expiry, timers_t::disarmed);
}

TEST_F(MouseDriver, ReleaseCountsAndPositions) {
    call(0x00);
    pointer(0.5f, 0.5f, 1 | 2);
    call(0x03);
    pointer(0.25f, 0.5f, 2); // left released at (160, 100)
    call(0x03);
    pointer(0, 0, 0); // right released at (0, 0)
    call(0x03);
    regs_t r = call(0x06, 0);
    EXPECT_EQ(r.ax, 0x06);
    EXPECT_EQ(r.bx, 1);
    EXPECT_EQ(r.cx, 160);
    EXPECT_EQ(r.dx, 100);
    EXPECT_EQ(call(0x06, 0).bx, 0);
    r = call(0x06, 1);
    EXPECT_EQ(r.bx, 1);
    EXPECT_EQ(r.cx, 0);
    EXPECT_EQ(r.dx, 0);
    // Presses are counted apart from releases.
    EXPECT_EQ(call(0x05, 0).bx, 1);
    EXPECT_EQ(call(0x06, 3).bx, 0);
}

// Functions the driver lacks are ignored, as mouse drivers do: the registers
// come back unchanged and the machine goes on.
TEST_F(MouseDriver, MissingFunctionsAreIgnored) {
    for (uint16_t ax : {0x09, 0x10, 0x1D, 0x0A, 0x1D}) {
        const regs_t r = call(ax, 0x1234, 0x5678, 0x9ABC);
        EXPECT_EQ(r.ax, ax);
        EXPECT_EQ(r.bx, 0x1234);
        EXPECT_EQ(r.cx, 0x5678);
        EXPECT_EQ(r.dx, 0x9ABC);
    }
    EXPECT_TRUE(host().fatal_errors().empty());
}

// With a debug trace value the motion-counter read starts the CPU's
// instruction trace for that many instructions; without one nothing is traced.
TEST_F(MouseDriver, DebugTraceValueStartsTheInstructionTrace) {
    rig.cpu().trace_remaining = 0;
    call(0x0B);
    EXPECT_EQ(rig.cpu().trace_remaining, 0);
    mouse().debug_trace = 250;
    call(0x0B);
    EXPECT_EQ(rig.cpu().trace_remaining, 250);
    rig.cpu().set_hook(0);
}

// The "mouse-trace" channel (dos-run --log mouse-trace) starts the trace
// without a debug trace value: 64 instructions, shown on the CPU's channel,
// with a line saying what started it. Hooks already on stay on.
TEST_F(MouseDriver, TraceChannelStartsTheTraceBesideOtherHooks) {
    rig.machine->get_log_type("mouse-trace")->level = 2;
    rig.cpu().enable_history(16, false); // hook bit 1
    ASSERT_EQ(rig.cpu().hook_type, 1u);
    call(0x0B);
    EXPECT_EQ(rig.cpu().trace_remaining, 64);
    EXPECT_EQ(rig.cpu().hook_type, 1u | 8u);
    EXPECT_GE(rig.machine->get_log_type("cpu")->level, 2);
    EXPECT_NE(host().output().find("mouse: motion counters read (AX=000Bh), tracing 64 instructions\n"),
              std::string::npos)
        << host().output();
    // A debug trace value takes precedence over the channel's length.
    mouse().debug_trace = 7;
    call(0x0B);
    EXPECT_EQ(rig.cpu().trace_remaining, 7);
    rig.cpu().set_hook(0);
}

// A program installs a handler for every event kind, waits for three calls,
// stops the events and prints what each call received (AX BX CX DX SI DI).
// The host mouse is scripted by virtual time: the left button goes down at
// 80 ms; at 150 ms it comes up and the mouse has moved a quarter of the
// picture to the right.
TEST(MouseEvents, HandlerIsCalledThroughIrq4) {
    const std::string source = std::string("bits 16\norg 0x100\n    jmp main\n") +
                               machine_test::show_ax_routine +
                               R"(handler:
    push bp
    mov bp, [cs:next]
    mov [cs:bp], ax
    mov [cs:bp+2], bx
    mov [cs:bp+4], cx
    mov [cs:bp+6], dx
    mov [cs:bp+8], si
    mov [cs:bp+10], di
    add word [cs:next], 12
    inc word [cs:count]
    pop bp
    retf
main:
    mov ax, 0x0013
    int 0x10
    xor ax, ax
    int 0x33
    push cs
    pop es
    mov dx, handler
    mov cx, 0x1F
    mov ax, 0x0C
    int 0x33
.wait:
    sti
    hlt
    cmp word [count], 3
    jb .wait
    mov ax, 0x1C
    xor bx, bx
    int 0x33
    mov si, records
    mov bx, 18
.print:
    lodsw
    call show
    dec bx
    jnz .print
    mov ax, 0x4C00
    int 0x21
next: dw records
count: dw 0
records: times 36 dw 0
)";
    const std::vector<uint8_t> image = machine_test::assemble_text(source, "mouse_events");
    ASSERT_FALSE(image.empty());
    dos_rig_t rig;
    headless_host_t& host = *rig.host;
    host.on_throttle = [&host](uint64_t until) {
        if (until >= 150'000) {
            host.mouse_relative = {0, 0, 0.25f, 0};
        } else if (until >= 80'000) {
            host.mouse_relative = {1, 0, 0, 0};
        }
    };
    rig.load(image);
    EXPECT_TRUE(rig.run()) << rig.result.error;
    ASSERT_EQ(rig.machine->video_output->frame.width, 320); // mode 13h
    // The first pulse finds the mickey totals (0, 0) unlike the start values
    // (320, 100): a motion event. Then the left press; then motion and the
    // release together: 80 mickeys, position 320 + 80.
    EXPECT_EQ(rig.output, "0001 0000 0140 0064 0000 0000 "
                          "0002 0001 0140 0064 0000 0000 "
                          "0005 0000 0190 0064 0050 0000 ");
}

} // namespace

namespace {

// A machine without DOS has the services but no event stub or timer: setting
// a handler only records it.
TEST(MouseWithoutDos, ServesWithoutEvents) {
    headless_host_t host(1'000'000);
    machine_config_t config;
    config.host = &host;
    config.osenv = osenv_t::bios;
    system_t machine(config);
    ASSERT_TRUE(machine.mouse);
    EXPECT_EQ(machine.mouse->timer, timers_t::none);
    EXPECT_EQ(machine.mouse->stub_segment, 0);
    EXPECT_FALSE(machine.ems);
    i386::i386_t& c = *machine.cpu;
    c.regs[0] = 0;
    machine.mouse->int33();
    EXPECT_EQ(uint16_t(c.regs[0]), 0xFFFF);
    c.regs[0] = 0x0C;
    c.regs[1] = 1;
    machine.mouse->int33();
    c.regs[0] = 0x1C;
    c.regs[3] = 2;
    machine.mouse->int33();
    EXPECT_TRUE(host.fatal_errors().empty());
}

} // namespace
