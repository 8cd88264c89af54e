// The launch text of a game description: a program with its arguments, or
// commands joined by "&&" (CD, MD, RM, CAT and programs), run one after the
// other on the game's drives.
#pragma once

#include <vector>

#include "qel/string.h"

// Splits launch text into tokens: white space separates them; a token that
// starts with a double quote runs to the next one and may hold blanks (an
// unterminated quote drops the rest of the text); the quotes at either end
// of a token are removed.
std::vector<qel::string_t> split_launch_text(const qel::string_t& text);
