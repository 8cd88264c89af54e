// The DOS mouse driver (INT 33h) and its IRQ 4 events.
#include "machine/mouse.h"

#include <algorithm>
#include <cmath>

#include "qel/exception.h"

#include "machine/system.h"
#include "video/output.h"

namespace {

// The IRQ 4 routine: save the registers the handler call overwrites, run
// service 0Ch (which far-calls the handler, whose RETF comes back here),
// restore, return from the interrupt.
constexpr uint8_t event_stub[17] = {0x50, 0x53, 0x51, 0x52, 0x56, 0x57, 0x0F, 0x0B, 0x0C,
                                    0x00, 0x5F, 0x5E, 0x5A, 0x59, 0x5B, 0x58, 0xCF};

// Replaces the low 16 bits of a 32-bit register and keeps its upper half. The indices follow x86
// register order: 0 AX, 1 CX, 2 DX, 3 BX, 6 SI, 7 DI.
void set16(i386::i386_t& c, int reg, uint32_t value) {
    c.regs[reg] = (c.regs[reg] & 0xFFFF0000u) | (value & 0xFFFF);
}

} // namespace

mouse_t::mouse_t(system_t* owner_) : component_t(owner_) {
    log = owner->get_log_type("mouse");
    trace_log = owner->get_log_type("mouse-trace");
    // First, so that a bad value leaves nothing registered.
    if (owner->dos) relative_mode = parse_relmouse(owner->config.relmouse, coordinates[0], coordinates[1]);
    owner->register_service(0x33, [this] { int33(); });
    owner->register_service(0x0C, [this] { irq_service(); });
    if (!owner->dos) return;
    // The last two paragraphs of the block DOS keeps for itself: the routine
    // stays resident for the machine's life without moving the arena that
    // programs see.
    stub_segment = uint16_t(dos_t::arena_start + 1 + 0x100 - 2);
    i386::i386_t& c = *owner->cpu;
    c.write_linear(uint32_t(stub_segment) * 16, event_stub, sizeof event_stub);
    // Real-mode vector 0Ch, at linear 30h, now points at stub_segment:0000, which is where the
    // hardware interrupt for IRQ 4 lands under the PIC's usual base of 08h.
    c.write_linear32(0x0C * 4, uint32_t(stub_segment) << 16);
    // The timer exists only on a DOS machine. Elsewhere it stays none, and arm, set_rate and the
    // reset function leave it alone.
    timer = owner->timers.add("mouse", [this](uint8_t, uint64_t) { on_timer(); });
}

mouse_t::~mouse_t() {
    owner->unregister_service(0x33);
    owner->unregister_service(0x0C);
    if (timer != timers_t::none) owner->timers.remove(timer);
}

