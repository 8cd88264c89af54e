// The search object of FindFirstFile and FindNextFile: the listing taken when
// the search began and the place of the next entry to hand out.
#pragma once

#include <cstdint>
#include <vector>

#include "filesystem/filesystem.h"
#include "windows/core/handles.h"

namespace windows {

class filefind_t : public handle_base_t {
public:
    static constexpr uint8_t type_id = handle_type::filefind;
    static constexpr uint8_t category_id = handle_category::other;

    filefind_t(handle_table_t* table, std::vector<filesystem_entry_t> entries)
        : handle_base_t(table, type_id, category_id), entries(std::move(entries)) {}

    // "C04h[FileFind:1/3]": the handle, the next index and the entry count.
    void describe(qel::string_t& out, uint32_t value) const override;

    // A snapshot: folders that change later are not seen by the search.
    std::vector<filesystem_entry_t> entries;
    uint32_t next_index = 0;
};

// WIN32_FIND_DATAA (318 bytes) and WIN32_FIND_DATAW (592 bytes) of one entry,
// as the guest reads them.
std::vector<uint8_t> find_data_a(const filesystem_entry_t& entry);
std::vector<uint8_t> find_data_w(const filesystem_entry_t& entry);

} // namespace windows
