// The CD-audio sources and the choice among them.
#include "audio/cd_audio_backends.h"

#include <vorbis/vorbisfile.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/cd_audio_numbers.h"
#include "filesystem/cdrom.h"
#include "filesystem/cdrom_audio.h"
#include "filesystem/diskpath.h"
#include "host/os_interface.h"

namespace {

// Follows the same rule as the generator's logger: standard error without a channel, otherwise
// only at level 1 or above.
void report(log_type_t* log, const char* text) {
    if (!log)
        std::fputs(text, stderr);
    else if (log->level >= 1)
        log->output(text);
}

// Text longer than the 1200-byte buffer is cut short by snprintf.
template <typename... Args>
void report_format(log_type_t* log, const char* format, Args... args) {
    char text[1200];
    std::snprintf(text, sizeof text, format, args...);
    report(log, text);
}

} // namespace

// --- SOU file ------------------------------------------------------------------

cdda_sou_backend_t::cdda_sou_backend_t(filesystem_collection_t& mounts, const qel::string_t& path,
                                       log_type_t* log)
    : cdda_backend_t(log), path(path), file(mounts.open(path, open_read)) {
    // Throws before the decode thread starts, so there is no thread to stop.
    if (!file) throw cdda_error_t("Error opening CDDA.SOU file");
    start_decoding();
}

cdda_sou_backend_t::~cdda_sou_backend_t() {
    stop_decoding();
}

// Reads up to sou_table_bytes from the start of the file; a short file hands sou_read_table fewer
// bytes. Entry 0 is a file-less track 1 at sector 0. Table entries marked `end` become file-less
// end entries, and the rest read from this file at their offset.
void cdda_sou_backend_t::build_track_list(cdda_track_list_t& list) {
    std::vector<uint8_t> head(sou_table_bytes);
    file->seek(0);
    head.resize(file->read(head.data(), sou_table_bytes));
    const sou_table_t table = sou_read_table(head);
    sector_size = table.sector_bytes;
    raw.assign(sector_size, 0);
    list.push_back({0, 0, sector_size, {}});
    for (const sou_entry_t& entry : table.entries)
        list.push_back({entry.start, entry.end ? 0 : entry.offset, sector_size, entry.end ? qel::string_t() : path});
}

bool cdda_sou_backend_t::read_sector(int16_t* samples, const cdda_track_t& track, uint32_t sector) {
    // Offsets are 32-bit in the file format.
    const uint32_t at = track.offset + sector * sector_size;
    if (file->seek(at) != at || file->read(raw.data(), sector_size) != sector_size) return false;
    // A sector of raw size is copied as is; any other size goes through sou_expand_sector.
    if (sector_size == sou_raw_sector_bytes)
        std::memcpy(samples, raw.data(), sou_raw_sector_bytes);
    else
        sou_expand_sector(raw.data(), samples);
    return true;
}

// --- Ogg Vorbis folder -----------------------------------------------------------

// One open Ogg Vorbis stream over a file of the mount table.
struct cdda_ogg_vorbis_backend_t::decoder_t {
    std::unique_ptr<qel::file_interface_t> file;
    OggVorbis_File stream{};
    bool open = false;

    explicit decoder_t(std::unique_ptr<qel::file_interface_t> f) : file(std::move(f)) {}
    ~decoder_t() {
        if (open) ov_clear(&stream);
    }

    // Reads at most 0x40000000 bytes at a time and returns the count of whole elements read, with
    // any partial element dropped.
    static size_t read(void* destination, size_t size, size_t count, void* source) {
        auto* self = static_cast<decoder_t*>(source);
        if (size == 0) return 0;
        const uint64_t want = uint64_t(size) * count;
        const uint32_t got = self->file->read(destination, uint32_t(std::min<uint64_t>(want, 0x40000000)));
        return got / size;
    }
    // SEEK_SET counts from 0, SEEK_CUR from the file's position and SEEK_END from its size. A
    // target before the start is clamped to 0.
    static int seek(void* source, ogg_int64_t offset, int whence) {
        auto* self = static_cast<decoder_t*>(source);
        int64_t base = 0;
        if (whence == SEEK_CUR) base = int64_t(self->file->tell());
        if (whence == SEEK_END) base = int64_t(self->file->size());
        const int64_t target = base + offset;
        self->file->seek(uint64_t(target < 0 ? 0 : target));
        return 0;
    }
    static int close(void*) { return 0; } // the file object goes with the decoder
    static long tell(void* source) { return long(static_cast<decoder_t*>(source)->file->tell()); }

