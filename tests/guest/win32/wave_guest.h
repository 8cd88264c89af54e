/* winmm's wave output as the test programs call it: WAVEHDR, the PCM
   WAVEFORMATEX and the waveOut functions. */
#ifndef WAVE_GUEST_H
#define WAVE_GUEST_H

#include "k1_guest.h"

/* Mirrors WAVEHDR field for field. The tests set data and length before each write and poll flags
   for the done bit (WHDR_DONE). The waveOut calls are passed the size of this struct. */
typedef struct {
    void* data;
    u32 length;
    u32 recorded;
    u32 user;
    u32 flags;
    u32 loops;
    void* next;
    u32 reserved;
} wave_header_t;

/* Mirrors WAVEFORMATEX for PCM. set_format puts 1 in tag, sets block_align to channels times bits
   over eight, and leaves extra at 0. */
typedef struct {
    u16 tag;
    u16 channels;
    u32 rate;
    u32 bytes_per_second;
    u16 block_align;
    u16 bits;
    u16 extra;
} wave_format_t;

u32 __stdcall waveOutGetNumDevs(void);
u32 __stdcall waveOutGetDevCapsA(u32 device, void* caps, u32 size);
/* callback is a function, an event handle or null, as the CALLBACK_ bits in flags choose. With the
   query flag, only the format is judged. */
u32 __stdcall waveOutOpen(u32* hwo, u32 device, const wave_format_t* format, void* callback, u32 instance,
                          u32 flags);
u32 __stdcall waveOutClose(u32 hwo);
u32 __stdcall waveOutPrepareHeader(u32 hwo, wave_header_t* header, u32 size);
u32 __stdcall waveOutUnprepareHeader(u32 hwo, wave_header_t* header, u32 size);
u32 __stdcall waveOutWrite(u32 hwo, wave_header_t* header, u32 size);
u32 __stdcall waveOutPause(u32 hwo);
u32 __stdcall waveOutRestart(u32 hwo);
u32 __stdcall waveOutReset(u32 hwo);
u32 __stdcall waveOutGetPosition(u32 hwo, u32* time, u32 size);

#endif
