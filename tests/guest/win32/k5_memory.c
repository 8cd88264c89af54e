/* The address-space services: each check prints "name value [error]" with
   values that do not depend on where things landed (offsets from the
   allocation, flags, counts). The argument "topdown" asks for an allocation
   type the machine does not handle, which stops it. */
#include "k5_guest.h"

/* [address, address + size) made free again after reserving it, so that
   exact-address allocations inside it cannot collide with anything. */
static u8* free_stretch(u32 size) {
    u8* p = VirtualAlloc(0, size, MEM_RESERVE, PAGE_READWRITE);
    VirtualFree(p, 0, MEM_RELEASE);
    return p;
}

void start(void) {
    if (same_word(arguments_of(GetCommandLineA()), "topdown")) {
        VirtualAlloc(0, 0x1000, MEM_COMMIT | MEM_RESERVE | 0x100000, PAGE_READWRITE);
        put("still running\n");
        ExitProcess(1);
    }
    memory_info_t info;

    /* One byte asked for: a whole zeroed page in the process's half. */
    u8* one = VirtualAlloc(0, 1, MEM_COMMIT, PAGE_READWRITE);
    show("one_placed", one && (u32)one >= 0x100000 && ((u32)one & 0xFFF) == 0);
    show("one_zero", all_bytes(one, 4096, 0));
    /* A large range reads as zero too. */
    u8* large = VirtualAlloc(0, 0x200000, MEM_COMMIT, PAGE_READWRITE);
    show("large_zero", large && all_bytes(large, 0x200000, 0));
    SetLastError(0);
    show_error("size_zero", (u32)VirtualAlloc(0, 0, MEM_COMMIT, PAGE_READWRITE));

    /* Fixed addresses outside the process's half: no memory there. */
    SetLastError(0);
    show_error("below_half", (u32)VirtualAlloc((void*)0x50000, 0x1000, MEM_RESERVE, PAGE_READWRITE));
    SetLastError(0);
    show_error("above_half", (u32)VirtualAlloc((void*)0x80000000, 0x1000, MEM_RESERVE, PAGE_READWRITE));

    /* A reservation over an allocated page fails; once freed it succeeds
       at the given address aligned down. */
    u8* r = VirtualAlloc(0, 0x3000, MEM_RESERVE, PAGE_READWRITE);
    SetLastError(0);
    show_error("overlap", (u32)VirtualAlloc(r + 0x1000, 0x1000, MEM_RESERVE, PAGE_READWRITE));
    show("release", VirtualFree(r, 0, MEM_RELEASE));
    show("again", (u32)VirtualAlloc(r + 0x1234, 0x1000, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE) - (u32)r);

    /* A commit inside a reservation keeps what is there. */
    u8* k = VirtualAlloc(0, 0x3000, MEM_RESERVE, PAGE_READWRITE);
    k[0x1005] = 0x5A;
    show("commit", (u32)VirtualAlloc(k + 0x1005, 10, MEM_COMMIT, PAGE_READWRITE) - (u32)k);
    show("commit_kept", k[0x1005]);
    SetLastError(0);
    show_error("commit_outside", (u32)VirtualAlloc(k + 0x2000, 0x2000, MEM_COMMIT, PAGE_READWRITE));

    /* Release from inside fails; from the start with any size frees all. */
    SetLastError(0);
    show_error("release_inside", VirtualFree(k + 0x1000, 0, MEM_RELEASE));
    show("release_any_size", VirtualFree(k, 12345, MEM_RELEASE));
    VirtualQuery(k + 0x2000, &info, sizeof info);
    show("released_state", info.state);

    /* Decommit zeroes and keeps the pages; a request past the range's end
       leaves the neighbour alone. */
    u8* d = free_stretch(0x3000);
    VirtualAlloc(d, 0x2000, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    u8* n = VirtualAlloc(d + 0x2000, 0x1000, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    show("neighbour", (u32)n - (u32)d);
    fill_bytes(d, 0x3000, 0xAA);
    show("decommit", VirtualFree(d, 0x1000, MEM_DECOMMIT));
    show("decommit_zero", all_bytes(d, 0x1000, 0));
    show("decommit_rest", all_bytes(d + 0x1000, 0x1000, 0xAA));
    VirtualQuery(d, &info, sizeof info);
    show("decommit_state", info.state);
    show("decommit_past", VirtualFree(d, 0x10000, MEM_DECOMMIT));
    show("decommit_all_zero", all_bytes(d, 0x2000, 0));
    show("neighbour_kept", all_bytes(n, 0x1000, 0xAA));

    /* The second of three pages. */
    u8* t = VirtualAlloc(0, 0x3000, MEM_COMMIT, PAGE_READWRITE);
    show("query_count", VirtualQuery(t + 0x1800, &info, sizeof info));
    show("query_base", info.base - (u32)t);
    show("query_allocation_base", info.allocation_base - (u32)t);
    show("query_allocation_protect", info.allocation_protect);
    show("query_size", info.region_size);
    show("query_state", info.state);
    show("query_protect", info.protect);
    show("query_type", info.type);

    /* Free memory below the process's half: the whole stretch up to the
       next allocation. */
    show("free_count", VirtualQuery((void*)0x50000, &info, 40));
    show("free_base", info.base);
    show("free_allocation_base", info.allocation_base);
    show("free_state", info.state);
    show("free_type", info.type);
    {
        memory_info_t next;
        u32 size = info.region_size;
        VirtualQuery((u8*)0x50000 + size, &next, sizeof next);
        show("free_reaches_allocation", size > 0x1000 && next.state == MEM_COMMIT &&
                                            next.allocation_base == 0x50000 + size);
    }
    /* A walk over the whole half ends in few steps. */
    {
        u32 at = 0, steps = 0;
        while (at < 0x80000000 && steps < 100000) {
            if (!VirtualQuery((void*)at, &info, sizeof info) || info.region_size == 0) break;
            at = info.base + info.region_size;
            ++steps;
        }
        show("walk_done", at == 0x80000000 && steps < 1000);
    }

    /* A short buffer gets only what fits. */
    fill_bytes((u8*)&info, sizeof info, 0xEE);
    show("short_count", VirtualQuery(t, &info, 16));
    show("short_region", info.region_size);
    show("short_state", info.state);

    /* Protection is answered, never applied. */
    u32 old = 0;
    show("protect", VirtualProtect(t, 0x3000, 2, &old));
    show("protect_old", old);
    SetLastError(0);
    show_error("protect_past", VirtualProtect(t + 0x2000, 0x2000, 2, &old));

    /* Two neighbouring allocations are two ranges. */
    u8* a = free_stretch(0x2000);
    VirtualAlloc(a, 0x1000, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    VirtualAlloc(a + 0x1000, 0x1000, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    show("bad_across", IsBadReadPtr(a, 0x2000));
    show("bad_within", IsBadReadPtr(a, 0x1000));
    show("bad_write_last", IsBadWritePtr(a + 0xFFF, 1));
    show("bad_empty", IsBadReadPtr(a, 0));
    show("bad_code_null", IsBadCodePtr(0));
    show("bad_code_here", IsBadCodePtr((void*)start));

    /* A copy that runs off the end of an allocation. */
    u8* s = free_stretch(0x2000);
    VirtualAlloc(s, 0x1000, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    for (u32 i = 0; i < 40; ++i) s[0x1000 - 40 + i] = (u8)(i + 1);
    {
        u8 buffer[100];
        u32 count = 999;
        fill_bytes(buffer, sizeof buffer, 0);
        SetLastError(0);
        show_error("read_partial", ReadProcessMemory((void*)-1, s + 0x1000 - 40, buffer, 100, &count));
        show("read_count", count);
        show("read_bytes", buffer[0] == 1 && buffer[39] == 40 && buffer[40] == 0);
        count = 999;
        show("read_empty", ReadProcessMemory((void*)-1, s, buffer, 0, &count));
        show("read_empty_count", count);
        count = 999;
        SetLastError(0);
        show_error("read_bad_process", ReadProcessMemory((void*)0x1234, s, buffer, 4, &count));
        show("read_bad_count", count);
        /* The copy goes on into the allocation that follows. */
        count = 999;
        show("read_across", ReadProcessMemory((void*)-1, a + 0xFF0, buffer, 0x20, &count));
        show("read_across_count", count);
        show("write", WriteProcessMemory((void*)-1, s, "abc", 3, &count));
        show("write_count", count);
        show("write_bytes", s[0] == 'a' && s[2] == 'c');
    }

    /* Fixed figures, whatever dwLength said. */
    {
        u32 status[8];
        fill_bytes((u8*)status, sizeof status, 0);
        GlobalMemoryStatus(status);
        for (u32 i = 0; i < 8; ++i) {
            char name[] = "status0";
            name[6] = (char)('0' + i);
            show(name, status[i]);
        }
    }
    ExitProcess(0);
}
