/* The system as a program sees it: the version (GetVersion and GetVersionEx
   with each structure size), SYSTEM_INFO, the computer name with several
   buffer sizes, processor features, and the names of integer atoms. Prints
   one line per check. */
#include "k6_guest.h"

/* Shared by every check; 300 bytes covers the largest size asked (284) plus the dword read beyond
   it. */
static u8 block[300];

static void version_a(u32 size) {
    /* Refilled with 0xCC each time, so untouched dwords print as CCCCCCCC. */
    fill(block, 0xCC, sizeof block);
    *(u32*)block = size;
    SetLastError(0);
    const int result = GetVersionExA(block);
    put("versionA size=");
    put_dec(size);
    put(" result=");
    put_dec(result);
    put(" error=");
    put_dec(GetLastError());
    put(" head ");
    /* Size, major, minor, build and platform: the five dwords before the text at offset 20. */
    put_dwords(block, 5);
    put(" text[");
    /* Printed only on success: on failure the block holds no terminator for put to stop at. */
    if (result) put((const char*)block + 20);
    put("] tail ");
    /* The text's last bytes, the extended part and what lies beyond. */
    put_dwords(block + 144, 4);
    put("\n");
}

static void version_w(u32 size) {
    fill(block, 0xCC, sizeof block);
    *(u32*)block = size;
    SetLastError(0);
    const int result = GetVersionExW(block);
    put("versionW size=");
    put_dec(size);
    put(" result=");
    put_dec(result);
    put(" error=");
    put_dec(GetLastError());
    put(" head ");
    put_dwords(block, 5);
    put(" text[");
    if (result) put_wide((const u16*)(block + 20));
    put("] tail ");
    /* Same layout for wide text: 272 is its last dword, 276 to 284 the extended part, 284 beyond. */
    put_dwords(block + 272, 4);
    put("\n");
}

static void computer_name(u32 size) {
    char buffer[20];
    fill(buffer, '*', sizeof buffer);
    buffer[sizeof buffer - 1] = 0;
    /* n goes in as the buffer size and comes back as a count, so it is printed after the call. */
    u32 n = size;
    SetLastError(0);
    const int result = GetComputerNameA(buffer, &n);
    put("computer size=");
    put_dec(size);
    put(" result=");
    put_dec(result);
    put(" count=");
    put_dec(n);
    put(" error=");
    put_dec(GetLastError());
    put(" buffer[");
    /* Cut at 10 characters: whatever was written shows with the remaining stars. */
    buffer[10] = 0;
    put(buffer);
    put("]\n");
}

static void atom(const char* label, u32 value, int size) {
    char buffer[20];
    fill(buffer, '*', sizeof buffer);
    buffer[sizeof buffer - 1] = 0;
    SetLastError(0);
    const u32 result = GlobalGetAtomNameA(value, buffer, size);
    put(label);
    put(" result=");
    put_dec(result);
    put(" error=");
    put_dec(GetLastError());
    put(" buffer[");
    buffer[10] = 0;
    put(buffer);
    put("]\n");
}

void start(void) {
    put("version=");
    put_hex(GetVersion());
    put("\n");
    version_a(148);
    version_a(156);
    version_a(150);
    version_w(276);
    version_w(284);
    /* 148 is the ANSI size, passed to the wide call. */
    version_w(148);

    fill(block, 0xCC, sizeof block);
    GetSystemInfo(block);
    put("systeminfo ");
    /* SYSTEM_INFO is 36 bytes, so the tenth dword shows the byte after it still 0xCC. */
    put_dwords(block, 10);
    put("\n");

    /* Sizes from ample down to zero show the count or error each buffer size gets back. */
    computer_name(16);
    computer_name(7);
    computer_name(6);
    computer_name(0);
    u16 wide[8];
    fill(wide, 0, sizeof wide);
    /* Counted in characters, not bytes. */
    u32 n = 8;
    const int wide_result = GetComputerNameW(wide, &n);
    put("computerW result=");
    put_dec(wide_result);
    put(" count=");
    put_dec(n);
    put(" name[");
    put_wide(wide);
    put("]\n");

    static const u32 features[] = {3, 8, 0, 6, 10, 35, 40};
    put("features");
    for (u32 i = 0; i < sizeof features / sizeof features[0]; ++i) {
        put(" ");
        put_dec(features[i]);
        put("=");
        put_dec(IsProcessorFeaturePresent(features[i]));
    }
    put("\n");

    /* 0xC001 and 12 are asked for with room for 16, 4 and 0 bytes. */
    atom("atom16", 0xC001, 16);
    atom("atom4", 0xC001, 4);
    atom("atom0", 0xC001, 0);
    atom("atom12", 12, 16);
    u16 wide_atom[8];
    fill(wide_atom, 0, sizeof wide_atom);
    const u32 wide_atom_result = GlobalGetAtomNameW(0xC001, wide_atom, 8);
    put("atomW result=");
    put_dec(wide_atom_result);
    put(" name[");
    put_wide(wide_atom);
    put("]\n");
    ExitProcess(0);
}
