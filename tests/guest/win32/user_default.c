/* An ordinary window program that leaves everything it does not care about
   to DefWindowProcA: a WS_OVERLAPPEDWINDOW window "Frame" at (100, 80), 200 x 150,
   of a class with a green background brush, whose frame, caption and
   buttons the default procedure paints. Before its message loop it asks
   the default procedure directly for text, fonts, the client rectangle of
   a frame, hit tests of each frame part, control colours, and closes a
   second window with SC_CLOSE | 3. Then it waits for input: it logs the
   client clicks, the system commands, WM_CLOSE and WM_DESTROY, and ends
   from WM_DESTROY's PostQuitMessage. With the argument "stay" the main
   window's WM_CLOSE is refused and a click repaints the frame in its
   active look (the picture run ends at its time limit).
   Each result is one line. */
#include "user_guest.h"

typedef struct {
    int left, top, right, bottom;
} rect_t;

void* __stdcall GetModuleHandleA(const char* name);
u32 __stdcall GetLastError(void);
void __stdcall SetLastError(u32 error);

u32 __stdcall RegisterClassA(const wndclass_t* c);
u32 __stdcall CreateWindowExA(u32 ex_style, const char* class_name, const char* title, u32 style, int x,
                              int y, int width, int height, u32 parent, u32 menu, void* instance,
                              void* parameter);
u32 __stdcall DefWindowProcA(u32 window, u32 message, u32 wparam, u32 lparam);
u32 __stdcall SendMessageA(u32 window, u32 message, u32 wparam, u32 lparam);
int __stdcall GetMessageA(msg_t* m, u32 window, u32 first, u32 last);
int __stdcall TranslateMessage(const msg_t* m);
u32 __stdcall DispatchMessageA(const msg_t* m);
int __stdcall PeekMessageA(msg_t* m, u32 window, u32 first, u32 last, u32 remove);
void __stdcall PostQuitMessage(int code);
int __stdcall DestroyWindow(u32 window);
int __stdcall IsWindow(u32 window);
int __stdcall ShowWindow(u32 window, int command);
int __stdcall UpdateWindow(u32 window);
int __stdcall RedrawWindow(u32 window, const rect_t* r, u32 region, u32 flags);
int __stdcall GetUpdateRect(u32 window, rect_t* r, int erase);
int __stdcall GetClientRect(u32 window, rect_t* r);
int __stdcall SetWindowTextA(u32 window, const char* text);
int __stdcall GetWindowTextA(u32 window, char* buffer, int size);
int __stdcall GetWindowTextLengthA(u32 window);
u32 __stdcall GetDC(u32 window);
int __stdcall ReleaseDC(u32 window, u32 hdc);
u32 __stdcall CreateSolidBrush(u32 colorref);
u32 __stdcall GetStockObject(int index);
u32 __stdcall SetTextColor(u32 hdc, u32 colorref);
u32 __stdcall GetBkColor(u32 hdc);

#define WS_OVERLAPPEDWINDOW 0x00CF0000
#define WS_VISIBLE 0x10000000
#define WM_DESTROY 0x02
#define WM_PAINT 0x0F
#define WM_CLOSE 0x10
#define WM_SETTEXT 0x0C
#define WM_GETTEXT 0x0D
#define WM_SETFONT 0x30
#define WM_GETFONT 0x31
#define WM_NCCALCSIZE 0x83
#define WM_NCHITTEST 0x84
#define WM_SYSCOMMAND 0x112
#define WM_CTLCOLORBTN 0x135
#define WM_CTLCOLOREDIT 0x133
#define WM_CTLCOLORSCROLLBAR 0x137
#define WM_LBUTTONDOWN 0x201
#define SC_CLOSE 0xF060
#define LTGRAY_BRUSH 1
#define WHITE_BRUSH 0
#define SYSTEM_FONT 13
#define DEFAULT_GUI_FONT 17
#define RDW_INVALIDATE 0x1
#define RDW_ERASE 0x4
#define RDW_UPDATENOW 0x100
#define RDW_FRAME 0x400
#define RGB(r, g, b) ((u32)(r) | ((u32)(g) << 8) | ((u32)(b) << 16))

static u32 main_window, second_window;
static int stay, paints;

static void put_value(const char* label, u32 value) {
    put(label);
    put(" ");
    put_hex(value);
    put("\n");
}

static void put_rect(const char* label, const rect_t* r) {
    put(label);
    put(" ");
    put_dec((u32)r->left);
    put(",");
    put_dec((u32)r->top);
    put(",");
    put_dec((u32)r->right);
    put(",");
    put_dec((u32)r->bottom);
    put("\n");
}

static const char* name_of(u32 window) {
    return window == main_window ? "main" : "second";
}

