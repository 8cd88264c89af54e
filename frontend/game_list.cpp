/*
 * Builds the titles and labels of grouped game-list entries, puts them in order, marks new
 * variants and caches icons. set_game_list_keys takes an entry's title from the common prefix of
 * its variants' expanded names and strips that prefix from each display name to form the label.
 * sort_game_list orders entries by title and variants by label, keeping the current order for
 * ties. remember_listed must run on the old list before mark_new_variants runs on the new one.
 */
#include "frontend/game_list.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "catalog/variables.h"

namespace {

qel::string_t description_name(const game_list_variant_t& variant) {
    const game_description_t* game = variant.selection.game;
    // A variant without a game gives an empty name, which empties the shared prefix.
    return game ? expand_variables(game->name, game->vars) : qel::string_t();
}

bool begins_with(const qel::string_t& text, const qel::string_t& prefix) {
    // substr is clamped to the text's length, so a text shorter than the prefix never matches.
    return std::string_view(text).substr(0, prefix.size()) == std::string_view(prefix);
}

void drop_trailing(qel::string_t& text, std::string_view set) {
    while (!text.empty() && set.find(text.back()) != std::string_view::npos)
        text.pop_back();
}

void drop_leading(qel::string_t& text, std::string_view set) {
    size_t n = 0;
    while (n < text.size() && set.find(text[n]) != std::string_view::npos)
        n++;
    text.erase(text.begin(), text.begin() + std::ptrdiff_t(n));
}

// The title text without "The " and without anything after a NUL.
const char* sort_text(const qel::string_t& title) {
    const char* text = title.c_str();
    // Only "The " with exactly that case and a following space is skipped: "The Quest" sorts as
    // "Quest", while "Theme" stays as it is.
    return std::strncmp(text, "The ", 4) == 0 ? text + 4 : text;
}

bool has_demo(const qel::string_t& label) { return std::string_view(label).find("Demo") != std::string_view::npos; }

} // namespace

void set_game_list_keys(game_list_entry_t& entry) {
    if (entry.variants.empty()) return;
    qel::string_t shared = description_name(entry.variants[0]);
    for (size_t n = 1; n < entry.variants.size(); n++) {
        const qel::string_t name = description_name(entry.variants[n]);
        // The prefix shrinks one byte at a time, so "Quest 2" and "Quest" leave "Quest". If
        // nothing is shared, it ends up empty.
        while (!shared.empty() && !begins_with(name, shared))
            shared.pop_back();
    }
    // A bracket opened and not closed again was cut off in the middle:
    // "Quest (Floppy)" and "Quest (CD)" share "Quest (".
    for (const char* pair : {"()", "[]", "{}"}) {
        // Each bracket kind is checked once, against its last opening bracket.
        const size_t open = shared.rfind(pair[0]);
        if (open == std::string::npos) continue;
        const size_t close = shared.rfind(pair[1]);
        if (close == std::string::npos || close < open) shared.erase(shared.begin() + std::ptrdiff_t(open), shared.end());
    }
    drop_trailing(shared, " ([{");
    // A single-character prefix gives no title, and "Various" is used instead.
    if (shared.size() < 2) shared.clear();
    // With one variant, the whole name becomes the title, and its label is left with whatever
    // follows that many bytes of the display name.
    entry.title = shared.empty() ? qel::string_t("Various") : shared;

    for (game_list_variant_t& variant : entry.variants) {
        qel::string_t label = variant.selection.display_name();
        // The cut length is capped at the label's own length. For example, with the title "Quest",
        // the display name "Quest - CD" becomes "CD" after trimming.
        label.erase(label.begin(), label.begin() + std::ptrdiff_t(std::min(shared.size(), label.size())));
        drop_leading(label, " -:;");
        drop_trailing(label, " -:;");
        variant.label = label;
    }
}

bool game_list_entry_less(const game_list_entry_t& a, const game_list_entry_t& b) {
    // strcmp orders by unsigned byte values.
    return std::strcmp(sort_text(a.title), sort_text(b.title)) < 0;
}

bool game_list_variant_less(const game_list_variant_t& a, const game_list_variant_t& b) {
    const bool a_demo = has_demo(a.label), b_demo = has_demo(b.label);
    // Labels containing "Demo" sort after all others.
    if (a_demo != b_demo) return b_demo;
    const size_t common = std::min(a.label.size(), b.label.size());
    const int order = common ? std::memcmp(a.label.data(), b.label.data(), common) : 0;
    // When the common bytes agree, the shorter label goes first: "CD" comes before "CD2".
    return order != 0 ? order < 0 : a.label.size() < b.label.size();
}

namespace {

// Sorts by the order, ties broken by the present position, so that records
// that compare equal never trade places from one refresh to the next.
template <typename T, typename Less>
void sort_keeping_ties(std::vector<T>& records, Less less) {
    std::vector<size_t> order(records.size());
    for (size_t n = 0; n < order.size(); n++)
        order[n] = n;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (less(records[a], records[b])) return true;
        if (less(records[b], records[a])) return false;
        // The position tie-break makes the comparison a strict total order, so std::sort yields
        // the same result on every refresh.
        return a < b;
    });
    std::vector<T> sorted;
    sorted.reserve(records.size());
    for (size_t n : order)
        sorted.push_back(std::move(records[n]));
    records = std::move(sorted);
}

} // namespace

void sort_game_list(std::vector<game_list_entry_t>& list) {
    // Entries are sorted first, then the variants inside each entry.
    sort_keeping_ties(list, game_list_entry_less);
    for (game_list_entry_t& entry : list)
        sort_keeping_ties(entry.variants, game_list_variant_less);
}

void remember_listed(listed_before_t& listed, const std::vector<game_list_entry_t>& old_list) {
    for (const game_list_entry_t& entry : old_list)
        for (const game_list_variant_t& variant : entry.variants)
            listed[variant.selection.full_id()] = variant.is_new;
}

void mark_new_variants(std::vector<game_list_entry_t>& list, const listed_before_t& listed) {
    for (game_list_entry_t& entry : list)
        for (game_list_variant_t& variant : entry.variants) {
            const auto found = listed.find(variant.selection.full_id());
            // A variant is skipped only when it was listed before and was not new then.
            if (found != listed.end() && !found->second) continue;
            variant.is_new = true;
            // An entry is flagged when any of its variants is new; this function never clears the
            // flag.
            entry.is_new = true;
        }
}

std::pair<qel::png_bitmap_t*, bool> icon_cache_insert(icon_cache_t& cache, const qel::string_t& key,
                                                      png_bitmap_ptr_t& bitmap) {
    const auto found = cache.find(key);
    // On an existing key, `bitmap` is left with the caller untouched, and the flag is false.
    if (found != cache.end()) return {found->second.get(), false};
    // The raw pointer is read before ownership moves into the cache.
    qel::png_bitmap_t* taken = bitmap.get();
    cache.emplace(key, std::move(bitmap));
    return {taken, true};
}

png_bitmap_ptr_t make_png_bitmap(qel::safe_buffer_t data) { return png_bitmap_ptr_t(new qel::png_bitmap_t(data)); }

png_bitmap_ptr_t make_png_bitmap(const std::vector<uint8_t>& bytes) {
    return make_png_bitmap(qel::safe_buffer_t(bytes));
}
