/* What the headless-run test programs share: their kernel32 imports (bound
   through our own kernel32.def), output to the standard handles, numbers as
   text and the structured-exception registration on FS:[0]. No C runtime:
   built with -nostdlib -nostartfiles -ffreestanding, entry "start". */
#ifndef K1_GUEST_H
#define K1_GUEST_H

typedef unsigned int u32;
typedef unsigned short u16;

void __stdcall ExitProcess(u32 code);
void* __stdcall GetStdHandle(int which);
int __stdcall WriteFile(void* file, const void* data, u32 count, u32* written, void* overlapped);
int __stdcall WriteConsoleA(void* console, const void* text, u32 count, u32* written, void* reserved);
int __stdcall WriteConsoleW(void* console, const void* text, u32 count, u32* written, void* reserved);
const char* __stdcall GetCommandLineA(void);
const u16* __stdcall GetCommandLineW(void);
void* __stdcall SetUnhandledExceptionFilter(void* filter);
u16 __stdcall AddAtomA(const char* name);

#define STD_OUTPUT (-11)
#define STD_ERROR (-12)

static inline u32 text_length(const char* s) {
    u32 n = 0;
    while (s[n]) ++n;
    return n;
}

static inline void write_to(int which, const char* s) {
    u32 written = 0;
    WriteFile(GetStdHandle(which), s, text_length(s), &written, 0);
}

static inline void put(const char* s) {
    write_to(STD_OUTPUT, s);
}

/* "12345678" in upper-case hexadecimal. */
static inline void put_hex(u32 value) {
    char text[9];
    for (int i = 7; i >= 0; --i) {
        text[i] = "0123456789ABCDEF"[value & 15];
        value >>= 4;
    }
    text[8] = 0;
    put(text);
}

/* A number in decimal. */
static inline void put_dec(u32 value) {
    char text[11];
    int i = 10;
    text[i] = 0;
    do {
        text[--i] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    put(text + i);
}

/* "label result error" and, when text is not 0, a blank and the text. */
static inline void line(const char* label, u32 result, u32 error, const char* text) {
    put(label);
    put(" ");
    put_hex(result);
    put(" ");
    put_hex(error);
    if (text) {
        put(" ");
        put(text);
    }
    put("\n");
}

/* The decimal number at s (digits only), or `otherwise`. */
static inline u32 parse_decimal(const char* s, u32 otherwise) {
    if (*s < '0' || *s > '9') return otherwise;
    u32 v = 0;
    while (*s >= '0' && *s <= '9') v = v * 10 + (u32)(*s++ - '0');
    return v;
}

/* The command line's arguments after the program name: past a quoted or
   unquoted first word and the blanks behind it. */
static inline const char* arguments_of(const char* line) {
    if (*line == '"') {
        ++line;
        while (*line && *line != '"') ++line;
        if (*line) ++line;
    } else {
        while (*line && *line != ' ') ++line;
    }
    while (*line == ' ') ++line;
    return line;
}

static inline int same_word(const char* a, const char* word) {
    while (*word && *a == *word) ++a, ++word;
    return *word == 0 && (*a == 0 || *a == ' ');
}

/* Windows' EXCEPTION_RECORD and the registration record on FS:[0]. */
typedef struct {
    u32 code, flags, nested, address, count, parameters[15];
} exception_record_t;

typedef struct registration {
    struct registration* next;
    void* handler;
} registration_t;

static inline void push_registration(registration_t* r, void* handler) {
    __asm__ volatile("movl %%fs:0, %0" : "=r"(r->next));
    r->handler = handler;
    __asm__ volatile("movl %0, %%fs:0" : : "r"(r) : "memory");
}

static inline void pop_registration(registration_t* r) {
    __asm__ volatile("movl %0, %%fs:0" : : "r"(r->next) : "memory");
}

#endif
