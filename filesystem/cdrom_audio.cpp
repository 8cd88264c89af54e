#include "filesystem/cdrom_audio.h"

#include <cstring>

#include "filesystem/ramfiles.h"
#include "qel/vpath.h"

cdda_source_t::~cdda_source_t() = default;

bool cdda_silent_source_t::read_sector(uint32_t, uint8_t* out) {
    std::memset(out, 0, cdda_sector_bytes);
    return false;
}

cdda_image_source_t::cdda_image_source_t(const filesystem_cdrom_t& disc) {
    const auto& disc_tracks = disc.track_list();
    for (size_t i = 0; i + 1 < disc_tracks.size(); ++i) {
        const disc_track_t& track = disc_tracks[i];
        track_list.push_back({track.start, track.file_offset + track.header_size, track.sector_size, track.file});
    }
    if (!disc_tracks.empty()) track_list.push_back({disc_tracks.back().start, 0, cdda_sector_bytes, {}});
}

bool cdda_image_source_t::read_sector(uint32_t sector, uint8_t* out) {
    std::memset(out, 0, cdda_sector_bytes);
    // The track holding the sector: the last one that starts at or before it,
    // as long as the disc has not ended.
    const cdda_image_track_t* track = nullptr;
    for (size_t i = 0; i + 1 < track_list.size(); ++i)
        if (track_list[i].start <= sector && sector < track_list[i + 1].start) track = &track_list[i];
    if (!track) return false;
    if (!file || file_path != track->file) {
        file = std::make_unique<qel::input_file_t>(host_path_text(track->file));
        file_path = track->file;
    }
    if (!file->is_open()) return false;
    file->seek(uint64_t(track->offset) + uint64_t(sector - track->start) * track->sector_size);
    return file->read(out, cdda_sector_bytes) == cdda_sector_bytes;
}

extended_fscollection_t::~extended_fscollection_t() {
    // The sources go before the mounted discs they were made from.
    discs.clear();
}

std::unique_ptr<cdda_source_t> extended_fscollection_t::create_cdda_backend(uint16_t filesystem_id) {
    filesystem_base_t* mounted = find_filesystem(filesystem_id);
    auto* disc = dynamic_cast<filesystem_cdrom_t*>(mounted);
    if (!disc) return nullptr; // host CD drives are not played yet
    auto source = std::make_unique<cdda_image_source_t>(*disc);
    if (source->tracks().size() == 1 || source->tracks().size() == 2) return nullptr;
    return source;
}

uint16_t extended_fscollection_t::mount_host_file(const qel::string_t& guest_folder,
                                                  const std::filesystem::path& host_file) {
    std::vector<uint8_t> bytes = qel::read_host_file(qel::string_t(host_file.string()), 0x40000000);
    if (bytes.empty()) return 0xFFFF;
    auto files = std::make_unique<filesystem_ramfiles_t>(host_file.string().c_str());
    files->add_file(vpath_t(host_file.filename().string()), attribute_archive, current_time(), bytes.data(),
                    bytes.size());
    return mount(guest_folder, std::move(files), mount_read_only);
}
