/* USER32's window classes, coordinates and rectangles through win-run: each
   line is "name value ...", values in upper-case hexadecimal, last errors
   after the result where the call sets one. */
#include "k1_guest.h"

u32 __stdcall GetLastError(void);
void __stdcall SetLastError(u32 error);
void* __stdcall GetModuleHandleA(const char* name);
void* __stdcall GetProcAddress(void* module, const char* name);

/* Same layout as the ANSI and wide WNDCLASS with 32-bit handles. The procedure is a plain u32, so
   the test can register numbers such as 0x1111 that are only read back and never called. */
typedef struct {
    u32 style;
    u32 procedure;
    int class_extra;
    int window_extra;
    u32 instance, icon, cursor, background;
    const void* menu_name;
    const void* class_name;
} wndclass_t;

/* The WNDCLASSEX form adds size first and small_icon last. A zeroed value has size 0, which the
   refused registrations below rely on. */
typedef struct {
    u32 size;
    u32 style;
    u32 procedure;
    int class_extra;
    int window_extra;
    u32 instance, icon, cursor, background;
    const void* menu_name;
    const void* class_name;
    u32 small_icon;
} wndclassex_t;

typedef struct {
    int left, top, right, bottom;
} rect_t;

typedef struct {
    int x, y;
} point_t;

u32 __stdcall RegisterClassA(const wndclass_t* c);
u32 __stdcall RegisterClassW(const wndclass_t* c);
u32 __stdcall RegisterClassExA(const wndclassex_t* c);
u32 __stdcall RegisterClassExW(const wndclassex_t* c);
int __stdcall UnregisterClassA(const void* name, u32 instance);
int __stdcall UnregisterClassW(const void* name, u32 instance);
int __stdcall GetClassInfoA(u32 instance, const void* name, wndclass_t* c);
int __stdcall GetClassInfoW(u32 instance, const void* name, wndclass_t* c);
u32 __stdcall GetClassLongA(u32 window, int index);
int __stdcall GetClassNameA(u32 window, char* buffer, int size);
u32 __stdcall GetDesktopWindow(void);
int __stdcall ClientToScreen(u32 window, point_t* p);
int __stdcall ScreenToClient(u32 window, point_t* p);
int __stdcall MapWindowPoints(u32 from, u32 to, point_t* p, u32 count);
int __stdcall GetClientRect(u32 window, rect_t* r);
int __stdcall GetWindowRect(u32 window, rect_t* r);
int __stdcall UnionRect(rect_t* d, const rect_t* a, const rect_t* b);
int __stdcall CopyRect(rect_t* d, const rect_t* s);
int __stdcall EqualRect(const rect_t* a, const rect_t* b);
int __stdcall OffsetRect(rect_t* r, int dx, int dy);
int __stdcall PtInRect(const rect_t* r, point_t p);
int __stdcall SetRect(rect_t* r, int left, int top, int right, int bottom);
int __stdcall SetRectEmpty(rect_t* r);

/* Truncates to 16 bits and passes the atom where a name pointer goes. For example, 32770 becomes
   (const void*)0x8002. */
#define ATOM_VALUE(a) ((const void*)(u32)(u16)(a))

/* Each value on a line follows a single space, so a line reads "name v1 v2 ...". */
static void put_word(u32 value) {
    put(" ");
    put_hex(value);
}

/* Negative coordinates print as their 32-bit two's complement, so -4 prints as FFFFFFFC. */
static void put_rect(const rect_t* r) {
    put_word((u32)r->left);
    put_word((u32)r->top);
    put_word((u32)r->right);
    put_word((u32)r->bottom);
}

/* Stops at the first difference or at the end of a, and is true only if both strings end there
   too. The comparison is case-sensitive, unlike class lookup. */
