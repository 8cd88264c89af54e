/* The DirectInput, DirectMusic and DirectPlay layouts the test programs use:
   GUIDs, structures and vtable slots in their published order. A method is
   called through the object's vtable: METHOD(object, slot, type). */
#ifndef DINPUT_MIN_H
#define DINPUT_MIN_H

#include "k1_guest.h"

/* A 16-byte GUID: one 32-bit field, two 16-bit fields and eight bytes. It is passed by pointer and
   copied by value. */
typedef struct {
    u32 data1;
    u16 data2, data3;
    unsigned char data4[8];
} guid_t;

/* Reads the object's first word as its vtable pointer, takes entry `slot` and casts it to `type`.
   No this pointer is added, so every call repeats the object as its first argument. Slots 0 to 2
   are QueryInterface, AddRef and Release in every COM interface. */
#define METHOD(object, slot, type) ((type)((*(void***)(object))[slot]))

typedef u32(__stdcall* release_t)(void*);

/* IDirectInputA. */
#define DI_RELEASE 2
#define DI_CREATE_DEVICE 3
#define DI_ENUM_DEVICES 4
/* IDirectInputDeviceA and IDirectInputDevice2A. */
#define DID_QUERY_INTERFACE 0
#define DID_RELEASE 2
#define DID_GET_CAPABILITIES 3
#define DID_GET_PROPERTY 5
#define DID_SET_PROPERTY 6
#define DID_ACQUIRE 7
#define DID_UNACQUIRE 8
#define DID_GET_DEVICE_STATE 9
#define DID_GET_DEVICE_DATA 10
#define DID_SET_DATA_FORMAT 11
#define DID_SET_COOPERATIVE_LEVEL 13
#define DID2_POLL 25

/* DIDEVICEINSTANCEA; `size` must be set by whoever fills it, and enumeration prints it as
   received. */
typedef struct {
    u32 size;
    guid_t instance;
    guid_t product;
    u32 type;
    char instance_name[260];
    char product_name[260];
    guid_t ff_driver;
    u16 usage_page, usage;
} device_instance_t;

typedef struct {
    u32 size, flags, type, axes, buttons, povs, ff_period, ff_resolution, firmware, hardware, ff_driver;
} device_caps_t;

/* `object_size` is each entry's byte size, `data_size` is the state length that GetDeviceState is
   later given, and `objects` is the entry count. */
typedef struct {
    u32 size, object_size, flags, data_size, objects;
    void* object_formats;
} data_format_t;

/* One buffered record, whose size is the element size passed to GetDeviceData. */
typedef struct {
    u32 offset, data, time, sequence, app_data;
} object_data_t;

/* Mouse state: 16 bytes, as sizeof passes to GetDeviceState. */
typedef struct {
    int x, y, z;
    unsigned char buttons[4];
} mouse_state_t;

/* Joystick state: 24 bytes of axes, 8 of sliders, 16 of POVs and 32 of buttons, 80 in all. */
typedef struct {
    int x, y, z, rx, ry, rz;
    int sliders[2];
    u32 povs[4];
    unsigned char buttons[32];
} joy_state_t;

/* A 16-byte header (size, header_size, object, how) followed by the value. */
typedef struct {
    u32 size, header_size, object, how, data;
} prop_dword_t;

/* EXCLUSIVE and NONEXCLUSIVE are alternatives; either is combined with FOREGROUND. */
#define DISCL_EXCLUSIVE 1
#define DISCL_NONEXCLUSIVE 2
#define DISCL_FOREGROUND 4
#define DIPROP_BUFFERSIZE 1
#define DIPROP_AXISMODE 2
/* Makes GetDeviceData leave the records it returns in the buffer. */
#define DIGDD_PEEK 1

static const guid_t guid_sys_keyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
static const guid_t guid_sys_mouse = {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
static const guid_t guid_joystick = {0x6F1D2B70, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
static const guid_t iid_direct_input_device2a = {
    0x5944E682, 0xC92E, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

/* IDirectMusic, IDirectMusicBuffer, IDirectMusicPort, IDirectMusicLoader,
   IDirectMusicCollection. */
#define DM_CREATE_MUSIC_BUFFER 4
/* These slots count the three inherited IUnknown methods, so an interface's first own method sits
   at 3. */
#define DM_CREATE_PORT 5
#define DM_GET_DEFAULT_PORT 10
#define DM_SET_DIRECT_SOUND 11
#define DMB_FLUSH 3
#define DMB_PACK_STRUCTURED 5
#define DMP_PLAY_BUFFER 3
#define DMP_GET_LATENCY_CLOCK 8
#define DMP_ACTIVATE 15
#define DML_GET_OBJECT 3
#define DMC_GET_INSTRUMENT 3
/* Slot of the reference clock's GetTime. */
#define RC_GET_TIME 3

static const guid_t clsid_direct_music = {0x636B9F10, 0x0C7D, 0x11D1, {0x95, 0xB2, 0x00, 0x20, 0xAF, 0xDC, 0x74, 0x21}};
static const guid_t iid_direct_music = {0x6536115A, 0x7B2D, 0x11D2, {0xBA, 0x18, 0x00, 0x00, 0xF8, 0x75, 0xAC, 0x12}};
static const guid_t clsid_direct_music_loader = {
    0xD2AC2892, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
static const guid_t iid_direct_music_loader = {
    0x2FFAACA2, 0x5DCA, 0x11D2, {0xAF, 0xA6, 0x00, 0xAA, 0x00, 0x24, 0xD8, 0xB6}};
static const guid_t guid_default_gm_collection = {
    0xF17E8673, 0xC3B4, 0x11D1, {0x87, 0x0B, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
static const guid_t iid_direct_music_collection = {
    0xD2AC287C, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};

/* DirectPlay and the lobby. */
#define DP3_ENUM_CONNECTIONS 35
/* Lobby slots; QueryInterface and Release keep the IUnknown positions 0 and 2. */
#define DPL_QUERY_INTERFACE 0
#define DPL_RELEASE 2
#define DPL_GET_CONNECTION_SETTINGS 8

static const guid_t clsid_direct_play = {0xD1EB6D20, 0x8923, 0x11D0, {0x9D, 0x97, 0x00, 0xA0, 0xC9, 0x0A, 0x43, 0xCB}};
static const guid_t iid_direct_play3a = {0x133EFE40, 0x32DC, 0x11D0, {0x9C, 0xFB, 0x00, 0xA0, 0xC9, 0x0A, 0x43, 0xCB}};
static const guid_t iid_direct_play_lobby2a = {
    0x1BB4AF80, 0xA303, 0x11D0, {0x9C, 0x4F, 0x00, 0xA0, 0xC9, 0x05, 0x42, 0x5E}};

#endif
