/* The little of DirectX the DirectDraw test programs use, written for them:
   interface identifiers (as Microsoft publishes them), the vtable slots of
   IDirectDraw and its later versions in their published method order, the
   imports of ddraw.dll, dsound.dll and dplayx.dll, and the result codes. An
   interface pointer is the address of a block whose first dword is the
   vtable; a method is called with the pointer as its first argument. */
#ifndef DDRAW_MIN_H
#define DDRAW_MIN_H

#include "k1_guest.h"

typedef struct {
    u32 data1;
    u16 data2, data3;
    unsigned char data4[8];
} guid_t;

static const guid_t iid_direct_draw = {0x6C14DB80, 0xA733, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
static const guid_t iid_direct_draw2 = {0xB3A6F3E0, 0x2B43, 0x11CF, {0xA2, 0xDE, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};
static const guid_t iid_direct_draw4 = {0x9C59509A, 0x39BD, 0x11D1, {0x8C, 0x4A, 0x00, 0xC0, 0x4F, 0xD9, 0x30, 0xC5}};
static const guid_t iid_direct_draw7 = {0x15E65EC0, 0x3B9C, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};
static const guid_t iid_direct3d7 = {0xF5049E77, 0x4861, 0x11D2, {0xA4, 0x07, 0x00, 0xA0, 0xC9, 0x06, 0x29, 0xA8}};

/* IDirectDraw's vtable; IDirectDraw2 appends GetAvailableVidMem, and its
   SetDisplayMode takes a refresh rate and flags as well. */
enum {
    dd_query_interface = 0,
    dd_add_ref = 1,
    dd_release = 2,
    dd_enum_display_modes = 8,
    dd_flip_to_gdi_surface = 10,
    dd_get_caps = 11,
    dd_get_display_mode = 12,
    dd_get_monitor_frequency = 15,
    dd_get_vertical_blank_status = 17,
    dd_restore_display_mode = 19,
    dd_set_cooperative_level = 20,
    dd_set_display_mode = 21,
    dd_wait_for_vertical_blank = 22,
    dd2_get_available_vid_mem = 23
};

typedef void* com_t;
#define METHOD(object, slot) ((*(void***)(object))[slot])

typedef u32(__stdcall* method1_t)(com_t);
typedef u32(__stdcall* method2_t)(com_t, u32);
typedef u32(__stdcall* method3_t)(com_t, u32, u32);
typedef u32(__stdcall* method4_t)(com_t, u32, u32, u32);
typedef u32(__stdcall* method5_t)(com_t, u32, u32, u32, u32);
typedef u32(__stdcall* method6_t)(com_t, u32, u32, u32, u32, u32);

#define CALL1(o, slot) ((method1_t)METHOD(o, slot))(o)
#define CALL2(o, slot, a) ((method2_t)METHOD(o, slot))(o, (u32)(a))
#define CALL3(o, slot, a, b) ((method3_t)METHOD(o, slot))(o, (u32)(a), (u32)(b))
#define CALL4(o, slot, a, b, c) ((method4_t)METHOD(o, slot))(o, (u32)(a), (u32)(b), (u32)(c))
#define CALL5(o, slot, a, b, c, d) ((method5_t)METHOD(o, slot))(o, (u32)(a), (u32)(b), (u32)(c), (u32)(d))
#define CALL6(o, slot, a, b, c, d, e) \
    ((method6_t)METHOD(o, slot))(o, (u32)(a), (u32)(b), (u32)(c), (u32)(d), (u32)(e))

/* ddraw.dll, dsound.dll, dplayx.dll. */
u32 __stdcall DirectDrawCreate(const guid_t* driver, com_t* out, void* outer);
u32 __stdcall DirectDrawCreateEx(const guid_t* driver, com_t* out, const guid_t* iid, void* outer);
u32 __stdcall DirectDrawEnumerateA(void* callback, void* context);
u32 __stdcall DirectDrawEnumerateExA(void* callback, void* context, u32 flags);
u32 __stdcall DirectSoundEnumerateA(void* callback, void* context);
u32 __stdcall DirectSoundCreate(const guid_t* device, com_t* out, void* outer);
u32 __stdcall DirectPlayEnumerateA(void* callback, void* context);

#define DDSCL_FULLSCREEN 0x1
#define DDSCL_NORMAL 0x8
#define DDSCL_EXCLUSIVE 0x10

#define DD_OK 0
#define DDERR_INVALIDOBJECT 0x88760082
#define DDERR_NOEXCLUSIVEMODE 0x887600E1
#define DDERR_UNSUPPORTEDMODE 0x8876024E
#define E_INVALIDARG 0x80070057

/* DDSURFACEDESC: 108 bytes, read by offset. */
#define DDSD_SIZE 108

#endif
