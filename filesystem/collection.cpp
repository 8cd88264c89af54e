/*
 * Keeps the mount table: an ordered vector of entries, each pairing a normalized guest mount point
 * with an owned file system and flag bits, and maps guest paths to paths inside those file
 * systems. Mounting inserts an entry under the recursive lock, raises the change counter and
 * rebuilds the synthetic parent-folder entries that sit at the end of the vector. Lookups by id
 * scan the same vector linearly. Path services strip an optional "<n>" prefix, make the path
 * absolute against the current directory, then ask each entry's covers for the inner path.
 */
#include "filesystem/collection.h"
#include "filesystem/collection_walk.h"

#include <cstdlib>
#include <cstring>

#include "filesystem/diskpath.h"
#include "filesystem/image_types.h"
#include "filesystem/ramfiles.h"
#include "filesystem/remap.h"
#include "qel/vpath.h"

// --- mount_entry_t -----------------------------------------------------------------

namespace {

// Only this form is folded by make_absolute in the constructor, so a mount point such as "GAMES"
// stays as given.
bool is_drive_root_form(const qel::string_t& path) {
    return path.size() >= 3 && path[1] == ':' && path[2] == '\\';
}

} // namespace

mount_entry_t::mount_entry_t(const qel::string_t& mount_point_in,
                             std::unique_ptr<filesystem_base_t> filesystem_in, uint32_t flags_in)
    : flags(flags_in), filesystem(std::move(filesystem_in)) {
    vpath_t point(mount_point_in);
    // A bare drive "C:" becomes the root "C:\", so it covers the drive just as "C:\" does.
    if (point.size() == 2 && point[1] == ':') point.push_back('\\');
    // Fold "." and ".." the way guest paths are folded, or the mount point
    // could never equal the start of one.
    if (is_drive_root_form(point)) point.make_absolute(qel::string_t());
    // Keeps a drive root's own '\' (size 3) but strips any others: "C:\GAMES\\" becomes
    // "C:\GAMES", which covers relies on when it tests the byte after the mount point.
    while (point.size() > 3 && point.back() == '\\')
        point.pop_back();
    mount_point = std::move(point);
}

std::optional<qel::string_t> mount_entry_t::covers(const qel::string_t& path,
                                                   bool mount_point_allowed) const {
    // strlen stops at an embedded NUL in the mount point. An empty mount point skips the prefix
    // test and covers any path that begins with '\'.
    size_t m = std::strlen(mount_point.c_str());
    if (m) {
        if (path.size() < m || qel::compare_nocase_n(path.c_str(), mount_point.c_str(), int32_t(m)) != 0)
            return std::nullopt;
    }
    // e is where the mount point's name ends: a drive root "C:\" gives 2, so its own '\' is the
    // separator tested below, while "C:\GAMES" gives 8.
    size_t e = (m && mount_point[m - 1] == '\\') ? m - 1 : m;
    size_t at = std::min(e, path.size());
    qel::string_t inner;
    // With "C:\GAMES", the path "C:\GAMES\DOOM.EXE" has '\' at 8 and yields "DOOM.EXE".
    // "C:\GAMESX" fails both tests. "C:\GAMES" itself yields "" only when mount_point_allowed. For
    // "C:\" and the path "C:\", the '\' at 2 yields "" in every case.
    if (at < path.size() && path[at] == '\\') {
        size_t from = std::min(e + 1, path.size());
        inner.assign(path.data() + from, path.size() - from);
    } else if (!(mount_point_allowed && e > 3 && path.size() == e)) {
        return std::nullopt;
    }
    // The inner path is normalized by vpath_t before any file system sees it.
    return qel::string_t(vpath_t(inner));
}

// --- construction and mounting ---------------------------------------------------------

filesystem_collection_t::filesystem_collection_t() = default;

// The resets run in the destructor body, so each file system is destroyed while lock, current and
// the vector are still alive.
filesystem_collection_t::~filesystem_collection_t() {
    // Front to back, each entry with its file system.
    for (mount_entry_t& entry : mounts)
        entry.filesystem.reset();
}

std::unique_ptr<filesystem_collection_t> filesystem_collection_t::create() {
    return std::make_unique<filesystem_collection_t>();
}

