/* Never ends: the run's time limit stops it. */
#include "k1_guest.h"

void start(void) {
    put("looping\n");
    for (;;) __asm__ volatile("");
}
