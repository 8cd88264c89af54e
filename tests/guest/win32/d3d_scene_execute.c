/* The scene as a DirectX 5 program draws it through an execute buffer: the
   IDirect3DDevice of the back buffer (found by enumerating the devices), a
   viewport added to it, and one buffer holding the seven D3DTLVERTEX
   records, a copy-only PROCESSVERTICES, the texture handle and z-buffering
   as render states, the quad's two triangles, texturing off, the triangle
   and EXIT; executed in a scene that is cleared first, then flipped. */
#include "d3d_scene.h"

enum { d3d2_enum_devices = 3 };
/* IDirect3DDevice. */
enum {
    dev1_create_execute_buffer = 6,
    dev1_execute = 8,
    dev1_add_viewport = 9,
    dev1_begin_scene = 19,
    dev1_end_scene = 20
};
/* IDirect3DExecuteBuffer. */
enum { eb_lock = 4, eb_unlock = 5, eb_set_execute_data = 6 };

static const guid_t* device_guid;
static u32 __stdcall device_callback(u32 guid, u32 description, u32 name, u32 hw, u32 hel, u32 context) {
    (void)description;
    (void)name;
    (void)hw;
    (void)hel;
    (void)context;
    device_guid = (const guid_t*)guid;
    return 1;
}

static u32* emit(u32* at, u32 opcode, u32 size, u32 count) {
    *at++ = opcode | size << 8 | count << 16;
    return at;
}

void start(void) {
    display_t s;
    open_scene_display(&s);
    com_t d3d2 = 0;
    put_result("direct3d2", CALL3(s.dd, dd_query_interface, &iid_direct3d2, &d3d2));
    CALL3(d3d2, d3d2_enum_devices, device_callback, 0);
    com_t dev = 0;
    put_result("device", CALL3(s.back, dds_query_interface, device_guid, &dev));

    com_t vp = 0;
    put_result("viewport", CALL3(d3d2, d3d2_create_viewport, &vp, 0));
    viewport2_t v2 = {44, 0, 0, 640, 480, {0, 0, 0, 0}, F_0, F_ONE};
    put_result("set-viewport2", CALL2(vp, vp_set_viewport2, &v2));
    put_result("add-viewport", CALL2(dev, dev1_add_viewport, vp));
    u32 handle = 0;
    put_result("texture-handle", CALL3(s.texture, tex2_get_handle, dev, &handle));

    /* D3DEXECUTEBUFFERDESC: dwSize, dwFlags (D3DDEB_BUFSIZE), dwCaps,
       dwBufferSize, lpData. */
    u32 desc[5] = {20, 4, 0, 1024, 0};
    com_t eb = 0;
    put_result("execute-buffer", CALL4(dev, dev1_create_execute_buffer, desc, &eb, 0));
    put_result("lock", CALL2(eb, eb_lock, desc));
    unsigned char* data = (unsigned char*)desc[4];
    copy_bytes(data, scene_tl, sizeof scene_tl);
    u32* at = (u32*)(data + sizeof scene_tl);
    u32* const first = at;
    at = emit(at, 9, 16, 1); /* PROCESSVERTICES: copy all seven onto themselves */
    *at++ = 2;
    *at++ = 0;
    *at++ = 7;
    *at++ = 0;
    at = emit(at, 8, 8, 2); /* STATERENDER */
    *at++ = D3DRENDERSTATE_TEXTUREHANDLE;
    *at++ = handle;
    *at++ = D3DRENDERSTATE_ZENABLE;
    *at++ = 1;
    at = emit(at, 3, 8, 2); /* TRIANGLE: the quad */
    *at++ = 0 | 1 << 16;
    *at++ = 2;
    *at++ = 2 | 1 << 16;
    *at++ = 3;
    at = emit(at, 8, 8, 1);
    *at++ = D3DRENDERSTATE_TEXTUREHANDLE;
    *at++ = 0;
    at = emit(at, 3, 8, 1); /* the triangle */
    *at++ = 4 | 5 << 16;
    *at++ = 6;
    at = emit(at, 11, 0, 0); /* EXIT */
    put_result("unlock", CALL1(eb, eb_unlock));
    /* D3DEXECUTEDATA, 48 bytes. */
    u32 execute_data[12] = {48, 0, 7, sizeof scene_tl, (u32)((unsigned char*)at - (unsigned char*)first), 0};
    put_result("set-execute-data", CALL2(eb, eb_set_execute_data, execute_data));

    const u32 whole[4] = {0, 0, 640, 480};
    put_label("frame");
    put_hex(CALL1(dev, dev1_begin_scene));
    put(" ");
    put_hex(CALL7(vp, vp_clear2, 1, whole, D3DCLEAR_BOTH, SCENE_BACKGROUND, F_ONE, 0));
    put(" ");
    put_hex(CALL4(dev, dev1_execute, eb, vp, 1 /* D3DEXECUTE_CLIPPED */));
    put(" ");
    put_hex(CALL1(dev, dev1_end_scene));
    put("\n");
    show_frame(&s);
}