    // Opens the stream; false when the file is not Ogg Vorbis.
    bool open_stream() {
        const ov_callbacks callbacks{read, seek, close, tell};
        if (ov_test_callbacks(this, &stream, nullptr, 0, callbacks) != 0) return false;
        open = true;
        return ov_test_open(&stream) == 0;
    }
};

cdda_ogg_vorbis_backend_t::cdda_ogg_vorbis_backend_t(filesystem_collection_t& mounts, const qel::string_t& folder,
                                                     log_type_t* log)
    : cdda_backend_t(log), mounts(mounts), folder(folder) {
    start_decoding();
}

cdda_ogg_vorbis_backend_t::~cdda_ogg_vorbis_backend_t() {
    stop_decoding();
}

void cdda_ogg_vorbis_backend_t::warn(const char* text) {
    report(log, text);
}

// Clearing open_path makes the next read_sector open the track's file afresh.
void cdda_ogg_vorbis_backend_t::close_decoder() {
    decoder.reset();
    open_path.clear();
}

void cdda_ogg_vorbis_backend_t::build_track_list(cdda_track_list_t& list) {
    // Adds a backslash unless the folder is empty or already ends in one. Directories named *.ogg
    // are skipped.
    const qel::string_t prefix = folder.empty() || folder.back() == '\\' ? folder : folder + "\\";
    std::vector<filesystem_entry_t> entries;
    mounts.enumerate(prefix + "*.ogg", entries, false);
    std::vector<qel::string_t> names;
    for (const filesystem_entry_t& entry : entries)
        if (!(entry.attributes & attribute_directory)) names.push_back(entry.name);
    const ogg_track_numbers_t numbers = number_ogg_tracks(names);
    for (const std::string& line : numbers.warnings)
        warn(line.c_str());

    list.push_back({0, 0, 2352, {}});
    // Track 1 is a silent entry at sector 0. Each found track from 2 gets a 150-sector gap before
    // it, so the first starts at 22350 + 150 = 22500 (5:00). A missing number is skipped without a
    // gap.
    uint32_t position = 22350;
    for (int track = 2; track <= numbers.last_track; ++track) {
        const auto found = numbers.files.find(track);
        if (found == numbers.files.end()) continue;
        const qel::string_t path = prefix + found->second;
        auto file = mounts.open(path, open_read);
        if (!file) {
            report_format(log, "Warning: error opening file %s\n", path.c_str());
            continue;
        }
        decoder_t probe(std::move(file));
        const double seconds = probe.open_stream() ? ov_time_total(&probe.stream, -1) : -1.0;
        // The negated test also rejects a NaN length. A length over a day is rejected too, which
        // keeps the sector count within range.
        if (!(seconds >= 0.0) || seconds > 86400.0) {
            report_format(log, "Warning: error processing file %s as OGG\n", path.c_str());
            continue;
        }
        // A wrong channel count or rate is only warned about; the track is kept.
        if (const vorbis_info* info = ov_info(&probe.stream, -1)) {
            if (info->channels != 2)
                report_format(log, "Warning: file %s is encoded with %d channels\n", path.c_str(), info->channels);
            if (info->rate != 44100)
                report_format(log, "Warning: file %s is encoded at %dHz\n", path.c_str(), int(info->rate));
        }
        // Rounds up to whole sectors. Example: 60.5 s gives ceil(4537.5) = 4538, so the next track
        // starts 4538 + 150 sectors after this one.
        const auto sectors = uint32_t(std::ceil(seconds * cdda_sectors_per_second));
        position += 150;
        list.push_back({position, 0, 2352, path});
        position += sectors;
    }
    // Only the silent track 1 entry was added, so no usable track was found.
    if (list.size() == 1) throw cdda_error_t("Did not find any .ogg files");
    list.push_back({position, 0, 2352, {}});
}

