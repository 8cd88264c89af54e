/* USER32's keyboard, mouse, cursor and caret through win-run --input: a
   shown pop-up window at (100, 50), 200 x 100, whose procedure answers
   WM_MOUSEACTIVATE with MA_ACTIVATE, so that a click on it makes it the
   active window with the keyboard focus. The message loop translates every
   message. The procedure prints the button, key and character messages it
   gets: "name wParam lParam" and, for buttons and keys, GetKeyState of the
   button or key, for key-downs GetKeyState(VK_SHIFT) and
   GetKeyState(VK_CONTROL) too. The character of Esc runs the checks of the
   key, cursor, caret, lookup and long functions, each "name result
   last-error [text]" in upper-case hexadecimal, and ends the loop. */
#include "user_guest.h"

u32 __stdcall GetLastError(void);
void __stdcall SetLastError(u32 error);

typedef struct {
    int x, y;
} point_t;

u32 __stdcall RegisterClassA(const wndclass_t* c);
u32 __stdcall CreateWindowExA(u32 extended_style, const char* class_name, const char* title, u32 style, int x,
                              int y, int width, int height, u32 parent, u32 menu, u32 instance, void* parameter);
u32 __stdcall DefWindowProcA(u32 window, u32 message, u32 wparam, u32 lparam);
int __stdcall GetMessageA(msg_t* message, u32 window, u32 first, u32 last);
int __stdcall PeekMessageA(msg_t* message, u32 window, u32 first, u32 last, u32 remove);
int __stdcall TranslateMessage(const msg_t* message);
u32 __stdcall DispatchMessageA(const msg_t* message);
void __stdcall PostQuitMessage(int code);
u32 __stdcall GetKeyState(int key);
u32 __stdcall GetAsyncKeyState(int key);
int __stdcall GetKeyboardState(unsigned char* states);
int __stdcall GetKeyboardType(int type);
u32 __stdcall MapVirtualKeyA(u32 code, u32 type);
u32 __stdcall OemKeyScan(u32 character);
int __stdcall ToAscii(u32 key, u32 scan, const unsigned char* states, u16* character, u32 flags);
int __stdcall GetKeyNameTextA(u32 lparam, char* buffer, int size);
int __stdcall GetKeyNameTextW(u32 lparam, u16* buffer, int size);
int __stdcall GetCursorPos(point_t* p);
int __stdcall SetCursorPos(int x, int y);
int __stdcall ShowCursor(int show);
u32 __stdcall SetCursor(u32 cursor);
u32 __stdcall GetCursor(void);
int __stdcall ClipCursor(const void* rect);
u32 __stdcall LoadCursorA(u32 instance, u32 name);
void __stdcall mouse_event(u32 flags, u32 dx, u32 dy, u32 data, u32 extra);
int __stdcall HideCaret(u32 window);
u32 __stdcall WindowFromPoint(point_t p);
u32 __stdcall GetWindowLongA(u32 window, int offset);
u32 __stdcall GetFocus(void);

#define WS_POPUP 0x80000000
#define WS_VISIBLE 0x10000000

static u32 main_window;

static void message_line(const char* name, u32 wparam, u32 lparam) {
    put(name);
    put(" ");
    put_hex(wparam);
    put(" ");
    put_hex(lparam);
}

static void state(u32 key) {
    put(" ");
    put_hex(GetKeyState((int)key));
}

#define CHECK(name, expression)                                                                                      \
    do {                                                                                                             \
        SetLastError(0);                                                                                             \
        const u32 value_ = (u32)(expression);                                                                        \
        line(name, value_, GetLastError(), 0);                                                                       \
    } while (0)

static void cursor_position(const char* name) {
    point_t p = {-7, -7};
    const u32 result = (u32)GetCursorPos(&p);
    put(name);
    put(" ");
    put_hex(result);
    put(" ");
    put_dec((u32)p.x);
    put(" ");
    put_dec((u32)p.y);
    put("\n");
}

