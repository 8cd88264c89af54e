// The registry's file C:\REGISTRY.REG: registry-editor export text
// ("REGEDIT4") stored as UTF-16LE with a byte-order mark, and the value texts
// of its lines, which the game descriptions' registry entries use too.
//
//   [HKEY_CURRENT_USER\Software\Game]
//   "@"="text"
//   "Volume"=dword:0000001e
//   "Data"=hex:00,01,02
//   "Path"=hex(2):25,00,41,00,25,00,00,00
//
// A key path runs to the last ']' of its line and is written as it is (the
// registry API refuses paths holding line ends or control units). Value names
// and strings take the same backslash escapes, so any name survives a save
// and a load.
#pragma once

#include <cstddef>
#include <string_view>

#include "qel/string.h"
#include "windows/services/registry_store.h"

namespace windows {

// The guest paths of the file and of the temporary file a save writes first.
inline constexpr const char* registry_file_path = "C:\\REGISTRY.REG";
inline constexpr const char* registry_temp_path = "C:\\REGISTRY.TMP";

// Appends a value's text (what follows "=" on its line):
//   REG_SZ ending in its NUL unit   "text" with escapes
//   REG_DWORD of 4 bytes            dword:0000001e
//   REG_BINARY                      hex:00,01,...
//   anything else                   hex(<type>):00,01,...
// A byte list breaks its line after every 16th byte ("\", LF, two spaces).
void append_value_text(qel::wstring_t& out, const registry_value_t& value);
// Appends `text` between double quotes with the escapes of the file.
void append_quoted_text(qel::wstring_t& out, std::u16string_view text);

// Reads one value text at `position` (white space first), moving past what it
// read. False when the text is not one of the forms above, or is cut short;
// `value` then holds what was read so far (a string cut short still ends in
// its NUL unit).
bool parse_value_text(std::u16string_view text, size_t& position, registry_value_t& value);
// The same for the 8-bit (UTF-8) text of a description's "value" entry.
bool parse_registry_default(std::string_view text, registry_value_t& value);

} // namespace windows
