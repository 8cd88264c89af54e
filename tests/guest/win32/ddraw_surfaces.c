/* DirectDraw surfaces as a program sees them: the primary and its flip
   chain, off-screen surfaces, z-buffers and mipmap chains, sizes and
   formats refused, lost and restored surfaces, attachments, Flip, Release
   of what GetAttachedSurface gave, QueryInterface, the gamma ramp and the
   clipper. Each step prints "label=values" (hexadecimal results, decimal
   sizes). */
#include "ddraw_game.h"

/* Opens a 640 x 480 x 16 display through open_display, then tries DirectDraw surfaces step by step
   and prints one line per result. The one static desc is shared by get_desc, put_size and
   put_levels: each call overwrites what the last one read, so callers print its fields before the
   next call. primary, back and indexed are made early and reused later. The back buffer takes the
   z-buffers, indexed serves the interface, gamma and colour-key steps, and the final mode change
   checks loss and Restore on the primary and the back buffer. Surfaces got from GetAttachedSurface
   or handed to a callback are released at once. */
static surface_desc_t desc;

/* Only the 108-byte DDSURFACEDESC size is claimed, so the DDSURFACEDESC2 fields past byte 108,
   texture_stage among them, keep the zero written just before. */
static void get_desc(com_t s) {
    zero(&desc, sizeof desc);
    desc.size = DDSD_SIZE;
    CALL2(s, dds_get_surface_desc, &desc);
}

static void put_size(com_t s) {
    get_desc(s);
    put_dec(desc.width);
    put("x");
    put_dec(desc.height);
    put("x");
    put_dec(desc.pf_bits);
    put(" pitch ");
    put_dec(desc.pitch);
}

/* The levels of a mipmap chain, each "WxH", by GetAttachedSurface. */
static void put_levels(const char* label, com_t top) {
    /* Each level is asked for its attached MIPMAP surface. The walk stops on a failed call, on a
       null level, or after 40 levels, so a chain that loops cannot hang the run. Each level found
       is released at once and still walked on. count includes the top level, so a chain with only
       one level prints levels 1. */
    u32 caps[4] = {DDSCAPS_MIPMAP, 0, 0, 0};
    u32 count = 0;
    com_t level = top;
    put_label(label);
    while (level && count < 40) {
        get_desc(level);
        if (count) put(" ");
        put_dec(desc.width);
        put("x");
        put_dec(desc.height);
        ++count;
        com_t next = 0;
        if (CALL3(level, dds_get_attached_surface, caps, &next) != DD_OK) break;
        CALL1(next, dds_release);
        level = next;
    }
    put(" levels ");
    put_dec(count);
    put("\n");
}

static u32 enum_calls, enum_first, enum_answer;

static u32 __stdcall attached_callback(com_t surface, surface_desc_t* d, void* context) {
    (void)context;
    /* Only the first call records, masked to the back-buffer and z-buffer bits, which tells which
       kind of surface came first; enum_calls counts every call. */
    if (enum_calls++ == 0) enum_first = d->caps[0] & (DDSCAPS_BACKBUFFER | DDSCAPS_ZBUFFER);
    /* Each surface passed in is released once. The return value decides the enumeration:
       enum_answer 1 goes on, 0 cancels. */
    CALL1(surface, dds_release);
    return enum_answer;
}

/* pf_size 32 is the size of the DDPIXELFORMAT and pf_bits the 16-bit depth. If creation fails, z
   stays 0 and 0 is returned. */
static com_t make_zbuffer(com_t dd, u32 width, u32 height) {
    surface_desc_t d;
    zero(&d, sizeof d);
    d.size = DDSD_SIZE;
    d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.caps[0] = DDSCAPS_ZBUFFER;
    d.width = width;
    d.height = height;
    d.pf_size = 32;
    d.pf_flags = DDPF_ZBUFFER;
    d.pf_bits = 16;
    com_t z = 0;
    CALL4(dd, dd_create_surface, &d, &z, 0);
    return z;
}

