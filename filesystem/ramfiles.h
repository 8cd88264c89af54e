// Files held in memory: the generated files of a game description, a single
// host file exposed by the mount table, the synthetic parent folders of mount
// points, and (later) the contents of a FAT disk image.
#pragma once

#include <memory>
#include <vector>

#include "filesystem/filesystem.h"

// One file or folder (attribute_directory) of a filesystem_ramfiles_t.
struct ram_file_entry_t {
    qel::string_t path;                     // full path inside the file system, as stored
    uint8_t attributes = 0;                 // DOS attribute bits
    uint32_t time = 0;                      // seconds since 1970, low 32 bits
    const uint8_t* external_data = nullptr; // bytes owned elsewhere (outlive the file system), or null
    uint32_t external_size = 0;             // length of external_data
    std::vector<uint8_t> bytes;             // own bytes, used when external_data is null
};

class filesystem_ramfiles_t : public filesystem_base_t {
public:
    explicit filesystem_ramfiles_t(const char* name);
    ~filesystem_ramfiles_t() override;

    // Appends an entry holding a copy of the bytes. An entry with an equal path
    // is not replaced: the earlier one shadows the new one in every lookup.
    // Returns the new entry (its address stays valid while it is not removed).
    ram_file_entry_t& add_file(const qel::string_t& path, uint8_t attributes, uint32_t time, const void* data,
                               size_t size);

    const char* name() override { return name_text.c_str(); }
    bool exists(const qel::string_t& path) override;
    // Mode 2 creates a missing file; on an existing one it does not truncate
    // (a shorter write leaves the old tail). Read-only entries open in mode 0
    // only, folders never, external bytes in mode 0 only (read-only).
    std::unique_ptr<qel::file_interface_t> open(const qel::string_t& path, int mode) override;
    bool remove(const qel::string_t& path) override;
    bool rename(const qel::string_t& new_path, const qel::string_t& existing_path) override;
    // Direct children of the pattern's folder, in insertion order.
    void enumerate(const qel::string_t& pattern, std::vector<filesystem_entry_t>& list,
                   bool dos_names) override;
    bool is_directory(const qel::string_t& path) override;
    bool create_directory(const qel::string_t&) override { return false; }
    bool remove_directory(const qel::string_t&) override { return false; }

    // The first entry with that path (ignoring case), or null.
    ram_file_entry_t* find(const qel::string_t& path);

    qel::string_t name_text;
    // Insertion order; linear lookups from the front. Entries are held by
    // shared pointers so that an open file keeps its entry's bytes alive and
    // in place while other entries are added or removed.
    std::vector<std::shared_ptr<ram_file_entry_t>> files;
};
