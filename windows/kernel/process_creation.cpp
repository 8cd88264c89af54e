// CreateProcessA/W and WinExec: a guest program starts another Windows
// program in the same machine (setup programs, launchers). The new process
// gets its own current directory and environment; the call does not wait for
// it, except WinExec, which waits until the new program has entered its
// message loop (or has ended).
#include "windows/kernel/process_creation.h"
#include "windows/kernel/kernel_api.h"

#include <cstring>
#include <vector>

#include "filesystem/collection.h"
#include "i386/i386.h"
#include "qel/exception.h"
#include "windows/core/dispatcher.h"
#include "windows/core/executable_kind.h"
#include "windows/core/guest_strings.h"
#include "windows/core/machine.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/kernel.h"
#include "windows/core/win_constants/structures.h"
#include "windows/kernel/environment.h"
#include "windows/kernel/file_services.h"
#include "windows/kernel/wide_strings.h"

namespace windows {

namespace {

constexpr char16_t blanks[] = u" \r\n\t";
constexpr char16_t double_quote[] = u"\"";
// WinExec's result for a started program; 0 for every failure.
constexpr uint32_t winexec_started = 32;
// How often WinExec looks whether the new program reached its message loop.
constexpr uint32_t winexec_poll_milliseconds = 10;

void trim(qel::wstring_t& text) {
    wstring_trim_left(text, blanks);
    text.trim_right(blanks);
}

qel::string_t utf8_of(const qel::wstring_t& text) {
    qel::string_t out;
    out.assign_utf16(text);
    return out;
}

// The candidates of one name, in order, until `accept` takes one.
bool try_candidates(const qel::wstring_t& name, const qel::string_t* new_directory,
                    const qel::string_t& caller_directory, const program_test_t& accept, vpath_t& accepted) {
    const vpath_t base(utf8_of(name));
    auto try_in = [&](const qel::string_t& directory) {
        vpath_t plain = base;
        plain.make_absolute(directory);
        if (accept(plain)) {
            accepted = plain;
            return true;
        }
        vpath_t with_extension(plain + ".exe");
        if (accept(with_extension)) {
            accepted = with_extension;
            return true;
        }
        return false;
    };
    if (new_directory && try_in(*new_directory)) return true;
    return try_in(caller_directory);
}

} // namespace

program_search_t search_program(const qel::wstring_t* application_name, const qel::wstring_t& command_line,
                                const qel::string_t* new_directory, const qel::string_t& caller_directory,
                                const program_test_t& accept) {
    program_search_t result;
    if (application_name) {
        if (try_candidates(*application_name, new_directory, caller_directory, accept, result.path)) {
            result.found = true;
            result.arguments = command_line;
        }
        return result;
    }

    qel::wstring_t name;
    qel::wstring_t rest = command_line;
    for (;;) {
        trim(rest);
        qel::wstring_t token;
        if (!rest.empty() && rest.front() == u'"') {
            const int32_t closing = wstring_find(rest, u'"', 1);
            if (closing < 0) return result;
            wstring_split_at(rest, closing + 1, token, rest, 0);
            wstring_trim_left(token, double_quote);
            token.trim_right(double_quote);
        } else {
            // Only a space splits: a TAB stays inside the token.
            const int32_t space = wstring_find(rest, u' ');
            if (space < 0) {
                token = rest;
                rest.clear();
            } else {
                wstring_split_at(rest, space, token, rest, 1);
            }
        }
        if (!name.empty()) name.push_back(u' ');
        name.append(token);
        trim(name);
        trim(rest);
        if (try_candidates(name, new_directory, caller_directory, accept, result.path)) {
            result.found = true;
            result.arguments = rest;
            return result;
        }
        if (rest.empty()) return result;
    }
}

bool is_program_file(filesystem_collection_t* mounts, const vpath_t& path) {
    if (!mounts || !mounts->exists(path)) return false;
    // A folder reads as no bytes at all; it is no program, and the search
    // goes on rather than failing on the short header.
    if (mounts->is_directory(path)) return false;
    try {
        return is_windows_executable(mounts->load_file(path, 4096));
    } catch (const qel::safe_buffer_error_t&) {
        return false;
    }
}

std::map<qel::string_t, qel::string_t> environment_from_block(const std::vector<qel::wstring_t>& strings) {
    environment_map_t variables;
    for (const qel::wstring_t& text : strings) {
        const int32_t equals = wstring_find(text, u'=');
        if (equals < 0) continue;
        qel::wstring_t name;
        qel::wstring_t value;
        wstring_split_at(text, equals, name, value, 1);
        string_map_subscript(variables, name) = value;
    }
    std::map<qel::string_t, qel::string_t> out;
    for (const auto& [name, value] : variables) out[utf8_of(name)] = utf8_of(value);
    return out;
}

uint32_t CreateProcess(windows_process_t& process, uint32_t application_name, uint32_t command_line,
                       uint32_t environment_block, uint32_t directory, uint32_t startup_info,
                       uint32_t process_information, bool wide) {
    auto read_text = [&](uint32_t address) {
        return wide ? read_guest_string_w(process, address) : read_guest_string_a(process, address);
    };
    // 1. The names as read; a null pointer reads as empty.
    const qel::wstring_t application = read_text(application_name);
    const qel::wstring_t line = read_text(command_line);

    // 2. The new process's current directory.
    const qel::string_t new_directory =
        directory ? qel::string_t(make_full_path(process, read_text(directory))) : process.current_directory;

    // 3. The program search: file system work, done while other guest
    //    threads go on. The body sees copies only.
    filesystem_collection_t* mounts = file_services::mount_table(process);
    program_search_t search;
    const qel::wstring_t* application_pointer = application_name ? &application : nullptr;
    const qel::string_t* directory_pointer = directory ? &new_directory : nullptr;
    const qel::string_t caller_directory = process.current_directory;
    run_host_call(process, wide ? "CreateProcessW" : "CreateProcessA",
                  [&search, application_pointer, &line, directory_pointer, &caller_directory, mounts]() {
                      search = search_program(
                          application_pointer, line, directory_pointer, caller_directory,
                          [mounts](const vpath_t& path) { return is_program_file(mounts, path); });
                      return uint32_t(0);
                  });
    if (!search.found) {
        process.set_last_error(error_file_not_found);
        return 0;
    }

    // 4. STARTUPINFO: only the show-window flag is understood; a program
    //    that asks for more (standard handles, placement) cannot be served.
    uint8_t info[startupinfo_size] = {};
    process.cpu->read_linear(info, startup_info, startupinfo_size);
    uint32_t flags = 0;
    std::memcpy(&flags, info + startup_info_flags_offset, sizeof flags);
    if (flags & ~startf_useshowwindow) fatal_report(process.machine, "Unknown flags in STARTUPINFO");

    // 5. The environment: the block's, or a copy of the caller's.
    std::map<qel::string_t, qel::string_t> variables;
    if (environment_block) {
        variables = environment_from_block(wide ? read_guest_string_list_w(process, environment_block)
                                                : read_guest_string_list_a(process, environment_block));
    } else {
        for (const auto& [name, value] : process.environment)
            variables[utf8_of(name)] = utf8_of(value);
    }

    // 6.-7. The new process.
    if (!process.machine) return 0;
    const uint32_t handle =
        process.machine->create_process(search.path, search.arguments, new_directory, variables);
    process_t* created = process.handles->find<process_t>(handle);
    if (!created) return 0;

    // 8. Its handles and ids: the caller's own handles of the new process
    //    and its thread, which stay open (and the objects with them) until
    //    the caller closes them, whenever the program ends.
    if (process_information) {
        const windows_process_t* child = created->environment.get();
        const thread_t* first = child ? child->main_thread.get() : nullptr;
        const uint32_t words[process_information_size / 4] = {
            process.handles->duplicate(handle),
            first ? process.handles->duplicate(child->main_thread.handle) : 0,
            created->process_id,
            first ? first->thread_id : 0,
        };
        process.cpu->write_linear(process_information, words, sizeof words);
    }
    return 1;
}

uint32_t WinExec(windows_process_t& process, uint32_t command_line) {
    uint32_t information[process_information_size / 4] = {};
    uint32_t started = 0;
    {
        guest_stack_temp_t information_block(process, process_information_size);
        process.cpu->write_linear(information_block.address, information, sizeof information);
        {
            guest_stack_temp_t startup_block(process, startupinfo_size);
            uint8_t startup[startupinfo_size] = {};
            startup[0] = uint8_t(startupinfo_size);
            process.cpu->write_linear(startup_block.address, startup, sizeof startup);
            started = CreateProcess(process, 0, command_line, 0, 0, startup_block.address,
                                    information_block.address, false);
        }
        process.cpu->read_linear(information, information_block.address, sizeof information);
    }
    if (!started) return 0;

    // Wait until the new program asks for its first message, polling as
    // Sleep does; a program that never does ends the wait by ending. Both
    // handles are this caller's own, so they name the new program's objects
    // until they are closed here, whether or not it has ended.
    const uint32_t process_handle = information[0];
    const uint32_t thread_handle = information[1];
    for (;;) {
        live_handle_t<process_t> child(process.handles->find<process_t>(process_handle));
        if (!child || child->get_message_called || child->exited || !child->environment) break;
        Sleep(process, winexec_poll_milliseconds);
    }
    CloseHandle(process, process_handle);
    CloseHandle(process, thread_handle);
    return winexec_started;
}

uint32_t CreateProcessA(windows_process_t& process, uint32_t lpApplicationName, uint32_t lpCommandLine,
                        uint32_t, uint32_t, uint32_t, uint32_t, uint32_t lpEnvironment,
                        uint32_t lpCurrentDirectory, uint32_t lpStartupInfo, uint32_t lpProcessInformation) {
    return CreateProcess(process, lpApplicationName, lpCommandLine, lpEnvironment, lpCurrentDirectory,
                         lpStartupInfo, lpProcessInformation, false);
}

uint32_t CreateProcessW(windows_process_t& process, uint32_t lpApplicationName, uint32_t lpCommandLine,
                        uint32_t, uint32_t, uint32_t, uint32_t, uint32_t lpEnvironment,
                        uint32_t lpCurrentDirectory, uint32_t lpStartupInfo, uint32_t lpProcessInformation) {
    return CreateProcess(process, lpApplicationName, lpCommandLine, lpEnvironment, lpCurrentDirectory,
                         lpStartupInfo, lpProcessInformation, true);
}

} // namespace windows
