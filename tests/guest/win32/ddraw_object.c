/* The DirectDraw object as a program sees it: the driver and device
   enumerations, both creators with every interface identifier, display
   modes, cooperative levels, display mode changes, capabilities, vertical
   blanks, QueryInterface, AddRef and Release. Each step prints
   "label=values" (hexadecimal results, decimal sizes). An argument picks a
   request the machine refuses to go on with:
     ex-d3d   DirectDrawCreateEx with IID_IDirect3D7
     caps400  GetCaps with a DDCAPS whose dwSize is 400
     dsound   DirectSoundCreate, whose object this machine does not have yet
   and one that ends without releasing what it made:
     unreleased  exclusive fullscreen on a window, then ExitProcess(7) */
#include "ddraw_min.h"


/* Drives ddraw.dll, dsound.dll and dplayx.dll through a fixed sequence and prints one line per
   step, so the printed text can be compared line by line with what is expected. start first hands
   any command-line argument to refused, and every path through refused ends the process. Otherwise
   the enumeration callbacks store what they were given in file-scope variables, which start reads
   and resets between calls; the mode callbacks count into mode_count. Objects are made once and
   reused by later steps: dd from DirectDrawCreate, made[] from DirectDrawCreateEx, dd2 from
   QueryInterface on dd, and the one game window that the cooperative-level and mode steps act on,
   with releases only at the end. */
typedef struct {
    u32 style;
    void* procedure;
    int class_extra, window_extra;
    u32 instance, icon, cursor, background;
    const char* menu_name;
    const char* class_name;
} wndclass_t;

typedef struct {
    int left, top, right, bottom;
} rect_t;

/* Imports from user32.dll, limited to the window-class and window calls that the cooperative-level
   steps need. */
u32 __stdcall RegisterClassA(const wndclass_t* c);
void* __stdcall CreateWindowExA(u32 extended_style, const char* class_name, const char* title, u32 style, int x,
                                int y, int width, int height, u32 parent, u32 menu, u32 instance, void* parameter);
int __stdcall GetWindowRect(void* window, rect_t* r);

#define WM_NCCREATE 0x81
#define WS_POPUP 0x80000000
#define WS_VISIBLE 0x10000000

/* The game window's procedure: creation goes on, everything else is 0. */
static u32 __stdcall game_procedure(void* window, u32 message, u32 wparam, u32 lparam) {
    (void)window;
    (void)wparam;
    (void)lparam;
    /* A zero answer to WM_NCCREATE makes CreateWindowExA fail, so that message alone gets 1; every
       other message is simply answered with 0. */
    return message == WM_NCCREATE ? 1 : 0;
}

static void* make_game_window(void) {
    /* The class name and the instance value must match what CreateWindowExA is given below, or the
       window would not find its class. The window starts at 320 x 200 at 40,30, so put_window_rect
       can show whether exclusive mode or a mode change moved or resized it. */
    wndclass_t c = {0, (void*)game_procedure, 0, 0, 0x400000, 0, 0, 0, 0, "DDrawGame"};
    RegisterClassA(&c);
    return CreateWindowExA(0, "DDrawGame", "Game", WS_POPUP | WS_VISIBLE, 40, 30, 320, 200, 0, 0, 0x400000, 0);
}

static void put_label(const char* label) {
    put(label);
    put("=");
}

static void put_text(const char* text) {
    put(text ? text : "(null)");
}

/* Reads a dword at a byte offset, with no bounds or alignment check. Callers pass offsets into a
   DDSURFACEDESC or into an interface block, for example 12 for the width. */
static u32 dword_at(const void* base, u32 offset) {
    return *(const u32*)((const unsigned char*)base + offset);
}

/* --- Enumeration callbacks ------------------------------------------------------------- */

static u32 enum_calls, enum_guid, enum_description, enum_name, enum_context;

/* Keeps only the last call's arguments, cast to integers, so after an enumeration these globals
   describe the final driver or device reported. Returning 1 asks the enumerator to go on. */
static int __stdcall driver_callback(guid_t* guid, char* description, char* name, void* context) {
    ++enum_calls;
    enum_guid = (u32)guid;
    enum_description = (u32)description;
    enum_name = (u32)name;
    enum_context = (u32)context;
    return 1;
}

/* DirectDrawEnumerateExA's callback has an extra monitor argument. This forwards the four common
   arguments to driver_callback and always asks the enumerator to go on. */