void mouse_t::picture_size(int32_t& width, int32_t& height) const {
    // With Hercules video the mickey and pixel scaling always uses 320 by 200, whatever size the
    // frame has.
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
    // Rate codes: 0 disarms the timer; 2, 3 and 4 mean 50, 100 and 200 interrupts per second; any
    // other value, 1 included, means 30.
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
        // The host reports motion as a fraction of the picture. Example: ratio 8, width 640 and
        // state.x 0.01 give 8 x 640 x 0.01 / 8 = 6.4, rounded to 6 mickeys.
        result.x = int32_t(std::floor(float(horizontal_ratio) * w * state.x * 0.125f + 0.5f));
        result.y = int32_t(std::floor(float(vertical_ratio) * h * state.y * 0.125f + 0.5f));
        const motion_t pixels{int32_t(std::floor(w * state.x + 0.5f)),
                              int32_t(std::floor(h * state.y + 0.5f))};
        // The cursor moves by the change in whole pixels since the last relative poll. Taking the
        // max with min_x keeps the clamp's upper bound from falling below its lower bound.
        x = std::clamp(x + pixels.x - previous_pixels.x, min_x, std::max(min_x, max_x));
        y = std::clamp(y + pixels.y - previous_pixels.y, min_y, std::max(min_y, max_y));
        previous_pixels = pixels;
    } else {
        // The absolute position is max times the host fraction, rounded and floored at the
        // minimum; the result is that same position.
        x = std::max(min_x, int32_t(std::floor(float(max_x) * state.x + 0.5f)));
        y = std::max(min_y, int32_t(std::floor(float(max_y) * state.y + 0.5f)));
        result = {x, y};
    }
    const uint8_t now = uint8_t(state.buttons & 3);
    // Only transitions seen between two polls are counted, so a press and release that both fall
    // between polls leave no record. Each counted transition stores the cursor at poll time.
    for (int b = 0; b < 2; ++b) {
        const bool down = now & (1 << b), was = buttons & (1 << b);
        if (down == was) continue;
        press_t& record = down ? presses[b] : releases[b];
        record.x = x;
        record.y = y;
        ++record.count;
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
    // Reset reports AX FFFFh and two buttons in BX, stops the event timer, hides the cursor and
    // restores the default ratios, bounds and threshold.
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
    // Hide has no lower bound, so two hides need two shows before the cursor is visible again.
    case 0x02: --cursor_level; break;
    case 0x03: {
        const motion_t p = poll(false);
        set16(c, 3, buttons);
        set16(c, 1, uint32_t(p.x));
        set16(c, 2, uint32_t(p.y));
        break;
    }
    case 0x04:
        // Only the host pointer moves here; x and y follow on the next poll. A range of 0 maps to
        // 0 rather than dividing.
        owner->host->set_mouse(max_x ? float(int16_t(cx)) / float(max_x) : 0.0f,
                               max_y ? float(int16_t(dx)) / float(max_y) : 0.0f);
        break;
    case 0x05:
    case 0x06:
        // Press (05h) or release (06h) count of button BX since the last
        // call, and where the last one happened.
        if (bx >= 2) {
            set16(c, 3, 0);
            set16(c, 1, 0);
            set16(c, 2, 0);
        } else {
            press_t& p = (ax == 0x05 ? presses : releases)[bx];
            set16(c, 3, p.count);
            set16(c, 1, uint32_t(p.x));
            set16(c, 2, uint32_t(p.y));
            // The count restarts with each call, so it covers only the transitions since the
            // previous call for that button.
            p.count = 0;
        }
        break;
    case 0x07:
    case 0x08: {
        // The bounds are signed 16-bit values and are swapped when reversed: CX=200 with DX=10
        // gives 10 to 200.
        int32_t low = int16_t(cx), high = int16_t(dx);
        if (low > high) std::swap(low, high);
        (ax == 0x07 ? min_x : min_y) = low;
        (ax == 0x07 ? max_x : max_y) = high;
        break;
    }
    case 0x0B: {
        start_debug_trace("motion counters read (AX=000Bh)");
        const motion_t m = read_motion();
        set16(c, 1, uint32_t(m.x));
        set16(c, 2, uint32_t(m.y));
        break;
    }
    case 0x0C:
        // The handler is ES:DX and the event mask is CX. Priming starts at 1, and events begin at
        // 30 per second until function 1Ch changes the rate.
        handler_segment = uint16_t(c.segs[i386::seg_es].selector);
        handler_offset = dx;
        event_mask = uint8_t(cx);
        priming = 1;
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
    default:
        // Mouse drivers ignore functions they lack; logged once per number.
        if (unknown_logged.insert(ax).second && log->level >= 1)
            owner->printf("INT 33h: function %04Xh is unknown; ignored\n", ax);
        break;
    }
}

