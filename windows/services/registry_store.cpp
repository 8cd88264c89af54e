/*
 * Implements the registry order and the key and value operations of the guest registry store.
 * registry_compare, built from fold and up_to_nul, orders both maps through registry_less_t, so
 * lookups by any letter case of an ASCII name find the same entry. Each public operation takes the
 * recursive `mutex` and then uses find_key, find_or_add_key and find_or_add_value, which expect
 * that lock to be held already. Changes set `dirty` for the next save. Subkeys are found by
 * walking forward from a key's entry while begins_with holds.
 */
#include "windows/core/win_constants/kernel.h"
#include "windows/services/registry_store.h"

#include <algorithm>

namespace windows {

namespace {

// Only the ASCII letters fold: the guest's registry ignores the case of
// names, but an accented letter and its capital stay two names.
constexpr char16_t fold(char16_t unit) {
    // For example 'G' (0x47) becomes 'g' (0x67). Units outside 'A'-'Z' come back unchanged, so an
    // accented capital and its small letter stay different names.
    return unit >= u'A' && unit <= u'Z' ? char16_t(unit - u'A' + u'a') : unit;
}

// A string ends at its first NUL for the registry order.
std::u16string_view up_to_nul(std::u16string_view text) {
    // Without a NUL the whole view is kept; "ab\0cd" compares as "ab".
    const size_t nul = text.find(u'\0');
    return nul == std::u16string_view::npos ? text : text.substr(0, nul);
}

} // namespace

// For example "Game" against "game2": the first four units are equal after folding, so the shorter
// one sorts first and the result is -1.
int registry_compare(std::u16string_view a, std::u16string_view b) {
    a = up_to_nul(a);
    b = up_to_nul(b);
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const char16_t x = fold(a[i]);
        const char16_t y = fold(b[i]);
        // Both units are char16_t, so the comparison is unsigned; 0xFFFF sorts after 'z'.
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// --- registry_value_t ----------------------------------------------------------

registry_value_t registry_value_t::from_wstring(std::u16string_view text) {
    registry_value_t value;
    value.type = reg_sz;
    // Two bytes per unit plus the two-byte NUL, so "Hi" needs 6 bytes: 48 00 69 00 00 00.
    value.data.reserve(text.size() * 2 + 2);
    for (const char16_t unit : text) {
        value.data.push_back(uint8_t(unit));
        value.data.push_back(uint8_t(unit >> 8));
    }
    value.data.push_back(0);
    value.data.push_back(0);
    return value;
}

qel::wstring_t registry_value_t::to_wstring() const {
    qel::wstring_t text;
    // An odd final byte is left out because the division truncates.
    const size_t units = data.size() / 2;
    text.reserve(units);
    for (size_t i = 0; i < units; ++i)
        text.push_back(char16_t(data[2 * i] | data[2 * i + 1] << 8));
    // Only one trailing NUL is removed. A REG_MULTI_SZ-style "a\0b\0\0" keeps "a\0b\0".
    if (!text.empty() && text.back() == u'\0') text.pop_back();
    return text;
}

// --- registry_t: keys and values -------------------------------------------------

bool registry_t::begins_with(std::u16string_view path, std::u16string_view prefix) {
    // A prefix longer than the path can never match. Otherwise each unit is compared after
    // folding, with no stop at a NUL.
    if (path.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (fold(path[i]) != fold(prefix[i])) return false;
    return true;
}

bool registry_t::has_key(std::u16string_view path) {
    std::lock_guard guard(mutex);
    return find_key(path) != keys.end();
}

registry_keys_t::iterator registry_t::find_key(std::u16string_view path) {
    return keys.find(path);
}

registry_values_t& registry_t::find_or_add_key(std::u16string_view path) {
    // lower_bound finds the first entry not below `path`. If it is not equal in registry order,
    // the new entry goes there, keeping the caller's spelling. An existing entry keeps its first
    // spelling.
    auto entry = keys.lower_bound(path);
    if (entry == keys.end() || registry_compare(entry->first, path) != 0)
        entry = keys.emplace_hint(entry, qel::wstring_t(path), registry_values_t{});
    return entry->second;
}

registry_value_t& registry_t::find_or_add_value(registry_values_t& values, std::u16string_view name) {
    auto entry = values.lower_bound(name);
    if (entry == values.end() || registry_compare(entry->first, name) != 0)
        entry = values.emplace_hint(entry, qel::wstring_t(name), registry_value_t{});
    return entry->second;
}

registry_value_t registry_t::get_value(std::u16string_view path, std::u16string_view name) {
    std::lock_guard guard(mutex);
    const auto key = find_key(path);
    if (key == keys.end()) return {};
    // The transparent comparator lets the view be looked up without building a string.
    const auto value = key->second.find(name);
    if (value == key->second.end()) return {};
    return value->second;
}

std::pair<qel::wstring_t, registry_value_t> registry_t::value_at(std::u16string_view path, uint32_t index) {
    std::lock_guard guard(mutex);
    const auto key = find_key(path);
    // An index equal to the count is past the end. Walking to it costs a step per value.
    if (key == keys.end() || index >= key->second.size()) return {};
    auto value = key->second.begin();
    std::advance(value, index);
    return *value;
}

void registry_t::set_value(std::u16string_view path, std::u16string_view name,
                           const registry_value_t& value) {
    std::lock_guard guard(mutex);
    registry_value_t& stored = find_or_add_value(find_or_add_key(path), name);
    // An identical type and byte set leaves `dirty` alone, so rewriting the same value causes no
    // save.
    if (stored == value) return;
    stored = value;
    dirty.store(true);
}

bool registry_t::create_key(std::u16string_view path) {
    std::lock_guard guard(mutex);
    // An existing key, in any ASCII case, is reported as false and is not touched.
    if (find_key(path) != keys.end()) return false;
    find_or_add_key(path);
    dirty.store(true);
    return true;
}

void registry_t::delete_key(std::u16string_view path) {
    std::lock_guard guard(mutex);
    const auto key = find_key(path);
    if (key == keys.end()) return;
    // Only this entry goes. Entries whose paths extend it stay and are still listed as its subkeys
    // if the key is created again.
    keys.erase(key);
    dirty.store(true);
}

bool registry_t::query_key_info(std::u16string_view path, registry_key_info_t& info) {
    std::lock_guard guard(mutex);
    const auto key = find_key(path);
    if (key == keys.end()) return false;
    info = {};
    // Every key that begins with this one's path follows it without a gap in
    // the registry order, so the walk stops at the first that does not.
    for (auto sub = std::next(key); sub != keys.end() && begins_with(sub->first, key->first); ++sub) {
        ++info.subkey_count;
        // The full path length is used. For example "A\B\C" below "A\B" counts 5.
        info.max_subkey_length = std::max(info.max_subkey_length, uint32_t(sub->first.size()));
    }
    info.value_count = uint32_t(key->second.size());
    // Values of every type count, including type 0 values left by find_or_add_value.
    for (const auto& [name, value] : key->second) {
        info.max_value_name_length = std::max(info.max_value_name_length, uint32_t(name.size()));
        info.max_value_size = std::max(info.max_value_size, uint32_t(value.data.size()));
    }
    return true;
}

std::vector<qel::wstring_t> registry_t::list_subkeys(std::u16string_view path) {
    std::lock_guard guard(mutex);
    std::vector<qel::wstring_t> found;
    const auto key = find_key(path);
    if (key == keys.end()) return found;
    // Same walk as query_key_info, collecting full paths rather than counting them.
    for (auto sub = std::next(key); sub != keys.end() && begins_with(sub->first, key->first); ++sub)
        found.push_back(sub->first);
    return found;
}

std::vector<qel::wstring_t> registry_t::list_values(std::u16string_view path) {
    std::lock_guard guard(mutex);
    std::vector<qel::wstring_t> names;
    const auto key = find_key(path);
    if (key == keys.end()) return names;
    names.reserve(key->second.size());
    for (const auto& entry : key->second)
        names.push_back(entry.first);
    return names;
}

// --- regkey_t --------------------------------------------------------------------

regkey_t::regkey_t(handle_table_t* table, qel::wstring_t path)
    : handle_base_t(table, type_id, category_id), path(std::move(path)) {
    // "HKEY_CURRENT_USER\Software\\" becomes "HKEY_CURRENT_USER\Software", so the path compares
    // equal to the store's entry.
    while (!this->path.empty() && this->path.back() == u'\\')
        this->path.pop_back();
}

void regkey_t::describe(qel::string_t& out, uint32_t value) const {
    // The handle value is printed in capital hexadecimal with an 'h' suffix.
    out.appendf("%Xh[RegKey]", value);
}

} // namespace windows
