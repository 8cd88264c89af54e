#include "filesystem/image_types.h"

#include "filesystem/fat_image.h"
#include "filesystem/zip_archive_fs.h"
#include "filesystem/cdrom_descriptors.h"

std::unique_ptr<filesystem_base_t> make_image_filesystem(const qel::string_t& extension,
                                                         const std::filesystem::path& host,
                                                         const qel::string_t& subpath) {
    if (extension == ".IMG" || extension == ".VFD" || extension == ".IMA")
        return std::make_unique<filesystem_img_t>(host, subpath);
    if (extension == ".ZIP" || extension == ".IFS") return std::make_unique<filesystem_zip_t>(host, subpath);
    // A self-extracting archive: a program with a ZIP directory at its end.
    // Any other program is no archive.
    if (extension == ".EXE" && qel::zip_archive_t::is_zip_file(host.string()))
        return std::make_unique<filesystem_zip_t>(host, subpath);
    if (extension == ".ISO") return filesystem_iso_t::load(host, subpath);
    if (extension == ".CUE" || extension == ".INS") return filesystem_cuebin_t::load(host, subpath);
    if (extension == ".MDS") return filesystem_mdsmdf_t::load(host, subpath);
    if (extension == ".CCD") return filesystem_ccdimg_t::load(host, subpath);
    return nullptr;
}
