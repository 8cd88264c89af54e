/*
 * Reads audio CDs through the Linux cdrom driver's ioctl requests. open_cd_device wraps an opened
 * descriptor in linux_cd_device_t, which closes it when destroyed. read_cd_track_list turns the
 * table of contents into one record per track plus a closing lead-out record. The backend checks
 * once, at construction, that a table of contents can be read, and rereads it on every
 * build_track_list. read_sector reads one raw sector per call, at the track's start plus the
 * sector number.
 */
#include "host/platform/cd_drive.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "qel/exception.h"

namespace host {

namespace {

// Audio CDs hold at most 99 tracks; a larger count is a broken answer.
constexpr uint8_t max_tracks = 99;

class linux_cd_device_t final : public cd_device_t {
public:
    explicit linux_cd_device_t(int fd) : fd(fd) {}
    ~linux_cd_device_t() override { ::close(fd); }

    bool read_toc_header(uint8_t& first, uint8_t& last) override {
        cdrom_tochdr header = {};
        if (ioctl(fd, CDROMREADTOCHDR, &header) != 0) return false;
        first = header.cdth_trk0;
        last = header.cdth_trk1;
        return true;
    }
    bool read_toc_entry(uint8_t track, int32_t& lba) override {
        cdrom_tocentry entry = {};
        entry.cdte_track = track;
        // LBA form: addresses come back as sector numbers rather than minute, second and frame.
        entry.cdte_format = CDROM_LBA;
        if (ioctl(fd, CDROMREADTOCENTRY, &entry) != 0) return false;
        lba = entry.cdte_addr.lba;
        return true;
    }
    bool read_audio(int32_t lba, uint8_t* out) override {
        cdrom_read_audio request = {};
        request.addr.lba = lba;
        request.addr_format = CDROM_LBA;
        request.nframes = 1;
        request.buf = out;
        return ioctl(fd, CDROMREADAUDIO, &request) == 0;
    }

private:
    int fd;
};

} // namespace

std::unique_ptr<cd_device_t> open_cd_device(const qel::string_t& device_path) {
    const int fd = ::open(device_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<linux_cd_device_t>(fd);
}

bool read_cd_track_list(cd_device_t& device, const qel::string_t& drive_path, cdda_track_list_t& list) {
    list.clear();
    uint8_t first = 0, last = 0;
    if (!device.read_toc_header(first, last) || last == 0 || first > last) return false;
    // Tracks are numbered from 1 whatever `first` says, and a count over 99 is cut to 99.
    const uint8_t count = std::min(last, max_tracks);
    for (uint8_t track = 1; track <= count; ++track) {
        int32_t lba = 0;
        if (!device.read_toc_entry(track, lba)) {
            list.clear();
            return false;
        }
        // A start before 00:02:00 would be a negative sector: it starts at 0.
        const uint32_t start = uint32_t(std::max(lba, 0));
        // The byte offset is start times 2048, and read_sector divides it back: a track at sector
        // 16500 stores 33792000, and its sector 10 is read at 16510.
        list.push_back({start, start * 2048, 2352, drive_path});
    }
    int32_t end = 0;
    if (!device.read_toc_entry(cd_device_t::lead_out, end)) {
        list.clear();
        return false;
    }
    // The lead-out's start closes the last track; it gets no offset and no path.
    list.push_back({uint32_t(std::max(end, 0)), 0, 2352, {}});
    return true;
}

cdda_drive_backend_t::cdda_drive_backend_t(std::unique_ptr<cd_device_t> device, const qel::string_t& drive_path,
                                           log_type_t* log)
    : cdda_backend_t(log), device(std::move(device)), drive_path(drive_path) {
    // The probe list only serves as a check and is then discarded.
    cdda_track_list_t probe;
    if (!this->device || !read_cd_track_list(*this->device, drive_path, probe))
        throw qel::string_exception_t("Unable to open CD-ROM %s for audio access", drive_path.c_str());
    load_tracks();
    start_decoding();
}

cdda_drive_backend_t::~cdda_drive_backend_t() {
    // The body runs before the members are destroyed, so decoding stops while the device is still
    // open.
    stop_decoding();
}

void cdda_drive_backend_t::build_track_list(cdda_track_list_t& list) {
    // Another disc may be in the drive now; no table of contents: no tracks.
    if (!read_cd_track_list(*device, drive_path, list)) list.clear();
}

bool cdda_drive_backend_t::read_sector(int16_t* samples, const cdda_track_t& track, uint32_t sector) {
    uint8_t raw[cdda_samples_per_sector * sizeof(int16_t)];
    if (!device->read_audio(int32_t(track.offset / 2048 + sector), raw)) return false;
    // Audio sectors are little-endian 16-bit stereo, as the host's samples.
    std::memcpy(samples, raw, sizeof raw);
    return true;
}

} // namespace host
