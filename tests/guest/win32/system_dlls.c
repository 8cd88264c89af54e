/* The start-up services of the other system DLLs, as a program meets them:
   the socket layer (started, refused sockets and their per-thread error,
   byte order), the printer list and COM classes made by class id. Prints
   "label=value" lines, values in hexadecimal. */
#include "k1_guest.h"

/* Calls the socket, printer and COM entry points in a fixed order and prints one "label=value"
   line per observation. Buffers and out-parameters are prefilled with markers (0xEE, 0xAB, 0xFFFF,
   0x5A5A5A5A), so each line shows what a call wrote as well as what it returned. The socket
   section runs WSAStartup first and WSACleanup last. It reads the per-thread error from a second
   thread through the static second_thread_error, after waiting for that thread to end. COM objects
   are made between CoInitialize and CoUninitialize. */
typedef struct {
    u32 data1;
    u16 data2, data3;
    unsigned char data4[8];
} guid_t;

int __stdcall SetLastError(u32 error);
void* __stdcall CreateThread(void* attributes, u32 stack, u32(__stdcall* start)(void*), void* parameter,
                             u32 flags, u32* id);
u32 __stdcall WaitForSingleObject(void* handle, u32 milliseconds);
int __stdcall CloseHandle(void* handle);

u32 __stdcall closesocket(u32 s);
u32 __stdcall htonl(u32 x);
u32 __stdcall htons(u32 x);
u32 __stdcall ntohl(u32 x);
u32 __stdcall ntohs(u32 x);
u32 __stdcall socket(u32 af, u32 type, u32 protocol);
u32 __stdcall WSAAsyncSelect(u32 s, void* window, u32 message, u32 events);
u32 __stdcall WSAGetLastError(void);
u32 __stdcall WSAStartup(u32 version, void* data);
u32 __stdcall WSACleanup(void);

u32 __stdcall CoInitialize(void* reserved);
u32 __stdcall CoCreateInstance(const guid_t* class_id, void* outer, u32 context, const guid_t* interface_id,
                               void** object);
void __stdcall CoUninitialize(void);

u32 __stdcall EnumPrintersA(u32 flags, const char* name, u32 level, void* buffer, u32 size, u32* needed,
                            u32* returned);
u32 __stdcall EnumPrintersW(u32 flags, const u16* name, u32 level, void* buffer, u32 size, u32* needed,
                            u32* returned);

static void value(const char* label, u32 v) {
    put(label);
    put("=");
    put_hex(v);
    put("\n");
}

/* Answers 1 when both strings match up to and including the terminator, and 0 otherwise; the loop
   stops at the first difference or at the end of a. */