void filesystem_collection_t::insert_entry(size_t position, const qel::string_t& mount_point,
                                           std::unique_ptr<filesystem_base_t> filesystem, uint32_t flags) {
    std::lock_guard guard(lock);
    // Any position past the end appends, even after the synthetic entries; mount computes its own
    // position to avoid that.
    position = std::min(position, mounts.size());
    mounts.emplace(mounts.begin() + ptrdiff_t(position), mount_point, std::move(filesystem), flags);
    changes.fetch_add(1, std::memory_order_acq_rel);
}

uint16_t filesystem_collection_t::mount(const qel::string_t& mount_point,
                                        std::unique_ptr<filesystem_base_t> filesystem, uint32_t flags,
                                        bool at_end) {
    // Read before the unique_ptr is moved into the table.
    uint16_t mounted_id = filesystem->id;
    std::lock_guard guard(lock);
    size_t position = 0;
    if (at_end) {
        position = mounts.size();
        // Steps back over the trailing synthetic entries so a new ordinary mount still answers
        // before them.
        while (position > 0 && (mounts[position - 1].flags & mount_synthetic))
            position--;
    }
    insert_entry(position, mount_point, std::move(filesystem), flags);
    // current takes the mount point as passed, not the normalized form stored in the entry.
    if (current.empty()) current = mount_point;
    update_mount_parents();
    return mounted_id;
}

uint16_t filesystem_collection_t::mount_host(const qel::string_t& mount_point,
                                             const std::filesystem::path& host, const qel::string_t& text,
                                             uint32_t flags) {
    std::unique_ptr<filesystem_base_t> filesystem;
    const std::string narrow = host.string();
    std::error_code error;
    // These compare the whole host string, so they are checked before any host folder of that
    // name.
    if (narrow == "ram") {
        filesystem = std::make_unique<filesystem_ramfiles_t>("ram");
    } else if (narrow == "remap") {
        filesystem = std::make_unique<filesystem_remap_t>(this, text);
    } else if (std::filesystem::is_directory(host, error)) {
        filesystem = std::make_unique<filesystem_diskpath_t>(host);
    } else {
        filesystem = make_image_filesystem(image_extension(host), host, text);
        if (!filesystem) return 0xFFFF;
        flags |= mount_read_only;
    }
    return mount(mount_point, std::move(filesystem), flags, true);
}

void filesystem_collection_t::update_mount_parents() {
    std::lock_guard guard(lock);
    // Synthetic entries are only ever appended after the ordinary ones, so popping from the back
    // removes them all before rebuilding.
    while (!mounts.empty() && (mounts.back().flags & mount_synthetic))
        mounts.pop_back();
    const size_t ordinary = mounts.size();
    for (size_t i = 0; i < ordinary; i++) {
        const qel::string_t point = mounts[i].mount_point;
        // After the constructor only a drive root ends in '\', and a root needs no parent folders.
        if (point.empty() || point.back() == '\\') continue;
        // From "C:\GAMES\DOOM" the root is "C:\". "GAMES\DOOM" is added as a folder, then
        // rest.directory() of it, and so on while that shortens the path.
        vpath_t root(qel::string_t(point.substr(0, 3)));
        auto parents = std::make_unique<filesystem_ramfiles_t>(root.c_str());
        vpath_t rest(qel::string_t(point.substr(3)));
        while (!rest.empty()) {
            parents->add_file(rest, attribute_directory, current_time(), nullptr, 0);
            // A drive-like "X:\\" inside a malformed mount point is its own
            // folder: stop there instead of adding it for ever.
            vpath_t up = rest.directory();
            if (up.size() >= rest.size()) break;
            rest = std::move(up);
        }
        // Each mount point gets its own read-only entry on its drive root. That entry answers only
        // after every ordinary mount, and it does not raise changes.
        mounts.emplace_back(root, std::move(parents), mount_synthetic | mount_read_only);
    }
}

void filesystem_collection_t::unmount_all() {
    std::lock_guard guard(lock);
    current.clear();
    for (mount_entry_t& entry : mounts)
        entry.filesystem.reset();
    mounts.clear();
    changes.fetch_add(1, std::memory_order_acq_rel);
}

// --- lookups by id ------------------------------------------------------------------

uint32_t filesystem_collection_t::mount_flags(uint16_t filesystem_id) {
    std::lock_guard guard(lock);
    for (const mount_entry_t& entry : mounts)
        if (entry.filesystem->id == filesystem_id) return entry.flags;
    // Zero both when the id is absent and when the entry has no flags set.
    return 0;
}