static int same_text(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

static int same_wide(const u16* a, const u16* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

/* A found class prints only style, procedure and window_extra. A failed lookup prints the last
   error in their place. */
static void class_line(const char* name, int found, const wndclass_t* c) {
    put(name);
    put_word((u32)found);
    if (found) {
        put_word(c->style);
        /* Stub addresses of the built-in procedures read as FFFFFFFF. */
        put_word(c->procedure < 0x10000 ? c->procedure : 0xFFFFFFFF);
        put_word((u32)c->window_extra);
    } else {
        put_word(GetLastError());
    }
    put("\n");
}

/* The error column is 0 on success, so a stale last error never shows beside a nonzero result. */
static void result_line(const char* name, u32 result) {
    put(name);
    put_word(result);
    put_word(result ? 0 : GetLastError());
    put("\n");
}

void start(void) {
    wndclass_t c = {0};
    wndclass_t info;
    char name[] = "MyClass";

    /* The same name twice: two classes; the lower slot answers by name. */
    c.style = 3;
    c.procedure = 0x1111;
    c.window_extra = 12;
    c.class_name = name;
    /* Registers the same name twice with different procedures, 0x1111 then 0x2222, to tell the two
       classes apart later. */
    const u32 first = RegisterClassA(&c);
    c.procedure = 0x2222;
    const u32 second = RegisterClassA(&c);
    put("register_twice");
    /* Prints 1 only if both calls succeed and return distinct atoms. */
    put_word(first != 0 && second != 0 && first != second);
    put("\n");
    /* The class keeps its own copy of the name. */
    name[0] = 'X';
    /* The upper-case name checks that lookup ignores case. The first letter of the local buffer
       was just overwritten, so a match shows the class holds its own copy. */
    int found = GetClassInfoA(0, "MYCLASS", &info);
    class_line("info_case", found, &info);
    put("info_name_copy");
    /* The pointer must differ from the local buffer, and its text must still read "MyClass" after
       that buffer changed. */
    put_word(found && info.class_name != name && same_text((const char*)info.class_name, "MyClass"));
    put("\n");
    /* Atoms address each class directly, so these two lines should show procedures 1111 and 2222. */
    class_line("info_atom_first", GetClassInfoA(0, ATOM_VALUE(first), &info), &info);
    class_line("info_atom_second", GetClassInfoA(0, ATOM_VALUE(second), &info), &info);

    /* The built-in rows. */
    found = GetClassInfoA(0, "Button", &info);
    class_line("info_button", found, &info);
    void* user32 = GetModuleHandleA("user32.dll");
    put("button_procedure");
    /* The nonzero check keeps a missing export, where GetProcAddress gives 0, from matching a
       procedure of 0. */
    put_word(found && info.procedure == (u32)GetProcAddress(user32, "__ButtonWndProc") && info.procedure != 0);
    put_word(info.cursor != 0);
    put("\n");
    class_line("info_dialog", GetClassInfoA(0, ATOM_VALUE(32770), &info), &info);
    class_line("info_edit", GetClassInfoA(0, "edit", &info), &info);

    /* Refused registrations. */
    wndclassex_t ex = {0};
    ex.class_name = "Refused";
    /* Cleared so that a refusal which sets no error prints 0 rather than an older value. */
    SetLastError(0);
    /* Size is still 0 here because ex was zero-initialised. */
    result_line("register_ex_size0", RegisterClassExA(&ex));
    static const u16 wide_refused[] = {'R', 'e', 'f', 0};
    ex.class_name = wide_refused;
    result_line("register_ex_w_size0", RegisterClassExW(&ex));
    c.class_name = "Refused";
    c.window_extra = -1;
    result_line("register_extra_minus1", RegisterClassA(&c));
    c.window_extra = 0x7FFFFFFF;
    result_line("register_extra_huge", RegisterClassA(&c));
    /* Confirms that none of the four refused attempts left a class named "Refused" behind. */
    class_line("info_refused", GetClassInfoA(0, "Refused", &info), &info);

    /* A WNDCLASSEX with a small icon, read back through the ten fields. */
    ex.size = sizeof ex;
    ex.style = 0x20;
    ex.window_extra = 65535;
    ex.class_name = "ExClass";
    ex.small_icon = 0x5678;
    const u32 extended = RegisterClassExA(&ex);
    put("register_ex");
    put_word(extended != 0);
    put("\n");
    /* Lower-case lookup again exercises case-insensitive matching. */
    class_line("info_ex", GetClassInfoA(0, "exclass", &info), &info);

    /* Unregistering: the lower slot goes first, then the other. */
    result_line("unregister_first", (u32)UnregisterClassA("MyClass", 0));
    /* After the name-based unregister removes one class, the other should still answer this
       lookup. */
    class_line("info_after_first", GetClassInfoA(0, "MyClass", &info), &info);
    result_line("unregister_second", (u32)UnregisterClassA(ATOM_VALUE(second), 0));
    class_line("info_after_second", GetClassInfoA(0, "MyClass", &info), &info);
    /* Cleared so the expected failure of unregistering a third time shows only its own error. */
    SetLastError(0);
    result_line("unregister_gone", (u32)UnregisterClassA("MyClass", 0));

    /* Wide names. */
    static const u16 wide_name[] = {'W', 'i', 'd', 'e', 0};
    static const u16 wide_lower[] = {'w', 'I', 'D', 'E', 0};
    c.class_name = wide_name;
    c.window_extra = 4;
    c.procedure = 0x3333;
    /* The result is not checked here. A failure would show up as found 0 on the info_wide line. */
    RegisterClassW(&c);
    found = GetClassInfoW(0, wide_lower, &info);
    class_line("info_wide", found, &info);
    put("info_wide_name");
    /* The comparison is against the registered spelling, case-sensitively, so the stored name must
       keep the registration's case, not the lookup's. */
    put_word(found && info.class_name != wide_name && same_wide((const u16*)info.class_name, wide_name));
    put("\n");
    result_line("unregister_wide", (u32)UnregisterClassW(wide_lower, 0));

    /* Class queries on the desktop window. */
    const u32 desktop = GetDesktopWindow();
    /* Set to a marker value so the error printed after the four successful queries shows whether
       they reset it. */
    SetLastError(1234);
    put("class_long");
    put_word(GetClassLongA(desktop, -26));
    put_word(GetClassLongA(desktop, -18));
    /* Only whether this index gives a nonzero value is printed. */
    put_word(GetClassLongA(desktop, -32) != 0);
    put_word(GetClassLongA(desktop, -34));
    put_word(GetLastError());
    put("\n");
    result_line("class_long_bad", GetClassLongA(0x12345, -26));
    char text[16];
    int length = GetClassNameA(desktop, text, sizeof text);
    put("class_name ");
    put_dec((u32)length);
    put(" ");
    put(text);
    put("\n");
    SetLastError(0);
    /* A buffer of 3 leaves room for at most two characters and the terminator. The returned length
       and last error show how truncation is reported. */
    length = GetClassNameA(desktop, text, 3);
    put("class_name_short ");
    put_dec((u32)length);
    put(" ");
    put(text);
    put_word(GetLastError());
    put("\n");

    /* Coordinates over the desktop, whose client area is the screen. */
    point_t p = {5, -6};
    put("client_to_screen");
    put_word((u32)ClientToScreen(desktop, &p));
    put_word((u32)p.x);
    put_word((u32)p.y);
    put_word((u32)ScreenToClient(desktop, &p));
    put_word((u32)p.x);
    put_word((u32)p.y);
    put("\n");
    SetLastError(0);
    result_line("client_to_screen_bad", (u32)ClientToScreen(0x12345, &p));
    rect_t r;
    rect_t s;
    GetClientRect(desktop, &r);
    GetWindowRect(desktop, &s);
    put("desktop_rects");
    /* The client origin must be 0,0 with a positive extent, and the next value checks that it
       equals the window rectangle. */
    put_word(r.left == 0 && r.top == 0 && r.right > 0 && r.bottom > 0);
    put_word(EqualRect(&r, &s));
    put("\n");
    point_t two[2] = {{1, 2}, {3, 4}};
    put("map_points");
    /* Maps from the screen, window 0, into the desktop. The second call passes a count of 0. */
    put_word((u32)MapWindowPoints(0, desktop, two, 2));
    put_word((u32)two[1].x);
    put_word((u32)MapWindowPoints(desktop, 0, two, 0));
    put("\n");

    /* Rectangle arithmetic. */
    put("set_offset");
    put_word((u32)SetRect(&r, 1, 2, 3, 4));
    /* (1,2,3,4) offset by (-5,7) gives (-4,9,-2,11), printed as FFFFFFFC 9 FFFFFFFE B. */
    put_word((u32)OffsetRect(&r, -5, 7));
    put_rect(&r);
    put("\n");
    put("copy_equal");
    put_word((u32)CopyRect(&s, &r));
    put_word((u32)EqualRect(&s, &r));
    put_word((u32)SetRectEmpty(&s));
    put_rect(&s);
    put("\n");
    SetRect(&r, 10, 20, 30, 40);
    /* The probes are: the top-left corner, the last inside pixel, the right edge, the bottom edge,
       one pixel left of the rectangle and one pixel above it. Together they test which edges count
       as inside. */
    const point_t probes[6] = {{10, 20}, {29, 39}, {30, 25}, {15, 40}, {9, 25}, {15, 19}};
    put("pt_in_rect");
    for (int i = 0; i < 6; ++i) put_word((u32)PtInRect(&r, probes[i]));
    put("\n");
    rect_t zero = {0, 0, 0, 0};
    rect_t one = {1, 1, 1, 1};
    rect_t box = {10, 10, 20, 20};
    rect_t thin = {5, 5, 5, 9};
    put("union_empty");
    /* zero is empty, and thin has zero width, so these unions show how empty inputs are handled. */
    put_word((u32)UnionRect(&r, &zero, &box));
    put_rect(&r);
    put_word((u32)UnionRect(&r, &thin, &thin));
    put_rect(&r);
    put("\n");
    put("equal_empty");
    /* Both rectangles are empty but their coordinates differ. */
    put_word((u32)EqualRect(&zero, &one));
    put("\n");
    ExitProcess(0);
}
