/* sndPlaySoundA heard through win-run's recording: tone.wav (written beside
   the program by the test) from its name, a missing file, then an image the
   program builds in its own memory with SND_MEMORY, each given time to
   play. Each line is "name=value" in upper-case hexadecimal. */
#include "k1_guest.h"

int __stdcall sndPlaySoundA(const char* sound, u32 flags);
void __stdcall Sleep(u32 milliseconds);

#define SND_ASYNC 0x1
#define SND_NODEFAULT 0x2
#define SND_MEMORY 0x4

/* 44,100 Hz, 16-bit stereo, 11,025 frames (a quarter second). */
#define FRAMES 11025
static unsigned char image[44 + FRAMES * 4];

static void put32(unsigned char* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(v >> (8 * i));
}

/* The header of a 44,100 Hz 16-bit stereo PCM WAV of FRAMES frames, then
   both channels of frame i at 3000 - (53 i mod 4001). */
static void build_image(void) {
    const char* tags = "RIFF\0\0\0\0WAVEfmt ";
    for (int i = 0; i < 16; ++i) image[i] = (unsigned char)tags[i];
    put32(image + 4, 36 + FRAMES * 4);
    put32(image + 16, 16);
    put32(image + 20, 1 | 2 << 16);
    put32(image + 24, 44100);
    put32(image + 28, 44100 * 4);
    put32(image + 32, 4 | 16 << 16);
    image[36] = 'd', image[37] = 'a', image[38] = 't', image[39] = 'a';
    put32(image + 40, FRAMES * 4);
    for (u32 i = 0; i < FRAMES; ++i) {
        const u32 v = (u32)(3000 - (int)((53 * i) % 4001)) & 0xFFFF;
        put32(image + 44 + 4 * i, v | v << 16);
    }
}

static void result(const char* name, u32 value) {
    put(name);
    put("=");
    put_hex(value);
    put("\n");
}

void start(void) {
    build_image();
    result("snd_file", sndPlaySoundA("tone.wav", SND_ASYNC | SND_NODEFAULT));
    Sleep(700);
    result("snd_missing", sndPlaySoundA("missing.wav", SND_ASYNC | SND_NODEFAULT));
    result("snd_memory", sndPlaySoundA((const char*)image, SND_ASYNC | SND_NODEFAULT | SND_MEMORY));
    Sleep(700);
    result("snd_stop", sndPlaySoundA(0, 0));
    put("done\n");
    ExitProcess(0);
}
