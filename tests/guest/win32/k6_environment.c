/* The environment as a program sees it: the whole block (ANSI and wide),
   lookups in any case and with blanks, changes under two spellings, a null
   value, trimming, and the buffer sizes of GetEnvironmentVariable. Prints
   one line per check; the block's entries one per line between brackets. */
#include "k6_guest.h"

/* Prints every entry of an ANSI block and returns its size in bytes, the
   final terminator included. */
static u32 list_block(const char* block) {
    const char* p = block;
    while (*p) {
        put("[");
        put(p);
        put("]\n");
        p += text_length(p) + 1;
    }
    return (u32)(p - block) + 1;
}

static u32 wide_block_size(const u16* block) {
    const u16* p = block;
    while (*p) {
        while (*p)
            ++p;
        ++p;
    }
    return (u32)((const char*)(p + 1) - (const char*)block);
}

static void lookup(const char* label, const char* name, u32 size) {
    char buffer[32];
    fill(buffer, '*', sizeof buffer);
    buffer[sizeof buffer - 1] = 0;
    SetLastError(0);
    const u32 result = GetEnvironmentVariableA(name, size ? buffer : 0, size);
    const u32 error = GetLastError();
    put(label);
    put(" result=");
    put_dec(result);
    put(" error=");
    put_dec(error);
    put(" buffer[");
    /* Up to the terminator, or the untouched stars. */
    buffer[20] = 0;
    put(buffer);
    put("]\n");
}

void start(void) {
    put("initial\n");
    char* narrow_block = GetEnvironmentStrings();
    u16* wide_block = GetEnvironmentStringsW();
    const u32 narrow_size = list_block(narrow_block);
    const u32 wide_size = wide_block_size(wide_block);
    put("sizes narrow=");
    put_dec(narrow_size);
    put(" wide=");
    put_dec(wide_size);
    /* The blocks are the caller's, freed in the process heap. */
    put(" freed=");
    put_dec(FreeEnvironmentStringsA(narrow_block) != 0);
    put_dec(FreeEnvironmentStringsW(wide_block) != 0);
    put("\n");

    lookup("windir", "windir", 32);
    lookup("blanks", " \tWinDir \r\n", 32);
    lookup("size0", "WINDIR", 0);
    lookup("size4", "WINDIR", 4);
    lookup("size10", "WINDIR", 10);
    lookup("size11", "WINDIR", 11);
    lookup("missing", "NOSUCHNAME", 32);

    const u16 wide_name[] = {'w', 'I', 'n', 'D', 'i', 'R', 0};
    u16 wide_value[32];
    fill(wide_value, 0, sizeof wide_value);
    SetLastError(0);
    const u32 wide_result = GetEnvironmentVariableW(wide_name, wide_value, 32);
    put("wide result=");
    put_dec(wide_result);
    put(" value[");
    put_wide(wide_value);
    put("]\n");

    put("set path=");
    put_dec(SetEnvironmentVariableA("path", "first"));
    put(" PATH=");
    put_dec(SetEnvironmentVariableA("PATH", "second"));
    put(" null=");
    put_dec(SetEnvironmentVariableA("EMPTY", 0));
    put(" trimmed=");
    put_dec(SetEnvironmentVariableA(" \tTRIM\r\n", "  v a l \t\r\n"));
    const u16 wide_set_name[] = {'W', 'i', 'd', 'e', 0};
    const u16 wide_set_value[] = {'w', 'v', 0};
    put(" wide=");
    put_dec(SetEnvironmentVariableW(wide_set_name, wide_set_value));
    put("\n");
    lookup("empty", "EMPTY", 32);
    lookup("trim", "trim", 32);
    lookup("Path", "Path", 32);

    put("changed\n");
    const u32 changed_narrow = list_block(GetEnvironmentStrings());
    const u32 changed_wide = wide_block_size(GetEnvironmentStringsW());
    put("sizes narrow=");
    put_dec(changed_narrow);
    put(" wide=");
    put_dec(changed_wide);
    put("\n");
    ExitProcess(0);
}
