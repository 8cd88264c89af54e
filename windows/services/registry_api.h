// What the registry functions of advapi32.dll share with the other writers of
// the registry (the profile functions, the file dialog).
#pragma once

#include "qel/string.h"
#include <cstdint>
#include <string_view>

class filesystem_collection_t;

namespace windows {

class windows_process_t;

class registry_t;
struct registry_value_t;

// The host-side body of every value set: the value into the store, then the
// store to C:\REGISTRY.REG through `mounts` (nothing saved when null). Runs on
// the blocking host-call runner's worker; touches no guest state. 0.
uint32_t reg_set_value_task(registry_t& registry, filesystem_collection_t* mounts, std::u16string_view path,
                            std::u16string_view name, const registry_value_t& value);

// The registry calls of advapi32.dll and the wide forms the machine's own
// callers use: free functions taking the process first, named "::name" in
// the export rows.
// The full path of hKey (HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE or an open
// key) and the subkey at lpSubKey (none for 0 and FFFFFFFFh), without
// leading or trailing backslashes, into `path`. 0, or 6 for a handle that
// is no open key; the other predefined roots stop the machine.
uint32_t registry_key_path(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, bool wide,
                           qel::wstring_t& path);
// RegOpenKey(Ex) and, with `create`, RegCreateKey(Ex): a new key handle
// at phkResult. Opening does not look at the store; creating adds the
// key to it (and to the file) when missing.
uint32_t reg_open_key(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t phkResult,
                      uint32_t lpdwDisposition, bool wide, bool create);
uint32_t reg_delete_key(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, bool wide);
uint32_t reg_enum_value(windows_process_t& process, uint32_t hKey, uint32_t dwIndex, uint32_t lpValueName,
                        uint32_t lpcchValueName, uint32_t lpType, uint32_t lpData, uint32_t lpcbData,
                        bool wide);
uint32_t reg_query_info_key(windows_process_t& process, uint32_t hKey, uint32_t lpClass, uint32_t lpcchClass,
                            uint32_t lpcSubKeys, uint32_t lpcbMaxSubKeyLen, uint32_t lpcbMaxClassLen,
                            uint32_t lpcValues, uint32_t lpcbMaxValueNameLen, uint32_t lpcbMaxValueLen,
                            uint32_t lpcbSecurityDescriptor, uint32_t lpftLastWriteTime, bool wide);
// RegQueryValue(Ex): lpSubKey 0 for the Ex form, lpValueName 0 for the
// subkey's default value.
uint32_t reg_query_value(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t lpValueName,
                         uint32_t lpType, uint32_t lpData, uint32_t lpcbData, bool wide);
// RegSetValue(Ex): copies the data, then stores and saves it on the
// blocking host-call runner while the calling guest thread waits.
uint32_t reg_set_value_of(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t lpValueName,
                          uint32_t dwType, uint32_t lpData, uint32_t cbData, bool wide);
// The wide forms for callers inside the machine (the file dialog), with
// guest pointers; reg_set_value takes RegSetValueExW's argument order.
uint32_t reg_create_key_ex_w(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t phkResult,
                             uint32_t lpdwDisposition);
uint32_t reg_open_key_ex_w(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t phkResult);
uint32_t reg_query_value_ex_w(windows_process_t& process, uint32_t hKey, uint32_t lpValueName,
                              uint32_t lpType, uint32_t lpData, uint32_t lpcbData);
uint32_t reg_set_value(windows_process_t& process, uint32_t hKey, uint32_t lpValueName, uint32_t Reserved,
                       uint32_t dwType, uint32_t lpData, uint32_t cbData);
// 0, or 6 for anything but an open key handle of this process (a second
// close included).
uint32_t RegCloseKey(windows_process_t& process, uint32_t hKey);

uint32_t RegCreateKeyA(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t phkResult);
uint32_t RegCreateKeyW(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t phkResult);
uint32_t RegCreateKeyExA(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t Reserved,
                         uint32_t lpClass, uint32_t dwOptions, uint32_t samDesired,
                         uint32_t lpSecurityAttributes, uint32_t phkResult, uint32_t lpdwDisposition);
uint32_t RegCreateKeyExW(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t reserved,
                         uint32_t lpClass, uint32_t dwOptions, uint32_t samDesired,
                         uint32_t lpSecurityAttributes, uint32_t phkResult, uint32_t lpdwDisposition);
uint32_t RegDeleteKeyA(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey);
uint32_t RegDeleteKeyW(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey);
uint32_t RegEnumValueA(windows_process_t& process, uint32_t hKey, uint32_t dwIndex, uint32_t lpValueName,
                       uint32_t lpcchValueName, uint32_t lpReserved, uint32_t lpType, uint32_t lpData,
                       uint32_t lpcbData);
uint32_t RegEnumValueW(windows_process_t& process, uint32_t hKey, uint32_t dwIndex, uint32_t lpValueName,
                       uint32_t lpcchValueName, uint32_t lpReserved, uint32_t lpType, uint32_t lpData,
                       uint32_t lpcbData);
uint32_t RegOpenKeyA(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t phkResult);
uint32_t RegOpenKeyW(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t phkResult);
uint32_t RegOpenKeyExA(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t ulOptions,
                       uint32_t samDesired, uint32_t phkResult);
uint32_t RegOpenKeyExW(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t ulOptions,
                       uint32_t samDesired, uint32_t phkResult);
uint32_t RegQueryInfoKeyA(windows_process_t& process, uint32_t hKey, uint32_t lpClass, uint32_t lpcchClass,
                          uint32_t lpReserved, uint32_t lpcSubKeys, uint32_t lpcbMaxSubKeyLen,
                          uint32_t lpcbMaxClassLen, uint32_t lpcValues, uint32_t lpcbMaxValueNameLen,
                          uint32_t lpcbMaxValueLen, uint32_t lpcbSecurityDescriptor,
                          uint32_t lpftLastWriteTime);
uint32_t RegQueryInfoKeyW(windows_process_t& process, uint32_t hKey, uint32_t lpClass, uint32_t lpcchClass,
                          uint32_t lpReserved, uint32_t lpcSubKeys, uint32_t lpcbMaxSubKeyLen,
                          uint32_t lpcbMaxClassLen, uint32_t lpcValues, uint32_t lpcbMaxValueNameLen,
                          uint32_t lpcbMaxValueLen, uint32_t lpcbSecurityDescriptor,
                          uint32_t lpftLastWriteTime);
uint32_t RegQueryValueA(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t lpData,
                        uint32_t lpcbData);
uint32_t RegQueryValueW(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t lpData,
                        uint32_t lpcbData);
uint32_t RegQueryValueExA(windows_process_t& process, uint32_t hKey, uint32_t lpValueName,
                          uint32_t lpReserved, uint32_t lpType, uint32_t lpData, uint32_t lpcbData);
uint32_t RegQueryValueExW(windows_process_t& process, uint32_t hKey, uint32_t lpValueName,
                          uint32_t lpReserved, uint32_t lpType, uint32_t lpData, uint32_t lpcbData);
uint32_t RegSetValueA(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t dwType,
                      uint32_t lpData, uint32_t cbData);
uint32_t RegSetValueW(windows_process_t& process, uint32_t hKey, uint32_t lpSubKey, uint32_t dwType,
                      uint32_t lpData, uint32_t cbData);
uint32_t RegSetValueExA(windows_process_t& process, uint32_t hKey, uint32_t lpValueName, uint32_t Reserved,
                        uint32_t dwType, uint32_t lpData, uint32_t cbData);
uint32_t RegSetValueExW(windows_process_t& process, uint32_t hKey, uint32_t lpValueName, uint32_t Reserved,
                        uint32_t dwType, uint32_t lpData, uint32_t cbData);

} // namespace windows
