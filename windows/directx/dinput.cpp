// The DirectInput devices' own work: the record queue, the mouse's motion,
// the joystick's poll, the machine's keyboard and mouse feeds and the
// window links they go through.
#include "windows/directx/dinput.h"

#include <climits>
#include <cmath>

#include "host/os_interface.h"
#include "windows/core/machine.h"
#include "windows/directx/directx_links.h"
#include "windows/user/window.h"

namespace windows {

// The host's -1 to 1 maps onto 0 to 65535 by scaling and flooring. For example, -1 gives
// floor(0.5) = 0, 0 gives 32768, and +1 gives floor(65535.5) = 65535; values beyond ±1 are clamped
// to those ends.
uint32_t di_axis_value(float v) {
    // Single precision, as the host's axes come; -1 reads 0 and +1 65535.
    const float scaled = std::floor(v * 32767.5f + 32768.0f);
    // A NaN fails every comparison, so the negated test sends it to 0 along with negative results.
    if (!(scaled >= 0.0f)) return 0;
    if (scaled > 65535.0f) return 65535;
    return uint32_t(scaled);
}

uint32_t di_pov_value(uint8_t hat) {
    // Index: bit 0 up, bit 1 right, bit 2 down, bit 3 left; opposite
    // directions together read as centred.
    static constexpr uint32_t table[16] = {65535, 0,     9000,  4500,  18000, 65535, 13500, 65535,
                                           27000, 31500, 65535, 65535, 22500, 65535, 65535, 65535};
    // Only the low four bits index the table, so any higher bits of the hat byte are ignored.
    return table[hat & 15];
}

namespace {

// floor(v + 0.5) as a pixel count; values beyond the 32-bit range (a host
// reporting nonsense) are held at its ends rather than overflowing.
int32_t round_pixels(float v) {
    // Rounds halves upward: 2.5 gives floor(3.0) = 3, and -2.5 gives floor(-2.0) = -2.
    const float r = std::floor(v + 0.5f);
    // A NaN is the one value unequal to itself; it reads 0 rather than INT32_MIN.
    if (!(r > -2147483648.0f)) return r != r ? 0 : INT32_MIN;
    if (r >= 2147483648.0f) return INT32_MAX;
    return int32_t(r);
}

} // namespace

void directinput_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[IDirectInput]", value);
}

void di_device_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[IDirectInputDevice]", value);
}

// The window link is dropped only when it still names this device, since another device may have
// taken the window. The device then leaves its owner's list, matched by identity, before the base
// close runs.
void di_device_t::on_close() {
    if (wnd_t* w = window.get())
        if (dinput_window_links_t* links = dinput_links(machine)) links->unlink(*w, *this);
    if (directinput_t* owner = directinput.get()) {
        for (auto it = owner->devices.begin(); it != owner->devices.end(); ++it) {
            if (it->get() != this) continue;
            owner->devices.erase(it);
            break;
        }
    }
    comobj_t::on_close();
}

void di_device_t::trim(uint32_t size) {
    // A size of 0 empties the queue.
    while (events.size() > size)
        events.pop_front();
}

void di_device_t::queue_event(uint32_t offset, uint32_t data, uint32_t time) {
    // The number is taken before any record is refused or dropped, so the sequence numbers of kept
    // records can have gaps.
    const uint32_t number = sequence++;
    if (buffer_size == 0) return;
    // A full queue is trimmed to one less than its capacity before the push, so it never holds
    // more than buffer_size records; with 32 queued and capacity 32, only the oldest one goes.
    if (events.size() >= buffer_size) trim(buffer_size - 1);
    events.push_back({offset, data, time, number});
}

std::array<int32_t, 2> di_device_t::queue_mouse_motion(uint32_t time, uint32_t width, uint32_t height) {
    const float w = float(width), h = float(height);
    // In absolute mode the position is the screen fraction times the size: axes[0] = 0.5 on a
    // 640-wide screen queues 320 at X. previous is left alone here.
    if (absolute_axes) {
        const int32_t x = round_pixels(w * current.axes[0]);
        const int32_t y = round_pixels(h * current.axes[1]);
        queue_event(0, uint32_t(x), time);
        queue_event(4, uint32_t(y), time);
        return {x, y};
    }
    // Relative motion is the change since the last call. Zero deltas queue nothing but still come
    // back as 0, and previous advances so the next call reports only new motion.
    const int32_t dx = round_pixels((current.axes[0] - previous.axes[0]) * w);
    const int32_t dy = round_pixels((current.axes[1] - previous.axes[1]) * h);
    if (dx != 0) queue_event(0, uint32_t(dx), time);
    if (dy != 0) queue_event(4, uint32_t(dy), time);
    previous.axes[0] = current.axes[0];
    previous.axes[1] = current.axes[1];
    return {dx, dy};
}

