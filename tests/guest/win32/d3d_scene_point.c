/* Point sampling as a DirectX 6 program sees it: a 4 x 4 texture of sixteen
   colours drawn with DrawPrimitive on two 16 x 16 quads (four pixels a
   texel), the texel colour selected as it is (COLOROP SELECTARG1), then
   the back buffer read through Lock. The first quad runs u and v from 0 to
   1, the second from -0.5 to 0.5 (wrapping). Each quad's pixels are printed
   as "quadN-rowY=v0 ... v15" (hexadecimal). */
#include "d3d_scene.h"

/* IDirect3DDevice3. */
enum {
    dev3_set_render_state = 22,
    dev3_draw_primitive = 28,
    dev3_set_texture = 38,
    dev3_set_texture_stage_state = 40
};
#define D3DTSS_COLOROP 1
#define D3DTOP_SELECTARG1 2

static const u16 texels[16] = {0xF800, 0x07E0, 0x001F, 0xFFE0, 0xF81F, 0x07FF, 0x8000, 0x0400,
                               0x0010, 0x8410, 0xFFFF, 0x4208, 0xC618, 0x2104, 0xA514, 0x6318};

/* The quad of 16 x 16 pixels at (x, y) as a fan, u and v from `low` to
   `low` + 1. */
static void point_quad(tlvertex_t* v, float x, float y, float low) {
    static const float corner_u[4] = {0, 1, 1, 0}, corner_v[4] = {0, 0, 1, 1};
    for (u32 i = 0; i < 4; ++i) {
        v[i].x = x + 16 * corner_u[i];
        v[i].y = y + 16 * corner_v[i];
        v[i].z = 0.5f;
        v[i].rhw = 1;
        v[i].color = 0xFFFFFFFF;
        v[i].specular = 0;
        v[i].tu = low + corner_u[i];
        v[i].tv = low + corner_v[i];
    }
}

static void print_quad(const char* name, const unsigned char* pixels, u32 pitch, u32 x0, u32 y0) {
    for (u32 y = 0; y < 16; ++y) {
        put(name);
        put("-row");
        put_dec(y);
        put("=");
        const u16* row = (const u16*)(pixels + (y0 + y) * pitch) + x0;
        for (u32 x = 0; x < 16; ++x) {
            if (x) put(" ");
            put_hex(row[x]);
        }
        put("\n");
    }
}

void start(void) {
    display_t s;
    open_scene_display(&s);
    com_t small = 0, texture = 0;
    put_result("small-texture", make_surface(s.dd, &small, DDSCAPS_TEXTURE, 4, 4, 16));
    surface_desc_t td;
    unsigned char* p = lock_pixels(small, &td);
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x) ((u16*)(p + y * td.pitch))[x] = texels[y * 4 + x];
    CALL2(small, dds_unlock, 0);
    CALL3(small, dds_query_interface, &iid_direct3d_texture2, &texture);

    com_t d3d3 = 0, dev = 0, vp = 0;
    CALL3(s.dd, dd_query_interface, &iid_direct3d3, &d3d3);
    put_result("device", CALL5(d3d3, d3d3_create_device, &iid_direct3d_rgb_device, s.back, &dev, 0));
    CALL3(d3d3, d3d3_create_viewport, &vp, 0);
    viewport2_t v2 = {44, 0, 0, 640, 480, {0, 0, 0, 0}, F_0, F_ONE};
    CALL2(vp, vp_set_viewport2, &v2);
    CALL2(dev, dev3_add_viewport, vp);
    CALL2(dev, dev3_set_current_viewport, vp);

    tlvertex_t first[4], second[4];
    point_quad(first, 100, 100, 0);
    point_quad(second, 200, 100, -0.5f);
    const u32 whole[4] = {0, 0, 640, 480};
    put_label("frame");
    put_hex(CALL1(dev, dev3_begin_scene));
    put(" ");
    put_hex(CALL7(vp, vp_clear2, 1, whole, D3DCLEAR_BOTH, SCENE_BACKGROUND, F_ONE, 0));
    put(" ");
    put_hex(CALL3(dev, dev3_set_texture, 0, texture));
    put(" ");
    put_hex(CALL4(dev, dev3_set_texture_stage_state, 0, D3DTSS_COLOROP, D3DTOP_SELECTARG1));
    put(" ");
    put_hex(CALL6(dev, dev3_draw_primitive, D3DPT_TRIANGLEFAN, D3DFVF_TLVERTEX, first, 4, 0));
    put(" ");
    put_hex(CALL6(dev, dev3_draw_primitive, D3DPT_TRIANGLEFAN, D3DFVF_TLVERTEX, second, 4, 0));
    put(" ");
    put_hex(CALL1(dev, dev3_end_scene));
    put("\n");

    surface_desc_t bd;
    const unsigned char* back = lock_pixels(s.back, &bd);
    print_quad("quad1", back, bd.pitch, 100, 100);
    print_quad("quad2", back, bd.pitch, 200, 100);
    CALL2(s.back, dds_unlock, 0);
    show_frame(&s);
}
