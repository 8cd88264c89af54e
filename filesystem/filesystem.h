// The guest's view of files: every drive is made of objects of one abstract
// class, filesystem_base_t, answering ten operations on paths relative to the
// file system's root. The mount table (collection.h) puts them together.
//
// Paths inside a file system are narrow UTF-8 text: components separated by
// '\', no drive letter, no leading '\', the empty string for the root. A
// pattern for enumerate may hold '*' and '?' in its last component. Lookups
// ignore letter case through qel::path_char_table; names keep the case in
// which they were stored and are listed that way.
//
// Thread safety: a file system has no lock of its own. The mount table calls
// its file systems with the table's lock held; a direct user keeps one object
// to one thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "qel/exception.h"
#include "qel/file.h"
#include "qel/string.h"

// One listing record.
struct filesystem_entry_t {
    uint32_t size = 0;          // bytes (0 for folders)
    uint32_t time = 0;          // last write, seconds since 1970-01-01 00:00 UTC, low 32 bits
    uint8_t attributes = 0;     // DOS attribute bits (below)
    uint16_t filesystem_id = 0; // id of the file system that listed it
    qel::string_t name;         // last path component only, normalized
};

// DOS attribute bits of filesystem_entry_t::attributes.
inline constexpr uint8_t attribute_read_only = 0x01;
inline constexpr uint8_t attribute_hidden = 0x02;
inline constexpr uint8_t attribute_system = 0x04;
inline constexpr uint8_t attribute_volume = 0x08;
inline constexpr uint8_t attribute_directory = 0x10;
inline constexpr uint8_t attribute_archive = 0x20;

// Open modes, the values of qel::file_t.
inline constexpr int open_read = qel::file_t::mode_read;             // an existing file, reading
inline constexpr int open_read_write = qel::file_t::mode_read_write; // an existing file, both
inline constexpr int open_create = qel::file_t::mode_write;          // create or overwrite

// What the disc and disk image loaders throw for a malformed image.
class filesys_exception_t : public qel::string_exception_t {
public:
    // printf-style, as the base ("Unexpected bytes per sector of %d", ...).
    using string_exception_t::string_exception_t;
    // "Invalid root directory flags %Xh".
    static filesys_exception_t invalid_root_flags(uint8_t flags) {
        return filesys_exception_t("Invalid root directory flags %Xh", unsigned(flags));
    }
};

// The process-wide id counter: every file system, the mount table included,
// takes its current value at construction and increments it (wrapping from
// 65535 to 0). Atomic because tables are built on background tasks too.
extern std::atomic<uint16_t> next_filesystem_id;

class filesystem_base_t {
public:
    filesystem_base_t();
    filesystem_base_t(const filesystem_base_t&) = delete;
    filesystem_base_t& operator=(const filesystem_base_t&) = delete;
    virtual ~filesystem_base_t();

    // A display name (the image path, the host folder, a fixed word); the
    // pointer stays valid as long as the object.
    virtual const char* name() = 0;
    virtual bool exists(const qel::string_t& path) = 0;
    // An open file owned by the caller, or null when the file cannot be opened
    // in that mode (open_read, open_read_write or open_create).
    virtual std::unique_ptr<qel::file_interface_t> open(const qel::string_t& path, int mode) = 0;
    virtual bool remove(const qel::string_t& path) = 0;
    // Note the order: the new name first, then the file that exists now.
    virtual bool rename(const qel::string_t& new_path, const qel::string_t& existing_path) = 0;
    // Appends one record per matching file or folder; never clears the list.
    virtual void enumerate(const qel::string_t& pattern, std::vector<filesystem_entry_t>& list,
                           bool dos_names) = 0;
    virtual bool is_directory(const qel::string_t& path) = 0;
    virtual bool create_directory(const qel::string_t& path) = 0;
    virtual bool remove_directory(const qel::string_t& path) = 0;

    // The first min(size, limit) bytes of a file, read through open_read; an
    // empty vector when nothing opens or the file is empty.
    std::vector<uint8_t> load_file(const qel::string_t& path, uint64_t limit);

    const uint16_t id;
};

// Path comparison of guest paths and names: bytes mapped through
// qel::path_char_table, at most 10,000 characters compared.
bool same_path(const qel::string_t& a, const qel::string_t& b);

// The current time as seconds since 1970, low 32 bits: the stamp of new files.
uint32_t current_time();
