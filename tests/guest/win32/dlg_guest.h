/* What the open and save dialog programs share: OPENFILENAMEA, the
   comdlg32 and kernel32 functions they call and their "label=value"
   output (numbers in hexadecimal, text in brackets). */
#ifndef DLG_GUEST_H
#define DLG_GUEST_H

#include "k1_guest.h"

typedef struct {
    u32 size;
    u32 owner;
    void* instance;
    const char* filter;
    char* custom_filter;
    u32 max_custom_filter;
    u32 filter_index;
    char* file;
    u32 max_file;
    char* file_title;
    u32 max_file_title;
    const char* initial_dir;
    const char* title;
    u32 flags;
    u16 file_offset;
    u16 file_extension;
    const char* default_extension;
    u32 custom_data;
    void* hook;
    const char* template_name;
} ofn_t;

u32 __stdcall GetOpenFileNameA(ofn_t* ofn);
u32 __stdcall GetSaveFileNameA(ofn_t* ofn);
void* __stdcall CreateFileA(const char* name, u32 access, u32 share, void* security, u32 disposition,
                            u32 flags, void* template_file);
int __stdcall SetFileTime(void* file, const u32* created, const u32* accessed, const u32* written);
int __stdcall CloseHandle(void* handle);
int __stdcall DeleteFileA(const char* name);

static void value(const char* label, u32 v) {
    put(label);
    put("=");
    put_hex(v);
    put("\n");
}

static void text(const char* label, const char* t) {
    put(label);
    put("=[");
    put(t);
    put("]\n");
}

/* A dialog's answer: "label=RESULT [name]". */
static void answer(const char* label, u32 result, const char* name) {
    put(label);
    put("=");
    put_hex(result);
    put(" [");
    put(name);
    put("]\n");
}

static void clear(void* p, u32 n) {
    char* c = (char*)p;
    for (u32 i = 0; i < n; ++i)
        c[i] = 0;
}

/* An OPENFILENAMEA of the open dialog with the filter and an emptied
   buffer of `size` bytes for lpstrFile (nMaxFile 260); the rest is 0. */
static void open_file_name(ofn_t* ofn, const char* filter, char* buffer, u32 size) {
    clear(ofn, sizeof *ofn);
    ofn->size = sizeof *ofn;
    ofn->filter = filter;
    ofn->file = buffer;
    ofn->max_file = 260;
    clear(buffer, size);
}

#endif
