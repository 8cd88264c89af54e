// The game manager's list: one entry per icon of the main page, gathering
// every installed variant whose description names that icon, with the texts
// that entries and variants are shown and ordered by, the marks of variants
// that are new since the previous rebuild, and the cache of decoded icons.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "catalog/game_database.h"
#include "frontend/ui/bitmap_element.h"
#include "qel/png.h"
#include "qel/safe_buffer.h"
#include "qel/string.h"

struct game_list_variant_t {
    game_selection_t selection;
    qel::string_t label; // the variant's text within its entry (UTF-8)
    bool is_new = false; // not listed at the previous rebuild, or new then
};

struct game_list_entry_t {
    qel::string_t icon;  // the descriptions' "icon"; unique within the list
    qel::string_t title; // the entry's name (UTF-8)
    std::vector<game_list_variant_t> variants; // at least one
    bool is_new = false; // some variant is new
};

// Sets the entry's title (the name its variants' description names share,
// without a trailing unclosed bracket; "Various" when they share less than
// two bytes) and each variant's label (its display name without the title).
// Throws the catalogue's variable error for a name whose references do not
// end.
void set_game_list_keys(game_list_entry_t& entry);

// Titles compare as byte strings, case-sensitive, one leading "The " skipped.
bool game_list_entry_less(const game_list_entry_t& a, const game_list_entry_t& b);
// Labels compare as byte strings, those containing "Demo" after the others.
bool game_list_variant_less(const game_list_variant_t& a, const game_list_variant_t& b);
// Orders the entries and then each entry's variants. Entries and variants
// that compare equal keep the order they had, so that a refresh of an
// unchanged list shows it unchanged.
void sort_game_list(std::vector<game_list_entry_t>& list);

// Whether each variant of the previous list (by its full id) was new then.
using listed_before_t = std::map<qel::string_t, bool>;
void remember_listed(listed_before_t& listed, const std::vector<game_list_entry_t>& old_list);
// Marks the variants absent from `listed` or new there, and their entries.
void mark_new_variants(std::vector<game_list_entry_t>& list, const listed_before_t& listed);

// Decoded icons by icon file name and a decimal number (0 plain, 1 with the
// "new" badge); entries are never replaced.
using icon_cache_t = std::map<qel::string_t, png_bitmap_ptr_t>;
// Takes `bitmap` only when `key` is absent; otherwise returns the cached one
// and leaves `bitmap` with the caller. The bool says whether it was taken.
std::pair<qel::png_bitmap_t*, bool> icon_cache_insert(icon_cache_t& cache, const qel::string_t& key,
                                                      png_bitmap_ptr_t& bitmap);

// A bitmap decoded from PNG file bytes; the PNG reader's exceptions pass.
png_bitmap_ptr_t make_png_bitmap(qel::safe_buffer_t data);
png_bitmap_ptr_t make_png_bitmap(const std::vector<uint8_t>& bytes);
