// Process creation: CreateProcessA/W and WinExec start another Windows
// program in the same machine. The kernel side finds the program file from
// the application name or the command line, checks that it is an NE or PE
// executable, and hands path, argument text, current directory and
// environment to windows_t::create_process. These are the parts that need no
// running process: the program search and the environment block.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "qel/string.h"
#include "qel/vpath.h"
#include "windows/core/win_constants/kernel.h"
#include "windows/core/win_constants/structures.h"

class filesystem_collection_t;

namespace windows {

inline constexpr uint32_t startup_info_flags_offset = 44;

// Whether a candidate path is the program (a Windows executable).
using program_test_t = std::function<bool(const vpath_t&)>;

struct program_search_t {
    bool found = false;
    // The accepted candidate and the command-line text after the program name.
    vpath_t path;
    qel::wstring_t arguments;
};

// Searches for the program of a CreateProcess call. With an application name
// (not null), only its candidates are tried and the whole command line is the
// argument text. Without one, the command line is taken word by word: the
// name grows by one token a pass (a quoted token loses its quotes; an
// unquoted one ends at a space), so an unquoted path with blanks is found, and
// the text left after the accepted name is the argument text. A quoted name
// without its closing quote finds nothing.
//
// Candidates of a name, in order: made absolute against `new_directory`
// (when not null), then with ".exe"; then the same against the caller's
// `caller_directory`. `accept` decides each candidate.
program_search_t search_program(const qel::wstring_t* application_name, const qel::wstring_t& command_line,
                                const qel::string_t* new_directory, const qel::string_t& caller_directory,
                                const program_test_t& accept);

// The candidate test on a mount table: the path exists, is no folder, and its
// first 4096 bytes are an NE or PE executable. A file too short for the
// header fields is refused, not an error: the search goes on past it.
bool is_program_file(filesystem_collection_t* mounts, const vpath_t& path);

// The environment of a block of "name=value" strings (the list up to its
// empty string): a string without '=' is skipped, a later name equal to an
// earlier one without regard to case replaces its value and keeps the first
// spelling. UTF-8 names and values.
std::map<qel::string_t, qel::string_t> environment_from_block(const std::vector<qel::wstring_t>& strings);

} // namespace windows
