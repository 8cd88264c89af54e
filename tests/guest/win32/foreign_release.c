/* Releases of what the program was not given to release, and releases made
   twice. VirtualFree and its kin are tried on ranges the system allocated
   (a DIB section's bits, a locked surface's lpSurface, the module's image,
   the heap under a block, the thread's stack) and must fail with
   ERROR_INVALID_PARAMETER; each object is then used and must still work.
   The other releases (heap, Global/Local, resources, libraries, GDI objects,
   kernel handles, windows, COM interfaces) are tried on foreign or freed
   values. Every line is "label=values" in hexadecimal. */
#include "ddraw_game.h"
#include "gdi_guest.h"

u32 __stdcall GetLastError(void);
void __stdcall SetLastError(u32 error);
void* __stdcall VirtualAlloc(void* address, u32 size, u32 type, u32 protect);
u32 __stdcall VirtualFree(void* address, u32 size, u32 type);
u32 __stdcall VirtualQuery(const void* address, void* info, u32 length);
u32 __stdcall VirtualProtect(void* address, u32 size, u32 protect, u32* old);
void* __stdcall HeapCreate(u32 options, u32 initial, u32 maximum);
void* __stdcall HeapAlloc(void* heap, u32 flags, u32 size);
u32 __stdcall HeapFree(void* heap, u32 flags, void* block);
void* __stdcall GlobalAlloc(u32 flags, u32 size);
void* __stdcall GlobalFree(void* block);
void* __stdcall LocalAlloc(u32 flags, u32 size);
void* __stdcall LocalFree(void* block);
u32 __stdcall GetModuleHandleA(const char* name);
u32 __stdcall LoadLibraryA(const char* name);
u32 __stdcall FreeLibrary(u32 module);
void* __stdcall GetProcAddress(u32 module, const char* name);
u32 __stdcall FindResourceA(u32 module, const char* name, const char* type);
u32 __stdcall LoadResource(u32 module, u32 information);
const char* __stdcall LockResource(u32 resource);
u32 __stdcall FreeResource(u32 resource);
u32 __stdcall CreateEventA(void* attributes, u32 manual, u32 initial, const char* name);
u32 __stdcall CloseHandle(u32 handle);
u32 __stdcall DestroyWindow(void* window);
int __stdcall LoadStringA(u32 module, u32 id, char* buffer, int size);
int __stdcall GetObjectA(u32 object, int size, void* buffer);

#define MEM_COMMIT 0x1000
#define MEM_RESERVE 0x2000
#define MEM_DECOMMIT 0x4000
#define MEM_RELEASE 0x8000
#define PAGE_READWRITE 4

typedef struct {
    u32 base, allocation_base, allocation_protect, size, state, protect, type;
} memory_info_t;

static void show(const char* label, const u32* v, int n) {
    put_label(label);
    for (int i = 0; i < n; ++i) {
        if (i) put(" ");
        put_hex(v[i]);
    }
    put("\n");
}

/* FALSE and the last error of a VirtualFree, with the last error cleared first. */
static void try_free(u32* out, void* address, u32 size, u32 type) {
    SetLastError(0);
    out[0] = VirtualFree(address, size, type);
    out[1] = GetLastError();
}

/* A memory DC on a new top-down 32 bpp DIB section of width x height. */
static u32 dib_dc(int width, int height, u32** bits, u32* bitmap) {
    static bitmap_info_t info;
    zero(&info, sizeof info);
    info.header.size = 40;
    info.header.width = width;
    info.header.height = -height;
    info.header.planes = 1;
    info.header.bit_count = 32;
    const u32 dc = CreateCompatibleDC(0);
    *bitmap = CreateDIBSection(dc, &info, 0, (void**)bits, 0, 0);
    SelectObject(dc, *bitmap);
    return dc;
}

static u32 string_of(u32 module) {
    char text[16];
    zero(text, sizeof text);
    const int n = LoadStringA(module, 7, text, sizeof text);
    return (u32)n << 24 | (text[0] == 'S' && text[4] == 'n' && text[5] == 0);
}

