/* The result lines of the USER test programs: "name value ...", each value
   after a blank in upper-case hexadecimal, and the last error after a result
   of 0. */
#ifndef USER_LINES_H
#define USER_LINES_H

#include "k1_guest.h"

u32 __stdcall GetLastError(void);

static inline void put_word(u32 value) {
    put(" ");
    put_hex(value);
}

/* The result, then the last error when the result is 0. */
static inline void result_line(const char* name, u32 result) {
    put(name);
    put_word(result);
    if (!result) put_word(GetLastError());
    put("\n");
}

#endif
