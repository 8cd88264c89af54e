/* IDirectDrawSurface::Lock with a rectangle and the surface's own device
   context, read back through Lock. Each step prints "label=values"
   (hexadecimal results and pixels, decimal offsets). */
#include "ddraw_game.h"

#define DDERR_SURFACEBUSY 0x887601CC
#define DDERR_DCALREADYCREATED 0x8876026C

/* gdi32. */
u32 __stdcall SetPixel(u32 dc, int x, int y, u32 colour);
int __stdcall TextOutA(u32 dc, int x, int y, const char* text, int count);
u32 __stdcall SetTextColor(u32 dc, u32 colour);
int __stdcall SetBkMode(u32 dc, int mode);

enum { dds_get_dc = 17, dds_release_dc = 26 };

static surface_desc_t desc;

static u32 lock_rect(com_t s, dd_rect_t* r) {
    zero(&desc, sizeof desc);
    desc.size = DDSD_SIZE;
    return CALL5(s, dds_lock, r, &desc, DDLOCK_WAIT, 0);
}

/* Lock of a 10 x 10 rectangle at (20, 30) on a 64 x 64 surface of `bits`:
   the pointer's distance from the whole surface's first pixel and the
   pitch; at 32 bpp the rectangle is written through it, and the whole
   surface read back. */
static void rectangle_lock(com_t dd, u32 bits) {
    com_t s = 0;
    make_surface(dd, &s, DDSCAPS_OFFSCREENPLAIN, 64, 64, bits);
    unsigned char* base = lock_pixels(s, &desc);
    const u32 pitch = desc.pitch;
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 64 * bits / 8; ++x) base[y * pitch + x] = 0;
    CALL2(s, dds_unlock, 0);

    dd_rect_t r = {20, 30, 30, 40};
    const char* label = bits == 32 ? "lock-rect-32" : bits == 16 ? "lock-rect-16" : "lock-rect-8";
    put_label(label);
    put_hex(lock_rect(s, &r));
    put(" offset ");
    put_dec((u32)((unsigned char*)desc.surface - base));
    put(" pitch-same ");
    put(desc.pitch == pitch ? "yes" : "no");
    put(" size ");
    put_dec(desc.width);
    put("x");
    put_dec(desc.height);
    put("\n");
    if (bits == 32) {
        /* Pixel (x, y) of the rectangle gets 0A000000h + 100h * y + x. */
        unsigned char* row = (unsigned char*)desc.surface;
        for (u32 y = 0; y < 10; ++y, row += desc.pitch)
            for (u32 x = 0; x < 10; ++x) ((u32*)row)[x] = 0x0A000000 + 0x100 * y + x;
    }
    CALL2(s, dds_unlock, &r);
    if (bits == 32) {
        const unsigned char* whole = lock_pixels(s, &desc);
        u32 inside = 0, outside = 0;
        for (u32 y = 0; y < 64; ++y)
            for (u32 x = 0; x < 64; ++x) {
                const u32 v = ((const u32*)(whole + y * desc.pitch))[x];
                const int in = x >= 20 && x < 30 && y >= 30 && y < 40;
                if (in && v == 0x0A000000 + 0x100 * (y - 30) + (x - 20)) ++inside;
                if (!in && v != 0) ++outside;
            }
        CALL2(s, dds_unlock, 0);
        put_label("lock-rect-readback");
        put_dec(inside);
        put(" right, ");
        put_dec(outside);
        put(" outside\n");
        put_label("lock-rect-corners");
        put_hex(((const u32*)(whole + 30 * desc.pitch))[20]);
        put(" ");
        put_hex(((const u32*)(whole + 39 * desc.pitch))[29]);
        put(" ");
        put_hex(((const u32*)(whole + 29 * desc.pitch))[20]);
        put(" ");
        put_hex(((const u32*)(whole + 30 * desc.pitch))[30]);
        put("\n");

        /* Rectangles the surface does not hold. */
        dd_rect_t beyond = {60, 0, 70, 10}, negative = {-1, 0, 5, 5}, below = {0, 60, 10, 65},
                  empty = {5, 5, 5, 9}, inverted = {9, 5, 5, 9}, last = {63, 63, 64, 64};
        put_result("lock-beyond", lock_rect(s, &beyond));
        put_result("lock-negative", lock_rect(s, &negative));
        put_result("lock-below", lock_rect(s, &below));
        put_result("lock-empty", lock_rect(s, &empty));
        put_result("lock-inverted", lock_rect(s, &inverted));
        put_label("lock-last");
        put_hex(lock_rect(s, &last));
        put(" offset ");
        put_dec((u32)((unsigned char*)desc.surface - base));
        put("\n");
        CALL2(s, dds_unlock, 0);
    }
    CALL1(s, dds_release);
}