void start(void) {
    com_t dd = open_display(640, 480, 16);

    /* The primary alone: the display's size, a front buffer. */
    com_t primary = 0;
    put_result("primary", make_surface(dd, &primary, DDSCAPS_PRIMARYSURFACE, 0, 0, 0));
    get_desc(primary);
    put_label("primary-desc");
    put_dec(desc.width);
    put("x");
    put_dec(desc.height);
    put(" pitch ");
    put_dec(desc.pitch);
    put(" refresh ");
    /* Offset 24 is mipmap_count in surface_desc_t but the refresh rate in a DDSURFACEDESC, hence
       the label. */
    put_dec(desc.mipmap_count);
    put(" back ");
    put_dec(desc.back_buffer_count);
    put(" caps ");
    put_hex(desc.caps[0]);
    put(" flags ");
    put_hex(desc.flags);
    put("\n");
    /* The second dword is preset like the first, so it shows whether GetCaps writes past the first
       dword. */
    u32 caps_out[2] = {0xEEEEEEEE, 0xEEEEEEEE};
    CALL2(primary, dds_get_caps, caps_out);
    put_label("get-caps");
    put_hex(caps_out[0]);
    put(" ");
    put_hex(caps_out[1]);
    put("\n");
    /* Released before the flip chain is made into the same variable. */
    put_result("primary-release", CALL1(primary, dds_release));

    /* A flip chain asking for three back buffers gets one. */
    surface_desc_t d;
    zero(&d, sizeof d);
    d.size = DDSD_SIZE;
    d.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    d.back_buffer_count = 3;
    d.caps[0] = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    put_result("chain", CALL4(dd, dd_create_surface, &d, &primary, 0));
    get_desc(primary);
    put_label("chain-back-count");
    put_dec(desc.back_buffer_count);
    put("\n");
    u32 back_caps[4] = {DDSCAPS_BACKBUFFER, 0, 0, 0};
    com_t back = 0, again = 0;
    /* Asked twice so that the two pointers can be compared; same means both calls returned the
       same back buffer. */
    const u32 got = CALL3(primary, dds_get_attached_surface, back_caps, &back);
    CALL3(primary, dds_get_attached_surface, back_caps, &again);
    put_label("back");
    put_hex(got);
    put(back && back == again ? " same" : " different");
    get_desc(back);
    put(" caps ");
    put_hex(desc.caps[0] & (DDSCAPS_BACKBUFFER | DDSCAPS_FRONTBUFFER));
    put("\n");
    /* The usual "release what you got", twice: the chain keeps its buffer. */
    CALL1(back, dds_release);
    CALL1(again, dds_release);
    u32 flip_caps[4] = {DDSCAPS_FLIP, 0, 0, 0};
    com_t none = 0;
    /* Asks the primary for an attached surface with only the FLIP capability. Only the result is
       printed; none is not read afterwards. */
    put_result("attached-flip-alone", CALL3(primary, dds_get_attached_surface, flip_caps, &none));

    /* Flip exchanges the blocks, and a second Flip exchanges them back. */
    surface_desc_t front_lock, back_lock;
    /* The primary is locked twice before either unlock, so lock-twice compares the pointers the
       two locks returned; each surface is then unlocked once. */
    const u32 front_before = (u32)lock_pixels(primary, &front_lock);
    const u32 back_before = (u32)lock_pixels(back, &back_lock);
    const u32 twice = (u32)lock_pixels(primary, &front_lock);
    CALL2(primary, dds_unlock, 0);
    CALL2(back, dds_unlock, 0);
    put_label("lock-twice");
    put(front_before && twice == front_before ? "same" : "different");
    put("\n");
    put_result("flip", CALL3(primary, dds_flip, 0, DDFLIP_WAIT));
    const u32 front_after = (u32)lock_pixels(primary, &front_lock);
    const u32 back_after = (u32)lock_pixels(back, &back_lock);
    put_label("flip-exchanged");
    /* yes needs both exchanges: the primary now locks at the back buffer's old address, and the
       back buffer at the primary's. */
    put(front_after == back_before && back_after == front_before ? "yes" : "no");
    put("\n");
    CALL3(primary, dds_flip, 0, DDFLIP_WAIT);
    put_label("flip-back");
    put((u32)lock_pixels(primary, &front_lock) == front_before ? "yes" : "no");
    put("\n");

    /* A target of another size is refused: blocks keep their shapes. */
    com_t small = 0;
    /* 32 x 32 differs from the 640 x 480 primary, so a Flip aimed at it tests a target of another
       size. lone is a plain off-screen surface with nothing to flip to. */
    make_surface(dd, &small, DDSCAPS_OFFSCREENPLAIN, 32, 32, 16);
    put_result("flip-other-size", CALL3(primary, dds_flip, small, DDFLIP_WAIT));
    com_t lone = 0;
    make_surface(dd, &lone, DDSCAPS_OFFSCREENPLAIN, 64, 64, 16);
    put_result("flip-no-back", CALL3(lone, dds_flip, 0, DDFLIP_WAIT));

    /* Z-buffers: attached to a back buffer and taken off again; never to
       themselves or in a ring. */
    com_t z = make_zbuffer(dd, 640, 480);
    /* Both match the back buffer's 640 x 480. */
    com_t z2 = make_zbuffer(dd, 640, 480);
    get_desc(z);
    put_label("zbuffer");
    put_dec(desc.pitch);
    put("\n");
    put_result("attach-z", CALL2(back, dds_add_attached_surface, z));
    u32 z_caps[4] = {DDSCAPS_ZBUFFER, 0, 0, 0};
    com_t got_z = 0;
    put_result("attached-z", CALL3(back, dds_get_attached_surface, z_caps, &got_z));
    put_label("attached-z-same");
    put(got_z == z ? "yes" : "no");
    put("\n");
    CALL1(got_z, dds_release);
    /* With null flags and a null surface, DeleteAttachedSurface is asked to take everything off
       back; got_z is reused for the check that follows. */
    put_result("detach-all", CALL3(back, dds_delete_attached_surface, 0, 0));
    put_result("attached-z-after", CALL3(back, dds_get_attached_surface, z_caps, &got_z));
    put_result("attach-self", CALL2(z, dds_add_attached_surface, z));
    /* z2 is now attached to z, so attaching z to z2 would close a ring, z to z2 to z. */
    CALL2(z, dds_add_attached_surface, z2);
    put_result("attach-ring", CALL2(z2, dds_add_attached_surface, z));

    /* Enumeration: back buffer first; a cancelling callback is called once. */
    CALL2(primary, dds_add_attached_surface, z2);
    enum_answer = 1;
    /* enum_calls starts at 0 as a static, and with enum_answer 1 the first enumeration goes
       through every attached surface. */
    put_result("enum", CALL3(primary, dds_enum_attached_surfaces, 0, attached_callback));
    put_label("enum-calls");
    put_dec(enum_calls);
    put(" first ");
    put_hex(enum_first);
    put("\n");
    enum_calls = 0;
    enum_answer = 0;
    CALL3(primary, dds_enum_attached_surfaces, 0, attached_callback);
    put_label("enum-cancelled");
    put_dec(enum_calls);
    put("\n");
    /* Asked after the callbacks released each surface they were given, to show whether the chain
       still flips. */
    put_result("flip-after-releases", CALL3(primary, dds_flip, 0, DDFLIP_WAIT));

    /* Sizes, pitches and formats. */
    com_t s = 0;
    put_result("size-1024x768", make_surface(dd, &s, DDSCAPS_OFFSCREENPLAIN, 1024, 768, 8));
    CALL1(s, dds_release);
    /* 1025 wide and 769 high are one past the 1024 x 768 that was asked above. size-1025-out
       prints s after the refused create, to show whether the call cleared it. */
    put_result("size-1025", make_surface(dd, &s, DDSCAPS_OFFSCREENPLAIN, 1025, 16, 8));
    put_label("size-1025-out");
    put_hex((u32)s);
    put("\n");
    put_result("size-769", make_surface(dd, &s, DDSCAPS_OFFSCREENPLAIN, 16, 769, 8));
    put_result("texture-1024x1024", make_surface(dd, &s, DDSCAPS_TEXTURE, 1024, 1024, 16));
    zero(&d, sizeof d);
    d.size = DDSD_SIZE;
    d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
    d.caps[0] = DDSCAPS_OFFSCREENPLAIN;
    d.width = 3;
    d.height = 2;
    /* Three 24-bit pixels take 9 bytes per row, and the pitch asked is 12. */
    d.pitch = 12;
    d.pf_size = 32;
    d.pf_flags = DDPF_RGB;
    d.pf_bits = 24;
    put_result("pitch-24", CALL4(dd, dd_create_surface, &d, &s, 0));
    /* 12 bits per pixel, with the pitch flag dropped. */
    d.pf_bits = 12;
    d.flags &= ~DDSD_PITCH;
    put_result("bits-12", CALL4(dd, dd_create_surface, &d, &s, 0));
    d.pf_bits = 16;
    /* 0xFF0000 has bits above the low 16, so the red mask lies outside a 16-bit pixel. */
    d.pf_red = 0xFF0000;
    put_result("mask-outside", CALL4(dd, dd_create_surface, &d, &s, 0));
    /* The mask goes back to 0xF800, within 16 bits, so only the zero width is wrong. */
    d.pf_red = 0xF800;
    d.width = 0;
    put_result("width-0", CALL4(dd, dd_create_surface, &d, &s, 0));
    /* An 8-bit surface made without a format has palette indices, no masks. */
    CALL4(dd, dd_set_display_mode, 640, 480, 8);
    com_t indexed = 0;
    make_surface(dd, &indexed, DDSCAPS_OFFSCREENPLAIN, 40, 30, 0);
    u32 format[8];
    CALL2(indexed, dds_get_pixel_format, format);
    put_label("format-8");
    put_hex(format[1]);
    put(" ");
    put_dec(format[3]);
    put(" ");
    put_hex(format[4] | format[5] | format[6] | format[7]);
    put("\n");

    /* Mipmap chains. */
    const u32 mip = DDSCAPS_MIPMAP | DDSCAPS_COMPLEX | DDSCAPS_TEXTURE;
    com_t texture = 0;
    /* Square and oblong chains, each released before texture is reused. */
    make_surface(dd, &texture, mip, 256, 256, 16);
    put_levels("mip-256", texture);
    CALL1(texture, dds_release);
    make_surface(dd, &texture, mip, 256, 64, 16);
    put_levels("mip-256x64", texture);
    CALL1(texture, dds_release);
    zero(&d, sizeof d);
    d.size = DDSD_SIZE;
    d.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_MIPMAPCOUNT;
    d.caps[0] = mip;
    d.width = 64;
    d.height = 64;
    /* Three levels asked with DDSD_MIPMAPCOUNT set; if the count is honoured, these are 64x64,
       32x32 and 16x16. */
    d.mipmap_count = 3;
    CALL4(dd, dd_create_surface, &d, &texture, 0);
    put_levels("mip-count-3", texture);
    CALL1(texture, dds_release);
    /* Without a size, and with a count read without its flag: the display's
       size, and no more levels than halvings of its larger side. */
    zero(&d, sizeof d);
    d.size = DDSD_SIZE;
    d.flags = DDSD_CAPS;
    d.caps[0] = mip;
    /* The display is 640 x 480 after the 8-bit mode above. Its larger side halves nine times, 640,
       320, 160, 80, 40, 20, 10, 5, 2, 1, far below the 5000 asked. */
    d.mipmap_count = 5000;
    put_result("mip-unbounded", CALL4(dd, dd_create_surface, &d, &texture, 0));
    put_levels("mip-display", texture);
    CALL1(texture, dds_release);

    /* Interfaces, the gamma ramp and the clipper. */
    com_t other = 0;
    put_result("query-surface4", CALL3(indexed, dds_query_interface, &iid_direct_draw_surface4, &other));
    com_t gamma = 0;
    put_result("query-gamma", CALL3(indexed, dds_query_interface, &iid_direct_draw_gamma_control, &gamma));
    /* 768 entries are three 256-entry channels. ramp[255] is the last entry of the first channel,
       and ramp[512 + 17] is entry 17 of the third. */
    static u16 ramp[768];
    put_result("gamma-get", CALL3(gamma, ddgc_get_gamma_ramp, 0, ramp));
    put_label("gamma-identity");
    put_dec(ramp[255]);
    put(" ");
    put_dec(ramp[512 + 17]);
    put("\n");
    /* One entry is marked, set, cleared locally and then read back, so gamma-stored shows what
       SetGammaRamp kept. */
    ramp[3] = 0x1234;
    CALL3(gamma, ddgc_set_gamma_ramp, 0, ramp);
    ramp[3] = 0;
    CALL3(gamma, ddgc_get_gamma_ramp, 0, ramp);
    put_label("gamma-stored");
    put_hex(ramp[3]);
    put("\n");
    put_result("gamma-release", CALL1(gamma, ddgc_release));
    com_t clipper = 0;
    /* No clipper was set on indexed, so this shows the answer for a surface without one. */
    put_result("clipper", CALL2(indexed, dds_get_clipper, &clipper));
    /* The low and high keys are equal, a single colour key rather than a range. */
    u32 key[2] = {5, 5};
    put_result("color-key", CALL3(indexed, dds_set_color_key, DDCKEY_SRCBLT, key));

    /* A mode change loses the surfaces; Restore gives the primary the new
       mode's size. */
    CALL4(dd, dd_set_display_mode, 800, 600, 16);
    put_result("lost-primary", CALL1(primary, dds_is_lost));
    put_result("lost-offscreen", CALL1(indexed, dds_is_lost));
    put_result("lost-lock", CALL5(primary, dds_lock, 0, &front_lock, DDLOCK_WAIT, 0));
    put_result("restore", CALL1(primary, dds_restore));
    put_result("restored", CALL1(primary, dds_is_lost));
    put_label("restored-size");
    put_size(primary);
    put("\n");
    put_label("restored-back");
    /* Only the primary was restored, so back's size shows what that Restore left the chain's back
       buffer with. */
    put_size(back);
    put("\n");

    put_result("release-primary", CALL1(primary, dds_release));
    CALL1(dd, dd_release);
    put("done\n");
    ExitProcess(0);
}
