#include "filesystem/diskpath.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

#include "qel/vpath.h"

namespace fs = std::filesystem;

namespace {

// The components of a path inside the file system, or false when one of them
// could step out of the folder on the host: "." and "..", and anything with
// '/' (a host separator, or a whole absolute host path) or NUL in it. Empty
// components (doubled or leading separators) are dropped.
bool split_components(const qel::string_t& path, std::vector<qel::string_t>& out) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == qel::string_t::npos) end = path.size();
        qel::string_t part(path.data() + start, end - start);
        if (!part.empty()) {
            if (part == "." || part == ".." || part.find('/') != qel::string_t::npos ||
                part.find('\0') != qel::string_t::npos)
                return false;
            out.push_back(std::move(part));
        }
        start = end + 1;
    }
    return true;
}

// The listing key of a host name, or empty when the guest could not name it
// as one component (a '\' in it, or nothing left after normalizing).
qel::string_t guest_key(const std::string& host_name) {
    if (host_name.find('\\') != std::string::npos) return {};
    vpath_t key(host_name);
    if (key == "." || key == "..") return {};
    return std::move(key);
}

bool is_inside(const fs::path& candidate, const fs::path& folder) {
    auto [end_folder, end_candidate] =
        std::mismatch(folder.begin(), folder.end(), candidate.begin(), candidate.end());
    return end_folder == folder.end();
}

// Seconds since 1970 truncated toward zero, low 32 bits.
uint32_t host_seconds(const struct timespec& t) {
    int64_t seconds = int64_t(t.tv_sec);
    if (seconds < 0 && t.tv_nsec > 0) seconds++;
    return uint32_t(uint64_t(seconds));
}

} // namespace

filesystem_diskpath_t::filesystem_diskpath_t(fs::path root_in)
    : name_text(root_in.string()), root(std::move(root_in)) {
    directories[qel::string_t()].host = root;
}

filesystem_diskpath_t::~filesystem_diskpath_t() = default;

bool filesystem_diskpath_t::resolve(const qel::string_t& path, std::vector<std::string>& host_names) {
    std::vector<qel::string_t> parts;
    if (!split_components(path, parts)) return false;
    host_names.clear();
    qel::string_t folder; // guest path of the folder being looked in
    fs::path host = root; // and its host path
    for (size_t i = 0; i < parts.size(); i++) {
        diskpath_directory_t& record = directories[folder];
        // The folder's host name may change between calls (the host gained a
        // folder under another case, say); its listing goes with it.
        if (record.host != host) {
            record.host = host;
            record.listed = false;
        }
        const qel::string_t& part = parts[i];
        if (!record.listed) list_folder(record);
        auto found = record.children.find(part);
        if (found == record.children.end() && record.listed && folder_changed(record)) {
            // The host folder changed since it was listed: a name it gained
            // since may be spelled in another case than the guest's.
            list_folder(record);
            found = record.children.find(part);
        }
        if (found == record.children.end()) {
            // Not on the host: the name as the guest wrote it, which is where
            // a file created under it will be.
            host_names.push_back(part);
        } else {
            const std::vector<std::string>& names = found->second;
            auto exact = std::find(names.begin(), names.end(), part);
            host_names.push_back(exact != names.end() ? *exact : names.front());
        }
        folder = vpath_t::combine(folder, part);
        host /= host_names.back();
    }
    return true;
}

fs::path filesystem_diskpath_t::join(const std::vector<std::string>& host_names) const {
    fs::path result = root;
    for (const std::string& name : host_names)
        result /= name;
    return result;
}

fs::path filesystem_diskpath_t::host_path(const qel::string_t& path) {
    std::vector<std::string> names;
    if (!resolve(path, names)) return {};
    return join(names);
}

fs::path filesystem_diskpath_t::write_target(const qel::string_t& path, bool follow_last) {
    std::vector<std::string> names;
    if (!resolve(path, names) || names.empty() || !write_contained(names, follow_last)) return {};
    return join(names);
}

bool filesystem_diskpath_t::write_contained(const std::vector<std::string>& host_names, bool follow_last) {
    std::error_code error;
    fs::path folder = fs::canonical(root, error);
    if (error) return false;
    fs::path at = folder;
    for (size_t i = 0; i < host_names.size(); i++) {
        fs::path next = at / host_names[i];
        fs::file_status status = fs::symlink_status(next, error);
        if (status.type() == fs::file_type::not_found) return true; // the rest is made fresh below `at`
        if (error) return false;
        if (status.type() == fs::file_type::symlink && (follow_last || i + 1 < host_names.size())) {
            // A link that leads nowhere would have its target created wherever
            // it points; one that leads out would write there.
            fs::path target = fs::canonical(next, error);
            if (error || !is_inside(target, folder)) return false;
            next = target;
        }
        at = next;
    }
    return true;
}

void filesystem_diskpath_t::list_folder(diskpath_directory_t& record) {
    record.children.clear();
    record.listed = false;
    struct stat st;
    if (::stat(record.host.c_str(), &st) != 0) return;
    std::error_code error;
    fs::directory_iterator it(record.host, error), end;
    if (error) return;
    record.listed = true;
    record.listed_time = st.st_mtim;
    for (; it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        qel::string_t key = guest_key(name);
        if (!key.empty()) record.children[key].push_back(std::move(name));
        if (error) break;
    }
    for (auto& [key, names] : record.children)
        std::sort(names.begin(), names.end());
}

