// The Linux desktop around the program: which folders are real CD drives,
// where games are usually found, and opening folders and addresses in the
// desktop's own programs.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "qel/string.h"

namespace host {

// The mount source of the mount that holds `path`, from the text of
// /proc/self/mountinfo: the mount point that is the longest whole-component
// prefix of the path (octal escapes such as "\040" decoded). Empty when no
// mount holds it.
qel::string_t mount_source_of(std::string_view mountinfo, const qel::string_t& path);

// A cdrom device of the cdrom driver: "/dev/sr" followed by digits (or the
// older "/dev/scd" names).
bool is_cd_device_path(const qel::string_t& path);

// The cdrom device behind a path: the path itself when it names one, else
// the mount source of the mount holding it when that is one; empty otherwise.
qel::string_t cd_device_for_path(std::string_view mountinfo, const qel::string_t& path);

// What the game search looks at, so that tests can set up a fake home and
// fake mounts: `root` is prefixed to every absolute system folder ("" for
// the real one).
struct search_places_t {
    qel::string_t root;
    qel::string_t home;        // $HOME
    qel::string_t user;        // the login name, for the removable-media folders
    qel::string_t wine_prefix; // $WINEPREFIX, empty when unset
};
search_places_t current_search_places();

// The folders the game search starts from, in this order:
// - each folder mounted under /media/<user>, /run/media/<user> and /mnt
//   (removable media and discs);
// - the Steam libraries' "steamapps/common" folders of the usual Steam
//   installations in the home folder;
// - in the Wine prefix ($WINEPREFIX, else ~/.wine), the 32-bit program-files
//   folder's "Corvid", "GOG Galaxy/Games" and "Steam/steamapps/common";
// - "GOG Games" in the home folder.
// Only folders that exist are listed, each once (a folder reached through
// two links is listed at its first place).
std::vector<qel::string_t> game_search_roots(const search_places_t& places);

// A local path as a "file://" URL (bytes outside the unreserved set and "/"
// percent-encoded).
qel::string_t file_url(const qel::string_t& path);

} // namespace host
