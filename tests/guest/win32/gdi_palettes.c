/* The halftone palette and the hardware palette of an 8-bit display mode,
   read back: "halftone=count" and "halftone-N=" lines of 16 entries
   (PALETTEENTRY, hexadecimal), then in 640 x 480 x 8 the system palette
   after a palette of 236 colours is realized on the screen DC, and after
   one whose first colour is a static one. */
#include "gdi_guest.h"

int __stdcall ChangeDisplaySettingsA(void* mode, u32 flags);
u32 __stdcall GetDC(u32 window);
int __stdcall ReleaseDC(u32 window, u32 dc);

static u32 entries[256];

static void put_entries(const char* label, u32 count) {
    for (u32 row = 0; row * 16 < count; ++row) {
        put(label);
        put("-");
        put_dec(row);
        put("=");
        for (u32 i = 0; i < 16; ++i) {
            if (i) put(" ");
            put_hex(entries[row * 16 + i]);
        }
        put("\n");
    }
}

static void put_value(const char* label, u32 value) {
    put(label);
    put("=");
    put_hex(value);
    put("\n");
}

static logpalette_t logical;

void start(void) {
    const u32 halftone = CreateHalftonePalette(0);
    put_value("halftone", GetPaletteEntries(halftone, 0, 256, entries));
    put_entries("halftone", 256);

    /* DEVMODEA: dmSize at 36, dmFields at 40, bits, width and height at
       104, 108 and 112. */
    static unsigned char mode[156];
    *(u16*)(mode + 36) = 156;
    *(u32*)(mode + 40) = 0x40000 | 0x80000 | 0x100000;
    *(u32*)(mode + 104) = 8;
    *(u32*)(mode + 108) = 640;
    *(u32*)(mode + 112) = 480;
    put_value("mode8", (u32)ChangeDisplaySettingsA(mode, 0));
    const u32 screen = GetDC(0);

    /* 236 colours, none of them a static one: red i + 10, green 3i, blue 80h. */
    logical.version = 0x300;
    logical.count = 236;
    for (u32 i = 0; i < 236; ++i) logical.entries[i] = RGB(i + 10, (i * 3) & 0xFF, 0x80);
    const u32 palette = CreatePalette(&logical);
    SelectPalette(screen, palette, 0);
    put_value("realized", RealizePalette(screen));
    put_value("system", GetSystemPaletteEntries(screen, 0, 256, entries));
    put_entries("system", 256);
    put_value("system-size", GetSystemPaletteEntries(screen, 0, 256, 0));

    /* Red is a static colour: it maps there; the two others follow. */
    logical.count = 3;
    logical.entries[0] = RGB(0xFF, 0, 0);
    logical.entries[1] = RGB(1, 2, 3);
    logical.entries[2] = RGB(4, 5, 6);
    const u32 small = CreatePalette(&logical);
    SelectPalette(screen, small, 0);
    put_value("realized-small", RealizePalette(screen));
    GetSystemPaletteEntries(screen, 8, 4, entries);
    put("system-small=");
    for (u32 i = 0; i < 4; ++i) {
        if (i) put(" ");
        put_hex(entries[i]);
    }
    put("\n");

    ReleaseDC(0, screen);
    ChangeDisplaySettingsA(0, 0);
    put("done\n");
    ExitProcess(0);
}
