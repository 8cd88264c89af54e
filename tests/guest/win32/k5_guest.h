/* What the memory, heap and module test programs share beyond k1_guest.h:
   their kernel32 imports (through k5_kernel32.def) and the printing of
   named results, one "name value" line each, values in hexadecimal. */
#ifndef K5_GUEST_H
#define K5_GUEST_H

#include "k1_guest.h"

typedef unsigned char u8;

/* Seven dwords in the order VirtualQuery fills them; range_size in k5_heap.c adds region_size to
   base and subtracts allocation_base. */
typedef struct {
    u32 base, allocation_base, allocation_protect, region_size, state, protect, type;
} memory_info_t;

u32 __stdcall GetLastError(void);
void __stdcall SetLastError(u32 error);
void* __stdcall VirtualAlloc(void* address, u32 size, u32 type, u32 protect);
int __stdcall VirtualFree(void* address, u32 size, u32 type);
int __stdcall VirtualProtect(void* address, u32 size, u32 protect, u32* old_protect);
u32 __stdcall VirtualQuery(const void* address, memory_info_t* info, u32 length);
int __stdcall IsBadCodePtr(const void* address);
int __stdcall IsBadReadPtr(const void* address, u32 size);
int __stdcall IsBadWritePtr(void* address, u32 size);
void __stdcall GlobalMemoryStatus(u32* status);
int __stdcall ReadProcessMemory(void* process, const void* remote, void* local, u32 size, u32* count);
int __stdcall WriteProcessMemory(void* process, void* remote, const void* local, u32 size, u32* count);
void* __stdcall HeapCreate(u32 options, u32 initial, u32 maximum);
int __stdcall HeapDestroy(void* heap);
void* __stdcall GetProcessHeap(void);
void* __stdcall HeapAlloc(void* heap, u32 flags, u32 size);
void* __stdcall HeapFree(void* heap, u32 flags, void* block);
void* __stdcall HeapReAlloc(void* heap, u32 flags, void* block, u32 size);
u32 __stdcall HeapSize(void* heap, u32 flags, const void* block);
int __stdcall HeapValidate(void* heap, u32 flags, const void* block);
void* __stdcall GlobalAlloc(u32 flags, u32 size);
void* __stdcall GlobalFree(void* block);
void* __stdcall GlobalLock(void* block);
void* __stdcall LocalAlloc(u32 flags, u32 size);
void* __stdcall LocalReAlloc(void* block, u32 size, u32 flags);
void* __stdcall LocalFree(void* block);
void* __stdcall LoadLibraryA(const char* name);
void* __stdcall LoadLibraryW(const u16* name);
void* __stdcall LoadLibraryExA(const char* name, void* file, u32 flags);
int __stdcall FreeLibrary(void* module);
void* __stdcall GetProcAddress(void* module, const char* name);
void* __stdcall GetModuleHandleA(const char* name);
void* __stdcall GetModuleHandleW(const u16* name);
u32 __stdcall GetModuleFileNameA(void* module, char* buffer, u32 size);
u32 __stdcall GetModuleFileNameW(void* module, u16* buffer, u32 size);
void* __stdcall FindResourceA(void* module, const char* name, const char* type);
void* __stdcall FindResourceExA(void* module, const char* type, const char* name, u16 language);
void* __stdcall FindResourceW(void* module, const u16* name, const u16* type);
void* __stdcall LoadResource(void* module, void* information);
void* __stdcall LockResource(void* resource);
u32 __stdcall SizeofResource(void* module, void* information);
int __stdcall FreeResource(void* resource);

/* The VirtualAlloc and VirtualFree type values and the read-write protection used by the memory
   tests. */
#define MEM_COMMIT 0x1000
#define MEM_RESERVE 0x2000
#define MEM_DECOMMIT 0x4000
#define MEM_RELEASE 0x8000
#define PAGE_READWRITE 4

/* "name value\n". */
static inline void show(const char* name, u32 value) {
    /* The value is printed as hex, with no prefix. */
    put(name);
    put(" ");
    put_hex(value);
    put("\n");
}

/* A call's result and the last error it left: "name result error\n". */
static inline void show_error(const char* name, u32 result) {
    /* The caller has already evaluated the result before this runs, and the last error is read
       before the first put, so the error printed belongs to that call. */
    u32 error = GetLastError();
    put(name);
    put(" ");
    put_hex(result);
    put(" ");
    put_hex(error);
    put("\n");
}

/* Returns 1 when count is 0, since no byte can differ. */
static inline int all_bytes(const u8* p, u32 count, u8 value) {
    for (u32 i = 0; i < count; ++i)
        if (p[i] != value) return 0;
    return 1;
}

/* Writes value into count bytes starting at p; the heap test uses it to mark blocks before it
   frees or resizes them. */
static inline void fill_bytes(u8* p, u32 count, u8 value) {
    for (u32 i = 0; i < count; ++i) p[i] = value;
}

#endif
