// The guest registry of one Windows machine: every key is one entry of one
// ordered map, named by its full path ("HKEY_CURRENT_USER\Software\Game"),
// holding its named values. No entry refers to another: the subkeys of a key
// are the entries whose paths extend its path, so removing a key leaves the
// keys below it in place.
//
// Paths and names compare in the registry order (registry_compare): only the
// ASCII letters fold, and an entry keeps the letter case of its first
// insertion. The store neither checks nor normalises what it is given.
//
// Threads: the registry API and the profile functions run on the emulation
// thread, but a value set for the guest is saved on the worker of the
// blocking host-call runner while guest threads go on reading. Every public
// operation holds `mutex`; the file operations (registry_file.cpp) hold
// `file_mutex` and never both at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "qel/string.h"
#include "windows/core/handles.h"
#include "windows/core/win_constants/kernel.h"

class filesystem_collection_t;
struct registry_default_t;

namespace windows {

// Negative, zero or positive as `a` sorts before, with or after `b`: unit by
// unit, 'A'-'Z' folded to 'a'-'z' and nothing else (accented letters stay
// apart), unsigned 16-bit comparison, a string ending at its first NUL and a
// prefix sorting first.
int registry_compare(std::u16string_view a, std::u16string_view b);

struct registry_less_t {
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const { return registry_compare(a, b) < 0; }
};

// One value: its REG_* type and bytes. The string types hold UTF-16LE text
// with its terminating NUL unit.
struct registry_value_t {
    uint32_t type = reg_none;
    std::vector<uint8_t> data;

    // REG_SZ: the text's units and one NUL unit.
    static registry_value_t from_wstring(std::u16string_view text);
    // The data as UTF-16LE units whatever the type (an odd last byte is
    // dropped), without one trailing NUL unit; NUL units inside stay.
    qel::wstring_t to_wstring() const;

    bool operator==(const registry_value_t&) const = default;
};

// A key's values by name; the default value is named "@".
using registry_values_t = std::map<qel::wstring_t, registry_value_t, registry_less_t>;
using registry_keys_t = std::map<qel::wstring_t, registry_values_t, registry_less_t>;

// What query_key_info reports. Lengths in UTF-16 units without a NUL, sizes
// in bytes.
struct registry_key_info_t {
    uint32_t subkey_count = 0;
    uint32_t max_subkey_length = 0; // the longest full path among the subkeys
    uint32_t value_count = 0;       // values of type 0 included
    uint32_t max_value_name_length = 0;
    uint32_t max_value_size = 0;
};

// How load found the file.
enum class registry_load_t : uint8_t {
    loaded,         // read (maybe only up to an item it did not recognise)
    no_file,        // neither C:\REGISTRY.REG nor C:\REGISTRY.TMP opens
    unreadable,     // a short read, a host error, or absurdly large
    not_a_registry, // no UTF-16LE byte-order mark and registry header
};

class registry_t {
public:
    registry_t() = default;
    // A store left dirty (a key deleted and nothing set since) is written to
    // the mount table it was loaded from, so no change is lost at the end of
    // the machine.
    ~registry_t();
    registry_t(const registry_t&) = delete;
    registry_t& operator=(const registry_t&) = delete;

    // --- Keys and values (registry_store.cpp) ---

