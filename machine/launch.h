// The launch text of a game description: a program with its arguments, or
// commands joined by "&&" (CD, MD, RM, CAT and programs), run one after the
// other on the game's drives.
#pragma once

#include <string>
#include <vector>

#include "qel/string.h"

// Splits launch text into tokens: white space separates them; a token that
// starts with a double quote runs to the next one and may hold blanks (an
// unterminated quote drops the rest of the text); the quotes at either end
// of a token are removed.
std::vector<qel::string_t> split_launch_text(const qel::string_t& text);

// UTF-8 to UTF-16, as a Windows program's command line and the Windows
// services want their text. Over a NUL-terminated text: overlong forms are
// taken; a sequence broken by a byte that is no continuation byte is dropped
// with that byte; stray continuation bytes and F8h-FFh are skipped; a NUL
// (also inside a sequence) or a code point 0 ends the text; surrogate code
// points, and code points past 10FFFFh, become FFFDh; code points past FFFFh
// become surrogate pairs.
void wstring_append_utf8(std::u16string& out, const char* text);
std::u16string wstring_from_utf8(const char* text);
void wstring_assign_utf8_cstr(std::u16string& out, const char* text);
