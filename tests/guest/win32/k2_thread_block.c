/* The stack bounds of the thread information block as a program reads them
   through FS: StackBase (the top, one past the highest byte) at FS:[4] and
   StackLimit (the lowest committed address) at FS:[8], for the main thread
   and for a thread made with a 64 KB stack. Prints "name=value" lines. */
#include "k2_guest.h"

typedef struct {
    u32 base, limit, frame;
} bounds_t;

static void read_bounds(bounds_t* b) {
    volatile u32 local = 0;
    __asm__ volatile("movl %%fs:4, %0" : "=r"(b->base));
    __asm__ volatile("movl %%fs:8, %0" : "=r"(b->limit));
    b->frame = (u32)&local;
}

static void report(const char* name, const bounds_t* b, u32 least_size) {
    put(name);
    put("-frame-inside=");
    put_hex(b->limit <= b->frame && b->frame < b->base);
    put("\n");
    put(name);
    put("-size-at-least=");
    put_hex(b->base > b->limit && b->base - b->limit >= least_size);
    put("\n");
}

static bounds_t thread_bounds;

static u32 __stdcall thread_start(void* parameter) {
    (void)parameter;
    read_bounds(&thread_bounds);
    return 0;
}

void start(void) {
    bounds_t main_bounds;
    read_bounds(&main_bounds);
    report("main", &main_bounds, 0x1000);
    u32 id = 0;
    handle_t thread = CreateThread(0, 0x10000, thread_start, 0, 0, &id);
    put("wait=");
    put_hex(WaitForSingleObject(thread, 60000));
    put("\n");
    report("thread", &thread_bounds, 0x10000);
    /* Two stacks, two blocks: neither holds the other's frame. */
    put("apart=");
    put_hex(!(thread_bounds.limit <= main_bounds.frame && main_bounds.frame < thread_bounds.base));
    put("\n");
    ExitProcess(0);
}
