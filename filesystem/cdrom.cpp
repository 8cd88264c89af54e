/*
 * Reads CD-ROM images as read-only file systems. A loader fills tracks and then calls
 * read_iso_directory, which reads the descriptors of track 1 and walks the directory tree into the
 * files map with read_directory_records, once with stored names and once with Joliet names.
 * Lookups, opens and listings consult only that map. Each opened file is a file_cdrom_chunk_t over
 * its extent, which maps positions to the user bytes of cooked or raw sectors.
 */
#include "filesystem/cdrom.h"

#include <cstdio>
#include <cstring>

#include "qel/vpath.h"

namespace {

// The user bytes per sector: the block size the volume must declare and the unit of every extent
// and sector offset below.
constexpr uint32_t user_bytes = 2048;


} // namespace

// ---------------------------------------------------------------------------
// file_cdrom_chunk_t

file_cdrom_chunk_t::file_cdrom_chunk_t(const std::filesystem::path& image, uint32_t sector_size_,
                                       uint32_t header_size_, uint32_t first_sector_, uint64_t length_)
    : file(host_path_text(image)), sector_size(sector_size_), header_size(header_size_),
      first_sector(first_sector_), length(length_) {
    // A failed open keeps length at 0, so every read then returns nothing.
    if (length == 0 && file.is_open()) length = file.size();
}

uint32_t file_cdrom_chunk_t::read(void* destination, uint32_t count) {
    // A position at or past the end reads nothing (the position is never
    // clamped by seek, and the remaining length must not wrap).
    if (position >= length || count == 0) return 0;
    // wanted never exceeds what remains, so the uint32_t casts below are exact.
    uint64_t wanted = std::min<uint64_t>(count, length - position);
    auto* out = static_cast<uint8_t*>(destination);
    uint64_t total = 0;
    // Cooked sectors hold only user bytes, so the data is contiguous: one seek and one read serve
    // any count, and header_size plays no part.
    if (sector_size == user_bytes) {
        // Offsets in 64 bits: images larger than 4 GB stay addressable.
        file.seek(uint64_t(first_sector) * user_bytes + position);
        uint32_t got = file.read(out, uint32_t(wanted));
        position += got;
        return got;
    }
    // Raw sectors surround the user bytes with other data, so pieces are read one sector at a
    // time. Example: sector_size 2352, header_size 16, first_sector 0 and position 3000 give
    // sector 1 and within 952. The first piece is at most 1096 bytes, read from 2352 + 16 + 952 =
    // 3320.
    uint64_t sector = uint64_t(first_sector) + position / user_bytes;
    uint32_t within = uint32_t(position % user_bytes);
    while (total < wanted) {
        uint32_t piece = uint32_t(std::min<uint64_t>(wanted - total, user_bytes - within));
        file.seek(sector * sector_size + header_size + within);
        uint32_t got = file.read(out + total, piece);
        position += got;
        total += got;
        // A short read from the host file ends the loop; the returned count is what was actually
        // copied.
        if (got < piece) break;
        ++sector;
        within = 0;
    }
    return uint32_t(total);
}

// ---------------------------------------------------------------------------
// filesystem_cdrom_t

bool cdrom_path_less_t::operator()(const qel::string_t& a, const qel::string_t& b) const {
    // Case-insensitive ordering, so a lookup in files finds an entry whatever the letter case.
    return qel::compare_nocase_n(a.c_str(), b.c_str(), 10000) < 0;
}

filesystem_cdrom_t::filesystem_cdrom_t(const std::filesystem::path& host) : image_path(host) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(host, error);
    if (error) throw qel::file_error_t("Unable to make '%s' absolute", host.string());
    name_text = host_path_text(absolute);
}

bool filesystem_cdrom_t::exists(const qel::string_t& path) {
    // Folders are entries too, so this is true for both files and folders.
    return files.find(path) != files.end();
}

bool filesystem_cdrom_t::is_directory(const qel::string_t& path) {
    auto found = files.find(path);
    return found != files.end() && (found->second.attributes & attribute_directory);
}

std::unique_ptr<qel::file_interface_t> filesystem_cdrom_t::open(const qel::string_t& path, int) {
    auto found = files.find(path);
    // Folders cannot be opened. Each opened file gets a new chunk with its own position over its
    // extent.
    if (found == files.end() || (found->second.attributes & attribute_directory)) return nullptr;
    auto chunk = std::make_unique<file_cdrom_chunk_t>(image_path, sector_size, header_size,
                                                      found->second.start, found->second.length);
    if (!chunk->is_open()) return nullptr;
    return chunk;
}

