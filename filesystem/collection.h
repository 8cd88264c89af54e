// The mount table: the drives a machine sees, made of file systems mounted
// under guest mount points (C:\, C:\GAMES, D:\). It is itself a file system
// whose paths are absolute guest paths (or relative to its current
// directory), optionally prefixed with "<n>" to address the file system whose
// id is n alone.
//
// Lookup order is table order: the first mount that answers wins. Read-only
// mounts receive no write, creation, removal or rename; opening a file of a
// read-only mount for reading and writing copies it up to the first writable
// mount that covers it. Listings merge every covering mount without repeating
// a name. Folders above a mount point exist through synthetic read-only
// entries at the end of the table.
//
// Thread safety: one recursive lock guards the entries, the current directory
// and every call into a mounted file system, so the table may be used from the
// emulation thread and from background file tasks at once. The lock is
// recursive because a remap mounted in the table calls back into it. Not
// atomic as a whole: the copy-up of open, the copy of a rename across file
// systems and the de-duplication of a listing (which works on the caller's
// list). Returned file objects and find_filesystem pointers are used without
// the lock; a pointer stays valid while its entry stays mounted (entries go
// only in unmount_all and on destruction).
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "filesystem/filesystem.h"

// Flag bits of mount_entry_t.
inline constexpr uint32_t mount_inactive = 1;  // skipped by every lookup (a disc out of the drive)
inline constexpr uint32_t mount_synthetic = 2; // parent folders of other mount points
inline constexpr uint32_t mount_read_only = 4; // no writes, creation, removal or rename

struct mount_entry_t {
    // A mount point longer than a drive root loses its trailing '\'.
    mount_entry_t(const qel::string_t& mount_point, std::unique_ptr<filesystem_base_t> filesystem,
                  uint32_t flags);

    // The path inside the file system when this entry covers the absolute
    // guest path. The mount point itself (empty inner path) counts only when
    // allowed; a drive root covers itself always.
    std::optional<qel::string_t> covers(const qel::string_t& path, bool mount_point_allowed) const;

    uint32_t flags = 0;
    qel::string_t mount_point;
    std::unique_ptr<filesystem_base_t> filesystem;
};

// One covering mount in the answer of resolve_all.
struct resolved_path_t {
    uint16_t filesystem_id = 0;
    qel::string_t path; // inside that file system
};

class filesystem_collection_t : public filesystem_base_t {
public:
    filesystem_collection_t();
    ~filesystem_collection_t() override;
    static std::unique_ptr<filesystem_collection_t> create();

    // --- Mounting --------------------------------------------------------------

    // Mounts at the end (before the synthetic entries) or at the front and
    // returns the file system's id. The first mount also sets the current
    // directory.
    uint16_t mount(const qel::string_t& mount_point, std::unique_ptr<filesystem_base_t> filesystem,
                   uint32_t flags, bool at_end = true);
    // Builds and mounts at the end the file system for a host location: "ram"
    // (an empty RAM file system), "remap" (a filesystem_remap_t over this table
    // with `text` as prefix), a host folder, or an image or archive file by its
    // extension (`text` is the path inside it; always read-only). 0xFFFF when
    // it is none of these. A loader's exception propagates and leaves the
    // table unchanged.
    uint16_t mount_host(const qel::string_t& mount_point, const std::filesystem::path& host,
                        const qel::string_t& text, uint32_t flags);
    // The step under mount, for callers that hold the lock across a sequence
    // (then call update_mount_parents).
    void insert_entry(size_t position, const qel::string_t& mount_point,
                      std::unique_ptr<filesystem_base_t> filesystem, uint32_t flags);
    // Rebuilds the synthetic entries that make the folders above each mount
    // point exist.
    void update_mount_parents();
    // Empties the table and the current directory.
    void unmount_all();

    // --- Lookups by file-system id -------------------------------------------------

    uint32_t mount_flags(uint16_t filesystem_id);
    // Sets or clears flag bits of the entry (a disc put in or taken out).
    void set_mount_flags(uint16_t filesystem_id, uint32_t set, uint32_t clear);
    qel::string_t mount_name(uint16_t filesystem_id);
    // Any thread: raised by every change of the entries (one mounted, flags
    // set or cleared, the table emptied), so that another thread notices a
    // disc swap by one load instead of walking the table again.
    uint32_t change_count() const { return changes.load(std::memory_order_acquire); }
    filesystem_base_t* find_filesystem(uint16_t filesystem_id);

    // --- Paths -------------------------------------------------------------------------

    // Makes the current directory the path made absolute against it; nothing
    // checks that the folder exists. ".." stops at the drive root.
    void change_directory(const qel::string_t& path);
    qel::string_t current_directory();
    // Bit n for drive 'A' + n when an active entry is mounted on it.
    uint32_t drive_mask();
    // Every non-synthetic entry covering the absolute path, in table order.
    std::vector<resolved_path_t> resolve_all(const qel::string_t& path, bool include_inactive);
    // The host location of a guest path, through the first mount that has it:
    // a host folder's file (matched without regard to case), else the file
    // system's name when name_when_not_host; empty when no mount has it.
    std::filesystem::path host_path(const qel::string_t& path, bool name_when_not_host);

    // --- File operations -------------------------------------------------------------

    const char* name() override { return "Collection"; }
    bool exists(const qel::string_t& path) override;
    std::unique_ptr<qel::file_interface_t> open(const qel::string_t& path, int mode) override;
    bool remove(const qel::string_t& path) override;
    bool rename(const qel::string_t& new_path, const qel::string_t& existing_path) override;
    // Merged: a name listed by an earlier mount is not listed again.
    void enumerate(const qel::string_t& pattern, std::vector<filesystem_entry_t>& list,
                   bool dos_names) override;
    bool is_directory(const qel::string_t& path) override;
    bool create_directory(const qel::string_t& path) override;
    bool remove_directory(const qel::string_t& path) override;
    // Every covering mount's listing, duplicates kept.
    void enumerate_mounts(const qel::string_t& pattern, std::vector<filesystem_entry_t>& list,
                          bool dos_names);

    // Entries in lookup order, synthetic ones last. Read or change them only
    // with `lock` held.
    std::vector<mount_entry_t> mounts;
    std::recursive_mutex lock;

private:
    struct prepared_t {
        std::optional<uint16_t> filesystem_id; // from a "<n>" prefix
        qel::string_t path;                    // absolute guest path
    };
    prepared_t prepare(const qel::string_t& path);
    // The covering walk: under the lock, calls `act` (entry, inner path) for
    // each entry covering the path that the id prefix and the skip flags let
    // through, front to back, until it returns true. Returns whether it did.
    template <typename F>
    bool walk(const qel::string_t& path, uint32_t skip_flags, bool mount_point_allowed, F&& act);
    std::unique_ptr<qel::file_interface_t> open_walk(const qel::string_t& path, int mode,
                                                     uint32_t skip_flags);
    bool copy_up(const qel::string_t& path);

    qel::string_t current; // guarded by `lock`
    std::atomic<uint32_t> changes{0};
};
