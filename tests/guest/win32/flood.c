/* A program that leans on the host's memory through the calls that once grew
   a host buffer as far as the program asked. The first argument names the
   case; each prints "label=value" lines (hexadecimal unless the label says
   "count") and ends with 0:
     idle           nothing: the host's own size, to compare with
     wave N         N 1 MiB buffers written to one wave device, the first one
                    twice while it is queued, then a reset and a write again
     copy N         ReadProcessMemory and WriteProcessMemory over one N MiB
                    allocation, onto itself
     music          a 320-byte DirectMusic buffer packed until it is full,
                    flushed and packed again, a flood of packs into the full
                    buffer, and a buffer too large to be made
     nest           a window procedure that sends itself a message from
                    within every message, as deep as the machine lets it
     faults N       N access violations, each caught by a handler registered
                    on FS:[0] that sends the thread on
     blocks N       CompareStringA and CompareStringW over two N MiB blocks,
                    counted to their ends: differing at the third character,
                    then equal all through
     compare        CompareStringA and W with counts of a gigabyte over short
                    strings at the end of an allocation with no memory
                    behind it: strings that differ early, and strings equal
                    up to that end, whose comparison faults */
#include "dinput_min.h"
#include "user_guest.h"
#include "wave_guest.h"

void* __stdcall VirtualAlloc(void* address, u32 size, u32 type, u32 protect);
int __stdcall VirtualFree(void* address, u32 size, u32 type);
int __stdcall ReadProcessMemory(void* process, const void* base, void* buffer, u32 size, u32* done);
int __stdcall WriteProcessMemory(void* process, void* base, const void* buffer, u32 size, u32* done);
u32 __stdcall GetModuleHandleA(const char* name);
int __stdcall CompareStringA(u32 locale, u32 flags, const char* a, int a_count, const char* b, int b_count);
int __stdcall CompareStringW(u32 locale, u32 flags, const u16* a, int a_count, const u16* b, int b_count);

u32 __stdcall CoInitialize(void* reserved);
u32 __stdcall CoCreateInstance(const guid_t* class_id, void* outer, u32 context, const guid_t* interface_id,
                               void** out);

u32 __stdcall RegisterClassA(const wndclass_t* wc);
u32 __stdcall CreateWindowExA(u32 ex_style, const char* class_name, const char* title, u32 style, int x,
                              int y, int width, int height, u32 parent, u32 menu, u32 instance, void* param);
u32 __stdcall SendMessageA(u32 window, u32 message, u32 wparam, u32 lparam);
u32 __stdcall DefWindowProcA(u32 window, u32 message, u32 wparam, u32 lparam);

#define MEM_RELEASE 0x8000
#define MEM_COMMIT_RESERVE 0x3000
#define PAGE_READWRITE 4
#define MIB 0x100000u

static void label(const char* name, u32 value) {
    put(name);
    put("=");
    put_hex(value);
    put("\n");
}

static void count(const char* name, u32 value) {
    put(name);
    put("=");
    put_dec(value);
    put("\n");
}

/* --- wave --------------------------------------------------------------- */

#define MAX_WAVE_BUFFERS 1024
static wave_header_t headers[MAX_WAVE_BUFFERS];

static void wave(u32 buffers) {
    if (buffers > MAX_WAVE_BUFFERS) buffers = MAX_WAVE_BUFFERS;
    /* 8,000 Hz 8-bit mono: a mebibyte plays for over two minutes, so nothing
       completes while the program writes. */
    const wave_format_t format = {1, 1, 8000, 8000, 1, 8, 0};
    u32 hwo = 0;
    label("open", waveOutOpen(&hwo, 0, &format, 0, 0, 0));
    unsigned char* data = VirtualAlloc(0, MIB, MEM_COMMIT_RESERVE, PAGE_READWRITE);
    for (u32 i = 0; i < buffers; ++i) {
        headers[i].data = data;
        headers[i].length = MIB;
    }
    u32 queued = 0, refused = 0;
    for (u32 i = 0; i < buffers; ++i) {
        const u32 result = waveOutWrite(hwo, &headers[i], sizeof headers[i]);
        if (i == 0) label("again", waveOutWrite(hwo, &headers[0], sizeof headers[0]));
        if (result == 0)
            ++queued;
        else if (!refused)
            refused = result;
    }
    count("queued_count", queued);
    label("refused", refused);
    label("reset", waveOutReset(hwo));
    label("after_reset", waveOutWrite(hwo, &headers[0], sizeof headers[0]));
    label("close", waveOutClose(hwo));
}