/* GetDC on a 64 x 64 surface of `bits` whose pixels are all `fill`: SetPixel
   at (5, 6), text in red from (10, 10), Lock and GetDC refused while the DC
   is out, then ReleaseDC and the pixels read through Lock. */
static void surface_dc(com_t dd, u32 bits, u32 fill, u32 colour) {
    com_t s = 0;
    make_surface(dd, &s, DDSCAPS_OFFSCREENPLAIN, 64, 64, bits);
    if (bits == 8) {
        /* Entry i of the palette: red i, green 255 - i, blue 40h. */
        u32 entries[256];
        for (u32 i = 0; i < 256; ++i) entries[i] = i | (255 - i) << 8 | 0x40 << 16;
        com_t palette = 0;
        CALL5(dd, dd_create_palette, 0x44 /* DDPCAPS_8BIT | DDPCAPS_ALLOW256 */, entries, &palette, 0);
        put_result("dc-palette-8", CALL2(s, dds_set_palette, palette));
    }
    unsigned char* p = lock_pixels(s, &desc);
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 64; ++x) {
            if (bits == 32) ((u32*)(p + y * desc.pitch))[x] = fill;
            else p[y * desc.pitch + x] = (unsigned char)fill;
        }
    CALL2(s, dds_unlock, 0);

    const char* depth = bits == 32 ? "32" : "8";
    u32 dc = 0, second = 0;
    put("dc-get-");
    put(depth);
    put("=");
    put_hex(CALL2(s, dds_get_dc, &dc));
    put(dc ? " dc" : " none");
    put("\n");
    SetPixel(dc, 5, 6, colour);
    SetTextColor(dc, colour);
    SetBkMode(dc, 1 /* TRANSPARENT */);
    TextOutA(dc, 10, 10, "W", 1);
    put("dc-busy-");
    put(depth);
    put("=");
    put_hex(lock_rect(s, 0));
    put(" ");
    put_hex(CALL2(s, dds_get_dc, &second));
    put("\n");
    put("dc-release-");
    put(depth);
    put("=");
    put_hex(CALL2(s, dds_release_dc, dc));
    put("\n");

    const unsigned char* q = lock_pixels(s, &desc);
    u32 ink = 0, untouched = 0, other = 0;
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 64; ++x) {
            const u32 v = bits == 32 ? ((const u32*)(q + y * desc.pitch))[x] : q[y * desc.pitch + x];
            const int text_box = x >= 10 && x < 40 && y >= 10 && y < 40;
            if (x == 5 && y == 6) continue;
            if (v == fill) ++untouched;
            else if (text_box && v == (bits == 32 ? 0x00FF0000u : 0xFFu)) ++ink;
            else ++other;
        }
    put("dc-pixels-");
    put(depth);
    put("=");
    put_hex(bits == 32 ? ((const u32*)(q + 6 * desc.pitch))[5] : q[6 * desc.pitch + 5]);
    put(ink ? " ink" : " no-ink");
    put(" other ");
    put_dec(other);
    put(" untouched ");
    put_dec(untouched ? 1 : 0);
    put("\n");
    CALL2(s, dds_unlock, 0);
    CALL1(s, dds_release);
}

void start(void) {
    com_t dd = open_display(640, 480, 16);
    rectangle_lock(dd, 32);
    rectangle_lock(dd, 16);
    rectangle_lock(dd, 8);
    /* 32 bpp: GDI's colours as they are; 8 bpp: red FF0000h is entry 255 of
       the surface's palette (red i, green 255 - i, blue 40h), the nearest. */
    surface_dc(dd, 32, 0x00112233, 0x0000FF);
    CALL4(dd, dd_set_display_mode, 640, 480, 8);
    surface_dc(dd, 8, 0x11, 0x0000FF);
    CALL1(dd, dd_release);
    put("done\n");
    ExitProcess(0);
}