bool cdda_ogg_vorbis_backend_t::read_sector(int16_t* samples, const cdda_track_t& track, uint32_t sector) {
    // Silence first, so any tail a short stream leaves unread plays as zeros.
    std::memset(samples, 0, cdda_samples_per_sector * sizeof(int16_t));
    if (track.path != open_path || !decoder) {
        close_decoder();
        last_sector = INT32_MIN; // forces a seek
        auto file = mounts.open(track.path, open_read);
        if (!file) {
            report_format(log, "Warning: error opening file %s\n", track.path.c_str());
            return false;
        }
        decoder = std::make_unique<decoder_t>(std::move(file));
        if (!decoder->open_stream()) {
            decoder.reset();
            // The exception reaches the decode loop, which logs it and queues silence.
            throw cdda_error_t("Error opening the OGG file");
        }
        open_path = track.path;
    }
    // A read that follows the previous sector continues the stream. Any other sector seeks to
    // sector × 588 frames; example: sector 10 seeks to frame 5880.
    if (int64_t(sector) != int64_t(last_sector) + 1) {
        if (ov_pcm_seek(&decoder->stream, ogg_int64_t(sector) * cdda_frames_per_sector) != 0) {
            report_format(log, "Warning: error seeking to sector %u of file %s\n", sector, track.path.c_str());
            last_sector = INT32_MIN;
            return false;
        }
    }
    last_sector = int32_t(sector);
    auto* bytes = reinterpret_cast<char*>(samples);
    int filled = 0;
    const int wanted = int(cdda_samples_per_sector * sizeof(int16_t));
    while (filled < wanted) {
        int section = 0;
        // vorbisfile arguments: little-endian (0), 16-bit words (2), signed samples (1).
        const long got = ov_read(&decoder->stream, bytes + filled, wanted - filled, 0, 2, 1, &section);
        if (got == 0) break; // the end of the stream: the rest stays silent
        if (got < 0) {
            // A damaged stream: nothing of this sector is trusted, and the
            // next read seeks afresh.
            report_format(log, "Warning: error %d decoding sector %u of file %s\n", int(got), sector,
                          track.path.c_str());
            std::memset(samples, 0, cdda_samples_per_sector * sizeof(int16_t));
            last_sector = INT32_MIN;
            return false;
        }
        filled += int(got);
    }
    return true;
}

// --- Disc image ----------------------------------------------------------------

cdda_cdimage_backend_t::cdda_cdimage_backend_t(filesystem_collection_t& mounts, log_type_t* log)
    : cdda_backend_t(log), mounts(mounts) {
    start_decoding();
}

cdda_cdimage_backend_t::cdda_cdimage_backend_t(filesystem_collection_t& mounts, uint16_t filesystem_id,
                                               log_type_t* log)
    : cdda_backend_t(log), mounts(mounts), filesystem_id(filesystem_id) {
    start_decoding();
}

cdda_cdimage_backend_t::~cdda_cdimage_backend_t() {
    stop_decoding();
}

// Takes the first filesystem mounted over D: that is a CD-ROM, holding the table's lock only for
// each lookup.
filesystem_cdrom_t* cdda_cdimage_backend_t::find_disc(filesystem_collection_t& mounts) {
    for (const resolved_path_t& mount : mounts.resolve_all("D:\\", false)) {
        std::lock_guard guard(mounts.lock);
        if (auto* disc = dynamic_cast<filesystem_cdrom_t*>(mounts.find_filesystem(mount.filesystem_id)))
            return disc;
    }
    return nullptr;
}

// The open file is dropped so that the first read against the new list reopens. With no disc
// found, the list stays empty. Every record of the disc but the last becomes an entry, with its
// offset past the sector header; the last record becomes the file-less end entry.
void cdda_cdimage_backend_t::build_track_list(cdda_track_list_t& list) {
    file.reset();
    open_path.clear();
    filesystem_cdrom_t* disc = nullptr;
    if (filesystem_id) {
        std::lock_guard guard(mounts.lock);
        disc = dynamic_cast<filesystem_cdrom_t*>(mounts.find_filesystem(*filesystem_id));
    } else {
        disc = find_disc(mounts);
    }
    if (!disc) return;
    const auto& tracks = disc->track_list();
    for (size_t i = 0; i + 1 < tracks.size(); ++i) {
        const disc_track_t& t = tracks[i];
        list.push_back({t.start, t.file_offset + t.header_size, t.sector_size, host_path_text(t.file)});
    }
    if (!tracks.empty()) list.push_back({tracks.back().start, 0, 2352, {}});
}

bool cdda_cdimage_backend_t::read_sector(int16_t* samples, const cdda_track_t& track, uint32_t sector) {
    // Reopens only when the path changes. A file that failed to open is kept, so every read of
    // that track fails until another track is read.
    if (track.path != open_path || !file) {
        file = std::make_unique<qel::input_file_t>(track.path);
        open_path = track.path;
    }
    if (!file->is_open()) return false;
    // Reads 2352 bytes at offset + sector × bytes_per_sector; any bytes of a larger sector beyond
    // them are skipped.
    const uint32_t at = track.offset + sector * track.bytes_per_sector;
    if (file->seek(at) != at) return false;
    const uint32_t bytes = cdda_samples_per_sector * sizeof(int16_t);
    return file->read(samples, bytes) == bytes;
}

// --- Choice --------------------------------------------------------------------

std::unique_ptr<cdda_backend_t> choose_cdda_backend(filesystem_collection_t* mounts, log_type_t* log,
                                                    qel::string_t& suffix) {
    // Same choice with no host drive opener.
    return choose_cdda_backend(mounts, log, suffix, {});
}

