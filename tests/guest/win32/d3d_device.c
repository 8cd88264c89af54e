/* Direct3D as a DirectX 6/7 game reaches it: the Direct3D interfaces from
   the DirectDraw object, the enumerations, devices on a 640 x 480 x 16 back
   buffer with a z-buffer, states, transforms, viewports, materials, vertex
   buffers, ProcessVertices and texture loads, each step printing
   "label=values"; then a frame cleared blue outside a scene and red inside
   one, through a viewport at (10, 20), flipped to the screen. */
#include "d3d_min.h"

/* enum_calls counts callback calls during an enumeration. start resets it to 0 before each count
   it prints, and texture_callback also uses it as the next free index into formats. */
static u32 enum_calls;
/* Holds the six arguments of the most recent device_callback call, so after an enumeration only
   the last device reported is kept. */
static u32 enum_args[6];
/* Set when the hardware and emulation description pointers of the last call were equal. */
static u32 enum_same;

/* Returning 1 lets the enumeration go on, so each further device overwrites enum_args. */
static u32 __stdcall device_callback(u32 guid, u32 description, u32 name, u32 hw, u32 hel, u32 context) {
    enum_calls++;
    enum_args[0] = guid;
    enum_args[1] = description;
    enum_args[2] = name;
    enum_args[3] = hw;
    enum_args[4] = hel;
    enum_args[5] = context;
    enum_same = hw == hel;
    return 1;
}

static u32 device7_desc;
/* Keeps only the description pointer of the last device. start reads fields from it and compares
   it with the bytes GetCaps fills in. */
static u32 __stdcall device7_callback(u32 description, u32 name, u32 desc7, u32 context) {
    (void)description;
    (void)name;
    (void)context;
    enum_calls++;
    device7_desc = desc7;
    return 1;
}

static u32 zformat;
/* Saves the pointer to the last z-buffer pixel format reported, read dword by dword in start. */
static u32 __stdcall zbuffer_callback(u32 format, u32 context) {
    (void)context;
    enum_calls++;
    zformat = format;
    return 1;
}

static u32 formats[6];
static u32 stop_after;
/* Stores each format pointer at formats[enum_calls], then counts it. Returning enum_calls <
   stop_after ends the enumeration once stop_after formats have arrived. With stop_after 2, the
   first call fills slot 0 and returns 1, and the second fills slot 1 and returns 0. formats has
   six slots, so stop_after stays at 6 or below. */
static u32 __stdcall texture_callback(u32 format, u32 context) {
    (void)context;
    formats[enum_calls++] = format;
    return enum_calls < stop_after;
}

/* Prints a value as a space-separated hex word, for the fields after the first on a label line. */
static void put_word(u32 value) {
    put(" ");
    put_hex(value);
}

/* Creates a buffer only to learn the byte size its lock reports, then unlocks and releases it. On
   failure it returns 0 and leaves the result code in *result so the caller can print the refusal. */
static u32 vb_size(com_t d3d7, u32 fvf, u32 count, u32 caps, u32* result) {
    vertex_buffer_desc_t d = {16, caps, fvf, count};
    com_t vb = 0;
    u32 data = 0, size = 0;
    *result = CALL4(d3d7, d3d7_create_vertex_buffer, &d, &vb, 0);
    if (*result != DD_OK) return 0;
    CALL4(vb, vb_lock, 0, &data, &size);
    CALL1(vb, vb_unlock);
    CALL1(vb, vb_release);
    return size;
}

/* Unlike vb_size, leaves the buffer locked and returns it with *data pointing at its memory,
   zeroed over the whole locked size. The caller writes through *data and releases the buffer. */
static com_t make_vb(com_t d3d7, u32 fvf, u32 count, u32 caps, u32** data) {
    vertex_buffer_desc_t d = {16, caps, fvf, count};
    com_t vb = 0;
    u32 size = 0;
    CALL4(d3d7, d3d7_create_vertex_buffer, &d, &vb, 0);
    CALL4(vb, vb_lock, 0, data, &size);
    zero(*data, size);
    return vb;
}

/* A 4 x 4 identity matrix as float bit patterns, used for SetTransform and restored after the
   get-transform check. */
