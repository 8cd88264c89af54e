/* What the Direct3D scene programs share: a 640 x 480 x 16 flip chain with a
   16-bit z-buffer on its back buffer, a 64 x 64 checkerboard texture, and
   one fixed scene in two forms. In screen space (D3DTLVERTEX): a textured
   quad leaning away to the right, its depth running from 0.2 at its left
   edge to 0.8 at its right, and a Gouraud triangle at depth 0.5 in front of
   it, which the z-buffer hides where the quad is nearer (left of x = 320).
   In object space (D3DLVERTEX, drawn through SetTransform or ProcessVertices):
   a quad from z = 2 on its left to z = 4 on its right and a triangle at
   z = 3 before it, seen through a perspective projection (near 1, far 10). */
#ifndef D3D_SCENE_H
#define D3D_SCENE_H

#include "d3d_min.h"

typedef struct {
    float x, y, z, rhw;
    u32 color, specular;
    float tu, tv;
} tlvertex_t;

typedef struct {
    float x, y, z;
    u32 reserved, color, specular;
    float tu, tv;
} lvertex_t;

/* The quad (4 vertices) then the triangle (3). */
static const tlvertex_t scene_tl[7] = {
    {120, 80, 0.2f, 1, 0xFFFFFFFF, 0, 0, 0},  {520, 80, 0.8f, 1, 0xFFFFFFFF, 0, 1, 0},
    {120, 400, 0.2f, 1, 0xFFFFFFFF, 0, 0, 1}, {520, 400, 0.8f, 1, 0xFFFFFFFF, 0, 1, 1},
    {320, 40, 0.5f, 1, 0xFFFF0000, 0, 0, 0},  {600, 440, 0.5f, 1, 0xFF00FF00, 0, 0, 0},
    {40, 440, 0.5f, 1, 0xFF0000FF, 0, 0, 0},
};

static const lvertex_t scene_l[7] = {
    {-2, 1.5f, 2, 0, 0xFFFFFFFF, 0, 0, 0},     {2, 1.5f, 4, 0, 0xFFFFFFFF, 0, 1, 0},
    {-2, -1.5f, 2, 0, 0xFFFFFFFF, 0, 0, 1},    {2, -1.5f, 4, 0, 0xFFFFFFFF, 0, 1, 1},
    {0, 1.6f, 3, 0, 0xFFFF0000, 0, 0, 0},      {1.8f, -1.4f, 3, 0, 0xFF00FF00, 0, 0, 0},
    {-1.8f, -1.4f, 3, 0, 0xFF0000FF, 0, 0, 0},
};

/* The quad's two triangles, then the triangle's, as indices of the seven. */
static const u16 scene_indices[9] = {0, 1, 2, 2, 1, 3, 4, 5, 6};

/* Row vectors: x scaled by 0.75 for the 4:3 screen, w = z, and z mapped
   from [1, 10] to [0, 1] (Q = 10/9). */
static const float identity_matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
static const float projection_matrix[16] = {0.75f, 0, 0,         0, 0, 1, 0,          0,
                                            0,     0, 10.0f / 9, 1, 0, 0, -10.0f / 9, 0};

#define D3DPT_TRIANGLELIST 4
#define D3DVT_TLVERTEX 3
#define D3DRENDERSTATE_TEXTUREHANDLE 1
#define D3DRENDERSTATE_ZENABLE 7
#define D3DTRANSFORMSTATE_WORLD 1
#define D3DTRANSFORMSTATE_VIEW 2
#define D3DTRANSFORMSTATE_PROJECTION 3
#define D3DCLEAR_BOTH (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER)
#define SCENE_BACKGROUND 0x00203060
#define F_ONE 0x3F800000

typedef struct {
    com_t dd, primary, back, texture_surface, texture;
} display_t;

static void copy_bytes(void* to, const void* from, u32 n) {
    unsigned char* t = (unsigned char*)to;
    const unsigned char* f = (const unsigned char*)from;
    while (n--)
        *t++ = *f++;
}

/* The display at `bits` per pixel, the flip chain with its 16-bit z-buffer
   and the texture: 8 x 8 checks of yellow (FFE0h) and dark green (0320h). */