void filesystem_cdrom_t::enumerate(const qel::string_t& pattern_text, std::vector<filesystem_entry_t>& list,
                                   bool dos_names) {
    vpath_t pattern(pattern_text);
    // Each entry's whole stored path is matched against the pattern; only its last component is
    // listed as the name.
    for (const auto& [key, entry] : files) {
        vpath_t path(entry.path);
        if (!(dos_names ? path.matches_pattern_83(pattern) : path.matches_pattern(pattern))) continue;
        filesystem_entry_t record;
        record.size = entry.length;
        record.time = entry.time;
        record.attributes = entry.attributes;
        record.filesystem_id = id;
        record.name = path.filename();
        list.push_back(std::move(record));
    }
}

void filesystem_cdrom_t::finish_tracks(uint32_t end_sector) {
    disc_track_t end;
    end.number = disc_end_track;
    end.start = end_sector;
    tracks.push_back(end);
}

uint32_t filesystem_cdrom_t::recording_time(const uint8_t date[6]) {
    int64_t year = 1900 + int64_t(date[0]);
    int64_t month = date[1] == 0 ? 1 : date[1];
    int64_t day = date[2] == 0 ? 1 : date[2];
    // Months past December carry into the year.
    year += (month - 1) / 12;
    // Example: month 14 of 1990 becomes February 1991.
    month = (month - 1) % 12 + 1;
    // Days from 1970-01-01 by the Gregorian calendar (civil-date algorithm
    // with March as the first month of a shifted year).
    int64_t y = month <= 2 ? year - 1 : year;
    int64_t era = y / 400;
    int64_t year_of_era = y - era * 400;
    // Example: {70, 1, 1, 0, 0, 0} gives y = 1969, era 4, year_of_era 369, day_of_year 306 and
    // day_of_era 135080, so days = 584388 + 135080 − 719468 = 0.
    int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    int64_t days = era * 146097 + day_of_era - 719468;
    int64_t seconds = days * 86400 + int64_t(date[3]) * 3600 + int64_t(date[4]) * 60 + int64_t(date[5]);
    return uint32_t(uint64_t(seconds));
}

struct filesystem_cdrom_t::walk_t {
    file_cdrom_chunk_t& chunk;
    bool joliet;
    qel::string_t prefix;
    std::set<uint32_t> visited; // directory extents read in this pass
};

void filesystem_cdrom_t::read_iso_directory(const qel::string_t& subpath) {
    // A loader must put track 1 first in tracks; the volume is read from that track alone.
    if (tracks.empty() || tracks.front().number != 1)
        throw filesys_exception_t("No track 1 was found on this image");
    const disc_track_t& first = tracks.front();
    // Track 1's image and sector layout replace the values set at construction, and every later
    // open uses them.
    image_path = first.file;
    sector_size = first.sector_size;
    header_size = first.header_size;
    file_cdrom_chunk_t chunk(image_path, sector_size, header_size, 0, first.length);
    if (!chunk.is_open()) throw filesys_exception_t("Unable to open file: %s", host_path_text(image_path));

    qel::string_t prefix;
    // Leading backslashes are dropped and a trailing one is ensured, so "\GAME" and "GAME\" both
    // become "GAME\".
    if (!subpath.empty()) {
        qel::string_t trimmed = subpath;
        size_t lead = trimmed.find_first_not_of('\\');
        trimmed = lead == std::string::npos ? qel::string_t() : qel::string_t(trimmed.substr(lead));
        if (trimmed.empty() || trimmed.back() != '\\') trimmed += '\\';
        prefix = vpath_t(trimmed);
    }

    bool joliet_read = false;
    // Pass 0 walks the primary descriptor's tree with names as stored. Pass 1 looks for a
    // supplementary descriptor and walks its tree with Joliet names. Both passes add to the same
    // files map.
    for (int pass = 0; pass < 2; ++pass) {
        uint8_t descriptor[user_bytes];
        bool found = false;
        // The descriptor set ends with a terminator; a set without one ends
        // at the end of the track (a short read).
        for (uint32_t sector = pass == 0 ? 16 : 17;; ++sector) {
            std::memset(descriptor, 0, sizeof(descriptor));
            chunk.seek(uint64_t(sector) * user_bytes);
            uint32_t got = chunk.read(descriptor, user_bytes);
            if (got < user_bytes) {
                if (pass == 0) throw filesys_exception_t("Unable to find primary descriptor");
                break;
            }
            // Every descriptor carries the ISO 9660 standard identifier at bytes 1-5; a sector
            // without it ends the set.
            if (std::memcmp(descriptor + 1, "CD001", 5) != 0) {
                if (pass == 0) throw filesys_exception_t("Unable to find primary descriptor");
                break;
            }
            if (pass == 0 && descriptor[0] == 1) {
                found = true;
                break;
            }
            // Pass 1 accepts only a type-2 descriptor whose bytes 88-90 match one of the listed
            // values; any other descriptor is stepped over.
            if (pass == 1 && descriptor[0] == 2 && descriptor[88] == 0x25 && descriptor[89] == 0x2F &&
                (descriptor[90] == 0x40 || descriptor[90] == 0x43 || descriptor[90] == 0x45)) {
                found = true;
                break;
            }
            if (descriptor[0] == 255) {
                if (pass == 0) throw filesys_exception_t("Unable to find primary descriptor");
                break;
            }
        }
        // Only pass 1 gets here without a descriptor, since pass 0 throws instead. The Joliet tree
        // and clip_lengths are then skipped.
        if (!found) break;

        // The block size and the root record's extent and length are read as little-endian
        // numbers.
        uint32_t block_size = uint32_t(descriptor[128]) | uint32_t(descriptor[129]) << 8;
        if (block_size != user_bytes)
            throw filesys_exception_t("Unexpected block size of %d bytes", int(block_size));
        const uint8_t* root = descriptor + 156;
        uint32_t root_extent = uint32_t(root[2]) | uint32_t(root[3]) << 8 | uint32_t(root[4]) << 16 |
                               uint32_t(root[5]) << 24;
        uint32_t root_length = uint32_t(root[10]) | uint32_t(root[11]) << 8 | uint32_t(root[12]) << 16 |
                               uint32_t(root[13]) << 24;
        if (!(root[25] & 0x02)) throw filesys_exception_t::invalid_root_flags(root[25]);
        if (pass == 0) {
            // Bytes 40-71: the volume identifier, d-characters padded with blanks.
            const char* identifier = reinterpret_cast<const char*>(descriptor + 40);
            label.assign(identifier, strnlen(identifier, 32));
            while (!label.empty() && label.back() == ' ')
                label.pop_back();
        }

        // Each pass starts with an empty visited set, so an extent may be read once in each pass.
        walk_t walk{chunk, pass == 1, prefix, {}};
        read_directory_records(walk, root_extent, root_length, qel::string_t(), 0);
        if (pass == 1) joliet_read = true;
    }
    if (joliet_read) clip_lengths();
}