/* The first removed message of one number, as "name message wParam lParam",
   or "name none". */
static void take(const char* name, u32 number) {
    msg_t m;
    put(name);
    if (PeekMessageA(&m, 0, number, number, 1)) {
        put(" ");
        put_hex(m.message);
        put(" ");
        put_hex(m.wparam);
        put(" ");
        put_hex(m.lparam);
    } else {
        put(" none");
    }
    put("\n");
}

static void checks(void) {
    /* Key states after the typing: each key pressed once has its toggle
       bit on, A (pressed five times) too, the right Shift none. */
    CHECK("state_capital", GetKeyState(0x14));
    CHECK("async_capital", GetAsyncKeyState(0x14));
    CHECK("state_shift", GetKeyState(0x10));
    CHECK("state_lshift", GetKeyState(0xA0));
    CHECK("state_rshift", GetKeyState(0xA1));
    CHECK("state_lcontrol", GetKeyState(0xA2));
    CHECK("state_a", GetKeyState('A'));
    CHECK("state_lbutton", GetKeyState(1));
    unsigned char states[256];
    for (int i = 0; i < 256; ++i) states[i] = 0xEE;
    CHECK("keyboard_state", GetKeyboardState(states));
    CHECK("keyboard_state_capital", states[0x14]);
    CHECK("keyboard_state_escape", states[0x1B]);
    CHECK("keyboard_type", GetKeyboardType(0));
    CHECK("keyboard_subtype", GetKeyboardType(1));

    /* Tables. */
    CHECK("map_1d_3", MapVirtualKeyA(0x1D, 3));
    CHECK("map_9d_3", MapVirtualKeyA(0x9D, 3));
    CHECK("map_41_4", MapVirtualKeyA(0x41, 4));
    CHECK("map_a1_0", MapVirtualKeyA(0xA1, 0));
    CHECK("map_36_1", MapVirtualKeyA(0x36, 1));
    CHECK("map_ba_2", MapVirtualKeyA(0xBA, 2));
    CHECK("oem_tilde", OemKeyScan('~'));
    CHECK("oem_7f", OemKeyScan(0x7F));
    CHECK("oem_nul", OemKeyScan(0));
    for (int i = 0; i < 256; ++i) states[i] = 0;
    u16 character = 0xEEEE;
    states[0x11] = 0x80;
    CHECK("to_ascii_ctrl_2", ToAscii('2', 0x03, states, &character, 0));
    CHECK("to_ascii_ctrl_2_char", character);
    states[0x11] = 0;
    states[0xA1] = 0x80;
    CHECK("to_ascii_shift_a", ToAscii('A', 0x1E, states, &character, 0));
    CHECK("to_ascii_shift_a_char", character);
    char name[32];
    u32 n;
    SetLastError(0);
    n = (u32)GetKeyNameTextA(0x004E0000, name, 32);
    line("key_name_4e", n, GetLastError(), name);
    SetLastError(0);
    n = (u32)GetKeyNameTextA(0x004F0000, name, 32);
    line("key_name_4f", n, GetLastError(), name);
    SetLastError(0);
    n = (u32)GetKeyNameTextA(0x011D0000, name, 32);
    line("key_name_e0_1d", n, GetLastError(), name);
    SetLastError(0);
    n = (u32)GetKeyNameTextA(0x000E0000, name, 5);
    line("key_name_size_5", n, GetLastError(), name);
    u16 wide[16];
    CHECK("key_name_w", GetKeyNameTextW(0x004E0000, wide, 16));
    CHECK("key_name_w_text", wide[0] == 'N' && wide[3] == ' ' && wide[4] == '+' && wide[5] == 0);

    /* The cursor: where the click left it, then moved by the program. */
    cursor_position("cursor_pos");
    CHECK("set_cursor_pos", SetCursorPos(200, 80));
    cursor_position("cursor_pos");
    CHECK("set_cursor_pos_638_478", SetCursorPos(638, 478));
    cursor_position("cursor_pos");
    CHECK("set_cursor_pos_minus_1", SetCursorPos(-1, 10));
    cursor_position("cursor_pos");
    CHECK("clip_cursor", ClipCursor(0));
    CHECK("show_cursor_hide", ShowCursor(0));
    CHECK("show_cursor_show", ShowCursor(1));
    CHECK("show_cursor_show_again", ShowCursor(1));
    CHECK("show_cursor_back", ShowCursor(0));
    const u32 arrow = LoadCursorA(0, 32512);
    const u32 beam = LoadCursorA(0, 32513);
    CHECK("cursors_loaded", arrow && beam && arrow != beam);
    CHECK("set_cursor_beam_was_arrow", SetCursor(beam) == arrow);
    CHECK("set_cursor_beam_again", SetCursor(beam) == beam);
    CHECK("get_cursor_beam", GetCursor() == beam);

    /* mouse_event: an absolute move to the middle of the screen, a press
       and release in one call (no message), then onto the window at
       (200, 100) and a press there. */
    mouse_event(0x8001, 32768, 32768, 0, 0);
    cursor_position("mouse_event_pos");
    mouse_event(0x0006, 0, 0, 0, 0);
    take("mouse_event_down_up", 0x201);
    mouse_event(0x8001, 20480, 13653, 0, 0);
    cursor_position("mouse_event_pos");
    mouse_event(0x0002, 0, 0, 0, 0);
    CHECK("async_lbutton_pressed", GetAsyncKeyState(1));
    CHECK("state_lbutton_queued", GetKeyState(1));
    take("mouse_event_down", 0x201);
    CHECK("state_lbutton_removed", GetKeyState(1));
    mouse_event(0x0004, 0, 0, 0, 0);
    take("mouse_event_up", 0x202);
    CHECK("state_lbutton_released", GetKeyState(1));

    /* The caret, the lookup and the longs. */
    CHECK("hide_caret", HideCaret(main_window));
    CHECK("hide_caret_none", HideCaret(0));
    point_t p = {200, 100};
    CHECK("window_from_point", WindowFromPoint(p) == main_window);
    CHECK("focus", GetFocus() == main_window);
    CHECK("long_style", GetWindowLongA(main_window, -16));
}

