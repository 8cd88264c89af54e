/* winmm's multimedia file functions and PlaySound through win-run: each line
   is "name value" in upper-case hexadecimal. chime.wav (52 bytes, made by
   mm_chime_wav.sh) lies beside the program and is its CHIME resource too. */
#include "k1_guest.h"

/* Walks chime.wav with winmm's buffered file functions and then plays it several ways, printing
   every return code or field. The mmio half shares one file handle and two chunk-info arrays laid
   out as MMCKINFO (id, size, form type, data offset, flags). It finds the RIFF form, then fmt and
   data inside it, ascending in between so each search starts after the previous chunk, and reads
   once more after closing. The play half covers PlaySoundA by file, resource and memory image, a
   missing file and a missing resource, and a null stop, then the same file through sndPlaySoundA. */
u32 __stdcall mmioOpenA(const char* name, void* info, u32 flags);
u32 __stdcall mmioClose(u32 file, u32 flags);
u32 __stdcall mmioRead(u32 file, void* buffer, u32 count);
u32 __stdcall mmioDescend(u32 file, u32* info, u32* parent, u32 flags);
u32 __stdcall mmioAscend(u32 file, u32* info, u32 flags);
int __stdcall PlaySoundA(const char* sound, void* module, u32 flags);
int __stdcall sndPlaySoundA(const char* sound, u32 flags);

#define MMIO_READ_ALLOCBUF 0x10000
#define MMIO_FINDCHUNK 0x10
#define MMIO_FINDRIFF 0x20
#define SND_MEMORY 0x4
/* This value includes the SND_MEMORY bit, 4. */
#define SND_RESOURCE 0x40004
#define SND_FILENAME 0x20000
#define SND_ASYNC 0x1
/* Packs four characters little-endian, so FOURCC('W','A','V','E') equals those four bytes read
   from the file as a u32. */
#define FOURCC(a, b, c, d) ((u32)(a) | (u32)(b) << 8 | (u32)(c) << 16 | (u32)(d) << 24)

/* The same sound in the program's own memory. */
static unsigned char memory_sound[52] = {
    'R', 'I', 'F', 'F', 44, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1F,
    0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 8, 0, 0, 0, 0, 0x10, 0, 0x20, 0, 0x10, 0, 0};

static void result(const char* name, u32 value) {
    put(name);
    put(" ");
    put_hex(value);
    put("\n");
}

void start(void) {
    /* MMIO_FINDRIFF matches on the form type in word 2; size and data offset come back in words 1
       and 3. */
    u32 riff[5] = {0, 0, FOURCC('W', 'A', 'V', 'E'), 0, 0};
    /* MMIO_FINDCHUNK matches on the id in word 0, and passing riff as parent keeps the search
       inside the RIFF form. */
    u32 chunk[5] = {FOURCC('f', 'm', 't', ' '), 0, 0, 0, 0};
    u32 bytes[4] = {0, 0, 0, 0};

    result("open_missing", mmioOpenA("missing.wav", 0, MMIO_READ_ALLOCBUF));
    u32 file = mmioOpenA("chime.wav", 0, MMIO_READ_ALLOCBUF);
    /* Prints 1 for any nonzero handle rather than the handle itself. */
    result("open_ok", file != 0);
    result("descend_riff", mmioDescend(file, riff, 0, MMIO_FINDRIFF));
    result("riff_size", riff[1]);
    result("riff_offset", riff[3]);
    result("descend_fmt", mmioDescend(file, chunk, riff, MMIO_FINDCHUNK));
    result("fmt_size", chunk[1]);
    result("fmt_offset", chunk[3]);
    result("fmt_read", mmioRead(file, bytes, 16));
    /* bytes is read as u32 words, so the first packs the format tag and channel count and the
       second holds the sample rate. */
    result("fmt_format", bytes[0]);
    result("fmt_rate", bytes[1]);
    /* Ascending leaves the file after fmt, so the data search starts there; chunk is reused with a
       new id. */
    result("ascend_fmt", mmioAscend(file, chunk, 0));
    chunk[0] = FOURCC('d', 'a', 't', 'a');
    result("descend_data", mmioDescend(file, chunk, riff, MMIO_FINDCHUNK));
    result("data_size", chunk[1]);
    result("data_offset", chunk[3]);
    result("data_read", mmioRead(file, bytes, 100));
    result("data_first", bytes[0]);
    /* Ascends out of the RIFF form, then tries a descent with no search flags from wherever that
       leaves the file. */
    result("ascend_riff", mmioAscend(file, riff, 0));
    result("descend_end", mmioDescend(file, chunk, 0, 0));
    result("close", mmioClose(file, 0));
    /* A read through the handle after it was closed. */
    result("read_closed", mmioRead(file, bytes, 4));

    result("play_file", PlaySoundA("chime.wav", 0, SND_FILENAME | SND_ASYNC));
    result("play_missing", PlaySoundA("missing.wav", 0, SND_FILENAME));
    result("play_resource", PlaySoundA("CHIME", 0, SND_RESOURCE));
    result("play_no_resource", PlaySoundA("NOSUCH", 0, SND_RESOURCE));
    result("play_memory", PlaySoundA((const char*)memory_sound, 0, SND_MEMORY));
    /* A null sound stops whatever was started asynchronously. */
    result("play_stop", PlaySoundA(0, 0, 0));
    result("snd_play", sndPlaySoundA("chime.wav", 0));
    result("snd_stop", sndPlaySoundA(0, 0));
    ExitProcess(0);
}
