#include "filesystem/fat_image.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "qel/vpath.h"

namespace {

constexpr uint32_t sector_size = 512;
constexpr uint32_t directory_entry_size = 32;
constexpr uint16_t end_of_chain = 0xFF8; // this FAT value and every one above ends a chain

filesys_exception_t damaged() {
    return filesys_exception_t("Damaged or corrupt image file");
}

// Blanks and line ends that pad the name and extension fields.
constexpr const char* name_padding = " \r\n\t";

// The name of a directory entry: the 8-byte name and the 3-byte extension,
// trimmed, joined by '.', and trimmed of blanks and dots at both ends, so the
// "." and ".." entries give an empty name.
qel::string_t entry_name(const safe_buffer_t& entry) {
    qel::string_t name;
    for (int i = 0; i < 8; i++)
        name.push_back(char(entry.read_u8(i)));
    name.trim(name_padding);
    name.push_back('.');
    for (int i = 8; i < 11; i++)
        name.push_back(char(entry.read_u8(i)));
    name.trim(" .");
    return name;
}

} // namespace

// The regions of one image and the bookkeeping that keeps its walk finite.
struct filesystem_img_t::layout_t {
    safe_buffer_t fat;          // the first FAT copy
    safe_buffer_t data;         // whole clusters only, cluster 2 first
    uint32_t cluster_size = 0;  // bytes; up to 128 sectors, so it needs more than 16 bits
    uint32_t cluster_count = 0; // clusters in `data`
    // Clusters already read as part of some directory. A directory reached
    // twice (a link back to itself, an ancestor or a sibling) would repeat
    // the walk without end, so a second visit marks the image as damaged.
    std::vector<bool> directory_clusters;
    // Bytes still allowed for file contents: a consistent disk cannot hold
    // more file bytes than its data area, so sizes claimed beyond that are
    // refused before anything is allocated.
    uint64_t file_budget = 0;
    // Per cluster, the number of the last file chain that passed it: a file
    // chain that meets its own number again runs in a circle.
    std::vector<uint32_t> chain_mark;
    uint32_t chain_number = 0;

    // The bytes of cluster n; clusters 0 and 1 and those past the data area
    // do not exist.
    safe_buffer_t cluster(uint32_t n) const {
        if (n < 2 || n - 2 >= cluster_count) throw damaged();
        return data.subset(uint64_t(n - 2) * cluster_size, cluster_size);
    }

    // Concatenates a directory's cluster chain.
    std::vector<uint8_t> directory_bytes(uint32_t first) {
        std::vector<uint8_t> bytes;
        for (uint32_t n = first; n < end_of_chain; n = next_cluster(fat, n)) {
            safe_buffer_t view = cluster(n);
            if (directory_clusters[n - 2]) throw damaged();
            directory_clusters[n - 2] = true;
            bytes.insert(bytes.end(), view.data, view.data + view.size());
        }
        return bytes;
    }
};

filesystem_img_t::filesystem_img_t(const std::filesystem::path& host, const qel::string_t& subpath)
    : filesystem_ramfiles_t(host.string().c_str()) {
    file_buffer_t image;
    image.load(name_text);
    load(image.bytes, subpath);
}

filesystem_img_t::filesystem_img_t(const std::vector<uint8_t>& image, const char* name,
                                   const qel::string_t& subpath)
    : filesystem_ramfiles_t(name) {
    load(image, subpath);
}

filesystem_img_t::~filesystem_img_t() = default;

uint16_t filesystem_img_t::next_cluster(const safe_buffer_t& fat, uint32_t cluster) {
    const uint64_t offset = uint64_t(cluster / 2) * 3;
    if (cluster % 2 == 0) return uint16_t(fat.read_u8(offset) | (fat.read_u8(offset + 1) & 0x0F) << 8);
    return uint16_t(fat.read_u8(offset + 1) >> 4 | fat.read_u8(offset + 2) << 4);
}