    bool has_key(std::u16string_view path);
    // The entry equal to `path` or keys.end(). Caller holds `mutex`.
    registry_keys_t::iterator find_key(std::u16string_view path);
    // The entry equal to `path`, inserted with an empty value map in the given
    // spelling when missing. Caller holds `mutex`.
    registry_values_t& find_or_add_key(std::u16string_view path);
    // The value of that name, inserted as type 0 without data when missing.
    // Caller holds `mutex`.
    static registry_value_t& find_or_add_value(registry_values_t& values, std::u16string_view name);
    // A copy; type 0 and no data when the key or the value is missing.
    registry_value_t get_value(std::u16string_view path, std::u16string_view name);
    // The name and value at `index` of the key's values in registry order; an
    // empty name and type 0 when the key is missing or the index too high.
    std::pair<qel::wstring_t, registry_value_t> value_at(std::u16string_view path, uint32_t index);
    // Creates the key and the value when missing. Marks the store dirty only
    // when the type or the bytes change.
    void set_value(std::u16string_view path, std::u16string_view name, const registry_value_t& value);
    // Adds the key without values when missing, marking the store dirty;
    // true when it was added.
    bool create_key(std::u16string_view path);
    // Removes the one key equal to `path` with its values; the keys below it
    // stay. Dirty when something went.
    void delete_key(std::u16string_view path);
    // False, leaving `info` alone, when the key is missing.
    bool query_key_info(std::u16string_view path, registry_key_info_t& info);
    // The full paths of every key below `path`, at any depth, in map order:
    // the entries that begin with the key's path (A\BC counts below A\B).
    // Empty when the key is missing.
    std::vector<qel::wstring_t> list_subkeys(std::u16string_view path);
    // The key's value names in registry order; empty when the key is missing.
    std::vector<qel::wstring_t> list_values(std::u16string_view path);

    // --- The file C:\REGISTRY.REG (registry_file.cpp) ---

    // Empties the store and reads C:\REGISTRY.REG, or C:\REGISTRY.TMP when
    // that is missing (a save cut short between removing and renaming).
    // Every value read that differs from the (empty) store marks it dirty.
    // Bad contents end the reading at the first item not understood;
    // everything before stays. Remembers `files` for the final save.
    registry_load_t load(filesystem_collection_t& files);
    // The reading step of load, on text already in memory.
    registry_load_t read_text(std::u16string_view text);
    // Adds the game description's registry entries in order (an entry whose
    // `overwrite` is false leaves a value that is already there alone), then
    // saves.
    void apply_defaults(std::span<const registry_default_t> entries, filesystem_collection_t& files);
    // Writes the file when the store is dirty: the whole text to
    // C:\REGISTRY.TMP, then renamed over C:\REGISTRY.REG. True when the file
    // holds the store (or nothing needed writing); false, with the store still
    // dirty and the old file intact, when the write failed.
    bool save(filesystem_collection_t& files);
    // The whole file text: byte-order mark, header, keys and values. Holds
    // `mutex`.
    qel::wstring_t write_text();

    std::recursive_mutex mutex;
    std::recursive_mutex file_mutex;
    // Changed since the file was last written. Atomic: save tests it without
    // the lock, from the runner's worker. Cleared under `mutex` when a save
    // takes its text, so a change made while that text is being written sets
    // it again and reaches the next save.
    std::atomic<bool> dirty{false};
    registry_keys_t keys;

private:
    // The subkey scan's test: `path` begins with `prefix` in registry order.
    static bool begins_with(std::u16string_view path, std::u16string_view prefix);

    // Under `mutex`: numbers the texts save builds, in building order.
    uint64_t texts_built = 0;
    // Under `mutex`: the length of the last text, reserved for the next one.
    size_t last_text_length = 0;
    // Under `file_mutex`: the number of the text the file holds. A save whose
    // text is older writes nothing: two saves that race could otherwise write
    // their texts in the wrong order.
    uint64_t text_in_file = 0;
    // Where load read the file; the destructor saves there. Set on the
    // emulation thread while the machine is built.
    filesystem_collection_t* loaded_from = nullptr;
};

// The handle object of an open registry key. It holds only the key's path:
// it does not pin an entry of the store, and its key need not exist there.
class regkey_t final : public handle_base_t {
public:
    static constexpr uint8_t type_id = handle_type::regkey;
    static constexpr uint8_t category_id = handle_category::other;

    // Trailing backslashes of `path` are dropped.
    regkey_t(handle_table_t* table, qel::wstring_t path);
    // "c04h[RegKey]".
    void describe(qel::string_t& out, uint32_t value) const override;

    qel::wstring_t path;
};

} // namespace windows
