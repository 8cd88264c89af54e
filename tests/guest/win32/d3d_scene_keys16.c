/* A DirectX 5 program that draws with DrawPrimitive on an IDirect3DDevice2
   of a 640 x 480 x 16 back buffer, texturing through the texture handle
   render state, in four corners:
   - top left: the checkerboard modulated by red, green, blue and white
     corners, bilinear, perspective, z-buffered (LESSEQUAL, written), alpha
     test NOTEQUAL 0, dithered;
   - top right: the same with all four corners one orange;
   - bottom left: the top left's quad again with table fog on, all of it
     nearer (w = 1) than the fog start (10);
   - bottom right: texturing off, alpha test GREATER 0 and SRCALPHA /
     INVSRCALPHA blending: a list of half-transparent lines from a centre,
     one end red, the other blue, then an opaque white line strip. */
#include "d3d_scene.h"

/* IDirect3DDevice2. */
enum {
    dev2_add_viewport = 6,
    dev2_set_current_viewport = 13,
    dev2_draw_primitive = 29,
};
#define D3DRENDERSTATE_TEXTUREPERSPECTIVE 4
#define D3DRENDERSTATE_TEXTUREMAG 17
#define D3DRENDERSTATE_TEXTUREMIN 18
#define D3DRENDERSTATE_DITHERENABLE 26
#define D3DFILTER_LINEAR 2
#define D3DCMP_NOTEQUAL 6

static com_t dev;

static void put_state(u32 state, u32 value) {
    put(" ");
    put_hex(CALL3(dev, dev2_set_render_state, state, value));
}

static void put_draw(u32 type, tlvertex_t* v, u32 n) {
    put(" ");
    put_hex(CALL6(dev, dev2_draw_primitive, type, D3DVT_TLVERTEX, v, n, 0));
}

void start(void) {
    display_t s;
    open_scene_display(&s);
    com_t d3d2 = 0, vp = 0;
    dev = 0;
    put_result("direct3d2", CALL3(s.dd, dd_query_interface, &iid_direct3d2, &d3d2));
    put_result("device", CALL4(d3d2, d3d2_create_device, &iid_direct3d_rgb_device, s.back, &dev));
    put_result("viewport", CALL3(d3d2, d3d2_create_viewport, &vp, 0));
    viewport2_t v2 = {44, 0, 0, 640, 480, {0, 0, 0, 0}, F_0, F_ONE};
    put_result("set-viewport2", CALL2(vp, vp_set_viewport2, &v2));
    put_result("add-viewport", CALL2(dev, dev2_add_viewport, vp));
    put_result("current-viewport", CALL2(dev, dev2_set_current_viewport, vp));
    u32 handle = 0;
    put_result("texture-handle", CALL3(s.texture, tex2_get_handle, dev, &handle));

    static const u32 gouraud[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    static const u32 orange[4] = {0xFFFFA040, 0xFFFFA040, 0xFFFFA040, 0xFFFFA040};
    tlvertex_t v[24];

    const u32 whole[4] = {0, 0, 640, 480};
    put_label("frame");
    put_hex(CALL1(dev, dev2_begin_scene));
    put(" ");
    put_hex(CALL7(vp, vp_clear2, 1, whole, D3DCLEAR_BOTH, SCENE_BACKGROUND, F_ONE, 0));
    put_state(D3DRENDERSTATE_TEXTUREHANDLE, handle);
    put_state(D3DRENDERSTATE_ZENABLE, 1);
    put_state(D3DRENDERSTATE_TEXTUREPERSPECTIVE, 1);
    put_state(D3DRENDERSTATE_TEXTUREMAG, D3DFILTER_LINEAR);
    put_state(D3DRENDERSTATE_TEXTUREMIN, D3DFILTER_LINEAR);
    put_state(D3DRENDERSTATE_DITHERENABLE, 1);
    put_state(D3DRENDERSTATE_ALPHATESTENABLE, 1);
    put_state(D3DRENDERSTATE_ALPHAFUNC, D3DCMP_NOTEQUAL);
    quad(v, 20, 20, 280, 200, gouraud);
    put_draw(D3DPT_TRIANGLEFAN, v, 4);
    quad(v, 340, 20, 280, 200, orange);
    put_draw(D3DPT_TRIANGLEFAN, v, 4);
    put_state(D3DRENDERSTATE_FOGENABLE, 1);
    put_state(D3DRENDERSTATE_FOGCOLOR, 0x00808080);
    put_state(D3DRENDERSTATE_FOGTABLESTART, F_10);
    put_state(D3DRENDERSTATE_FOGTABLEEND, F_20);
    quad(v, 20, 260, 280, 200, gouraud);
    put_draw(D3DPT_TRIANGLEFAN, v, 4);
    put_state(D3DRENDERSTATE_FOGENABLE, 0);

    put_state(D3DRENDERSTATE_TEXTUREHANDLE, 0);
    put_state(D3DRENDERSTATE_ALPHAFUNC, D3DCMP_GREATER);
    put_state(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
    put_state(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
    put_state(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
    ring_lines(v);
    put_draw(D3DPT_LINELIST, v, 24);
    square_strip(v);
    put_draw(D3DPT_LINESTRIP, v, 5);
    put(" ");
    put_hex(CALL1(dev, dev2_end_scene));
    put("\n");
    show_frame(&s);
}
