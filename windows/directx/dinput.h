// DirectInput: the IDirectInput object, which enumerates and makes the three
// devices (the system keyboard, the system mouse and one joystick), and the
// devices, which answer immediate state and buffered DIDEVICEOBJECTDATA
// records in the published layouts.
//
// Keyboard and mouse input reach a device only through its window: the
// Windows machine hands every host key and each retrace's mouse reading to
// the devices linked to the active window (dinput_window_links_t, held by
// the machine's DirectX links). The joystick is read in Poll alone.
// Everything runs on the emulation thread.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "windows/core/com_objects.h"
#include "windows/core/handles.h"
#include "windows/core/win_constants/directx.h"

struct host_mouse_state_t;
struct host_joystick_state_t;

namespace windows {

class windows_process_t;
class windows_t;
class wnd_t;
class di_device_t;

namespace dinput {
inline constexpr uint8_t keyboard = 1;
inline constexpr uint8_t mouse = 2;
inline constexpr uint8_t joystick = 3;

inline constexpr uint32_t default_buffer_size = 32;

// SetDataFormat's answer to an object size other than 16.
inline constexpr uint32_t e_fail_format = 0x80000000;
} // namespace dinput

// A device's state in one layout for all three kinds: the button mask (bit i
// button i), four hat bytes (bit 0 up, 1 right, 2 down, 3 left) and eight
// axes; the mouse keeps its pointer as fractions of the screen in axes 0 and 1.
struct di_state_t {
    uint32_t buttons = 0;
    std::array<uint8_t, 4> hats{};
    std::array<float, 8> axes{};
};

// One buffered record, as DIDEVICEOBJECTDATA lays it out (uAppData 0).
struct di_record_t {
    uint32_t offset;
    uint32_t data;
    uint32_t time;
    uint32_t sequence;
};

// The joystick's reading of a host axis (-1 to 1): 0 to 65535, 32768 at rest.
uint32_t di_axis_value(float v);
// The POV value of a hat byte: hundredths of a degree clockwise from up,
// 65535 when centred or contradictory.
uint32_t di_pov_value(uint8_t hat);

class directinput_t : public comobj_t {
public:
    static constexpr uint8_t type_id = handle_type::directinput;
    static constexpr uint8_t category_id = handle_category::com;

    explicit directinput_t(handle_table_t* table) : comobj_t(table, type_id) {}
    void describe(qel::string_t& out, uint32_t value) const override;

    std::vector<live_handle_t<di_device_t>> devices;
};

class di_device_t : public comobj_t {
public:
    static constexpr uint8_t type_id = handle_type::di_device;
    static constexpr uint8_t category_id = handle_category::com;

    di_device_t(handle_table_t* table, uint8_t kind) : comobj_t(table, type_id), kind(kind) {}
    void describe(qel::string_t& out, uint32_t value) const override;
    // The guest's last pin went: the window's link goes when it names this
    // device, and the device leaves its DirectInput object's list.
    void on_close() override;

    // Appends a record, dropping the oldest when the queue is full; the
    // sequence number advances for every record offered.
    void queue_event(uint32_t offset, uint32_t data, uint32_t time);
    // The pointer's motion since the last reading (relative axes) or its
    // place (absolute axes) in pixels of a width x height screen, queued as
    // X and Y records; the two values.
    std::array<int32_t, 2> queue_mouse_motion(uint32_t time, uint32_t width, uint32_t height);
    // A new joystick state: records for every button, axis and hat that
    // changed, in that order.
    void poll_joystick(const di_state_t& state, uint32_t time);
    // The host's mouse as this device's current state; button changes become
    // records.
    void mouse_input(const host_mouse_state_t& host, uint32_t time);
    // Drops the oldest records until at most `size` remain.
    void trim(uint32_t size);

