/* The scene as a DirectX 6 program draws it with DrawIndexedPrimitive,
   D3DLVERTEX records and its own transforms: an IDirect3DDevice3 on the
   back buffer, world and view matrices of identity and a perspective
   projection, z-buffering on; the quad's six indices textured, then the
   triangle's three untextured, each call over all seven vertices. */
#include "d3d_scene.h"

/* IDirect3DDevice3. */
enum {
    dev3_set_render_state = 22,
    dev3_set_transform = 25,
    dev3_draw_indexed_primitive = 29,
    dev3_set_texture = 38
};

void start(void) {
    display_t s;
    open_scene_display(&s);
    com_t d3d3 = 0, dev = 0, vp = 0;
    put_result("direct3d3", CALL3(s.dd, dd_query_interface, &iid_direct3d3, &d3d3));
    put_result("device", CALL5(d3d3, d3d3_create_device, &iid_direct3d_rgb_device, s.back, &dev, 0));
    put_result("viewport", CALL3(d3d3, d3d3_create_viewport, &vp, 0));
    viewport2_t v2 = {44, 0, 0, 640, 480, {0, 0, 0, 0}, F_0, F_ONE};
    put_result("set-viewport2", CALL2(vp, vp_set_viewport2, &v2));
    put_result("add-viewport", CALL2(dev, dev3_add_viewport, vp));
    put_result("current-viewport", CALL2(dev, dev3_set_current_viewport, vp));
    put_result("zenable", CALL3(dev, dev3_set_render_state, D3DRENDERSTATE_ZENABLE, 1));
    put_label("transforms");
    put_hex(CALL3(dev, dev3_set_transform, D3DTRANSFORMSTATE_WORLD, identity_matrix));
    put(" ");
    put_hex(CALL3(dev, dev3_set_transform, D3DTRANSFORMSTATE_VIEW, identity_matrix));
    put(" ");
    put_hex(CALL3(dev, dev3_set_transform, D3DTRANSFORMSTATE_PROJECTION, projection_matrix));
    put("\n");

    const u32 whole[4] = {0, 0, 640, 480};
    put_label("frame");
    put_hex(CALL1(dev, dev3_begin_scene));
    put(" ");
    put_hex(CALL7(vp, vp_clear2, 1, whole, D3DCLEAR_BOTH, SCENE_BACKGROUND, F_ONE, 0));
    put(" ");
    put_hex(CALL3(dev, dev3_set_texture, 0, s.texture));
    put(" ");
    put_hex(CALL8(dev, dev3_draw_indexed_primitive, D3DPT_TRIANGLELIST, D3DFVF_LVERTEX, scene_l, 7,
                  scene_indices, 6, 0));
    put(" ");
    put_hex(CALL3(dev, dev3_set_texture, 0, 0));
    put(" ");
    put_hex(CALL8(dev, dev3_draw_indexed_primitive, D3DPT_TRIANGLELIST, D3DFVF_LVERTEX, scene_l, 7,
                  &scene_indices[6], 3, 0));
    put(" ");
    put_hex(CALL1(dev, dev3_end_scene));
    put("\n");
    show_frame(&s);
}
