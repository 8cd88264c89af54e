/* USER32's resources through win-run: strings, icons, cursors, a bitmap,
   the directory lookup, CreateCursor, image lists and an accelerator table
   from the program's own resources (user_resources.rc). The checks print
   "name result last-error" in upper-case hexadecimal. A pop-up at (100, 50),
   300 x 200, paints its client area slate (32, 64, 96) and draws the icon
   at (10, 10), its monochrome image at (50, 10), and the bitmap plain at
   (100, 10), with LR_LOADMAP3DCOLORS at (120, 10) and with
   LR_LOADTRANSPARENT at (140, 10). The message loop passes every message
   through TranslateAccelerator first; the procedure prints "command
   wParam" for WM_COMMAND, and the character of Esc runs the translation
   checks and ends the loop. */
#include "user_guest.h"

u32 __stdcall GetLastError(void);
void __stdcall SetLastError(u32 error);
u32 __stdcall GetModuleHandleA(const char* name);
u32 __stdcall FindResourceA(u32 module, u32 name, u32 type);
u32 __stdcall LoadResource(u32 module, u32 resource);
void* __stdcall LockResource(u32 data);

/* Laid out like Win32 RECT: four ints, with right and bottom as the far edges. */
typedef struct {
    int left, top, right, bottom;
} rect_t;

/* Laid out like PAINTSTRUCT: BeginPaint fills it and EndPaint takes it back. The 32 reserved bytes
   keep the size that USER32 writes into. */
typedef struct {
    u32 dc;
    int erase;
    rect_t paint;
    int restore, update;
    unsigned char reserved[32];
} paintstruct_t;

u32 __stdcall RegisterClassA(const wndclass_t* c);
u32 __stdcall CreateWindowExA(u32 extended_style, const char* class_name, const char* title, u32 style, int x,
                              int y, int width, int height, u32 parent, u32 menu, u32 instance, void* parameter);
u32 __stdcall DefWindowProcA(u32 window, u32 message, u32 wparam, u32 lparam);
int __stdcall GetMessageA(msg_t* message, u32 window, u32 first, u32 last);
int __stdcall TranslateMessage(const msg_t* message);
u32 __stdcall DispatchMessageA(const msg_t* message);
void __stdcall PostQuitMessage(int code);
u32 __stdcall BeginPaint(u32 window, paintstruct_t* paint);
int __stdcall EndPaint(u32 window, const paintstruct_t* paint);
int __stdcall FillRect(u32 dc, const rect_t* rect, u32 brush);
int __stdcall InvalidateRect(u32 window, const rect_t* rect, int erase);
int __stdcall UpdateWindow(u32 window);
u32 __stdcall LoadImageA(u32 instance, u32 name, u32 type, int width, int height, u32 flags);
u32 __stdcall LoadIconA(u32 instance, u32 name);
u32 __stdcall LoadCursorA(u32 instance, u32 name);
u32 __stdcall LoadBitmapA(u32 instance, u32 name);
int __stdcall LoadStringA(u32 instance, u32 id, char* buffer, int size);
int __stdcall LoadStringW(u32 instance, u32 id, void* buffer, int size);
u32 __stdcall LoadAcceleratorsA(u32 instance, u32 name);
int __stdcall TranslateAcceleratorA(u32 window, u32 table, msg_t* message);
int __stdcall DrawIcon(u32 dc, int x, int y, u32 icon);
int __stdcall DestroyIcon(u32 icon);
int __stdcall DestroyCursor(u32 cursor);
u32 __stdcall CreateCursor(u32 instance, int x, int y, int width, int height, const void* and_plane,
                           const void* xor_plane);
