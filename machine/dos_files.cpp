// The INT 21h rows of paths, drives, directories, file handles and the
// directory search.
#include "machine/dos_files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "filesystem/collection.h"
#include "machine/dos.h"
#include "machine/dos_names.h"
#include "machine/dos_registers.h"
#include "machine/system.h"
#include "machine/system.h"

namespace {


using namespace dos_registers;

// The DOS time and date words of a calendar time, in local time.
void dos_time_date(uint32_t seconds, uint16_t& time, uint16_t& date) {
    // Values before 1980 cannot be expressed in a DOS date, so a failed conversion or an earlier
    // year gives time 0 and date 21h, which is (0 << 9) | (1 << 5) | 1: year 0, month 1, day 1.
    const std::time_t t = std::time_t(seconds);
    std::tm local{};
    if (!localtime_r(&t, &local) || local.tm_year < 80) {
        time = 0;
        date = 0x21; // 1980-01-01
        return;
    }
    // Hours in bits 11 to 15, minutes in 5 to 10, seconds halved in 0 to 4. For example, 14:30:46
    // packs to (14 << 11) | (30 << 5) | 23.
    time = uint16_t(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    // Years count from 1980 in bits 9 to 15, months run 1 to 12 in bits 5 to 8 (tm_mon counts from
    // 0), and the day of the month fills bits 0 to 4.
    date = uint16_t((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
}

} // namespace

dos_files_t::dos_files_t(dos_t* dos_) : dos(dos_) {
    // The preset entries: console input, console output twice, AUX, PRN and
    // the expanded-memory device.
    const uint8_t access[6] = {1, 2, 2, 2, 3, 0};
    // Bit 0 of an information word marks console input; read_file tests it and sends such reads to
    // the console. Bit 7 marks a device; read_file and write_file refuse plain file I/O on such
    // entries.
    const uint16_t information[6] = {0x00C1, 0x0082, 0x0082, 0x0084, 0x0084, 0x0080};
    for (unsigned i = 0; i < first_file_handle; ++i) {
        handles[i].access = access[i];
        handles[i].information = information[i];
    }
    // Rows 40h and 44h are read before this constructor replaces them. write_file and ioctl pass
    // preset device handles and unknown subfunctions to these earlier bodies, so both reads must
    // come before row(0x40) and row(0x44).
    device_write = dos->service(0x40);
    device_ioctl = dos->service(0x44);

    // Wraps a member function as a table row, so each row calls the body on this object with no
    // arguments.
    auto row = [this](uint8_t ah, bool (dos_files_t::*body)()) { dos->set_service(ah, [this, body] { return (this->*body)(); }); };
    row(0x0E, &dos_files_t::select_drive);
    dos->set_service(0x19, [this] {
        // AL is the current drive with A: = 0.
        set_reg8(cpu(), ax, false, uint8_t(dos->current_drive - 'A'));
        return true;
    });
    dos->set_service(0x1B, [this] { return allocation_info(dos->current_drive - 'A'); });
    dos->set_service(0x1C, [this] {
        const uint8_t dl = reg8(cpu(), dx, false);
        // DL = 0 selects the current drive; otherwise DL is 1-based, so 1 is A: and index 0.
        return allocation_info(dl ? dl - 1 : dos->current_drive - 'A');
    });
    dos->set_service(0x1F, [this] { return drive_parameters(dos->current_drive - 'A'); });
    dos->set_service(0x32, [this] {
        const uint8_t dl = reg8(cpu(), dx, false);
        return drive_parameters(dl ? dl - 1 : dos->current_drive - 'A');
    });
    row(0x29, &dos_files_t::parse_filename_row);
    row(0x36, &dos_files_t::free_space);
    row(0x39, &dos_files_t::make_directory);
    row(0x3A, &dos_files_t::remove_directory);
    dos->set_service(0x3B, [this] {
        const vpath_t path = read_path(cpu().segs[i386::seg_ds].selector, reg16(cpu(), dx));
        // change_directory returns -1 only when the path does not resolve or is not a directory on
        // the mount table.
        if (change_directory(path) < 0) return fail(error_path_not_found);
        set_reg16(cpu(), ax, 0x0001);
        return true;
    });
    row(0x47, &dos_files_t::get_current_directory);
    row(0x60, &dos_files_t::canonical_name);
    dos->set_service(0x3C, [this] { return create_file(false); });
    dos->set_service(0x5B, [this] { return create_file(true); });
    row(0x3D, &dos_files_t::open_file);
    row(0x3E, &dos_files_t::close_file);
    row(0x3F, &dos_files_t::read_file);
    row(0x40, &dos_files_t::write_file);
    row(0x41, &dos_files_t::delete_file);
    row(0x42, &dos_files_t::seek_file);
    row(0x43, &dos_files_t::attributes);
    row(0x44, &dos_files_t::ioctl);
    dos->set_service(0x45, [this] { return duplicate(false); });
    dos->set_service(0x46, [this] { return duplicate(true); });
    row(0x4E, &dos_files_t::find_first);
    row(0x4F, &dos_files_t::find_next);
    row(0x56, &dos_files_t::rename_file);
    row(0x57, &dos_files_t::file_time);
    row(0x5A, &dos_files_t::temporary_file);
}

i386::i386_t& dos_files_t::cpu() {
    return *dos->owner->cpu;
}

bool dos_files_t::fail(uint16_t code) {
    return dos->fail(code);
}

// --- Paths -------------------------------------------------------------------------------------

vpath_t dos_files_t::read_path(uint16_t segment, uint16_t offset) {
    // Trailing dots are removed before the path is made into a vpath_t, so every path service sees
    // the name without them.
    return vpath_t(dos_strip_trailing_dots(dos->read_asciiz(segment, offset)));
}

std::optional<vpath_t> dos_files_t::resolve(const vpath_t& path) const {
    // Resolution works against the current drive and its stored directory; the FM TOWNS setting of
    // the machine's configuration is passed to the resolver.
    return dos_resolve_path(path, dos->current_drive, dos->current_directories,
                            dos->owner->config.osenv == osenv_t::fmtowns);
}

std::optional<vpath_t> dos_files_t::path_at_ds_dx() {
    i386::i386_t& c = cpu();
    std::optional<vpath_t> path = resolve(read_path(c.segs[i386::seg_ds].selector, reg16(c, dx)));
    // The error code is already in AX here, so callers just return false when the optional is
    // empty and must not call fail again.
    if (!path) fail(error_path_not_found);
    return path;
}

int dos_files_t::change_directory(const vpath_t& path) {
    const std::optional<vpath_t> resolved = resolve(path);
    if (!resolved || !dos->files || !dos->files->is_directory(*resolved)) return -1;
    // The directory is stored only for drives A: to D:, the four entries of current_directories; a
    // drive past them still returns its index and keeps no state.
    const int index = dos_drive_index(*resolved, dos->current_drive);
    if (index >= 0 && index < 4) {
        vpath_t directory = *resolved;
        // Kept without a trailing backslash except at the root.
        while (directory.size() > 3 && directory.back() == '\\')
            directory.pop_back();
        for (char& ch : directory)
            ch = dos_upper(ch);
        dos->current_directories[index] = directory;
    }
    return index;
}

// --- Drives -----------------------------------------------------------------------------------

bool dos_files_t::select_drive() {
    i386::i386_t& c = cpu();
    const uint32_t mask = dos->files ? dos->files->drive_mask() : 0;
    const uint8_t dl = reg8(c, dx, false);
    // A drive is selected only if it is mounted; an unmounted or out-of-range DL leaves the
    // current drive as it was, and AL is still set.
    if (dl < 32 && (mask >> dl & 1)) dos->current_drive = char('A' + dl);
    uint8_t count = 0;
    // AL is the highest mounted drive number plus one. With A:, C: and D: mounted (bits 0, 2 and
    // 3), AL is 4.
    for (uint8_t bit = 0; bit < 32; ++bit)
        if (mask >> bit & 1) count = uint8_t(bit + 1);
    set_reg8(c, ax, false, count);
    return true;
}

void dos_files_t::point_ds_bx_at_stub(uint16_t offset) {
    i386::i386_t& c = cpu();
    set_reg16(c, bx, offset);
    set_segment(c, i386::seg_ds, dos->stub_segment);
    // Runs after DS is written directly, so the CPU's dispatch state sees the new segment.
    c.update_dispatch();
}

// A 1.44 MB floppy on A:, a CD on D:, hard discs elsewhere, whether mounted
// or not; DS:BX points at the media byte in the stub block.
bool dos_files_t::allocation_info(int index) {
    i386::i386_t& c = cpu();
    uint8_t sectors = 0x04;
    uint16_t bytes = 0x0200, clusters = 0xA628, media = 0x0198;
    // The index is not checked against the mount table; every drive other than A: (0) and D: (3)
    // gets the default geometry. AL holds sectors per cluster, CX bytes per sector and DX the
    // cluster count.
    if (index == 0) {
        sectors = 0x02;
        clusters = 0x0163;
        media = 0x019D;
    } else if (index == 3) {
        sectors = 0x10;
        bytes = 0x0800;
        clusters = 0x5372;
        media = 0x0190;
    }
    set_reg8(c, ax, false, sectors);
    set_reg16(c, cx, bytes);
    set_reg16(c, dx, clusters);
    point_ds_bx_at_stub(media);
    return true;
}

// Parameter blocks exist for A: and C: alone.
bool dos_files_t::drive_parameters(int index) {
    // AL = FFh is the answer for a drive with no block; the false return reports that failure to
    // the caller.
    if (index != 0 && index != 2) {
        set_reg8(cpu(), ax, false, 0xFF);
        return false;
    }
    set_reg8(cpu(), ax, false, 0x00);
    // These are the offsets of the two parameter blocks in the stub block that the dos_t
    // constructor builds.
    point_ds_bx_at_stub(index == 0 ? 0x0220 : 0x0240);
    return true;
}

bool dos_files_t::free_space() {
    i386::i386_t& c = cpu();
    const uint8_t dl = reg8(c, dx, false);
    // DL = 0 means the current drive; otherwise DL is 1-based. The index cannot be negative
    // because current_drive is never below 'A'.
    const int index = dl ? dl - 1 : dos->current_drive - 'A';
    const uint32_t mask = dos->files ? dos->files->drive_mask() : 0;
    // AX = FFFFh is the answer for an invalid or unmounted drive.
    if (index >= 32 || !(mask >> index & 1)) return fail(0xFFFF);
    // A fixed answer that suits every game's free-space check: 16 MB free.
    set_reg16(c, ax, 0x0008);
    set_reg16(c, bx, 0x8000);
    set_reg16(c, cx, 0x0200);
    set_reg16(c, dx, 0x7530);
    return true;
}

// --- Directories ------------------------------------------------------------------------------

bool dos_files_t::make_directory() {
    const std::optional<vpath_t> path = path_at_ds_dx();
    if (!path) return false;
    // The parent directory must exist. A name already used by a directory or a file is refused
    // with access denied.
    if (!dos->files || !dos->files->is_directory(path->directory())) return fail(error_path_not_found);
    if (dos->files->is_directory(*path) || dos->files->exists(*path)) return fail(error_access_denied);
    if (!dos->files->create_directory(*path)) return fail(error_access_denied);
    set_reg16(cpu(), ax, 0x0001);
    return true;
}

bool dos_files_t::remove_directory() {
    std::optional<vpath_t> path = path_at_ds_dx();
    if (!path) return false;
    // Trailing backslashes are removed so the comparison with the stored current directory matches
    // its form, which has none except at the root.
    while (path->size() > 3 && path->back() == '\\')
        path->pop_back();
    if (!dos->files || !dos->files->is_directory(*path)) return fail(error_path_not_found);
    const int index = dos_drive_index(*path, dos->current_drive);
    // The current directory of its own drive cannot be removed.
    if (index >= 0 && index < 4 && same_path(*path, dos->current_directories[index]))
        return fail(error_current_directory);
    std::vector<filesystem_entry_t> list;
    dos->files->enumerate(vpath_t::combine(*path, "*"), list, true);
    // The directory counts as empty when the listing is empty or holds only ".", or only "." then
    // ".." in that order.
    const bool empty = list.empty() || (list.size() == 1 && list[0].name == ".") ||
                       (list.size() == 2 && list[0].name == "." && list[1].name == "..");
    if (!empty) return fail(error_access_denied);
    if (!dos->files->remove_directory(*path)) return fail(error_access_denied);
    set_reg16(cpu(), ax, 0x0001);
    return true;
}

bool dos_files_t::get_current_directory() {
    i386::i386_t& c = cpu();
    const uint8_t dl = reg8(c, dx, false);
    // DL = 0 means the current drive and 1 means A:; indices above 3 (past D:) fail.
    const int index = dl ? dl - 1 : dos->current_drive - 'A';
    if (index > 3) return fail(error_drive);
    const qel::string_t& current = dos->current_directories[index];
    const uint32_t base = c.segs[i386::seg_ds].base;
    const uint16_t offset = reg16(c, si);
    // The directory below the root, at most 64 bytes with its 00h.
    size_t n = 0;
    // The copy starts at character 3 to skip the "X:\" prefix. For example, "C:\GAMES\DOOM" writes
    // "GAMES\DOOM" then 00h, and the root writes only 00h.
    for (size_t i = 3; i < current.size() && n < 63; ++i, ++n)
        c.write_linear8(base + uint16_t(offset + n), uint8_t(current[i]));
    c.write_linear8(base + uint16_t(offset + n), 0);
    // AX = 0100h is the value left on success.
    set_reg16(c, ax, 0x0100);
    return true;
}

bool dos_files_t::canonical_name() {
    i386::i386_t& c = cpu();
    const std::optional<vpath_t> path = resolve(read_path(c.segs[i386::seg_ds].selector, reg16(c, si)));
    if (!path) return fail(error_path_not_found);
    const uint32_t base = c.segs[i386::seg_es].base;
    const uint16_t offset = reg16(c, di);
    size_t n = 0;
    // At most 127 characters are written, plus the terminating 00h, so the answer fits in 128
    // bytes at ES:DI.
    for (; n < path->size() && n < 127; ++n)
        c.write_linear8(base + uint16_t(offset + n), uint8_t(dos_upper((*path)[n])));
    c.write_linear8(base + uint16_t(offset + n), 0);
    return true;
}

// --- File names into FCBs ---------------------------------------------------------------------

uint8_t dos_files_t::parse_filename(const qel::string_t& text, uint8_t flags, uint8_t fcb[12], size_t& consumed) {
    return dos_parse_filename(text, flags, dos->files ? dos->files->drive_mask() : 0, fcb, consumed);
}

bool dos_files_t::parse_filename_row() {
    i386::i386_t& c = cpu();
    const uint16_t offset = reg16(c, si);
    const qel::string_t text = dos->read_asciiz(c.segs[i386::seg_ds].selector, offset);
    const uint32_t fcb_address = c.segs[i386::seg_es].base + reg16(c, di);
    uint8_t fcb[12];
    // The existing 12 bytes are read first because the flags in AL can leave the current drive,
    // name or extension fields unchanged when the text omits them.
    for (uint32_t i = 0; i < 12; ++i)
        fcb[i] = c.read_linear8(fcb_address + i);
    size_t consumed = 0;
    const uint8_t al = parse_filename(text, reg8(c, ax, false), fcb, consumed);
    set_reg8(c, ax, false, al);
    // On AL = FFh the FCB in guest memory and SI are left as they were.
    if (al == 0xFF) return false;
    for (uint32_t i = 0; i < 12; ++i)
        c.write_linear8(fcb_address + i, fcb[i]);
    // SI moves past the characters the parse consumed, so the caller can continue parsing after
    // the name.
    set_reg16(c, si, uint16_t(offset + consumed));
    return true;
}

// --- Handles ----------------------------------------------------------------------------------

int dos_files_t::lowest_free_handle() const {
    // Only slots from first_file_handle up are handed out; a return of -1 means every slot holds a
    // file.
    for (unsigned i = first_file_handle; i < handle_count; ++i)
        if (!handles[i].file) return int(i);
    return -1;
}

bool dos_files_t::open_into_handle(const vpath_t& path, int mode, uint8_t access, bool create) {
    if (create) {
        // The create opens the file with open_create and closes it when `made` leaves scope. The
        // file is then reopened below with the caller's mode.
        std::unique_ptr<qel::file_interface_t> made = dos->files->open(path, open_create);
        if (!made) return fail(error_access_denied);
    }
    std::unique_ptr<qel::file_interface_t> file = dos->files->open(path, mode);
    if (!file) return fail(error_access_denied);
    const int handle = lowest_free_handle();
    if (handle < 0) return fail(error_too_many_files);
    dos_file_handle_t& entry = handles[handle];
    entry.path = path;
    entry.file = std::move(file);
    entry.access = access;
    // Bit 6 is set at open; write_file clears it on the first write through the handle.
    entry.information |= 0x0040;
    set_reg16(cpu(), ax, uint16_t(handle));
    return true;
}

// Every check, including the free-handle check, runs before anything is created, so a full table
// or a missing parent leaves no new file behind.
bool dos_files_t::create_file(bool only_new) {
    const std::optional<vpath_t> path = path_at_ds_dx();
    if (!path) return false;
    if (!dos->files || !dos->files->is_directory(path->directory())) return fail(error_path_not_found);
    if (dos->files->is_directory(*path)) return fail(error_access_denied);
    if (only_new && dos->files->exists(*path)) return fail(error_file_exists);
    if (lowest_free_handle() < 0) return fail(error_too_many_files);
    // An access value of 3 gives both read (bit 0, tested by read_file) and write (bit 1, tested
    // by write_file).
    return open_into_handle(*path, open_read_write, 3, true);
}

bool dos_files_t::open_file() {
    i386::i386_t& c = cpu();
    // Only the low three bits of AL are used: 0 read, 1 write, 2 read and write. Sharing bits
    // above them are ignored.
    const uint8_t mode = reg8(c, ax, false) & 7;
    if (mode > 2) return fail(error_access_code);
    const vpath_t name = read_path(c.segs[i386::seg_ds].selector, reg16(c, dx));
    // The expanded memory manager's device, when the machine has one.
    if (same_path(name, "EMMXXXX0") && dos->owner->ems) {
        set_reg16(c, ax, 0x0005);
        return true;
    }
    // A name ending in a backslash names no file.
    if (!name.empty() && name.back() == '\\') return fail(error_file_not_found);
    const std::optional<vpath_t> path = resolve(name);
    if (!path) return fail(error_path_not_found);
    if (!dos->files) return fail(error_path_not_found);
    if (dos->files->is_directory(*path)) return fail(error_access_denied);
    const bool exists = dos->files->exists(*path);
    if (!exists) {
        if (!dos->files->is_directory(path->directory())) return fail(error_path_not_found);
        // A missing file is refused for mode 0; write modes create it, because !exists is passed
        // as the create flag.
        if (mode == 0) return fail(error_file_not_found);
    }
    if (lowest_free_handle() < 0) return fail(error_too_many_files);
    // The access value is mode + 1: mode 0 gives 1 (read), mode 1 gives 2 (write), mode 2 gives 3
    // (both).
    return open_into_handle(*path, mode == 0 ? open_read : open_read_write, uint8_t(mode + 1), !exists);
}

bool dos_files_t::close_file() {
    const uint16_t handle = reg16(cpu(), bx);
    if (handle >= handle_count) return fail(error_handle);
    // Preset handles below first_file_handle close successfully and change nothing.
    if (handle >= first_file_handle) {
        dos_file_handle_t& entry = handles[handle];
        if (!entry.file) return fail(error_handle);
        entry.path.clear();
        // Only this entry drops its reference to the file; duplicates made by duplicate() keep
        // theirs.
        entry.file.reset();
        entry.access = 0;
    }
    set_reg16(cpu(), ax, 0x0001);
    return true;
}

bool dos_files_t::read_file() {
    i386::i386_t& c = cpu();
    const uint16_t handle = reg16(c, bx);
    if (handle >= handle_count) return fail(error_handle);
    dos_file_handle_t& entry = handles[handle];
    if (entry.information & 0x0001) {
        // The console: zero bytes is an answer of its own, not a wait.
        if (reg16(c, cx) == 0) {
            set_reg16(c, ax, 0);
            return true;
        }
        // The console read may start a wait (a line not yet typed), so its return value is passed
        // through as it stands.
        return dos->read_console(c.segs[i386::seg_ds].base + reg16(c, dx), reg16(c, cx), dos->console_raw);
    }
    if (!entry.file || !(entry.access & 1)) return fail(error_access_denied);
    const uint16_t count = reg16(c, cx);
    if (count == 0) {
        set_reg16(c, ax, 0);
        return true;
    }
    // Device entries other than the console (AUX, PRN, the expanded-memory device) refuse data
    // reads.
    if (entry.information & 0x0080) return fail(error_access_denied);
    std::vector<uint8_t> buffer(count);
    // At the end of the file fewer bytes than CX come back. AX reports the true count, and only
    // that many bytes reach DS:DX.
    const uint32_t got = entry.file->read(buffer.data(), count);
    c.write_linear(c.segs[i386::seg_ds].base + reg16(c, dx), buffer.data(), got);
    set_reg16(c, ax, uint16_t(got));
    return true;
}

bool dos_files_t::write_file() {
    i386::i386_t& c = cpu();
    const uint16_t handle = reg16(c, bx);
    // Every preset handle except the last goes to the earlier row 40h (the console and other
    // devices).
    if (handle < first_file_handle - 1) return device_write();
    if (handle >= handle_count) return fail(error_handle);
    dos_file_handle_t& entry = handles[handle];
    if (!entry.file || !(entry.access & 2)) return fail(error_access_denied);
    const uint16_t count = reg16(c, cx);
    if (entry.information & 0x0080) return fail(error_access_denied);
    entry.information &= uint16_t(~0x0040u);
    if (count == 0) {
        // A write of nothing cuts or extends the file to the position.
        if (!set_size_to_position(entry)) return fail(error_access_denied);
        set_reg16(c, ax, 0);
        return true;
    }
    std::vector<uint8_t> buffer(count);
    c.read_linear(buffer.data(), c.segs[i386::seg_ds].base + reg16(c, dx), count);
    const uint32_t written = entry.file->write(buffer.data(), count);
    set_reg16(c, ax, uint16_t(written));
    // A short write leaves the written count in AX and reports failure through the return value.
    return written == count;
}

// The file interface has no way to change a file's length: the kept bytes
// are read, the file is made anew with them (zeros past the old end), and
// every handle on the old file moves to the new one at the same position.
bool dos_files_t::set_size_to_position(dos_file_handle_t& entry) {
    // The old file is held by a shared reference, so it stays open while it is read and while the
    // handles are moved.
    const std::shared_ptr<qel::file_interface_t> old = entry.file;
    const uint64_t position = old->tell();
    const uint64_t size = old->size();
    if (position == size) return true;
    if (position > 0xFFFFFFFFu) return false;
    // The buffer is position bytes long and zero-filled, and only min(position, size) bytes are
    // read. For example, with size 100 and position 150, 100 bytes are read and the last 50 stay
    // zero.
    std::vector<uint8_t> kept(size_t(position), 0);
    old->seek(0);
    const uint32_t got = old->read(kept.data(), uint32_t(std::min(position, size)));
    // The old position is restored before the read count is checked, so a failed read does not
    // also leave the handle moved.
    old->seek(position);
    if (got != std::min(position, size)) return false;
    {
        // The created file is written and closed at the end of this block, before it is reopened
        // for reading and writing.
        std::unique_ptr<qel::file_interface_t> made = dos->files->open(entry.path, open_create);
        if (!made || made->write(kept.data(), uint32_t(kept.size())) != kept.size()) return false;
    }
    std::shared_ptr<qel::file_interface_t> file = dos->files->open(entry.path, open_read_write);
    if (!file) return false;
    file->seek(position);
    // Each entry that shares the old file object, including duplicates, moves to the new one.
    // Entries that opened the path on their own are not touched.
    for (dos_file_handle_t& other : handles)
        if (other.file == old) other.file = file;
    return true;
}

bool dos_files_t::delete_file() {
    const std::optional<vpath_t> path = path_at_ds_dx();
    if (!path) return false;
    if (!dos->files || !dos->files->exists(*path) || dos->files->is_directory(*path)) {
        // A missing parent gives path not found. A missing name, or one that is a directory, gives
        // file not found.
        if (dos->files && !dos->files->is_directory(path->directory())) return fail(error_path_not_found);
        return fail(error_file_not_found);
    }
    if (!dos->files->remove(*path)) return fail(error_access_denied);
    set_reg16(cpu(), ax, 0x0001);
    return true;
}

bool dos_files_t::seek_file() {
    i386::i386_t& c = cpu();
    const uint16_t handle = reg16(c, bx);
    if (handle >= handle_count) return fail(error_handle);
    dos_file_handle_t& entry = handles[handle];
    // A handle with no file answers AX = 1 and succeeds without seeking.
    if (!entry.file) {
        set_reg16(c, ax, 0x0001);
        return true;
    }
    // CX:DX is taken as a signed 32-bit value. For example, CX = FFFFh and DX = FFF6h give -10.
    const int64_t offset = int32_t(uint32_t(reg16(c, cx)) << 16 | reg16(c, dx));
    int64_t target = offset;
    // AL = 0 and any unknown AL count from the start, 1 from the current position and 2 from the
    // end. For example, -10 from the end of a 100-byte file targets 90.
    switch (reg8(c, ax, false)) {
    case 0x01: target += int64_t(entry.file->tell()); break;
    case 0x02: target += int64_t(entry.file->size()); break;
    default: break;
    }
    // A target before the start is clamped to 0 rather than refused.
    if (target < 0) target = 0;
    const uint64_t reached = entry.file->seek(uint64_t(target));
    set_reg16(c, ax, uint16_t(reached));
    // The position actually reached is returned in DX:AX, high word in DX.
    set_reg16(c, dx, uint16_t(reached >> 16));
    return true;
}

bool dos_files_t::attributes() {
    i386::i386_t& c = cpu();
    const uint8_t al = reg8(c, ax, false);
    const std::optional<vpath_t> path = path_at_ds_dx();
    if (!path) return false;
    const vpath_t directory = path->directory();
    if (!dos->files || !dos->files->is_directory(directory)) return fail(error_path_not_found);
    const vpath_t name = path->filename();
    uint16_t attribute = 0x0030;
    // "." and ".." below the root answer 30h without a listing. ".." at the root goes through the
    // listing like any other name.
    if (!(name == "." || (name == ".." && directory.size() > 3))) {
        std::vector<filesystem_entry_t> list;
        dos->files->enumerate(*path, list, true);
        if (list.empty()) return fail(error_file_not_found);
        attribute = list[0].attributes;
    }
    // Attributes are not kept by the file systems: setting them succeeds
    // and changes nothing.
    if (al == 0x00) set_reg16(c, cx, attribute);
    return true;
}

bool dos_files_t::ioctl() {
    i386::i386_t& c = cpu();
    const uint8_t al = reg8(c, ax, false);
    const uint16_t handle = reg16(c, bx);
    switch (dos_ioctl_kind(al)) {
    case dos_ioctl_kind_t::handle: {
        // Handle subfunctions on preset handles below the last preset entry go to the earlier row
        // 44h.
        if (handle < first_file_handle - 1) return device_ioctl();
        if (handle >= handle_count) return fail(error_handle);
        const dos_file_handle_t& entry = handles[handle];
        if (al == 0x00) set_reg16(c, dx, entry.information);
        if (al == 0x06) {
            const bool more = entry.file && entry.file->tell() < entry.file->size();
            // AL = 00h means the file is at its end; a handle with no file also reports FFh.
            set_reg8(c, ax, false, entry.file && !more ? 0x00 : 0xFF);
        }
        if (al == 0x07) set_reg8(c, ax, false, 0xFF);
        return true;
    }
    case dos_ioctl_kind_t::drive: {
        const uint8_t bl = reg8(c, bx, false);
        // BL = 0 means the current drive; otherwise BL is 1-based, 1 for A:. Only A: to D: are
        // answered.
        const int drive = bl ? bl : dos->current_drive - 'A' + 1; // 1 = A:
        if (drive > 4) return fail(error_drive);
        // AX = 1 reports C: as fixed and 0 reports every other drive as removable.
        if (al == 0x08) set_reg16(c, ax, drive == 3 ? 0x0001 : 0x0000);
        if (al == 0x09) set_reg16(c, dx, 0x0000);
        // AL = 0 means the drive has no other logical letters mapped to it.
        if (al == 0x0E) set_reg8(c, ax, false, 0x00);
        return true;
    }
    case dos_ioctl_kind_t::other: break;
    }
    // Other subfunctions go to the earlier row 44h.
    return device_ioctl();
}

bool dos_files_t::duplicate(bool force) {
    i386::i386_t& c = cpu();
    const uint16_t handle = reg16(c, bx);
    // The source must be a preset handle or hold a file.
    if (handle >= handle_count || (!handles[handle].file && handle >= first_file_handle)) return fail(error_handle);
    int target;
    if (force) {
        // AH=46h forces the copy into the handle in CX. Forcing a handle onto itself succeeds
        // unchanged, and targets among the preset handles are refused.
        target = reg16(c, cx);
        if (target >= int(handle_count)) return fail(error_handle);
        if (target == handle) return true;
        if (target < int(first_file_handle)) return fail(error_access_denied);
        // The target entry is emptied before the copy, which drops its reference to any file it
        // had open.
        handles[target] = {};
    } else {
        if (handle < first_file_handle) {
            // The standard devices have one entry each; the same handle serves.
            set_reg16(c, ax, handle);
            return true;
        }
        target = lowest_free_handle();
        if (target < 0) return fail(error_too_many_files);
    }
    if (handle < first_file_handle) return fail(error_access_denied);
    // The copy shares the source's file object, so both handles see the same position, and
    // set_size_to_position moves them together.
    handles[target] = handles[handle];
    if (!force) set_reg16(c, ax, uint16_t(target));
    return true;
}

// --- Directory search -------------------------------------------------------------------------

bool dos_files_t::select_next(uint32_t dta) {
    for (; find_index < listing.size(); ++find_index) {
        const filesystem_entry_t& entry = listing[find_index];
        // find_first builds the mask from the attributes not asked for in CX. A mask of 16h comes
        // from CX = 08h (volume label alone) and accepts only volume entries; any other mask
        // rejects entries that carry an excluded bit.
        const bool accepted =
            exclusion_mask == 0x16 ? (entry.attributes & attribute_volume) != 0 : (entry.attributes & exclusion_mask) == 0;
        if (!accepted) continue;
        // The index moves past the accepted entry before it is written, so find_next resumes after
        // it.
        ++find_index;
        i386::i386_t& c = cpu();
        // The DTA is a packed far address: the segment in the low word makes a real-mode base
        // (segment * 16), and the offset sits in the high word.
        const uint32_t base = uint32_t(uint16_t(dta)) * 16 + 0;
        const uint16_t offset = uint16_t(dta >> 16);
        auto at = [&](uint16_t o) { return base + uint16_t(offset + o); };
        uint16_t time = 0, date = 0;
        dos_time_date(entry.time, time, date);
        // The search result goes at 15h (attribute), 16h (time), 18h (date), 1Ah and 1Ch (size,
        // low word then high word) and 1Eh (name, 13 bytes, uppercased, zero-padded).
        c.write_linear8(at(0x15), entry.attributes);
        c.write_linear16(at(0x16), time);
        c.write_linear16(at(0x18), date);
        c.write_linear16(at(0x1A), uint16_t(entry.size));
        c.write_linear16(at(0x1C), uint16_t(entry.size >> 16));
        for (uint16_t i = 0; i < 13; ++i)
            c.write_linear8(at(uint16_t(0x1E + i)), i < entry.name.size() ? uint8_t(dos_upper(entry.name[i])) : 0);
        return true;
    }
    return false;
}

bool dos_files_t::find_first() {
    i386::i386_t& c = cpu();
    find_index = 0;
    // Bits 1 to 4 (hidden, system, volume, directory) left out of CX are excluded. For example, CX
    // = 10h gives 0Eh, so directories pass and hidden, system and volume entries are skipped.
    exclusion_mask = uint8_t(~reg16(c, cx) & 0x1E);
    // The search state is reset before the path is read, so a failed find_first leaves find_next
    // nothing to continue.
    listing.clear();
    const std::optional<vpath_t> pattern = path_at_ds_dx();
    if (!pattern) return false;
    const vpath_t directory = pattern->directory();
    if (!dos->files || !dos->files->is_directory(directory)) return fail(error_path_not_found);
    // "." and ".." are added ahead of the listing whenever they match the pattern; they get the
    // current time and attribute 30h.
    for (const char* dots : {".", ".."}) {
        const vpath_t name = vpath_t::combine(directory, dots);
        if (name.matches_pattern_83(*pattern)) {
            filesystem_entry_t entry;
            entry.name = dots;
            entry.time = current_time();
            entry.attributes = 0x30;
            listing.push_back(entry);
        }
    }
    dos->files->enumerate(*pattern, listing, true);
    if (select_next(dos->dta)) return true;
    // An empty listing is reported as file not found; a listing whose entries were all excluded is
    // reported as no more files.
    return fail(listing.empty() ? error_file_not_found : error_no_more_files);
}

bool dos_files_t::find_next() {
    if (select_next(dos->dta)) return true;
    return fail(error_no_more_files);
}

// --- Names and times --------------------------------------------------------------------------

bool dos_files_t::rename_file() {
    i386::i386_t& c = cpu();
    const std::optional<vpath_t> old_path = path_at_ds_dx();
    if (!old_path) return false;
    // The new name comes from ES:DI and is resolved like the old one.
    const std::optional<vpath_t> new_path = resolve(read_path(c.segs[i386::seg_es].selector, reg16(c, di)));
    if (!new_path) return fail(error_path_not_found);
    if (!dos->files || !dos->files->is_directory(old_path->directory())) return fail(error_path_not_found);
    if (!dos->files->is_directory(new_path->directory())) return fail(error_path_not_found);
    if (!dos->files->exists(*old_path)) return fail(error_file_not_found);
    // An existing target name is refused rather than replaced.
    if (dos->files->exists(*new_path)) return fail(error_access_denied);
    if (!dos->files->rename(*new_path, *old_path)) return fail(error_access_denied);
    set_reg16(c, ax, 0x0001);
    return true;
}

bool dos_files_t::file_time() {
    i386::i386_t& c = cpu();
    const uint16_t handle = reg16(c, bx);
    if (handle >= handle_count) return fail(error_handle);
    // The set subfunction (AL = 01h) and preset handles succeed without changing anything.
    if (reg8(c, ax, false) != 0x00 || handle < first_file_handle) return true;
    const dos_file_handle_t& entry = handles[handle];
    if (!entry.file) return fail(error_handle);
    std::vector<filesystem_entry_t> list;
    // The time is taken from the directory entry for the handle's path.
    dos->files->enumerate(entry.path, list, true);
    if (list.empty()) return fail(error_handle);
    uint16_t time = 0, date = 0;
    dos_time_date(list[0].time, time, date);
    set_reg16(c, cx, time);
    set_reg16(c, dx, date);
    return true;
}

// The generated name goes after the caller's own text, where the caller left
// 13 bytes for it: the resolved path may be longer than the caller's and is
// never written.
bool dos_files_t::temporary_file() {
    i386::i386_t& c = cpu();
    const uint16_t segment = c.segs[i386::seg_ds].selector;
    const uint16_t offset = reg16(c, dx);
    const qel::string_t given = dos->read_asciiz(segment, offset);
    std::optional<vpath_t> directory = resolve(vpath_t(given.empty() ? "." : given));
    while (directory && directory->size() > 3 && directory->back() == '\\')
        directory->pop_back();
    if (!directory || !dos->files || !dos->files->is_directory(*directory)) return fail(error_path_not_found);
    // The name is the host clock value as eight hex digits, increased by one until no file of that
    // name exists. For example, n = 42 gives "0000002A".
    uint32_t n = uint32_t(dos->owner->host->now());
    char hex[9];
    vpath_t candidate;
    for (;; ++n) {
        std::snprintf(hex, sizeof hex, "%08X", n);
        candidate = vpath_t::combine(*directory, hex);
        if (!dos->files->exists(candidate)) break;
    }
    // The free-handle check comes before the create, so a full table leaves no file behind.
    if (lowest_free_handle() < 0) return fail(error_too_many_files);
    if (!open_into_handle(candidate, open_read_write, 3, true)) return false;
    uint16_t at = uint16_t(offset + given.size());
    const uint32_t base = uint32_t(segment) * 16;
    // A separator is written unless the caller's text is empty or already ends in a backslash or a
    // colon.
    if (!given.empty() && given.back() != '\\' && given.back() != ':')
        c.write_linear8(base + at++, '\\');
    // The eight digits and a 00h follow the caller's text: 9 bytes, or 10 with the separator.
    for (size_t i = 0; i < 8; ++i)
        c.write_linear8(base + uint16_t(at + i), uint8_t(hex[i]));
    c.write_linear8(base + uint16_t(at + 8), 0);
    return true;
}
