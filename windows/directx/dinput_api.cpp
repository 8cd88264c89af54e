// DirectInputCreateA and the rows of IDirectInput, IDirectInputDevice and
// IDirectInputDevice2: what a program reads of the devices, in the published
// DirectInput structures.
#include <algorithm>
#include <cstring>

#include "host/os_interface.h"
#include "i386/i386.h"
#include "machine/system.h"
#include "qel/little_endian.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_calls.h"
#include "windows/core/guest_strings.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"
#include "windows/directx/dinput.h"
#include "windows/directx/directx_state.h"
#include "windows/directx/guest_com.h"
#include "windows/user/window.h"

namespace windows {

namespace {

using qel::le::get32;
using qel::le::put32;

// The published class GUIDs of the system devices, the emulated devices'
// instance and product GUIDs, and the second device interface.
constexpr guid_t guid_sys_keyboard{
    0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr guid_t guid_sys_mouse{0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr guid_t iid_direct_input_device2a{
    0x5944E682, 0xC92E, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr guid_t keyboard_instance = emulated_device_guid(0x05);
constexpr guid_t mouse_instance = emulated_device_guid(0x06);
constexpr guid_t joystick_instance = emulated_device_guid(0x07);
constexpr guid_t product = emulated_device_guid(0x08);

// Indexed by device kind minus one, so keyboard 1 is entry 0. Both EnumDevices and GetCapabilities
// read this table.
struct device_kind_t {
    guid_t instance;
    uint32_t type;
    const char* name;
};
// In enumeration order: keyboard (DIDEVTYPE_KEYBOARD, PC enhanced), mouse
// and joystick (traditional subtypes).
constexpr device_kind_t kinds[3] = {{keyboard_instance, 0x403, "BRANOX Keyboard"},
                                    {mouse_instance, 0x202, "BRANOX Mouse"},
                                    {joystick_instance, 0x204, "BRANOX Joystick"}};

// Objects and data size of the predefined formats (c_dfDIKeyboard,
// c_dfDIMouse, c_dfDIJoystick).
struct data_format_t {
    // Compared with the DIDATAFORMAT's dwNumObjs at offset 16.
    uint32_t objects;
    // Compared with the DIDATAFORMAT's dwDataSize at offset 12.
    uint32_t size;
    const char* message;
};
// Indexed by device kind minus one in SetDataFormat.
constexpr data_format_t formats[3] = {{256, 256, "Unexpected format for IDirectInput keyboard"},
                                      {7, 16, "Unexpected format for IDirectInput mouse"},
                                      {44, 80, "Unexpected format for IDirectInput joystick"}};

uint32_t now(const windows_process_t& process) {
    // Machine milliseconds truncated to 32 bits; 0 when there is no machine.
    return process.machine ? uint32_t(process.machine->milliseconds()) : 0;
}

// Both button masks are cleared, so buttons still held after reacquiring arrive as fresh press
// records. Axes and hats are kept, so they produce records only when they change.
void clear_input(di_device_t& device) {
    device.events.clear();
    device.current.buttons = 0;
    device.previous.buttons = 0;
}

} // namespace

uint32_t DirectInputCreateA(windows_process_t& process, uint32_t, uint32_t, uint32_t out) {
    return publish_new_com_object(process, out, std::make_unique<directinput_t>(process.handles),
                                  "IDirectInput", 1);
}

uint32_t IDI_CreateDevice(windows_process_t& process, uint32_t self, uint32_t rguid, uint32_t out, uint32_t) {
    live_handle_t<directinput_t> di = resolve_com<directinput_t>(process, self);
    if (!di) return hresult::invalid_arg;
    // A null GUID pointer or a null out pointer is refused before anything is read.
    if (rguid == 0 || out == 0) return hresult::invalid_arg;
    const guid_t guid = read_guid(process, rguid);
    uint8_t kind = 0;
    // The keyboard and mouse answer either their published class GUID or their instance GUID; the
    // joystick answers only its instance GUID.
    if (guid == guid_sys_keyboard || guid == keyboard_instance)
        kind = dinput::keyboard;
    else if (guid == guid_sys_mouse || guid == mouse_instance)
        kind = dinput::mouse;
    else if (guid == joystick_instance)
        kind = dinput::joystick;
    else
        fatal_report(process.machine, "IDirectInput::CreateDevice, unknown GUID: %s\n",
                     guid_to_string(guid).c_str());
    auto device = std::make_unique<di_device_t>(process.handles, kind);
    // The machine and owner are stored so that on_close can reach the window links and the owner's
    // device list.
    device->machine = process.machine;
    device->directinput = di;
    const uint32_t handle = process.handles->allocate(std::move(device));
    // On an allocation failure the guest's out pointer is set to null.
    if (!handle) {
        process.cpu->write_linear32(out, 0);
        return hresult::out_of_memory;
    }
    // The device joins its owner's list before the interface exists. If the interface cannot be
    // made, the handle is closed and out is set to null.
    di->devices.emplace_back(process.handles, handle);
    if (!create_com_interface(process, out, "IDirectInputDevice", handle, 1)) {
        process.handles->close(handle);
        process.cpu->write_linear32(out, 0);
        return hresult::out_of_memory;
    }
    return hresult::ok;
}

// The type and flags filters are ignored, so every call offers all three devices in table order.
uint32_t IDI_EnumDevices(windows_process_t& process, uint32_t self, uint32_t, uint32_t callback,
                         uint32_t context, uint32_t) {
    if (!resolve_com<directinput_t>(process, self)) return hresult::invalid_arg;
    // No callback to offer the devices to.
    if (callback == 0) return hresult::invalid_arg;
    // One stack record is reused for each device.
    guest_stack_temp_t record(process, dinput::instance_size);
    for (const device_kind_t& kind : kinds) {
        // Zeroed on every pass, so both name fields end with a NUL. The record holds its size at
        // 0, instance GUID at 4, product GUID at 20, type at 36, and names at 40 and 300.
        uint8_t bytes[dinput::instance_size] = {};
        put32(bytes + 0, dinput::instance_size);
        put32(bytes + 36, kind.type);
        std::memcpy(bytes + 40, kind.name, std::strlen(kind.name));
        std::memcpy(bytes + 300, kind.name, std::strlen(kind.name));
        process.cpu->write_linear(record.address, bytes, sizeof bytes);
        write_guid(process, record.address + 4, kind.instance);
        write_guid(process, record.address + 20, product);
        const uint32_t args[2] = {record.address, context};
        // DIENUM_STOP.
        if (call_guest32(process, callback, args, 2) == 0) break;
    }
    // Succeeds whether the callback stopped early or saw every device.
    return hresult::ok;
}

uint32_t IDID_QueryInterface(windows_process_t& process, uint32_t self, uint32_t riid, uint32_t out) {
    if (!resolve_com<di_device_t>(process, self)) return hresult::invalid_arg;
    if (riid == 0 || out == 0) return hresult::invalid_arg;
    // Only IDirectInputDevice2A is answered; any other IID gets no_interface.
    if (!(read_guid(process, riid) == iid_direct_input_device2a)) return hresult::no_interface;
    if (!query_com_interface(process, out, "IDirectInputDevice2", com_object_handle(process, self), 2))
        return hresult::out_of_memory;
    return hresult::ok;
}

uint32_t IDID_Release(windows_process_t& process, uint32_t self) {
    if (!resolve_com<di_device_t>(process, self)) return hresult::invalid_arg;
    release_com_object(process, self, {});
    return hresult::ok;
}

uint32_t IDID_GetCapabilities(windows_process_t& process, uint32_t self, uint32_t caps) {
    const live_handle_t<di_device_t> device = resolve_com<di_device_t>(process, self);
    if (!device) return hresult::invalid_arg;
    if (caps == 0) return hresult::invalid_arg;
    // The guest's dwSize only caps the copy at the end; the written struct always carries
    // caps_size.
    const uint32_t size = process.cpu->read_linear32(caps);
    uint8_t bytes[dinput::caps_size] = {};
    put32(bytes + 0, dinput::caps_size);
    // Offset 8 receives the device type from the kinds table; the flags at offset 4 stay zero.
    put32(bytes + 8, kinds[device->kind - 1].type);
    // These defaults are the keyboard's: 256 buttons, with no axes or POVs.
    uint32_t axes = 0, buttons = 256, povs = 0;
    if (device->kind == dinput::mouse) {
        axes = 2;
        buttons = 4;
    } else if (device->kind == dinput::joystick) {
        const windows_t* machine = process.machine;
        // The joystick's counts come from the machine and read 0 without one.
        axes = machine ? machine->joystick_axes : 0;
        buttons = machine ? machine->joystick_buttons : 0;
        povs = machine ? machine->joystick_hats : 0;
    }
    put32(bytes + 12, axes);
    put32(bytes + 16, buttons);
    put32(bytes + 20, povs);
    put32(bytes + 32, 256); // dwFirmwareRevision
    put32(bytes + 36, 256); // dwHardwareRevision
    put32(bytes + 40, 256); // dwFFDriverVersion
    // At most the guest's declared size is written, so a smaller struct is not overrun.
    process.cpu->write_linear(caps, bytes, std::min<uint32_t>(size, dinput::caps_size));
    return hresult::ok;
}

uint32_t IDID_GetProperty(windows_process_t& process, uint32_t self, uint32_t property, uint32_t header) {
    const live_handle_t<di_device_t> device = resolve_com<di_device_t>(process, self);
    if (!device) return hresult::invalid_arg;
    if (header == 0) return hresult::invalid_arg;
    // Values above 10000h are GUID pointers, which name none of the
    // properties below.
    uint8_t bytes[24] = {};
    // Only the 16-byte DIPROPHEADER is read: dwSize, dwHeaderSize, dwObj at 8 and dwHow at 12. The
    // value fields start at 16.
    process.cpu->read_linear(bytes, header, 16);
    uint32_t result_size = 20;
    switch (property) {
    case dinput::prop_buffersize: put32(bytes + 16, device->buffer_size); break;
    case dinput::prop_axismode:
        // DIPROPAXISMODE_ABS 0, DIPROPAXISMODE_REL 1.
        put32(bytes + 16, device->absolute_axes ? 0 : 1);
        break;
    // The range is fixed at 0 to FFFFh, the span di_axis_value produces, and needs 24 bytes.
    case dinput::prop_range:
        put32(bytes + 16, 0);
        put32(bytes + 20, 0xFFFF);
        result_size = 24;
        break;
    default:
        fatal_report(process.machine, "IDID_GetProperty: Getting unsupported property %d (how=%d, offs=%d)\n",
                     int32_t(property), int32_t(get32(bytes + 12)), int32_t(get32(bytes + 8)));
    }
    // Writes back the smaller of the guest's dwSize and the result size. A 20-byte DIPROPDWORD
    // gets 20 bytes, and a 24-byte DIPROPRANGE gets 24.
    process.cpu->write_linear(header, bytes, std::min(get32(bytes), result_size));
    return hresult::ok;
}

uint32_t IDID_SetProperty(windows_process_t& process, uint32_t self, uint32_t property, uint32_t header) {
    const live_handle_t<di_device_t> device = resolve_com<di_device_t>(process, self);
    if (!device) return hresult::invalid_arg;
    if (header == 0) return hresult::invalid_arg;
    uint8_t bytes[24] = {};
    const uint32_t size = process.cpu->read_linear32(header);
    // Reads up to 24 bytes, as far as the guest's dwSize allows; the value sits at offset 16.
    process.cpu->read_linear(bytes, header, std::min<uint32_t>(size, sizeof bytes));
    const uint32_t data = get32(bytes + 16);
    if (property == dinput::prop_buffersize) {
        device->buffer_size = data;
        // The new size takes effect at once. Setting 8 with 32 queued drops the oldest 24, and 0
        // empties the queue so later records are refused.
        device->trim(data);
    } else if (property == dinput::prop_axismode) {
        // DIPROPAXISMODE_ABS (0) selects absolute axes. Any other property is ignored, yet the
        // call still succeeds.
        device->absolute_axes = data == 0;
    }
    return hresult::ok;
}

uint32_t IDID_SetCooperativeLevel(windows_process_t& process, uint32_t self, uint32_t window,
                                  uint32_t flags) {
    const live_handle_t<di_device_t> device = resolve_com<di_device_t>(process, self);
    if (!device) return hresult::invalid_arg;
    // The window handle is resolved in the process's own table; an unknown handle is refused and
    // leaves the device unchanged.
    live_handle_t<wnd_t> target(process.handles, window);
    if (!target) return hresult::invalid_arg;
    dinput_window_links_t* links = dinput_links(process.machine);
    // The window the device leaves stops feeding it, unless it already
    // feeds another device.
    if (links && device->window) links->unlink(*device->window, *device);
    device->window = target;
    device->cooperative_flags = flags;
    // Joysticks are never linked, since only Poll feeds them.
    if (links && device->kind != dinput::joystick) links->link(*target, *device);
    return hresult::ok;
}

uint32_t IDID_Acquire(windows_process_t& process, uint32_t self) {
    const live_handle_t<di_device_t> device = resolve_com<di_device_t>(process, self);
    if (!device) return hresult::invalid_arg;
    if (!device->window) {
        // The device binds to the foreground thread's active window, nonexclusively.
        const thread_t* foreground = process.machine ? process.machine->foreground_thread.get() : nullptr;
        const uint32_t active = foreground ? foreground->active_window.handle : 0;
        // The result is not checked. With no active window the device keeps no window and is still
        // acquired.
        IDID_SetCooperativeLevel(process, self, active, dinput::discl_nonexclusive);
    }
    // Queued input is cleared only on the transition to acquired, so repeated Acquire calls keep
    // their records.
    if (!device->acquired) clear_input(*device);
    device->acquired = 1;
    return hresult::ok;
}

uint32_t IDID_Unacquire(windows_process_t& process, uint32_t self) {
    const live_handle_t<di_device_t> device = resolve_com<di_device_t>(process, self);
    if (!device) return hresult::invalid_arg;
    // Keys held now would otherwise read as held until pressed again.
    if (device->kind == dinput::keyboard) process.directx_state->directinput_keys.fill(0);
    if (device->acquired) clear_input(*device);
    device->acquired = 0;
    return hresult::ok;
}

uint32_t IDID_GetDeviceState(windows_process_t& process, uint32_t self, uint32_t size, uint32_t data) {
    const live_handle_t<di_device_t> device = resolve_com<di_device_t>(process, self);
    if (!device) return hresult::invalid_arg;
    if (data == 0) return hresult::invalid_arg;
    i386::i386_t& cpu = *process.cpu;
    if (device->kind == dinput::keyboard) {
        // The keyboard state is the process's key array, with at most 256 bytes copied.
        cpu.write_linear(data, process.directx_state->directinput_keys.data(), std::min<uint32_t>(size, 256));
        return hresult::ok;
    }
    if (device->kind == dinput::mouse) {
        // Without a machine the screen is taken as 640×480.
        const uint32_t width = process.machine ? process.machine->display_mode.width : 640;
        const uint32_t height = process.machine ? process.machine->display_mode.height : 480;
        // Reading the state also queues the X and Y records and, with relative axes, consumes the
        // motion, so a later GetDeviceData does not see it again.
        const std::array<int32_t, 2> motion = device->queue_mouse_motion(now(process), width, height);
        uint8_t bytes[16] = {};
        // DIMOUSESTATE layout: lX at 0, lY at 4, lZ at 8 (left zero) and four button bytes at 12.
        put32(bytes + 0, uint32_t(motion[0]));
        put32(bytes + 4, uint32_t(motion[1]));
        for (int i = 0; i < 4; ++i)
            bytes[12 + i] = (device->current.buttons & (1u << i)) ? 0x80 : 0;
        cpu.write_linear(data, bytes, std::min<uint32_t>(size, sizeof bytes));
        return hresult::ok;
    }
    if (size != 80)
        fatal_report(process.machine, "IDID_GetDeviceState: unsupported joystick size %d", int32_t(size));
    // DIJOYSTATE layout: eight axes from offset 0, four POVs from 32 and 32 button bytes from 48.
    // It reflects the state from the last Poll.
    uint8_t bytes[80] = {};
    for (int axis = 0; axis < 8; ++axis)
        put32(bytes + 4 * axis, di_axis_value(device->current.axes[axis]));
    for (int hat = 0; hat < 4; ++hat)
        put32(bytes + 32 + 4 * hat, di_pov_value(device->current.hats[hat]));
    for (int i = 0; i < 32; ++i)
        bytes[48 + i] = (device->current.buttons & (1u << i)) ? 0x80 : 0;
    cpu.write_linear(data, bytes, sizeof bytes);
    return hresult::ok;
}

uint32_t IDID_GetDeviceData(windows_process_t& process, uint32_t self, uint32_t object_size, uint32_t records,
                            uint32_t in_out, uint32_t flags) {
    const live_handle_t<di_device_t> device = resolve_com<di_device_t>(process, self);
    if (!device) return hresult::invalid_arg;
    if (in_out == 0) return hresult::invalid_arg;
    i386::i386_t& cpu = *process.cpu;
    const uint32_t requested = cpu.read_linear32(in_out);
    // 16 is DIDEVICEOBJECTDATA without uAppData and 20 is with it.
    if (object_size != 16 && object_size != 20)
        fatal_report(process.machine, "IDirectInputDevice::GetDeviceData called with wrong data size");
    const bool peek = (flags & dinput::digdd_peek) != 0;
    if (records == 0) {
        // The count alone; without DIGDD_PEEK the queue is flushed.
        const uint32_t count = uint32_t(device->events.size());
        if (!peek) device->events.clear();
        // The count is returned in place of an HRESULT.
        return count;
    }
    // Motion is queued only when the request leaves room for both an X and a Y record after what
    // is already queued. With 3 queued, a request of 5 queues motion and a request of 4 does not.
    if (device->kind == dinput::mouse && uint64_t(requested) >= uint64_t(device->events.size()) + 2) {
        const uint32_t width = process.machine ? process.machine->display_mode.width : 640;
        const uint32_t height = process.machine ? process.machine->display_mode.height : 480;
        device->queue_mouse_motion(now(process), width, height);
    }
    uint32_t copied = 0;
    // A peek walks the queue by index without removing anything; otherwise each copied record is
    // popped from the front.
    while (copied < requested && (peek ? copied < device->events.size() : !device->events.empty())) {
        const di_record_t& r = device->events[peek ? copied : 0];
        uint8_t bytes[dinput::record_size] = {};
        put32(bytes + 0, r.offset);
        put32(bytes + 4, r.data);
        put32(bytes + 8, r.time);
        put32(bytes + 12, r.sequence);
        cpu.write_linear(records + copied * object_size, bytes, object_size);
        if (!peek) device->events.pop_front();
        ++copied;
    }
    // The guest learns how many records were written through the same in/out count.
    cpu.write_linear32(in_out, copied);
    return hresult::ok;
}

uint32_t IDID_SetDataFormat(windows_process_t& process, uint32_t self, uint32_t format) {
    const live_handle_t<di_device_t> device = resolve_com<di_device_t>(process, self);
    if (!device) return hresult::invalid_arg;
    if (format == 0) return hresult::invalid_arg;
    uint8_t bytes[24];
    // DIDATAFORMAT: dwSize at 0, dwObjSize at 4, dwFlags at 8, dwDataSize at 12 and dwNumObjs at
    // 16.
    process.cpu->read_linear(bytes, format, sizeof bytes);
    if (get32(bytes + 4) != 16) return dinput::e_fail_format;
    // The layouts are fixed: only the format's size and object count are
    // compared, and the guest's object array is never read.
    const data_format_t& expected = formats[device->kind - 1];
    if (get32(bytes + 16) != expected.objects || get32(bytes + 12) != expected.size)
        fatal_report(process.machine, "%s", expected.message);
    return hresult::ok;
}

uint32_t IDID2_CreateEffect(windows_process_t& process, uint32_t self, uint32_t, uint32_t, uint32_t,
                            uint32_t) {
    // The resolution result is ignored; every call returns invalid_arg.
    resolve_com<di_device_t>(process, self);
    // No force feedback.
    return hresult::invalid_arg;
}

uint32_t IDID2_Poll(windows_process_t& process, uint32_t self) {
    const live_handle_t<di_device_t> device = resolve_com<di_device_t>(process, self);
    if (!device) return hresult::invalid_arg;
    // Only an acquired joystick is read. Any other device, or an unacquired joystick, succeeds
    // with no effect.
    if (device->kind != dinput::joystick || !device->acquired) return hresult::ok;
    host_joystick_state_t host;
    if (process.system && process.system->host) process.system->host->get_joystick(host);
    di_state_t state;
    state.buttons = host.buttons;
    for (int i = 0; i < 4; ++i)
        state.hats[i] = host.hats[i];
    for (int i = 0; i < 8; ++i)
        state.axes[i] = host.axes[i];
    // Changed buttons, axes and hats become records stamped with the current machine time.
    device->poll_joystick(state, now(process));
    return hresult::ok;
}

} // namespace windows
