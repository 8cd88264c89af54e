// What the registry functions of advapi32.dll share with the other writers of
// the registry (the profile functions, the file dialog).
#pragma once

#include <cstdint>
#include <string_view>

class filesystem_collection_t;

namespace windows {

class registry_t;
struct registry_value_t;

// The host-side body of every value set: the value into the store, then the
// store to C:\REGISTRY.REG through `mounts` (nothing saved when null). Runs on
// the blocking host-call runner's worker; touches no guest state. 0.
uint32_t reg_set_value_task(registry_t& registry, filesystem_collection_t* mounts, std::u16string_view path,
                            std::u16string_view name, const registry_value_t& value);

} // namespace windows
