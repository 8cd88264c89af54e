// The characters of the text screen a guest shows, for headless runs and
// logs: the active page of the current text mode, as the BIOS data area
// describes it, one line per row without trailing blanks.
#pragma once

#include "i386/i386.h"
#include "qel/string.h"

// Empty in graphics modes and modes without a record. Character codes are
// kept as they are (code page 437), except that 00h shows as a blank.
qel::string_t screen_text(i386::i386_t& cpu);
