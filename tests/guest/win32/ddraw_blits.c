/* Blt and BltFast as a program sees them, and a full-screen frame.
   Without an argument: fills, stretches, the source colour key, BltFast's
   clipping and the rectangles and depths refused, each step printing
   "label=values". With "picture 8", "picture 16" or "picture 32": a primary
   with a back buffer in 640 x 480 at that depth, drawn through Lock, colour
   fills and a keyed stretch (and a palette at 8 bits), then flipped; the
   program then waits so that the frame stays on the screen. */
#include "ddraw_game.h"

static blt_fx_t fx;

static u32 fill(com_t s, const dd_rect_t* r, u32 colour) {
    zero(&fx, sizeof fx);
    fx.size = sizeof fx;
    fx.fill_colour = colour;
    return CALL6(s, dds_blt, r, 0, 0, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

/* The pixels of a w x h surface, row by row, in hexadecimal of their size. */
static void put_pixels(const char* label, com_t s, u32 w, u32 h) {
    surface_desc_t d;
    const unsigned char* p = lock_pixels(s, &d);
    put_label(label);
    for (u32 y = 0; y < h && p; ++y) {
        if (y) put(" |");
        for (u32 x = 0; x < w; ++x) {
            u32 v = 0;
            const unsigned char* q = p + y * d.pitch + x * (d.pf_bits / 8);
            for (u32 b = 0; b < d.pf_bits / 8; ++b) v |= (u32)q[b] << (8 * b);
            put(" ");
            const char* digits = "0123456789ABCDEF";
            char text[9];
            const u32 n = d.pf_bits / 4;
            for (u32 i = 0; i < n; ++i) text[i] = digits[(v >> (4 * (n - 1 - i))) & 15];
            text[n] = 0;
            put(text);
        }
    }
    CALL2(s, dds_unlock, 0);
    put("\n");
}

/* Writes pixel values (of the surface's size) from a table, row by row. */
static void put_values(com_t s, const u32* values, u32 w, u32 h) {
    surface_desc_t d;
    unsigned char* p = lock_pixels(s, &d);
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x)
            for (u32 b = 0; b < d.pf_bits / 8; ++b)
                p[y * d.pitch + x * (d.pf_bits / 8) + b] = (unsigned char)(values[y * w + x] >> (8 * b));
    CALL2(s, dds_unlock, 0);
}

/* Rows and columns of 16-bit pixels that BltFast wrote (non-zero). */
static void put_written(const char* label, com_t s, u32 w, u32 h) {
    surface_desc_t d;
    const unsigned char* p = lock_pixels(s, &d);
    u32 count = 0, rows = 0;
    for (u32 y = 0; y < h; ++y) {
        u32 in_row = 0;
        for (u32 x = 0; x < w; ++x) in_row += *(const u16*)(p + y * d.pitch + 2 * x) != 0;
        count += in_row;
        rows += in_row != 0;
    }
    CALL2(s, dds_unlock, 0);
    put_label(label);
    put_dec(rows);
    put(" rows ");
    put_dec(count);
    put(" pixels\n");
}

static void table(void) {
    com_t dd = open_display(640, 480, 16);
    com_t a16 = 0, a8 = 0, a32 = 0;
    make_surface(dd, &a16, DDSCAPS_OFFSCREENPLAIN, 4, 2, 16);
    make_surface(dd, &a8, DDSCAPS_OFFSCREENPLAIN, 4, 2, 8);
    make_surface(dd, &a32, DDSCAPS_OFFSCREENPLAIN, 4, 2, 32);

    /* Fills: the low bits of the colour, a rectangle, clipping. */
    put_result("fill16", fill(a16, 0, 0x1234));
    put_pixels("fill16-pixels", a16, 4, 2);
    fill(a8, 0, 0x1234);
    put_pixels("fill8-pixels", a8, 4, 2);
    fill(a32, 0, 0x89ABCDEF);
    put_pixels("fill32-pixels", a32, 4, 2);
    dd_rect_t r = {1, 0, 3, 1};
    fill(a16, &r, 0x0BAD);
    put_pixels("fill-rect", a16, 4, 2);
    dd_rect_t outside = {3, 1, 9, 9};
    put_result("fill-outside", fill(a16, &outside, 0x7777));
    put_pixels("fill-outside-pixels", a16, 4, 2);
    dd_rect_t empty = {2, 0, 2, 2};
    put_result("fill-empty", fill(a16, &empty, 0));
    dd_rect_t inverted = {3, 0, 1, 2};
    put_result("fill-inverted", fill(a16, &inverted, 0));

    /* Stretches: 2 x 2 doubled onto 4 x 4; three columns onto two. */
    com_t two = 0, four = 0, three = 0, row2 = 0;
    make_surface(dd, &two, DDSCAPS_OFFSCREENPLAIN, 2, 2, 16);
    make_surface(dd, &four, DDSCAPS_OFFSCREENPLAIN, 4, 4, 16);
    make_surface(dd, &three, DDSCAPS_OFFSCREENPLAIN, 3, 1, 16);
    make_surface(dd, &row2, DDSCAPS_OFFSCREENPLAIN, 2, 1, 16);
    const u32 two_values[4] = {0x1111, 0x2222, 0x3333, 0x4444};
    put_values(two, two_values, 2, 2);
    put_result("stretch-2to4", CALL6(four, dds_blt, 0, two, 0, DDBLT_WAIT, 0));
    put_pixels("stretch-2to4-pixels", four, 4, 4);
    const u32 three_values[3] = {0xA, 0xB, 0xC};
    put_values(three, three_values, 3, 1);
    CALL6(row2, dds_blt, 0, three, 0, DDBLT_WAIT, 0);
    put_pixels("stretch-3to2-pixels", row2, 2, 1);

    /* The source key skips pixels equal to it. */
    const u32 keyed_values[4] = {0, 0x5555, 0x6666, 0};
    put_values(two, keyed_values, 2, 2);
    u32 key[2] = {0, 0};
    CALL3(two, dds_set_color_key, DDCKEY_SRCBLT, key);
    fill(four, 0, 0x0F0F);
    put_result("keyed", CALL6(four, dds_blt, 0, two, 0, DDBLT_WAIT | DDBLT_KEYSRC, 0));
    put_pixels("keyed-pixels", four, 4, 4);

    /* Rectangles outside the surfaces are clipped; a copy whose destination
       is empty or inverted, a missing source or another depth is refused. */
    put_values(two, two_values, 2, 2);
    fill(four, 0, 0);
    dd_rect_t half_out = {2, 2, 6, 6};
    put_result("stretch-clipped", CALL6(four, dds_blt, &half_out, two, 0, DDBLT_WAIT, 0));
    put_pixels("stretch-clipped-pixels", four, 4, 4);
    dd_rect_t source_out = {-2, 0, 2, 2};
    fill(four, 0, 0);
    put_result("source-clipped", CALL6(four, dds_blt, 0, two, &source_out, DDBLT_WAIT, 0));
    put_pixels("source-clipped-pixels", four, 4, 4);
    put_result("copy-empty", CALL6(four, dds_blt, &empty, two, 0, DDBLT_WAIT, 0));
    put_result("copy-inverted", CALL6(four, dds_blt, &inverted, two, 0, DDBLT_WAIT, 0));
    put_result("copy-no-source", CALL6(four, dds_blt, 0, 0, 0, DDBLT_WAIT, 0));
    put_result("copy-depths", CALL6(four, dds_blt, 0, a8, 0, DDBLT_WAIT, 0));

    /* BltFast (an IDirectDrawSurface7 method): a 10 x 10 rectangle of a
       64 x 64 source into 32 x 32. */
    com_t dd7 = 0, big = 0, target = 0, deep = 0;
    DirectDrawCreateEx(0, &dd7, &iid_direct_draw7, 0);
    make_surface(dd7, &big, DDSCAPS_OFFSCREENPLAIN, 64, 64, 16);
    make_surface(dd7, &target, DDSCAPS_OFFSCREENPLAIN, 32, 32, 16);
    make_surface(dd7, &deep, DDSCAPS_OFFSCREENPLAIN, 4, 2, 32);
    fill(big, 0, 0x1F);
    dd_rect_t ten = {0, 0, 10, 10};
    put_result("fast-0", CALL6(target, dds_blt_fast, 0, 0, big, &ten, 0));
    put_written("fast-0-written", target, 32, 32);
    fill(target, 0, 0);
    CALL6(target, dds_blt_fast, 28, 28, big, &ten, 0);
    put_written("fast-28-written", target, 32, 32);
    fill(target, 0, 0);
    put_result("fast-40", CALL6(target, dds_blt_fast, 40, 0, big, &ten, 0));
    put_written("fast-40-written", target, 32, 32);
    dd_rect_t beyond = {60, 60, 80, 80};
    put_result("fast-source-clipped", CALL6(target, dds_blt_fast, 0, 0, big, &beyond, 0));
    put_written("fast-source-clipped-written", target, 32, 32);
    put_result("fast-inverted", CALL6(target, dds_blt_fast, 0, 0, big, &inverted, 0));
    put_result("fast-depths", CALL6(target, dds_blt_fast, 0, 0, deep, 0, 0));
    put_result("fast-no-source", CALL6(target, dds_blt_fast, 0, 0, 0, 0, 0));

    /* Palettes: a count far past the table is bounded. */
    static u32 colours[256];
    com_t palette = 0;
    put_result("palette", CALL5(dd, dd_create_palette, 0x44, colours, &palette, 0));
    put_result("palette-entries-huge", CALL5(palette, ddp_set_entries, 0, 250, 0xFFFFFFFF, colours));
    put_result("palette-set", CALL2(a8, dds_set_palette, palette));
    put_result("palette-set-null", CALL2(a8, dds_set_palette, 0));
    /* A palette replaced on a surface, then released: the surface keeps the
       new one. */
    com_t second = 0;
    CALL5(dd, dd_create_palette, 0x44, colours, &second, 0);
    CALL2(a8, dds_set_palette, second);
    put_result("palette-release-old", CALL1(palette, ddp_release));
    put_result("palette-release-new", CALL1(second, ddp_release));
    put_result("blt-status", CALL2(four, dds_get_blt_status, 0));
    put_result("flip-status", CALL2(four, dds_get_flip_status, 0));
    CALL1(dd7, dd_release);
    CALL1(dd, dd_release);
    put("done\n");
}

/* 640 x 480 at `bits`: bands through Lock, fills, a keyed stretch of a
   small pattern, a palette at 8 bits; then Flip. */
static void picture(u32 bits) {
    com_t dd = open_display(640, 480, bits);
    surface_desc_t d;
    zero(&d, sizeof d);
    d.size = DDSD_SIZE;
    d.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    d.back_buffer_count = 1;
    d.caps[0] = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    com_t primary = 0, back = 0;
    put_result("primary", CALL4(dd, dd_create_surface, &d, &primary, 0));
    u32 back_caps[4] = {DDSCAPS_BACKBUFFER, 0, 0, 0};
    CALL3(primary, dds_get_attached_surface, back_caps, &back);

    /* Colours by depth: red, green, blue, white, and a key colour. */
    u32 red, green, blue, white, grey;
    if (bits == 8) {
        static u32 colours[256];
        for (u32 i = 0; i < 64; ++i) {
            colours[i] = i * 4;                     /* red ramp */
            colours[64 + i] = (i * 4) << 8;         /* green ramp */
            colours[128 + i] = (i * 4) << 16;       /* blue ramp */
            colours[192 + i] = (i * 4) * 0x010101; /* grey ramp */
        }
        com_t palette = 0;
        CALL5(dd, dd_create_palette, 0x44, colours, &palette, 0);
        CALL2(primary, dds_set_palette, palette);
        red = 63, green = 127, blue = 191, white = 255, grey = 224;
    } else if (bits == 16) {
        red = 0xF800, green = 0x07E0, blue = 0x001F, white = 0xFFFF, grey = 0x8410;
    } else {
        red = 0xFF0000, green = 0xFF00, blue = 0xFF, white = 0xFFFFFF, grey = 0x808080;
    }

    /* Horizontal bands of a ramp through Lock. */
    surface_desc_t ld;
    unsigned char* p = lock_pixels(back, &ld);
    for (u32 y = 0; y < 480; ++y) {
        for (u32 x = 0; x < 640; ++x) {
            const u32 step = x * 64 / 640; /* 0..63 */
            u32 v;
            if (bits == 8)
                v = (y / 120) * 64 + step;
            else if (bits == 16)
                v = y < 120 ? (step >> 1) << 11 : y < 240 ? step << 5 : y < 360 ? step >> 1 : ((step >> 1) * 0x0841);
            else
                v = (step * 4) << (y < 120 ? 16 : y < 240 ? 8 : 0);
            if (bits == 32 && y >= 360) v = (step * 4) * 0x010101;
            for (u32 b = 0; b < bits / 8; ++b) p[y * ld.pitch + x * (bits / 8) + b] = (unsigned char)(v >> (8 * b));
        }
    }
    CALL2(back, dds_unlock, 0);

    /* Filled boxes, one partly off the screen. */
    dd_rect_t box1 = {40, 40, 200, 100};
    dd_rect_t box2 = {260, 160, 380, 320};
    dd_rect_t box3 = {560, 400, 700, 520};
    fill(back, &box1, white);
    fill(back, &box2, red);
    fill(back, &box3, blue);

    /* A 4 x 4 pattern with a keyed centre, stretched to 160 x 160. */
    com_t pattern = 0;
    make_surface(dd, &pattern, DDSCAPS_OFFSCREENPLAIN, 4, 4, bits);
    u32 values[16];
    for (u32 i = 0; i < 16; ++i) values[i] = (i / 4 + i % 4) % 2 ? green : grey;
    values[5] = values[6] = values[9] = values[10] = 0;
    put_values(pattern, values, 4, 4);
    u32 key[2] = {0, 0};
    CALL3(pattern, dds_set_color_key, DDCKEY_SRCBLT, key);
    dd_rect_t target = {440, 60, 600, 220};
    put_result("stretch", CALL6(back, dds_blt, &target, pattern, 0, DDBLT_WAIT | DDBLT_KEYSRC, 0));
    put_result("flip", CALL3(primary, dds_flip, 0, DDFLIP_WAIT));
    put("drawn\n");
    /* Messages are taken (a click activates the window), one retrace at a
       time, until the run ends. */
    for (;;) {
        msg_t m;
        while (PeekMessageA(&m, 0, 0, 0, 1 /* PM_REMOVE */)) {
        }
        CALL3(dd, dd_wait_for_vertical_blank, 1, 0);
    }
}

void start(void) {
    const char* args = arguments_of(GetCommandLineA());
    if (same_word(args, "picture")) {
        const char* depth = args + 7;
        while (*depth == ' ') ++depth;
        picture(parse_decimal(depth, 16));
    }
    table();
    ExitProcess(0);
}