static int __stdcall driver_callback_ex(guid_t* guid, char* description, char* name, void* context, void* monitor) {
    driver_callback(guid, description, name, context);
    return monitor == 0 ? 1 : 1;
}

/* The low `digits` hexadecimal digits of a value. */
static void put_digits(u32 value, int digits) {
    /* Nine bytes hold up to eight digits and the terminator, so digits must not exceed 8. Digits
       fill from the right: put_digits(0xAB, 2) writes 'B' into text[1], then 'A' into text[0]. */
    char text[9];
    for (int i = digits - 1; i >= 0; --i) {
        text[i] = "0123456789ABCDEF"[value & 15];
        value >>= 4;
    }
    text[digits] = 0;
    put(text);
}

/* {12345678-9ABC-DEF0-1234-56789ABCDE01} */
static void put_guid(const guid_t* g) {
    put("{");
    put_digits(g->data1, 8);
    put("-");
    put_digits(g->data2, 4);
    put("-");
    put_digits(g->data3, 4);
    put("-");
    for (int i = 0; i < 8; ++i) {
        /* The fourth group holds data4[0..1] and the fifth holds data4[2..7], so the hyphen goes
           before byte 2. */
        if (i == 2) put("-");
        put_digits(g->data4[i], 2);
    }
    put("}");
}

/* --- Display modes ---------------------------------------------------------------------- */

static u32 mode_count, cancel_after;

/* Called once per mode, and the printed index is zero-based. The offsets read the DDSURFACEDESC:
   12 is the width, 8 the height, 84 the pixel format's bit count and 16 the pitch. */
static u32 __stdcall mode_callback(const unsigned char* desc, void* context) {
    ++mode_count;
    put_label("mode");
    put_dec(mode_count - 1);
    put(" ");
    put_dec(dword_at(desc, 12));
    put("x");
    put_dec(dword_at(desc, 8));
    put("x");
    put_dec(dword_at(desc, 84));
    put(" pitch ");
    put_dec(dword_at(desc, 16));
    put(" context ");
    put_hex((u32)context);
    put("\n");
    /* Returning 0 cancels the enumeration. With cancel_after at 0 nothing is cancelled; with
       cancel_after at 2 the enumeration would stop once the second mode has been reported. */
    return cancel_after && mode_count >= cancel_after ? 0 : 1;
}

/* Counts the call and always returns 0, so an enumerator that honours cancelling leaves mode_count
   at 1. */
static u32 __stdcall counting_callback(const unsigned char* desc, void* context) {
    (void)desc;
    (void)context;
    ++mode_count;
    return 0;
}

/* Prints dwSize (offset 0) first, so a caller can see what size GetDisplayMode left in the buffer.
   The masks are the red, green and blue masks at 88, 92 and 96, and offset 24 is the refresh rate. */
static void put_mode(const char* label, const unsigned char* desc) {
    put_label(label);
    put_dec(dword_at(desc, 0));
    put(" ");
    put_dec(dword_at(desc, 12));
    put("x");
    put_dec(dword_at(desc, 8));
    put("x");
    put_dec(dword_at(desc, 84));
    put(" pitch ");
    put_dec(dword_at(desc, 16));
    put(" masks ");
    put_hex(dword_at(desc, 88));
    put(" ");
    put_hex(dword_at(desc, 92));
    put(" ");
    put_hex(dword_at(desc, 96));
    put(" refresh ");
    put_dec(dword_at(desc, 24));
    put("\n");
}

static void put_result(const char* label, u32 result) {
    put_label(label);
    put_hex(result);
    put("\n");
}

static void put_window_rect(const char* label, void* window) {
    /* GetWindowRect's result is ignored, so the rectangle is preset to -1; a failed call still
       prints values that stand out, each -1 cast to u32 being 4294967295. */
    rect_t r = {-1, -1, -1, -1};
    GetWindowRect(window, &r);
    put_label(label);
    put_dec((u32)r.left);
    put(" ");
    put_dec((u32)r.top);
    put(" ");
    put_dec((u32)r.right);
    put(" ");
    put_dec((u32)r.bottom);
    put("\n");
}

/* --- Negative fixtures ------------------------------------------------------------------- */

