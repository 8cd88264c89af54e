// The catalogue: every game description the program knows, indexed by the
// game's configid and by configid/variant id, and the selection of one game,
// variant and installed copy with its two text forms.
//
// The catalogue is filled once at start-up and only read afterwards; it has no
// lock. Descriptions are never changed or removed once loaded, so selections
// hold plain pointers into it for the life of the program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "catalog/game_description.h"
#include "qel/file.h"
#include "qel/string.h"
#include "qel/vpath.h"

// A game as chosen or installed.
struct game_selection_t {
    const game_description_t* game = nullptr; // null: nothing was found
    const variant_desc_t* variant = nullptr;  // null: the game was named without one
    uint32_t install_id = 0;                  // installed copy; 0 = none

    bool empty() const { return game == nullptr; }

    // configid/variant id, then "(xxxxxxxx)" with the install id in eight
    // lower-case hex digits when it is not 0: "G/V", "G/V(0000002a)". Names
    // installed copies, and is what the settings store as the last variant.
    // Without a variant only the configid; empty for an empty selection.
    qel::string_t full_id() const;
    // The game's name with its variables expanded against its own "vars" (the
    // host environment as fallback), "; ", the variant's name, then
    // " [xxxxxxxx]" for an install id. Throws variable_cycle_error_t when the
    // name's references do not end (the catalogue refuses such descriptions).
    qel::string_t display_name() const;
};

// Where the catalogue's description files come from: a listing by wildcard
// pattern and a way to open each file. The program's drives give it one over
// the internal drive; host_folder_source_t serves a host folder.
class description_source_t {
public:
    virtual ~description_source_t() = default;
    // Names (without directory) of the files matching the pattern, plain
    // wildcard matching ('*', '?', letters without regard to case), in the
    // order to load them.
    virtual std::vector<qel::string_t> list(const vpath_t& pattern) = 0;
    // The file at a path made of the pattern's directory and a listed name;
    // null when it cannot be opened.
    virtual std::unique_ptr<qel::file_interface_t> open(const vpath_t& path) = 0;
};

// Description files in a host folder; guest-style paths below it ('\'
// separators) become host paths below the folder. Lists files in name order.
// A path with a ".." component lists and opens nothing.
class host_folder_source_t : public description_source_t {
public:
    explicit host_folder_source_t(std::filesystem::path root) : root(std::move(root)) {}
    std::vector<qel::string_t> list(const vpath_t& pattern) override;
    std::unique_ptr<qel::file_interface_t> open(const vpath_t& path) override;

    std::filesystem::path root;

private:
    bool to_host(const qel::string_t& guest, std::filesystem::path& host) const;
};

struct game_index_entry_t {
    int32_t game = 0;     // index into games
    int32_t variant = -1; // index into that game's variants; -1 for the game's own key
};

class game_database_t {
public:
    // Bytes read of one description at most; a longer file is cut there (and
    // then as a rule fails as a parse error).
    static constexpr uint64_t max_description_size = 0x6400000;

    // Loads every file of the source that matches the pattern (at start-up:
    // "json\*.json" with the "-filter" text in place of '*'), in listing
    // order. A file that fails is reported on standard error as
    // "Error loading <name>: <message>" and skipped; one that cannot be opened
    // or is empty is skipped silently. Only errors outside the program's
    // exception family (out of memory) leave.
    void load(description_source_t& source, const vpath_t& pattern);
    // One description from its text: parsed, its display name checked,
    // appended and indexed. A later description with the same configid takes
    // over the game's key and the keys of the variant ids it shares. Throws
    // the parse or variable error; nothing is added then.
    const game_description_t& add(std::string_view text);

    // A full id ("G/V(0000002a)") or a bare key ("G", "G/V"). An empty
    // selection when nothing matches. A game key with an install id suffix
    // gives the game with no variant and install id 0.
    game_selection_t find_installed(std::string_view text) const;

    std::vector<std::unique_ptr<game_description_t>> games; // in load order
    std::map<qel::string_t, game_index_entry_t, std::less<>> index;
};
