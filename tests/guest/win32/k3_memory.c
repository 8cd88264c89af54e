/* ReadFile and WriteFile against guest memory that changes under them: a
   buffer across two adjacent allocations, and a buffer that a second thread
   frees while the first reads a large file into it. The freeing may land
   before, during or after the read; whichever it is, the read either
   completes or fails with 998 (ERROR_NOACCESS), and the program goes on.
   Needs VirtualAlloc and VirtualFree. */
#include "k3_guest.h"

#define SENTINEL 0x1234
#define MEM_COMMIT 0x1000
#define MEM_RESERVE 0x2000
#define MEM_RELEASE 0x8000
#define PAGE_READWRITE 4

static unsigned char* volatile shared_buffer;
static volatile u32 freed;

static u32 __stdcall freer(void* parameter) {
    (void)parameter;
    /* Give the reader a moment to start, then pull its buffer away. */
    Sleep(0);
    VirtualFree(shared_buffer, 0, MEM_RELEASE);
    freed = 1;
    return 0;
}

void start(void) {
    /* Two allocations side by side; one ReadFile spans both. */
    unsigned char* first = VirtualAlloc((void*)0x30000000, 0x10000, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    unsigned char* second = VirtualAlloc((void*)0x30010000, 0x10000, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    line("adjacent", first == (unsigned char*)0x30000000 && second == (unsigned char*)0x30010000, 0, 0);
    void* h = CreateFileA("C:\\T\\SPAN", GENERIC_READ, 0, 0, OPEN_EXISTING, 0, 0);
    u32 done = 0;
    SetLastError(SENTINEL);
    int r = ReadFile(h, first + 0xF000, 0x2000, &done, 0);
    line("span", (u32)r, GetLastError(), 0);
    u32 differ = 0;
    for (u32 i = 0; i < 0x2000; ++i)
        differ += first[0xF000 + i] != (unsigned char)(i * 13 + 1);
    line("count", done, differ, 0);
    /* And back out the same way. */
    void* out = CreateFileA("C:\\T\\SPANOUT", GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
    SetLastError(SENTINEL);
    r = WriteFile(out, first + 0xF000, 0x2000, &done, 0);
    line("spanout", (u32)r, GetLastError(), 0);
    line("count", done, 0, 0);

    /* A 4 MB read whose buffer another thread frees. */
    shared_buffer = VirtualAlloc(0, 0x400000, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    h = CreateFileA("C:\\T\\LARGE", GENERIC_READ, 0, 0, OPEN_EXISTING, 0, 0);
    u32 id = 0;
    CreateThread(0, 0, freer, 0, 0, &id);
    done = 0;
    SetLastError(SENTINEL);
    r = ReadFile(h, shared_buffer, 0x400000, &done, 0);
    u32 e = GetLastError();
    while (!freed) Sleep(1);
    if (r == 1 && done == 0x400000)
        put("freed: read whole\n");
    else if (r == 0 && e == 998 && done < 0x400000)
        put("freed: refused\n");
    else
        line("freed: unexpected", (u32)r, e, 0);
    ExitProcess(0);
}
