// The DOS mouse driver: the INT 33h services games call, and event delivery
// to a guest event handler on IRQ 4.
//
// The host pointer is captured; its relative motion becomes mickeys (by the
// mickey ratios, per 8 pixels of the game picture) and a driver-side cursor
// position clamped to the window. Events: while a handler is installed, the
// "mouse" timer pulses IRQ 4 (30 a second unless the rate is changed); the
// IRQ 4 stub runs service 0Ch, which polls the host and far-calls the handler
// when the mask asks for what changed.
//
// Relative mode ("relmouse" in the game description) serves games that draw
// their own cursor and read only motion: the driver writes the host pointer's
// position, scaled to the game picture, straight into the guest words where
// the game keeps its cursor, at every AX=0Bh. The addresses are given
// ("0x184920:2,0x184922:2": address, size 2 or 4, optional scale) or, with
// "detect", found at run time: the driver reports test motions and looks for
// the one word per axis that moved by half of each.
//
// The cursor itself is never drawn (games that ask for it draw their own or
// live without); show and hide only keep the driver's visibility counter, as
// a real driver counts them.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "i386/log_type.h"
#include "machine/component.h"
#include "machine/timers.h"
#include "qel/string.h"

class mouse_t : public component_t {
public:
    // Registers services 33h and 0Ch. With DOS it also writes the IRQ 4 event
    // stub into memory DOS keeps for itself, points vector 0Ch at it and adds the
    // "mouse" timer; without DOS there is neither.
    // A malformed "relmouse" throws qel::string_exception_t.
    explicit mouse_t(system_t* owner);
    ~mouse_t() override;

    // Service 33h: the function in AX.
    void int33();
    // Service 0Ch, run by the IRQ 4 stub.
    void irq_service();
    // The "mouse" timer: pulses IRQ 4 unless it is already requested.
    void on_timer();

    struct motion_t {
        int32_t x = 0;
        int32_t y = 0;
        bool operator==(const motion_t&) const = default;
    };
    // Polls the host. Relative: the mickey totals (the position follows the
    // pixel motion); absolute: the pointer's position in the window.
    motion_t poll(bool relative);
    // AX=0Bh: the motion since the last call, in mickeys (capture mode);
    // in relative mode 0, after writing the game's cursor or taking one
    // detection step (which reports test motions of its own).
    motion_t read_motion();

    // A guest word the game keeps a cursor coordinate in.
    struct coordinate_t {
        uint32_t address = 0; // linear
        uint16_t size = 0;    // 2 or 4 bytes (0: not known yet)
        uint16_t scale = 256; // 8.8 fixed point
    };
    // Reads a "relmouse" value: false for "capture"; true for "detect" (the
    // records stay empty) and for two coordinates (x, then y). Throws
    // qel::string_exception_t for anything else.
    static bool parse_relmouse(const qel::string_t& text, coordinate_t& x, coordinate_t& y);

    // Event rates: 0 stops the timer; 2, 3, 4 are 50, 100, 200 a second;
    // anything else 30.
    void set_rate(uint16_t rate);

    log_type_t* log = nullptr; // "mouse"
    // Unknown function numbers already logged.
    std::set<uint16_t> unknown_logged;
    // Non-zero: the instructions the CPU traces (its instruction-trace hook)
    // from each motion-counter read and each handler call, for debugging a
    // game's mouse code.
    uint32_t debug_trace = 0;
    // The "mouse-trace" channel: at level 2 or more (dos-run --log
    // mouse-trace) the same trace runs for trace_length_by_log instructions
    // when no debug trace value is set. Each trace starts with a line here
    // saying what started it; the traced instructions are the CPU's trace
    // lines, on its "cpu" channel, which the trace turns on.
    log_type_t* trace_log = nullptr;
    static constexpr uint32_t trace_length_by_log = 64;
    // `reason` names the call that starts the trace, for the channel's line.
    void start_debug_trace(const char* reason);
    uint8_t buttons = 0;       // bit 0 left, bit 1 right, at the last poll
    timers_t::id_t timer = timers_t::none;
    uint16_t handler_segment = 0;
    uint16_t handler_offset = 0;
    uint8_t event_mask = 0; // 0 motion, 1/2 left pressed/released, 3/4 right
    uint8_t delivered_buttons = 0;
    motion_t last_event{320, 100};
    int32_t min_x = 0, min_y = 0, max_x = 639, max_y = 199;
    int32_t x = 320, y = 100;
    motion_t previous_pixels;
    motion_t reported;
    uint16_t vertical_ratio = 16;
    uint16_t horizontal_ratio = 8;
    uint16_t threshold = 64;
    struct press_t {
        int32_t x = 0;
        int32_t y = 0;
        uint16_t count = 0;
    } presses[2];
    // Release counts and positions (AX=06h), like the press records.
    press_t releases[2];
    // Relative mode and its coordinates (x, y).
    bool relative_mode = false;
    coordinate_t coordinates[2];
    // Events delivered since a handler was installed in relative mode, while
    // they walk the game's cursor through the window's corners (0: done).
    uint8_t priming = 0;
    // Detection: the step to take next (0-2), the test directions (bit 0
    // negative x, bit 1 negative y), the guest memory from `detect_base` before
    // and after the first test motion, and the offsets that moved.
    uint8_t detect_phase = 0;
    uint8_t directions = 0;
    uint32_t detect_base = 0;
    std::vector<uint8_t> snapshot_a, snapshot_b;
    std::vector<uint32_t> candidates_x, candidates_y;
    // The visibility counter: 0 shown, below 0 hidden (reset: -1).
    int32_t cursor_level = -1;
    // Segment of the event stub's block (0: none).
    uint16_t stub_segment = 0;

private:
    // The game picture's size in pixels.
    void picture_size(int32_t& width, int32_t& height) const;
    void arm(uint64_t period);
    motion_t detect_start();
    motion_t detect_candidates();
    motion_t detect_confirm();
};
