/*
 * Reads a ZIP archive once, builds a sorted index of member paths plus implied folders, and serves
 * every lookup from that index. Both constructors set `file` and `archive` before index_entries,
 * because the index holds pointers into the archive's entry list. open decompresses a member on
 * demand and shares the bytes with the returned file; they may also be kept in a cache bounded by
 * cache_limit. Nodes live in a std::map, whose element addresses stay fixed, so cache_order can
 * hold raw node pointers. cache_total always equals the sizes of the nodes listed in cache_order.
 */
#include "filesystem/zip_archive_fs.h"

#include <set>

#include "filesystem/fat_image.h"
#include "qel/vpath.h"

namespace {

// A read-only file over a member's bytes. It shares ownership of them, so
// they stay valid while the file is open even after the cache let them go.
class zip_member_file_t : public qel::ram_file_t {
public:
    // An empty member gets a null pointer and length 0. The base is built before `owned` takes
    // bytes_in, so bytes_in is still valid there.
    explicit zip_member_file_t(std::shared_ptr<const std::vector<uint8_t>> bytes_in)
        : qel::ram_file_t(bytes_in->empty() ? nullptr : bytes_in->data(), bytes_in->size()),
          owned(std::move(bytes_in)) {}

private:
    std::shared_ptr<const std::vector<uint8_t>> owned;
};

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

} // namespace

bool path_less_t::operator()(const qel::string_t& a, const qel::string_t& b) const {
    // Comparison stops after 10,000 characters. For example, "a" against "ab": n is 1, the
    // characters agree, and the shorter one orders first.
    const size_t n = std::min<size_t>(std::min(a.size(), b.size()), 10000);
    for (size_t i = 0; i < n; i++) {
        const uint8_t x = qel::path_char_table[uint8_t(a[i])];
        const uint8_t y = qel::path_char_table[uint8_t(b[i])];
        if (x != y) return x < y;
    }
    // When n reaches 10,000, the result is false in both directions, so paths that agree that far
    // count as one key whatever their lengths.
    return n < 10000 && a.size() < b.size();
}

filesystem_zip_t::filesystem_zip_t(const std::filesystem::path& host, const qel::string_t& subpath)
    : name_text(host.string()) {
    // The host file is checked before it is stored, so a missing file throws before any archive
    // object exists.
    auto host_file = std::make_unique<qel::input_file_t>(name_text);
    if (!host_file->is_open()) throw qel::file_error_t("File '%s' not found", name_text.c_str());
    file = std::move(host_file);
    // `archive` is declared after `file` and so is destroyed first, while the file it reads from
    // still exists.
    archive = std::make_unique<qel::zip_archive_t>(*file);
    index_entries(subpath);
}

filesystem_zip_t::filesystem_zip_t(std::unique_ptr<qel::file_interface_t> file_in, const char* name,
                                   const qel::string_t& subpath)
    : file(std::move(file_in)), name_text(name ? name : "") {
    archive = std::make_unique<qel::zip_archive_t>(*file);
    index_entries(subpath);
}

filesystem_zip_t::~filesystem_zip_t() = default;

// Worked example: "C:/GAME/./DATA.BIN" drops "C:", then skips the empty and "." components, giving
// "GAME\DATA.BIN". By contrast, "a/../b" gives empty text.
qel::string_t filesystem_zip_t::member_path(const qel::string_t& name) {
    size_t start = 0;
    // A drive ("C:") names a place outside the archive: dropped, as are the
    // leading separators that would make the path absolute.
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        start = 2;
    qel::string_t path;
    while (start < name.size()) {
        size_t end = start;
        while (end < name.size() && !is_separator(name[end]))
            end++;
        const qel::string_t component(name.substr(int32_t(start), int32_t(end - start)));
        start = end + 1;
        if (component.empty() || component == ".") continue;
        // "..", and the forms a DOS or Windows path treats as it ("...",
        // ".. "), would climb out of the archive's root: the member is refused.
        if (component.find_first_not_of(". ") == std::string::npos) return {};
        if (!path.empty()) path.push_back('\\');
        path += component;
    }
    return vpath_t(path);
}