void mouse_t::irq_service() {
    // The request is cleared before anything else, so no return path below leaves IRQ 4 pending.
    owner->pic->clear_irq(4);
    i386::i386_t& c = *owner->cpu;
    const bool has_handler = handler_segment != 0 || handler_offset != 0;
    if (relative_mode && priming) {
        // A handler was just installed: sixteen events put the game's cursor
        // into the window's corners in turn, so that the game's idea of the
        // cursor starts at a known place.
        if (!has_handler) return;
        // Bit 0 of priming picks the x edge and bit 1 the y edge: 1 gives min_x with max_y, 2
        // gives max_x with min_y, 3 gives both minima and 4 both maxima. Counting runs from 1 to
        // 16, then 0 ends the sequence.
        const int32_t cx = (priming & 1) ? min_x : max_x;
        const int32_t dy = (priming & 2) ? min_y : max_y;
        // Condition 1 (moved). The position goes both in CX/DX and in SI/DI.
        set16(c, 0, 1);
        set16(c, 3, delivered_buttons);
        set16(c, 1, uint32_t(cx));
        set16(c, 6, uint32_t(cx));
        set16(c, 2, uint32_t(dy));
        set16(c, 7, uint32_t(dy));
        priming = priming == 16 ? 0 : uint8_t(priming + 1);
        c.far_call16_paged(handler_segment, handler_offset);
        return;
    }
    const uint8_t before = delivered_buttons;
    // In capture mode the host is polled for relative motion and v holds mickeys; in the other
    // modes v is the absolute position.
    const motion_t v = poll(!relative_mode);
    // "Moved" means v differs from the previous event's v.
    const bool moved = !(v == last_event);
    last_event = v;
    uint8_t conditions = 0;
    if ((event_mask & 0x01) && moved) conditions |= 0x01;
    for (int b = 0; b < 2; ++b) {
        const bool down = buttons & (1 << b), was = before & (1 << b);
        // For the left button, bit 02h marks a press and 04h a release; for the right button, 08h
        // and 10h.
        if ((event_mask & (0x02 << (2 * b))) && down && !was) conditions |= uint8_t(0x02 << (2 * b));
        if ((event_mask & (0x04 << (2 * b))) && !down && was) conditions |= uint8_t(0x04 << (2 * b));
    }
    // Updated even when no handler is installed, so a transition that happens then is never
    // delivered later.
    delivered_buttons = buttons;
    if (!conditions || !has_handler) return;
    set16(c, 0, conditions);
    set16(c, 3, buttons);
    set16(c, 1, uint32_t(x));
    set16(c, 2, uint32_t(y));
    set16(c, 6, uint32_t(v.x));
    set16(c, 7, uint32_t(v.y));
    start_debug_trace("event handler called");
    c.far_call16_paged(handler_segment, handler_offset);
}

void mouse_t::start_debug_trace(const char* reason) {
    const bool by_log = trace_log && trace_log->level >= 2;
    // A set debug_trace length takes precedence over the log's default length.
    const uint32_t length = debug_trace ? debug_trace : by_log ? trace_length_by_log : 0;
    if (!length) return;
    i386::i386_t& c = *owner->cpu;
    if (by_log) {
        owner->printf("mouse: %s, tracing %u instructions\n", reason, length);
        if (c.log_cpu && c.log_cpu->level < 2) c.log_cpu->level = 2;
    }
    c.trace_remaining = length;
    // Added to whatever hooks are on (a history ring, a profile), not in
    // their place: the trace switches only its own bit off when it ends.
    constexpr uint32_t instruction_trace = 8;
    // The trace bit is ORed in so that any hooks already active stay on.
    c.set_hook(c.hook_type | instruction_trace);
}

// --- Relative mode ---------------------------------------------------------------------------

