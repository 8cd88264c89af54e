/* A program that calls a msvcrt.dll function the runtime does not serve
   (_itoa): the machine stops naming it. */
#include "k1_guest.h"

char* _itoa(int value, char* buffer, int radix);

void start(void) {
    char buffer[16];
    put("before\n");
    _itoa(42, buffer, 10);
    put("after\n");
    ExitProcess(0);
}
