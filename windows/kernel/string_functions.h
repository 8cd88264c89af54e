// The string routines of kernel32 (the lstr family, CompareString,
// GetStringTypeW, LCMapStringW, MulDiv): their cores over host text, which
// the export handlers and the 16-bit LSTRCAT and LSTRCMP share.
//
// No locale is consulted: comparisons are by UTF-16 code unit and case
// folding covers 'A'-'Z' only, as on a US-English system that sorts by value.
#pragma once

#include <cstdint>
#include <string_view>

#include "qel/string.h"
#include "windows/core/win_constants/kernel.h"

namespace windows {

class windows_process_t;

// --- Comparison and case -----------------------------------------------------------------

// lstrcmp (ignore_case false) and lstrcmpi: -1, 0 or 1. Both strings end at
// their end or at their first 0 unit; lstrcmpi folds 'A'-'Z' to lower case
// first. Units compare unsigned.
int32_t compare_lstr(std::u16string_view first, std::u16string_view second, bool ignore_case);

// CompareString: every unit counts (0 units included), the first differing
// unit decides, a prefix is less. 1 (less), 2 (equal) or 3 (greater).
uint32_t compare_string(std::u16string_view first, std::u16string_view second);

// GetStringTypeW's CT_CTYPE1 bits of one unit: the ASCII classes of its low
// byte (80h-FFh belong to none).
uint16_t character_type1(char16_t unit);

// LCMapStringW's mapping: lower case first, then upper case, each on 'A'-'Z'
// or 'a'-'z' alone. Other flag bits are the caller's to refuse.
qel::wstring_t map_case(std::u16string_view text, uint32_t flags);

// MulDiv: number * numerator in 64 bits, plus half the denominator (rounded
// down), divided with truncation; the low 32 bits of the quotient. A zero
// denominator gives -1; a negative one turns the signs of product and
// denominator first, so the rounding term is always half a positive divisor.
int32_t mul_div(int32_t number, int32_t numerator, int32_t denominator);

// Whether `count` units of `unit_size` bytes at guest `address` can be a
// string of the process: false when they would pass the top of the address
// space or exceed all the memory the process has. Negative counts (read up
// to the terminator) and addresses below 10000h ("#n" text) always fit.
bool counted_span_fits(const windows_process_t& process, uint32_t address, int32_t count, uint32_t unit_size);

} // namespace windows
