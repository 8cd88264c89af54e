/*
 * Picks one of six kinds of image or archive from an upper-case extension, then builds the
 * matching file system. image_extension makes that extension from a host path, and is_image_file
 * joins the two steps. make_image_filesystem and is_image_file share the same kind test, so they
 * always agree. That includes the ".EXE" case, which is the only one that looks at the host file
 * itself, through qel::zip_archive_t::is_zip_file.
 */
#include "filesystem/image_types.h"

#include "filesystem/fat_image.h"
#include "filesystem/zip_archive_fs.h"
#include "filesystem/cdrom_descriptors.h"

namespace {

// none is what every unlisted extension maps to; make_image_filesystem turns it into a null
// result.
enum class image_kind_t { none, fat, zip, iso, cuebin, mdsmdf, ccdimg };

// The comparisons need the extension already in upper case, as image_extension gives it: a
// lower-case ".iso" matches no kind.
image_kind_t image_kind(const qel::string_t& extension, const std::filesystem::path& host) {
    if (extension == ".IMG" || extension == ".VFD" || extension == ".IMA") return image_kind_t::fat;
    if (extension == ".ZIP" || extension == ".IFS") return image_kind_t::zip;
    // A self-extracting archive: a program with a ZIP directory at its end.
    // Any other program is no archive.
    if (extension == ".EXE" && qel::zip_archive_t::is_zip_file(host.string())) return image_kind_t::zip;
    if (extension == ".ISO") return image_kind_t::iso;
    if (extension == ".CUE" || extension == ".INS") return image_kind_t::cuebin;
    if (extension == ".MDS") return image_kind_t::mdsmdf;
    if (extension == ".CCD") return image_kind_t::ccdimg;
    return image_kind_t::none;
}

} // namespace

std::unique_ptr<filesystem_base_t> make_image_filesystem(const qel::string_t& extension,
                                                         const std::filesystem::path& host,
                                                         const qel::string_t& subpath) {
    // FAT and ZIP file systems are constructed directly, while the four disc-image kinds go
    // through their classes' load functions.
    switch (image_kind(extension, host)) {
    case image_kind_t::fat: return std::make_unique<filesystem_img_t>(host, subpath);
    case image_kind_t::zip: return std::make_unique<filesystem_zip_t>(host, subpath);
    case image_kind_t::iso: return filesystem_iso_t::load(host, subpath);
    case image_kind_t::cuebin: return filesystem_cuebin_t::load(host, subpath);
    case image_kind_t::mdsmdf: return filesystem_mdsmdf_t::load(host, subpath);
    case image_kind_t::ccdimg: return filesystem_ccdimg_t::load(host, subpath);
    case image_kind_t::none: break;
    }
    // Reached only for image_kind_t::none.
    return nullptr;
}

qel::string_t image_extension(const std::filesystem::path& host) {
    // A name that starts with its only dot (".iso") has no extension.
    qel::string_t extension;
    // Only ASCII a–z are shifted, and every other byte passes through as it is: "Disk.ima" gives
    // ".IMA", and "disk.ImG" gives ".IMG".
    for (char c : host.extension().string())
        extension.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
    return extension;
}

bool is_image_file(const std::filesystem::path& host) {
    // For "setup.exe" this is true only when the host file carries a ZIP directory; any other
    // program gives false.
    return image_kind(image_extension(host), host) != image_kind_t::none;
}