static u32 __stdcall procedure(u32 window, u32 message, u32 wparam, u32 lparam) {
    switch (message) {
    case 0x0021: /* WM_MOUSEACTIVATE */
        return 1;
    case 0x0201:
    case 0x0202:
        message_line(message == 0x0201 ? "lbuttondown" : "lbuttonup", wparam, lparam);
        state(1);
        put("\n");
        return 0;
    case 0x0100:
    case 0x0104:
        message_line(message == 0x0100 ? "keydown" : "syskeydown", wparam, lparam);
        state(wparam);
        state(0x10);
        state(0x11);
        put("\n");
        return 0;
    case 0x0101:
    case 0x0105:
        message_line(message == 0x0101 ? "keyup" : "syskeyup", wparam, lparam);
        state(wparam);
        put("\n");
        return 0;
    case 0x0102:
    case 0x0106:
        message_line(message == 0x0102 ? "char" : "syschar", wparam, lparam);
        put("\n");
        if (message == 0x0102 && wparam == 0x1B) {
            checks();
            PostQuitMessage(0);
        }
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

void start(void) {
    wndclass_t c = {0, (void*)procedure, 0, 0, 0x400000, 0, 0, 0, 0, "Typed"};
    CHECK("register", RegisterClassA(&c) != 0);
    main_window = CreateWindowExA(0, "Typed", "Input", WS_POPUP | WS_VISIBLE, 100, 50, 200, 100, 0, 0, 0x400000, 0);
    CHECK("created", main_window != 0);
    msg_t m;
    while (GetMessageA(&m, 0, 0, 0)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    put("quit\n");
    ExitProcess(0);
}
