/*
 * Implements the parts shared by every file system: ids drawn from one atomic counter, whole-file
 * loading built on each subclass's open, and the path comparison and time stamp helpers.
 */
#include "filesystem/filesystem.h"

#include <algorithm>
#include <ctime>
#include <limits>

std::atomic<uint16_t> next_filesystem_id{1};

// fetch_add returns the value before the increment, so the first file system constructed gets id
// 1.
filesystem_base_t::filesystem_base_t() : id(next_filesystem_id.fetch_add(1)) {}

filesystem_base_t::~filesystem_base_t() = default;

std::vector<uint8_t> filesystem_base_t::load_file(const qel::string_t& path, uint64_t limit) {
    std::vector<uint8_t> bytes;
    std::unique_ptr<qel::file_interface_t> file = open(path, open_read);
    if (!file) return bytes;
    // A 10-byte file read with limit 4 yields 4 bytes; the vector is sized once, before any read.
    uint64_t size = std::min(file->size(), limit);
    if (size == 0) return bytes;
    bytes.resize(size);
    // One read per 4 GB: the interface counts in 32 bits.
    for (uint64_t done = 0; done < size;) {
        uint32_t chunk = uint32_t(std::min<uint64_t>(size - done, std::numeric_limits<uint32_t>::max()));
        uint32_t got = file->read(bytes.data() + done, chunk);
        if (got == 0) break; // a short file leaves the rest zero
        done += got;
    }
    return bytes;
}

bool same_path(const qel::string_t& a, const qel::string_t& b) {
    return qel::compare_nocase_n(a.c_str(), b.c_str(), 10000) == 0;
}

uint32_t current_time() {
    return uint32_t(uint64_t(std::time(nullptr)));
}
