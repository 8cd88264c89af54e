/*
 * Sorts a dropped path into a drive choice using only the directory flag, the machine kind, which
 * drives hold media and the lower-cased extension of the name. No file contents are read.
 */
#include "host/dropped_files.h"

namespace host {

std::string lower_extension(const std::filesystem::path& path) {
    std::string extension = path.filename().extension().string();
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = char(c + ('a' - 'A'));
    return extension;
}

drop_kind_t classify_dropped_path(const std::filesystem::path& path, bool is_directory, bool windows_machine,
                                  bool have_floppies, bool have_cdroms) {
    if (is_directory) {
        if (windows_machine) return drop_kind_t::cdrom;
        // Exactly one drive has media, so the folder goes to it. When both or neither have media,
        // the player is asked.
        if (have_floppies != have_cdroms) return have_cdroms ? drop_kind_t::cdrom : drop_kind_t::floppy;
        return drop_kind_t::ask;
    }
    const std::string extension = lower_extension(path);
    if (extension == ".iso" || extension == ".cue") return drop_kind_t::cdrom;
    if (extension == ".img" || extension == ".ima" || extension == ".vfd") return drop_kind_t::floppy;
    return drop_kind_t::unrecognized;
}

} // namespace host