void filesystem_cdrom_t::read_directory_records(walk_t& walk, uint32_t extent, uint32_t data_length,
                                                const qel::string_t& directory, int depth) {
    if (depth > max_directory_depth)
        throw filesys_exception_t("Folders nested deeper than %d levels at '%s'", max_directory_depth,
                                  directory);
    // A directory read twice means the tree loops back on itself (or shares
    // a folder, which no mastering tool writes): either would make the walk
    // endless or exponential.
    if (!walk.visited.insert(extent).second)
        throw filesys_exception_t("Directory loop: sector %u is read twice (at '%s')", extent, directory);
    // The extent's length comes from the image: it must lie inside the track
    // before anything is allocated for it.
    uint64_t end = uint64_t(extent) * user_bytes + data_length;
    if (end > walk.chunk.size())
        throw filesys_exception_t("Directory at sector %u of %u bytes runs past the end of the image", extent,
                                  data_length);
    std::vector<uint8_t> buffer(data_length);
    walk.chunk.seek(uint64_t(extent) * user_bytes);
    // A short read leaves this folder unlisted without an error.
    if (walk.chunk.read(buffer.data(), data_length) < data_length) return;

    uint64_t offset = 0;
    for (uint32_t record = 0; offset < data_length; ++record) {
        uint32_t record_length = buffer[offset];
        if (record_length == 0) {
            ++offset; // the zero bytes that fill the end of a sector
            continue;
        }
        // The step to the next record is the record length plus the byte after it. next is checked
        // against data_length before any field is read.
        uint32_t extended = offset + 1 < data_length ? buffer[offset + 1] : 0;
        uint64_t next = offset + record_length + extended;
        if (next > data_length)
            throw filesys_exception_t("Directory record at byte %u of sector %u runs past its directory",
                                      uint32_t(offset), extent);
        const uint8_t* r = buffer.data() + offset;
        uint64_t body = record_length + extended;
        // offset moves on before the '.' and '..' skip, so those records are stepped over as well.
        offset = next;
        if (record < 2) continue; // '.' and '..'
        // The fixed part is 33 bytes, and the name whose length is at byte 32 follows it.
        if (body < 33 || body < 33u + r[32])
            throw filesys_exception_t("Directory record at byte %u of sector %u is too short for its name",
                                      uint32_t(offset - body), extent);
        uint32_t start = uint32_t(r[2]) | uint32_t(r[3]) << 8 | uint32_t(r[4]) << 16 | uint32_t(r[5]) << 24;
        uint32_t length = uint32_t(r[10]) | uint32_t(r[11]) << 8 | uint32_t(r[12]) << 16 | uint32_t(r[13]) << 24;
        bool is_folder = r[25] & 0x02;
        uint32_t identifier_length = r[32];
        const uint8_t* identifier = r + 33;

        qel::string_t name;
        if (walk.joliet) {
            // Names are UTF-16 big-endian, and a high surrogate followed by a low one becomes one
            // code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A zero unit
            // ends the name, and an unpaired surrogate is appended as it is.
            for (uint32_t i = 0; i + 1 < identifier_length; i += 2) {
                uint32_t unit = uint32_t(identifier[i]) << 8 | identifier[i + 1];
                if (unit == 0) break;
                if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < identifier_length) {
                    uint32_t low = uint32_t(identifier[i + 2]) << 8 | identifier[i + 3];
                    if (low >= 0xDC00 && low < 0xE000) {
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                        i += 2;
                    }
                }
                name.append_utf8(unit);
            }
        } else {
            name.assign(reinterpret_cast<const char*>(identifier), identifier_length);
        }
        // Drops everything from the last ';', so "README.TXT;1" is stored as "README.TXT".
        size_t semicolon = name.rfind(';');
        if (semicolon != std::string::npos) name.resize(semicolon);

        vpath_t full(directory);
        full.append(name);
        // With a subpath, only entries whose path starts with the prefix, ignoring case, are kept,
        // and they are stored without it.
        bool matches = walk.prefix.empty() ||
                       (full.size() >= walk.prefix.size() &&
                        qel::compare_nocase_n(full.c_str(), walk.prefix.c_str(), int32_t(walk.prefix.size())) == 0);
        if (matches) {
            vpath_t stored(qel::string_t(full.substr(walk.prefix.size())));
            // The first entry stored for a path wins, so a pass 0 name is kept over the same name,
            // in any case, from pass 1.
            if (!stored.empty() && !exists(stored)) {
                cdrom_file_t entry;
                entry.path = stored;
                entry.start = start;
                entry.length = length;
                entry.attributes = is_folder ? 0x31 : 0x21;
                entry.time = recording_time(r + 18);
                files.emplace(stored, std::move(entry));
            }
        }
        // Folders are walked whether or not they match, since matches may lie deeper; depth + 1
        // feeds the nesting bound.
        if (is_folder && !name.empty()) read_directory_records(walk, start, length, full, depth + 1);
    }
}

