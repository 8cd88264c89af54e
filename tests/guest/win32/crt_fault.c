/* A program whose memset, memmove, memchr or strncpy (chosen by its argument) runs
   from its own data far into memory it does not have: the call faults once,
   at the first page it cannot reach, and nothing handles it. */
#include "k1_guest.h"

void* memset(void* target, int value, unsigned n);
void* memmove(void* target, const void* source, unsigned n);
void* memchr(const void* source, int value, unsigned n);
char* strncpy(char* target, const char* source, unsigned n);

static char buffer[64];

void start(void) {
    const char* arguments = arguments_of(GetCommandLineA());
    put("before\n");
    if (same_word(arguments, "memset")) memset(buffer, 1, 0x7FFFFFFFu);
    if (same_word(arguments, "memmove")) memmove(buffer, buffer + 1, 0x7FFFFFFFu);
    if (same_word(arguments, "memchr")) memchr(buffer, 1, 0x7FFFFFFFu);
    if (same_word(arguments, "strncpy")) strncpy(buffer, "text", 0x7FFFFFFFu);
    put("after\n");
    ExitProcess(0);
}
