/* Loads the Bink stand-in DLL and calls its two routines, which run as host
   code once patched, on inputs of its own; prints what they left. Then loads
   two copies under other names and prints the first bytes of both routines.
   With the argument "fault", the coefficient reader gets an output block that
   runs onto a page that is not committed. */
#include "k1_guest.h"

void* __stdcall LoadLibraryA(const char* name);
void* __stdcall VirtualAlloc(void* address, u32 size, u32 type, u32 protection);

typedef unsigned char u8;
typedef short i16;

static void put_number(const char* label, u32 value) {
    put(label);
    put_hex(value);
    put("\n");
}

/* The first 4 bytes at an RVA as "0F0B00F0"-style hex. */
static void put_head(const char* label, const u8* base, u32 rva) {
    put(label);
    put_hex((u32)base[rva] << 24 | (u32)base[rva + 1] << 16 | (u32)base[rva + 2] << 8 | base[rva + 3]);
    put("\n");
}

static i16 out_block[64];
static u32 stream_words[4];
static u32 state[4];

static void coefficients(u8* base) {
    /* Held: 3 bits "100"; the word: "0", then "0 0 1 00 01 1 00 1 0 000 0 0 1 01 00 00 01"
       after the last bit of the count, then zeros. */
    static const char rest[] = "000100011001000000101000001";
    u32 word = 0, i;
    for (i = 0; rest[i]; ++i)
        if (rest[i] == '1') word |= 1u << i;
    stream_words[0] = word;
    state[0] = (u32)stream_words;
    state[1] = 0x5A5A1234;
    state[2] = 1; /* "100" */
    state[3] = 3;
    for (i = 0; i < 64; ++i) out_block[i] = (i16)0xAAAA;
    void* routine = base + 0x29640;
    u32 eax, ecx, edx, moved;
    __asm__ volatile("movl %%esp, %%ebx\n\t"
                     "pushl %5\n\t"
                     "pushl %6\n\t"
                     "call *%7\n\t"
                     "subl %%esp, %%ebx"
                     : "=a"(eax), "=c"(ecx), "=d"(edx), "=&b"(moved)
                     : "0"(0), "r"(state), "r"(out_block), "S"(routine)
                     : "memory", "cc");
    put_number("eax-out ", eax - (u32)out_block);
    put_number("ecx ", ecx);
    put_number("edx ", edx);
    put_number("esp moved ", moved);
    for (i = 0; i < 64; ++i)
        if (out_block[i]) {
            put("out ");
            put_hex(i);
            put(" = ");
            put_hex((u32)(int)out_block[i]);
            put("\n");
        }
    put_number("next-stream ", state[0] - (u32)stream_words);
    put_number("kept ", state[1]);
    put_number("bits ", state[2]);
    put_number("left ", state[3]);
}

static u8 planes[4][8];
static u32 rows[2][8];

static void colour(u8* base) {
    u32* variables = (u32*)(base + 0x457F8);
    u16* lanes = (u16*)(base + 0x3E488);
    i16* tables = (i16*)(base + 0x46C50); /* BU, GV, GU, RV */
    static const u8 y1[4] = {116, 16, 0, 255}, y2[4] = {20, 30, 40, 50}, u[2] = {3, 4}, v[2] = {5, 6};
    u32 i, c;
    for (i = 0; i < 4; ++i) {
        lanes[i] = 16;         /* offsets */
        lanes[4 + i] = 0x4000; /* scales */
        lanes[8 + i] = 0x7F00; /* biases: the result clamps to 0-255 */
        planes[0][i] = y1[i];
        planes[1][i] = y2[i];
    }
    for (i = 0; i < 2; ++i) {
        planes[2][i] = u[i];
        planes[3][i] = v[i];
    }
    for (c = 0; c < 256; ++c) {
        tables[2 * c] = (i16)(10 * c);
        tables[2 * c + 1] = (i16)(10 * c + 5);
        tables[512 + 2 * c] = (i16)(-2 * (int)c);
        tables[512 + 2 * c + 1] = (i16)(-2 * (int)c - 1);
        tables[1024 + 2 * c] = (i16)(-(int)c);
        tables[1024 + 2 * c + 1] = (i16)(-(int)c - 1);
        tables[1536 + 2 * c] = (i16)(20 * c);
        tables[1536 + 2 * c + 1] = (i16)(20 * c + 3);
    }
    variables[0] = (u32)rows[0];
    variables[1] = (u32)rows[1];
    variables[2] = (u32)planes[0];
    variables[3] = (u32)planes[1];
    variables[4] = (u32)planes[2];
    variables[5] = (u32)planes[3];
    u32 (__stdcall *routine)(u32) = (u32(__stdcall*)(u32))(base + 0x1BC10);
    u32 eax = routine(1);
    put_number("eax-row2 ", eax - (u32)rows[1]);
    for (i = 0; i < 8; ++i) put_number("pixel ", rows[i / 4][i % 4]);
    put_number("after row 2 ", rows[1][4]);
    put_number("out1 var ", variables[0] - (u32)rows[0]);
    put_number("y1 var ", variables[2] - (u32)planes[0]);
    put_number("y2 var ", variables[3] - (u32)planes[1]);
    put_number("u var ", variables[4] - (u32)planes[2]);
    put_number("v var ", variables[5] - (u32)planes[3]);
}

void start(void) {
    u8* base = (u8*)LoadLibraryA("binkw32.dll");
    put_number("base ", (u32)base);
    if (!base) ExitProcess(1);
    put_head("coefficients ", base, 0x29640);
    put_head("colour ", base, 0x1BC10);
    if (same_word(arguments_of(GetCommandLineA()), "fault")) {
        /* One committed page (MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE); the
           64 KB reservation leaves the page after it free. */
        u8* page = (u8*)VirtualAlloc(0, 0x1000, 0x3000, 4);
        u32 next = (u32)stream_words;
        state[0] = next;
        state[2] = 0;
        state[3] = 32; /* a count of 0 from the register */
        void(__stdcall * routine)(void*, u32*) = (void(__stdcall*)(void*, u32*))(base + 0x29640);
        put("calling\n");
        routine(page + 0x1000 - 64, state);
        put("returned\n");
        ExitProcess(3);
    }
    coefficients(base);
    colour(base);
    u8* copy = (u8*)LoadLibraryA("binkw32x.dll");
    u8* other = (u8*)LoadLibraryA("bink.dll");
    if (!copy || !other) ExitProcess(2);
    put_number("copy moved ", copy != base);
    put_head("copy coefficients ", copy, 0x29640);
    put_head("copy colour ", copy, 0x1BC10);
    put_head("other coefficients ", other, 0x29640);
    put_head("other colour ", other, 0x1BC10);
    ExitProcess(0);
}
