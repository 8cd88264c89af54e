// The registry functions of advapi32.dll over the machine's registry store:
// RegCloseKey, RegCreateKey(Ex)A/W, RegDeleteKeyA/W, RegEnumValueA/W,
// RegOpenKey(Ex)A/W, RegQueryInfoKeyA/W, RegQueryValue(Ex)A/W and
// RegSetValue(Ex)A/W.
//
// An open key is a regkey_t in the handle table holding only its full path:
// opening or creating adds nothing to the store, a key exists once a value is
// written below it. Every change (a set, a deletion) is applied and saved to
// C:\REGISTRY.REG on the blocking host-call runner, so the guest thread that
// asked waits while the others go on.
#include "windows/services/registry_api.h"
#include "windows/kernel/kernel_api.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "i386/i386.h"
#include "machine/system.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_strings.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/kernel.h"
#include "windows/kernel/file_services.h"
#include "windows/services/registry_store.h"

namespace windows {

namespace {

// hKey and lpSubKey values that name the key itself.
constexpr uint32_t key_itself = 0xFFFFFFFF;

// The most one set copies from the guest: no game stores more, and a wild
// cbData must not make the host copy gigabytes.
constexpr uint32_t max_set_size = 1u << 20;

constexpr uint32_t page_size = 0x1000;

bool is_string_type(uint32_t type) {
    return type == reg_sz || type == reg_expand_sz || type == reg_multi_sz;
}

// The registry file keeps a key path on its line unescaped: a line end or
// another control character inside one would split it.
bool storable_in_file(std::u16string_view text) {
    for (char16_t unit : text)
        if (unit < 0x20) return false;
    return true;
}

// Every page of [address, address + size) is present guest memory.
bool guest_range_mapped(i386::i386_t& cpu, uint32_t address, uint32_t size) {
    if (size == 0) return true;
    const uint64_t end = uint64_t(address) + size;
    if (end > 0x100000000ull) return false;
    for (uint64_t page = address & ~uint64_t(page_size - 1); page < end; page += page_size)
        if (!cpu.linear_to_host(uint32_t(page))) return false;
    return true;
}

qel::wstring_t read_text(windows_process_t& process, uint32_t address, bool wide) {
    return wide ? read_guest_string_w(process, address) : read_guest_string_a(process, address);
}

uint32_t write_text(windows_process_t& process, uint32_t address, uint32_t size, std::u16string_view text,
                    bool wide) {
    return wide ? write_guest_string_w(process, address, size, text)
                : write_guest_string_a(process, address, size, text);
}

// The value name of a query or set: "@" (the default value) when empty.
qel::wstring_t value_name_of(windows_process_t& process, uint32_t address, bool wide) {
    qel::wstring_t name = address ? read_text(process, address, wide) : qel::wstring_t();
    if (name.empty()) name = u"@";
    return name;
}

// A value out to the caller: type at lpType, data at lpData within the
// capacity at lpcbData (234 and the size needed when it does not fit), the
// size at lpcbData. The narrow form hands strings over in Windows-1252, a byte
// a unit.
uint32_t write_reg_value(windows_process_t& process, uint32_t lpData, uint32_t lpcbData, uint32_t lpType,
                         const registry_value_t& value, bool wide) {
    i386::i386_t* cpu = process.cpu;
    if (lpType) cpu->write_linear32(lpType, value.type);
    const bool narrow_text = !wide && is_string_type(value.type);
    const uint32_t size = narrow_text ? uint32_t(value.data.size() / 2) : uint32_t(value.data.size());
    if (lpData) {
        const uint32_t capacity = cpu->read_linear32(lpcbData);
        if (capacity < size) {
            cpu->write_linear32(lpcbData, size);
            return error_more_data;
        }
        if (narrow_text) {
            std::string bytes(size, '\0');
            for (uint32_t i = 0; i < size; ++i) {
                const char16_t unit = char16_t(value.data[2 * i] | value.data[2 * i + 1] << 8);
                bytes[i] = char(wide_to_cp1252(unit, '?'));
            }
            cpu->write_linear(lpData, bytes.data(), size);
        } else if (size) {
            cpu->write_linear(lpData, value.data.data(), size);
        }
        cpu->write_linear32(lpcbData, size);
        return error_success;
    }
    if (lpcbData) cpu->write_linear32(lpcbData, size);
    return error_success;
}

} // namespace

uint32_t reg_set_value_task(registry_t& registry, filesystem_collection_t* mounts, std::u16string_view path,
                            std::u16string_view name, const registry_value_t& value) {
    registry.set_value(path, name, value);
    if (mounts) registry.save(*mounts);
    return 0;
}

uint32_t registry_key_path(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, bool wide,
                           qel::wstring_t& path) {
    qel::wstring_t subkey;
    if (lpSubKey != 0 && lpSubKey != key_itself) subkey = read_text(process, lpSubKey, wide);
    size_t skip = 0;
    while (skip < subkey.size() && subkey[skip] == u'\\')
        ++skip;
    subkey.erase(0, skip);

    if (hKey == hkey_current_user) {
        path = u"HKEY_CURRENT_USER\\";
    } else if (hKey == hkey_local_machine) {
        path = u"HKEY_LOCAL_MACHINE\\";
    } else if (hKey >= 0x80000000 && hKey <= 0x800000FF) {
        // HKEY_CLASSES_ROOT, HKEY_USERS and the other predefined roots have no
        // place in the store: the program cannot go on as it expects.
        if (process.system) process.system->fatal_error("Unknown base key for registry: %08x\n", hKey);
        return error_invalid_handle;
    } else {
        // A live reference keeps the key while its path is copied. A closed
        // key (no pins left) counts as gone even while something still holds
        // it.
        live_handle_t<regkey_t> key(process.handles, hKey);
        if (!key || key.base()->pins == 0) return error_invalid_handle;
        path = key.get()->path;
        path.push_back(u'\\');
    }
    path += subkey;
    while (!path.empty() && path.back() == u'\\')
        path.pop_back();
    return error_success;
}

uint32_t reg_open_key(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t phkResult,
                      uint32_t lpdwDisposition, bool wide, bool create) {
    qel::wstring_t path;
    if (const uint32_t error = registry_key_path(process, hKey, lpSubKey, wide, path)) return error;
    if (!phkResult || !storable_in_file(path)) return error_invalid_parameter;
    const uint32_t handle = process.handles->allocate(std::make_unique<regkey_t>(process.handles, path));
    if (!handle) return error_not_enough_memory;
    bool created = false;
    // The two roots exist whatever the store holds.
    if (create && process.machine && path.find(u'\\') != qel::wstring_t::npos) {
        // The key exists from now on, values or not, and reaches the file
        // at once, as a set value does.
        registry_t* registry = &process.machine->registry;
        filesystem_collection_t* mounts = file_services::mount_table(process);
        created = run_host_call(process, "RegCreateKeyEx", [registry, mounts, path]() -> uint32_t {
                      const bool made = registry->create_key(path);
                      if (made && mounts) registry->save(*mounts);
                      return made ? 1 : 0;
                  }) != 0;
    }
    if (lpdwDisposition) {
        const bool exists = !created && process.machine && process.machine->registry.has_key(path);
        process.cpu->write_linear32(lpdwDisposition, exists ? reg_opened_existing_key : reg_created_new_key);
    }
    process.cpu->write_linear32(phkResult, handle);
    return error_success;
}

uint32_t reg_create_key_ex_w(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t phkResult,
                             uint32_t lpdwDisposition) {
    return reg_open_key(process, hKey, lpSubKey, phkResult, lpdwDisposition, true, true);
}

uint32_t reg_open_key_ex_w(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t phkResult) {
    return reg_open_key(process, hKey, lpSubKey, phkResult, 0, true, false);
}

uint32_t RegCloseKey(windows_process_t& process, uint32_t hKey) {
    // The table's close rule: only an open handle of this process, and never
    // twice, so a second close cannot drop a pin another holder relies on.
    return process.handles->close(hKey, regkey_t::type_id) ? error_success : error_invalid_handle;
}

uint32_t reg_delete_key(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, bool wide) {
    qel::wstring_t path;
    if (const uint32_t error = registry_key_path(process, hKey, lpSubKey, wide, path)) return error;
    if (!process.machine) return error_file_not_found;
    registry_t* registry = &process.machine->registry;
    {
        std::lock_guard guard(registry->mutex);
        if (!registry->has_key(path)) return error_file_not_found;
        // A key holding values stays; its subkeys are separate entries and
        // stay in any case.
        if (registry->value_at(path, 0).second.type != reg_none) return error_dir_not_empty;
        registry->delete_key(path);
    }
    // The deletion reaches the file now, not with some later set.
    filesystem_collection_t* mounts = file_services::mount_table(process);
    run_host_call(process, "RegDeleteKey", [registry, mounts]() -> uint32_t {
        if (mounts) registry->save(*mounts);
        return 0;
    });
    return error_success;
}

uint32_t reg_enum_value(windows_process_t& process, uint32_t hKey, uint32_t dwIndex, uint32_t lpValueName,
                        uint32_t lpcchValueName, uint32_t lpType, uint32_t lpData, uint32_t lpcbData,
                        bool wide) {
    qel::wstring_t path;
    if (const uint32_t error = registry_key_path(process, hKey, key_itself, wide, path)) return error;
    if ((lpValueName && !lpcchValueName) || (lpData && !lpcbData)) return error_invalid_parameter;
    if (!process.machine) return error_no_more_items;
    const auto [name, value] = process.machine->registry.value_at(path, dwIndex);
    if (value.type == reg_none) return error_no_more_items;
    if (lpValueName) {
        const uint32_t capacity = process.cpu->read_linear32(lpcchValueName);
        process.cpu->write_linear32(lpcchValueName, write_text(process, lpValueName, capacity, name, wide));
    } else if (lpcchValueName) {
        process.cpu->write_linear32(lpcchValueName, uint32_t(name.size()));
    }
    return write_reg_value(process, lpData, lpcbData, lpType, value, wide);
}

uint32_t reg_query_info_key(windows_process_t& process, uint32_t hKey, uint32_t lpClass, uint32_t lpcchClass,
                            uint32_t lpcSubKeys, uint32_t lpcbMaxSubKeyLen, uint32_t lpcbMaxClassLen,
                            uint32_t lpcValues, uint32_t lpcbMaxValueNameLen, uint32_t lpcbMaxValueLen,
                            uint32_t lpcbSecurityDescriptor, uint32_t lpftLastWriteTime, bool wide) {
    qel::wstring_t path;
    if (const uint32_t error = registry_key_path(process, hKey, key_itself, wide, path)) return error;
    registry_key_info_t info;
    if (!process.machine || !process.machine->registry.query_key_info(path, info))
        return error_file_not_found;
    if (lpClass)
        write_text(process, lpClass, lpcchClass ? process.cpu->read_linear32(lpcchClass) : 0, u"", wide);
    const std::pair<uint32_t, uint32_t> counts[] = {
        {lpcSubKeys, info.subkey_count},
        {lpcbMaxSubKeyLen, info.max_subkey_length},
        {lpcbMaxClassLen, 0},
        {lpcValues, info.value_count},
        {lpcbMaxValueNameLen, info.max_value_name_length},
        {lpcbMaxValueLen, info.max_value_size},
        {lpcbSecurityDescriptor, 0},
    };
    for (const auto& [address, count] : counts)
        if (address) process.cpu->write_linear32(address, count);
    // No write times are kept: the caller gets the current time.
    if (lpftLastWriteTime) GetSystemTimeAsFileTime(process, lpftLastWriteTime);
    return error_success;
}

uint32_t reg_query_value(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t lpValueName,
                         uint32_t lpType, uint32_t lpData, uint32_t lpcbData, bool wide) {
    qel::wstring_t path;
    if (const uint32_t error = registry_key_path(process, hKey, lpSubKey, wide, path)) return error;
    if (lpData && !lpcbData) return error_invalid_parameter;
    const qel::wstring_t name = value_name_of(process, lpValueName, wide);
    if (!process.machine) return error_file_not_found;
    const registry_value_t value = process.machine->registry.get_value(path, name);
    if (value.type == reg_none) return error_file_not_found;
    return write_reg_value(process, lpData, lpcbData, lpType, value, wide);
}

uint32_t reg_query_value_ex_w(windows_process_t& process, uint32_t hKey, uint32_t lpValueName,
                              uint32_t lpType, uint32_t lpData, uint32_t lpcbData) {
    return reg_query_value(process, hKey, 0, lpValueName, lpType, lpData, lpcbData, true);
}

uint32_t reg_set_value_of(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t lpValueName,
                          uint32_t dwType, uint32_t lpData, uint32_t cbData, bool wide) {
    qel::wstring_t path;
    if (const uint32_t error = registry_key_path(process, hKey, lpSubKey, wide, path)) return error;
    // Everything is checked before a byte is copied: a wild size or pointer
    // must neither copy gigabytes to the host nor fault halfway.
    if (cbData > max_set_size || (cbData && (!lpData || !guest_range_mapped(*process.cpu, lpData, cbData))))
        return error_invalid_parameter;
    const qel::wstring_t name = value_name_of(process, lpValueName, wide);
    if (!storable_in_file(path)) return error_invalid_parameter;

    registry_value_t value;
    value.type = dwType;
    value.data.resize(cbData);
    if (cbData) process.cpu->read_linear(value.data.data(), lpData, cbData);
    if (is_string_type(dwType)) {
        if (!wide && cbData) {
            // One unit a byte through the code page; its five unassigned
            // bytes keep their own numbers, so cut Shift-JIS text reads back
            // as the bytes it was.
            std::vector<uint8_t> units(size_t(cbData) * 2);
            for (uint32_t i = 0; i < cbData; ++i) {
                const char16_t unit = cp1252_to_wide(value.data[i]);
                units[2 * i] = uint8_t(unit);
                units[2 * i + 1] = uint8_t(unit >> 8);
            }
            value.data = std::move(units);
        }
        const size_t size = value.data.size();
        if (size < 2 || value.data[size - 1] != 0 || value.data[size - 2] != 0)
            value.data.insert(value.data.end(), {0, 0});
    }
    if (!process.machine) return error_success;
    registry_t* registry = &process.machine->registry;
    filesystem_collection_t* mounts = file_services::mount_table(process);
    run_host_call(process, "RegSetValueEx",
                  [registry, mounts, path, name, value = std::move(value)]() -> uint32_t {
                      return reg_set_value_task(*registry, mounts, path, name, value);
                  });
    return error_success;
}

uint32_t reg_set_value(windows_process_t& process, uint32_t hKey, uint32_t lpValueName, uint32_t,
                       uint32_t dwType, uint32_t lpData, uint32_t cbData) {
    return reg_set_value_of(process, hKey, 0, lpValueName, dwType, lpData, cbData, true);
}

// --- Handlers ---------------------------------------------------------------------------

uint32_t RegCreateKeyA(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t phkResult) {
    return reg_open_key(process, hKey, lpSubKey, phkResult, 0, false, true);
}

uint32_t RegCreateKeyW(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t phkResult) {
    return reg_open_key(process, hKey, lpSubKey, phkResult, 0, true, true);
}

uint32_t RegCreateKeyExA(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t, uint32_t,
                         uint32_t, uint32_t, uint32_t, uint32_t phkResult, uint32_t lpdwDisposition) {
    return reg_open_key(process, hKey, lpSubKey, phkResult, lpdwDisposition, false, true);
}

uint32_t RegCreateKeyExW(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t, uint32_t,
                         uint32_t, uint32_t, uint32_t, uint32_t phkResult, uint32_t lpdwDisposition) {
    return reg_open_key(process, hKey, lpSubKey, phkResult, lpdwDisposition, true, true);
}

uint32_t RegDeleteKeyA(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey) {
    return reg_delete_key(process, hKey, lpSubKey, false);
}

uint32_t RegDeleteKeyW(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey) {
    return reg_delete_key(process, hKey, lpSubKey, true);
}

uint32_t RegEnumValueA(windows_process_t& process, uint32_t hKey, uint32_t dwIndex, uint32_t lpValueName,
                       uint32_t lpcchValueName, uint32_t, uint32_t lpType, uint32_t lpData,
                       uint32_t lpcbData) {
    return reg_enum_value(process, hKey, dwIndex, lpValueName, lpcchValueName, lpType, lpData, lpcbData,
                          false);
}

uint32_t RegEnumValueW(windows_process_t& process, uint32_t hKey, uint32_t dwIndex, uint32_t lpValueName,
                       uint32_t lpcchValueName, uint32_t, uint32_t lpType, uint32_t lpData,
                       uint32_t lpcbData) {
    return reg_enum_value(process, hKey, dwIndex, lpValueName, lpcchValueName, lpType, lpData, lpcbData,
                          true);
}

uint32_t RegOpenKeyA(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t phkResult) {
    return reg_open_key(process, hKey, lpSubKey, phkResult, 0, false, false);
}

uint32_t RegOpenKeyW(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t phkResult) {
    return reg_open_key(process, hKey, lpSubKey, phkResult, 0, true, false);
}

uint32_t RegOpenKeyExA(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t, uint32_t,
                       uint32_t phkResult) {
    return reg_open_key(process, hKey, lpSubKey, phkResult, 0, false, false);
}

uint32_t RegOpenKeyExW(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t, uint32_t,
                       uint32_t phkResult) {
    return reg_open_key(process, hKey, lpSubKey, phkResult, 0, true, false);
}

uint32_t RegQueryInfoKeyA(windows_process_t& process, uint32_t hKey, uint32_t lpClass, uint32_t lpcchClass,
                          uint32_t, uint32_t lpcSubKeys, uint32_t lpcbMaxSubKeyLen, uint32_t lpcbMaxClassLen,
                          uint32_t lpcValues, uint32_t lpcbMaxValueNameLen, uint32_t lpcbMaxValueLen,
                          uint32_t lpcbSecurityDescriptor, uint32_t lpftLastWriteTime) {
    return reg_query_info_key(process, hKey, lpClass, lpcchClass, lpcSubKeys, lpcbMaxSubKeyLen,
                              lpcbMaxClassLen, lpcValues, lpcbMaxValueNameLen, lpcbMaxValueLen,
                              lpcbSecurityDescriptor, lpftLastWriteTime, false);
}

uint32_t RegQueryInfoKeyW(windows_process_t& process, uint32_t hKey, uint32_t lpClass, uint32_t lpcchClass,
                          uint32_t, uint32_t lpcSubKeys, uint32_t lpcbMaxSubKeyLen, uint32_t lpcbMaxClassLen,
                          uint32_t lpcValues, uint32_t lpcbMaxValueNameLen, uint32_t lpcbMaxValueLen,
                          uint32_t lpcbSecurityDescriptor, uint32_t lpftLastWriteTime) {
    return reg_query_info_key(process, hKey, lpClass, lpcchClass, lpcSubKeys, lpcbMaxSubKeyLen,
                              lpcbMaxClassLen, lpcValues, lpcbMaxValueNameLen, lpcbMaxValueLen,
                              lpcbSecurityDescriptor, lpftLastWriteTime, true);
}

uint32_t RegQueryValueA(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t lpData,
                        uint32_t lpcbData) {
    return reg_query_value(process, hKey, lpSubKey, 0, 0, lpData, lpcbData, false);
}

uint32_t RegQueryValueW(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t lpData,
                        uint32_t lpcbData) {
    return reg_query_value(process, hKey, lpSubKey, 0, 0, lpData, lpcbData, true);
}

uint32_t RegQueryValueExA(windows_process_t& process, uint32_t hKey, uint32_t lpValueName, uint32_t,
                          uint32_t lpType, uint32_t lpData, uint32_t lpcbData) {
    return reg_query_value(process, hKey, 0, lpValueName, lpType, lpData, lpcbData, false);
}

uint32_t RegQueryValueExW(windows_process_t& process, uint32_t hKey, uint32_t lpValueName, uint32_t,
                          uint32_t lpType, uint32_t lpData, uint32_t lpcbData) {
    return reg_query_value(process, hKey, 0, lpValueName, lpType, lpData, lpcbData, true);
}

uint32_t RegSetValueA(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t dwType,
                      uint32_t lpData, uint32_t cbData) {
    return reg_set_value_of(process, hKey, lpSubKey, 0, dwType, lpData, cbData, false);
}

uint32_t RegSetValueW(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t dwType,
                      uint32_t lpData, uint32_t cbData) {
    return reg_set_value_of(process, hKey, lpSubKey, 0, dwType, lpData, cbData, true);
}

uint32_t RegSetValueExA(windows_process_t& process, uint32_t hKey, uint32_t lpValueName, uint32_t,
                        uint32_t dwType, uint32_t lpData, uint32_t cbData) {
    return reg_set_value_of(process, hKey, 0, lpValueName, dwType, lpData, cbData, false);
}

uint32_t RegSetValueExW(windows_process_t& process, uint32_t hKey, uint32_t lpValueName, uint32_t,
                        uint32_t dwType, uint32_t lpData, uint32_t cbData) {
    return reg_set_value_of(process, hKey, 0, lpValueName, dwType, lpData, cbData, true);
}

} // namespace windows
