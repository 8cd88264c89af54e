/* The little of Direct3D the Direct3D test programs use, written for them:
   interface identifiers as Microsoft publishes them, the vtable slots of the
   interfaces in their published method order, the structures by field, and
   the result codes. Floats travel as their bit patterns (the programs link
   no floating-point runtime). */
#ifndef D3D_MIN_H
#define D3D_MIN_H

#include "ddraw_game.h"

/* The device GUIDs further down are handed straight to the runtime; iid_direct3d_rgb_device goes
   to CreateDevice in both DrawPrimitive programs. */
static const guid_t iid_direct3d = {
    0x3BBA0080, 0x2421, 0x11CF, {0xA3, 0x1A, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};
static const guid_t iid_direct3d2 = {
    0x6AAE1EC1, 0x662A, 0x11D0, {0x88, 0x9D, 0x00, 0xAA, 0x00, 0xBB, 0xB7, 0x6A}};
static const guid_t iid_direct3d3 = {
    0xBB223240, 0xE72B, 0x11D0, {0xA9, 0xB4, 0x00, 0xAA, 0x00, 0xC0, 0x99, 0x3E}};
static const guid_t iid_direct3d_rgb_device = {
    0xA4665C60, 0x2673, 0x11CF, {0xA3, 0x1A, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};
static const guid_t iid_direct3d_hal_device = {
    0x84E63DE0, 0x46AA, 0x11CF, {0x81, 0x6F, 0x00, 0x00, 0xC0, 0x20, 0x15, 0x6E}};
static const guid_t iid_direct3d_texture2 = {
    0x93281502, 0x8CF8, 0x11D0, {0x89, 0xAB, 0x00, 0xA0, 0xC9, 0x05, 0x41, 0x29}};

/* IDirect3D, IDirect3D2, IDirect3D3 and IDirect3D7. */
enum { d3d_enum_devices = 3, d3d1_enum_devices = 4 };
/* Slots are vtable indices counted from 0, so 0 to 2 are QueryInterface, AddRef and Release, which
   is why every release constant here is 2. */
enum { d3d2_create_material = 5, d3d2_create_viewport = 6, d3d2_create_device = 8 };
enum { d3d3_create_viewport = 6, d3d3_create_device = 8, d3d3_enum_zbuffer_formats = 10 };
enum {
    d3d7_enum_devices = 3,
    d3d7_create_device = 4,
    d3d7_create_vertex_buffer = 5,
    d3d7_enum_zbuffer_formats = 6
};

/* IDirect3DDevice2 and IDirect3DDevice3. */
enum {
    dev2_release = 2,
    dev2_enum_texture_formats = 9,
    dev2_begin_scene = 10,
    dev2_end_scene = 11,
    dev2_get_render_state = 22,
    dev2_set_render_state = 23
};
enum { dev3_add_viewport = 5, dev3_begin_scene = 9, dev3_end_scene = 10, dev3_set_current_viewport = 12 };

/* IDirect3DDevice7. */
enum {
    dev7_release = 2,
    dev7_get_caps = 3,
    dev7_enum_texture_formats = 4,
    dev7_begin_scene = 5,
    dev7_end_scene = 6,
    dev7_clear = 10,
    dev7_set_transform = 11,
    dev7_get_transform = 12,
    dev7_set_viewport = 13,
    dev7_set_render_state = 20,
    dev7_get_render_state = 21,
    dev7_set_texture = 35,
    dev7_set_texture_stage_state = 37,
    dev7_set_clip_plane = 46,
    dev7_get_info = 48
};

/* IDirect3DViewport3, IDirect3DMaterial2, IDirect3DVertexBuffer7 and
   IDirect3DTexture2. */
enum { vp_release = 2, vp_set_viewport = 5, vp_set_background = 8, vp_set_viewport2 = 17, vp_clear2 = 20 };
enum { mat2_release = 2, mat2_set_material = 3, mat2_get_handle = 5 };
enum { vb_release = 2, vb_lock = 3, vb_unlock = 4, vb_process_vertices = 5 };
enum { tex2_release = 2, tex2_get_handle = 3, tex2_load = 5 };

/* Every argument is cast to a 32-bit word, so pointers, handles and float bit patterns all travel
   the same way, with the object as the first argument of a __stdcall method. */
typedef u32(__stdcall* method7_t)(com_t, u32, u32, u32, u32, u32, u32);
typedef u32(__stdcall* method8_t)(com_t, u32, u32, u32, u32, u32, u32, u32);
/* vp_clear2 uses all six words: the rectangle count, the rectangles, the flags, the colour, the z
   value as a float pattern and the stencil value. */
#define CALL7(o, slot, a, b, c, d, e, f)                                                                     \
    ((method7_t)METHOD(o, slot))(o, (u32)(a), (u32)(b), (u32)(c), (u32)(d), (u32)(e), (u32)(f))
#define CALL8(o, slot, a, b, c, d, e, f, g)                                                                  \
    ((method8_t)METHOD(o, slot))(o, (u32)(a), (u32)(b), (u32)(c), (u32)(d), (u32)(e), (u32)(f), (u32)(g))

/* D3DVIEWPORT2: dwSize, dwX, dwY, dwWidth, dwHeight, the clip volume, dvMinZ, dvMaxZ. */
typedef struct {
    /* size is the structure's byte count: eleven words, hence the 44 the programs put first. */
    u32 size, x, y, width, height, clip[4], min_z, max_z;
} viewport2_t;

/* D3DVIEWPORT7. */
typedef struct {
    /* Unlike viewport2_t, this layout starts with no size word. */
    u32 x, y, width, height, min_z, max_z;
} viewport7_t;

/* D3DVERTEXBUFFERDESC. */
typedef struct {
    u32 size, caps, fvf, count;
} vertex_buffer_desc_t;

#define D3DVBCAPS_DONOTCLIP 0x1
/* 0x1C4 is XYZRHW (0x4), DIFFUSE (0x40), SPECULAR (0x80) and one texture set (0x100), which
   matches tlvertex_t field by field; the 0x44 format drops the last two. */
#define D3DFVF_TLVERTEX 0x1C4
#define D3DFVF_LVERTEX 0x1E2
#define D3DVOP_TRANSFORM 0x1
#define D3DVOP_CLIP 0x4
#define D3DCLEAR_TARGET 0x1
#define D3DCLEAR_ZBUFFER 0x2
#define DDSCAPS_3DDEVICE 0x2000
#define DDSCL_FPUPRESERVE 0x1000

#define D3DERR_SCENE_IN_SCENE 0x887602F8
#define D3DERR_SCENE_NOT_IN_SCENE 0x887602F9
#define E_OUTOFMEMORY 0x8007000E

/* Float bit patterns. */
#define F_0 0x00000000
/* Single-precision patterns: 1.0 has exponent field 127 and no mantissa, giving 0x3F800000, and
   0.5 has exponent 126, giving 0x3F000000. */
#define F_1 0x3F800000
#define F_HALF 0x3F000000
#define F_QUARTER 0x3E800000
#define F_THREE_QUARTERS 0x3F400000
#define F_MINUS_2 0xC0000000

/* fnstcw stores only the 16-bit x87 control word, so the result's upper half is always zero. */
static u32 read_fpu_control(void) {
    unsigned short cw = 0;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    return cw;
}

/* Only the low 16 bits of value reach fldcw; anything above them is dropped by the cast. */
static void write_fpu_control(u32 value) {
    unsigned short cw = (unsigned short)value;
    __asm__ volatile("fldcw %0" : : "m"(cw));
}

/* Stops at the first differing byte and returns 0; when n is zero nothing is read and the result
   is 1. */
static int same_bytes(const void* a, const void* b, u32 n) {
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    while (n--)
        if (*x++ != *y++) return 0;
    return 1;
}

#endif
