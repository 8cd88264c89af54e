// A real CD drive as a source of CD audio: the drive's table of contents
// becomes the track list, and sectors are read from the disc as raw audio
// frames. Linux drives are the /dev/sr* devices of the cdrom driver.
//
// The device is reached through cd_device_t, so that the table of contents
// and the reads can be answered by a recording in tests (there is rarely a
// drive, and never a disc, where the tests run).
#pragma once

#include <cstdint>
#include <memory>

#include "audio/cd_audio.h"
#include "qel/string.h"

namespace host {

// The cdrom driver's requests as the backend uses them.
class cd_device_t {
public:
    // The lead-out's track number in table-of-contents requests.
    static constexpr uint8_t lead_out = 0xAA;

    virtual ~cd_device_t() = default;
    // CDROMREADTOCHDR: the first and last track numbers; false on failure.
    virtual bool read_toc_header(uint8_t& first, uint8_t& last) = 0;
    // CDROMREADTOCENTRY in LBA form: the track's first sector (sector 0 is
    // MSF 00:02:00); false on failure.
    virtual bool read_toc_entry(uint8_t track, int32_t& lba) = 0;
    // CDROMREADAUDIO of one sector (2352 bytes, 588 stereo frames).
    virtual bool read_audio(int32_t lba, uint8_t* out) = 0;
};

// Opens a cdrom device read-only and non-blocking (a drive without a disc
// still opens); null when it cannot be opened.
std::unique_ptr<cd_device_t> open_cd_device(const qel::string_t& device_path);

// The track list of the disc: one record per track from 1 to the last
// (at most 99), {start, start x 2048, 2352, drive path}, then the lead-out
// {start, 0, 2352, no path}. False, with the list emptied, when the drive
// answers no table of contents or a count with no tracks in it.
bool read_cd_track_list(cd_device_t& device, const qel::string_t& drive_path, cdda_track_list_t& list);

class cdda_drive_backend_t final : public cdda_backend_t {
public:
    // Throws "Unable to open CD-ROM <path> for audio access" when the
    // device does not open or answers no table of contents.
    cdda_drive_backend_t(std::unique_ptr<cd_device_t> device, const qel::string_t& drive_path, log_type_t* log);
    ~cdda_drive_backend_t() override;
    bool read_sector(int16_t* samples, const cdda_track_t& track, uint32_t sector) override;

protected:
    void build_track_list(cdda_track_list_t& list) override;

private:
    std::unique_ptr<cd_device_t> device;
    qel::string_t drive_path;
};

} // namespace host