bool filesystem_diskpath_t::folder_changed(const diskpath_directory_t& record) {
    struct stat st;
    if (::stat(record.host.c_str(), &st) != 0) return true;
    return st.st_mtim.tv_sec != record.listed_time.tv_sec || st.st_mtim.tv_nsec != record.listed_time.tv_nsec;
}

void filesystem_diskpath_t::forget(const qel::string_t& path) {
    qel::string_t below = path + "\\";
    for (auto it = directories.begin(); it != directories.end();) {
        bool under = !path.empty() &&
                     (same_path(it->first, path) ||
                      qel::compare_nocase_n(it->first.c_str(), below.c_str(), int32_t(below.size())) == 0);
        it = under ? directories.erase(it) : std::next(it);
    }
}

bool filesystem_diskpath_t::exists(const qel::string_t& path) {
    fs::path host = host_path(path);
    if (host.empty()) return false;
    std::error_code error;
    return fs::exists(fs::status(host, error));
}

bool filesystem_diskpath_t::is_directory(const qel::string_t& path) {
    fs::path host = host_path(path);
    if (host.empty()) return false;
    std::error_code error;
    return fs::is_directory(fs::status(host, error));
}

std::unique_ptr<qel::file_interface_t> filesystem_diskpath_t::open(const qel::string_t& path, int mode) {
    fs::path host = mode == open_read ? host_path(path) : write_target(path, true);
    if (host.empty() || host == root) return nullptr;
    if (mode == open_create) {
        std::error_code error;
        if (!fs::exists(fs::status(host.parent_path(), error)))
            fs::create_directories(host.parent_path(), error);
    }
    auto file = std::make_unique<qel::file_t>(host.string(), mode);
    if (!file->is_open()) return nullptr;
    return file;
}

bool filesystem_diskpath_t::remove(const qel::string_t& path) {
    fs::path host = write_target(path, false);
    if (host.empty()) return false;
    std::error_code error;
    if (!fs::remove(host, error) || error) return false;
    forget(path);
    return true;
}

bool filesystem_diskpath_t::rename(const qel::string_t& new_path, const qel::string_t& existing_path) {
    fs::path from = write_target(existing_path, false);
    fs::path to = write_target(new_path, false);
    if (from.empty() || to.empty() || !move_host_object(from, to)) return false;
    forget(existing_path);
    forget(new_path);
    return true;
}

bool filesystem_diskpath_t::create_directory(const qel::string_t& path) {
    fs::path host = write_target(path, false);
    if (host.empty()) return false;
    std::error_code error;
    return fs::create_directories(host, error) && !error;
}

void filesystem_diskpath_t::enumerate(const qel::string_t& pattern_text,
                                      std::vector<filesystem_entry_t>& list, bool dos_names) {
    vpath_t pattern(pattern_text);
    fs::path folder = host_path(pattern.directory());
    if (folder.empty()) return; // refused
    vpath_t name_pattern = pattern.filename();

    std::error_code error;
    fs::directory_iterator it(folder, error), end;
    if (error) return;
    for (; it != end; it.increment(error)) {
        std::string host_name = it->path().filename().string();
        qel::string_t key = guest_key(host_name);
        if (!key.empty()) {
            vpath_t name(key);
            if (dos_names ? name.matches_pattern_83(name_pattern) : name.matches_pattern(name_pattern)) {
                filesystem_entry_t record;
                struct stat st;
                if (::stat(it->path().c_str(), &st) == 0) {
                    bool folder_entry = S_ISDIR(st.st_mode);
                    record.size = folder_entry ? 0 : uint32_t(uint64_t(st.st_size));
                    record.time = host_seconds(st.st_mtim);
                    record.attributes =
                        folder_entry ? attribute_directory | attribute_archive : attribute_archive;
                } else {
                    record.size = 0xFFFFFFFF;
                    record.attributes = attribute_archive;
                }
                record.filesystem_id = id;
                record.name = std::move(name);
                list.push_back(std::move(record));
            }
        }
        if (error) break;
    }
}

bool move_host_object(const fs::path& from, const fs::path& to) {
    std::error_code error;
    fs::rename(from, to, error);
    if (!error) return true;
    if (error.value() != EXDEV) return false;

    // Another host file system: copy, then remove the original. A file is
    // copied under a temporary name beside its destination and renamed into
    // place, so a failed copy never leaves half a file or costs the file that
    // was there; a folder is only moved to a name that is free.
    fs::file_status status = fs::symlink_status(from, error);
    if (error) return false;
    fs::path made;
    if (fs::is_directory(status)) {
        if (fs::exists(fs::symlink_status(to, error))) return false;
        made = to;
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    } else {
        made = to.parent_path() / (".move-" + to.filename().string());
        if (fs::is_symlink(status))
            fs::copy_symlink(from, made, error);
        else
            fs::copy_file(from, made, fs::copy_options::overwrite_existing, error);
        if (!error) fs::rename(made, to, error);
    }
    if (error) {
        std::error_code ignored;
        fs::remove_all(made, ignored);
        return false;
    }
    fs::remove_all(from, error);
    return !error;
}
