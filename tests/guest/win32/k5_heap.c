/* The heap services and the Win16-style global and local memory: each
   check prints "name value [error]" with values that do not depend on where
   the heaps landed. */
#include "k5_guest.h"

#define HEAP_ZERO_MEMORY 8
#define HEAP_REALLOC_IN_PLACE_ONLY 0x10

/* Bytes from the start of the address-space range holding p to its end. */
static u32 range_size(const void* p) {
    memory_info_t info;
    VirtualQuery(p, &info, sizeof info);
    return info.base + info.region_size - info.allocation_base;
}

void start(void) {
    void* h = HeapCreate(0, 0, 0x10000);
    show("create", h != 0);

    /* An empty request is a block of its own. */
    u8* empty = HeapAlloc(h, 0, 0);
    show("empty", empty != 0);
    show("empty_size", HeapSize(h, 0, empty));
    show("empty_valid", HeapValidate(h, 0, empty));

    /* Zeroed on request, even where an old block left bytes. */
    u8* dirty = HeapAlloc(h, 0, 10);
    fill_bytes(dirty, 10, 0xCC);
    HeapFree(h, 0, dirty);
    u8* p = HeapAlloc(h, HEAP_ZERO_MEMORY, 10);
    show("zeroed_same_place", p == dirty);
    show("zeroed", all_bytes(p, 10, 0));
    show("zeroed_size", HeapSize(h, 0, p));

    /* A block is freed once. */
    show("free", HeapFree(h, 0, p) == p);
    SetLastError(0);
    show_error("free_again", (u32)HeapFree(h, 0, p));
    SetLastError(0);
    show_error("free_bad_heap", (u32)HeapFree((void*)0x1234, 0, empty));
    show("size_bad_heap", HeapSize((void*)0x1234, 0, empty));

    /* The guard words behind the caller's bytes. */
    u8* q = HeapAlloc(h, 0, 8);
    q[8] = 0;
    show("overrun_block", HeapValidate(h, 0, q));
    show("overrun_heap", HeapValidate(h, 0, 0));
    q[8] = 0xCF;
    show("repaired_heap", HeapValidate(h, 0, 0));

    /* First blocks: 16 MiB for no maximum, 4 KiB for a small one, and a
       larger request grows the heap by a block of its own. */
    void* big = HeapCreate(0, 0, 0);
    show("first_block_none", range_size(HeapAlloc(big, 0, 16)));
    void* small = HeapCreate(0, 0, 100);
    show("first_block_small", range_size(HeapAlloc(small, 0, 16)));
    u8* grown = HeapAlloc(small, 0, 10000);
    show("grown", grown != 0);
    show("grown_size", HeapSize(small, 0, grown));
    show("grown_block", range_size(grown));

    /* Resizing in place: the same number of 8-byte units, fewer, more. */
    u8* a = HeapAlloc(h, 0, 32);
    u8* b = HeapAlloc(h, 0, 32);
    show("neighbours", (u32)(b - a));
    show("same_units", HeapReAlloc(h, 0, a, 30) == a);
    show("same_units_size", HeapSize(h, 0, a));
    show("smaller", HeapReAlloc(h, 0, a, 8) == a);
    show("smaller_size", HeapSize(h, 0, a));
    show("regrown", HeapReAlloc(h, 0, a, 32) == a);
    show("in_place_only", (u32)HeapReAlloc(h, HEAP_REALLOC_IN_PLACE_ONLY, a, 100));
    show("in_place_only_kept", HeapSize(h, 0, a));
    show("in_place_only_valid", HeapValidate(h, 0, a));
    /* Moving, with the growth zeroed and the old bytes kept. */
    fill_bytes(a, 32, 0x11);
    u8* c = HeapReAlloc(h, HEAP_ZERO_MEMORY, a, 100);
    show("moved", c != 0 && c != a);
    show("moved_kept", all_bytes(c, 32, 0x11));
    show("moved_zero", all_bytes(c + 32, 68, 0));
    SetLastError(0);
    show_error("moved_old_freed", (u32)HeapFree(h, 0, a));
    u8* d = HeapAlloc(h, 0, 16);
    fill_bytes(d, 16, 0x22);
    u8* e = HeapReAlloc(h, HEAP_ZERO_MEMORY, d, 64);
    show("zero_growth", e != 0 && all_bytes(e, 16, 0x22) && all_bytes(e + 16, 48, 0));
    /* Size 0 frees; no block allocates. */
    show("realloc_free", (u32)HeapReAlloc(h, 0, c, 0));
    show("realloc_freed_size", HeapSize(h, 0, c));
    show("realloc_new", HeapReAlloc(h, 0, 0, 32) != 0);
    show("realloc_bad_heap", (u32)HeapReAlloc((void*)0x1234, 0, e, 8));

    /* Neighbouring free blocks serve a request as large as both. */
    void* h2 = HeapCreate(0, 0, 0x1000);
    u8* x = HeapAlloc(h2, 0, 32);
    u8* y = HeapAlloc(h2, 0, 32);
    HeapAlloc(h2, 0, 32);
    HeapFree(h2, 0, x);
    HeapFree(h2, 0, y);
    show("joined", HeapAlloc(h2, 0, 64) == x);

    /* Sizes whose guards do not fit in 32 bits. */
    SetLastError(0);
    show_error("wrap_alloc", (u32)HeapAlloc(h, 0, 0xFFFFFFF0));
    show("wrap_alloc_max", (u32)HeapAlloc(h, HEAP_ZERO_MEMORY, 0xFFFFFFFF));
    show("wrap_realloc", (u32)HeapReAlloc(h, HEAP_ZERO_MEMORY, e, 0xFFFFFFF8));
    show("wrap_realloc_kept", HeapSize(h, 0, e));

    /* Destroying a heap closes its handle. */
    show("destroy", HeapDestroy(h2));
    show("destroy_again", HeapDestroy(h2));
    SetLastError(0);
    show_error("destroyed_alloc", (u32)HeapAlloc(h2, 0, 8));

    /* Global and local memory: plain pointers into the process heap. */
    u8* g = GlobalAlloc(2, 100);
    show("global", g != 0);
    show("global_lock", GlobalLock(g) == g);
    show("global_free", (u32)GlobalFree(g));
    SetLastError(0);
    show_error("global_free_again", GlobalFree(g) == g);
    u8* l = LocalAlloc(0x40, 10);
    show("local_zero", l != 0 && all_bytes(l, 10, 0));
    fill_bytes(l, 10, 0x33);
    u8* l2 = LocalReAlloc(l, 200, 0x42);
    show("local_realloc", l2 != 0 && all_bytes(l2, 10, 0x33) && all_bytes(l2 + 16, 184, 0));
    show("local_free", (u32)LocalFree(l2));

    /* The process heap: one handle, the heap GlobalAlloc takes from. */
    void* ph = GetProcessHeap();
    show("process_heap", ph != 0 && ph == GetProcessHeap());
    u8* ours = HeapAlloc(ph, HEAP_ZERO_MEMORY, 24);
    show("process_heap_alloc", ours != 0 && all_bytes(ours, 24, 0));
    show("process_heap_size", HeapSize(ph, 0, ours));
    show("global_in_process_heap", HeapSize(ph, 0, GlobalAlloc(0, 8)));
    show("process_heap_free", HeapFree(ph, 0, ours) != 0);
    ExitProcess(0);
}