/* --- copy --------------------------------------------------------------- */

static void copy(u32 mebibytes) {
    const u32 size = mebibytes * MIB;
    unsigned char* block = VirtualAlloc(0, size, MEM_COMMIT_RESERVE, PAGE_READWRITE);
    label("allocated", block != 0);
    block[0] = 0x5A;
    block[size - 1] = 0xA5;
    u32 done = 0;
    label("read", ReadProcessMemory((void*)-1, block, block, size, &done));
    label("read_bytes", done);
    done = 0;
    label("write", WriteProcessMemory((void*)-1, block, block, size, &done));
    label("write_bytes", done);
    label("ends", (u32)block[0] << 8 | block[size - 1]);
}

/* --- blocks ------------------------------------------------------------- */

static void compare_blocks(u32 mebibytes) {
    const u32 size = mebibytes * MIB;
    char* first = VirtualAlloc(0, size, MEM_COMMIT_RESERVE, PAGE_READWRITE);
    char* second = VirtualAlloc(0, size, MEM_COMMIT_RESERVE, PAGE_READWRITE);
    label("allocated", first != 0 && second != 0);
    /* Some kernels give a read of a page never written a page of its own, so
       the comparison would make the blocks resident on some hosts and not on
       others; written first, they are resident everywhere and only the
       host's own copies differ. */
    for (u32 at = 0; at < size; at += 4096)
        first[at] = second[at] = 'e';
    first[0] = second[0] = 'a';
    first[1] = second[1] = 'b';
    first[2] = 'c';
    second[2] = 'd';
    label("a_less", CompareStringA(0, 0, first, (int)size, second, (int)size));
    label("w_less", CompareStringW(0, 0, (const u16*)first, (int)(size / 2),
                                   (const u16*)second, (int)(size / 2)));
    first[2] = 'd';
    label("a_equal", CompareStringA(0, 0, first, (int)size, second, (int)size));
    label("w_equal", CompareStringW(0, 0, (const u16*)first, (int)(size / 2),
                                    (const u16*)second, (int)(size / 2)));
}

/* --- music -------------------------------------------------------------- */

typedef u32(__stdcall* no_args_t)(void*);
typedef u32(__stdcall* create_buffer_t)(void*, void*, void**, void*);
typedef u32(__stdcall* pack_t)(void*, u32, u32, u32, u32);

/* DMUS_BUFFERDESC. */
typedef struct {
    u32 size, flags;
    guid_t format;
    u32 bytes;
} buffer_desc_t;

static void music(void) {
    CoInitialize(0);
    void* dm = 0;
    label("create_music", CoCreateInstance(&clsid_direct_music, 0, 1, &iid_direct_music, &dm));
    buffer_desc_t desc = {sizeof desc, 0, {0, 0, 0, {0}}, 320};
    void* buffer = 0;
    label("buffer", METHOD(dm, DM_CREATE_MUSIC_BUFFER, create_buffer_t)(dm, &desc, &buffer, 0));
    const pack_t pack = METHOD(buffer, DMB_PACK_STRUCTURED, pack_t);
    u32 packed = 0, refused = 0;
    for (u32 i = 0; i < 1000 && !refused; ++i) {
        const u32 result = pack(buffer, 0, 0, 1, 0x403C90);
        if (result == 0)
            ++packed;
        else
            refused = result;
    }
    count("packed_count", packed);
    label("full", refused);
    label("flush", METHOD(buffer, DMB_FLUSH, no_args_t)(buffer));
    label("after_flush", pack(buffer, 0, 0, 1, 0x003C80));
    /* A program that never flushes: every pack past the room is refused. */
    u32 more = 0;
    for (u32 i = 0; i < 200000; ++i)
        more += pack(buffer, 0, 0, 1, 0x403C90) == 0;
    count("flood_packed_count", more);
    METHOD(buffer, 2, no_args_t)(buffer);

    buffer_desc_t huge = {sizeof huge, 0, {0, 0, 0, {0}}, 0x7FFFFFFF};
    void* none = (void*)1;
    label("huge", METHOD(dm, DM_CREATE_MUSIC_BUFFER, create_buffer_t)(dm, &huge, &none, 0));
    label("huge_out", (u32)none);
}

