// The members of a ZIP archive as a read-only file system: host archives
// (.ZIP, .IFS, self-extracting .EXE files that end with a ZIP directory) and
// the resource archive built into the program.
//
// The central directory is indexed once, with a folder implied for every
// path that members lie under. A member is decompressed when it is opened;
// its bytes stay cached for later opens while the cache is within its memory
// bound. Past the bound the members opened longest ago are let go; a file
// that is still open keeps its own bytes until it is closed.
//
// Member names are turned into paths inside the archive's root: separators
// become '\', a drive and leading separators are dropped, "." components are
// left out, and a member whose name climbs with ".." is not listed at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "filesystem/filesystem.h"
#include "qel/zip.h"

// Order of the index: bytes mapped through qel::path_char_table, compared as
// unsigned values, at most 10,000 characters.
struct path_less_t {
    bool operator()(const qel::string_t& a, const qel::string_t& b) const;
};

class filesystem_zip_t : public filesystem_base_t {
public:
    // Decompressed bytes kept for later opens, in total, by default.
    static constexpr uint64_t default_cache_limit = 64ull << 20;

    // The archive at `host`; a file that cannot be opened throws
    // qel::file_error_t "File '%s' not found", one that is no usable archive
    // the ZIP reader's errors. A non-empty `subpath` keeps only the members
    // under it (their paths keep it).
    filesystem_zip_t(const std::filesystem::path& host, const qel::string_t& subpath);
    // An archive read from `file` (the built-in resource archive: "Internal").
    filesystem_zip_t(std::unique_ptr<qel::file_interface_t> file, const char* name,
                     const qel::string_t& subpath);
    ~filesystem_zip_t() override;

    const char* name() override { return name_text.c_str(); }
    bool exists(const qel::string_t& path) override;
    // Read-only files over the member's bytes (mode 0 and 1; mode 2 gives
    // null). Decompression errors propagate as qel::string_exception_t.
    std::unique_ptr<qel::file_interface_t> open(const qel::string_t& path, int mode) override;
    bool remove(const qel::string_t&) override { return false; }
    bool rename(const qel::string_t&, const qel::string_t&) override { return false; }
    void enumerate(const qel::string_t& pattern, std::vector<filesystem_entry_t>& list,
                   bool dos_names) override;
    bool is_directory(const qel::string_t& path) override;
    bool create_directory(const qel::string_t&) override { return false; }
    bool remove_directory(const qel::string_t&) override { return false; }

    // The path a member name stands for inside the archive's root, or an
    // empty text when the name climbs above it ("..") or names nothing.
    static qel::string_t member_path(const qel::string_t& name);

    // Sets the cache bound (bytes) and lets go of what lies above it.
    void set_cache_limit(uint64_t bytes);
    // Decompressed bytes currently held by the cache (not by open files).
    uint64_t cached_bytes() const { return cache_total; }

    // One path of the index.
    struct zip_node_t {
        const qel::zip_entry_t* member = nullptr; // null for an implied folder
        // Bytes kept for later opens (counted in cache_total), and a weak
        // link that finds the bytes of a file still open after they left
        // the cache.
        std::shared_ptr<const std::vector<uint8_t>> cache;
        std::weak_ptr<const std::vector<uint8_t>> open_bytes;
    };

private:
    void index_entries(const qel::string_t& subpath);
    void keep_in_cache(zip_node_t& node, std::shared_ptr<const std::vector<uint8_t>> bytes);
    void trim_cache();

    std::unique_ptr<qel::file_interface_t> file;
    std::unique_ptr<qel::zip_archive_t> archive;
    qel::string_t name_text;
    uint32_t time = 0; // stamp of implied folders: when the index was built
    std::map<qel::string_t, zip_node_t, path_less_t> index;
    // Cached nodes, the one opened longest ago first.
    std::list<zip_node_t*> cache_order;
    uint64_t cache_total = 0;
    uint64_t cache_limit = default_cache_limit;
};