int __stdcall LookupIconIdFromDirectory(const void* directory, int icon);
int __stdcall LookupIconIdFromDirectoryEx(const void* directory, int icon, int width, int height, u32 flags);
u32 __stdcall CreateSolidBrush(u32 colour);
u32 __stdcall CreateCompatibleDC(u32 dc);
u32 __stdcall SelectObject(u32 dc, u32 object);
int __stdcall BitBlt(u32 dc, int x, int y, int width, int height, u32 source, int sx, int sy, u32 rop);
int __stdcall DeleteDC(u32 dc);
u32 __stdcall ImageList_Create(int cx, int cy, u32 flags, int initial, int grow);
int __stdcall ImageList_Destroy(u32 list);
int __stdcall ImageList_ReplaceIcon(u32 list, int index, u32 icon);
int __stdcall ImageList_BeginDrag(u32 list, int index, int dx, int dy);
int __stdcall ImageList_DragEnter(u32 window, int x, int y);
int __stdcall ImageList_DragLeave(u32 window);
int __stdcall ImageList_DragMove(int x, int y);
int __stdcall ImageList_EndDrag(void);
u32 __stdcall GetDesktopWindow(void);

#define WS_POPUP 0x80000000
#define WS_VISIBLE 0x10000000
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
#define LR_MONOCHROME 0x1
#define LR_LOADTRANSPARENT 0x20
#define LR_LOADMAP3DCOLORS 0x1000
#define LR_SHARED 0x8000

/* Clears the error, evaluates the expression once, then reads the error. When an expression makes
   several calls, the error printed is the one left by the last call that set it. */
#define CHECK(name, expression)                                                                                      \
    do {                                                                                                             \
        SetLastError(0);                                                                                             \
        const u32 value_ = (u32)(expression);                                                                        \
        line(name, value_, GetLastError(), 0);                                                                       \
    } while (0)

/* The program's own module handle. start sets it before any check, and every check that loads from
   the program's resources uses it. */
static u32 instance;
static u32 main_window;
/* The table that both the message loop and translation_checks translate through. */
static u32 accelerators;
/* Loaded at the end of image_checks and kept for the window's WM_PAINT. */
static u32 icon, mono_icon, plain_bitmap, map3d_bitmap, transparent_bitmap;

/* LoadStringA into a buffer of `size`: "name result last-error [text]". */
static void string_line(const char* name, u32 id, int size) {
    /* Every byte is pre-filled with '#' and the last is a terminator. Bytes LoadStringA leaves
       alone stay visible, and the text always prints as a string. */
    char text[64];
    for (int i = 0; i < 64; ++i) text[i] = '#';
    text[63] = 0;
    SetLastError(0);
    /* The result is the number of characters copied, without the terminator. */
    const u32 n = (u32)LoadStringA(instance, id, text, size);
    line(name, n, GetLastError(), text);
}

static void string_checks(void) {
    string_line("string_1", 1, 64);
    /* Three characters of room: "He" and the terminator, error 122. */
    string_line("string_1_short", 1, 3);
    string_line("string_2_empty", 2, 64);
    /* In block 1 but beyond its last string. */
    string_line("string_3_missing", 3, 64);
    /* String tables hold sixteen ids per block, found at id / 16 + 1. Ids 0 to 15 fall in block 1
       and 16 starts block 2; 100 / 16 + 1 = 7. */
    string_line("string_15", 15, 64);
    string_line("string_16", 16, 64);
    /* Block 7 does not exist: the buffer keeps its marks. */
    string_line("string_100_no_block", 100, 64);
    /* Instance 0 with a null buffer and size 0. */
    CHECK("string_system_module", LoadStringA(0, 1, 0, 0));
    /* Size 0: a pointer to the counted text inside the image. */
    const u16* text = 0;
    /* text starts null, so the following check is 0 if nothing was written through it. */
    CHECK("string_16_pointer", LoadStringW(instance, 16, &text, 0));
    CHECK("string_16_pointer_text", text && text[0] == 'S' && text[6] == 'n');
}