namespace {

// The host roots of the folders mounted over D:, in the table's order.
std::vector<qel::string_t> host_folder_roots(filesystem_collection_t& mounts) {
    std::vector<qel::string_t> roots;
    for (const resolved_path_t& mount : mounts.resolve_all("D:\\", false)) {
        std::lock_guard guard(mounts.lock);
        if (auto* folder = dynamic_cast<filesystem_diskpath_t*>(mounts.find_filesystem(mount.filesystem_id))) {
            const std::filesystem::path root = folder->host_path("");
            if (!root.empty()) roots.push_back(root.string());
        }
    }
    return roots;
}

} // namespace

// Tries the sources in the header's order. A source whose construction or track list throws is
// logged and destroyed, and the next one is tried. A backend from drive_opener is returned as
// built, without load_tracks here. The silent disc is the last resort and is the only choice when
// `mounts` is null.
std::unique_ptr<cdda_backend_t> choose_cdda_backend(filesystem_collection_t* mounts, log_type_t* log,
                                                    qel::string_t& suffix, const cdda_drive_opener_t& drive_opener) {
    const auto failed = [&](const qel::string_exception_t& e) { report_format(log, "CD audio: %s\n", e.what()); };
    if (mounts) {
        try {
            if (mounts->exists(cdda_sou_path)) {
                auto backend = std::make_unique<cdda_sou_backend_t>(*mounts, cdda_sou_path, log);
                backend->load_tracks();
                suffix = "CDDA.SOU";
                return backend;
            }
        } catch (const qel::string_exception_t& e) {
            failed(e);
        }
        try {
            if (mounts->is_directory(cdda_ogg_folder)) {
                auto backend = std::make_unique<cdda_ogg_vorbis_backend_t>(*mounts, cdda_ogg_folder, log);
                backend->load_tracks();
                suffix = cdda_ogg_folder;
                return backend;
            }
        } catch (const qel::string_exception_t& e) {
            failed(e);
        }
        try {
            if (cdda_cdimage_backend_t::find_disc(*mounts)) {
                auto backend = std::make_unique<cdda_cdimage_backend_t>(*mounts, log);
                backend->load_tracks();
                suffix = "CDImage";
                return backend;
            }
        } catch (const qel::string_exception_t& e) {
            failed(e);
        }
        if (drive_opener) {
            // Each host folder root over D: is offered in table order; the first backend returned
            // wins.
            for (const qel::string_t& root : host_folder_roots(*mounts)) {
                try {
                    if (auto backend = drive_opener(root)) {
                        suffix = "OSICD";
                        return backend;
                    }
                } catch (const qel::string_exception_t& e) {
                    failed(e);
                }
            }
        }
    }
    auto backend = std::make_unique<cdda_fake_backend_t>(log);
    backend->load_tracks();
    suffix = "Fake";
    return backend;
}

// --- The installer's tables ------------------------------------------------------

std::unique_ptr<cdda_backend_t> extended_fscollection_t::create_cdda_backend(uint16_t filesystem_id,
                                                                             os_interface_t* host) {
    // The table's lock only to find the entry: the backend's decode thread
    // reads the image outside it.
    bool is_disc = false;
    // Only the filesystem's kind and host root are read under the table's lock. The backend is
    // built and its list loaded after the lock is released.
    std::filesystem::path folder_root;
    {
        std::lock_guard guard(lock);
        filesystem_base_t* filesystem = find_filesystem(filesystem_id);
        if (!filesystem) return nullptr;
        is_disc = dynamic_cast<filesystem_cdrom_t*>(filesystem) != nullptr;
        if (auto* folder = dynamic_cast<filesystem_diskpath_t*>(filesystem)) folder_root = folder->host_path("");
    }
    std::unique_ptr<cdda_backend_t> backend;
    try {
        if (is_disc) {
            backend = std::make_unique<cdda_cdimage_backend_t>(*this, filesystem_id, nullptr);
        } else if (host && !folder_root.empty() && host->is_cd_drive(host_path_text(folder_root))) {
            backend.reset(host->open_cd_drive(nullptr, host_path_text(folder_root)));
        }
        if (!backend) return nullptr;
        backend->load_tracks();
    } catch (...) {
        // A drive that cannot be read or an image that fails gives no source.
        return nullptr;
    }
    // The count is taken from the loaded list, so a source that loaded only these records is
    // refused.
    const size_t records = backend->tracks()->size();
    // The end record alone, or one (data) track and the end record: nothing to play.
    if (records == 1 || records == 2) return nullptr;
    return backend;
}
