/* Painting through WM_PAINT and GetDC: a 200 x 150 pop-up at (100, 80)
   whose client area is the whole window. UpdateWindow after InvalidateRect
   makes the procedure paint: the client area slate blue (32, 64, 96), a yellow block at
   (20, 20)-(100, 60). Then GetUpdateRect and BeginPaint's rcPaint of a
   small invalidated rectangle, a red block drawn through GetDC at
   (150, 100)-(190, 140) and a blue one through GetDC reaching outside the
   client area, which the DC's clip keeps inside; a DC released twice, and
   two DCs after it. Brushes are CreateSolidBrush colours chosen here.
   Each result is one "label=value" line. */
#include "k1_guest.h"

void* __stdcall GetModuleHandleA(const char* name);

typedef struct {
    u32 style;
    void* procedure;
    int class_extra;
    int window_extra;
    void* instance;
    u32 icon, cursor, background;
    const char* menu_name;
    const char* class_name;
} wndclass_t;

typedef struct {
    int left, top, right, bottom;
} rect_t;

typedef struct {
    u32 hdc;
    u32 erase;
    rect_t paint;
    u32 restore, inc_update;
    unsigned char reserved[32];
} paintstruct_t;

u32 __stdcall RegisterClassA(const wndclass_t* c);
u32 __stdcall CreateWindowExA(u32 ex_style, const char* class_name, const char* title, u32 style, int x,
                              int y, int width, int height, u32 parent, u32 menu, void* instance,
                              void* parameter);
u32 __stdcall DefWindowProcA(u32 window, u32 message, u32 wparam, u32 lparam);
u32 __stdcall BeginPaint(u32 window, paintstruct_t* paint);
int __stdcall EndPaint(u32 window, const paintstruct_t* paint);
int __stdcall FillRect(u32 hdc, const rect_t* r, u32 brush);
u32 __stdcall GetDC(u32 window);
u32 __stdcall GetWindowDC(u32 window);
int __stdcall ReleaseDC(u32 window, u32 hdc);
int __stdcall InvalidateRect(u32 window, const rect_t* r, int erase);
int __stdcall ValidateRect(u32 window, const rect_t* r);
int __stdcall GetUpdateRect(u32 window, rect_t* r, int erase);
int __stdcall UpdateWindow(u32 window);
u32 __stdcall CreateSolidBrush(u32 colorref);
u32 __stdcall GetPixel(u32 hdc, int x, int y);

#define WS_POPUP 0x80000000
#define WS_VISIBLE 0x10000000
#define WM_PAINT 0x0F
#define WM_ERASEBKGND 0x14
#define RGB(r, g, b) ((u32)(r) | ((u32)(g) << 8) | ((u32)(b) << 16))

static u32 slate, yellow;
static int paints, erases;
static paintstruct_t last_paint;

static void put_rect(const char* label, const rect_t* r) {
    put(label);
    put("=");
    put_dec((u32)r->left);
    put(",");
    put_dec((u32)r->top);
    put(",");
    put_dec((u32)r->right);
    put(",");
    put_dec((u32)r->bottom);
    put("\n");
}

static void put_value(const char* label, u32 value) {
    put(label);
    put("=");
    put_hex(value);
    put("\n");
}

static u32 __stdcall paint_procedure(u32 window, u32 message, u32 wparam, u32 lparam) {
    if (message == WM_ERASEBKGND) {
        ++erases;
        return 1;
    }
    if (message == WM_PAINT) {
        paintstruct_t ps;
        const u32 hdc = BeginPaint(window, &ps);
        last_paint = ps;
        if (paints++ == 0) {
            rect_t all = {0, 0, 200, 150};
            rect_t block = {20, 20, 100, 60};
            FillRect(hdc, &all, slate);
            FillRect(hdc, &block, yellow);
        }
        EndPaint(window, &ps);
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

void start(void) {
    wndclass_t c = {0};
    c.procedure = (void*)paint_procedure;
    c.instance = GetModuleHandleA(0);
    c.class_name = "UserPaint";
    if (!RegisterClassA(&c)) {
        put("register failed\n");
        ExitProcess(1);
    }
    slate = CreateSolidBrush(RGB(32, 64, 96));
    yellow = CreateSolidBrush(RGB(255, 255, 0));
    const u32 window = CreateWindowExA(0, "UserPaint", "Paint", WS_POPUP | WS_VISIBLE, 100, 80, 200, 150, 0,
                                       0, c.instance, 0);
    if (!window) {
        put("create failed\n");
        ExitProcess(2);
    }

    InvalidateRect(window, 0, 1);
    put_value("update", UpdateWindow(window));
    put_value("paints", (u32)paints);
    put_value("erases", (u32)erases);
    put_value("erase_flag", last_paint.erase);
    put_rect("first_paint", &last_paint.paint);

    /* A small rectangle, asked for twice: GetUpdateRect does not use it up,
       BeginPaint does. */
    rect_t small = {10, 20, 30, 25};
    InvalidateRect(window, &small, 0);
    rect_t update = {0};
    put_value("get_update", (u32)GetUpdateRect(window, &update, 0));
    put_rect("update_rect", &update);
    put_value("get_update_again", (u32)GetUpdateRect(window, &update, 0));
    UpdateWindow(window);
    put_rect("second_paint", &last_paint.paint);
    put_value("get_update_after", (u32)GetUpdateRect(window, &update, 0));
    InvalidateRect(window, &small, 0);
    put_value("validate", (u32)ValidateRect(window, 0));
    put_value("get_update_validated", (u32)GetUpdateRect(window, &update, 0));

    /* Drawing through GetDC: client coordinates, clipped to the client area. */
    const u32 hdc = GetDC(window);
    rect_t red_block = {150, 100, 190, 140};
    rect_t blue_block = {-30, -30, 10, 10};
    FillRect(hdc, &red_block, CreateSolidBrush(RGB(255, 0, 0)));
    FillRect(hdc, &blue_block, CreateSolidBrush(RGB(0, 0, 255)));
    put_value("pixel_red", GetPixel(hdc, 150, 100));
    put_value("pixel_slate", GetPixel(hdc, 199, 149));
    put_value("pixel_yellow", GetPixel(hdc, 20, 20));

    /* Released twice, the DC still goes to one user at a time. */
    put_value("release", (u32)ReleaseDC(window, hdc));
    put_value("release_again", (u32)ReleaseDC(window, hdc));
    const u32 first = GetDC(window);
    const u32 second = GetDC(window);
    put_value("two_dcs_differ", first != second ? 1u : 0u);
    ReleaseDC(window, first);
    ReleaseDC(window, second);

    /* The screen's DC sees the desktop: outside the window nothing was drawn. */
    const u32 screen = GetWindowDC(0);
    put_value("screen_blue_inside", GetPixel(screen, 100, 80));
    put_value("screen_outside_differs", GetPixel(screen, 99, 79) != RGB(0, 0, 255) ? 1u : 0u);
    ReleaseDC(0, screen);
    ExitProcess(0);
}