static void refused(const char* which) {
    /* dd is handed to each request by address. Each branch expects to be stopped inside its call,
       so reaching the end prints not-stopped and exits with 1. */
    com_t dd = 0;
    if (same_word(which, "ex-d3d")) {
        put("asking for IDirect3D7 from DirectDrawCreateEx\n");
        DirectDrawCreateEx(0, &dd, &iid_direct3d7, 0);
    } else if (same_word(which, "caps400")) {
        /* 100 dwords are exactly 400 bytes, the size claimed in caps[0], so the buffer covers all
           that the request announces. */
        u32 caps[100];
        DirectDrawCreate(0, &dd, 0);
        caps[0] = 400;
        put("asking for 400 bytes of DDCAPS\n");
        CALL3(dd, dd_get_caps, caps, 0);
    } else if (same_word(which, "dsound")) {
        put("asking for DirectSound\n");
        DirectSoundCreate(0, &dd, 0);
    } else if (same_word(which, "unreleased")) {
        com_t dd2 = 0;
        DirectDrawCreate(0, &dd, 0);
        /* Exclusive fullscreen on a fresh window, then a mode change through dd2. ExitProcess(7)
           follows with dd, dd2 and the window still held. */
        CALL3(dd, dd_query_interface, &iid_direct_draw2, &dd2);
        CALL3(dd, dd_set_cooperative_level, make_game_window(), DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE);
        put_result("unreleased", CALL4(dd2, dd_set_display_mode, 800, 600, 16));
        ExitProcess(7);
    }
    put("not-stopped\n");
    ExitProcess(1);
}

