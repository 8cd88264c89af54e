// What the headless run tools (dos-run, win-run) share: their own exit codes,
// numeric option values, and the echo of a program's output channels to the
// host's standard streams.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "filesystem/collection.h"
#include "i386/log_type.h"
#include "machine/machine_config.h"

namespace headless_run {

// Exit codes of the tools themselves, above the codes programs commonly use.
constexpr int exit_limit = 124;
constexpr int exit_failed = 125;
constexpr int exit_usage = 126;

// A decimal number from 1 to `max`; false for anything else.
inline bool parse_number(const char* text, uint64_t max, uint64_t& out) {
    if (!text || !*text || text[0] == '-') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno || *end || v > max || v == 0) return false;
    out = v;
    return true;
}

// Mounts the host folder `dir` as the writable drive C: and makes C:\ current;
// false, with the reason on standard error, when it is no folder or cannot be
// mounted.
inline bool mount_folder_as_c(const char* tool, const std::string& dir, filesystem_collection_t& mounts) {
    std::error_code error;
    if (!std::filesystem::is_directory(dir, error)) {
        std::fprintf(stderr, "%s: %s is not a folder\n", tool, dir.c_str());
        return false;
    }
    if (mounts.mount_host("C:\\", dir, "", 0) == 0xFFFF) {
        std::fprintf(stderr, "%s: cannot mount %s\n", tool, dir.c_str());
        return false;
    }
    mounts.change_directory("C:\\");
    return true;
}

// Mounts the host location `host` at the guest mount point `point`: a drive
// ("D:", "D:\") or a folder on one ("C:\DATA", '/' allowed). A host folder is
// writable; a disc image or archive (an .ISO, a .ZIP...) is read-only. False,
// with the reason on standard error, for a malformed mount point or a
// location the mount table cannot open.
inline bool mount_location(const char* tool, const std::string& point, const std::string& host,
                           filesystem_collection_t& mounts) {
    std::string guest = point;
    for (char& c : guest)
        if (c == '/') c = '\\';
    const bool drive = guest.size() >= 2 && guest[1] == ':' &&
                       ((guest[0] >= 'A' && guest[0] <= 'Z') || (guest[0] >= 'a' && guest[0] <= 'z'));
    if (!drive || (guest.size() > 2 && guest[2] != '\\')) {
        std::fprintf(stderr, "%s: %s is no drive or folder on a drive (like D: or C:\\DATA)\n", tool,
                     point.c_str());
        return false;
    }
    if (guest[0] >= 'a') guest[0] = char(guest[0] - 'a' + 'A');
    if (guest.size() == 2) guest += '\\';
    std::error_code error;
    if (!std::filesystem::exists(host, error)) {
        std::fprintf(stderr, "%s: %s does not exist\n", tool, host.c_str());
        return false;
    }
    try {
        if (mounts.mount_host(guest.c_str(), host, "", 0) != 0xFFFF) return true;
        std::fprintf(stderr, "%s: cannot mount %s: no folder, disc image or archive\n", tool, host.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: cannot mount %s: %s\n", tool, host.c_str(), e.what());
    }
    return false;
}

// The machine settings both tools start from: the headless host, the machine
// kind and the mount table.
inline machine_config_t headless_config(os_interface_t* host, osenv_t osenv,
                                        filesystem_collection_t& mounts) {
    machine_config_t config;
    config.host = host;
    config.osenv = osenv;
    config.mounts = &mounts;
    config.drive_mask = [&mounts] { return mounts.drive_mask(); };
    return config;
}

// Sends a log channel's text to a stream as it comes (level 2), and knows
// whether the last text ended a line, so the tool can end an open one.
class echo_t {
public:
    echo_t(log_type_t* channel, std::FILE* stream) : channel(channel), stream(stream) {
        channel->level = 2;
        channel->output = [this](const char* text) {
            const size_t n = std::strlen(text);
            std::fwrite(text, 1, n, this->stream);
            std::fflush(this->stream);
            if (n) line_ended = text[n - 1] == '\n';
        };
        // A program's own output goes out byte for byte.
        channel->bytes = [this](const char* data, size_t n) {
            std::fwrite(data, 1, n, this->stream);
            std::fflush(this->stream);
            if (n) line_ended = data[n - 1] == '\n';
        };
    }
    // The channel outlives the echo (the machine owns it): it writes nowhere
    // from then on.
    ~echo_t() {
        channel->output = [](const char*) {};
        channel->bytes = nullptr;
    }
    echo_t(const echo_t&) = delete;
    echo_t& operator=(const echo_t&) = delete;

    // Ends an open line.
    void finish() {
        if (!line_ended) std::fputc('\n', stream);
        line_ended = true;
        std::fflush(stream);
    }

private:
    log_type_t* channel;
    std::FILE* stream;
    bool line_ended = true;
};

} // namespace headless_run
