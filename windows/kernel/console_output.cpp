// Writing to a program's files and its console: WriteFile's export (the
// transfer itself is the file services' one, kernel/file_services.cpp), and
// WriteConsoleA/W, which write to a standard handle at once on the calling
// thread - there is no console window, so the text goes where the program's
// standard output goes.
#include <vector>

#include "i386/i386.h"
#include "qel/string.h"
#include "windows/core/dispatcher.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/errors.h"
#include "windows/kernel/kernel_api.h"

namespace windows {

namespace {

// Guest data passes through a host buffer of at most this many bytes at a
// time, so a wild count cannot ask the host for gigabytes.
constexpr uint32_t chunk_bytes = 0x10000;

// Writes `count` guest bytes from `address` to the file; the bytes written.
uint32_t write_guest_bytes(i386::i386_t& cpu, qel::file_interface_t& file, uint32_t address, uint32_t count) {
    std::vector<uint8_t> buffer(count < chunk_bytes ? count : chunk_bytes);
    uint32_t done = 0;
    while (done < count) {
        const uint32_t n = count - done < chunk_bytes ? count - done : chunk_bytes;
        cpu.read_linear(buffer.data(), address + done, n);
        const uint32_t written = file.write(buffer.data(), n);
        done += written < n ? written : n;
        if (written < n) break;
    }
    return done;
}

// The file of a console handle: only the standard handles are consoles.
qel::file_interface_t* console_of(handle_table_t* handles, uint32_t handle) {
    file_t* file = handles ? handles->find<file_t>(handle) : nullptr;
    if (!file || !file->file) return nullptr;
    return dynamic_cast<standard_handle_t*>(file->file.get()) ? file->file.get() : nullptr;
}

} // namespace

uint32_t WriteConsoleA(windows_process_t& process, uint32_t handle, uint32_t buffer, uint32_t count,
                       uint32_t written_pointer, uint32_t) {
    qel::file_interface_t* console = console_of(process.handles, handle);
    if (!console) {
        process.set_last_error(error_invalid_handle);
        return 0;
    }
    const uint32_t written = count ? write_guest_bytes(*process.cpu, *console, buffer, count) : 0;
    if (written_pointer) process.cpu->write_linear32(written_pointer, written);
    return 1;
}

uint32_t WriteConsoleW(windows_process_t& process, uint32_t handle, uint32_t buffer, uint32_t count,
                       uint32_t written_pointer, uint32_t) {
    qel::file_interface_t* console = console_of(process.handles, handle);
    if (!console) {
        process.set_last_error(error_invalid_handle);
        return 0;
    }
    // The UTF-16 units become UTF-8 text, a chunk at a time; a surrogate pair
    // split by a chunk's end is kept for the next one.
    constexpr uint32_t chunk_units = 0x4000;
    std::vector<uint16_t> units;
    char16_t pending = 0;
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = count - done < chunk_units ? count - done : chunk_units;
        units.resize(n);
        process.cpu->read_linear(units.data(), buffer + 2 * done, 2 * n);
        qel::string_t text;
        for (uint16_t unit : units) {
            if (pending) {
                if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    text.append_utf8(0x10000 + ((uint32_t(pending) - 0xD800) << 10) + (unit - 0xDC00));
                    pending = 0;
                    continue;
                }
                text.append_utf8(0xFFFD);
                pending = 0;
            }
            if (unit >= 0xD800 && unit <= 0xDBFF)
                pending = char16_t(unit);
            else if (unit >= 0xDC00 && unit <= 0xDFFF)
                text.append_utf8(0xFFFD);
            else
                text.append_utf8(unit);
        }
        if (!text.empty()) console->write(text.data(), uint32_t(text.size()));
        done += n;
    }
    if (pending) {
        qel::string_t rest;
        rest.append_utf8(0xFFFD);
        console->write(rest.data(), uint32_t(rest.size()));
    }
    if (written_pointer) process.cpu->write_linear32(written_pointer, count);
    return 1;
}

} // namespace windows
