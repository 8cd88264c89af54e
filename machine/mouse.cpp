// The DOS mouse driver (INT 33h) and its IRQ 4 events.
#include "machine/mouse.h"

#include <algorithm>
#include <cmath>

#include "machine/system.h"
#include "video/output.h"

namespace {

// The IRQ 4 routine: save the registers the handler call overwrites, run
// service 0Ch (which far-calls the handler, whose RETF comes back here),
// restore, return from the interrupt.
constexpr uint8_t event_stub[17] = {0x50, 0x53, 0x51, 0x52, 0x56, 0x57, 0x0F, 0x0B, 0x0C,
                                    0x00, 0x5F, 0x5E, 0x5A, 0x59, 0x5B, 0x58, 0xCF};

void set16(i386::i386_t& c, int reg, uint32_t value) {
    c.regs[reg] = (c.regs[reg] & 0xFFFF0000u) | (value & 0xFFFF);
}

} // namespace

mouse_t::mouse_t(system_t* owner_) : component_t(owner_) {
    log = owner->get_log_type("mouse");
    owner->register_service(0x33, [this] { int33(); });
    owner->register_service(0x0C, [this] { irq_service(); });
    if (!owner->dos) return;
    // The last two paragraphs of the block DOS keeps for itself: the routine
    // stays resident for the machine's life without moving the arena that
    // programs see.
    stub_segment = uint16_t(dos_t::arena_start + 1 + 0x100 - 2);
    i386::i386_t& c = *owner->cpu;
    c.write_linear(uint32_t(stub_segment) * 16, event_stub, sizeof event_stub);
    c.write_linear32(0x0C * 4, uint32_t(stub_segment) << 16);
    timer = owner->timers.add("mouse", [this](uint8_t, uint64_t) { on_timer(); });
}

mouse_t::~mouse_t() {
    owner->unregister_service(0x33);
    owner->unregister_service(0x0C);
    if (timer != timers_t::none) owner->timers.remove(timer);
}

void mouse_t::picture_size(int32_t& width, int32_t& height) const {
    if (owner->config.video_flags & video_hercules) {
        width = 320;
        height = 200;
        return;
    }
    width = owner->video_output->frame.width;
    height = owner->video_output->frame.height;
}

void mouse_t::arm(uint64_t period) {
    if (timer == timers_t::none) return;
    owner->timers.arm(timer, owner->host->now() + period, period);
}

void mouse_t::set_rate(uint16_t rate) {
    if (timer == timers_t::none) return;
    if (rate == 0) {
        owner->timers.disarm(timer);
        return;
    }
    const uint64_t per_second = rate == 2 ? 50 : rate == 3 ? 100 : rate == 4 ? 200 : 30;
    arm(owner->tick_frequency / per_second);
}

void mouse_t::on_timer() {
    owner->pic->pulse_unless_requested(4);
}

mouse_t::motion_t mouse_t::poll(bool relative) {
    host_mouse_state_t state;
    owner->host->get_mouse(state, relative);
    motion_t result;
    if (relative) {
        int32_t width, height;
        picture_size(width, height);
        const float w = float(width), h = float(height);
        result.x = int32_t(std::floor(float(horizontal_ratio) * w * state.x * 0.125f + 0.5f));
        result.y = int32_t(std::floor(float(vertical_ratio) * h * state.y * 0.125f + 0.5f));
        const motion_t pixels{int32_t(std::floor(w * state.x + 0.5f)),
                              int32_t(std::floor(h * state.y + 0.5f))};
        x = std::clamp(x + pixels.x - previous_pixels.x, min_x, std::max(min_x, max_x));
        y = std::clamp(y + pixels.y - previous_pixels.y, min_y, std::max(min_y, max_y));
        previous_pixels = pixels;
    } else {
        x = std::max(min_x, int32_t(std::floor(float(max_x) * state.x + 0.5f)));
        y = std::max(min_y, int32_t(std::floor(float(max_y) * state.y + 0.5f)));
        result = {x, y};
    }
    const uint8_t now = uint8_t(state.buttons & 3);
    for (int b = 0; b < 2; ++b) {
        if ((now & (1 << b)) && !(buttons & (1 << b))) {
            presses[b].x = x;
            presses[b].y = y;
            ++presses[b].count;
        }
    }
    buttons = now;
    return result;
}

