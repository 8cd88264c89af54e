// A host folder as a guest file system.
//
// The host's names are case-sensitive UTF-8; the guest's are not. Every guest
// path is matched one folder at a time against the names the host folder
// really holds, so GAMES\SETUP.EXE reaches the host's Games/Setup.exe.
//
// Containment: no guest path resolves outside the folder. Components "." and
// "..", and components holding '/' or NUL, are refused outright; a write
// (open for writing, create, remove, rename, folder changes) is refused when a
// symbolic link on its way points outside the folder or nowhere. Reads follow
// links, so a game folder may link to data kept elsewhere.
#pragma once

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "filesystem/filesystem.h"

// Map order for guest names and paths: the path comparison.
struct path_less_t {
    bool operator()(const qel::string_t& a, const qel::string_t& b) const {
        return qel::compare_nocase_n(a.c_str(), b.c_str(), 10000) < 0;
    }
};

// One host folder in the directory cache.
struct diskpath_directory_t {
    std::filesystem::path host;
    // Normalized guest name -> the host names it stands for, byte order. More
    // than one when the host holds names that differ only in case.
    std::map<qel::string_t, std::vector<std::string>, path_less_t> children;
    bool listed = false;            // children hold the host listing
    struct timespec listed_time {}; // the folder's last change when it was listed
};

class filesystem_diskpath_t : public filesystem_base_t {
public:
    // Does not check that the folder exists.
    explicit filesystem_diskpath_t(std::filesystem::path root);
    ~filesystem_diskpath_t() override;

    // The host path of a path inside the file system, matched against the host
    // listing without regard to case; a name the host does not hold keeps the
    // case the guest wrote. Empty when the path is refused (see above).
    // Where the host holds several names that differ only in case, the one
    // written exactly as the guest wrote it wins, else the first in byte order.
    std::filesystem::path host_path(const qel::string_t& path);

    const char* name() override { return name_text.c_str(); }
    bool exists(const qel::string_t& path) override;
    std::unique_ptr<qel::file_interface_t> open(const qel::string_t& path, int mode) override;
    bool remove(const qel::string_t& path) override;
    bool rename(const qel::string_t& new_path, const qel::string_t& existing_path) override;
    void enumerate(const qel::string_t& pattern, std::vector<filesystem_entry_t>& list,
                   bool dos_names) override;
    bool is_directory(const qel::string_t& path) override;
    bool create_directory(const qel::string_t& path) override;
    bool remove_directory(const qel::string_t& path) override { return remove(path); }

    qel::string_t name_text;
    std::filesystem::path root;
    // Guest folder path (empty: the root) -> its cached host folder. Folders a
    // remove or rename took away are forgotten; a folder is listed again when
    // a name is missing from it and the host reports it changed.
    std::map<qel::string_t, diskpath_directory_t, path_less_t> directories;

private:
    // The host names of each component, or false when the path is refused.
    bool resolve(const qel::string_t& path, std::vector<std::string>& host_names);
    std::filesystem::path join(const std::vector<std::string>& host_names) const;
    // The host path a write at `path` goes to (never the root itself), or
    // empty when the path is refused or the write would leave the folder.
    std::filesystem::path write_target(const qel::string_t& path, bool follow_last);
    // Whether writing at root/host_names stays inside the folder: no symbolic
    // link on the way (the last one only when follow_last) leads outside or
    // nowhere.
    bool write_contained(const std::vector<std::string>& host_names, bool follow_last);
    void list_folder(diskpath_directory_t& record);
    // Whether the host folder changed since it was listed (or is gone).
    static bool folder_changed(const diskpath_directory_t& record);
    void forget(const qel::string_t& path);
};

// Moves a host file or folder, replacing a file at `to`. Across file systems
// (EXDEV) it copies and then removes the original; a failed copy removes what
// it wrote and leaves the original.
bool move_host_object(const std::filesystem::path& from, const std::filesystem::path& to);
