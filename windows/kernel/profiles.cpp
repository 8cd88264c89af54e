// Profiles over the guest registry: GetPrivateProfileIntA/W,
// GetPrivateProfileStringA/W, WritePrivateProfileStringA/W and the
// GetProfileIntA/W and GetProfileStringA/W forms, which use the profile of
// the empty file name (DEFAULT.INI).
#include "windows/core/win_constants/kernel.h"
#include "windows/kernel/profiles.h"
#include "windows/kernel/kernel_api.h"

#include <algorithm>
#include <mutex>
#include <string_view>

#include "machine/system.h"
#include "windows/core/dispatcher.h"
#include "windows/core/exports/export_table.h"
#include "windows/core/guest_strings.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/kernel/file_services.h"
#include "windows/services/registry_api.h"
#include "windows/services/registry_store.h"

namespace windows {

// Builds the registry key that stands for an INI file, and for one of its sections when the
// section is not empty. Example: file "C:\WIN\GAME.INI" with section "Setup" gives
// ini_file_mapping_key + "\GAME.INI\Setup", and the same file with an empty section gives the
// file's own key.
qel::wstring_t profile_key_path(std::u16string_view file_name, std::u16string_view section) {
    std::u16string_view name = file_name;
    // Only a backslash separates folders here, so the folder part before the last '\' is dropped
    // and a forward slash stays in the name.
    if (const size_t slash = name.find_last_of(u'\\'); slash != std::u16string_view::npos)
        name.remove_prefix(slash + 1);
    qel::wstring_t path = ini_file_mapping_key;
    path.push_back(u'\\');
    // Only the empty name is DEFAULT.INI: "C:\" keeps its empty file part.
    if (file_name.empty())
        path.append(u"DEFAULT.INI");
    else
        path.append(name);
    // An empty section leaves the path at the file's key, which the section listing of
    // GetPrivateProfileString relies on.
    if (!section.empty()) {
        path.push_back(u'\\');
        path.append(section);
    }
    return path;
}

// Reads an optional '-', then an optional '+', then decimal or "0x" hexadecimal digits up to the
// first unit that is not a digit of the base. Examples: "12ab" gives 12, "0x1F" gives 31, "-+5"
// gives -5, and "+-5" is refused. Leading blanks are not skipped.
bool parse_wide_int(std::u16string_view text, int32_t& value) {
    size_t at = 0;
    const bool negative = at < text.size() && text[at] == u'-';
    if (negative) ++at;
    if (at < text.size() && text[at] == u'+') ++at;
    uint32_t base = 10;
    // Only a small x makes the number hexadecimal: "0X1F" is the 0 before X.
    if (at + 1 < text.size() && text[at] == u'0' && text[at + 1] == u'x') {
        at += 2;
        base = 16;
    }
    // A text of only a sign, or of only "0x", has no digits and is refused rather than read as 0.
    if (at >= text.size()) return false;
    uint32_t result = 0;
    bool any_digit = false;
    for (; at < text.size(); ++at) {
        const char16_t unit = text[at];
        // 16 is at least any base, so a unit that is no digit at all ends the scan at the check
        // below.
        uint32_t worth = 16;
        if (unit >= u'0' && unit <= u'9')
            worth = unit - u'0';
        else if (unit >= u'A' && unit <= u'F')
            worth = unit - u'A' + 10;
        else if (unit >= u'a' && unit <= u'f')
            worth = unit - u'a' + 10;
        // A hexadecimal letter in decimal text ends the number here.
        if (worth >= base) break;
        // The sum is unsigned, so a number too large for 32 bits wraps modulo 2^32 instead of
        // failing.
        result = result * base + worth;
        any_digit = true;
    }
    if (!any_digit) return false;
    // Negating in unsigned arithmetic keeps "-2147483648" free of signed overflow, so it yields
    // INT32_MIN.
    value = int32_t(negative ? 0u - result : result);
    return true;
}

// Removes one pair of matching outer quotes, double or single: "\"a b\"" gives "a b". Mixed outer
// quotes, as in 'x", are kept.
qel::wstring_t strip_profile_quotes(qel::wstring_t text) {
    if (text.empty()) return text;
    const char16_t first = text.front();
    const char16_t last = text.back();
    if ((first == u'"' && last == u'"') || (first == u'\'' && last == u'\'')) {
        // The last one first, so a lone quote (first and last at once) leaves
        // the empty text.
        text.pop_back();
        if (!text.empty()) text.erase(text.begin());
    }
    return text;
}

// From a list of key paths, keeps the names of the keys one level below `file_key`, which are the
// file's sections.
std::vector<qel::wstring_t> profile_section_names(const std::vector<qel::wstring_t>& subkeys,
                                                  std::u16string_view file_key) {
    std::vector<qel::wstring_t> names;
    for (const qel::wstring_t& path : subkeys) {
        // The listing matches by prefix alone (GAME.INI2 follows GAME.INI):
        // a section's path goes on with a '\' right after the file's key.
        if (path.size() <= file_key.size() + 1 || path[file_key.size()] != u'\\') continue;
        if (registry_compare(std::u16string_view(path).substr(0, file_key.size()), file_key) != 0) continue;
        std::u16string_view name = std::u16string_view(path).substr(file_key.size() + 1);
        // Deeper keys are no sections of this file.
        if (name.find(u'\\') != std::u16string_view::npos) continue;
        names.emplace_back(name);
    }
    return names;
}

namespace {

// The paths of the keys below `path`, whether or not a key of that path
// exists itself: writing an entry adds its section key alone, so a file's
// own key is usually missing while its sections are there.
std::vector<qel::wstring_t> keys_below(registry_t& registry, const qel::wstring_t& path) {
    // Every key counts whose path begins with `path` plus a '\', at any depth;
    // profile_section_names then drops the deeper ones.
    std::vector<qel::wstring_t> paths;
    qel::wstring_t prefix = path;
    prefix.push_back(u'\\');
    // The registry mutex is held for the whole walk over registry.keys.
    std::lock_guard guard(registry.mutex);
    // Keys sort unit by unit, so those that begin with the prefix follow
    // one another from its place on.
    for (auto it = registry.keys.lower_bound(prefix); it != registry.keys.end(); ++it) {
        const std::u16string_view key = it->first;
        // The first key past the prefix ends the walk, since the matching keys follow one another
        // in the map.
        if (key.size() < prefix.size() || registry_compare(key.substr(0, prefix.size()), prefix) != 0) break;
        paths.push_back(it->first);
    }
    return paths;
}

qel::wstring_t read_profile_string(windows_process_t& process, uint32_t address, bool wide) {
    return wide ? read_guest_string_w(process, address) : read_guest_string_a(process, address);
}

} // namespace

// The GetProfile forms pass 0 as the file name, which reads as empty and so maps to DEFAULT.INI.
qel::wstring_t profile_registry_path(windows_process_t& process, uint32_t file_name, uint32_t section,
                                     bool wide) {
    return profile_key_path(read_profile_string(process, file_name, wide),
                            read_profile_string(process, section, wide));
}

// Answers `fallback` when there is no machine, when no value is stored, or when the stored text
// holds no number. A stored "-1" comes back as 0xFFFFFFFF.
uint32_t GetPrivateProfileInt(windows_process_t& process, uint32_t section, uint32_t key, uint32_t fallback,
                              uint32_t file_name, bool wide) {
    if (!process.machine) return fallback;
    const qel::wstring_t path = profile_registry_path(process, file_name, section, wide);
    const qel::wstring_t name = read_profile_string(process, key, wide);
    const registry_value_t value = process.machine->registry.get_value(path, name);
    int32_t number = 0;
    if (value.type != reg_none && parse_wide_int(value.to_wstring(), number)) return uint32_t(number);
    return fallback;
}

// A null section lists the file's section names into the buffer, and a null key lists the value
// names of the section. Otherwise the one value is read, or the default text is used when none is
// stored.
uint32_t GetPrivateProfileString(windows_process_t& process, uint32_t section, uint32_t key,
                                 uint32_t fallback, uint32_t buffer, uint32_t size, uint32_t file_name,
                                 bool wide) {
    // When the section pointer is 0 its text reads as empty, so this path is the file's own key,
    // which is the key the section listing searches below.
    const qel::wstring_t path = profile_registry_path(process, file_name, section, wide);
    if (section == 0 || key == 0) {
        std::vector<qel::wstring_t> list;
        if (process.machine) {
            list = section == 0 ? profile_section_names(keys_below(process.machine->registry, path), path)
                                : process.machine->registry.list_values(path);
        }
        return uint32_t(wide ? write_guest_string_list_w(process, buffer, size, list)
                             : write_guest_string_list_a(process, buffer, size, list));
    }
    // Quotes are stripped from the stored text and from the default alike.
    const qel::wstring_t name = read_profile_string(process, key, wide);
    registry_value_t value;
    if (process.machine) value = process.machine->registry.get_value(path, name);
    const qel::wstring_t text = strip_profile_quotes(
        value.type != reg_none ? value.to_wstring() : read_profile_string(process, fallback, wide));
    // When size is 0, size - 1 wraps to 0xFFFFFFFF, so the min leaves `stored` unchanged.
    const uint32_t stored = wide ? write_guest_string_w(process, buffer, size, text)
                                 : write_guest_string_a(process, buffer, size, text);
    // A cut text counts what was stored; without a buffer the size needed.
    return std::min(stored, size - 1);
}

// The call answers 1 even when there is no machine to write to. The value's text is stored as
// read, with no quote stripping.
uint32_t WritePrivateProfileString(windows_process_t& process, uint32_t section, uint32_t key,
                                   uint32_t string, uint32_t file_name, bool wide) {
    if (!process.machine) return 1;
    const qel::wstring_t path = profile_registry_path(process, file_name, section, wide);
    const registry_value_t value = registry_value_t::from_wstring(read_profile_string(process, string, wide));
    const qel::wstring_t name = read_profile_string(process, key, wide);
    // All guest strings are read before the host task starts. The task captures copies of them,
    // along with pointers to the machine's registry and the mount table.
    registry_t* registry = &process.machine->registry;
    filesystem_collection_t* mounts = file_services::mount_table(process);
    // Saving writes the registry file on the C: drive: host work, done while
    // the other guest threads go on. Nothing is ever deleted here.
    run_host_call(process, "WritePrivateProfileString", [registry, mounts, path, name, value]() -> uint32_t {
        return reg_set_value_task(*registry, mounts, path, name, value);
    });
    return 1;
}

// The A and W forms differ only in how guest strings are read: ANSI or UTF-16.
uint32_t GetPrivateProfileIntA(windows_process_t& process, uint32_t lpAppName, uint32_t lpKeyName,
                               uint32_t nDefault, uint32_t lpFileName) {
    return GetPrivateProfileInt(process, lpAppName, lpKeyName, nDefault, lpFileName, false);
}

uint32_t GetPrivateProfileIntW(windows_process_t& process, uint32_t lpAppName, uint32_t lpKeyName,
                               uint32_t nDefault, uint32_t lpFileName) {
    return GetPrivateProfileInt(process, lpAppName, lpKeyName, nDefault, lpFileName, true);
}

// The GetProfile forms pass a file name of 0, which selects the DEFAULT.INI profile.
uint32_t GetProfileIntA(windows_process_t& process, uint32_t lpAppName, uint32_t lpKeyName,
                        uint32_t nDefault) {
    return GetPrivateProfileInt(process, lpAppName, lpKeyName, nDefault, 0, false);
}

uint32_t GetProfileIntW(windows_process_t& process, uint32_t lpAppName, uint32_t lpKeyName,
                        uint32_t nDefault) {
    return GetPrivateProfileInt(process, lpAppName, lpKeyName, nDefault, 0, true);
}

uint32_t GetPrivateProfileStringA(windows_process_t& process, uint32_t lpAppName, uint32_t lpKeyName,
                                  uint32_t lpDefault, uint32_t lpReturnedString, uint32_t nSize,
                                  uint32_t lpFileName) {
    return GetPrivateProfileString(process, lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize,
                                   lpFileName, false);
}

uint32_t GetPrivateProfileStringW(windows_process_t& process, uint32_t lpAppName, uint32_t lpKeyName,
                                  uint32_t lpDefault, uint32_t lpReturnedString, uint32_t nSize,
                                  uint32_t lpFileName) {
    return GetPrivateProfileString(process, lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize,
                                   lpFileName, true);
}

// A file name of 0 makes this read DEFAULT.INI, the same as GetProfileIntA.
uint32_t GetProfileStringA(windows_process_t& process, uint32_t lpAppName, uint32_t lpKeyName,
                           uint32_t lpDefault, uint32_t lpReturnedString, uint32_t nSize) {
    return GetPrivateProfileString(process, lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize, 0,
                                   false);
}

uint32_t GetProfileStringW(windows_process_t& process, uint32_t lpAppName, uint32_t lpKeyName,
                           uint32_t lpDefault, uint32_t lpReturnedString, uint32_t nSize) {
    return GetPrivateProfileString(process, lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize, 0,
                                   true);
}

// The string is written under the section and key of the named file; nothing is deleted, even for
// a null string.
uint32_t WritePrivateProfileStringA(windows_process_t& process, uint32_t lpAppName, uint32_t lpKeyName,
                                    uint32_t lpString, uint32_t lpFileName) {
    return WritePrivateProfileString(process, lpAppName, lpKeyName, lpString, lpFileName, false);
}

uint32_t WritePrivateProfileStringW(windows_process_t& process, uint32_t lpAppName, uint32_t lpKeyName,
                                    uint32_t lpString, uint32_t lpFileName) {
    return WritePrivateProfileString(process, lpAppName, lpKeyName, lpString, lpFileName, true);
}

} // namespace windows