static void image_checks(void) {
    /* LoadIconA hands out a shared icon, so a second load is expected to give the same handle. */
    const u32 shared = LoadIconA(instance, 1);
    CHECK("icon_shared_same", shared && LoadIconA(instance, 1) == shared);
    /* Without LR_SHARED, each LoadImageA makes its own copy. */
    const u32 first = LoadImageA(instance, 1, IMAGE_ICON, 0, 0, 0);
    const u32 second = LoadImageA(instance, 1, IMAGE_ICON, 0, 0, 0);
    CHECK("icon_unshared_differ", first && second && first != second);
    CHECK("destroy_shared", DestroyIcon(shared));
    CHECK("destroy_unshared", DestroyIcon(first));
    /* Runs on a handle that the line above has already destroyed. */
    CHECK("destroy_unshared_again", DestroyIcon(first));
    CHECK("destroy_second", DestroyIcon(second));
    CHECK("system_icon_101", LoadIconA(0, 101) != 0);
    /* 32512 is IDI_APPLICATION. The check also needs a second load and a load of 200 to give the
       same handle. */
    CHECK("system_icon_32512", LoadIconA(0, 32512) != 0 && LoadIconA(0, 32512) == LoadIconA(0, 200));
    CHECK("system_cursor", LoadCursorA(0, 32512) != 0);
    /* 32512 as a cursor id is IDC_ARROW. */
    CHECK("system_cursor_image", LoadImageA(0, 32512, IMAGE_CURSOR, 0, 0, 0));
    CHECK("system_bitmap", LoadBitmapA(0, 32754));
    CHECK("bitmap", LoadBitmapA(instance, 3) != 0);
    CHECK("bitmap_missing", LoadBitmapA(instance, 4));
    CHECK("cursor", LoadCursorA(instance, 2) != 0);
    /* No group 3: the name is taken as the id of an image. */
    CHECK("icon_by_image_id", LoadIconA(instance, 3) != 0);
    /* Types 0, 1 and 2 are bitmap, icon and cursor, so 3 is none of them. */
    CHECK("image_type_3", LoadImageA(instance, 1, 3, 0, 0, 0));

    /* The group icon's directory: images 1 (1 bit), 2 and 3 (4 bits). */
    const void* directory = LockResource(LoadResource(instance, FindResourceA(instance, 1, 14)));
    /* The second argument chooses icon (nonzero) or cursor (0) entries. */
    CHECK("lookup_icon", LookupIconIdFromDirectory(directory, 1));
    /* Asks for the 1-bit entry at 32 x 32. */
    CHECK("lookup_mono", LookupIconIdFromDirectoryEx(directory, 1, 32, 32, LR_MONOCHROME));
    CHECK("lookup_as_cursor", LookupIconIdFromDirectory(directory, 0));

    /* A 32 x 32 one-bit plane is 32 * 32 / 8 = 128 bytes. AND all ones with XOR all zeros gives a
       fully transparent cursor with its hot spot at (1, 1). */
    unsigned char and_plane[128], xor_plane[128];
    for (int i = 0; i < 128; ++i) and_plane[i] = 0xFF, xor_plane[i] = 0;
    const u32 created = CreateCursor(instance, 1, 1, 32, 32, and_plane, xor_plane);
    CHECK("create_cursor", created != 0);
    CHECK("destroy_created", DestroyCursor(created));
    CHECK("create_cursor_negative", CreateCursor(instance, 0, 0, -1, -1, and_plane, xor_plane));
    /* One row of 257 pixels fits easily in the 128-byte planes, so only the width is under test. */
    CHECK("create_cursor_257", CreateCursor(instance, 0, 0, 257, 1, and_plane, xor_plane));

    icon = LoadIconA(instance, 1);
    /* Asks for a 16 x 16 monochrome image; WM_PAINT draws it at (50, 10). */
    mono_icon = LoadImageA(instance, 1, IMAGE_ICON, 16, 16, LR_MONOCHROME);
    plain_bitmap = LoadBitmapA(instance, 3);
    /* Bitmap 3 is loaded three ways, and blit draws the three results side by side for comparison. */
    map3d_bitmap = LoadImageA(instance, 3, IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS);
    transparent_bitmap = LoadImageA(instance, 3, IMAGE_BITMAP, 0, 0, LR_LOADTRANSPARENT);
    CHECK("images_loaded", icon && mono_icon && plain_bitmap && map3d_bitmap && transparent_bitmap);
}

