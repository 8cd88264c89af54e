/* USER32's character functions and formatter through win-run: each line is
   "name value ...", values in upper-case hexadecimal, bytes as two digits
   each. The stack checks call wsprintfA and wvsprintfA from assembly and
   print how many bytes were still pushed after the call returned. */
#include "k1_guest.h"

char* __stdcall CharUpperA(char* text);
u16* __stdcall CharUpperW(u16* text);
u32 __stdcall CharUpperBuffA(char* text, u32 length);
char* __stdcall CharNextA(const char* text);
char* __stdcall CharPrevA(const char* start, const char* current);
int __stdcall OemToCharA(const char* source, char* destination);
int __stdcall OemToCharW(const char* source, u16* destination);
int __cdecl wsprintfA(char* destination, const char* format, ...);
int __stdcall wvsprintfA(char* destination, const char* format, const void* values);

static void put_bytes(const void* data, u32 count) {
    const unsigned char* p = (const unsigned char*)data;
    char text[3];
    for (u32 i = 0; i < count; ++i) {
        text[0] = "0123456789ABCDEF"[p[i] >> 4];
        text[1] = "0123456789ABCDEF"[p[i] & 15];
        text[2] = 0;
        put(text);
    }
}

static void line_hex(const char* name, u32 value) {
    put(name);
    put(" ");
    put_hex(value);
    put("\n");
}

/* Calls `function` with three pushed dwords and answers the bytes left
   pushed when it returned (0: it removed them; 12: the caller must). */
static u32 pushed_after(void* function, u32 first, u32 second, u32 third, u32* result) {
    u32 eax = first, ecx = second, edx = third, before, after;
    __asm__ volatile("movl %%esp, %%esi\n\t"
                     "pushl %%edx\n\t"
                     "pushl %%ecx\n\t"
                     "pushl %%eax\n\t"
                     "call *%%ebx\n\t"
                     "movl %%esp, %%edi\n\t"
                     "movl %%esi, %%esp\n\t"
                     : "+a"(eax), "+c"(ecx), "+d"(edx), "=S"(before), "=D"(after)
                     : "b"(function)
                     : "memory", "cc");
    *result = eax;
    return before - after;
}

static char big[2100];
static char output[1100];

void start(void) {
    /* Upper-casing: a character value, a string, a buffer with a NUL inside. */
    line_hex("upper_char_a", (u32)CharUpperA((char*)0x61));
    line_hex("upper_char_e9", (u32)CharUpperA((char*)0xE9));
    char text[] = {'a', 'b', (char)0xE9, 'c', 0};
    char* same = CharUpperA(text);
    put("upper_string ");
    put_bytes(text, 5);
    put(same == text ? " same\n" : " moved\n");
    char buffer[] = {'a', 0, 'b', 'c', 'd', 'e'};
    const u32 count = CharUpperBuffA(buffer, 5);
    put("upper_buff ");
    put_hex(count);
    put(" ");
    put_bytes(buffer, 6);
    put("\n");
    u16 wide[] = {'a', 'z', '{', 0xE9, 0};
    CharUpperW(wide);
    put("upper_wide ");
    put_bytes(wide, 8);
    put("\n");

    /* Stepping. */
    const char* word = "x";
    line_hex("next_char", (u32)(CharNextA(word) - word));
    line_hex("next_nul", (u32)(CharNextA(word + 1) - word));
    line_hex("prev_same", (u32)(CharPrevA(word, word) - word));
    line_hex("prev_one", (u32)(CharPrevA(word, word + 1) - word));
    line_hex("prev_three", (u32)(CharPrevA(word, word + 3) - word));

    /* OEM text: the bytes Windows-1252 leaves undefined pass like the rest. */
    const char oem[] = {(char)0x81, (char)0x8D, (char)0x8F, (char)0x90, (char)0x9D, 'A', 0};
    char ansi[8] = {0};
    const int oem_result = OemToCharA(oem, ansi);
    put("oem_a ");
    put_hex((u32)oem_result);
    put(" ");
    put_bytes(ansi, 7);
    put("\n");
    for (u32 i = 0; i < 300; ++i) big[i] = 'o';
    big[300] = 0;
    const int long_result = OemToCharA(big, output);
    u32 stored = 0;
    while (output[stored]) ++stored;
    put("oem_long ");
    put_hex((u32)long_result);
    put(" ");
    put_hex(stored);
    put("\n");
    u16 units[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    const char two[] = {'h', (char)0x80, 0};
    const int wide_result = OemToCharW(two, units);
    put("oem_w ");
    put_hex((u32)wide_result);
    put(" ");
    put_bytes(units, 8);
    put("\n");
    char in_place[] = {'q', 0};
    line_hex("oem_w_same", (u32)OemToCharW(in_place, (u16*)in_place));

    /* Formatting. */
    int n = wsprintfA(output, "[%d|%5u|%-4x|%04X|%s|%c|%ld|%lu|%lx|%i|%#x|%.3s|%%]", -42, 7u, 0xABu, 0x1Fu, "str",
                      'Z', -1L, 4000000000UL, 0xDEADBEEFUL, 123, 255u, "abcdef");
    put("format ");
    put_hex((u32)n);
    put(" ");
    put(output);
    put("\n");
    const u32 values[] = {(u32)-5, (u32) "ok", 0x2A};
    n = wvsprintfA(output, "%03d %-3s| %x", values);
    put("vformat ");
    put_hex((u32)n);
    put(" ");
    put(output);
    put("\n");
    /* A result longer than Windows' 1,024-byte buffer is cut to 1,023. */
    for (u32 i = 0; i < 2000; ++i) big[i] = 'w';
    big[2000] = 0;
    for (u32 i = 0; i < sizeof output; ++i) output[i] = '#';
    n = wsprintfA(output, "%s", big);
    stored = 0;
    while (output[stored]) ++stored;
    put("format_long ");
    put_hex((u32)n);
    put(" ");
    put_hex(stored);
    put(" ");
    put_bytes(output + 1023, 2);
    put("\n");

    /* Stack conventions: wsprintfA leaves its arguments, wvsprintfA removes them. */
    u32 result = 0;
    const u32 left = pushed_after((void*)wsprintfA, (u32)output, (u32) "%u", 77, &result);
    put("esp_wsprintf ");
    put_hex(left);
    put(" ");
    put_hex(result);
    put(" ");
    put(output);
    put("\n");
    const u32 list[] = {88};
    const u32 removed = pushed_after((void*)wvsprintfA, (u32)output, (u32) "%u", (u32)list, &result);
    put("esp_wvsprintf ");
    put_hex(removed);
    put(" ");
    put_hex(result);
    put(" ");
    put(output);
    put("\n");
    ExitProcess(0);
}
