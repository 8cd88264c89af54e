/*
 * Linux desktop helpers built on path strings and on the text of /proc/self/mountinfo, which
 * callers pass in. mount_source_of splits that text into lines and blank-separated fields and
 * keeps the source of the deepest mount point holding the path. cd_device_for_path resolves links
 * in the path and in the source, then accepts only /dev/sr or /dev/scd names. game_search_roots
 * gathers existing folders from media mounts, Steam, a Wine prefix and the home folder,
 * deduplicated by canonical path. file_url percent-encodes a path.
 */
#include "host/platform/desktop.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace host {

namespace fs = std::filesystem;

namespace {

// mountinfo escapes blank, tab, newline and backslash as three octal digits.
qel::string_t unescape_mount_field(std::string_view field) {
    qel::string_t out;
    for (size_t i = 0; i < field.size(); ++i) {
        // Three digits must follow and the first must be 0-3, so the value stays within a byte:
        // "\040" gives 32, a blank, while "\4" or "\400" stay as written.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// True when `mount_point` is "/" or the path equals it or continues it with "/".
bool holds(const qel::string_t& mount_point, const qel::string_t& path) {
    // The root holds any absolute path; any other point must end at a slash in the path, so
    // "/mnt/cd" holds "/mnt/cd/x" but not "/mnt/cdrom".
    if (mount_point == "/") return !path.empty() && path[0] == '/';
    if (!path.starts_with(mount_point)) return false;
    return path.size() == mount_point.size() || path[mount_point.size()] == '/';
}

bool is_folder(const fs::path& p) {
    std::error_code error;
    // The error_code form returns false for a missing or unreadable folder instead of throwing.
    return fs::is_directory(p, error);
}

} // namespace

qel::string_t mount_source_of(std::string_view mountinfo, const qel::string_t& path) {
    qel::string_t best_point, best_source;
    size_t start = 0;
    while (start < mountinfo.size()) {
        size_t end = mountinfo.find('\n', start);
        if (end == std::string_view::npos) end = mountinfo.size();
        const std::string_view line = mountinfo.substr(start, end - start);
        start = end + 1;
        // Fields: id parent major:minor root mount-point options [optional...] - type source super-options
        std::vector<std::string_view> fields;
        size_t f = 0;
        while (f < line.size()) {
            size_t g = line.find(' ', f);
            if (g == std::string_view::npos) g = line.size();
            if (g > f) fields.push_back(line.substr(f, g - f));
            f = g + 1;
        }
        if (fields.size() < 7) continue;
        // Optional fields vary in number, so the "-" separator is searched from the seventh field
        // on; type and source must follow it, so the source is two fields after it.
        auto dash = std::find(fields.begin() + 6, fields.end(), std::string_view("-"));
        if (dash == fields.end() || fields.end() - dash < 3) continue;
        const qel::string_t point = unescape_mount_field(fields[4]);
        if (!holds(point, path)) continue;
        // Later lines mount over earlier ones at the same point.
        if (point.size() >= best_point.size()) {
            best_point = point;
            best_source = unescape_mount_field(*(dash + 2));
        }
    }
    return best_source;
}

bool is_cd_device_path(const qel::string_t& path) {
    for (std::string_view prefix : {std::string_view("/dev/sr"), std::string_view("/dev/scd")}) {
        // A bare prefix is rejected: "/dev/sr0" and "/dev/scd12" match, but "/dev/sr" and
        // "/dev/sr0p1" do not.
        if (!path.starts_with(prefix) || path.size() == prefix.size()) continue;
        const std::string_view digits = std::string_view(path).substr(prefix.size());
        if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
    }
    return false;
}

qel::string_t cd_device_for_path(std::string_view mountinfo, const qel::string_t& path) {
    if (is_cd_device_path(path)) return path;
    std::error_code error;
    // weakly_canonical resolves links and ".." in the part of the path that exists, so a path
    // through a linked folder still matches its real mount point; on error the path is used as
    // given.
    fs::path absolute = fs::weakly_canonical(fs::path(path.c_str()), error);
    if (error) absolute = fs::path(path.c_str());
    const qel::string_t source = mount_source_of(mountinfo, absolute.string());
    // udev names the drive through links such as /dev/cdrom.
    qel::string_t device = source;
    // A source that is not a path, such as a file system name, is kept as it is and then rejected.
    if (!source.empty() && source[0] == '/') {
        const fs::path real = fs::canonical(fs::path(source.c_str()), error);
        if (!error) device = real.string();
    }
    return is_cd_device_path(device) ? device : qel::string_t();
}

search_places_t current_search_places() {
    search_places_t places;
    if (const char* home = std::getenv("HOME")) places.home = home;
    if (const char* prefix = std::getenv("WINEPREFIX")) places.wine_prefix = prefix;
    // The password database comes first; $USER is used only when it has no name for this user.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_name) places.user = entry->pw_name;
    else if (const char* user = std::getenv("USER")) places.user = user;
    return places;
}

std::vector<qel::string_t> game_search_roots(const search_places_t& places) {
    std::vector<qel::string_t> roots;
    std::set<fs::path> seen;
    const auto add = [&](const fs::path& folder) {
        if (!is_folder(folder)) return;
        std::error_code error;
        const fs::path real = fs::canonical(folder, error);
        // Canonical paths catch the same folder reached twice, but the folder is listed as it was
        // spelled.
        if (!seen.insert(error ? folder : real).second) return;
        roots.push_back(folder.string());
    };
    const fs::path root(places.root.c_str());
    // Plain string joining: fs::path's / with an absolute right side would drop the root.
    const auto system = [&](const char* absolute) { return fs::path(root.string() + absolute); };

    // Removable media and discs: every folder mounted in the usual places.
    std::vector<fs::path> media_folders;
    if (!places.user.empty()) {
        media_folders.push_back(system("/media") / places.user.c_str());
        media_folders.push_back(system("/run/media") / places.user.c_str());
    }
    media_folders.push_back(system("/mnt"));
    for (const fs::path& base : media_folders) {
        std::error_code error;
        std::vector<fs::path> entries;
        // A missing or unreadable base yields no entries; an error midway keeps what was already
        // read.
        for (fs::directory_iterator it(base, error), end; !error && it != end; it.increment(error))
            entries.push_back(it->path());
        // Directory order is unspecified, so the entries are sorted to give the roots a fixed
        // order.
        std::sort(entries.begin(), entries.end());
        for (const fs::path& entry : entries) add(entry);
    }

    if (!places.home.empty()) {
        const fs::path home(places.home.c_str());
        for (const char* steam : {".steam/steam", ".local/share/Steam",
                                  ".var/app/com.valvesoftware.Steam/.local/share/Steam"})
            add(home / steam / "steamapps" / "common");
    }

    fs::path prefix(places.wine_prefix.c_str());
    if (places.wine_prefix.empty() && !places.home.empty()) prefix = fs::path(places.home.c_str()) / ".wine";
    if (!prefix.empty()) {
        const fs::path programs = prefix / "drive_c" / "Program Files (x86)";
        add(programs / "Corvid");
        add(programs / "GOG Galaxy" / "Games");
        add(programs / "Steam" / "steamapps" / "common");
    }
    if (!places.home.empty()) add(fs::path(places.home.c_str()) / "GOG Games");
    return roots;
}

qel::string_t file_url(const qel::string_t& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    qel::string_t url = "file://";
    for (unsigned char c : std::string_view(path)) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            url += char(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

} // namespace host
