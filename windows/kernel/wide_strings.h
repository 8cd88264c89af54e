// The three wide-string routines with which command lines and command strings
// are taken apart (CreateProcess's program search, and later WinMM's command
// strings, menus and the common dialogs). They are the text type's own
// slicing rules under the names those callers use, so both always agree.
#pragma once

#include <cstdint>

#include "qel/string.h"

namespace windows {

// A part of `source`: a negative start counts from the end; the start is then
// clamped to 0..length; a negative count takes the rest, a larger one is cut
// to what is left.
inline qel::wstring_t wstring_substr(const qel::wstring_t& source, int32_t start, int32_t count) {
    return source.substr(start, count);
}

// Splits `source` at `index`: index < 0 gives an empty head and all of the
// source as tail; index at or beyond the length all of it as head and an
// empty tail; otherwise the first `index` units, and the text after the
// `separator_length` units that follow them. The head is taken before the
// tail is written, so `tail` (or `head`) may be `source` itself.
inline void wstring_split_at(const qel::wstring_t& source, int32_t index, qel::wstring_t& head,
                             qel::wstring_t& tail, int32_t separator_length) {
    source.split_at(index, head, tail, separator_length);
}

// Removes the leading units that are among the units of the NUL-terminated
// `set`; returns `string` so that calls chain.
inline qel::wstring_t& wstring_trim_left(qel::wstring_t& string, const char16_t* set) {
    return string.trim_left(set);
}

} // namespace windows
