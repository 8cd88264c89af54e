/*
 * Builds the two text forms of a selection, serves description files from a host folder, and fills
 * and queries the catalogue. load takes the matching names from a description_source_t, reads each
 * file up to max_description_size and hands the text to add. add parses it, checks its display
 * name, and indexes the game under its configid and under configid/variant id for each variant.
 * find_installed looks a text up in that index, and when the plain lookup fails it strips an
 * "(xxxxxxxx)" install id suffix and tries again.
 */
#include "catalog/game_database.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "catalog/variables.h"
#include "qel/exception.h"

// --- Selections ----------------------------------------------------------------

namespace {

// The install id in eight lower-case hex digits between two brackets; nothing
// for id 0 (no installed copy).
void append_install_id(qel::string_t& text, uint32_t install_id, const char* open, char close) {
    if (install_id == 0) return;
    text += open;
    text.append_hex(install_id, 8);
    text += close;
}

} // namespace

qel::string_t game_selection_t::full_id() const {
    qel::string_t id;
    if (game == nullptr) return id;
    id = game->configid;
    if (variant == nullptr) return id;
    id += '/';
    id += variant->id;
    append_install_id(id, install_id, "(", ')');
    return id;
}

qel::string_t game_selection_t::display_name() const {
    qel::string_t text;
    if (game == nullptr) return text;
    // add ran this same expansion when the game entered the catalogue, so a name whose references
    // never end is refused there before any selection can reach this line.
    text = expand_variables(game->name, game->vars);
    if (variant == nullptr) return text;
    text += "; ";
    text += variant->name;
    append_install_id(text, install_id, " [", ']');
    return text;
}

// --- Host folders ----------------------------------------------------------------

bool host_folder_source_t::to_host(const qel::string_t& guest, std::filesystem::path& host) const {
    // Each '\'-separated part of the guest path is appended below root, skipping empty and "."
    // parts; any ".." part fails the whole conversion. Because the loop runs while start <= size,
    // the text after the last separator is always handled: "a\b" gives parts "a" then "b". An
    // empty path leaves host at root.
    host = root;
    size_t start = 0;
    while (start <= guest.size()) {
        size_t end = guest.find('\\', start);
        if (end == std::string::npos) end = guest.size();
        const std::string part = guest.substr(static_cast<int32_t>(start), static_cast<int32_t>(end - start));
        if (part == "..") return false;
        if (!part.empty() && part != ".") host /= part;
        start = end + 1;
    }
    return true;
}

std::vector<qel::string_t> host_folder_source_t::list(const vpath_t& pattern) {
    std::vector<qel::string_t> names;
    std::filesystem::path folder;
    // A directory with a ".." part lists nothing. A folder that cannot be read also gives an empty
    // list, because its error ends the loop.
    if (!to_host(pattern.directory(), folder)) return names;
    const vpath_t name_pattern = pattern.filename();
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (!it->is_regular_file(error)) continue;
        const std::string name = it->path().filename().string();
        if (vpath_t::match_wildcard_tail(name_pattern.c_str(), name.c_str())) names.emplace_back(name);
    }
    // Sorted here, so loading order follows the names rather than the host's directory order.
    std::sort(names.begin(), names.end());
    return names;
}

std::unique_ptr<qel::file_interface_t> host_folder_source_t::open(const vpath_t& path) {
    std::filesystem::path host;
    if (!to_host(path, host)) return nullptr;
    auto file = std::make_unique<qel::input_file_t>(host.string());
    if (!file->is_open()) return nullptr;
    return file;
}

// --- Catalogue ---------------------------------------------------------------------

void game_database_t::load(description_source_t& source, const vpath_t& pattern) {
    const vpath_t directory = pattern.directory();
    for (const auto& name : source.list(pattern)) {
        try {
            // The listed names are bare, so each is joined to the pattern's directory before it is
            // opened.
            const vpath_t path = vpath_t::combine(directory, name);
            std::vector<uint8_t> bytes;
            {
                auto file = source.open(path);
                if (file == nullptr) continue;
                const uint64_t size = std::min(file->size(), max_description_size);
                bytes.resize(size);
                if (size != 0) file->read(bytes.data(), static_cast<uint32_t>(size));
            }
            if (bytes.empty()) continue;
            add(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        } catch (const qel::string_exception_t& e) {
            std::fprintf(stderr, "Error loading %s: %s\n", name.c_str(), e.what());
        }
    }
}

const game_description_t& game_database_t::add(std::string_view text) {
    auto game = std::make_unique<game_description_t>(text);
    // The game manager lists every game by its display name; a name whose
    // references never end is refused here rather than there.
    expand_variables(game->name, game->vars);

    // The game is stored only after parsing and the name check succeed, so a failing description
    // leaves games and index untouched.
    games.push_back(std::move(game));
    const auto g = static_cast<int32_t>(games.size() - 1);
    const game_description_t& added = *games.back();
    // insert_or_assign lets a later description take over the key "G" and every "G/V" it shares.
    // The earlier game stays in games but can no longer be reached through those keys.
    index.insert_or_assign(added.configid, game_index_entry_t{g, -1});
    for (size_t i = 0; i < added.variants.size(); ++i) {
        qel::string_t key = added.configid + "/" + added.variants[i].id;
        index.insert_or_assign(std::move(key), game_index_entry_t{g, static_cast<int32_t>(i)});
    }
    return added;
}

game_selection_t game_database_t::find_installed(std::string_view text) const {
    uint32_t install_id = 0;
    auto found = index.find(text);
    // The suffix is exactly ten characters, '(' plus eight digits plus ')'. Requiring more than
    // ten leaves at least one character of key before it.
    if (found == index.end() && text.size() > 10 && text.back() == ')' && text[text.size() - 10] == '(') {
        // "(xxxxxxxx)": the digits end at the first non-hex character, the
        // ')' at the latest.
        int32_t value = 0;
        // The nine characters after '(' are parsed with an "0x" prefix, so "0000002a)" gives 42.
        // If parsing fails, found stays at end and the result is empty.
        if (qel::string_t("0x" + std::string(text.substr(text.size() - 9))).to_int(value)) {
            install_id = static_cast<uint32_t>(value);
            found = index.find(text.substr(0, text.size() - 10));
        }
    }
    if (found == index.end()) return {};
    const game_index_entry_t& entry = found->second;
    const game_description_t* game = games[static_cast<size_t>(entry.game)].get();
    // A game key names no variant, so any install id parsed from a suffix is dropped here.
    if (entry.variant < 0) return {game, nullptr, 0};
    return {game, &game->variants[static_cast<size_t>(entry.variant)], install_id};
}