static void image_list_checks(void) {
    /* Starts with room for one image and grows by one. */
    const u32 list = ImageList_Create(16, 16, 0, 1, 1);
    CHECK("list_create", list != 0);
    /* Index -1 appends, so these three appends fill entries 0 to 2. */
    CHECK("list_append_0", ImageList_ReplaceIcon(list, -1, icon));
    CHECK("list_append_1", ImageList_ReplaceIcon(list, -1, icon));
    CHECK("list_append_2", ImageList_ReplaceIcon(list, -1, icon));
    /* Index 5 lies past the three entries. With the append after it, this gives the seven entries
       described below, with 3 and 4 empty. */
    CHECK("list_index_5", ImageList_ReplaceIcon(list, 5, icon));
    CHECK("list_append_6", ImageList_ReplaceIcon(list, -1, icon));
    /* -2, a huge index and a list handle in place of an icon are the out-of-range and wrong-handle
       cases. */
    CHECK("list_minus_2", ImageList_ReplaceIcon(list, -2, icon));
    CHECK("list_huge", ImageList_ReplaceIcon(list, 1000000000, icon));
    CHECK("list_not_icon", ImageList_ReplaceIcon(list, 0, list));
    /* Seven entries (0-6), two of them empty: the drag accepts any index
       below seven and answers only whether its handles are valid. */
    CHECK("drag_begin_6", ImageList_BeginDrag(list, 6, 3, 4));
    CHECK("drag_begin_empty_4", ImageList_BeginDrag(list, 4, 0, 0));
    /* 7 is one past the last entry; -1 is below the first. */
    CHECK("drag_begin_7", ImageList_BeginDrag(list, 7, 0, 0));
    CHECK("drag_begin_minus_1", ImageList_BeginDrag(list, -1, 0, 0));
    CHECK("drag_begin_not_list", ImageList_BeginDrag(icon, 0, 0, 0));
    /* The desktop, a null window and a list handle passed as a window. */
    CHECK("drag_enter_desktop", ImageList_DragEnter(GetDesktopWindow(), 10, 10));
    CHECK("drag_enter_null", ImageList_DragEnter(0, 10, 10));
    CHECK("drag_enter_list", ImageList_DragEnter(list, 10, 10));
    /* A negative x and a y beyond the 16-bit range. */
    CHECK("drag_move", ImageList_DragMove(-5, 70000));
    CHECK("drag_leave_desktop", ImageList_DragLeave(GetDesktopWindow()));
    CHECK("drag_leave_null", ImageList_DragLeave(0));
    CHECK("drag_end", ImageList_EndDrag());
    CHECK("list_destroy", ImageList_Destroy(list));
    /* The list was already destroyed on the line above. */
    CHECK("list_destroy_again", ImageList_Destroy(list));
}

/* Translation of hand-made messages while the window is active. */
static void translation_checks(void) {
    /* Fields in msg_t order: window, message, wParam, lParam, and the rest zeroed. 0x74 is VK_F5
       as a key and 't' as a character. */
    msg_t m = {main_window, 0x0102 /* WM_CHAR */, 0x74, 0, 0, 0, 0};
    CHECK("translate_char", TranslateAcceleratorA(main_window, accelerators, &m));
    m.message = 0x0101; /* WM_KEYUP: not for the active window */
    CHECK("translate_keyup", TranslateAcceleratorA(main_window, accelerators, &m));
    m.message = 0x0100; /* WM_KEYDOWN F5 */
    CHECK("translate_keydown", TranslateAcceleratorA(main_window, accelerators, &m));
    /* 'Q' (0x51) is also the virtual-key code of the Q key. */
    m.wparam = 'Q';
    CHECK("translate_no_entry", TranslateAcceleratorA(main_window, accelerators, &m));
    CHECK("translate_bad_table", TranslateAcceleratorA(main_window, 0x1234, &m));
    CHECK("translate_bad_window", TranslateAcceleratorA(0, accelerators, &m));
}

