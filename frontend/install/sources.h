// Sources: the host paths the player dropped on the game manager (or the game
// search found) opened as file systems that identification can walk. Folders,
// disc, floppy and disk images and archives are mounted read-only at "Z:\"
// of one extended_fscollection_t per group of paths, which then shows the
// union of their contents; a disc image's audio tracks become a CD-audio
// source of that table.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "filesystem/cdrom_audio.h"
#include "filesystem/image_types.h"
#include "frontend/install/async_operation.h"

// Where every source is mounted.
inline constexpr const char* source_mount_point = "Z:\\";
// A plain executable (no archive) this large or smaller becomes a one-file
// source: a game's own program or an updater.
inline constexpr uintmax_t one_file_source_limit = 0x3FFFFFF;

// The sources of one operation in opening order; they live as long as the
// operation, because its results refer to them.
using source_list_t = std::vector<std::unique_ptr<extended_fscollection_t>>;

// Whether a host file is a disc, floppy or disk image or an archive is
// is_image_file (filesystem/image_types.h): .img .ima .vfd .cue .ins .mds
// .ccd .iso .zip .ifs in any letter case, and .exe when the file ends with a
// ZIP directory. The data halves .bin and .mdf are not: their descriptors
// are. This is the same by the name alone, without reading the file: a
// ".exe" is not counted (a self-extracting archive is told only by its
// contents).
bool has_image_extension(const std::filesystem::path& path);

// Opens the paths into one new source, appended to `sources` when at least
// one path was mounted (and returned; null otherwise). A BIN or MDF data file
// is replaced by its CUE or MDS descriptor, taken from the list or found
// beside it. A path that cannot be opened is skipped; with `report` set, its
// error becomes a message of the operation. The operation's detail line shows
// the path being opened; "Operation cancelled." ends the job after a path
// when the operation was asked to stop.
extended_fscollection_t* open_sources(async_operation_t& operation, source_list_t& sources,
                                      std::vector<std::filesystem::path> paths, bool report);

// For a folder of `source` in which no game was recognised: when a host
// folder mounted in the source holds it, the image files directly in that
// host folder are opened together as one further source (without reporting).
// The new source, or null.
extended_fscollection_t* open_folder_images(async_operation_t& operation, source_list_t& sources,
                                            extended_fscollection_t& source, const qel::string_t& folder);