void start(void) {
    const char* args = arguments_of(GetCommandLineA());
    /* Any argument sends the run into refused, which always ends the process, so the sequence
       below runs only when there is no argument. */
    if (*args) refused(args);

    /* DirectDrawEnumerateA: a null GUID for the primary driver. */
    u32 r = DirectDrawEnumerateA((void*)driver_callback, (void*)0x1234);
    put_label("enumerate");
    put_hex(r);
    put(" calls ");
    put_dec(enum_calls);
    put(" guid ");
    put_hex(enum_guid);
    put(" context ");
    put_hex(enum_context);
    put("\n");
    put_label("enumerate-strings");
    put_text((const char*)enum_description);
    put("|");
    put_text((const char*)enum_name);
    put("\n");
    /* Kept so that the Ex enumeration below can be checked for handing over the same description
       pointer. */
    const u32 first_description = enum_description;

    /* DirectDrawEnumerateExA: the driver GUID, the same strings in the same block. */
    enum_calls = 0;
    r = DirectDrawEnumerateExA((void*)driver_callback_ex, (void*)0x5678, 0);
    put_label("enumerate-ex");
    put_hex(r);
    put(" calls ");
    put_dec(enum_calls);
    put(" context ");
    put_hex(enum_context);
    put(enum_description == first_description ? " same-block" : " other-block");
    put(" guid-before-description ");
    /* The difference between the description and GUID addresses shows where the strings sit after
       the GUID; the unsigned subtraction wraps if the description lies lower. */
    put_dec(enum_description - enum_guid);
    put("\n");
    put_label("enumerate-ex-guid");
    /* put_guid reads through the stored pointer, so this step relies on the Ex callback having
       been given a non-null GUID. */
    put_guid((const guid_t*)enum_guid);
    put("\n");

    /* DirectSoundEnumerateA: one device, "Emulator". */
    enum_calls = 0;
    r = DirectSoundEnumerateA((void*)driver_callback, (void*)0x9ABC);
    put_label("dsound-enumerate");
    put_hex(r);
    put(" calls ");
    put_dec(enum_calls);
    put(" ");
    put_text((const char*)enum_description);
    put("|");
    put_text((const char*)enum_name);
    put("\n");
    put_label("dsound-guid");
    put_guid((const guid_t*)enum_guid);
    put("\n");

    /* DirectPlayEnumerateA never calls back. */
    enum_calls = 0;
    r = DirectPlayEnumerateA((void*)driver_callback, 0);
    put_label("dplay-enumerate");
    put_hex(r);
    put(" calls ");
    put_dec(enum_calls);
    put("\n");

    /* Both creators: the interface version stands at offset 8. */
    com_t dd = 0;
    r = DirectDrawCreate(0, &dd, 0);
    put_label("create");
    put_hex(r);
    put(" version ");
    /* Offset 8 of the interface block holds the version the creator stored. It is read straight
       from the object, not through a method. */
    put_dec(dword_at(dd, 8));
    put("\n");
    /* Identifiers are asked for newest first, so made[0] is the IDirectDraw7 object that the
       vidmem7 step reuses; all four objects are released at the end. */
    static const guid_t* const iids[4] = {&iid_direct_draw7, &iid_direct_draw4, &iid_direct_draw2, &iid_direct_draw};
    com_t made[4];
    put_label("create-ex");
    for (int i = 0; i < 4; ++i) {
        /* Cleared first, so the pointer printed next can only come from this call. */
        made[i] = 0;
        r = DirectDrawCreateEx(0, &made[i], iids[i], 0);
        put_hex(r);
        put(":");
        put_dec(dword_at(made[i], 8));
        put(i < 3 ? " " : "\n");
    }
    /* A creator with nowhere to put its interface makes nothing. */
    put_result("create-null", DirectDrawCreate(0, 0, 0));

    /* All 17 modes, then an enumeration cancelled at the first. */
    mode_count = 0;
    cancel_after = 0;
    /* The arguments are flags 0, no template description, context 0x77 and the callback, so every
       mode is listed and each line shows context 77 in hexadecimal. */
    r = CALL5(dd, dd_enum_display_modes, 0, 0, 0x77, mode_callback);
    put_label("modes");
    put_hex(r);
    put(" ");
    put_dec(mode_count);
    put("\n");
    mode_count = 0;
    /* cancel_after plays no part here, because counting_callback cancels on its own first call. */
    r = CALL5(dd, dd_enum_display_modes, 0, 0, 0, counting_callback);
    put_label("modes-cancelled");
    put_hex(r);
    put(" ");
    put_dec(mode_count);
    put("\n");

    /* Cooperative levels: no window, then the normal level. */
    put_result("cooperative-null", CALL3(dd, dd_set_cooperative_level, 0, DDSCL_NORMAL));
    void* window = make_game_window();
    put_window_rect("window", window);
    /* First fullscreen without DDSCL_EXCLUSIVE, then the normal level. The 640 x 480 x 16
       SetDisplayMode after it is asked while no exclusive level is held. */
    put_result("cooperative-fullscreen-only", CALL3(dd, dd_set_cooperative_level, window, DDSCL_FULLSCREEN));
    put_result("cooperative-normal", CALL3(dd, dd_set_cooperative_level, window, DDSCL_NORMAL));
    put_result("set-mode-normal", CALL4(dd, dd_set_display_mode, 640, 480, 16));

    /* Exclusive fullscreen: a mode outside the table, then two inside. */
    put_result("cooperative-exclusive",
               CALL3(dd, dd_set_cooperative_level, window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE));
    put_window_rect("window-exclusive", window);
    put_result("set-mode-640x480x24", CALL4(dd, dd_set_display_mode, 640, 480, 24));
    put_result("set-mode-640x480x16", CALL4(dd, dd_set_display_mode, 640, 480, 16));
    /* DDSD_SIZE bytes, a DirectX 3 DDSURFACEDESC. put_mode prints offset 0 first, showing the
       dwSize that GetDisplayMode leaves there. */
    unsigned char desc[DDSD_SIZE];
    put_result("get-mode-result", CALL2(dd, dd_get_display_mode, desc));
    put_mode("get-mode-640", desc);
    /* IDirectDraw2's SetDisplayMode: refresh rate and flags are taken and left. */
    com_t dd2 = 0;
    put_result("query-dd2", CALL3(dd, dd_query_interface, &iid_direct_draw2, &dd2));
    put_label("dd2");
    put_dec(dword_at(dd2, 8));
    /* Separate objects are reported only when both the pointers and the dwords at offset 4 differ.
       If QueryInterface handed back dd itself, or a block sharing that dword, the step prints
       shared. */
    put(dd2 != dd && dword_at(dd2, 4) != dword_at(dd, 4) ? " own-block own-handle\n" : " shared\n");
    /* After the object come five arguments: width, height, bits, a refresh rate of 75 and flags 0. */
    put_result("set-mode-800x600x16", CALL6(dd2, dd_set_display_mode, 800, 600, 16, 75, 0));
    put_result("get-mode-result2", CALL2(dd2, dd_get_display_mode, desc));
    put_mode("get-mode-800", desc);
    put_window_rect("window-800", window);

    /* Capabilities into a DirectX 3 DDCAPS of 316 bytes: nothing past it. */
    u32 caps[100];
    /* Every dword gets 0xEEEEEEEE, so any field GetCaps never writes prints that pattern. caps[79]
       sits at byte 316, the first dword past the 316-byte DDCAPS, and should keep the pattern;
       caps[15] and caps[16] sit at bytes 60 and 64. */
    for (int i = 0; i < 100; ++i) caps[i] = 0xEEEEEEEE;
    caps[0] = 316;
    r = CALL3(dd, dd_get_caps, caps, 0);
    put_label("caps");
    put_hex(r);
    put(" size ");
    put_dec(caps[0]);
    put(" caps ");
    put_hex(caps[1]);
    put(" caps2 ");
    put_hex(caps[2]);
    put(" vidmem ");
    put_hex(caps[15]);
    put(" free ");
    put_hex(caps[16]);
    put(" svb ");
    put_hex(caps[43]);
    put(" ssb ");
    put_hex(caps[65]);
    put(" after ");
    put_hex(caps[79]);
    put("\n");

    /* The same fill pattern shows whether GetMonitorFrequency wrote the value at all. */
    u32 value = 0xEEEEEEEE;
    r = CALL2(dd, dd_get_monitor_frequency, &value);
    put_label("frequency");
    put_hex(r);
    put(" ");
    put_dec(value);
    put("\n");
    put_result("frequency-null", CALL2(dd, dd_get_monitor_frequency, 0));
    value = 0xEEEEEEEE;
    r = CALL2(dd, dd_get_vertical_blank_status, &value);
    put_label("vblank-status");
    put_hex(r);
    /* A BOOL written by GetVerticalBlankStatus is 0 or 1. Any other value, the unwritten
       0xEEEEEEEE among them, prints garbage. */
    put(value <= 1 ? " flag" : " garbage");
    put("\n");

    /* Vertical blanks on the machine's clock. */
    put_label("wait-vblank");
    for (int i = 0; i < 3; ++i) {
        /* The arguments are flags 1 and event 0, and the three results share one line. */
        put_hex(CALL3(dd, dd_wait_for_vertical_blank, 1, 0));
        put(i < 2 ? " " : "\n");
    }

    u32 total = 0, free = 0;
    /* Slot 23 through dd2, with a null DDSCAPS pointer followed by the addresses for the total and
       free video memory. */
    r = CALL4(dd2, dd2_get_available_vid_mem, 0, &total, &free);
    put_label("vidmem");
    put_hex(r);
    put(" ");
    put_hex(total);
    put(" ");
    put_hex(free);
    put("\n");
    /* IDirectDraw7's GetAvailableVidMem serves as IDirectDraw4's. */
    total = free = 0;
    /* Free is passed as null, so only the total is printed and the call has to cope with a missing
       output. */
    r = CALL4(made[0], dd2_get_available_vid_mem, 0, &total, 0);
    put_label("vidmem7");
    put_hex(r);
    put(" ");
    put_hex(total);
    put("\n");

    put_result("flip-to-gdi", CALL1(dd, dd_flip_to_gdi_surface));
    put_result("restore-mode", CALL1(dd, dd_restore_display_mode));
    /* QueryInterface is given a null place to put the interface. */
    put_result("query-null", CALL3(dd, dd_query_interface, &iid_direct_draw4, 0));

    /* Pins: AddRef counts them, Release answers DD_OK until the last. */
    put_label("addref");
    /* AddRef returns the new count, printed in decimal; both calls go on one line. */
    put_dec(CALL1(dd, dd_add_ref));
    put(" ");
    put_dec(CALL1(dd, dd_add_ref));
    put("\n");
    put_label("release");
    /* dd2 is released first, then dd three times. The three dd releases match its creation plus
       the two AddRefs above. */
    put_hex(CALL1(dd2, dd_release));
    put(" ");
    put_hex(CALL1(dd, dd_release));
    put(" ");
    put_hex(CALL1(dd, dd_release));
    put(" ");
    put_hex(CALL1(dd, dd_release));
    put("\n");
    put_label("release-made");
    for (int i = 0; i < 4; ++i) {
        /* Each object from DirectDrawCreateEx is released once, matching its creation. */
        put_hex(CALL1(made[i], dd_release));
        put(i < 3 ? " " : "\n");
    }
    put("done\n");
    ExitProcess(0);
}
