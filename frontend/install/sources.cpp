#include "frontend/install/sources.h"

#include <algorithm>
#include <system_error>

#include "catalog/cdda_lengths.h"
#include "filesystem/diskpath.h"
#include "qel/exception.h"
#include "qel/file.h"
#include "qel/zip.h"

namespace fs = std::filesystem;

namespace {

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

std::string lower_extension(const fs::path& path) {
    return lower(path.extension().string());
}

bool same_nocase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && lower(a) == lower(b);
}

// The descriptor beside a data file: its name with the companion extension,
// matched without regard to case as the games' own (DOS and Windows) file
// systems would; empty when there is none.
fs::path companion_on_host(const fs::path& data, const std::string& companion) {
    fs::path wanted = data;
    wanted.replace_extension(companion);
    std::error_code error;
    if (fs::status(wanted, error).type() != fs::file_type::not_found && !error) return wanted;
    const fs::path folder = data.has_parent_path() ? data.parent_path() : fs::path(".");
    const std::string name = wanted.filename().string();
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (same_nocase(it->path().filename().string(), name)) return it->path();
    return {};
}

// Pass 1: a data file that a descriptor in the list claims leaves the list;
// one without is replaced by its descriptor from the host when there is one.
void pair_data_files(std::vector<fs::path>& paths) {
    for (size_t i = 0; i < paths.size();) {
        const std::string extension = lower_extension(paths[i]);
        const bool bin = extension == ".bin";
        if (!bin && extension != ".mdf") {
            ++i;
            continue;
        }
        const std::string companion = bin ? ".cue" : ".mds";
        fs::path own = paths[i];
        own.replace_extension(companion);
        const std::string data_name = lower(paths[i].filename().string());
        bool claimed = false;
        for (const fs::path& other : paths) {
            if (lower_extension(other) != companion) continue;
            if (same_nocase(own.string(), other.string())) {
                claimed = true;
            } else if (bin) {
                // A sheet may name its data file whatever it is called
                // (TRACK01.BIN beside GAME.CUE). Read outside any handler:
                // a sheet that cannot be read ends the job.
                const std::vector<uint8_t> head = qel::read_host_file(qel::string_t(other.string()), 1024);
                claimed = lower(std::string(head.begin(), head.end())).find(data_name) != std::string::npos;
            }
            if (claimed) break;
        }
        if (claimed) {
            paths.erase(paths.begin() + ptrdiff_t(i));
            continue;
        }
        if (fs::path descriptor = companion_on_host(paths[i], companion); !descriptor.empty())
            paths[i] = std::move(descriptor);
        ++i;
    }
}

// Mounts one path into the source; throws the reason it cannot.
void mount_path(extended_fscollection_t& source, const fs::path& path) {
    uint16_t id = source.mount_source(source_mount_point, path, qel::string_t());
    const std::string extension = lower_extension(path);
    if (id == 0xFFFF && extension == ".exe") {
        std::error_code error;
        const uintmax_t size = fs::file_size(path, error);
        if (!error && size <= one_file_source_limit) id = source.mount_host_file(source_mount_point, path);
    }
    if (id != 0xFFFF) return;
    if (extension == ".bin")
        throw qel::string_exception_t(
            "%s is not a recognized image file or directory.\n\nIf you are trying to use "
            "CUE/BIN images, please only drop the CUE file here.",
            path.string());
    throw qel::string_exception_t("%s is not a recognized image file or directory", path.string());
}

} // namespace

uint16_t extended_fscollection_t::mount_source(const qel::string_t& mount_point, const fs::path& host,
                                               const qel::string_t& sub_path) {
    const uint16_t id = mount_host(mount_point, host, sub_path, mount_read_only);
    if (id == 0xFFFF) return id;
    if (std::unique_ptr<cdda_backend_t> backend = create_cdda_backend(id, this->host)) {
        std::vector<uint32_t> starts;
        for (const cdda_track_t& track : *backend->tracks())
            starts.push_back(track.start);
        cdda_sources.push_back({id, toc_track_lengths(starts), std::move(backend)});
    }
    return id;
}

bool has_image_extension(const fs::path& path) {
    // A name other than a program's is told by its extension alone.
    return image_extension(path) != ".EXE" && is_image_file(path);
}

extended_fscollection_t* open_sources(async_operation_t& operation, source_list_t& sources,
                                      std::vector<fs::path> paths, bool report) {
    pair_data_files(paths);
    auto source = std::make_unique<extended_fscollection_t>(operation.owner);
    for (const fs::path& path : paths) {
        operation.set_detail(qel::string_t(path.string()));
        try {
            mount_path(*source, path);
        } catch (const qel::string_exception_t& e) {
            if (report) operation.add_message(qel::string_t(e.what()));
        }
        check_cancelled(operation);
    }
    {
        std::lock_guard guard(source->lock);
        if (source->mounts.empty()) return nullptr;
    }
    sources.push_back(std::move(source));
    return sources.back().get();
}

extended_fscollection_t* open_folder_images(async_operation_t& operation, source_list_t& sources,
                                            extended_fscollection_t& source, const qel::string_t& folder) {
    fs::path host_folder;
    for (const resolved_path_t& mount : source.resolve_all(folder, false)) {
        std::lock_guard guard(source.lock);
        if (auto* disk = dynamic_cast<filesystem_diskpath_t*>(source.find_filesystem(mount.filesystem_id))) {
            host_folder = disk->host_path(mount.path);
            if (!host_folder.empty()) break;
        }
    }
    if (host_folder.empty()) return nullptr;
    std::vector<fs::path> images;
    std::error_code error;
    for (fs::directory_iterator it(host_folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code kind_error;
        if (it->is_directory(kind_error)) continue;
        if (is_image_file(it->path())) images.push_back(it->path());
    }
    if (images.empty()) return nullptr;
    // Listing order depends on the host; a stable order keeps the mounts'
    // order the same on every run.
    std::sort(images.begin(), images.end());
    return open_sources(operation, sources, std::move(images), false);
}