/* Selects the bitmap into the memory DC and copies its top-left 8 x 8 pixels to (x, 10). It then
   puts the old object back, so no bitmap stays selected when the next blit selects its own or the
   DC is deleted. */
static void blit(u32 dc, u32 memory, u32 bitmap, int x) {
    const u32 old = SelectObject(memory, bitmap);
    BitBlt(dc, x, 10, 8, 8, memory, 0, 0, 0x00CC0020 /* SRCCOPY */);
    SelectObject(memory, old);
}

static u32 __stdcall procedure(u32 window, u32 message, u32 wparam, u32 lparam) {
    switch (message) {
    case 0x000F: { /* WM_PAINT */
        paintstruct_t ps;
        const u32 dc = BeginPaint(window, &ps);
        /* Covers the full 300 x 200 window. A WS_POPUP window without border styles has a client
           area of that same size. */
        const rect_t all = {0, 0, 300, 200};
        /* COLORREF is 0x00BBGGRR, so 0x00604020 gives red 0x20 (32), green 0x40 (64) and blue 0x60
           (96). */
        FillRect(dc, &all, CreateSolidBrush(0x00604020));
        DrawIcon(dc, 10, 10, icon);
        DrawIcon(dc, 50, 10, mono_icon);
        /* The bitmaps are copied from this memory DC onto the paint DC. */
        const u32 memory = CreateCompatibleDC(dc);
        blit(dc, memory, plain_bitmap, 100);
        blit(dc, memory, map3d_bitmap, 120);
        blit(dc, memory, transparent_bitmap, 140);
        DeleteDC(memory);
        EndPaint(window, &ps);
        return 0;
    }
    /* 1 is MA_ACTIVATE: a click activates the window without being discarded. */
    case 0x0021: /* WM_MOUSEACTIVATE */
        return 1;
    case 0x0111: /* WM_COMMAND */
        put("command ");
        put_hex(wparam);
        put("\n");
        return 0;
    case 0x0102: /* WM_CHAR */
        /* 0x1B is Esc. The checks run inside the procedure, while the window is still the active
           one. PostQuitMessage then makes GetMessageA return 0. */
        if (wparam == 0x1B) {
            translation_checks();
            PostQuitMessage(0);
        }
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

void start(void) {
    instance = GetModuleHandleA(0);
    string_checks();
    image_checks();
    image_list_checks();
    /* Instance 0, unlike the other loads. */
    accelerators = LoadAcceleratorsA(0, 1);
    CHECK("accelerators", accelerators != 0);
    CHECK("accelerators_missing", LoadAcceleratorsA(instance, 2));

    /* Fields in WNDCLASSA order: style, procedure, two extra sizes, instance, icon, cursor,
       background, menu and class name. With no background brush, only FillRect colours the client
       area. */
    wndclass_t c = {0, (void*)procedure, 0, 0, instance, 0, 0, 0, 0, "Resources"};
    RegisterClassA(&c);
    main_window =
        CreateWindowExA(0, "Resources", "Resources", WS_POPUP | WS_VISIBLE, 100, 50, 300, 200, 0, 0, instance, 0);
    CHECK("created", main_window != 0);
    /* Marks the whole client area for erasing and painting. UpdateWindow then sends WM_PAINT
       straight away, before the loop starts. */
    InvalidateRect(main_window, 0, 1);
    UpdateWindow(main_window);
    msg_t m;
    while (GetMessageA(&m, 0, 0, 0)) {
        /* A message that TranslateAcceleratorA handles has already been delivered as WM_COMMAND,
           so it skips TranslateMessage and DispatchMessageA. */
        if (TranslateAcceleratorA(main_window, accelerators, &m)) continue;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    /* Reached when GetMessageA returns 0 for WM_QUIT. */
    put("quit\n");
    ExitProcess(0);
}