void filesystem_zip_t::index_entries(const qel::string_t& subpath) {
    const qel::string_t prefix = subpath_prefix(subpath);
    // This is the stamp enumerate gives to implied folders.
    time = current_time();
    std::set<qel::string_t, path_less_t> directories;
    for (const qel::zip_entry_t& entry : archive->entries()) {
        const qel::string_t path = member_path(entry.name);
        if (path.empty()) continue;
        // A folder record ("DIR/") is under the prefix "DIR\" itself.
        const bool folder_record = !entry.name.empty() && is_separator(entry.name.back());
        // With the prefix "DIR\", the record "DIR/" is tested as "DIR\" and kept, while a member
        // "DIRX" is skipped.
        if (!prefix.empty() && !path_starts_with(folder_record ? qel::string_t(path + "\\") : path, prefix))
            continue;
        zip_node_t node;
        node.member = &entry;
        index.emplace(path, std::move(node)); // an earlier member with that path keeps it
        vpath_t directory = vpath_t(path).directory();
        // Only the member's immediate folder is collected here; the loop below walks up from it to
        // the root.
        if (!directory.empty()) directories.insert(directory);
    }
    // Implied folders are added after all members. Since emplace never overwrites, a real folder
    // record keeps its own node. For example, "A\B\C.TXT" adds "A\B" and "A".
    for (const qel::string_t& directory : directories)
        for (vpath_t d(directory); !d.empty(); d = d.directory())
            index.emplace(d, zip_node_t{});
}

bool filesystem_zip_t::exists(const qel::string_t& path) {
    return index.find(path) != index.end();
}

bool filesystem_zip_t::is_directory(const qel::string_t& path) {
    auto it = index.find(path);
    if (it == index.end()) return false;
    const qel::zip_entry_t* member = it->second.member;
    // A path is a folder when it is implied (no member) or when its member carries the directory
    // attribute.
    return !member || (member->external_attributes & attribute_directory);
}

std::unique_ptr<qel::file_interface_t> filesystem_zip_t::open(const qel::string_t& path, int mode) {
    // open_create and any other mode are refused.
    if (mode != open_read && mode != open_read_write) return nullptr;
    auto it = index.find(path);
    if (it == index.end()) return nullptr;
    zip_node_t& node = it->second;
    if (!node.member || (node.member->external_attributes & attribute_directory)) return nullptr;

    // The bytes come from one of three sources, in this order: the cache, bytes still held by an
    // open file through the weak link, or a fresh decompression.
    std::shared_ptr<const std::vector<uint8_t>> bytes = node.cache;
    if (bytes) {
        // Opened again: now the most recent.
        cache_order.remove(&node);
        cache_order.push_back(&node);
    } else {
        bytes = node.open_bytes.lock();
        if (!bytes) {
            // If read_entry throws, nothing is stored and the cache is unchanged.
            bytes = std::make_shared<const std::vector<uint8_t>>(archive->read_entry(*node.member));
            node.open_bytes = bytes;
        }
        // Empty members are never cached. This branch runs only when node.cache is null, so a node
        // never appears twice in cache_order.
        if (!bytes->empty()) keep_in_cache(node, bytes);
    }
    return std::make_unique<zip_member_file_t>(std::move(bytes));
}

void filesystem_zip_t::keep_in_cache(zip_node_t& node, std::shared_ptr<const std::vector<uint8_t>> bytes) {
    // A member larger than the whole bound is never kept: its bytes live
    // only as long as the files opened on it.
    if (bytes->size() > cache_limit) return;
    // Example: with a 64 MiB bound, 60 MiB cached and a new 10 MiB member, the total is 70 MiB,
    // and the oldest nodes are dropped until it is 64 MiB or less.
    cache_total += bytes->size();
    node.cache = std::move(bytes);
    cache_order.push_back(&node);
    trim_cache();
}

void filesystem_zip_t::trim_cache() {
    while (cache_total > cache_limit && !cache_order.empty()) {
        zip_node_t* oldest = cache_order.front();
        cache_order.pop_front();
        // This subtracts exactly what keep_in_cache added for that node.
        cache_total -= oldest->cache->size();
        // Only the cache's reference is dropped. Open files keep theirs, and open_bytes can still
        // find the bytes while they do.
        oldest->cache.reset();
    }
}

void filesystem_zip_t::set_cache_limit(uint64_t bytes) {
    // A bound of 0 empties the cache at once.
    cache_limit = bytes;
    trim_cache();
}

void filesystem_zip_t::enumerate(const qel::string_t& pattern_text, std::vector<filesystem_entry_t>& list,
                                 bool dos_names) {
    const vpath_t pattern(pattern_text);
    // Iteration follows path_less_t order and includes implied folders.
    for (const auto& [text, node] : index) {
        const vpath_t path(text);
        if (!(dos_names ? path.matches_pattern_83(pattern) : path.matches_pattern(pattern))) continue;
        filesystem_entry_t record;
        if (node.member) {
            record.size = node.member->uncompressed_size;
            // The high half of dos_time_date is passed first and the low half second.
            record.time = dos_date_time_to_seconds(uint16_t(node.member->dos_time_date >> 16),
                                                   uint16_t(node.member->dos_time_date));
            // Only the low byte of the external attributes is kept.
            record.attributes = uint8_t(node.member->external_attributes);
        } else {
            record.time = time;
            record.attributes = attribute_directory;
        }
        record.filesystem_id = id;
        record.name = path.filename();
        list.push_back(std::move(record));
    }
}