    // The machine whose window links feed the device.
    windows_t* machine = nullptr;
    live_handle_t<directinput_t> directinput;
    live_handle_t<wnd_t> window;
    uint8_t kind;
    uint8_t acquired = 0;
    uint8_t absolute_axes = 0;
    uint32_t buffer_size = dinput::default_buffer_size;
    uint32_t sequence = 0;
    uint32_t cooperative_flags = 0;
    di_state_t current;
    di_state_t previous;
    std::deque<di_record_t> events;
};

// Which DirectInput keyboard and mouse each window feeds, by window handle.
// The links are weak: each names a device by handle and serial, so a link
// to a device or window that has gone resolves to nothing.
class dinput_window_links_t {
public:
    // The device of that kind linked to the window, or null.
    di_device_t* find(const wnd_t& window, uint8_t kind) const;
    // The window's link of the device's kind now names `device`.
    void link(const wnd_t& window, const di_device_t& device);
    // The window's link of the device's kind goes, when it names `device`.
    void unlink(const wnd_t& window, const di_device_t& device);

private:
    struct target_t {
        uint32_t handle = 0;
        uint32_t serial = 0;
    };
    struct entry_t {
        uint32_t window_serial = 0;
        target_t keyboard;
        target_t mouse;
    };
    std::map<uint32_t, entry_t> entries;
};

// The links of the machine's DirectX objects (null when the machine's links
// are not the DirectX objects' own).
dinput_window_links_t* dinput_links(windows_t* machine);

// The machine's feeds, called through its DirectX links.
bool dinput_mouse_acquired(const dinput_window_links_t& links, const wnd_t& window);
bool dinput_mouse_relative(const dinput_window_links_t& links, const wnd_t& window);
void dinput_mouse_state(const dinput_window_links_t& links, const wnd_t& window,
                        const host_mouse_state_t& state, uint64_t time);
void dinput_keyboard_record(const dinput_window_links_t& links, const wnd_t& window, uint8_t scan,
                            uint8_t data, uint64_t time);

// dinput.dll's entry point: the IDirectInput object (the instance and the
// version are read, not used).
uint32_t DirectInputCreateA(windows_process_t& process, uint32_t instance, uint32_t version, uint32_t out);

// --- COM rows (their arguments after `this`) ---
uint32_t IDI_CreateDevice(windows_process_t& process, uint32_t self, uint32_t rguid, uint32_t out,
                          uint32_t outer);
uint32_t IDI_EnumDevices(windows_process_t& process, uint32_t self, uint32_t type, uint32_t callback,
                         uint32_t context, uint32_t flags);
uint32_t IDID_QueryInterface(windows_process_t& process, uint32_t self, uint32_t riid, uint32_t out);
uint32_t IDID_Release(windows_process_t& process, uint32_t self);
uint32_t IDID_GetCapabilities(windows_process_t& process, uint32_t self, uint32_t caps);
uint32_t IDID_GetProperty(windows_process_t& process, uint32_t self, uint32_t property, uint32_t header);
uint32_t IDID_SetProperty(windows_process_t& process, uint32_t self, uint32_t property, uint32_t header);
uint32_t IDID_Acquire(windows_process_t& process, uint32_t self);
uint32_t IDID_Unacquire(windows_process_t& process, uint32_t self);
uint32_t IDID_GetDeviceState(windows_process_t& process, uint32_t self, uint32_t size, uint32_t data);
uint32_t IDID_GetDeviceData(windows_process_t& process, uint32_t self, uint32_t object_size, uint32_t records,
                            uint32_t in_out, uint32_t flags);
uint32_t IDID_SetDataFormat(windows_process_t& process, uint32_t self, uint32_t format);
uint32_t IDID_SetCooperativeLevel(windows_process_t& process, uint32_t self, uint32_t window, uint32_t flags);
uint32_t IDID2_CreateEffect(windows_process_t& process, uint32_t self, uint32_t guid, uint32_t effect,
                            uint32_t out, uint32_t outer);
uint32_t IDID2_Poll(windows_process_t& process, uint32_t self);

} // namespace windows
