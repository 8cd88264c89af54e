// The shell's file functions as programs (installers above all) call them: a
// file's title, the program that opens a document, and a launch of a program
// or document. Associations are a fixed table of guest paths, and a launch is
// a guest process started through CreateProcessA; nothing reaches the host's
// shell.
#include <array>
#include <optional>
#include <string_view>

#include "i386/i386.h"
#include "qel/little_endian.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_strings.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/shell.h"
#include "windows/core/win_constants/structures.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/kernel/kernel_api.h"
#include "windows/services/system_api.h"
#include "windows/user/user_dialog_api.h"

namespace windows {

namespace {

// Any value above 32 reports success. shell_execute_ex treats results below 32 as failure.
constexpr uint32_t found_executable = 33;
// The capacity, in characters, given to each write into the result buffer.
constexpr uint32_t result_buffer_characters = 260;

// Tested in this order against the lower-cased name's ending; a null result
// is the name itself.
struct association_t {
    std::u16string_view ending;
    const char16_t* program;
};
// The first ending that matches wins. ".html" also needs its own row, because "x.html" does not
// end with ".htm". For example "README.TXT" lowers to "readme.txt" and maps to notepad.
constexpr std::array<association_t, 6> associations{{
    {u".exe", nullptr},
    {u".txt", u"C:\\Windows\\notepad.exe"},
    {u".doc", u"C:\\Windows\\wordpad.exe"},
    {u".hlp", u"C:\\Windows\\winhelp.exe"},
    {u".htm", u"C:\\Windows\\iexplore.exe"},
    {u".html", u"C:\\Windows\\iexplore.exe"},
}};

// SHELLEXECUTEINFO's 32-bit layout (60 bytes), the fields the launch uses.
namespace execute_info {
// Byte offsets into the host copy of the structure, read as little-endian 32-bit fields. `process`
// is written back to guest memory.
constexpr uint32_t size = shellexecuteinfo_size;
constexpr uint32_t mask = 4;
constexpr uint32_t verb = 12;
constexpr uint32_t file = 16;
constexpr uint32_t parameters = 20;
constexpr uint32_t directory = 24;
constexpr uint32_t process = 56;
constexpr uint32_t no_close_process = see_mask_nocloseprocess;
constexpr uint32_t no_ui = see_mask_flag_no_ui;
} // namespace execute_info

// Both forms come back as UTF-16, so the callers work on one kind of text.
qel::wstring_t read_text(windows_process_t& process, uint32_t address, bool wide) {
    return wide ? read_guest_string_w(process, address) : read_guest_string_a(process, address);
}

} // namespace

// The title starts after the last '\', '/' or ':'. For example "C:\GAMES\SETUP.EXE" gives
// "SETUP.EXE", and `needed` is 10 with its terminator.
uint32_t get_file_title(windows_process_t& process, uint32_t path, uint32_t title, uint32_t size, bool wide) {
    const qel::wstring_t text = read_text(process, path, wide);
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == u'\\' || text[i] == u'/' || text[i] == u':') start = i + 1;
    const std::u16string_view name = std::u16string_view(text).substr(start);
    const uint32_t needed = uint32_t(name.size()) + 1;
    // With no buffer or a zero size, nothing is written and only the required size is returned.
    if (!title || !size) return needed;
    bool truncated = false;
    if (wide)
        write_guest_string_w(*process.cpu, title, size, name, &truncated);
    else
        write_guest_string_a(*process.cpu, title, size, name, &truncated);
    // Zero means the title fit. A truncated copy sets the error and still returns the size that
    // would have fit.
    if (!truncated) return 0;
    process.set_last_error(error_insufficient_buffer);
    return needed;
}

uint32_t find_executable(windows_process_t& process, uint32_t file, uint32_t result, bool wide) {
    const qel::wstring_t name = read_text(process, file, wide);
    // The lower-cased copy is only used for matching. A ".exe" result is written back in the
    // caller's own spelling.
    qel::wstring_t lower = name;
    lower.make_lower();
    for (const association_t& entry : associations) {
        if (!std::u16string_view(lower).ends_with(entry.ending)) continue;
        const std::u16string_view program = entry.program ? std::u16string_view(entry.program) : name;
        if (wide)
            write_guest_string_w(*process.cpu, result, result_buffer_characters, program);
        else
            write_guest_string_a(*process.cpu, result, result_buffer_characters, program);
        return found_executable;
    }
    // Nothing is written to `result` when no ending matches.
    return se_err_noassoc;
}

