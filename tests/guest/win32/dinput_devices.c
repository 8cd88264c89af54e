/* DirectInput through win-run --input: a shown pop-up window covering the
   640 x 480 screen, activated by a click (its procedure answers
   WM_MOUSEACTIVATE with MA_ACTIVATE). The program enumerates the devices
   (once whole, once stopping at the first), makes the keyboard, the mouse
   and the joystick, sets their formats and cooperative levels, acquires
   them at 300 ms and then pumps messages. At 500 ms it reads the mouse once
   (taking the motion so far); at 1,000 ms it prints every buffered record
   of the three devices ("kb=", "mouse=", "joy=": offset data sequence and
   the time stamp), the joystick's state after a Poll and the keyboard's
   state, then releases everything. Results are "label=value" in upper-case
   hexadecimal. With the argument "guid-joystick" it asks for the device
   GUID_Joystick instead, which stops the machine. */
#include "dinput_min.h"
#include "user_guest.h"

u32 __stdcall DirectInputCreateA(u32 instance, u32 version, void** out, void* outer);
u32 __stdcall GetTickCount(void);
u32 __stdcall RegisterClassA(const wndclass_t* c);
u32 __stdcall CreateWindowExA(u32 extended_style, const char* class_name, const char* title, u32 style, int x,
                              int y, int width, int height, u32 parent, u32 menu, u32 instance, void* parameter);
u32 __stdcall DefWindowProcA(u32 window, u32 message, u32 wparam, u32 lparam);
int __stdcall PeekMessageA(msg_t* message, u32 window, u32 first, u32 last, u32 remove);
int __stdcall TranslateMessage(const msg_t* message);
u32 __stdcall DispatchMessageA(const msg_t* message);

#define WS_POPUP 0x80000000
#define WS_VISIBLE 0x10000000

typedef u32(__stdcall* create_device_t)(void*, const guid_t*, void**, void*);
typedef u32(__stdcall* enum_devices_t)(void*, u32, void*, void*, u32);
typedef u32(__stdcall* one_arg_t)(void*, void*);
typedef u32(__stdcall* two_args_t)(void*, u32, void*);
typedef u32(__stdcall* no_args_t)(void*);
typedef u32(__stdcall* device_data_t)(void*, u32, object_data_t*, u32*, u32);
typedef u32(__stdcall* cooperative_t)(void*, u32, u32);
typedef u32(__stdcall* query_t)(void*, const guid_t*, void**);

static void label(const char* name, u32 value) {
    put(name);
    put("=");
    put_hex(value);
    put("\n");
}

/* Answering WM_MOUSEACTIVATE with 1 (MA_ACTIVATE) lets a click activate the pop-up. Devices set to
   DISCL_FOREGROUND can be acquired only while their window is in the foreground. Every other
   message goes to DefWindowProcA. */
static u32 __stdcall procedure(u32 window, u32 message, u32 wparam, u32 lparam) {
    if (message == 0x21) return 1; /* WM_MOUSEACTIVATE: MA_ACTIVATE */
    return DefWindowProcA(window, message, wparam, lparam);
}

/* Waits until GetTickCount reaches the absolute tick `ms`, not a duration. On each turn it drains
   and dispatches every queued message, so the window keeps getting activation and input. If the
   tick is already past `ms`, it returns at once. */
