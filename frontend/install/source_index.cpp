#include "frontend/install/source_index.h"

#include <algorithm>
#include <cstdlib>

#include "catalog/cdda_lengths.h"
#include "catalog/command_line.h"
#include "frontend/install/sources.h"
#include "frontend/install/szdd.h"
#include "qel/crc32.h"
#include "qel/exception.h"
#include "qel/vpath.h"

namespace {

constexpr const char* cdda_pseudo_name = "CDDA.SOU";

qel::string_t upper(qel::string_t text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

// A guest name as a host path, for the extension test.
std::filesystem::path as_host_name(const qel::string_t& name) {
    return std::filesystem::path(std::string(name));
}

// At most `limit` bytes of a file of the source; nothing when it cannot be
// read (a damaged image), so that it is simply read again when next asked.
std::vector<uint8_t> load_quietly(filesystem_base_t& source, const qel::string_t& path, uint64_t limit) {
    try {
        return source.load_file(path, limit);
    } catch (const qel::string_exception_t&) {
        return {};
    }
}

} // namespace

void source_index_t::build(extended_fscollection_t& source, async_operation_t& operation) {
    collection = &source;
    folders.clear();
    files.clear();
    folder_map.clear();
    name_map.clear();
    path_map.clear();
    size_map.clear();
    walked = {};
    scan_folder(source.current_directory(), operation, 0);
    if (folders.empty()) return; // a top folder seen before: cannot happen on a fresh index

    vpath_t guest(folders[0].path);
    guest.append(cdda_pseudo_name);
    for (const cdda_source_t& disc : source.cdda_sources) {
        source_file_t file;
        file.number = uint32_t(files.size());
        file.folder = 0;
        const std::shared_ptr<const cdda_track_list_t> tracks = disc.backend->tracks();
        // The audio from track 2 to the end of the disc, raw; an image whose
        // end lies before its track 2 counts as empty.
        if (tracks->size() >= 3 && tracks->back().start > (*tracks)[1].start)
            file.size = uint32_t(
                std::min<uint64_t>(uint64_t(tracks->back().start - (*tracks)[1].start) * 2352, UINT32_MAX));
        file.path = in_filesystem(disc.filesystem_id, guest);
        file.track_lengths = disc.track_lengths;
        name_map.emplace(cdda_pseudo_name, file.number);
        path_map.emplace(guest, file.number);
        files.push_back(std::move(file));
    }
    folders[0].end = uint32_t(files.size());
}

void source_index_t::scan_folder(const qel::string_t& path, async_operation_t& operation, int depth) {
    if (folder_map.count(path) != 0) return;
    const uint32_t number = uint32_t(folders.size());
    folders.push_back({uint32_t(files.size()), 0, false, path});
    folder_map.emplace(path, number);

    vpath_t pattern(path);
    pattern.append("*");
    std::vector<filesystem_entry_t> entries;
    try {
        collection->enumerate_mounts(pattern, entries, false);
    } catch (const qel::string_exception_t&) {
        // A folder that cannot be listed (a damaged image) holds nothing.
        entries.clear();
    }

    // The top folder's own host folders count as walked: a link inside that
    // leads back up is not followed.
    if (depth == 0)
        for (const filesystem_entry_t& entry : entries)
            walked.first_walk(*collection, entry.filesystem_id, path);
    // Subfolders first, so that [first, end) of a folder is its whole subtree.
    for (const filesystem_entry_t& entry : entries) {
        if (!(entry.attributes & attribute_directory) || depth >= source_walk_depth) continue;
        // "." and ".." or a name with a separator would walk back up.
        if (!is_plain_host_name(entry.name)) continue;
        const vpath_t child = vpath_t::combine(path, entry.name);
        // A host folder reached again through a link is walked once.
        if (!walked.first_walk(*collection, entry.filesystem_id, child)) continue;
        report_detail(operation, entry.name);
        scan_folder(child, operation, depth + 1);
    }
    for (const filesystem_entry_t& entry : entries)
        if (!(entry.attributes & attribute_directory)) add_file(number, entry, path);
    folders[number].end = uint32_t(files.size());
}

void source_index_t::add_file(uint32_t folder, const filesystem_entry_t& entry,
                              const qel::string_t& folder_path) {
    // By the name alone: the walk reads no file for this, so a self-extracting
    // SETUP.EXE does not mark its folder (open_folder_images, which reads the
    // host files, would find it).
    if (!folders[folder].has_images && has_image_extension(as_host_name(entry.name)))
        folders[folder].has_images = true;
    vpath_t guest(folder_path);
    guest.append(entry.name);
    qel::string_t path = in_filesystem(entry.filesystem_id, guest);
    source_file_t file;
    file.number = uint32_t(files.size());
    file.folder = folder;
    file.size = entry.size;

    if (!guest.empty() && guest.back() == '_') {
        std::vector<uint8_t> head = load_quietly(*collection, path, 16);
        if (head.size() == 16 && is_szdd_header(head)) {
            file.compressed = true;
            file.size = szdd_expanded_size(head);
            // COMPRESS may leave the dropped letter out (0): the name then
            // keeps its "_", as EXPAND keeps it.
            const uint8_t dropped = head[9];
            if (dropped > 0x20 && dropped < 0x7F) {
                guest.back() = char(dropped);
                path.back() = char(dropped);
            }
        }
    }
    file.path = path;
    name_map.emplace(upper(vpath_t(guest).filename()), file.number);
    path_map.emplace(guest, file.number);
    size_map.emplace(entry.size, file.number);
    files.push_back(std::move(file));
}

bool source_index_t::in_range(uint32_t number, const source_folder_t* folder) const {
    return !folder || (number >= folder->first && number < folder->end);
}

std::vector<source_file_t*> source_index_t::files_by_name(const qel::string_t& name,
                                                          const source_folder_t* folder) {
    // CD audio belongs to the whole source, not to a folder of it.
    if (folder && vpath_t(name).ends_with(cdda_pseudo_name) && !folders.empty()) folder = &folders[0];
    std::vector<source_file_t*> found;
    const auto [first, last] = name_map.equal_range(upper(name));
    for (auto it = first; it != last; ++it)
        if (in_range(it->second, folder)) found.push_back(&files[it->second]);
    return found;
}

bool source_index_t::has_file_named(const qel::string_t& name, const source_folder_t* folder) {
    return !files_by_name(name, folder).empty();
}

std::vector<source_file_t*> source_index_t::files_by_size_crc(uint32_t size, uint32_t crc,
                                                              const source_folder_t* folder) {
    std::vector<source_file_t*> found;
    const auto [first, last] = size_map.equal_range(size);
    for (auto it = first; it != last; ++it)
        if (in_range(it->second, folder) && file_crc(files[it->second]) == crc)
            found.push_back(&files[it->second]);
    return found;
}

bool source_index_t::has_file_with_size_crc(uint32_t size, uint32_t crc, const source_folder_t* folder) {
    const auto [first, last] = size_map.equal_range(size);
    for (auto it = first; it != last; ++it)
        if (in_range(it->second, folder) && file_crc(files[it->second]) == crc) return true;
    return false;
}

const source_folder_t* source_index_t::folder_of_match(const source_file_t& file, const qel::string_t& name) {
    if (name.find('\\') == qel::string_t::npos) return &folders[file.folder];
    qel::string_t top = vpath_t(file.path).strip_fs_id();
    top = top.size() > name.size() ? qel::string_t(top.substr(0, int32_t(top.size() - name.size())))
                                   : qel::string_t();
    while (!top.empty() && top.back() == '\\')
        top.pop_back();
    if (!top.empty() && top.back() == ':') top += '\\';
    const auto found = folder_map.find(top);
    return found == folder_map.end() ? nullptr : &folders[found->second];
}

uint32_t source_index_t::file_crc(source_file_t& file) {
    if (file.crc != 0) return file.crc;
    if (!file.compressed) {
        file.crc = file_start_crc(*collection, file.path);
    } else {
        qel::string_t stored = file.path;
        stored.back() = '_';
        const std::vector<uint8_t> packed = load_quietly(*collection, stored, szdd_crc_read_limit);
        const std::vector<uint8_t> content = szdd_expand(packed, identify_crc_limit);
        file.crc = qel::crc32(content.data(), content.size());
    }
    return file.crc;
}

const std::vector<uint16_t>& source_index_t::track_lengths(source_file_t& file) {
    if (!file.track_lengths.empty()) return file.track_lengths;
    const std::vector<uint8_t> bytes = load_quietly(*collection, file.path, identify_crc_limit);
    if (bytes.empty()) {
        // A disc's pseudo-file has no data: its tracks are the disc's.
        const unsigned long id = std::strtoul(file.path.c_str() + (file.path.empty() ? 0 : 1), nullptr, 10);
        for (const cdda_source_t& disc : collection->cdda_sources)
            if (disc.filesystem_id == id) file.track_lengths = disc.track_lengths;
        return file.track_lengths;
    }
    try {
        file.track_lengths = cdda_sou_track_lengths(bytes);
    } catch (const qel::string_exception_t&) {
        // A SOU file cut short has no usable table: like a file that cannot
        // be read, it matches no lengths (and is read again when asked).
        file.track_lengths.clear();
    }
    return file.track_lengths;
}

qel::string_t recon_file_name(const reconstruction_desc_t& reconstruction) {
    qel::string_t name;
    name.appendf("%08x", reconstruction.crc);
    for (const file_desc_t& source : reconstruction.files)
        name.appendf("_%08x", source.crc);
    name += ".bin";
    return name;
}