void filesystem_img_t::load(const std::vector<uint8_t>& bytes, const qel::string_t& subpath) {
    try {
        safe_buffer_t image(bytes);
        if (image.size() < sector_size) throw damaged();
        const uint16_t bytes_per_sector = image.read_u16le(11);
        if (bytes_per_sector != sector_size)
            throw filesys_exception_t("Unexpected bytes per sector of %d", int(bytes_per_sector));
        const uint32_t sectors_per_cluster = image.read_u8(13);
        const uint64_t reserved = image.read_u16le(14);
        const uint64_t fat_count = image.read_u8(16);
        const uint64_t root_entries = image.read_u16le(17);
        const uint64_t sectors_per_fat = image.read_u16le(22);
        // Without sectors in a cluster there is no cluster to address.
        if (sectors_per_cluster == 0) throw damaged();

        layout_t layout;
        layout.fat = image.subset(reserved * sector_size, sectors_per_fat * sector_size);
        const uint64_t root_start = (reserved + fat_count * sectors_per_fat) * sector_size;
        const uint64_t root_length = root_entries * directory_entry_size;
        safe_buffer_t root = image.subset(root_start, root_length);
        const uint64_t data_start = (root_start + root_length + sector_size - 1) / sector_size * sector_size;
        if (data_start > image.size()) throw damaged();
        layout.cluster_size = sectors_per_cluster * sector_size;
        layout.cluster_count = uint32_t((image.size() - data_start) / layout.cluster_size);
        layout.data = image.subset(data_start, uint64_t(layout.cluster_count) * layout.cluster_size);
        layout.directory_clusters.assign(layout.cluster_count, false);
        layout.file_budget = layout.data.size();
        layout.chain_mark.assign(layout.cluster_count, 0);

        const qel::string_t prefix = subpath_prefix(subpath);
        const std::vector<uint8_t> root_bytes(root.data, root.data + root.size());
        load_directory(root_bytes, vpath_t(), layout, prefix, 0);
    } catch (const qel::safe_buffer_error_t&) {
        throw damaged();
    }
}

void filesystem_img_t::load_directory(const std::vector<uint8_t>& directory, const vpath_t& directory_path,
                                      layout_t& layout, const qel::string_t& prefix, int depth) {
    if (depth > max_depth) throw damaged();
    safe_buffer_t view(directory);
    const uint64_t count = view.size() / directory_entry_size;
    for (uint64_t i = 0; i < count; i++) {
        safe_buffer_t entry = view.subset(i * directory_entry_size, directory_entry_size);
        const uint8_t first = entry.read_u8(0);
        if (first == 0x00) break;
        if (first == 0xE5) continue;
        const qel::string_t name = entry_name(entry);
        if (name.empty()) continue;

        vpath_t full_path(directory_path);
        full_path.append(name);
        const uint8_t attributes = entry.read_u8(11);
        const uint16_t first_cluster = entry.read_u16le(26);

        ram_file_entry_t* added = nullptr;
        if (prefix.empty() || path_starts_with(full_path, prefix)) {
            vpath_t path(qel::string_t(full_path.substr(int32_t(prefix.size()))));
            added =
                &add_file(path, attributes,
                          dos_date_time_to_seconds(entry.read_u16le(24), entry.read_u16le(22)), nullptr, 0);
        }

        if (attributes & attribute_directory) {
            // Walked whether or not it matched: the prefix may lie inside it.
            std::vector<uint8_t> bytes;
            if (first_cluster < end_of_chain) bytes = layout.directory_bytes(first_cluster);
            load_directory(bytes, full_path, layout, prefix, depth + 1);
        } else if (added && !(attributes & attribute_volume)) {
            const uint32_t size = entry.read_u32le(28);
            if (size > layout.file_budget) throw damaged();
            layout.file_budget -= size;
            added->bytes.resize(size);
            const uint32_t chain = ++layout.chain_number;
            uint32_t copied = 0;
            for (uint32_t n = first_cluster; copied < size && n < end_of_chain;
                 n = next_cluster(layout.fat, n)) {
                const safe_buffer_t cluster = layout.cluster(n);
                if (layout.chain_mark[n - 2] == chain) throw damaged();
                layout.chain_mark[n - 2] = chain;
                const uint32_t step = std::min(size - copied, layout.cluster_size);
                std::memcpy(added->bytes.data() + copied, cluster.data, step);
                copied += step;
            }
        }
    }
}

qel::string_t subpath_prefix(const qel::string_t& subpath) {
    if (subpath.empty()) return {};
    qel::string_t prefix = subpath;
    if (prefix.back() != '\\') prefix.push_back('\\');
    return vpath_t(prefix);
}

bool path_starts_with(const qel::string_t& path, const qel::string_t& prefix) {
    return path.size() >= prefix.size() &&
           qel::compare_nocase_n(path.c_str(), prefix.c_str(), int32_t(prefix.size())) == 0;
}

uint32_t dos_date_time_to_seconds(uint16_t date, uint16_t time) {
    const std::time_t now = std::time(nullptr);
    std::tm fields{};
    localtime_r(&now, &fields);
    fields.tm_sec = (time & 0x1F) * 2;
    fields.tm_min = (time >> 5) & 0x3F;
    fields.tm_hour = (time >> 11) & 0x1F;
    fields.tm_mday = date & 0x1F;
    fields.tm_mon = ((date >> 5) & 0x0F) - 1;
    fields.tm_year = (date >> 9) + 80;
    return uint32_t(uint64_t(std::mktime(&fields)));
}
