#include "filesystem/image_types.h"

#include "filesystem/cdrom_descriptors.h"

std::unique_ptr<filesystem_base_t> make_image_filesystem(const qel::string_t& extension,
                                                         const std::filesystem::path& host,
                                                         const qel::string_t& subpath) {
    if (extension == ".ISO") return filesystem_iso_t::load(host, subpath);
    if (extension == ".CUE" || extension == ".INS") return filesystem_cuebin_t::load(host, subpath);
    if (extension == ".MDS") return filesystem_mdsmdf_t::load(host, subpath);
    if (extension == ".CCD") return filesystem_ccdimg_t::load(host, subpath);
    return nullptr;
}