static u32 same_text(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

/* second_thread writes this, and start reads it only after WaitForSingleObject has returned for
   that thread. */
static u32 second_thread_error;

static u32 __stdcall second_thread(void* unused) {
    (void)unused;
    second_thread_error = WSAGetLastError();
    return 0;
}

static const guid_t clsid_loader = {0xD2AC2892, 0xB39B, 0x11D1, {0x87, 0x04, 0x00, 0x60, 0x08, 0x93, 0xB1, 0xBD}};
static const guid_t iid_loader = {0x2FFAACA2, 0x5DCA, 0x11D2, {0xAF, 0xA6, 0x00, 0xAA, 0x00, 0x24, 0xD8, 0xB6}};
static const guid_t clsid_music = {0x636B9F10, 0x0C7D, 0x11D1, {0x95, 0xB2, 0x00, 0x20, 0xAF, 0xDC, 0x74, 0x21}};
/* IDirectMusic2: DirectMusic is made for IDirectMusic only. */
static const guid_t iid_music2 = {0x6FC2CAE1, 0xBC78, 0x11D2, {0xAF, 0xA6, 0x00, 0xAA, 0x00, 0x24, 0xD8, 0xB6}};
static const guid_t clsid_play = {0xD1EB6D20, 0x8923, 0x11D0, {0x9D, 0x97, 0x00, 0xA0, 0xC9, 0x0A, 0x43, 0xCB}};
static const guid_t iid_play3 = {0x133EFE40, 0x32DC, 0x11D0, {0x9C, 0xFB, 0x00, 0xA0, 0xC9, 0x0A, 0x43, 0xCB}};
/* CLSID_DirectSound: made through DirectSoundCreate, not by class id. */
static const guid_t clsid_sound = {0x47D4D946, 0x62E8, 0x11CF, {0x93, 0xBC, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

/* Only the first two slots of an object's function table are described. add_ref is the second
   pointer, reached through the object's first word. */
typedef struct {
    u32(__stdcall* query_interface)(void*, const guid_t*, void**);
    u32(__stdcall* add_ref)(void*);
} unknown_vtable_t;

void start(void) {
    /* The socket layer: version 1.1 whatever is asked, and 400 bytes. */
    unsigned char data[404];
    /* data has 404 bytes, four more than the 400-byte structure, so the "after" line can check
       that nothing was written beyond it. */
    for (u32 i = 0; i < sizeof data; ++i) data[i] = 0xEE;
    value("startup", WSAStartup(0x0202, data));
    /* Little-endian 16-bit fields are built by hand from the bytes; for example, bytes 01 01 give
       0x101. */
    value("version", data[0] | data[1] << 8);
    value("high_version", data[2] | data[3] << 8);
    value("description", same_text((const char*)data + 4, "Dummy WSA"));
    /* data[13] is the byte after the nine characters of "Dummy WSA", and data[260] is the last
       byte of the description area. The OR prints 0 only if both are zero. */
    value("description_tail", data[4 + 9] | data[260]);
    value("status", same_text((const char*)data + 261, "Dummy Status"));
    value("max_sockets", data[390] | data[391] << 8);
    value("max_datagram", data[392] | data[393] << 8);
    value("vendor", data[394] | data[395] | data[396] | data[397] | data[398] | data[399]);
    /* Bytes 400 to 403 lie past the structure; EEEEEEEE means the call did not touch them. */
    value("after", data[400] | data[401] << 8 | data[402] << 16 | (u32)data[403] << 24);

    /* The 16-bit forms are given a full 32-bit value, so the output shows what becomes of the high
       half 0x1234. */
    value("htons", htons(0x12345678));
    value("htonl", htonl(0x12345678));
    value("ntohs", ntohs(0x12345678));
    value("ntohl", ntohl(0x12345678));

    value("fresh_error", WSAGetLastError());
    /* socket(2, 1, 0) asks for an IPv4 stream socket; both its result and the error it leaves are
       printed. */
    value("socket", socket(2, 1, 0));
    value("socket_error", WSAGetLastError());
    /* Setting the thread's general error to 5 and then reading WSAGetLastError shows whether the
       two share one value. */
    SetLastError(5);
    value("after_set_last_error", WSAGetLastError());
    u32 id = 0;
    /* The new thread reads WSAGetLastError without having made any socket call. The infinite wait
       makes sure its value is stored before it is printed. */
    void* thread = CreateThread(0, 0, second_thread, 0, 0, &id);
    WaitForSingleObject(thread, 0xFFFFFFFF);
    CloseHandle(thread);
    value("other_thread_error", second_thread_error);
    /* 0x1234 was never returned by socket, so these calls use a handle this program did not make. */
    value("async_select", WSAAsyncSelect(0x1234, 0, 0x400, 1));
    value("async_select_error", WSAGetLastError());
    value("closesocket", closesocket(0x1234));
    value("cleanup", WSACleanup());

    /* No printers, at any level; the buffer is not touched. */
    unsigned char printers[16];
    for (u32 i = 0; i < sizeof printers; ++i) printers[i] = 0xAB;
    /* 0xFFFF markers show whether the counts were written. */
    u32 needed = 0xFFFF, returned = 0xFFFF;
    value("enum_printers", EnumPrintersA(2, 0, 2, printers, sizeof printers, &needed, &returned));
    value("printers_needed", needed);
    value("printers_returned", returned);
    needed = returned = 0xFFFF;
    value("enum_printers_w", EnumPrintersW(6, 0, 5, printers, sizeof printers, &needed, &returned));
    /* ORing the two counts prints 0 only if both became zero. */
    value("printers_w_counts", needed | returned);
    u32 untouched = 1;
    /* untouched stays 1 only if every one of the 16 bytes still holds 0xAB after both calls. */
    for (u32 i = 0; i < sizeof printers; ++i) untouched &= printers[i] == 0xAB;
    value("printers_buffer_untouched", untouched);

    /* COM classes by id. */
    value("co_initialize", CoInitialize(0));
    void* loader = 0;
    void* loader2 = 0;
    /* The same class id is created twice. loaders_differ is 1 only when both calls stored pointers
       and the two differ. */
    value("create_loader", CoCreateInstance(&clsid_loader, 0, 1, &iid_loader, &loader));
    value("create_loader2", CoCreateInstance(&clsid_loader, 0, 1, &iid_loader, &loader2));
    value("loaders_differ", loader && loader2 && loader != loader2);
    /* add_ref is called through the object's own table, and the count it returns is printed. */
    value("loader_add_ref", (*(unknown_vtable_t**)loader)->add_ref(loader));
    void* play = 0;
    value("create_play", CoCreateInstance(&clsid_play, 0, 1, &iid_play3, &play));
    value("play_made", play != 0);
    /* A marker pointer: music_untouched is 1 if the creation left it as it was. */
    void* music = (void*)0x5A5A5A5A;
    value("create_music2", CoCreateInstance(&clsid_music, 0, 1, &iid_music2, &music));
    value("music_untouched", music == (void*)0x5A5A5A5A);
    value("create_sound", CoCreateInstance(&clsid_sound, 0, 1, &iid_loader, &music));
    CoUninitialize();
    ExitProcess(0);
}