void start(void) {
    u32 r[10];
    memory_info_t m;
    void* heap = HeapCreate(0, 0x10000, 0);

    /* Positive control: a range the program allocated goes once. */
    void* own = VirtualAlloc(0, 0x2000, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    try_free(r, own, 0, MEM_RELEASE);
    try_free(r + 2, own, 0, MEM_RELEASE);
    show("own_range", r, 4);

    /* A DIB section's bits (64 x 64 x 32: 16 KB). */
    u32* bits;
    u32 bitmap;
    const u32 dib = dib_dc(64, 64, &bits, &bitmap);
    bits[0] = 0x00A1B2C3;
    bits[64 * 64 - 1] = 0x00102030;
    try_free(r, bits, 0, MEM_RELEASE);
    try_free(r + 2, bits, 0x1000, MEM_DECOMMIT);
    SetLastError(0);
    r[4] = (u32)VirtualAlloc(bits, 0x1000, MEM_COMMIT, PAGE_READWRITE);
    r[5] = GetLastError();
    u32 old = 0;
    r[6] = VirtualProtect(bits, 0x1000, PAGE_READWRITE, &old);
    show("dib_free", r, 7);
    u32* copy_bits;
    u32 copy_bitmap;
    const u32 copy = dib_dc(64, 64, &copy_bits, &copy_bitmap);
    r[0] = BitBlt(copy, 0, 0, 64, 64, dib, 0, 0, SRCCOPY);
    r[1] = GetPixel(copy, 0, 0);
    r[2] = GetPixel(copy, 63, 63);
    r[3] = copy_bits[0];
    show("dib_use", r, 4);

    /* A locked surface's lpSurface (64 x 64 x 32: 16 KB). */
    com_t dd = open_display(640, 480, 32);
    com_t surface, other;
    make_surface(dd, &surface, DDSCAPS_OFFSCREENPLAIN, 64, 64, 32);
    make_surface(dd, &other, DDSCAPS_OFFSCREENPLAIN, 64, 64, 32);
    surface_desc_t d;
    u32* pixels = (u32*)lock_pixels(surface, &d);
    pixels[0] = 0x00123456;
    try_free(r, pixels, 0, MEM_RELEASE);
    try_free(r + 2, pixels, 0x1000, MEM_DECOMMIT);
    CALL2(surface, dds_unlock, 0);
    show("surface_free", r, 4);
    u32* again = (u32*)lock_pixels(surface, &d);
    r[0] = again == pixels;
    r[1] = again ? again[0] : 0;
    CALL2(surface, dds_unlock, 0);
    r[2] = CALL6(other, dds_blt, 0, surface, 0, DDBLT_WAIT, 0);
    u32* other_pixels = (u32*)lock_pixels(other, &d);
    r[3] = other_pixels ? other_pixels[0] : 0;
    CALL2(other, dds_unlock, 0);
    show("surface_use", r, 4);

    /* The module's image: its handle is the image's start. */
    const u32 module = GetModuleHandleA(0);
    try_free(r, (void*)module, 0, MEM_RELEASE);
    try_free(r + 2, (void*)module, 0x1000, MEM_DECOMMIT);
    r[4] = string_of(module);
    show("module_free", r, 5);

    /* A heap block and the range its heap lies in; the same for a block of
       the process heap (GlobalAlloc's). */
    u32* block = HeapAlloc(heap, 0, 64);
    block[0] = 0x5A5A5A5A;
    try_free(r, block, 0, MEM_RELEASE);
    VirtualQuery(block, &m, sizeof m);
    try_free(r + 2, (void*)m.allocation_base, 0, MEM_RELEASE);
    u32* global = GlobalAlloc(0, 64);
    global[0] = 0x6B6B6B6B;
    VirtualQuery(global, &m, sizeof m);
    try_free(r + 4, (void*)m.allocation_base, 0, MEM_RELEASE);
    r[6] = block[0] ^ global[0];
    r[7] = HeapFree(heap, 0, block) != 0;
    r[8] = HeapAlloc(heap, 0, 64) != 0;
    r[9] = (u32)GlobalFree(global);
    show("heap_free", r, 10);

    /* The thread's stack, found from a local variable. */
    VirtualQuery(&m, &m, sizeof m);
    try_free(r, (void*)m.allocation_base, 0, MEM_RELEASE);
    show("stack_free", r, 2);

    /* Heap: a value inside a block, a block freed twice; blocks of the
       process heap that the system holds (a small DIB section's bits, a COM
       interface) refused by GlobalFree and LocalFree, which answer the value
       itself when they fail. */
    u32* small_bits;
    u32 small_bitmap;
    const u32 small = dib_dc(4, 4, &small_bits, &small_bitmap);
    small_bits[0] = 0x00445566;
    block = HeapAlloc(heap, 0, 32);
    SetLastError(0);
    r[0] = HeapFree(heap, 0, block + 1);
    r[1] = GetLastError();
    r[2] = HeapFree(heap, 0, block) != 0;
    SetLastError(0);
    r[3] = HeapFree(heap, 0, block);
    r[4] = GetLastError();
    SetLastError(0);
    r[5] = GlobalFree(small_bits) == small_bits;
    r[6] = GetLastError();
    r[7] = LocalFree(small_bits) == small_bits;
    r[8] = GetPixel(small, 0, 0);
    r[9] = GlobalFree(other) == other;
    show("heap_table", r, 10);

    /* GlobalFree and LocalFree answer 0 once freed, the value itself after. */
    void* g = GlobalAlloc(0, 16);
    void* l = LocalAlloc(0, 16);
    r[0] = (u32)GlobalFree(g);
    r[1] = GlobalFree(g) == g;
    r[2] = (u32)LocalFree(l);
    r[3] = LocalFree(l) == l;
    show("global_local", r, 4);

    /* Resources need no freeing: the data stay for the module's life. */
    const u32 found = FindResourceA(module, (const char*)201, (const char*)10);
    const u32 loaded = LoadResource(module, found);
    FreeResource(loaded);
    FreeResource(loaded);
    const char* data = LockResource(loaded);
    r[0] = data && data[0] == 'p' && data[6] == 'd';
    show("resource", r, 1);

    /* Libraries: a system DLL freed past its count, the program's own module. */
    const u32 kernel = LoadLibraryA("kernel32.dll");
    r[0] = FreeLibrary(kernel);
    r[1] = FreeLibrary(kernel);
    r[2] = FreeLibrary(kernel);
    r[3] = GetProcAddress(kernel, "GetLastError") != 0;
    r[4] = FreeLibrary(module);
    r[5] = FreeLibrary(module);
    r[6] = string_of(module);
    show("library", r, 7);

    /* GDI: a stock object stays, a second DeleteObject fails. */
    const u32 stock = GetStockObject(4 /* BLACK_BRUSH */);
    u32 brush_info[3] = {0x77, 0x77, 0x77};
    r[0] = DeleteObject(stock);
    r[1] = GetObjectA(stock, sizeof brush_info, brush_info);
    r[2] = brush_info[0];
    const u32 brush = CreateSolidBrush(0x0000FF);
    r[3] = DeleteObject(brush);
    r[4] = DeleteObject(brush);
    show("gdi", r, 5);

    /* Kernel handles: the second close and a value naming nothing fail. */
    const u32 event = CreateEventA(0, 1, 0, 0);
    r[0] = CloseHandle(event);
    SetLastError(0);
    r[1] = CloseHandle(event);
    r[2] = GetLastError();
    SetLastError(0);
    r[3] = CloseHandle(0x00ABCDE0);
    r[4] = GetLastError();
    show("close", r, 5);

    /* CloseHandle on what other functions close (a DC, a bitmap, a brush, a
       window, a heap, a resource): FALSE, ERROR_INVALID_HANDLE, and each
       object goes on working. */
    const u32 foreign_brush = CreateSolidBrush(0x00FF00);
    void* foreign_window = make_game_window();
    const u32 foreign[] = {dib, bitmap, foreign_brush, (u32)foreign_window, (u32)heap, found};
    u32 c[16];
    for (int i = 0; i < 6; ++i) {
        SetLastError(0);
        c[2 * i] = CloseHandle(foreign[i]);
        c[2 * i + 1] = GetLastError();
    }
    u32 bitmap_info[6] = {0};
    c[12] = GetPixel(dib, 0, 0);
    c[13] = (u32)GetObjectA(bitmap, sizeof bitmap_info, bitmap_info) << 16 | bitmap_info[1];
    c[14] = DeleteObject(foreign_brush) + DestroyWindow(foreign_window);
    c[15] = (HeapAlloc(heap, 0, 16) != 0) + (LockResource(LoadResource(module, found)) == data);
    show("close_foreign", c, 16);

    /* Windows: the second DestroyWindow fails. */
    void* window = make_game_window();
    r[0] = DestroyWindow(window);
    SetLastError(0);
    r[1] = DestroyWindow(window);
    r[2] = GetLastError();
    show("window", r, 3);

    /* COM: a Release past zero finds nothing to free, and the DirectDraw
       object goes on making surfaces. */
    com_t spare;
    make_surface(dd, &spare, DDSCAPS_OFFSCREENPLAIN, 8, 8, 32);
    r[0] = CALL1(spare, dds_release);
    r[1] = CALL1(spare, dds_release);
    r[2] = make_surface(dd, &spare, DDSCAPS_OFFSCREENPLAIN, 8, 8, 32);
    r[3] = CALL1(other, dds_release);
    show("com", r, 4);

    put("done=1\n");
    ExitProcess(0);
}
