// DOS names as text, apart from the machine: reading and resolving guest
// paths against the per-drive current directories, file names into FCB form,
// and the FM Towns's Shift_JIS names.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "qel/vpath.h"

inline char dos_upper(char ch) {
    return char(std::toupper(static_cast<unsigned char>(ch)));
}

// The drive index of a path (0 = A:): its "X:" prefix, else the current drive.
inline int dos_drive_index(const qel::string_t& path, char current_drive) {
    if (path.size() >= 2 && path[1] == ':') return dos_upper(path[0]) - 'A';
    return current_drive - 'A';
}

// "FILE." is FILE; ".", ".." and names beginning with a dot stay.
qel::string_t dos_strip_trailing_dots(qel::string_t text);

// Absolute against the drive's current directory (drives A: to D:; others
// pass on as written), "." and ".." folded, components cut to 8.3, then from
// Shift_JIS to UTF-8 when `shift_jis`. None when ".." climbs above the drive
// root or a ':' stands anywhere but after the drive letter.
std::optional<vpath_t> dos_resolve_path(const vpath_t& path, char current_drive,
                                        const qel::string_t (&current_directories)[4], bool shift_jis);

// AH=29h: a file name into the drive byte and 8 + 3 name of `fcb` as the
// flags in AL ask. Returns AL (FFh: a drive letter not in `drive_mask`,
// nothing written); `consumed` the characters taken.
uint8_t dos_parse_filename(const qel::string_t& text, uint8_t flags, uint32_t drive_mask, uint8_t fcb[12],
                           size_t& consumed);

// Shift_JIS bytes as UTF-8 (a single 5Ch stays a backslash; undefined codes
// become blanks).
qel::string_t dos_shift_jis_to_utf8(const qel::string_t& text);
