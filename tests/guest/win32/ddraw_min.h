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

/* IDirectDraw's surface and palette makers. */
enum { dd_create_palette = 5, dd_create_surface = 6 };

/* IDirectDrawSurface's vtable (IDirectDrawSurface7 begins the same way). */
enum {
    dds_query_interface = 0,
    dds_release = 2,
    dds_add_attached_surface = 3,
    dds_blt = 5,
    dds_blt_fast = 7,
    dds_delete_attached_surface = 8,
    dds_enum_attached_surfaces = 9,
    dds_flip = 11,
    dds_get_attached_surface = 12,
    dds_get_blt_status = 13,
    dds_get_caps = 14,
    dds_get_clipper = 15,
    dds_get_flip_status = 18,
    dds_get_pixel_format = 21,
    dds_get_surface_desc = 22,
    dds_is_lost = 24,
    dds_lock = 25,
    dds_restore = 27,
    dds_set_color_key = 29,
    dds_set_palette = 31,
    dds_unlock = 32
};

/* IDirectDrawPalette and IDirectDrawGammaControl. */
enum { ddp_release = 2, ddp_set_entries = 6 };
enum { ddgc_release = 2, ddgc_get_gamma_ramp = 3, ddgc_set_gamma_ramp = 4 };

static const guid_t iid_direct_draw_surface4 = {0x0B2B8630, 0xAD35, 0x11D0,
                                                {0x8E, 0xA6, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};
static const guid_t iid_direct_draw_gamma_control = {0x69C11C3E, 0xB46B, 0x11D1,
                                                     {0xAD, 0x7A, 0x00, 0xC0, 0x4F, 0xC2, 0x9B, 0x4E}};

#define DDSD_CAPS 0x1
#define DDSD_HEIGHT 0x2
#define DDSD_WIDTH 0x4
#define DDSD_PITCH 0x8
#define DDSD_BACKBUFFERCOUNT 0x20
#define DDSD_MIPMAPCOUNT 0x20000
#define DDSD_PIXELFORMAT 0x1000

#define DDSCAPS_BACKBUFFER 0x4
#define DDSCAPS_COMPLEX 0x8
#define DDSCAPS_FLIP 0x10
#define DDSCAPS_FRONTBUFFER 0x20
#define DDSCAPS_OFFSCREENPLAIN 0x40
#define DDSCAPS_PRIMARYSURFACE 0x200
#define DDSCAPS_TEXTURE 0x1000
#define DDSCAPS_ZBUFFER 0x20000
#define DDSCAPS_MIPMAP 0x400000

#define DDPF_PALETTEINDEXED8 0x20
#define DDPF_RGB 0x40
#define DDPF_ZBUFFER 0x400

#define DDBLT_COLORFILL 0x400
#define DDBLT_KEYSRC 0x8000
#define DDBLT_WAIT 0x1000000
#define DDFLIP_WAIT 0x1
#define DDCKEY_SRCBLT 0x8
#define DDLOCK_WAIT 0x1

#define DDERR_CANNOTATTACHSURFACE 0x8876000A
#define DDERR_INVALIDPIXELFORMAT 0x88760091
#define DDERR_INVALIDRECT 0x88760096
#define DDERR_NOCLIPPERATTACHED 0x887600CD
#define DDERR_SURFACELOST 0x887601C2
#define DDERR_INVALIDPARAMS 0x80070057
#define E_NOINTERFACE 0x80004002

/* DDSURFACEDESC2 by offset: the first 108 bytes are a DDSURFACEDESC. */
typedef struct {
    u32 size, flags, height, width, pitch, back_buffer_count, mipmap_count, alpha_depth, reserved, surface;
    u32 colour_keys[8];
    u32 pf_size, pf_flags, pf_four_cc, pf_bits, pf_red, pf_green, pf_blue, pf_alpha;
    u32 caps[4];
    u32 texture_stage;
} surface_desc_t;

typedef struct {
    int left, top, right, bottom;
} dd_rect_t;

/* DDBLTFX: dwSize, then dwROP at 8 and dwFillColor at 80. */
typedef struct {
    u32 size, fx, rop, rest[17], fill_colour, tail[4];
} blt_fx_t;

#endif