/* --- nest --------------------------------------------------------------- */

#define WM_NEST 0x0401
static u32 depth, deepest;

static u32 __stdcall nest_procedure(u32 window, u32 message, u32 wparam, u32 lparam) {
    if (message != WM_NEST) return DefWindowProcA(window, message, wparam, lparam);
    if (++depth > deepest) deepest = depth;
    SendMessageA(window, WM_NEST, 0, 0);
    --depth;
    return 0;
}

static void nest(void) {
    const u32 instance = GetModuleHandleA(0);
    wndclass_t wc = {0, (void*)nest_procedure, 0, 0, instance, 0, 0, 0, 0, "FloodNest"};
    RegisterClassA(&wc);
    const u32 window = CreateWindowExA(0, "FloodNest", "", 0, 0, 0, 10, 10, 0, 0, instance, 0);
    label("window", window != 0);
    SendMessageA(window, WM_NEST, 0, 0);
    count("deepest_count", deepest);
}

/* --- faults ------------------------------------------------------------- */

static volatile u32 resume_at, caught;

static int __cdecl skip_fault(exception_record_t* record, registration_t* frame, u32* context,
                              void* dispatcher) {
    ++caught;
    context[0xB8 / 4] = resume_at; /* EIP */
    return 0;                      /* ExceptionContinueExecution */
}

static void faults(u32 n) {
    registration_t registration;
    push_registration(&registration, (void*)skip_fault);
    for (u32 i = 0; i < n; ++i)
        __asm__ volatile("movl $1f, %[r]\n\tmovl $5, 0x1234\n1:\n" : [r] "=m"(resume_at) : : "memory");
    pop_registration(&registration);
    count("caught_count", caught);
}

/* --- compare ------------------------------------------------------------ */

#define LOCALE_US 0x409
/* Counts of a gigabyte: CompareStringA's in bytes, CompareStringW's in units. */
#define HUGE_A 0x40000000
#define HUGE_W 0x20000000

static unsigned char* page_end; /* the allocation's end; nothing is mapped behind it */
static volatile u32 resume_esp;

static void place(u32 before_end, const void* text, u32 bytes) {
    for (u32 i = 0; i < bytes; ++i)
        page_end[(int)i - (int)before_end] = ((const unsigned char*)text)[i];
}

static void clear_tail(void) {
    for (u32 i = 1; i <= 128; ++i)
        page_end[-(int)i] = 0;
}

/* Sends the thread on after the call that faulted, on the stack it had before
   the call, with EAX 0000FA17h for the answer that never came. */
static int __cdecl resume_after_call(exception_record_t* record, registration_t* frame, u32* context,
                                     void* dispatcher) {
    ++caught;
    context[0xB8 / 4] = resume_at;  /* EIP */
    context[0xC4 / 4] = resume_esp; /* ESP */
    context[0xB0 / 4] = 0xFA17;     /* EAX */
    return 0;                       /* ExceptionContinueExecution */
}

