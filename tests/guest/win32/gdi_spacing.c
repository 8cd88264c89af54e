/* ExtTextOut with a spacing array: the run stops there with its report. */
#include "gdi_guest.h"

/* Shared with nothing else; its header describes the section, and the positive height makes the
   8x8 32 bpp picture bottom-up. */
static bitmap_info_t info;

void start(void) {
    info.header.size = 40;
    info.header.width = 8;
    info.header.height = 8;
    info.header.planes = 1;
    info.header.bit_count = 32;
    const u32 dc = CreateCompatibleDC(0);
    void* bits = 0;
    SelectObject(dc, CreateDIBSection(dc, &info, 0, &bits, 0, 0));
    SelectObject(dc, CreateFontA(16, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "System"));
    put("before\n");
    static const int spacing[2] = {8, 8};
    static const u16 text[2] = {'A', 'B'};
    /* The last argument is a two-entry spacing array, 8 pixels after each character; "after" is
       the marker that must not appear once the run stops here. */
    ExtTextOutW(dc, 0, 0, 0, 0, text, 2, spacing);
    put("after\n");
    ExitProcess(0);
}
