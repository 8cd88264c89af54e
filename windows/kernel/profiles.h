// Profiles (INI files) kept in the guest registry: a profile file is a key
// below the IniFileMapping key, a section a key below that, an entry a string
// value of the section key. No profile function touches a file system, so an
// INI file lying in a game's folder is never seen; what the profiles hold
// comes from earlier writes, the registry file on the game's C: drive and the
// game description's registry entries.
//
// The exports (GetPrivateProfileInt/String, WritePrivateProfileString and the
// GetProfileInt/String forms, which name no file) are members of
// windows_process_t; these are the pure parts they share.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "qel/string.h"

namespace windows {

// The key under which every profile lives.
inline constexpr char16_t ini_file_mapping_key[] =
    u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\IniFileMapping";

// The registry key of a profile file and (when `section` is not empty) one of
// its sections. An empty file name is DEFAULT.INI, the file of the profile
// functions that name none (so WIN.INI settings live there, not under
// WIN.INI); everything up to the last '\' goes, so C:\GAME\GAME.INI and
// GAME.INI are one profile, while '/' and a drive colon stay in the name.
qel::wstring_t profile_key_path(std::u16string_view file_name, std::u16string_view section);

// A profile number: an optional '-', then an optional '+', then "0x" (small
// x only) for hexadecimal, then digits up to the first character that is not
// one. False when no digit came first. Wraps modulo 2^32.
bool parse_wide_int(std::u16string_view text, int32_t& value);

// An entry's text with one pair of matching outer quotes ("" or '') removed;
// a lone quote gives the empty text.
qel::wstring_t strip_profile_quotes(qel::wstring_t text);

// The section names of a profile from the registry's listing of the keys
// below the file's key (full paths, any depth): only the keys one level
// below it, without the file's path.
std::vector<qel::wstring_t> profile_section_names(const std::vector<qel::wstring_t>& subkeys,
                                                  std::u16string_view file_key);

} // namespace windows
