/* The drawing of tests/guest/win16/gdi16_draw.asm made through gdi32: the
   same calls with the same arguments, in the same order, into a 128 x 80 x
   32 bitmap selected into a memory DC. The picture's bits go to "TWIN.RAW",
   to be compared byte for byte with the 16-bit program's "BITS.RAW". */
#include "gdi_guest.h"

u32 __stdcall CreateBitmap(int width, int height, u32 planes, u32 bits_per_pixel, const void* bits);
int __stdcall Chord(u32 dc, int left, int top, int right, int bottom, int x1, int y1, int x2, int y2);
int __stdcall Pie(u32 dc, int left, int top, int right, int bottom, int x1, int y1, int x2, int y2);
int __stdcall GetBitmapBits(u32 bitmap, int count, void* bits);
void* __stdcall CreateFileA(const char* name, u32 access, u32 share, void* security, u32 disposition,
                            u32 flags, void* template_file);
int __stdcall CloseHandle(void* handle);

#define GENERIC_WRITE 0x40000000u
#define CREATE_ALWAYS 2

enum { width = 128, height = 80, bits_size = width * height * 4 };

static u8 picture[bits_size];

void start(void) {
    const u32 dc = CreateCompatibleDC(0);
    /* A null bits pointer leaves the bitmap's starting contents to gdi32, so the white PatBlt
       below covers the whole surface before anything else is drawn. */
    const u32 bitmap = CreateBitmap(width, height, 1, 32, 0);
    SelectObject(dc, bitmap);

    const u32 white = CreateSolidBrush(RGB(255, 255, 255));
    SelectObject(dc, white);
    PatBlt(dc, 0, 0, width, height, PATCOPY);

    const u32 pen = CreatePen(0, 1, RGB(0, 0, 0));
    SelectObject(dc, pen);

    const u32 yellow = CreateSolidBrush(RGB(255, 255, 0));
    SelectObject(dc, yellow);
    /* The bounding box 2..30 has its centre at (16,16), so the radial through (30,16) points right
       and the one through (16,2) points up; under the default counterclockwise arc direction the
       pie is the upper right quarter. */
    Pie(dc, 2, 2, 30, 30, 30, 16, 16, 2);

    const u32 blue = CreateSolidBrush(RGB(0, 0, 255));
    SelectObject(dc, blue);
    /* Both radials lie at y = 20, four below the centre at 16, so the chord is a horizontal cut at
       y = 20 and the filled part is the larger piece above it. */
    Chord(dc, 34, 2, 62, 30, 62, 20, 34, 20);

    const u32 green = CreateSolidBrush(RGB(0, 160, 0));
    SelectObject(dc, green);
    RoundRect(dc, 66, 2, 94, 30, 12, 12);

    const u32 red = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(dc, red);
    const point_t triangle[3] = {{4, 76}, {16, 38}, {28, 76}};
    Polygon(dc, triangle, 3);

    const u32 red_pen = CreatePen(0, 1, RGB(255, 0, 0));
    SelectObject(dc, red_pen);
    /* LineTo leaves out its end point, so each line covers x = 2 to 125 of its row. */
    MoveToEx(dc, 2, 33, 0);
    LineTo(dc, 126, 33);
    DeleteObject(red_pen);
    DeleteObject(red_pen);
    MoveToEx(dc, 2, 35, 0);
    LineTo(dc, 126, 35);
    SelectObject(dc, pen);

    /* The last pixel of the top row and the first of the bottom row. */
    SetPixel(dc, 127, 0, RGB(255, 0, 255));
    SetPixel(dc, 0, 79, RGB(0, 255, 255));

    const u32 font = CreateFontA(16, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, "System");
    SelectObject(dc, font);
    SetTextColor(dc, RGB(128, 0, 128));
    /* Mode 1 (TRANSPARENT) draws only the glyph pixels; mode 2 (OPAQUE) also fills each character
       cell with the background colour set next, yellow. */
    SetBkMode(dc, 1);
    TextOutA(dc, 34, 40, "GDI16", 5);
    SetBkMode(dc, 2);
    SetBkColor(dc, RGB(255, 255, 0));
    TextOutA(dc, 34, 58, "Win16", 5);

    const u32 dc2 = CreateCompatibleDC(dc);
    const u32 bitmap2 = CreateBitmap(16, 16, 1, 32, 0);
    SelectObject(dc2, bitmap2);
    SelectObject(dc2, blue);
    /* The 16 x 16 tile ends up blue with red top left and bottom right quarters. */
    PatBlt(dc2, 0, 0, 16, 16, PATCOPY);
    SelectObject(dc2, red);
    PatBlt(dc2, 0, 0, 8, 8, PATCOPY);
    PatBlt(dc2, 8, 8, 8, 8, PATCOPY);
    BitBlt(dc, 100, 40, 16, 16, dc2, 0, 0, SRCCOPY);
    /* The 12 x 12 window from (4,4) takes part of each of the tile's four quarters. */
    BitBlt(dc, 104, 60, 12, 12, dc2, 4, 4, SRCCOPY);

    const int copied = GetBitmapBits(bitmap, bits_size, picture);
    void* file = CreateFileA("TWIN.RAW", GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
    u32 written = 0;
    /* The length written is what GetBitmapBits reported, so a failed read writes no bytes. */
    WriteFile(file, picture, (u32)copied, &written, 0);
    CloseHandle(file);
    DeleteDC(dc2);
    DeleteDC(dc);
    ExitProcess(0);
}
