// The sources of CD audio: a ripped SOU file, a folder of Ogg Vorbis track
// files, the audio tracks of a mounted disc image; and the choice among them
// for a machine's drive D:.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "audio/cd_audio.h"
#include "audio/sou.h"
#include "filesystem/collection.h"

// The mount-table path of each source.
inline constexpr const char* cdda_sou_path = "D:\\CDDA.SOU";
inline constexpr const char* cdda_ogg_folder = "D:\\~OGGMUSIC";

// Failures while a source is set up (the generator then tries the next one).
class cdda_error_t : public qel::string_exception_t {
public:
    using string_exception_t::string_exception_t;
};

// The first source drive D: of the table offers, its track list loaded, and
// the suffix of the generator's name ("CDDA.SOU", the Ogg folder, "CDImage",
// "Fake"). Every failure falls back to the next candidate; the silent disc
// always works. A null table gives the silent disc.
std::unique_ptr<cdda_backend_t> choose_cdda_backend(filesystem_collection_t* mounts, log_type_t* log,
                                                    qel::string_t& suffix);

// The host's real CD drive behind a host folder mounted over D: (the root
// given as a host path): its backend with the track list loaded, null when
// the folder is not on a CD drive; throws when the drive cannot be read.
using cdda_drive_opener_t = std::function<std::unique_ptr<cdda_backend_t>(const qel::string_t& root)>;

// As above, and a host folder mounted over D: that lies on one of the host's
// CD drives gives the drive's backend (suffix "OSICD"), after the disc image
// and before the silent disc.
std::unique_ptr<cdda_backend_t> choose_cdda_backend(filesystem_collection_t* mounts, log_type_t* log,
                                                    qel::string_t& suffix, const cdda_drive_opener_t& drive_opener);

// "CDDA.SOU" through the mount table: a track list from its table of
// contents, sectors raw or compressed.
class cdda_sou_backend_t final : public cdda_backend_t {
public:
    // Opens the file; "Error opening CDDA.SOU file" when it cannot.
    cdda_sou_backend_t(filesystem_collection_t& mounts, const qel::string_t& path, log_type_t* log);
    ~cdda_sou_backend_t() override;
    bool read_sector(int16_t* samples, const cdda_track_t& track, uint32_t sector) override;
    uint32_t sector_bytes() const { return sector_size; }

protected:
    void build_track_list(cdda_track_list_t& list) override;

private:
    qel::string_t path;
    uint32_t sector_size = sou_compressed_sector_bytes;
    std::unique_ptr<qel::file_interface_t> file;
    std::vector<uint8_t> raw; // one stored sector
};

// A folder of numbered .ogg files, one per track from track 2; track 1 (the
// data track) is silent, the first audio track starts at sector 22,500 and
// every track follows a two-second gap.
class cdda_ogg_vorbis_backend_t final : public cdda_backend_t {
public:
    cdda_ogg_vorbis_backend_t(filesystem_collection_t& mounts, const qel::string_t& folder, log_type_t* log);
    ~cdda_ogg_vorbis_backend_t() override;
    // A decoding error is reported and the sector plays as silence (false).
    bool read_sector(int16_t* samples, const cdda_track_t& track, uint32_t sector) override;

    struct decoder_t;

protected:
    void build_track_list(cdda_track_list_t& list) override;

private:
    void warn(const char* text);
    void close_decoder();

    filesystem_collection_t& mounts;
    qel::string_t folder;
    int32_t last_sector = -1;
    qel::string_t open_path;
    std::unique_ptr<decoder_t> decoder;
};

// The audio tracks of the disc image mounted on drive D:, read from the image
// files. The disc is looked up again at every rebuild of the track list, so
// a disc change is heard.
class cdda_cdimage_backend_t final : public cdda_backend_t {
public:
    cdda_cdimage_backend_t(filesystem_collection_t& mounts, log_type_t* log);
    // Over the disc image mounted with that id wherever it is mounted (the
    // installer's tables hold several discs at one mount point); no track
    // list when that id is no disc image.
    cdda_cdimage_backend_t(filesystem_collection_t& mounts, uint16_t filesystem_id, log_type_t* log);
    ~cdda_cdimage_backend_t() override;
    bool read_sector(int16_t* samples, const cdda_track_t& track, uint32_t sector) override;

    // The first active disc image mounted over D:\, or null.
    static class filesystem_cdrom_t* find_disc(filesystem_collection_t& mounts);

protected:
    void build_track_list(cdda_track_list_t& list) override;

private:
    filesystem_collection_t& mounts;
    std::optional<uint16_t> filesystem_id; // the disc by id; none: the disc on D:
    qel::string_t open_path;
    std::unique_ptr<qel::input_file_t> file;
};