bool mouse_t::parse_relmouse(const qel::string_t& text, coordinate_t& x, coordinate_t& y) {
    // "capture" and "detect" leave both coordinate records untouched. Any other text must be two
    // comma-separated items of the form address:size[:scale].
    if (text == "capture") return false;
    if (text == "detect") return true;
    auto split = [](const qel::string_t& whole, char separator) {
        std::vector<qel::string_t> parts;
        for (size_t start = 0;;) {
            const size_t at = whole.find(separator, start);
            parts.push_back(whole.substr(int32_t(start), at == qel::string_t::npos ? -1 : int32_t(at - start)));
            if (at == qel::string_t::npos) return parts;
            start = at + 1;
        }
    };
    const std::vector<qel::string_t> items = split(text, ',');
    if (items.size() != 2) throw qel::string_exception_t("Expected two relative mouse coordinates");
    coordinate_t* records[2] = {&x, &y};
    for (int k = 0; k < 2; ++k) {
        const std::vector<qel::string_t> fields = split(items[k], ':');
        // An item with one field is refused; any fields after the third are ignored.
        if (fields.size() < 2) throw qel::string_exception_t("Expected 2 or 3 parameters for each mouse coordinate");
        int32_t address = 0;
        if (!fields[0].to_int(address)) throw qel::string_exception_t("Expected integer for mouse coordinate address");
        if (fields[1] != "2" && fields[1] != "4") throw qel::string_exception_t("Expected 2 or 4 for mouse coordinate size");
        coordinate_t record;
        record.address = uint32_t(address);
        // Without a third field the record keeps its default scale.
        record.size = fields[1] == "2" ? 2 : 4;
        if (fields.size() >= 3) {
            // An unsigned number: digits, an optional fraction and exponent.
            const qel::string_t& f = fields[2];
            double scale = 0;
            const bool starts_well = !f.empty() && ((f[0] >= '0' && f[0] <= '9') || f[0] == '.');
            // The scale is 8.8 fixed point: 1.5 becomes 384, while 300 would be 76800 and stops at
            // 65535.
            if (!starts_well || !f.to_double(scale)) throw qel::string_exception_t("Expected number for scale factor");
            // A scale beyond the 8.8 range stops at its largest value.
            record.scale = uint16_t(std::min(scale * 256.0, 65535.0));
        }
        *records[k] = record;
    }
    return true;
}

mouse_t::motion_t mouse_t::read_motion() {
    if (!relative_mode) {
        // Capture mode returns the difference between this poll's mickeys and the value returned
        // by the previous read, then stores the new value.
        const motion_t m = poll(true);
        const motion_t change{m.x - reported.x, m.y - reported.y};
        reported = m;
        return change;
    }
    // The absolute poll refreshes x and y from the host pointer. Once both addresses are known,
    // the position is written into the game's memory and the reported motion is always 0.
    poll(false);
    if (coordinates[0].size && coordinates[1].size) {
        int32_t width, height;
        picture_size(width, height);
        // The game's cursor is the host pointer, in the game's own pixels.
        // Wide arithmetic: a large scale must not overflow; a window of
        // width 0 puts the cursor at 0.
        auto scaled = [](const coordinate_t& k, int32_t size, int32_t position, int32_t maximum) {
            if (maximum == 0) return uint32_t(0);
            // Example: scale 256, width 320, x 160 and max_x 639 give 81920 x 160 / 639 = 20512,
            // and 20512 >> 8 = 80.
            return uint32_t(int64_t(k.scale) * size * position / maximum >> 8);
        };
        const uint32_t values[2] = {scaled(coordinates[0], width, x, max_x), scaled(coordinates[1], height, y, max_y)};
        for (int k = 0; k < 2; ++k) {
            if (coordinates[k].size == 2)
                owner->cpu->write_linear16(coordinates[k].address, uint16_t(values[k]));
            else
                owner->cpu->write_linear32(coordinates[k].address, values[k]);
        }
        return {0, 0};
    }
    // Each read of the motion counters advances one phase; between reads the game applies the
    // reported motion to its cursor.
    switch (detect_phase) {
    case 0: return detect_start();
    case 1: return detect_candidates();
    default: return detect_confirm();
    }
}

