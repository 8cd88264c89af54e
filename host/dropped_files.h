// What a file or folder dropped on a running game becomes. Only images of a
// drive are taken: floppy images go to A:, disc images to D:. Anything else
// is refused by its name before any byte of it is read, so a dropped program
// or document is never opened, mounted or run.
#pragma once

#include <filesystem>
#include <string>

namespace host {

enum class drop_kind_t {
    floppy,       // mount in A:
    cdrom,        // mount in D:
    ask,          // a folder the game's drives do not place: the player chooses
    unrecognized, // not an image of a kind the drives take
};

// The extension of the file name from its last dot, ASCII letters in lower
// case; empty without one (and for "." and "..").
std::string lower_extension(const std::filesystem::path& path);

// A folder goes to D: on a Windows machine; otherwise to the one drive that
// already has media (floppies or discs), and the player is asked when both
// or neither have. A file by its extension: ".img", ".ima", ".vfd" are
// floppy images, ".iso" and ".cue" disc images.
drop_kind_t classify_dropped_path(const std::filesystem::path& path, bool is_directory, bool windows_machine,
                                  bool have_floppies, bool have_cdroms);

} // namespace host
