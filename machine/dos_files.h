// DOS paths, drives, directories and files at high level: the rows of the
// INT 21h table that take a file name or a file handle. Guest paths are read
// from guest memory, made absolute against the per-drive current directories
// and handed to the mount table; nothing here touches a host path.
//
// Paths that would climb above their drive root through ".." are refused
// (path not found) instead of being clamped, so a guest name never reaches a
// file system with a component that leaves its mount.
//
// The file work runs on the emulation thread: the mount table serialises its
// file systems anyway, and a guest that asked for a file waits for it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "filesystem/filesystem.h"
#include "qel/file.h"
#include "qel/vpath.h"

class dos_t;
namespace i386 {
class i386_t;
}

// One entry of the handle table.
struct dos_file_handle_t {
    vpath_t path;                              // resolved guest path; empty when free
    std::shared_ptr<qel::file_interface_t> file; // shared by duplicated handles
    uint8_t access = 0;                        // bit 0 read, bit 1 write
    uint16_t information = 0;                  // the AH=44h AL=00h word
};

class dos_files_t {
public:
    static constexpr unsigned handle_count = 64;
    static constexpr unsigned first_file_handle = 6;

    // DOS error codes of these services.
    static constexpr uint16_t error_file_not_found = 2;
    static constexpr uint16_t error_path_not_found = 3;
    static constexpr uint16_t error_too_many_files = 4;
    static constexpr uint16_t error_access_denied = 5;
    static constexpr uint16_t error_handle = 6;
    static constexpr uint16_t error_access_code = 12;
    static constexpr uint16_t error_drive = 15;
    static constexpr uint16_t error_current_directory = 16;
    static constexpr uint16_t error_no_more_files = 18;
    static constexpr uint16_t error_file_exists = 80;

    // Plugs the rows into the kernel's table (the kernel's own rows for the
    // standard devices stay behind them).
    explicit dos_files_t(dos_t* dos);

    // The guest string at a segment and offset, trailing dots stripped
    // ("FILE." is FILE; ".", ".." and names beginning with a dot stay).
    vpath_t read_path(uint16_t segment, uint16_t offset);
    // Absolute against the drive's current directory (drives A: to D:),
    // "." and ".." folded. None when ".." climbs above the drive root or a
    // ':' stands anywhere but after the drive letter.
    std::optional<vpath_t> resolve(const vpath_t& path) const;
    // AH=3Bh and the loader: the drive index, or -1 when no such directory.
    int change_directory(const vpath_t& path);
    // AH=29h on a string: fills `fcb` (drive byte, 8 + 3 name) as the row
    // does. Returns AL; `consumed` the characters taken.
    uint8_t parse_filename(const qel::string_t& text, uint8_t flags, uint8_t fcb[12], size_t& consumed);

    dos_file_handle_t handles[handle_count];
    // The directory search of AH=4Eh/4Fh.
    std::vector<filesystem_entry_t> listing;
    size_t find_index = 0;
    uint8_t exclusion_mask = 0x1E;

private:
    i386::i386_t& cpu();
    bool fail(uint16_t code);
    // The path at DS:DX, resolved; none (error 3 given) when it cannot be.
    std::optional<vpath_t> path_at_ds_dx();
    int lowest_free_handle() const;
    // Creates (when `create`) and opens read/write; the handle or an error.
    bool open_into_handle(const vpath_t& path, int mode, uint8_t access, bool create);
    bool select_next(uint32_t dta);

    bool select_drive();
    bool free_space();
    void point_ds_bx_at_stub(uint16_t offset);
    bool allocation_info(int index);
    bool drive_parameters(int index);
    bool make_directory();
    bool remove_directory();
    bool get_current_directory();
    bool canonical_name();
    bool parse_filename_row();
    bool create_file(bool only_new);
    bool open_file();
    bool close_file();
    bool read_file();
    bool write_file();
    bool set_size_to_position(dos_file_handle_t& entry);
    bool delete_file();
    bool seek_file();
    bool attributes();
    bool ioctl();
    bool duplicate(bool force);
    bool find_first();
    bool find_next();
    bool rename_file();
    bool file_time();
    bool temporary_file();

    dos_t* dos;
    // The kernel's rows for the standard devices (AH=40h, AH=44h).
    std::function<bool()> device_write;
    std::function<bool()> device_ioctl;
};
