// Drives and volumes. Which letters exist comes from the mount table; what a
// letter is (floppy, fixed disk, CD-ROM), its room and its volume data are a
// fixed picture of one machine, whatever is mounted there. Only a volume's
// name comes from the mounted file system: its label entry, or the volume
// identifier of a disc image.
#include <span>
#include <vector>

#include "filesystem/cdrom.h"
#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_strings.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/kernel.h"
#include "windows/kernel/file_services.h"
#include "windows/kernel/kernel_api.h"

namespace windows {

using namespace file_services;

namespace {

// The first character of a root path as a capital letter (0 for none).
char16_t drive_letter(const qel::wstring_t& root) {
    if (root.empty()) return 0;
    const char16_t c = root[0];
    return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c;
}

struct free_space_t {
    uint32_t sectors_per_cluster, bytes_per_sector, free_clusters, total_clusters;
};

// A 720 KB floppy half full, a 500 MB disk with half of it free, a 600 MB
// disc with half of it "free". E: has no figures of its own.
const free_space_t* free_space_of(char16_t letter) {
    static constexpr free_space_t floppy{2, 512, 360, 720};
    static constexpr free_space_t disk{16, 512, 32000, 64000};
    static constexpr free_space_t disc{1, 2048, 153600, 307200};
    switch (letter) {
    case u'A':
    case u'B': return &floppy;
    case u'C': return &disk;
    case u'D': return &disc;
    default: return nullptr;
    }
}

struct volume_t {
    const char* name;
    uint32_t max_component;
    uint32_t flags;
    const char* file_system;
};

// C: an NTFS disk; D: and E: CDFS discs. No volume data for the rest.
const volume_t* volume_of(char16_t letter) {
    static constexpr volume_t disk{"System", 255, 0x03E70EFF, "NTFS"};
    static constexpr volume_t disc{"CDROM", 110, 0x01080005, "CDFS"};
    switch (letter) {
    case u'C': return &disk;
    case u'D':
    case u'E': return &disc;
    default: return nullptr;
    }
}

// The serial number derives from the letter alone: C: is A143F575h.
uint32_t volume_serial(char16_t letter) {
    return uint32_t(letter) - 0x5EBC0ACEu;
}

// The label of drive `letter` on a host worker: the first label entry of the
// root's listing; else the volume identifier of the first disc image mounted
// on the drive's root (ISO 9660 keeps its label there, not in a directory);
// else nothing.
qel::string_t volume_label(filesystem_collection_t& mounts, char16_t letter) {
    qel::string_t root;
    root += char(letter);
    root += ":\\";
    vpath_t pattern(root + "*");
    std::vector<filesystem_entry_t> listing;
    mounts.enumerate(pattern, listing, false);
    for (const filesystem_entry_t& entry : listing)
        if (entry.attributes & attribute_volume) return entry.name;
    for (const resolved_path_t& covering : mounts.resolve_all(root, false)) {
        if (!covering.path.empty()) continue; // a mount below the root
        auto* disc = dynamic_cast<filesystem_cdrom_t*>(mounts.find_filesystem(covering.filesystem_id));
        if (disc && !disc->volume_label().empty()) return disc->volume_label();
    }
    return {};
}

} // namespace

uint32_t GetLogicalDrives(windows_process_t& process) {
    filesystem_collection_t* mounts = mount_table(process);
    return mounts ? mounts->drive_mask() : 0;
}

uint32_t GetLogicalDriveStrings(windows_process_t& process, uint32_t size, uint32_t buffer, bool wide) {
    const uint32_t mask = GetLogicalDrives(process);
    uint32_t drives = 0;
    for (int n = 0; n < 26; ++n)
        drives += (mask >> n) & 1;
    const uint32_t needed = 4 * drives + 1;
    if (size < needed) {
        process.set_last_error(error_insufficient_buffer);
        return needed;
    }
    std::vector<char16_t> text;
    for (int n = 0; n < 26; ++n) {
        if (!((mask >> n) & 1)) continue;
        for (char16_t c : {char16_t(u'A' + n), u':', u'\\', u'\0'})
            text.push_back(c);
    }
    text.push_back(0);
    if (wide) {
        process.cpu->write_linear(buffer, text.data(), uint32_t(2 * text.size()));
    } else {
        std::vector<uint8_t> bytes(text.begin(), text.end());
        process.cpu->write_linear(buffer, bytes.data(), uint32_t(bytes.size()));
    }
    return 4 * drives;
}

uint32_t GetDriveType(windows_process_t& process, const qel::wstring_t& root) {
    switch (drive_letter(root)) {
    case u'A':
    case u'B': return drive_removable;
    case u'C': return drive_fixed;
    case u'D':
    case u'E': return drive_cdrom;
    default: return drive_unknown;
    }
}

uint32_t GetDiskFreeSpace(windows_process_t& process, const qel::wstring_t& root,
                          uint32_t sectors_per_cluster, uint32_t bytes_per_sector, uint32_t free_clusters,
                          uint32_t total_clusters) {
    const free_space_t* space = free_space_of(drive_letter(root));
    if (!space) {
        process.set_last_error(error_file_not_found);
        return 0;
    }
    process.cpu->write_linear32(sectors_per_cluster, space->sectors_per_cluster);
    process.cpu->write_linear32(bytes_per_sector, space->bytes_per_sector);
    process.cpu->write_linear32(free_clusters, space->free_clusters);
    process.cpu->write_linear32(total_clusters, space->total_clusters);
    return 1;
}

uint32_t GetVolumeInformation(windows_process_t& process, const qel::wstring_t& root, uint32_t name_buffer,
                              uint32_t name_size, uint32_t serial, uint32_t max_component, uint32_t flags,
                              uint32_t file_system, uint32_t file_system_size, bool wide) {
    const char16_t letter = drive_letter(root);
    const volume_t* volume = volume_of(letter);
    if (!volume) {
        if (process.system)
            process.system->fatal_error("GetVolumeInformationA called for unsupported drive\n");
        return 0;
    }
    if (name_buffer) {
        filesystem_collection_t* mounts = mount_table(process);
        auto label = std::make_shared<qel::string_t>();
        run_host_call(process, "GetVolumeInformation", [mounts, letter, label]() -> uint32_t {
            if (mounts) *label = volume_label(*mounts, letter);
            return 0;
        });
        if (name_size)
            write_path_result(process, name_buffer, name_size, label->empty() ? volume->name : *label, wide);
    }
    if (serial) process.cpu->write_linear32(serial, volume_serial(letter));
    if (max_component) process.cpu->write_linear32(max_component, volume->max_component);
    if (flags) process.cpu->write_linear32(flags, volume->flags);
    if (file_system && file_system_size)
        write_path_result(process, file_system, file_system_size, volume->file_system, wide);
    return 1;
}

// --- The drive rows' implementations ------------------------------------------------

namespace {

uint32_t disk_free_space(windows_process_t& process, uint32_t root, uint32_t sectors_per_cluster,
                         uint32_t bytes_per_sector, uint32_t free_clusters, uint32_t total_clusters,
                         bool wide) {
    // No root: the drive of the current directory.
    qel::wstring_t path;
    if (root)
        path = read_path_argument(process, root, wide);
    else
        wstring_assign_utf8(path, process.current_directory.c_str());
    return GetDiskFreeSpace(process, path, sectors_per_cluster, bytes_per_sector, free_clusters,
                            total_clusters);
}

} // namespace

uint32_t GetLogicalDriveStringsA(windows_process_t& process, uint32_t size, uint32_t buffer) {
    return GetLogicalDriveStrings(process, size, buffer, false);
}

uint32_t GetLogicalDriveStringsW(windows_process_t& process, uint32_t size, uint32_t buffer) {
    return GetLogicalDriveStrings(process, size, buffer, true);
}

uint32_t GetDriveTypeA(windows_process_t& process, uint32_t root) {
    return GetDriveType(process, read_path_argument(process, root, false));
}

uint32_t GetDriveTypeW(windows_process_t& process, uint32_t root) {
    return GetDriveType(process, read_path_argument(process, root, true));
}

uint32_t GetDiskFreeSpaceA(windows_process_t& process, uint32_t root, uint32_t sectors_per_cluster,
                           uint32_t bytes_per_sector, uint32_t free_clusters, uint32_t total_clusters) {
    return disk_free_space(process, root, sectors_per_cluster, bytes_per_sector, free_clusters,
                           total_clusters, false);
}

uint32_t GetDiskFreeSpaceW(windows_process_t& process, uint32_t root, uint32_t sectors_per_cluster,
                           uint32_t bytes_per_sector, uint32_t free_clusters, uint32_t total_clusters) {
    return disk_free_space(process, root, sectors_per_cluster, bytes_per_sector, free_clusters,
                           total_clusters, true);
}

uint32_t GetVolumeInformationA(windows_process_t& process, uint32_t root, uint32_t name_buffer,
                               uint32_t name_size, uint32_t serial_number, uint32_t maximum_component_length,
                               uint32_t file_system_flags, uint32_t file_system_name_buffer,
                               uint32_t file_system_name_size) {
    return GetVolumeInformation(process, read_path_argument(process, root, false), name_buffer, name_size,
                                serial_number, maximum_component_length, file_system_flags,
                                file_system_name_buffer, file_system_name_size, false);
}

uint32_t GetVolumeInformationW(windows_process_t& process, uint32_t root, uint32_t name_buffer,
                               uint32_t name_size, uint32_t serial_number, uint32_t maximum_component_length,
                               uint32_t file_system_flags, uint32_t file_system_name_buffer,
                               uint32_t file_system_name_size) {
    return GetVolumeInformation(process, read_path_argument(process, root, true), name_buffer, name_size,
                                serial_number, maximum_component_length, file_system_flags,
                                file_system_name_buffer, file_system_name_size, true);
}

} // namespace windows
