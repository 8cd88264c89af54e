/* What the DirectDraw surface programs share: a visible popup game window,
   a DirectDraw object at exclusive fullscreen in a mode of their choice,
   surface creation from a few fields, and "label=values" output. */
#ifndef DDRAW_GAME_H
#define DDRAW_GAME_H

#include "ddraw_min.h"

typedef struct {
    u32 style;
    void* procedure;
    int class_extra, window_extra;
    u32 instance, icon, cursor, background;
    const char* menu_name;
    const char* class_name;
} wndclass_t;

u32 __stdcall RegisterClassA(const wndclass_t* c);
void* __stdcall CreateWindowExA(u32 extended_style, const char* class_name, const char* title, u32 style, int x,
                                int y, int width, int height, u32 parent, u32 menu, u32 instance, void* parameter);

static u32 __stdcall game_procedure(void* window, u32 message, u32 wparam, u32 lparam) {
    (void)window;
    (void)wparam;
    (void)lparam;
    /* Creation goes on; the whole window is client area (HTCLIENT), and a
       click activates it (MA_ACTIVATE). */
    return message == 0x81 /* WM_NCCREATE */ || message == 0x84 /* WM_NCHITTEST */ ||
                   message == 0x21 /* WM_MOUSEACTIVATE */
               ? 1
               : 0;
}

typedef struct {
    void* window;
    u32 message, wparam, lparam, time;
    int x, y;
} msg_t;

int __stdcall PeekMessageA(msg_t* m, void* window, u32 first, u32 last, u32 remove);

static void* make_game_window(void) {
    wndclass_t c = {0, (void*)game_procedure, 0, 0, 0x400000, 0, 0, 0, 0, "DDrawGame"};
    RegisterClassA(&c);
    /* WS_POPUP | WS_VISIBLE */
    return CreateWindowExA(0, "DDrawGame", "Game", 0x90000000, 0, 0, 640, 480, 0, 0, 0x400000, 0);
}

static void put_label(const char* label) {
    put(label);
    put("=");
}

static void put_result(const char* label, u32 result) {
    put_label(label);
    put_hex(result);
    put("\n");
}

static void zero(void* p, u32 n) {
    unsigned char* b = (unsigned char*)p;
    while (n--) *b++ = 0;
}

/* A DirectDraw object at exclusive fullscreen in width x height x bits. */
static com_t open_display(u32 width, u32 height, u32 bits) {
    com_t dd = 0;
    DirectDrawCreate(0, &dd, 0);
    CALL3(dd, dd_set_cooperative_level, make_game_window(), DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
    CALL4(dd, dd_set_display_mode, width, height, bits);
    return dd;
}

/* CreateSurface with the fields given (0 leaves a field out). */
static u32 make_surface(com_t dd, com_t* out, u32 caps, u32 width, u32 height, u32 bits) {
    surface_desc_t d;
    zero(&d, sizeof d);
    d.size = DDSD_SIZE;
    d.flags = DDSD_CAPS;
    d.caps[0] = caps;
    if (width) d.flags |= DDSD_WIDTH, d.width = width;
    if (height) d.flags |= DDSD_HEIGHT, d.height = height;
    if (bits) {
        d.flags |= DDSD_PIXELFORMAT;
        d.pf_size = 32;
        d.pf_flags = bits == 8 ? DDPF_PALETTEINDEXED8 : DDPF_RGB;
        d.pf_bits = bits;
        if (bits == 16) d.pf_red = 0xF800, d.pf_green = 0x7E0, d.pf_blue = 0x1F;
        if (bits == 32) d.pf_red = 0xFF0000, d.pf_green = 0xFF00, d.pf_blue = 0xFF;
    }
    *out = 0;
    return CALL4(dd, dd_create_surface, &d, out, 0);
}

/* The surface's descriptor through Lock (and its lpSurface). */
static unsigned char* lock_pixels(com_t s, surface_desc_t* d) {
    zero(d, sizeof *d);
    d->size = DDSD_SIZE;
    if (CALL5(s, dds_lock, 0, d, DDLOCK_WAIT, 0) != DD_OK) return 0;
    return (unsigned char*)d->surface;
}

#endif
