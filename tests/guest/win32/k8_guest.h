/* What the process-creation and profile test programs share beyond
   k1_guest.h: their kernel32 and user32 imports (bound through
   k8_kernel32.def and k8_user32.def) and numbers as text. No C runtime:
   built with -nostdlib -nostartfiles -ffreestanding, entry "start". */
#ifndef K8_GUEST_H
#define K8_GUEST_H

#include "k1_guest.h"

typedef unsigned char u8;

/* No time limit, for joining children with WaitForSingleObject. */
#define INFINITE 0xFFFFFFFFu
/* Bits of startup_info_t.flags that select which of its fields CreateProcess heeds: show_window,
   or the three standard handles. */
#define STARTF_USESHOWWINDOW 0x1u
#define STARTF_USESTDHANDLES 0x100u

/* Mirrors STARTUPINFOA for 32-bit code. cb must hold the struct's size, and every field is a
   4-byte word except the two 16-bit ones, which share a word. */
typedef struct {
    u32 cb;
    const char* reserved;
    const char* desktop;
    const char* title;
    u32 x, y, x_size, y_size, x_count_chars, y_count_chars, fill_attribute, flags;
    u16 show_window, reserved2_size;
    void* reserved2;
    void *standard_input, *standard_output, *standard_error;
} startup_info_t;

/* Mirrors PROCESS_INFORMATION: the handles and ids CreateProcess fills in for the new process and
   its first thread. */
typedef struct {
    void* process;
    void* thread;
    u32 process_id;
    u32 thread_id;
} process_information_t;

u32 __stdcall GetLastError(void);
void __stdcall SetLastError(u32 error);
/* command_line is writable, so callers pass a copy in their own buffer rather than a string
   literal. */
int __stdcall CreateProcessA(const char* application, char* command_line, void* process_attributes,
                             void* thread_attributes, int inherit, u32 flags, void* environment,
                             const char* directory, startup_info_t* startup, process_information_t* information);
int __stdcall CreateProcessW(const u16* application, u16* command_line, void* process_attributes,
                             void* thread_attributes, int inherit, u32 flags, void* environment,
                             const u16* directory, startup_info_t* startup, process_information_t* information);
u32 __stdcall WinExec(const char* command_line, u32 show);
u32 __stdcall WaitForSingleObject(void* handle, u32 timeout);
int __stdcall CloseHandle(void* handle);
void __stdcall Sleep(u32 milliseconds);
/* start is untyped here, so callers pass their thread function through a cast. */
void* __stdcall CreateThread(void* attributes, u32 stack, void* start, void* parameter, u32 flags, u32* id);
u32 __stdcall GetCurrentDirectoryA(u32 size, char* buffer);
int __stdcall SetCurrentDirectoryA(const char* path);
char* __stdcall GetEnvironmentStrings(void);
u32 __stdcall GetModuleFileNameA(void* module, char* buffer, u32 size);
u32 __stdcall GetCurrentProcessId(void);
u32 __stdcall GetPrivateProfileIntA(const char* section, const char* key, int fallback, const char* file);
u32 __stdcall GetPrivateProfileIntW(const u16* section, const u16* key, int fallback, const u16* file);
u32 __stdcall GetProfileIntA(const char* section, const char* key, int fallback);
u32 __stdcall GetProfileIntW(const u16* section, const u16* key, int fallback);
u32 __stdcall GetPrivateProfileStringA(const char* section, const char* key, const char* fallback, char* buffer,
                                       u32 size, const char* file);
u32 __stdcall GetPrivateProfileStringW(const u16* section, const u16* key, const u16* fallback, u16* buffer,
                                       u32 size, const u16* file);
u32 __stdcall GetProfileStringA(const char* section, const char* key, const char* fallback, char* buffer,
                                u32 size);
u32 __stdcall GetProfileStringW(const u16* section, const u16* key, const u16* fallback, u16* buffer, u32 size);
int __stdcall WritePrivateProfileStringA(const char* section, const char* key, const char* text,
                                         const char* file);
int __stdcall WritePrivateProfileStringW(const u16* section, const u16* key, const u16* text,
                                         const u16* file);
int __stdcall GetExitCodeProcess(void* process, u32* code);
void* __stdcall CreateEventA(void* attributes, int manual_reset, int initial_state, const char* name);
void* __stdcall OpenEventA(u32 access, int inherit, const char* name);
int __stdcall SetEvent(void* event);
int __stdcall ResetEvent(void* event);
/* message is an opaque buffer; the child passes seven words. */
int __stdcall GetMessageA(void* message, void* window, u32 first, u32 last);

static inline void fill(void* target, u8 value, u32 count) {
    /* Volatile stores must each be performed, so the loop cannot become a memset call, and no C
       runtime is linked to supply one. */
    volatile u8* p = (volatile u8*)target;
    for (u32 i = 0; i < count; ++i) p[i] = value;
}

/* count bytes as text, NUL shown as "|". */
static inline void put_bytes_shown(const char* data, u32 count) {
    /* A one-character string with its own terminator, refilled for each byte. */
    char one[2] = {0, 0};
    for (u32 i = 0; i < count; ++i) {
        /* NUL is drawn as '|' so the separators in multi-string results, such as section listings,
           stay visible. */
        one[0] = data[i] ? data[i] : '|';
        put(one);
    }
}

#endif
