/* System metrics, colours and display settings through win-run: the screen
   metrics before and after a switch to 800 x 600 x 16 with
   ChangeDisplaySettingsA, mode enumeration, CDS_TEST, the system colours and
   their brushes, the work area and AdjustWindowRectEx. One line per check,
   numbers in decimal (signed where they may be negative), colours in
   hexadecimal. */
#include "k1_guest.h"

/* Field order and sizes mirror DEVMODEA, because the system reads and writes the structure by
   offset; a shifted field would print the wrong width, height or depth. */
typedef struct {
    char dmDeviceName[32];
    u16 dmSpecVersion, dmDriverVersion, dmSize, dmDriverExtra;
    u32 dmFields;
    short dmOrientation, dmPaperSize, dmPaperLength, dmPaperWidth, dmScale, dmCopies, dmDefaultSource,
        dmPrintQuality;
    short dmColor, dmDuplex, dmYResolution, dmTTOption, dmCollate;
    char dmFormName[32];
    u16 dmLogPixels;
    u32 dmBitsPerPel, dmPelsWidth, dmPelsHeight, dmDisplayFlags, dmDisplayFrequency;
    u32 dmICMMethod, dmICMIntent, dmMediaType, dmDitherType, dmReserved1, dmReserved2, dmPanningWidth,
        dmPanningHeight;
} DEVMODEA;

/* Edges are signed because AdjustWindowRectEx can push left and top below zero. */
typedef struct {
    int left, top, right, bottom;
} RECT;

int __stdcall GetSystemMetrics(int index);
u32 __stdcall GetSysColor(int index);
void* __stdcall GetSysColorBrush(int index);
int __stdcall SystemParametersInfoA(u32 action, u32 parameter, void* data, u32 win_ini);
int __stdcall EnumDisplaySettingsA(const char* device, u32 mode, DEVMODEA* devmode);
int __stdcall ChangeDisplaySettingsA(DEVMODEA* devmode, u32 flags);
int __stdcall AdjustWindowRectEx(RECT* rect, u32 style, int menu, u32 extended_style);

/* Prints the sign and then the magnitude, so -8 comes out as "-" then "8". */
static void put_int(int value) {
    if (value < 0) {
        put("-");
        put_dec((u32)-value);
    } else {
        put_dec((u32)value);
    }
}

static void screen_line(const char* name) {
    put(name);
    /* These six GetSystemMetrics indexes are printed in this order after the label, so every
       screen line can be compared column by column. */
    static const int indexes[] = {0, 1, 16, 17, 59, 60};
    for (int i = 0; i < 6; ++i) {
        put(" ");
        put_int(GetSystemMetrics(indexes[i]));
    }
    put("\n");
}

static void mode_line(const char* name, u32 number) {
    DEVMODEA mode;
    char* bytes = (char*)&mode;
    /* Zeroing first means any field the call leaves alone prints as 0, and the device name stays
       terminated. */
    for (u32 i = 0; i < sizeof mode; ++i) bytes[i] = 0;
    const int result = EnumDisplaySettingsA(0, number, &mode);
    put(name);
    put(" ");
    put_int(result);
    /* On failure only the label and 0 are printed, since the structure holds nothing from the
       call. */
    if (result) {
        put(" ");
        put_dec(mode.dmPelsWidth);
        put("x");
        put_dec(mode.dmPelsHeight);
        put("x");
        put_dec(mode.dmBitsPerPel);
        put("@");
        put_dec(mode.dmDisplayFrequency);
        put(" ");
        put_dec(mode.dmSize);
        put(" ");
        put(mode.dmDeviceName);
    }
    put("\n");
}

static int change(u32 width, u32 height, u32 bits, u32 flags) {
    DEVMODEA mode;
    char* bytes = (char*)&mode;
    for (u32 i = 0; i < sizeof mode; ++i) bytes[i] = 0;
    /* dmSize tells the call how large the structure is, and dmFields is the mask of the fields
       below that it should read. */
    mode.dmSize = sizeof mode;
    mode.dmFields = 0x001C0000;
    mode.dmPelsWidth = width;
    mode.dmPelsHeight = height;
    mode.dmBitsPerPel = bits;
    /* The status is returned as a signed int, because failure codes are negative and result_line
       prints them with their sign. */
    return ChangeDisplaySettingsA(&mode, flags);
}

static void result_line(const char* name, int value) {
    put(name);
    put(" ");
    put_int(value);
    put("\n");
}

/* Prints the call's result first and then the four edges, each signed. */
static void rect_line(const char* name, int result, const RECT* r) {
    put(name);
    put(" ");
    put_int(result);
    put(" ");
    put_int(r->left);
    put(" ");
    put_int(r->top);
    put(" ");
    put_int(r->right);
    put(" ");
    put_int(r->bottom);
    put("\n");
}

void start(void) {
    screen_line("screen");
    mode_line("mode0", 0);
    mode_line("mode12", 12);
    mode_line("mode16", 16);
    mode_line("mode17", 17);
    /* Flag 2 (CDS_TEST) only checks the mode, so the after_test line should match the first screen
       line. */
    result_line("test_800x600x16", change(800, 600, 16, 2));
    screen_line("after_test");
    /* With flags 0 the mode really changes, and the next screen line shows the new size. */
    result_line("change_800x600x16", change(800, 600, 16, 0));
    screen_line("screen");
    /* The current and registry modes can differ after a change made with flags 0. */
    mode_line("current", 0xFFFFFFFF);
    mode_line("registry", 0xFFFFFFFE);
    result_line("change_640x400", change(640, 400, 16, 0));
    result_line("metrics_82", GetSystemMetrics(82));
    /* An index of -1 is out of range, and its result is printed signed. */
    result_line("metrics_ffffffff", GetSystemMetrics(-1));

    put("colours");
    static const int colours[] = {1, 2, 5, 15, 24, 27, 29};
    for (int i = 0; i < 7; ++i) {
        put(" ");
        put_hex(GetSysColor(colours[i]));
    }
    put("\n");
    void* face = GetSysColorBrush(15);
    put("brushes ");
    /* Brushes are compared only by handle: the same index twice, a different index, and whether
       index 29 gives any brush at all. */
    put(face != 0 && GetSysColorBrush(15) == face ? "same" : "differ");
    put(GetSysColorBrush(5) != face ? " other" : " clash");
    put(GetSysColorBrush(29) == 0 ? " none\n" : " some\n");

    /* Prefilled with -1 so that edges the call never writes show up as -1. */
    RECT area = {-1, -1, -1, -1};
    rect_line("work_area", SystemParametersInfoA(48, 0, &area, 0), &area);
    u32 mouse[3] = {0, 0, 0};
    put("mouse ");
    put_int(SystemParametersInfoA(3, 0, mouse, 0));
    for (int i = 0; i < 3; ++i) {
        put(" ");
        put_dec(mouse[i]);
    }
    put("\n");

    RECT r = {0, 0, 640, 480};
    /* Both rectangles start as the same 640 x 480 client area; the second call asks for room for a
       menu. */
    rect_line("adjust", AdjustWindowRectEx(&r, 0x00CF0000, 0, 0), &r);
    RECT m = {0, 0, 640, 480};
    rect_line("adjust_menu", AdjustWindowRectEx(&m, 0x00CF0000, 1, 0), &m);

    /* A null mode with flags 0 goes back to the registry mode, which the last screen line shows. */
    result_line("restore", ChangeDisplaySettingsA(0, 0));
    screen_line("screen");
    ExitProcess(0);
}