void filesystem_collection_t::set_mount_flags(uint16_t filesystem_id, uint32_t set, uint32_t clear) {
    std::lock_guard guard(lock);
    for (mount_entry_t& entry : mounts)
        if (entry.filesystem->id == filesystem_id) {
            const uint32_t flags = (entry.flags & ~clear) | set;
            // An unchanged result leaves changes alone, so change_count readers see no change.
            // Only the first entry with the id is touched.
            if (flags == entry.flags) return;
            entry.flags = flags;
            changes.fetch_add(1, std::memory_order_acq_rel);
            return;
        }
}

qel::string_t filesystem_collection_t::mount_name(uint16_t filesystem_id) {
    std::lock_guard guard(lock);
    for (const mount_entry_t& entry : mounts)
        if (entry.filesystem->id == filesystem_id) return entry.filesystem->name();
    return {};
}

filesystem_base_t* filesystem_collection_t::find_filesystem(uint16_t filesystem_id) {
    std::lock_guard guard(lock);
    for (const mount_entry_t& entry : mounts)
        if (entry.filesystem->id == filesystem_id) return entry.filesystem.get();
    return nullptr;
}

// --- paths ------------------------------------------------------------------------------

void filesystem_collection_t::change_directory(const qel::string_t& path) {
    std::lock_guard guard(lock);
    vpath_t target(path);
    target.make_absolute(current);
    current = std::move(target);
}

qel::string_t filesystem_collection_t::current_directory() {
    std::lock_guard guard(lock);
    return current;
}

uint32_t filesystem_collection_t::drive_mask() {
    std::lock_guard guard(lock);
    uint32_t mask = 0;
    for (const mount_entry_t& entry : mounts)
        if (!(entry.flags & mount_inactive) && !entry.mount_point.empty())
            mask |= 1u << ((uint32_t(uint8_t(entry.mount_point[0])) - 'A') & 31);
    return mask;
}

std::vector<resolved_path_t> filesystem_collection_t::resolve_all(const qel::string_t& path,
                                                                  bool include_inactive) {
    std::lock_guard guard(lock);
    std::vector<resolved_path_t> found;
    for (const mount_entry_t& entry : mounts) {
        if (entry.flags & mount_synthetic) continue;
        if ((entry.flags & mount_inactive) && !include_inactive) continue;
        // The path is used as given: no "<n>" prefix is stripped and it is not made absolute,
        // unlike in walk.
        if (auto inner = entry.covers(path, true)) found.push_back({entry.filesystem->id, std::move(*inner)});
    }
    return found;
}

filesystem_collection_t::prepared_t filesystem_collection_t::prepare(const qel::string_t& path) {
    prepared_t prepared;
    qel::string_t text = path;
    // Only '<' followed by a digit counts as a prefix. strtol reads the digits and the cast keeps
    // 16 bits, so "<3>C:\X" gives id 3 and path "C:\X". Without '>' the id is still set and the
    // whole text, prefix included, stays the path.
    if (text.size() >= 2 && text[0] == '<' && text[1] >= '0' && text[1] <= '9') {
        prepared.filesystem_id = uint16_t(std::strtol(text.c_str() + 1, nullptr, 10));
        size_t close = text.find('>');
        if (close != qel::string_t::npos)
            text = qel::string_t(text.data() + close + 1, text.size() - close - 1);
    }
    vpath_t absolute(text);
    // current_directory takes the lock itself, because walk calls prepare before locking.
    absolute.make_absolute(current_directory());
    prepared.path = std::move(absolute);
    return prepared;
}

std::filesystem::path filesystem_collection_t::host_path(const qel::string_t& path, bool name_when_not_host) {
    std::filesystem::path result;
    walk(path, 0, true, [&](mount_entry_t& entry, const qel::string_t& inner) {
        // A mount point itself (empty inner) always matches. Otherwise a mount lacking the file is
        // passed over.
        if (!inner.empty() && !entry.filesystem->exists(inner)) return false;
        if (auto* folder = dynamic_cast<filesystem_diskpath_t*>(entry.filesystem.get()))
            result = folder->host_path(inner);
        else if (name_when_not_host)
            result = entry.filesystem->name();
        // Returns true even when result stayed empty, so a non-host mount that has the file ends
        // the search and later host folders are not asked.
        return true;
    });
    return result;
}