// Each step reports a test motion; the game moves its cursor by half of it
// (mickeys at the default ratios move half as many pixels), so the words
// that moved by exactly that much are the cursor.
mouse_t::motion_t mouse_t::detect_start() {
    // The snapshot covers the current program's PSP up to the end of RAM, and is empty when the
    // PSP lies beyond RAM.
    detect_base = uint32_t(owner->dos->current_psp) * 16;
    const uint32_t ram = owner->cpu->ram_size;
    const uint32_t size = ram > detect_base ? ram - detect_base : 0;
    snapshot_a.assign(size, 0);
    snapshot_b.assign(size, 0);
    owner->cpu->read_linear(snapshot_a.data(), detect_base, size, true);
    detect_phase = 1;
    // Bits 0 and 1 of directions choose the signs of the x and y test motions.
    return {(directions & 1) ? -34 : 34, (directions & 2) ? -38 : 38};
}

mouse_t::motion_t mouse_t::detect_candidates() {
    owner->cpu->read_linear(snapshot_b.data(), detect_base, uint32_t(snapshot_b.size()), true);
    candidates_x.clear();
    candidates_y.clear();
    const uint16_t want_x = uint16_t((directions & 1) ? -17 : 17);
    const uint16_t want_y = uint16_t((directions & 2) ? -19 : 19);
    // Every byte offset is tried as a little-endian word, overlapping ones included. Because 17
    // and 19 differ, an offset can only land in one list.
    for (size_t o = 0; o + 1 < snapshot_b.size(); ++o) {
        const uint16_t a = uint16_t(snapshot_a[o] | snapshot_a[o + 1] << 8);
        const uint16_t b = uint16_t(snapshot_b[o] | snapshot_b[o + 1] << 8);
        const uint16_t d = uint16_t(b - a);
        if (d == want_x)
            candidates_x.push_back(uint32_t(o));
        else if (d == want_y)
            candidates_y.push_back(uint32_t(o));
    }
    detect_phase = 2;
    return {(directions & 1) ? -26 : 26, (directions & 2) ? -22 : 22};
}

mouse_t::motion_t mouse_t::detect_confirm() {
    auto keep = [this](std::vector<uint32_t>& list, int16_t moved) {
        // The list is walked backward so that erasing an entry does not skip the next one.
        for (size_t k = list.size(); k-- > 0;) {
            const uint32_t o = list[k];
            const uint16_t before = uint16_t(snapshot_b[o] | snapshot_b[o + 1] << 8);
            // snapshot_b was taken before the second motion was reported, so the live word minus
            // the snapshot is the second step's movement: 26/2 = 13 for x and 22/2 = 11 for y.
            const uint16_t d = uint16_t(owner->cpu->read_linear16(detect_base + o) - before);
            if (d != uint16_t(moved)) list.erase(list.begin() + std::ptrdiff_t(k));
        }
    };
    keep(candidates_x, (directions & 1) ? -13 : 13);
    keep(candidates_y, (directions & 2) ? -11 : 11);
    if (candidates_x.size() == 1 && candidates_y.size() == 1) {
        // Exactly one word per axis: each becomes a 2-byte coordinate at scale 256, which is 1.0
        // in 8.8 fixed point.
        coordinates[0] = {detect_base + candidates_x[0], 2, 256};
        coordinates[1] = {detect_base + candidates_y[0], 2, 256};
        if (log->level >= 1)
            owner->printf("Mouse coordinates found at %Xh and %Xh\n", coordinates[0].address, coordinates[1].address);
        snapshot_a.clear();
        snapshot_b.clear();
        snapshot_a.shrink_to_fit();
        snapshot_b.shrink_to_fit();
        detect_phase = 0;
        return {0, 0};
    }
    // Not one word per axis: try the next pair of directions.
    directions = uint8_t((directions + 1) & 3);
    // The four direction pairs cycle with no limit on retries; every retry takes a fresh snapshot
    // and starts a new first step.
    return detect_start();
}