static void pump_until(u32 ms) {
    msg_t m;
    while (GetTickCount() < ms) {
        while (PeekMessageA(&m, 0, 0, 0, 1)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
}

/* Instance GUID of the enumerated device whose type equals 0x204, later given to CreateDevice for
   the joystick. When several devices match, the last one offered stays. */
static guid_t joystick_instance;
/* Counts callback invocations; start resets it between the two enumerations. */
static u32 offered;

/* Enumeration callback that prints "device=SIZE TYPE name". It returns 1 to ask for the next
   device and 0 to stop. A non-null context therefore ends the enumeration after the first device
   offered. */
static u32 __stdcall offer(const device_instance_t* d, void* stop) {
    put("device=");
    put_hex(d->size);
    put(" ");
    put_hex(d->type);
    put(" ");
    put(d->instance_name);
    put("\n");
    if (d->type == 0x204) joystick_instance = d->instance;
    ++offered;
    return stop ? 0 : 1;
}

/* Reads up to 16 buffered records. Flags 0 removes them from the device's buffer. `count` goes in
   as the array's capacity and comes back as the number filled. An error code is printed, then the
   loop uses `count` as returned. The time stamp is printed in decimal and the other fields in
   hexadecimal. */
static void records(const char* name, void* device) {
    object_data_t data[16];
    u32 count = 16;
    u32 result = METHOD(device, DID_GET_DEVICE_DATA, device_data_t)(device, sizeof(object_data_t), data, &count, 0);
    if (result) label("data_error", result);
    for (u32 i = 0; i < count; ++i) {
        put(name);
        put("=");
        put_hex(data[i].offset);
        put(" ");
        put_hex(data[i].data);
        put(" ");
        put_hex(data[i].sequence);
        put(" ");
        put_dec(data[i].time);
        put("\n");
    }
}

/* Zero-filled static storage that is never written here. It is shared as the object-format array
   by all three SetDataFormat calls, and each call's `objects_count` decides how many 16-byte
   entries it covers. */
static unsigned char objects[256 * 16];

/* Builds a data format with 16-byte object entries, flags 0, `size` bytes of device state and
   `objects_count` entries. It then sets the cooperative level for `window` and prints both results
   as name_format and name_level. Both steps come before Acquire. */
static void prepare(const char* name, void* device, u32 objects_count, u32 size, u32 window, u32 level) {
    data_format_t format = {sizeof(data_format_t), 16, 0, size, objects_count, objects};
    put(name);
    put("_format=");
    put_hex(METHOD(device, DID_SET_DATA_FORMAT, one_arg_t)(device, &format));
    put("\n");
    put(name);
    put("_level=");
    put_hex(METHOD(device, DID_SET_COOPERATIVE_LEVEL, cooperative_t)(device, window, level));
    put("\n");
}

void start(void) {
    const char* line = GetCommandLineA();
    int stop_on_joystick_guid = 0;
    /* "guid-" anywhere in the command line turns the branch on, including inside the program's own
       path. The && chain stops at the first mismatch, so it never reads past the terminator. */
    for (const char* p = line; *p; ++p)
        if (p[0] == 'g' && p[1] == 'u' && p[2] == 'i' && p[3] == 'd' && p[4] == '-') stop_on_joystick_guid = 1;

    wndclass_t c = {0, (void*)procedure, 0, 0, 0x400000, 0, 0, 0, 0, "Game"};
    RegisterClassA(&c);
    /* This handle is the window given to every cooperative level below. */
    const u32 window = CreateWindowExA(0, "Game", "Game", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, 0, 0, 0x400000, 0);

    void* di = 0;
    label("create", DirectInputCreateA(0x400000, 0x500, &di, 0));
    /* The first enumeration uses type 0 and no context, so offer always continues and `offered`
       counts every device. */
    label("enum", METHOD(di, DI_ENUM_DEVICES, enum_devices_t)(di, 0, (void*)offer, 0, 0));
    label("offered", offered);
    offered = 0;
    /* The second call uses type filter 4 and context 1, so offer returns 0 after printing the
       first device. */
    label("enum_stop", METHOD(di, DI_ENUM_DEVICES, enum_devices_t)(di, 4, (void*)offer, (void*)1, 0));
    label("offered_stop", offered);

    /* If CreateDevice with GUID_Joystick ever returns, "not stopped" and exit code 1 report it. */
    if (stop_on_joystick_guid) {
        void* never = 0;
        METHOD(di, DI_CREATE_DEVICE, create_device_t)(di, &guid_joystick, &never, 0);
        put("not stopped\n");
        ExitProcess(1);
    }

    /* joy1 is the device as created. joy is its IDirectInputDevice2A from QueryInterface, which is
       needed for Poll at slot 25. Each holds its own reference and is released separately. */
    void *kb = 0, *mouse = 0, *joy1 = 0, *joy = 0;
    label("kb_device", METHOD(di, DI_CREATE_DEVICE, create_device_t)(di, &guid_sys_keyboard, &kb, 0));
    label("mouse_device", METHOD(di, DI_CREATE_DEVICE, create_device_t)(di, &guid_sys_mouse, &mouse, 0));
    label("joy_device", METHOD(di, DI_CREATE_DEVICE, create_device_t)(di, &joystick_instance, &joy1, 0));
    label("query", METHOD(joy1, DID_QUERY_INTERFACE, query_t)(joy1, &iid_direct_input_device2a, &joy));

    /* Only the size is set before GetCapabilities fills the rest. */
    device_caps_t caps = {sizeof caps};
    label("caps", METHOD(mouse, DID_GET_CAPABILITIES, one_arg_t)(mouse, &caps));
    label("caps_type", caps.type);
    label("caps_buttons", caps.buttons);
    /* A DIPROPDWORD header: 20 bytes in all, a 16-byte header, and object 0 with how 0 to address
       the whole device. GetProperty writes the buffer size into `data`. */
    prop_dword_t prop = {sizeof prop, 16, 0, 0, 0};
    label("buffer_get", METHOD(kb, DID_GET_PROPERTY, two_args_t)(kb, DIPROP_BUFFERSIZE, &prop));
    label("buffer_size", prop.data);

    /* Keyboard: 256 objects and 256 bytes of state. Mouse: 7 objects and 16 bytes (sizeof
       mouse_state_t: three ints plus four buttons). Joystick: 44 objects and 80 bytes (6 axes, 2
       sliders, 4 POVs, 32 buttons), set on joy, the Device2 interface. */
    prepare("kb", kb, 256, 256, window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    prepare("mouse", mouse, 7, 16, window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    prepare("joy", joy, 44, 80, window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);

    /* Messages are pumped up to tick 300 before Acquire, leaving time for the click that activates
       the foreground window. */
    pump_until(300);
    label("kb_acquire", METHOD(kb, DID_ACQUIRE, no_args_t)(kb));
    label("mouse_acquire", METHOD(mouse, DID_ACQUIRE, no_args_t)(mouse));
    label("joy_acquire", METHOD(joy, DID_ACQUIRE, no_args_t)(joy));
    pump_until(500);
    mouse_state_t ms;
    /* At tick 500 the mouse state takes the motion accumulated so far. The "early" read then
       drains the mouse buffer, so the later "mouse=" lines hold only records arriving after it. */
    label("mouse_state", METHOD(mouse, DID_GET_DEVICE_STATE, two_args_t)(mouse, sizeof ms, &ms));
    records("early", mouse);
    pump_until(1000);

    records("kb", kb);
    records("mouse", mouse);
    /* Poll comes before the joystick's records and state are read. */
    label("poll", METHOD(joy, DID2_POLL, no_args_t)(joy));
    records("joy", joy);
    joy_state_t js;
    label("joy_state", METHOD(joy, DID_GET_DEVICE_STATE, two_args_t)(joy, sizeof js, &js));
    label("joy_x", (u32)js.x);
    label("joy_y", (u32)js.y);
    label("joy_pov", js.povs[0]);
    label("joy_button1", js.buttons[1]);
    unsigned char keys[256];
    label("kb_state", METHOD(kb, DID_GET_DEVICE_STATE, two_args_t)(kb, sizeof keys, keys));
    /* The entry read for key_a is 0x1E in the 256-byte state. */
    label("key_a", keys[0x1E]);

    /* Only the keyboard is unacquired explicitly. Each device interface is released, both joystick
       interfaces included, and then the DirectInput object, whose printed result is its remaining
       reference count. */
    label("kb_unacquire", METHOD(kb, DID_UNACQUIRE, no_args_t)(kb));
    METHOD(kb, DID_RELEASE, no_args_t)(kb);
    METHOD(mouse, DID_RELEASE, no_args_t)(mouse);
    METHOD(joy, DID_RELEASE, no_args_t)(joy);
    METHOD(joy1, DID_RELEASE, no_args_t)(joy1);
    label("release", METHOD(di, DI_RELEASE, no_args_t)(di));
    ExitProcess(0);
}