static u32 __stdcall procedure(u32 window, u32 message, u32 wparam, u32 lparam) {
    switch (message) {
    case WM_PAINT: ++paints; break;
    case WM_LBUTTONDOWN:
        put_value("lbuttondown", lparam);
        if (stay) RedrawWindow(window, 0, 0, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
        break;
    case WM_SYSCOMMAND:
        put(name_of(window));
        put_value(" syscommand", wparam);
        break;
    case WM_CLOSE:
        put(name_of(window));
        put(" close\n");
        if (stay && window == main_window) return 0;
        break;
    case WM_DESTROY:
        put(name_of(window));
        put(" destroy\n");
        if (window == main_window) PostQuitMessage(7);
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

/* Screen points of the window at (100, 80), 200 x 150, border 3, caption
   (3, 3)-(197, 22), close button (179, 5)-(195, 20), maximize (161, 5)-
   (179, 20), minimize (145, 5)-(163, 20), client (3, 22)-(197, 147); the
   corner codes reach 16 pixels beyond the border. */
static const struct {
    int x, y;
} hit_points[] = {
    {200, 150}, /* client */
    {150, 90},  /* caption */
    {285, 92},  /* close */
    {270, 92},  /* maximize */
    {262, 92},  /* the minimize part's two pixels under the maximize one */
    {250, 92},  /* minimize */
    {101, 150}, /* left */
    {298, 150}, /* right */
    {200, 81},  /* top */
    {200, 228}, /* bottom */
    {101, 85},  /* top left, down the left edge */
    {110, 81},  /* top left, along the top */
    {290, 81},  /* top right */
    {101, 229}, /* bottom left */
    {298, 229}, /* bottom right */
};

static void direct_calls(u32 w) {
    char text[16];
    rect_t r;
    u32 i, hdc;

    /* Text through WM_GETTEXT and WM_SETTEXT. */
    put_value("text_length", (u32)GetWindowTextLengthA(w));
    put_value("set_text", SendMessageA(w, WM_SETTEXT, 0, (u32) "Renamed"));
    put_value("get_text", (u32)GetWindowTextA(w, text, sizeof text));
    put(text);
    put("\n");
    SetLastError(0);
    put_value("get_text_short", SendMessageA(w, WM_GETTEXT, 4, (u32)text));
    put_value("short_error", GetLastError());
    put(text);
    put("\n");
    SetWindowTextA(w, "Frame");

    /* Fonts: 0 is the system font. */
    SendMessageA(w, WM_SETFONT, 0, 0);
    put_value("font_system", SendMessageA(w, WM_GETFONT, 0, 0) == GetStockObject(SYSTEM_FONT));
    SendMessageA(w, WM_SETFONT, GetStockObject(DEFAULT_GUI_FONT), 1);
    put_value("font_gui", SendMessageA(w, WM_GETFONT, 0, 0) == GetStockObject(DEFAULT_GUI_FONT));

    /* The client rectangle the frame leaves of a 640 x 480 window. */
    r.left = 0;
    r.top = 0;
    r.right = 640;
    r.bottom = 480;
    put_value("nccalcsize", SendMessageA(w, WM_NCCALCSIZE, 0, (u32)&r));
    put_rect("nccalcsize_rect", &r);
    GetClientRect(w, &r);
    put_rect("client", &r);

    /* Hit tests need the frame painted: its parts are where they were drawn. */
    RedrawWindow(w, 0, 0, RDW_FRAME | RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    put("hits");
    for (i = 0; i < sizeof hit_points / sizeof hit_points[0]; ++i) {
        put(" ");
        put_dec(SendMessageA(w, WM_NCHITTEST, 0, (u32)hit_points[i].y << 16 | (u32)hit_points[i].x));
    }
    put("\n");

    /* WM_PAINT through DefWindowProcA validates: nothing is left to paint. */
    put_value("update_left", (u32)GetUpdateRect(w, &r, 0));
    put_value("painted", paints != 0);

    /* Control colours: a button's on the face colour, an edit's on white. */
    hdc = GetDC(w);
    put_value("ctlcolor_btn", SendMessageA(w, WM_CTLCOLORBTN, hdc, 0) == GetStockObject(LTGRAY_BRUSH));
    put_value("btn_text", SetTextColor(hdc, 0));
    put_value("btn_back", GetBkColor(hdc));
    put_value("ctlcolor_edit", SendMessageA(w, WM_CTLCOLOREDIT, hdc, 0) == GetStockObject(WHITE_BRUSH));
    put_value("edit_back", GetBkColor(hdc));
    put_value("ctlcolor_scrollbar", SendMessageA(w, WM_CTLCOLORSCROLLBAR, hdc, 0) == GetStockObject(WHITE_BRUSH));
    put_value("scrollbar_text", SetTextColor(hdc, 0));
    put_value("ctlcolor_no_dc", SendMessageA(w, WM_CTLCOLORBTN, 0, 0) == GetStockObject(LTGRAY_BRUSH));
    ReleaseDC(w, hdc);
}

void start(void) {
    wndclass_t c = {0};
    msg_t m;
    const char* arguments = arguments_of(GetCommandLineA());
    stay = same_word(arguments, "stay");
    c.procedure = (void*)procedure;
    c.instance = (u32)GetModuleHandleA(0);
    c.background = CreateSolidBrush(RGB(0, 128, 0));
    c.class_name = "DefaultProcedure";
    if (!RegisterClassA(&c)) {
        put("register failed\n");
        ExitProcess(1);
    }
    main_window = CreateWindowExA(0, "DefaultProcedure", "Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 80,
                                  200, 150, 0, 0, (void*)c.instance, 0);
    second_window = CreateWindowExA(0, "DefaultProcedure", "Second", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, 0, 0,
                                    (void*)c.instance, 0);
    if (!main_window || !second_window) {
        put("create failed\n");
        ExitProcess(1);
    }
    UpdateWindow(main_window);
    direct_calls(main_window);

    /* SC_CLOSE with its low four bits set still closes, by a posted WM_CLOSE. */
    put_value("sc_close", SendMessageA(second_window, WM_SYSCOMMAND, SC_CLOSE | 3, 0));
    while (IsWindow(second_window) && PeekMessageA(&m, 0, 0, 0, 1)) DispatchMessageA(&m);
    put_value("second_alive", (u32)IsWindow(second_window));
    put("ready\n");

    while (GetMessageA(&m, 0, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    put_value("quit", m.wparam);
    ExitProcess(0);
}
