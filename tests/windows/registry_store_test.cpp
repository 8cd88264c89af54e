// The guest registry store: the registry order of paths and names, lookups
// across letter case, the dirty flag, value positions, key removal, the
// subkey scan and the two string conversions of a value, and the handle
// object of an open key.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "windows/core/handles.h"
#include "windows/services/registry_store.h"

namespace {

using windows::registry_compare;
using windows::registry_key_info_t;
using windows::registry_t;
using windows::registry_value_t;

registry_value_t dword_value(uint32_t number) {
    return {windows::reg_dword,
            {uint8_t(number), uint8_t(number >> 8), uint8_t(number >> 16), uint8_t(number >> 24)}};
}

int sign(int x) {
    return (x > 0) - (x < 0);
}

// The order: ASCII letters fold, nothing else does; a prefix sorts first;
// nothing behind a NUL counts; units compare unsigned.
TEST(RegistryStore, OrderFoldsAsciiLettersOnly) {
    struct case_t {
        std::u16string a;
        std::u16string b;
        int expected;
    };
    const case_t cases[] = {
        {u"ABC", u"abc", 0},
        {u"Software", u"SOFTWARE", 0},
        {u"\u00C9mile", u"\u00E9mile", -1}, // É (C9h) before é (E9h): not folded
        {u"abc", u"abcd", -1},              // a prefix first
        {u"ab", u"ab\\c", -1},
        {u"a\0x", u"a\0y", 0}, // units behind a NUL are never compared
        {u"a\0x", u"a", 0},
        {u"Z", u"a", 1},      // 'z' (7Ah) after 'a' (61h) once folded
        {u"_", u"a", -1},     // '_' (5Fh) before 'a' (61h), though after 'A' (41h)
        {u"\uFFFF", u"a", 1}, // unsigned: FFFFh is the largest unit
        {u"", u"", 0},
    };
    for (const case_t& c : cases) {
        EXPECT_EQ(sign(registry_compare(c.a, c.b)), c.expected)
            << std::string(c.a.begin(), c.a.end()) << " / " << std::string(c.b.begin(), c.b.end());
        EXPECT_EQ(sign(registry_compare(c.b, c.a)), -c.expected);
    }
}

TEST(RegistryStore, LookupAcrossLetterCaseKeepsTheFirstSpelling) {
    registry_t store;
    store.set_value(u"HKEY_CURRENT_USER\\Software\\Game", u"Level", dword_value(1));
    EXPECT_TRUE(store.has_key(u"hkey_current_user\\software\\GAME"));
    store.set_value(u"hkey_current_user\\software\\GAME", u"LEVEL", dword_value(2));
    ASSERT_EQ(store.keys.size(), 1u);
    EXPECT_EQ(store.keys.begin()->first, u"HKEY_CURRENT_USER\\Software\\Game");
    ASSERT_EQ(store.keys.begin()->second.size(), 1u);
    EXPECT_EQ(store.keys.begin()->second.begin()->first, u"Level");
    EXPECT_EQ(store.get_value(u"HKEY_CURRENT_USER\\SOFTWARE\\game", u"level"), dword_value(2));

    // É and é are two names; ABC and abc one.
    store.set_value(u"K", u"\u00C9mile", dword_value(1));
    store.set_value(u"K", u"\u00E9mile", dword_value(2));
    store.set_value(u"K", u"ABC", dword_value(3));
    store.set_value(u"K", u"abc", dword_value(4));
    EXPECT_EQ(store.list_values(u"K"), (std::vector<qel::wstring_t>{u"ABC", u"\u00C9mile", u"\u00E9mile"}));
    EXPECT_EQ(store.get_value(u"K", u"aBc"), dword_value(4));
}

// What each set_value does to the dirty flag, in sequence on one store.
TEST(RegistryStore, DirtyOnlyWhenTypeOrBytesChange) {
    struct step_t {
        const char* what;
        std::u16string path;
        std::u16string name;
        registry_value_t value;
        bool dirty_after;
    };
    const std::vector<uint8_t> one = {1, 0, 0, 0};
    const step_t steps[] = {
        {"a type-0 value under a new name creates key and value, store stays clean", u"A", u"n", {}, false},
        {"a new value", u"A", u"v", {windows::reg_dword, one}, true},
        {"the same type and bytes", u"a", u"V", {windows::reg_dword, one}, false},
        {"the same bytes under another type", u"A", u"v", {windows::reg_binary, one}, true},
        {"other bytes", u"A", u"v", {windows::reg_binary, {1, 0, 0}}, true},
    };
    registry_t store;
    for (const step_t& step : steps) {
        store.dirty = false;
        store.set_value(step.path, step.name, step.value);
        EXPECT_EQ(store.dirty.load(), step.dirty_after) << step.what;
    }
    EXPECT_TRUE(store.has_key(u"A"));
    EXPECT_EQ(store.list_values(u"A"), (std::vector<qel::wstring_t>{u"n", u"v"}));
    EXPECT_EQ(store.get_value(u"A", u"n").type, windows::reg_none);
}

TEST(RegistryStore, MissingKeysAndValuesReadAsNothing) {
    registry_t store;
    store.set_value(u"A", u"alpha", dword_value(1));
    store.set_value(u"A", u"gamma", dword_value(3));
    store.set_value(u"A", u"Beta", dword_value(2));

    EXPECT_EQ(store.get_value(u"B", u"alpha"), registry_value_t{});
    EXPECT_EQ(store.get_value(u"A", u"delta"), registry_value_t{});
    EXPECT_TRUE(store.list_values(u"B").empty());
    EXPECT_TRUE(store.list_subkeys(u"B").empty());
    registry_key_info_t untouched{9, 9, 9, 9, 9};
    EXPECT_FALSE(store.query_key_info(u"B", untouched));
    EXPECT_EQ(untouched.subkey_count, 9u);

    // Positions follow the registry order: alpha, Beta, gamma.
    const char16_t* names[] = {u"alpha", u"Beta", u"gamma"};
    for (uint32_t i = 0; i < 3; ++i) {
        const auto [name, value] = store.value_at(u"a", i);
        EXPECT_EQ(name, names[i]);
        EXPECT_EQ(value, dword_value(i + 1));
    }
    for (const auto& [path, index] :
         {std::pair<std::u16string, uint32_t>{u"A", 3}, {u"A", 0xFFFFFFFF}, {u"B", 0}}) {
        const auto [name, value] = store.value_at(path, index);
        EXPECT_TRUE(name.empty());
        EXPECT_EQ(value, registry_value_t{});
    }
}

TEST(RegistryStore, DeletingAKeyLeavesTheKeysBelowIt) {
    registry_t store;
    store.set_value(u"A\\B", u"x", dword_value(1));
    store.set_value(u"A\\B\\C", u"y", dword_value(2));
    store.dirty = false;
    store.delete_key(u"Z");
    EXPECT_FALSE(store.dirty.load());
    store.delete_key(u"a\\b");
    EXPECT_TRUE(store.dirty.load());
    EXPECT_FALSE(store.has_key(u"A\\B"));
    EXPECT_EQ(store.get_value(u"A\\B\\C", u"y"), dword_value(2));
    EXPECT_EQ(store.get_value(u"A\\B", u"x"), registry_value_t{});
}

TEST(RegistryStore, SubkeyScanReachesEveryDepthAndBareExtensions) {
    registry_t store;
    // A\BC begins with A\B too: no separator is needed behind the prefix.
    for (const char16_t* path : {u"A\\B", u"A\\B\\C", u"A\\B\\C\\D", u"A\\C", u"A\\BC", u"A"})
        store.set_value(path, u"v", dword_value(1));
    store.set_value(u"A\\B", u"LongerName", {windows::reg_binary, std::vector<uint8_t>(7)});

    registry_key_info_t info;
    ASSERT_TRUE(store.query_key_info(u"a\\b", info));
    EXPECT_EQ(info.subkey_count, 3u);      // A\B\C, A\B\C\D, A\BC
    EXPECT_EQ(info.max_subkey_length, 7u); // A\B\C\D
    EXPECT_EQ(info.value_count, 2u);
    EXPECT_EQ(info.max_value_name_length, 10u);
    EXPECT_EQ(info.max_value_size, 7u);
    EXPECT_EQ(store.list_subkeys(u"A\\B"),
              (std::vector<qel::wstring_t>{u"A\\B\\C", u"A\\B\\C\\D", u"A\\BC"}));
    EXPECT_EQ(store.list_subkeys(u"A").size(), 5u);
    EXPECT_TRUE(store.list_subkeys(u"A\\C").empty());
    EXPECT_TRUE(store.list_subkeys(u"A\\").empty()); // not itself an entry

    ASSERT_TRUE(store.query_key_info(u"A\\C", info));
    EXPECT_EQ(info.subkey_count, 0u);
    EXPECT_EQ(info.max_subkey_length, 0u);
}

TEST(RegistryStore, StringConversions) {
    struct case_t {
        std::vector<uint8_t> data;
        std::u16string text;
    };
    const case_t to_text[] = {
        {{'a', 0, 'b', 0, 0}, u"ab"},                             // 5 bytes: the odd one dropped
        {{'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}, {u'a', 0, u'b', 0}}, // one trailing NUL unit goes
        {{}, u""},
        {{0x34, 0x12}, u"\u1234"},
    };
    for (const case_t& c : to_text)
        EXPECT_EQ((registry_value_t{1, c.data}.to_wstring()), c.text);
    EXPECT_EQ(registry_value_t::from_wstring(u""), (registry_value_t{windows::reg_sz, {0, 0}}));
    EXPECT_EQ(registry_value_t::from_wstring(u"A\u00E9"),
              (registry_value_t{windows::reg_sz, {0x41, 0, 0xE9, 0, 0, 0}}));
}

TEST(RegistryStore, KeyHandleHoldsItsPathOnly) {
    windows::handle_table_t table;
    auto key = std::make_unique<windows::regkey_t>(&table, u"HKEY_CURRENT_USER\\Software\\\\");
    EXPECT_EQ(key->path, u"HKEY_CURRENT_USER\\Software");
    EXPECT_EQ(key->type, 0x09);
    EXPECT_EQ(key->category, 0);
    qel::string_t text;
    key->describe(text, 0xC04);
    EXPECT_EQ(text, "C04h[RegKey]");
    const uint32_t handle = table.allocate(std::move(key));
    EXPECT_NE(table.find<windows::regkey_t>(handle), nullptr);
}

} // namespace