uint32_t shell_execute_ex(windows_process_t& process, uint32_t info_address, bool wide) {
    std::array<uint8_t, execute_info::size> info{};
    process.cpu->read_linear(info.data(), info_address, execute_info::size);
    const uint32_t mask = qel::le::get32(&info[execute_info::mask]);
    const uint32_t verb_address = qel::le::get32(&info[execute_info::verb]);
    const uint32_t file_address = qel::le::get32(&info[execute_info::file]);
    const uint32_t directory_address = qel::le::get32(&info[execute_info::directory]);
    // A null verb means "open". Lower-casing lets "Open" or "OPEN" through too.
    qel::wstring_t verb = verb_address ? read_text(process, verb_address, wide) : qel::wstring_t(u"open");
    verb.make_lower();
    const qel::wstring_t file = read_text(process, file_address, wide);
    const qel::wstring_t parameters =
        read_text(process, qel::le::get32(&info[execute_info::parameters]), wide);
    trace_api_call(process, process.log, file_address, mask);

    // Any other verb fails with 0. The message box appears only when the caller did not set the
    // no-UI flag.
    if (verb != u"open") {
        if (!(mask & execute_info::no_ui)) {
            qel::wstring_t text(u"Unable to ");
            text += verb;
            text += u" \"";
            text += file;
            text += u"\".";
            show_message_box(process, u"Can't launch program", text, mb_iconhand);
        }
        return 0;
    }

    qel::wstring_t program;
    {
        // The buffer holds the result in bytes, twice as many for UTF-16. find_executable writes
        // into guest memory, so the result must live there and be read back.
        guest_stack_temp_t found(process, wide ? 2 * result_buffer_characters : result_buffer_characters);
        if (find_executable(process, file_address, found.address, wide) < 32) return 0;
        program = read_text(process, found.address, wide);
    }
    qel::wstring_t command_line = program;
    // For an ".exe" the program is the file itself and is not repeated. For "notes.txt" the line
    // becomes "C:\Windows\notepad.exe notes.txt".
    if (program != file) {
        command_line += u' ';
        command_line += file;
    }
    // Parameters follow after one space, for example "setup.exe /s".
    if (!parameters.empty()) {
        command_line += u' ';
        command_line += parameters;
    }

    uint32_t started = 0;
    uint32_t process_handle = 0;
    uint32_t thread_handle = 0;
    {
        guest_stack_temp_t process_information(process, process_information_size);
        guest_stack_temp_t startup_info(process, startupinfo_size);
        // Both structures start zeroed. The first 32-bit field of the startup info is its own
        // size.
        process.cpu->fill_linear(process_information.address, 0, process_information_size);
        process.cpu->fill_linear(startup_info.address, 0, startupinfo_size);
        process.cpu->write_linear32(startup_info.address, startupinfo_size);
        // The command line is pushed as 8-bit text, matching CreateProcessA.
        guest_stack_temp_t line = push_guest_string(process, command_line, false);
        // CreateProcessA reads its directory as ANSI text: the wide form's
        // directory is converted first, never handed on as UTF-16.
        std::optional<guest_stack_temp_t> directory;
        // In the 8-bit form the caller's directory address, or zero, is passed on unchanged.
        uint32_t directory_argument = directory_address;
        if (wide && directory_address) {
            directory.emplace(
                push_guest_string(process, read_guest_string_w(process, directory_address), false));
            directory_argument = directory->address;
        }
        started = CreateProcess(process, 0, line.address, 0, directory_argument, startup_info.address,
                                process_information.address, false);
        // The structure was zero-filled, so a failed start reads both handles as 0.
        process_handle = process.cpu->read_linear32(process_information.address);
        thread_handle = process.cpu->read_linear32(process_information.address + 4);
        // Released first, as it was pushed last.
        directory.reset();
    }

    uint32_t kept = 0;
    // The process handle is returned only when the start succeeded and the caller asked to keep
    // it. Otherwise it is closed, and the thread handle is closed in every case.
    if (started && (mask & execute_info::no_close_process))
        kept = process_handle;
    else if (process_handle)
        CloseHandle(process, process_handle);
    if (thread_handle) CloseHandle(process, thread_handle);
    // The structure's process field gets 0 whenever no handle is kept.
    process.cpu->write_linear32(info_address + execute_info::process, kept);
    return started ? 1 : 0;
}

uint32_t GetFileTitleA(windows_process_t& process, uint32_t path, uint32_t title, uint32_t size) {
    return get_file_title(process, path, title, size, false);
}
uint32_t GetFileTitleW(windows_process_t& process, uint32_t path, uint32_t title, uint32_t size) {
    return get_file_title(process, path, title, size, true);
}
// The directory argument is ignored; matching uses only the file's ending.
uint32_t FindExecutableA(windows_process_t& process, uint32_t file, uint32_t, uint32_t result) {
    return find_executable(process, file, result, false);
}
uint32_t FindExecutableW(windows_process_t& process, uint32_t file, uint32_t, uint32_t result) {
    return find_executable(process, file, result, true);
}
uint32_t ShellExecuteExA(windows_process_t& process, uint32_t info) {
    return shell_execute_ex(process, info, false);
}
uint32_t ShellExecuteExW(windows_process_t& process, uint32_t info) {
    return shell_execute_ex(process, info, true);
}

} // namespace windows