void di_device_t::poll_joystick(const di_state_t& state, uint32_t time) {
    // previous is overwritten first, so every comparison below is against the last poll.
    previous = current;
    current = state;
    const uint32_t changed = previous.buttons ^ current.buttons;
    for (uint32_t bit = 0; bit < 32; ++bit) {
        if (!(changed & (1u << bit))) continue;
        // A pressed button reads 0x80 and a released one 0.
        const uint32_t data = (current.buttons & (1u << bit)) ? 0x80 : 0;
        if (kind == dinput::joystick)
            queue_event(dinput::joystick_button0 + bit, data, time);
        else if (kind == dinput::mouse && bit < 4)
            queue_event(dinput::mouse_button0 + bit, data, time);
    }
    for (uint32_t axis = 0; axis < 8; ++axis)
        if (current.axes[axis] != previous.axes[axis])
            queue_event(4 * axis, di_axis_value(current.axes[axis]), time);
    for (uint32_t hat = 0; hat < 4; ++hat)
        if (current.hats[hat] != previous.hats[hat])
            queue_event(dinput::joystick_pov0 + 4 * hat, di_pov_value(current.hats[hat]), time);
}

void di_device_t::mouse_input(const host_mouse_state_t& host, uint32_t time) {
    // The host's x and y are stored as screen fractions. previous.axes is not touched here, so
    // motion builds up until queue_mouse_motion consumes it.
    current.buttons = host.buttons;
    current.axes[0] = host.x;
    current.axes[1] = host.y;
    // Only the four mouse buttons are compared, and previous.buttons is updated afterwards, so
    // each press or release yields exactly one record.
    const uint32_t changed = (current.buttons ^ previous.buttons) & 15;
    for (uint32_t bit = 0; bit < 4; ++bit)
        if (changed & (1u << bit))
            queue_event(dinput::mouse_button0 + bit, (current.buttons & (1u << bit)) ? 0x80 : 0, time);
    previous.buttons = current.buttons;
}

// --- Window links ----------------------------------------------------------------------------

di_device_t* dinput_window_links_t::find(const wnd_t& window, uint8_t kind) const {
    // The low 16 bits of the handle key the map, and the serial check keeps a later window in a
    // reused slot from inheriting links.
    const auto it = entries.find(window.handle & 0xFFFF);
    if (it == entries.end() || it->second.window_serial != window.serial) return nullptr;
    const target_t& t = kind == dinput::keyboard ? it->second.keyboard : it->second.mouse;
    // The window's owning table is needed to resolve the device handle.
    if (!t.handle || !window.owner) return nullptr;
    live_handle_t<di_device_t> device(window.owner, t.handle);
    // A closed device, or another object in its old slot, feeds nothing.
    if (!device || device->serial != t.serial || device->pins <= 0) return nullptr;
    return device.get();
}

void dinput_window_links_t::link(const wnd_t& window, const di_device_t& device) {
    entry_t& e = entries[window.handle & 0xFFFF];
    // A slot last used by another window is reset, which drops that window's stale links.
    if (e.window_serial != window.serial) e = entry_t{window.serial, {}, {}};
    // Any kind other than keyboard takes the mouse link.
    target_t& t = device.kind == dinput::keyboard ? e.keyboard : e.mouse;
    t = {device.handle, device.serial};
}

void dinput_window_links_t::unlink(const wnd_t& window, const di_device_t& device) {
    const auto it = entries.find(window.handle & 0xFFFF);
    if (it == entries.end() || it->second.window_serial != window.serial) return;
    target_t& t = device.kind == dinput::keyboard ? it->second.keyboard : it->second.mouse;
    // Another device's link stays: only the link that names this one goes.
    if (t.handle == device.handle && t.serial == device.serial) t = {};
    // An entry with neither link left is removed.
    if (!it->second.keyboard.handle && !it->second.mouse.handle) entries.erase(it);
}

dinput_window_links_t* dinput_links(windows_t* machine) {
    if (!machine || !machine->directx) return nullptr;
    // The cast fails, and the result is null, when the machine's DirectX object is not the links
    // type.
    auto* links = dynamic_cast<directx_objects_links_t*>(machine->directx.get());
    return links ? &links->dinput : nullptr;
}

bool dinput_mouse_acquired(const dinput_window_links_t& links, const wnd_t& window) {
    const di_device_t* device = links.find(window, dinput::mouse);
    return device && device->acquired;
}

bool dinput_mouse_relative(const dinput_window_links_t& links, const wnd_t& window) {
    const di_device_t* device = links.find(window, dinput::mouse);
    // Relative means acquired, exclusive and not in absolute axis mode; each condition is
    // required.
    return device && device->acquired && (device->cooperative_flags & dinput::discl_exclusive) &&
           !device->absolute_axes;
}

void dinput_mouse_state(const dinput_window_links_t& links, const wnd_t& window,
                        const host_mouse_state_t& state, uint64_t time) {
    // The time is truncated to 32 bits. Unlike the keyboard feed, the state is taken whether or
    // not the device is acquired.
    if (di_device_t* device = links.find(window, dinput::mouse)) device->mouse_input(state, uint32_t(time));
}

void dinput_keyboard_record(const dinput_window_links_t& links, const wnd_t& window, uint8_t scan,
                            uint8_t data, uint64_t time) {
    di_device_t* device = links.find(window, dinput::keyboard);
    // Only an acquired keyboard queues anything, with the scan code as the record's offset.
    if (device && device->acquired) device->queue_event(scan, data, uint32_t(time));
}

} // namespace windows
