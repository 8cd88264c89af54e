// The built-in open and save dialog: its per-dialog data and the pieces of
// its folder view that need no window (the listing, the order of names and
// the texts of the size and date columns).
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "filesystem/filesystem.h"
#include "qel/string.h"
#include "windows/user/image_list.h"
#include "windows/user/window.h"

class filesystem_collection_t;

namespace windows {

// Owned by the dialog window's dialog data for the dialog's life.
class open_save_data_t : public wnd_t::extra_t {
public:
    // The listed files in display order: entry i is the list view's item i.
    std::vector<filesystem_entry_t> entries;
    // Full guest path of the chosen file (UTF-8); set by OK, cleared by
    // every WM_COMMAND.
    qel::string_t result_path;
    // Full guest path of the folder listed (UTF-8).
    qel::string_t folder;
    // A listed file of this name is preselected.
    qel::wstring_t file_name;
    // Description, pattern, description, pattern, ...
    std::vector<qel::wstring_t> filters;
    // With its leading "."; may be empty.
    qel::wstring_t default_extension;
    live_handle_t<wnd_t> edit;
    live_handle_t<wnd_t> list_view;
    // The list view destroys it when it goes; this is only a reference.
    live_handle_t<imagelist_t> image_list;
    bool save = false;
    // The path OK chose, shared with the caller, which reads it after the
    // modal loop has destroyed the dialog and this data.
    std::shared_ptr<qel::string_t> chosen = std::make_shared<qel::string_t>();
};

// Lists the folder with every pattern of the filter list (each pattern split
// at ";"), drops the folders and sorts the rest by name.
void open_save_rebuild_entries(open_save_data_t& data, filesystem_collection_t* mounts);

// The order of the list: bytes through the path character table compared as
// signed numbers, a name that ends first being the smaller, at most 10000
// bytes looked at.
bool open_save_name_less(const qel::string_t& a, const qel::string_t& b);

// Where the file name and its extension start in a chosen path, in
// characters: after the last "\", "/" or ":"; after the name's last "."
// (the path's length when it has none, 0 when the name ends with the dot).
struct open_save_offsets_t {
    uint16_t name;
    uint16_t extension;
};
open_save_offsets_t open_save_offsets(const qel::wstring_t& path);

// "0 bytes", "1 KB", "1.1 MB", "4.1 GB": the size column. The one decimal is
// made here, not by the C library, so no locale changes it.
std::string open_save_size_text(uint32_t size);

// The "Modified" column: the seconds since 1970 (UTC) in the host's local
// time, written as the C locale writes "%x %r" ("03/05/24 01:02:03 PM"),
// whatever the host's LC_TIME says.
std::string open_save_date_text(uint32_t seconds);

} // namespace windows