static const u32 identity[16] = {F_1, 0, 0, 0, 0, F_1, 0, 0, 0, 0, F_1, 0, 0, 0, 0, F_1};

void start(void) {
    com_t dd = 0;
    DirectDrawCreate(0, &dd, 0);
    /* Exclusive full-screen level comes before SetDisplayMode, and FPU-preserve is what the
       fpu-after checks further down observe. */
    CALL3(dd, dd_set_cooperative_level, make_game_window(),
          DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN | DDSCL_FPUPRESERVE);
    put_result("mode", CALL4(dd, dd_set_display_mode, 640, 480, 16));

    /* A flip chain that Direct3D draws into, and a z-buffer on its back buffer. */
    surface_desc_t d;
    zero(&d, sizeof d);
    d.size = DDSD_SIZE;
    d.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    d.caps[0] = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
    d.back_buffer_count = 1;
    com_t primary = 0, back = 0;
    put_result("primary", CALL4(dd, dd_create_surface, &d, &primary, 0));
    u32 back_caps[4] = {DDSCAPS_BACKBUFFER, 0, 0, 0};
    /* The back buffer is found in the complex flip chain by its caps. The device and z-buffer
       steps below all use it. */
    CALL3(primary, dds_get_attached_surface, back_caps, &back);
    com_t z = 0;
    zero(&d, sizeof d);
    d.size = DDSD_SIZE;
    /* The z-buffer matches the 640 x 480 back buffer at 16 bits and is attached to it, so devices
       made on the back buffer have depth. */
    d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.caps[0] = DDSCAPS_ZBUFFER;
    d.width = 640;
    d.height = 480;
    d.pf_size = 32;
    d.pf_flags = DDPF_ZBUFFER;
    d.pf_bits = 16;
    CALL4(dd, dd_create_surface, &d, &z, 0);
    put_result("attach-z", CALL2(back, dds_add_attached_surface, z));

    com_t d3d = 0, d3d2 = 0, d3d3 = 0, d3d7 = 0;
    put_label("direct3d");
    /* Each QueryInterface result is printed in turn. A failed one leaves its pointer 0, which
       later calls would use. */
    put_hex(CALL3(dd, dd_query_interface, &iid_direct3d, &d3d));
    put_word(CALL3(dd, dd_query_interface, &iid_direct3d2, &d3d2));
    put_word(CALL3(dd, dd_query_interface, &iid_direct3d3, &d3d3));
    put_word(CALL3(dd, dd_query_interface, &iid_direct3d7, &d3d7));
    put("\n");

    /* The device id is known only from an enumeration. */
    com_t device1 = 0;
    /* This made-up id is asked of the back buffer before any enumeration, so the printed result
       shows what an unknown device id gives. */
    guid_t guess = {0x12345678, 0x9ABC, 0xDEF0, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0x02}};
    put_result("surface-device-before", CALL3(back, dds_query_interface, &guess, &device1));

    /* EnumDevices: one device, the same description twice. */
    enum_calls = 0;
    put_label("enum-devices");
    /* The context 0x1234 should come back unchanged and is printed from enum_args[5]. */
    put_hex(CALL3(d3d3, d3d_enum_devices, device_callback, 0x1234));
    /* Keeps the hardware description pointer for comparison with the second enumeration and with
       the texture formats. */
    const u32 first_desc = enum_args[3];
    put(" calls ");
    put_hex(enum_calls);
    put(enum_same ? " same" : " different");
    put(" ");
    put((const char*)enum_args[1]);
    put(" / ");
    put((const char*)enum_args[2]);
    put_word(enum_args[5]);
    const u32* desc = (const u32*)enum_args[3];
    put_word(desc[0]);
    put_word(desc[3]);
    put_word(desc[39]);
    put_word(desc[62] >> 16);
    put("\n");
    /* enum_calls is not reset here, so the check is true only if this enumeration made exactly one
       more call and gave the same description pointer. */
    CALL3(d3d, d3d1_enum_devices, device_callback, 0);
    put_result("enum-again-same", enum_args[3] == first_desc && enum_calls == 2);
    /* The device id learned from the enumeration is the one the surface query uses later. */
    const guid_t* device_guid = (const guid_t*)enum_args[0];
    put_label("device-guid");
    put_hex(device_guid->data1);
    put_word(device_guid->data4[7]);
    put("\n");

    enum_calls = 0;
    put_label("enum-devices7");
    put_hex(CALL3(d3d7, d3d7_enum_devices, device7_callback, 0));
    desc = (const u32*)device7_desc;
    put_word(enum_calls);
    put_word(desc[0]);
    put_word(desc[53] & 0xFFFF);
    put_word(desc[54]);
    put("\n");
    enum_calls = 0;
    put_label("enum-zbuffer");
    put_hex(CALL4(d3d7, d3d7_enum_zbuffer_formats, &iid_direct3d_rgb_device, zbuffer_callback, 0));
    desc = (const u32*)zformat;
    put_word(enum_calls);
    put_word(desc[0]);
    put_word(desc[1]);
    put_word(desc[3]);
    put_word(desc[4]);
    put("\n");

    /* Devices: any class id gives the emulated device. */
    write_fpu_control(0x27F);
    com_t dev7 = 0, dev2 = 0, dev3 = 0;
    /* An id that names no known device, passed to CreateDevice. */
    guid_t arbitrary = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    put_result("create-device7", CALL4(d3d7, d3d7_create_device, &arbitrary, back, &dev7));
    put_result("fpu-after-create", read_fpu_control());
    write_fpu_control(0x27F);
    put_result("set-transform", CALL3(dev7, dev7_set_transform, 1, identity));
    put_result("fpu-after-transform", read_fpu_control());
    put_result("create-device2", CALL4(d3d2, d3d2_create_device, &iid_direct3d_rgb_device, back, &dev2));
    put_result("create-device3", CALL5(d3d3, d3d3_create_device, &iid_direct3d_hal_device, back, &dev3, 0));
    put_result("surface-device", CALL3(back, dds_query_interface, device_guid, &device1));
    com_t eight = 0;
    /* An 8-bit offscreen surface, on which device creation is expected to fail. Only the result is
       printed. */
    make_surface(dd, &eight, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, 64, 64, 8);
    com_t refused = 0;
    put_result("device-on-8-bits", CALL4(d3d7, d3d7_create_device, &arbitrary, eight, &refused));

    /* Texture formats: whole descriptions of dwSize 0 on IDirect3DDevice2,
       the pixel formats inside them on IDirect3DDevice7. */
    enum_calls = 0;
    /* A limit of 6 lets every slot of formats fill. */
    stop_after = 6;
    put_label("texture-formats2");
    put_hex(CALL3(dev2, dev2_enum_texture_formats, texture_callback, 0));
    put_word(enum_calls);
    desc = (const u32*)formats[0];
    put_word(desc[0]);
    put_word(desc[1]);
    put_word(desc[21]);
    put_word(desc[22]);
    put_word(desc[23]);
    put_word(desc[26]);
    /* The difference of the first two pointers gives the spacing between consecutive descriptions. */
    put_word(formats[1] - formats[0]);
    put("\n");
    enum_calls = 0;
    put_label("texture-formats7");
    put_hex(CALL3(dev7, dev7_enum_texture_formats, texture_callback, 0));
    /* Prints how far the first pixel format lies from the description saved from EnumDevices. */
    put_word(formats[0] - first_desc);
    put_word(formats[5] - formats[4]);
    desc = (const u32*)formats[5];
    put_word(desc[1]);
    put_word(desc[7]);
    put("\n");
    enum_calls = 0;
    /* With a limit of 2, the printed count shows whether returning 0 really stops the enumeration. */
    stop_after = 2;
    CALL3(dev7, dev7_enum_texture_formats, texture_callback, 0);
    put_result("texture-formats-stopped", enum_calls);

    /* States: shared by every device of the process. */
    u32 value = 0xEEEEEEEE, u = 0, v = 0, three = 0;
    /* State 7 is set through dev7 and read through dev2. The 0xEEEEEEEE sentinel makes a read that
       writes nothing visible. */
    CALL3(dev7, dev7_set_render_state, 7, 1);
    CALL3(dev2, dev2_get_render_state, 7, &value);
    put_result("shared-state", value);
    CALL3(dev7, dev7_set_render_state, 3, 2);
    /* After state 3 is set to 2, states 44 and 45 and state 3 itself are read, to show whether the
       one write reaches the other two. */
    CALL3(dev7, dev7_get_render_state, 44, &u);
    CALL3(dev7, dev7_get_render_state, 45, &v);
    CALL3(dev7, dev7_get_render_state, 3, &three);
    put_label("texture-address");
    put_hex(u);
    put_word(v);
    put_word(three);
    put("\n");
    /* The sentinel is reset so a failing get on state 153 shows as 0xEEEEEEEE. */
    value = 0xEEEEEEEE;
    put_label("state-153");
    put_hex(CALL3(dev7, dev7_set_render_state, 153, 5));
    put_word(CALL3(dev7, dev7_get_render_state, 153, &value));
    put_word(value);
    put("\n");
    put_label("stage-states");
    put_hex(CALL4(dev7, dev7_set_texture_stage_state, 0, 12, 3));
    put_word(CALL4(dev7, dev7_set_texture_stage_state, 0, 25, 3));
    put("\n");
    const u32 plane[4] = {F_1, 0, 0, F_1};
    put_label("clip-planes");
    put_hex(CALL3(dev7, dev7_set_clip_plane, 5, plane));
    put_word(CALL3(dev7, dev7_set_clip_plane, 6, plane));
    put("\n");
    u32 matrix[16];
    const u32 scaled[16] = {F_HALF, 0, 0, 0, 0, F_1, 0, 0, 0, 0, F_1, 0, 0, 0, F_QUARTER, F_1};
    /* All 64 bytes are compared after a set and get. Identity is then restored so ProcessVertices
       below transforms with identity. */
    CALL3(dev7, dev7_set_transform, 3, scaled);
    CALL3(dev7, dev7_get_transform, 3, matrix);
    put_result("get-transform-same", same_bytes(matrix, scaled, 64));
    CALL3(dev7, dev7_set_transform, 3, identity);

    /* Scenes. */
    put_label("scenes");
    /* The scene is begun on two devices and ended on two others, showing whether scene state is
       shared the way render states are. */
    put_hex(CALL1(dev7, dev7_begin_scene));
    put_word(CALL1(dev2, dev2_begin_scene));
    put_word(CALL1(dev3, dev3_end_scene));
    put_word(CALL1(dev7, dev7_end_scene));
    put("\n");

    /* Caps and information. */
    u32 caps[59];
    put_label("get-caps");
    put_hex(CALL2(dev7, dev7_get_caps, caps));
    put(same_bytes(caps, (const void*)device7_desc, 236) ? " same" : " different");
    put("\n");
    u32 info[12];
    /* Zeroed first so info[0] shows whether GetInfo wrote anything. */
    zero(info, sizeof info);
    put_label("get-info");
    put_hex(CALL4(dev7, dev7_get_info, 1, info, sizeof info));
    put_word(info[0]);
    put_word(CALL4(dev7, dev7_get_info, 2, info, sizeof info));
    put("\n");

    /* Viewports and materials. */
    com_t vp = 0, mat = 0;
    put_result("create-viewport", CALL3(d3d3, d3d3_create_viewport, &vp, 0));
    dd_rect_t whole = {0, 0, 640, 480};
    /* Clearing through a viewport that no device has added yet. */
    put_result("clear2-unadded", CALL7(vp, vp_clear2, 1, &whole, D3DCLEAR_TARGET, 0xFF0000, F_1, 0));
    put_result("add-viewport", CALL2(dev3, dev3_add_viewport, vp));
    /* The structure size is 44, and the viewport covers 300 x 200 at (10, 20). The frame's red
       clear goes through it. */
    viewport2_t vp2 = {44, 10, 20, 300, 200, {0, 0, 0, 0}, F_0, F_1};
    put_result("set-viewport2", CALL2(vp, vp_set_viewport2, &vp2));
    put_result("create-material", CALL3(d3d2, d3d2_create_material, &mat, 0));
    u32 material[20];
    zero(material, sizeof material);
    /* The first dword is the structure size. Every other material field stays zero. */
    material[0] = 80;
    u32 material_handle = 0, texture_handle = 0;
    put_label("material");
    put_hex(CALL2(mat, mat2_set_material, material));
    put_word(CALL3(mat, mat2_get_handle, dev2, &material_handle));
    /* Checks whether the handle equals the material object's second dword. */
    put_word(material_handle == ((u32*)mat)[1]);
    put_word(CALL2(vp, vp_set_background, material_handle));
    put_word(CALL2(vp, vp_set_background, 0));
    put("\n");

    /* Vertex buffers: 8 dwords a TLVERTEX, a clip-code byte each without
       D3DVBCAPS_DONOTCLIP; sizes past 4 GiB are refused. */
    u32 r = 0;
    put_label("vb-sizes");
    /* At 8 dwords a vertex, 100 vertices take 3200 bytes, plus 100 clip-code bytes when clipping
       is allowed: 3300 against 3200. */
    put_hex(vb_size(d3d7, D3DFVF_TLVERTEX, 100, 0, &r));
    put_word(vb_size(d3d7, D3DFVF_TLVERTEX, 100, D3DVBCAPS_DONOTCLIP, &r));
    put_word(vb_size(d3d7, 0x112, 100, D3DVBCAPS_DONOTCLIP, &r));
    put_word(vb_size(d3d7, 2, 100, 0, &r));
    /* 0x10000000 vertices of 32 bytes make 2^33 bytes, so only the result code is printed. */
    vb_size(d3d7, D3DFVF_TLVERTEX, 0x10000000, 0, &r);
    put_word(r);
    put("\n");

    /* ProcessVertices: source vertices 5 and 6 into destination 7 and 8
       with identity matrices and a 640 x 480 viewport. */
    viewport7_t full = {0, 0, 640, 480, F_0, F_1};
    /* The viewport is set first because the transform maps vertices into it. */
    CALL2(dev7, dev7_set_viewport, &full);
    u32 *source = 0, *target = 0, *noclip_data = 0;
    com_t src = make_vb(d3d7, D3DFVF_LVERTEX, 10, D3DVBCAPS_DONOTCLIP, &source);
    com_t dst = make_vb(d3d7, D3DFVF_TLVERTEX, 10, 0, &target);
    com_t noclip = make_vb(d3d7, D3DFVF_TLVERTEX, 10, D3DVBCAPS_DONOTCLIP, &noclip_data);
    const u32 v5[8] = {F_HALF, F_HALF, F_HALF, 0x99999999, 0xFF112233, 0x44, F_QUARTER, F_THREE_QUARTERS};
    const u32 v6[8] = {F_MINUS_2, F_0, F_HALF, 0x99999999, 0x80FFFFFF, 0, F_1, F_0};
    /* Vertex i takes dwords i*8 to i*8+7, so vertices 5 and 6 start at dwords 40 and 48. */
    for (int i = 0; i < 8; ++i)
        source[5 * 8 + i] = v5[i], source[6 * 8 + i] = v6[i];
    put_result("process",
               CALL8(dst, vb_process_vertices, D3DVOP_TRANSFORM | D3DVOP_CLIP, 7, 2, src, 5, dev7, 0));
    /* The codes are read from dword 80, which is byte 320, just past ten 32-byte vertices, one
       byte each. */
    const unsigned char* codes = (const unsigned char*)(target + 80);
    for (int k = 7; k <= 8; ++k) {
        put_label(k == 7 ? "vertex7" : "vertex8");
        for (int i = 0; i < 8; ++i) {
            if (i) put(" ");
            put_hex(target[k * 8 + i]);
        }
        put(" code ");
        put_hex(codes[k]);
        put("\n");
    }
    put_label("untouched");
    /* make_vb zeroed the buffer, so this OR of neighbours 6 and 9 stays 0 only if processing wrote
       nothing outside 7 and 8. */
    put_hex(target[6 * 8] | target[9 * 8] | codes[6] | codes[9]);
    put("\n");
    put_label("process-no-clip");
    /* Without the clip flag into vertex 0, after which codes[0] shows whether a clip code was
       still written. */
    put_hex(CALL8(dst, vb_process_vertices, D3DVOP_TRANSFORM, 0, 1, src, 5, dev7, 0));
    put_word(codes[0]);
    /* Asks for clipping into the buffer made with D3DVBCAPS_DONOTCLIP. */
    put_word(CALL8(noclip, vb_process_vertices, D3DVOP_TRANSFORM | D3DVOP_CLIP, 0, 1, src, 5, dev7, 0));
    /* Both ask past the ten-vertex destination: 9 + 2 makes 11, and then a start of 0xFFFFFFFF. */
    put_word(CALL8(dst, vb_process_vertices, D3DVOP_TRANSFORM, 9, 2, src, 0, dev7, 0));
    put_word(CALL8(dst, vb_process_vertices, D3DVOP_TRANSFORM, 0xFFFFFFFF, 2, src, 0, dev7, 0));
    put("\n");
    CALL1(src, vb_release);
    CALL1(dst, vb_release);
    CALL1(noclip, vb_release);

    /* Textures: Load copies 64 x 2 bytes a row; GetHandle names the surface. */
    com_t from = 0, to = 0, from_tex = 0, to_tex = 0;
    make_surface(dd, &from, DDSCAPS_TEXTURE, 64, 64, 16);
    make_surface(dd, &to, DDSCAPS_TEXTURE, 64, 64, 16);
    surface_desc_t ld;
    unsigned char* p = lock_pixels(from, &ld);
    /* Each byte of a row up to the pitch gets x + 3y, truncated to a byte, so rows differ from one
       another. */
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < ld.pitch; ++x)
            p[y * ld.pitch + x] = (unsigned char)(x + 3 * y);
    CALL2(from, dds_unlock, 0);
    CALL3(from, dds_query_interface, &iid_direct3d_texture2, &from_tex);
    CALL3(to, dds_query_interface, &iid_direct3d_texture2, &to_tex);
    put_label("load");
    put_hex(CALL2(to_tex, tex2_load, from_tex));
    surface_desc_t td;
    const unsigned char* q = lock_pixels(to, &td);
    p = lock_pixels(from, &ld);
    u32 equal_rows = 0;
    /* Only the first 128 bytes of each row, 64 pixels of 2 bytes, are compared, since the pitch
       can be larger. A full copy gives 64 equal rows. */
    for (u32 y = 0; y < 64; ++y)
        equal_rows += same_bytes(q + y * td.pitch, p + y * ld.pitch, 128);
    CALL2(from, dds_unlock, 0);
    CALL2(to, dds_unlock, 0);
    put_word(equal_rows);
    put_word(td.pitch);
    put("\n");
    put_label("texture-handle");
    put_hex(CALL3(to_tex, tex2_get_handle, dev2, &texture_handle));
    /* Checks whether the handle equals the texture object's second dword. */
    put_word(texture_handle == ((u32*)to_tex)[1]);
    put_word(CALL2(vp, vp_set_background, texture_handle));
    put_word(CALL3(dev7, dev7_set_texture, 0, to_tex));
    put_word(CALL3(dev7, dev7_set_texture, 0, 0));
    put("\n");

    /* The frame: blue everywhere (a scene of its own), then red through the
       viewport at (10, 20) inside a scene. */
    put_label("frame");
    /* A clear with no rectangles, outside any scene, paints the whole target blue and resets the
       z-buffer. */
    put_hex(CALL7(dev7, dev7_clear, 0, 0, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x000000FF, F_1, 0));
    put_word(CALL2(dev3, dev3_set_current_viewport, vp));
    put_word(CALL1(dev3, dev3_begin_scene));
    /* The whole rectangle is given, but the clear goes through the viewport placed at (10, 20). */
    put_word(CALL7(vp, vp_clear2, 1, &whole, D3DCLEAR_TARGET, 0x00FF0000, F_1, 0));
    put_word(CALL1(dev3, dev3_end_scene));
    /* The flip brings the drawn back buffer to the screen. */
    put_word(CALL3(primary, dds_flip, 0, DDFLIP_WAIT));
    put("\n");
    put("drawn\n");
    /* Messages are taken one retrace at a time until the run ends. */
    for (;;) {
        msg_t m;
        /* Drains the queue without dispatching anything. */
        while (PeekMessageA(&m, 0, 0, 0, 1 /* PM_REMOVE */)) {
        }
        /* Waiting for the retrace between drains keeps the loop from spinning. */
        CALL3(dd, dd_wait_for_vertical_blank, 1, 0);
    }
}
