/* A stand-in for the game executable with the fixed getter: this block of
   code space (section .text$a, near the start of the image) holds RVA DAC0h,
   where the test writes the getter's bytes into the built file. The program
   exits with what the getter returns. */
#include "k1_guest.h"

extern unsigned char __ImageBase[];

__attribute__((section(".text$a"), used)) unsigned char getter_room[0x10000] = {0x90};

__attribute__((section(".text$z"))) void start(void) {
    u32 (*getter)(void) = (u32(*)(void))(__ImageBase + 0xDAC0);
    ExitProcess(getter());
}
