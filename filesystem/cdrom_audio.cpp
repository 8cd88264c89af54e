#include "filesystem/cdrom_audio.h"

#include "filesystem/cdrom.h"
#include "filesystem/ramfiles.h"
#include "qel/vpath.h"

extended_fscollection_t::extended_fscollection_t(os_interface_t* host) : host(host) {}

extended_fscollection_t::~extended_fscollection_t() {
    // Explicit although member order gives it: a backend's decode thread
    // reads the image files of the mounts the base then removes.
    cdda_sources.clear();
}

std::vector<uint32_t> extended_fscollection_t::audio_track_starts(uint16_t filesystem_id) {
    std::lock_guard guard(lock);
    const auto* disc = dynamic_cast<const filesystem_cdrom_t*>(find_filesystem(filesystem_id));
    if (!disc) return {};
    std::vector<uint32_t> starts;
    for (const disc_track_t& track : disc->track_list())
        starts.push_back(track.start);
    // One data track and the end record: nothing to play.
    if (starts.size() <= 2) return {};
    return starts;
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