static void open_scene_display_at(display_t* s, u32 bits) {
    s->dd = 0;
    DirectDrawCreate(0, &s->dd, 0);
    CALL3(s->dd, dd_set_cooperative_level, make_game_window(), DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
    put_result("mode", CALL4(s->dd, dd_set_display_mode, 640, 480, bits));
    surface_desc_t d;
    zero(&d, sizeof d);
    d.size = DDSD_SIZE;
    d.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    d.caps[0] = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
    d.back_buffer_count = 1;
    s->primary = s->back = 0;
    put_result("primary", CALL4(s->dd, dd_create_surface, &d, &s->primary, 0));
    u32 back_caps[4] = {DDSCAPS_BACKBUFFER, 0, 0, 0};
    CALL3(s->primary, dds_get_attached_surface, back_caps, &s->back);
    com_t z = 0;
    zero(&d, sizeof d);
    d.size = DDSD_SIZE;
    d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.caps[0] = DDSCAPS_ZBUFFER;
    d.width = 640;
    d.height = 480;
    d.pf_size = 32;
    d.pf_flags = DDPF_ZBUFFER;
    d.pf_bits = 16;
    CALL4(s->dd, dd_create_surface, &d, &z, 0);
    put_result("attach-z", CALL2(s->back, dds_add_attached_surface, z));

    put_result("texture", make_surface(s->dd, &s->texture_surface, DDSCAPS_TEXTURE, 64, 64, 16));
    surface_desc_t td;
    unsigned char* p = lock_pixels(s->texture_surface, &td);
    for (u32 y = 0; y < 64; ++y) {
        u16* row = (u16*)(p + y * td.pitch);
        for (u32 x = 0; x < 64; ++x)
            row[x] = ((x >> 3) ^ (y >> 3)) & 1 ? 0x0320 : 0xFFE0;
    }
    CALL2(s->texture_surface, dds_unlock, 0);
    s->texture = 0;
    CALL3(s->texture_surface, dds_query_interface, &iid_direct3d_texture2, &s->texture);
}

static void open_scene_display(display_t* s) {
    open_scene_display_at(s, 16);
}

/* Flips the frame to the screen and takes messages one retrace at a time
   until the run ends. */
static void show_frame(display_t* s) {
    put_result("flip", CALL3(s->primary, dds_flip, 0, DDFLIP_WAIT));
    put("drawn\n");
    for (;;) {
        msg_t m;
        while (PeekMessageA(&m, 0, 0, 0, 1 /* PM_REMOVE */)) {
        }
        CALL3(s->dd, dd_wait_for_vertical_blank, 1, 0);
    }
}

/* What the render-state programs (d3d_scene_keys16.c, d3d_scene_keys32.c)
   share: the states they set, the corner quads and the lines of the bottom
   right corner, all as pre-transformed vertices. */
#define D3DPT_LINELIST 2
#define D3DPT_LINESTRIP 3
#define D3DPT_TRIANGLEFAN 6
#define D3DRENDERSTATE_ALPHATESTENABLE 15
#define D3DRENDERSTATE_SRCBLEND 19
#define D3DRENDERSTATE_DESTBLEND 20
#define D3DRENDERSTATE_ALPHAFUNC 25
#define D3DRENDERSTATE_ALPHABLENDENABLE 27
#define D3DRENDERSTATE_FOGENABLE 28
#define D3DRENDERSTATE_FOGCOLOR 34
#define D3DRENDERSTATE_FOGTABLESTART 36
#define D3DRENDERSTATE_FOGTABLEEND 37
#define D3DCMP_GREATER 5
#define D3DBLEND_SRCALPHA 5
#define D3DBLEND_INVSRCALPHA 6
#define F_10 0x41200000
#define F_20 0x41A00000

/* A quad as a fan from (x, y), size w x h, the corners' colours clockwise
   from the top left, at depth 0.5 and w = 1. */
static void quad(tlvertex_t* v, float x, float y, float w, float h, const u32 colour[4]) {
    static const float u[4] = {0, 1, 1, 0}, t[4] = {0, 0, 1, 1};
    for (u32 i = 0; i < 4; ++i) {
        v[i].x = x + u[i] * w;
        v[i].y = y + t[i] * h;
        v[i].z = 0.5f;
        v[i].rhw = 1;
        v[i].color = colour[i];
        v[i].specular = 0;
        v[i].tu = u[i] * 2;
        v[i].tv = t[i] * 2;
    }
}

static void line_vertex(tlvertex_t* v, float x, float y, u32 colour) {
    v->x = x;
    v->y = y;
    v->z = 0.25f;
    v->rhw = 1;
    v->color = colour;
    v->specular = 0;
    v->tu = v->tv = 0;
}

/* Twelve lines (24 vertices) from (480, 360) out to a ring of radius 100,
   half-transparent red at the centre and blue at the ring. */
static void ring_lines(tlvertex_t* v) {
    static const float ring[12][2] = {{100, 0},  {87, 50},   {50, 87},   {0, 100},  {-50, 87}, {-87, 50},
                                      {-100, 0}, {-87, -50}, {-50, -87}, {0, -100}, {50, -87}, {87, -50}};
    for (u32 i = 0; i < 12; ++i) {
        line_vertex(&v[2 * i], 480, 360, 0x80FF0000);
        line_vertex(&v[2 * i + 1], 480 + ring[i][0], 360 + ring[i][1], 0x800000FF);
    }
}

/* An opaque white square round the ring as a strip of 5 vertices. */
static void square_strip(tlvertex_t* v) {
    static const float square[5][2] = {{360, 250}, {600, 250}, {600, 470}, {360, 470}, {360, 250}};
    for (u32 i = 0; i < 5; ++i)
        line_vertex(&v[i], square[i][0], square[i][1], 0xFFFFFFFF);
}

#endif