void mouse_t::int33() {
    i386::i386_t& c = *owner->cpu;
    const uint16_t ax = uint16_t(c.regs[0]);
    const uint16_t bx = uint16_t(c.regs[3]), cx = uint16_t(c.regs[1]), dx = uint16_t(c.regs[2]);
    if (log->level >= 2) owner->printf("INT 33h AX=%04Xh BX=%04Xh CX=%04Xh DX=%04Xh\n", ax, bx, cx, dx);
    switch (ax) {
    case 0x00:
        set16(c, 0, 0xFFFF);
        set16(c, 3, 2);
        if (timer != timers_t::none) owner->timers.disarm(timer);
        threshold = 64;
        event_mask = 0;
        horizontal_ratio = 8;
        vertical_ratio = 16;
        min_x = min_y = 0;
        max_x = 639;
        max_y = 199;
        cursor_level = -1;
        break;
    case 0x01:
        // Show: the counter rises to 0 at most, so one show undoes one hide.
        if (cursor_level < 0) ++cursor_level;
        break;
    case 0x02: --cursor_level; break;
    case 0x03: {
        const motion_t p = poll(false);
        set16(c, 3, buttons);
        set16(c, 1, uint32_t(p.x));
        set16(c, 2, uint32_t(p.y));
        break;
    }
    case 0x04:
        owner->host->set_mouse(max_x ? float(int16_t(cx)) / float(max_x) : 0.0f,
                               max_y ? float(int16_t(dx)) / float(max_y) : 0.0f);
        break;
    case 0x05:
        if (bx >= 2) {
            set16(c, 3, 0);
            set16(c, 1, 0);
            set16(c, 2, 0);
        } else {
            press_t& p = presses[bx];
            set16(c, 3, p.count);
            set16(c, 1, uint32_t(p.x));
            set16(c, 2, uint32_t(p.y));
            p.count = 0;
        }
        break;
    case 0x07:
    case 0x08: {
        int32_t low = int16_t(cx), high = int16_t(dx);
        if (low > high) std::swap(low, high);
        (ax == 0x07 ? min_x : min_y) = low;
        (ax == 0x07 ? max_x : max_y) = high;
        break;
    }
    case 0x0B: {
        const motion_t m = poll(true);
        set16(c, 1, uint32_t(m.x - reported.x));
        set16(c, 2, uint32_t(m.y - reported.y));
        reported = m;
        break;
    }
    case 0x0C:
        handler_segment = uint16_t(c.segs[i386::seg_es].selector);
        handler_offset = dx;
        event_mask = uint8_t(cx);
        arm(owner->tick_frequency / 30);
        break;
    case 0x0F:
        horizontal_ratio = cx;
        vertical_ratio = dx;
        break;
    case 0x13: threshold = dx; break;
    case 0x15: set16(c, 3, 64); break;
    case 0x1A:
        horizontal_ratio = bx;
        vertical_ratio = cx;
        threshold = dx;
        break;
    case 0x1B:
        set16(c, 3, horizontal_ratio);
        set16(c, 1, vertical_ratio);
        set16(c, 2, threshold);
        break;
    case 0x1C: set_rate(bx); break;
    default: owner->fatal_error("Unimplemented INT 33h, AX=%Xh", ax);
    }
}

void mouse_t::irq_service() {
    owner->pic->clear_irq(4);
    const uint8_t before = delivered_buttons;
    const motion_t v = poll(true);
    const bool moved = !(v == last_event);
    last_event = v;
    uint8_t conditions = 0;
    if ((event_mask & 0x01) && moved) conditions |= 0x01;
    for (int b = 0; b < 2; ++b) {
        const bool down = buttons & (1 << b), was = before & (1 << b);
        if ((event_mask & (0x02 << (2 * b))) && down && !was) conditions |= uint8_t(0x02 << (2 * b));
        if ((event_mask & (0x04 << (2 * b))) && !down && was) conditions |= uint8_t(0x04 << (2 * b));
    }
    delivered_buttons = buttons;
    if (!conditions || (handler_segment == 0 && handler_offset == 0)) return;
    i386::i386_t& c = *owner->cpu;
    set16(c, 0, conditions);
    set16(c, 3, buttons);
    set16(c, 1, uint32_t(x));
    set16(c, 2, uint32_t(y));
    set16(c, 6, uint32_t(v.x));
    set16(c, 7, uint32_t(v.y));
    c.far_call16_paged(handler_segment, handler_offset);
}
