/* The scene as a DirectX 7 program draws it from vertex buffers: the seven
   D3DLVERTEX records in a source buffer, transformed and clipped by
   ProcessVertices into a D3DTLVERTEX buffer through the device's matrices
   and viewport, then drawn with DrawIndexedPrimitiveVB: the quad from
   vertex 0 textured, the triangle from start vertex 4 (its indices 0, 1 and
   2 counting from there) untextured. */
#include "d3d_scene.h"

/* IDirect3DDevice7. */
enum { dev7_draw_indexed_primitive_vb = 32 };

static const u16 triangle_indices[3] = {0, 1, 2};

void start(void) {
    display_t s;
    open_scene_display(&s);
    com_t d3d7 = 0, dev = 0;
    put_result("direct3d7", CALL3(s.dd, dd_query_interface, &iid_direct3d7, &d3d7));
    put_result("device", CALL4(d3d7, d3d7_create_device, &iid_direct3d_rgb_device, s.back, &dev));
    viewport7_t v7 = {0, 0, 640, 480, F_0, F_ONE};
    put_result("viewport", CALL2(dev, dev7_set_viewport, &v7));
    put_result("zenable", CALL3(dev, dev7_set_render_state, D3DRENDERSTATE_ZENABLE, 1));
    put_label("transforms");
    put_hex(CALL3(dev, dev7_set_transform, D3DTRANSFORMSTATE_WORLD, identity_matrix));
    put(" ");
    put_hex(CALL3(dev, dev7_set_transform, D3DTRANSFORMSTATE_VIEW, identity_matrix));
    put(" ");
    put_hex(CALL3(dev, dev7_set_transform, D3DTRANSFORMSTATE_PROJECTION, projection_matrix));
    put("\n");

    vertex_buffer_desc_t sd = {16, D3DVBCAPS_DONOTCLIP, D3DFVF_LVERTEX, 7};
    vertex_buffer_desc_t dd = {16, 0, D3DFVF_TLVERTEX, 7};
    com_t source = 0, destination = 0;
    put_label("buffers");
    put_hex(CALL4(d3d7, d3d7_create_vertex_buffer, &sd, &source, 0));
    put(" ");
    put_hex(CALL4(d3d7, d3d7_create_vertex_buffer, &dd, &destination, 0));
    void* data = 0;
    u32 size = 0;
    put(" ");
    put_hex(CALL4(source, vb_lock, 0, &data, &size));
    copy_bytes(data, scene_l, sizeof scene_l);
    put(" ");
    put_hex(CALL1(source, vb_unlock));
    put(" ");
    put_hex(CALL8(destination, vb_process_vertices, D3DVOP_TRANSFORM | D3DVOP_CLIP, 0, 7, source, 0, dev, 0));
    put("\n");

    put_label("frame");
    put_hex(CALL1(dev, dev7_begin_scene));
    put(" ");
    put_hex(CALL7(dev, dev7_clear, 0, 0, D3DCLEAR_BOTH, SCENE_BACKGROUND, F_ONE, 0));
    put(" ");
    put_hex(CALL3(dev, dev7_set_texture, 0, s.texture_surface));
    put(" ");
    put_hex(CALL8(dev, dev7_draw_indexed_primitive_vb, D3DPT_TRIANGLELIST, destination, 0, 4, scene_indices,
                  6, 0));
    put(" ");
    put_hex(CALL3(dev, dev7_set_texture, 0, 0));
    put(" ");
    put_hex(CALL8(dev, dev7_draw_indexed_primitive_vb, D3DPT_TRIANGLELIST, destination, 4, 3,
                  triangle_indices, 3, 0));
    put(" ");
    put_hex(CALL1(dev, dev7_end_scene));
    put("\n");
    show_frame(&s);
}
