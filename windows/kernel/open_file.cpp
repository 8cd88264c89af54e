// OpenFile: the opening call of 16-bit programs and older Win32 code. It
// takes a style word instead of access and disposition, fills an OFSTRUCT
// with the path it used, and looks for a name without a drive in the
// program's folder, the current directory and the two Windows folders. It is
// built on CreateFile, DeleteFile and CloseHandle, so its handles are
// ordinary file handles. The Win16 OPENFILE export calls the same member
// with linear addresses.
#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/exports/export_table.h"
#include "windows/core/guest_strings.h"
#include "windows/core/win_constants/kernel.h"
#include "windows/core/win_constants/structures.h"
#include "windows/kernel/file_services.h"
#include "windows/kernel/kernel_api.h"

namespace windows {

using namespace file_services;

namespace {

// Style bits; the share modes, OF_VERIFY, OF_CANCEL and the rest change
// nothing here.
constexpr uint32_t of_access_mask = 3;

// OFSTRUCT: cBytes, fFixedDisk, nErrCode, two reserved words, szPathName.
constexpr uint32_t path_offset = 8;
constexpr uint32_t path_characters = 128;
// What a candidate path keeps: the scratch buffer of a search holds MAX_PATH
// characters with the terminator.
constexpr size_t candidate_characters = 259;

constexpr const char* windows_folder = "C:\\WINDOWS";
constexpr const char* system_folder = "C:\\WINDOWS\\SYSTEM32";

qel::wstring_t wide_of(const qel::string_t& text) {
    qel::wstring_t wide;
    wstring_assign_utf8(wide, text.c_str());
    return wide;
}

vpath_t path_of(const qel::wstring_t& wide) {
    qel::string_t text;
    text.append_utf16_string(wide);
    return vpath_t(text);
}

bool has_drive(const qel::string_t& name) {
    return name.size() >= 3 && name[0] != 0 && name[1] == ':' && name[2] == '\\';
}

void write_ofstruct(windows_process_t& process, uint32_t address, const vpath_t& name) {
    std::array<uint8_t, ofstruct_size> block{};
    block[0] = uint8_t(ofstruct_size);
    // Only a capital C counts as the fixed disk, as the OFSTRUCT of the
    // system that programs expect has it.
    block[1] = !name.empty() && name[0] == 'C' ? 1 : 0;
    // In the ANSI code page, so that an OF_REOPEN of the same OFSTRUCT reads
    // back the name it stands for.
    const std::string bytes = wide_to_cp1252_string(wide_of(name));
    std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), path_characters - 1),
                block.begin() + path_offset);
    process.cpu->write_linear(address, block.data(), ofstruct_size);
}

// The file operation on a name with a drive, then the OFSTRUCT.
uint32_t open_absolute(windows_process_t& process, const vpath_t& name, uint32_t ofstruct, uint32_t style) {
    uint32_t result = 0;
    if (style & of_parse) {
        result = 0;
    } else if (style & of_delete) {
        result = DeleteFile(process, wide_of(name)) ? 0 : hfile_error;
    } else {
        uint32_t access = generic_read;
        if (!(style & of_exist)) {
            switch (style & of_access_mask) {
            case of_readwrite: access = generic_read | generic_write; break;
            case of_write: access = generic_write; break;
            default: access = generic_read; break;
            }
        }
        const uint32_t disposition = style & of_create        ? create_always
                                     : access & generic_write ? open_always
                                                              : open_existing;
        const uint32_t handle = CreateFile(process, wide_of(name), access, disposition);
        // A failed open leaves the OFSTRUCT as it was.
        if (handle == hfile_error) return hfile_error;
        if (style & of_exist) {
            CloseHandle(process, handle);
            result = 0;
        } else {
            result = handle;
        }
    }
    write_ofstruct(process, ofstruct, name);
    return result;
}

// A search candidate as the guest would have it after passing it through a
// buffer of its own: in the ANSI code page, at most 259 characters.
vpath_t candidate_of(windows_process_t& process, const qel::string_t& path) {
    const std::string bytes = wide_to_cp1252_string(wide_of(path));
    qel::wstring_t wide;
    append_cp1252(wide, reinterpret_cast<const uint8_t*>(bytes.data()),
                  std::min(bytes.size(), candidate_characters));
    if (bytes.size() > candidate_characters) process.set_last_error(122);
    return path_of(wide);
}

} // namespace

uint32_t OpenFile(windows_process_t& process, uint32_t file_name, uint32_t reopen_buffer, uint32_t style) {
    const vpath_t name =
        path_of(read_guest_string_a(process, style & of_reopen ? reopen_buffer + path_offset : file_name));
    if (has_drive(name)) return open_absolute(process, name, reopen_buffer, style);

    style &= ~of_prompt;
    std::vector<qel::string_t> candidates;
    if (const module_t* program = module_of_handle(process, process.program_base);
        program && process.program_base)
        candidates.push_back(vpath_t::combine(vpath_t(program->name).directory(), name));
    vpath_t here = name;
    here.make_absolute(process.current_directory);
    candidates.push_back(here);
    candidates.push_back(vpath_t::combine(vpath_t(system_folder), name));
    candidates.push_back(vpath_t::combine(vpath_t(windows_folder), name));
    for (const qel::string_t& candidate : candidates) {
        const uint32_t result =
            open_absolute(process, candidate_of(process, candidate), reopen_buffer, style);
        if (result != hfile_error) return result;
    }
    return hfile_error;
}

} // namespace windows
