// The file systems built over a disc image, disk image or archive file, chosen
// by the file's extension. The mount table's mount_host asks here for every
// host location that is neither "ram", "remap" nor a folder.
#pragma once

#include <filesystem>
#include <memory>

#include "filesystem/filesystem.h"

// A new file system over the host file, or null when no kind of image or
// archive goes by that extension. `extension` is the last component's text
// from its last '.', '.' included, ASCII letters in upper case (".ISO");
// `subpath` is the path inside the image. A malformed or missing image throws
// (filesys_exception_t, qel::file_error_t).
std::unique_ptr<filesystem_base_t> make_image_filesystem(const qel::string_t& extension,
                                                         const std::filesystem::path& host,
                                                         const qel::string_t& subpath);

// The extension make_image_filesystem goes by: the last component's text
// from its last '.', ASCII letters in upper case; empty without a '.' or
// when the only one starts the name (".iso").
qel::string_t image_extension(const std::filesystem::path& host);

// True when make_image_filesystem would make a file system over the host
// file (its extension names an image or archive; a program only when it
// carries a ZIP directory). Nothing but the name, and for a program its end,
// is read.
bool is_image_file(const std::filesystem::path& host);
