// Disc images described by a separate descriptor file: a CUE sheet with the
// BINARY files it names, an MDS descriptor with its .mdf image, a CloneCD .ccd
// descriptor with its .img image. Each loader fills the track list of
// filesystem_cdrom_t and reads the volume of track 1; a malformed descriptor
// throws filesys_exception_t and nothing is built.
#pragma once

#include <filesystem>
#include <memory>

#include "filesystem/cdrom.h"

class filesystem_cuebin_t : public filesystem_cdrom_t {
public:
    // Only the loader builds a complete disc; the bare object has no tracks.
    explicit filesystem_cuebin_t(const std::filesystem::path& descriptor) : filesystem_cdrom_t(descriptor) {}
    // A sheet may name only files in its own folder (a bare file name).
    static std::unique_ptr<filesystem_cuebin_t> load(const std::filesystem::path& sheet,
                                                     const qel::string_t& subpath);

private:
    void parse(const std::vector<uint8_t>& text, const std::filesystem::path& sheet);
};

class filesystem_mdsmdf_t : public filesystem_cdrom_t {
public:
    // Only the loader builds a complete disc; the bare object has no tracks.
    explicit filesystem_mdsmdf_t(const std::filesystem::path& descriptor) : filesystem_cdrom_t(descriptor) {}
    static std::unique_ptr<filesystem_mdsmdf_t> load(const std::filesystem::path& descriptor,
                                                     const qel::string_t& subpath);

private:
    void parse(const std::vector<uint8_t>& bytes, const std::filesystem::path& image);
};

class filesystem_ccdimg_t : public filesystem_cdrom_t {
public:
    // Only the loader builds a complete disc; the bare object has no tracks.
    explicit filesystem_ccdimg_t(const std::filesystem::path& descriptor) : filesystem_cdrom_t(descriptor) {}
    static std::unique_ptr<filesystem_ccdimg_t> load(const std::filesystem::path& descriptor,
                                                     const qel::string_t& subpath);

private:
    void parse(const std::vector<uint8_t>& text, const std::filesystem::path& image);
};

// The Unicode code point of a Windows-1252 byte (the code page of the file
// names in CUE sheets); the five unassigned bytes map to themselves.
uint32_t windows_1252_to_unicode(uint8_t byte);

// Disc positions written as minutes:seconds:frames, 75 frames a second.
inline constexpr uint32_t msf_position(uint32_t minutes, uint32_t seconds, uint32_t frames) {
    return minutes * 4500 + seconds * 75 + frames;
}
