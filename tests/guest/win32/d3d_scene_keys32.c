/* A DirectX 6 program that draws with DrawPrimitive on an IDirect3DDevice3
   of a 640 x 480 x 32 back buffer, with stage 0 modulating colour and alpha
   through a bilinear filter, alpha test GREATER 0 and SRCALPHA /
   INVSRCALPHA blending, in four corners:
   - top left: the checkerboard under red, green, blue and white corners,
     three quarters opaque, z-buffered (LESSEQUAL, written);
   - top right: the same with all four corners one orange;
   - bottom left: the top left's quad again with table fog on, all of it
     nearer (w = 1) than the fog start (10), and over its lower half an
     orange quad with fog on and the z-buffer not written;
   - bottom right: texturing off, a list of lines from a centre, one end red
     and the other blue, then a white line strip without z writes; then
     blending and the alpha test off and five-word vertices (D3DFVF_XYZRHW |
     D3DFVF_DIFFUSE): a green and yellow cross and a cyan frame. */
#include "d3d_scene.h"

/* IDirect3DDevice3. */
enum {
    dev3_set_render_state = 22,
    dev3_draw_primitive = 28,
    dev3_set_texture = 38,
    dev3_set_stage_state = 40
};
#define D3DRENDERSTATE_ZWRITEENABLE 14
#define D3DTSS_ALPHAOP 4
#define D3DTSS_ALPHAARG1 5
#define D3DTSS_ALPHAARG2 6
#define D3DTSS_MAGFILTER 16
#define D3DTSS_MINFILTER 17
#define D3DTOP_MODULATE 4
#define D3DTA_CURRENT 1
#define D3DTA_TEXTURE 2
#define D3DTFG_LINEAR 2
#define D3DTFN_LINEAR 2
#define D3DFVF_XYZRHW_DIFFUSE 0x44

static com_t dev;

typedef struct {
    float x, y, z, rhw;
    u32 color;
} colour_vertex_t;

static void put_state(u32 state, u32 value) {
    put(" ");
    put_hex(CALL3(dev, dev3_set_render_state, state, value));
}

static void put_stage(u32 state, u32 value) {
    put(" ");
    put_hex(CALL4(dev, dev3_set_stage_state, 0, state, value));
}

static void put_draw(u32 type, u32 format, void* v, u32 n) {
    put(" ");
    put_hex(CALL6(dev, dev3_draw_primitive, type, format, v, n, 0));
}

static void colour_vertex(colour_vertex_t* v, float x, float y, u32 colour) {
    v->x = x;
    v->y = y;
    v->z = 0.25f;
    v->rhw = 1;
    v->color = colour;
}

void start(void) {
    display_t s;
    open_scene_display_at(&s, 32);
    com_t d3d3 = 0, vp = 0;
    dev = 0;
    put_result("direct3d3", CALL3(s.dd, dd_query_interface, &iid_direct3d3, &d3d3));
    put_result("device", CALL5(d3d3, d3d3_create_device, &iid_direct3d_rgb_device, s.back, &dev, 0));
    put_result("viewport", CALL3(d3d3, d3d3_create_viewport, &vp, 0));
    viewport2_t v2 = {44, 0, 0, 640, 480, {0, 0, 0, 0}, F_0, F_ONE};
    put_result("set-viewport2", CALL2(vp, vp_set_viewport2, &v2));
    put_result("add-viewport", CALL2(dev, dev3_add_viewport, vp));
    put_result("current-viewport", CALL2(dev, dev3_set_current_viewport, vp));

    static const u32 gouraud[4] = {0xC0FF0000, 0xC000FF00, 0xC00000FF, 0xC0FFFFFF};
    static const u32 orange[4] = {0xC0FFA040, 0xC0FFA040, 0xC0FFA040, 0xC0FFA040};
    tlvertex_t v[24];
    colour_vertex_t c[8];

    const u32 whole[4] = {0, 0, 640, 480};
    put_label("frame");
    put_hex(CALL1(dev, dev3_begin_scene));
    put(" ");
    put_hex(CALL7(vp, vp_clear2, 1, whole, D3DCLEAR_BOTH, SCENE_BACKGROUND, F_ONE, 0));
    put(" ");
    put_hex(CALL3(dev, dev3_set_texture, 0, s.texture));
    put_stage(D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    put_stage(D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    put_stage(D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    put_stage(D3DTSS_MAGFILTER, D3DTFG_LINEAR);
    put_stage(D3DTSS_MINFILTER, D3DTFN_LINEAR);
    put_state(D3DRENDERSTATE_ZENABLE, 1);
    put_state(D3DRENDERSTATE_ALPHATESTENABLE, 1);
    put_state(D3DRENDERSTATE_ALPHAFUNC, D3DCMP_GREATER);
    put_state(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
    put_state(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
    put_state(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
    quad(v, 20, 20, 280, 200, gouraud);
    put_draw(D3DPT_TRIANGLEFAN, D3DFVF_TLVERTEX, v, 4);
    quad(v, 340, 20, 280, 200, orange);
    put_draw(D3DPT_TRIANGLEFAN, D3DFVF_TLVERTEX, v, 4);
    put_state(D3DRENDERSTATE_FOGENABLE, 1);
    put_state(D3DRENDERSTATE_FOGCOLOR, 0x00808080);
    put_state(D3DRENDERSTATE_FOGTABLESTART, F_10);
    put_state(D3DRENDERSTATE_FOGTABLEEND, F_20);
    quad(v, 20, 260, 280, 200, gouraud);
    put_draw(D3DPT_TRIANGLEFAN, D3DFVF_TLVERTEX, v, 4);
    put_state(D3DRENDERSTATE_ZWRITEENABLE, 0);
    quad(v, 60, 380, 200, 60, orange);
    put_draw(D3DPT_TRIANGLEFAN, D3DFVF_TLVERTEX, v, 4);
    put_state(D3DRENDERSTATE_FOGENABLE, 0);
    put_state(D3DRENDERSTATE_ZWRITEENABLE, 1);

    put(" ");
    put_hex(CALL3(dev, dev3_set_texture, 0, 0));
    ring_lines(v);
    put_draw(D3DPT_LINELIST, D3DFVF_TLVERTEX, v, 24);
    put_state(D3DRENDERSTATE_ZWRITEENABLE, 0);
    square_strip(v);
    put_draw(D3DPT_LINESTRIP, D3DFVF_TLVERTEX, v, 5);
    put_state(D3DRENDERSTATE_ZWRITEENABLE, 1);

    put_state(D3DRENDERSTATE_ALPHATESTENABLE, 0);
    put_state(D3DRENDERSTATE_ALPHABLENDENABLE, 0);
    colour_vertex(&c[0], 380, 360, 0xFF00FF00);
    colour_vertex(&c[1], 580, 360, 0xFFFFFF00);
    colour_vertex(&c[2], 480, 260, 0xFF00FF00);
    colour_vertex(&c[3], 480, 460, 0xFFFFFF00);
    put_draw(D3DPT_LINELIST, D3DFVF_XYZRHW_DIFFUSE, c, 4);
    static const float frame[5][2] = {{370, 260}, {590, 260}, {590, 460}, {370, 460}, {370, 260}};
    for (u32 i = 0; i < 5; ++i)
        colour_vertex(&c[i], frame[i][0], frame[i][1], 0xFF00FFFF);
    put_draw(D3DPT_LINESTRIP, D3DFVF_XYZRHW_DIFFUSE, c, 5);
    put(" ");
    put_hex(CALL1(dev, dev3_end_scene));
    put("\n");
    show_frame(&s);
}