void filesystem_cdrom_t::clip_lengths() {
    for (auto& [key, entry] : files) {
        // Each entry is limited to the sectors before the next higher start. Example: start 100,
        // next start 103 and length 8000 give limit 6144, so the length becomes 6144. With no
        // later start, next keeps its initial value.
        uint32_t next = 1000000000;
        for (const auto& [other_key, other] : files)
            if (other.start > entry.start && other.start < next) next = other.start;
        uint64_t limit = (uint64_t(next) - entry.start) * user_bytes;
        if (limit < entry.length) {
            std::printf("Truncating file '%s' length from %d to %d\n", entry.path.c_str(), int(entry.length),
                        int(limit));
            entry.length = uint32_t(limit);
        }
    }
}

// ---------------------------------------------------------------------------
// filesystem_iso_t

std::unique_ptr<filesystem_iso_t> filesystem_iso_t::load(const std::filesystem::path& host,
                                                         const qel::string_t& subpath) {
    try {
        std::unique_ptr<filesystem_iso_t> disc(new filesystem_iso_t(host));
        uint64_t size;
        {
            // The chunk lives only for this block, just long enough to learn the image's size.
            file_cdrom_chunk_t image(host, user_bytes, 0, 0, 0);
            if (!image.is_open()) throw filesys_exception_t("Unable to open file %s", host_path_text(host));
            size = image.size();
        }
        disc_track_t track;
        track.file = host;
        track.number = 1;
        track.sector_size = user_bytes;
        // The track list counts in 32 bits; a larger image is read as its
        // first 4 GB.
        track.length = uint32_t(std::min<uint64_t>(size, 0xFFFFFFFFu));
        disc->tracks.push_back(track);
        // The end record starts at the first whole sector past the image: a 1,000,000-byte image
        // gives 488.
        disc->finish_tracks(uint32_t(std::min<uint64_t>(size / user_bytes, 0xFFFFFFFFu)));
        disc->read_iso_directory(subpath);
        return disc;
    } catch (const filesys_exception_t&) {
        throw;
    } catch (const qel::string_exception_t& error) {
        throw filesys_exception_t("%s", error.message);
    }
}