/* compare(LOCALE_US, 0, a, n, b, n) under resume_after_call. */
static u32 guarded_compare(void* compare, const void* a, const void* b, u32 n) {
    registration_t registration;
    u32 result;
    push_registration(&registration, (void*)resume_after_call);
    __asm__ volatile("movl $1f, %[r]\n\t"
                     "movl %%esp, %[s]\n\t"
                     "pushl %[n]\n\tpushl %[b]\n\tpushl %[n]\n\tpushl %[a]\n\t"
                     "pushl $0\n\tpushl $0x409\n\t"
                     "call *%[f]\n"
                     "1:\n\t"
                     "movl %[s], %%esp"
                     : "=a"(result), [r] "=m"(resume_at), [s] "+m"(resume_esp)
                     : [a] "r"(a), [b] "r"(b), [n] "r"(n), [f] "r"(compare)
                     : "ecx", "edx", "memory");
    pop_registration(&registration);
    return result;
}

static const u16 apple_w[] = {'a', 'p', 'p', 'l', 'e', 0};
static const u16 apricot_w[] = {'a', 'p', 'r', 'i', 'c', 'o', 't', 0};

static void compare(void) {
    /* 16 KB at the start of a free 128 KB: what follows them is no memory
       of the program's, whatever the machine's page size. */
    unsigned char* room = VirtualAlloc(0, 0x20000, MEM_COMMIT_RESERVE, PAGE_READWRITE);
    VirtualFree(room, 0, MEM_RELEASE);
    unsigned char* page = VirtualAlloc(room, 0x4000, MEM_COMMIT_RESERVE, PAGE_READWRITE);
    label("committed", page == room);
    page_end = page + 0x4000;

    /* "apple" and "apricot" part at their third character. */
    clear_tail();
    place(16, "apple", 6);
    place(8, "apricot", 8);
    const char* apple = (const char*)page_end - 16;
    const char* apricot = (const char*)page_end - 8;
    label("less_a", CompareStringA(LOCALE_US, 0, apple, HUGE_A, apricot, HUGE_A));
    label("greater_a", CompareStringA(LOCALE_US, 0, apricot, HUGE_A, apple, HUGE_A));
    label("equal_a", CompareStringA(LOCALE_US, 0, apple, 5, apple, -1));
    label("prefix_a", CompareStringA(LOCALE_US, 0, apple, 3, apple, 5));

    clear_tail();
    place(32, apple_w, sizeof apple_w);
    place(16, apricot_w, sizeof apricot_w);
    const u16* apple16 = (const u16*)(page_end - 32);
    const u16* apricot16 = (const u16*)(page_end - 16);
    label("less_w", CompareStringW(LOCALE_US, 0, apple16, HUGE_W, apricot16, HUGE_W));
    label("greater_w", CompareStringW(LOCALE_US, 0, apricot16, HUGE_W, apple16, HUGE_W));
    label("equal_w", CompareStringW(LOCALE_US, 0, apple16, 5, apple16, -1));

    /* Equal, zeros included, up to the reserved page: the comparison reads
       on into it and takes the access violation there. */
    clear_tail();
    place(16, "apple", 6);
    place(8, "apple", 6);
    label("fault_a", guarded_compare((void*)CompareStringA, page_end - 16, page_end - 8, HUGE_A));
    clear_tail();
    place(64, apple_w, sizeof apple_w);
    place(32, apple_w, sizeof apple_w);
    label("fault_w", guarded_compare((void*)CompareStringW, page_end - 64, page_end - 32, HUGE_W));
    count("caught_count", caught);
}

void start(void) {
    const char* args = arguments_of(GetCommandLineA());
    const char* number = args;
    while (*number && *number != ' ') ++number;
    while (*number == ' ') ++number;
    const u32 n = parse_decimal(number, 0);
    if (same_word(args, "wave"))
        wave(n);
    else if (same_word(args, "copy"))
        copy(n);
    else if (same_word(args, "music"))
        music();
    else if (same_word(args, "nest"))
        nest();
    else if (same_word(args, "faults"))
        faults(n);
    else if (same_word(args, "compare"))
        compare();
    else if (same_word(args, "blocks"))
        compare_blocks(n);
    else if (!same_word(args, "idle")) {
        put("unknown case\n");
        ExitProcess(2);
    }
    ExitProcess(0);
}
