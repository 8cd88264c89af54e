/* What the synchronisation and handle test programs import beyond the
   headless-run basics of k1_guest.h, and their shared helpers. */
#ifndef K2_GUEST_H
#define K2_GUEST_H

#include "k1_guest.h"

/* Handles stay opaque pointers; the test programs only pass them back to kernel32. */
typedef void* handle_t;
/* Thread entry: stdcall with one pointer argument; its return value is the exit code that
   GetExitCodeThread later reports. */
typedef u32(__stdcall* thread_start_t)(void*);

u32 __stdcall GetLastError(void);
void __stdcall SetLastError(u32 error);
handle_t __stdcall CreateThread(void* attributes, u32 stack, thread_start_t start, void* parameter, u32 flags,
                                u32* id);
int __stdcall GetExitCodeThread(handle_t thread, u32* code);
u32 __stdcall WaitForSingleObject(handle_t object, u32 timeout);
void __stdcall Sleep(u32 milliseconds);
handle_t __stdcall CreateEventA(void* attributes, int manual, int initial, const char* name);
handle_t __stdcall CreateEventW(void* attributes, int manual, int initial, const u16* name);
int __stdcall SetEvent(handle_t event);
int __stdcall ResetEvent(handle_t event);
handle_t __stdcall OpenEventA(u32 access, int inherit, const char* name);
handle_t __stdcall OpenEventW(u32 access, int inherit, const u16* name);
handle_t __stdcall CreateMutexA(void* attributes, int owner, const char* name);
handle_t __stdcall CreateMutexW(void* attributes, int owner, const u16* name);
int __stdcall ReleaseMutex(handle_t mutex);
/* The section is passed as a plain u32 pointer, so making its block big enough is up to the
   caller. */
void __stdcall InitializeCriticalSection(u32* section);
void __stdcall EnterCriticalSection(u32* section);
void __stdcall LeaveCriticalSection(u32* section);
void __stdcall DeleteCriticalSection(u32* section);
u32 __stdcall InterlockedIncrement(volatile u32* addend);
u32 __stdcall InterlockedDecrement(volatile u32* addend);
int __stdcall CloseHandle(handle_t object);
int __stdcall DuplicateHandle(handle_t source_process, handle_t source, handle_t target_process, handle_t* target,
                              u32 access, int inherit, u32 options);
handle_t __stdcall CreateFileMappingA(handle_t file, void* attributes, u32 protect, u32 size_high, u32 size_low,
                                      const char* name);
handle_t __stdcall CreateFileMappingW(handle_t file, void* attributes, u32 protect, u32 size_high, u32 size_low,
                                      const u16* name);
handle_t __stdcall HeapCreate(u32 options, u32 initial, u32 maximum);

#define INFINITE 0xFFFFFFFFu
/* The value WaitForSingleObject returns when its timeout runs out before the object is signalled. */
#define WAIT_TIMEOUT 258u

/* "label=12345678\n". */
static inline void show(const char* label, u32 value) {
    /* For example, show("first", 183) writes "first=000000B7" and a newline. */
    put(label);
    put("=");
    put_hex(value);
    put("\n");
}

/* A thread's exit code once it has ended. */
static inline u32 join(handle_t thread) {
    /* DEADDEADh is returned if GetExitCodeThread writes nothing. The infinite wait comes first so
       the code read is final, and the handle is closed, so each thread can be joined only once. */
    u32 code = 0xDEADDEAD;
    WaitForSingleObject(thread, INFINITE);
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    return code;
}

static inline handle_t spawn(thread_start_t start, void* parameter) {
    /* Default stack size and no creation flags, so the thread starts at once. Its id is not kept,
       and the returned handle is the caller's to join or close. */
    return CreateThread(0, 0, start, parameter, 0, 0);
}

#endif
