// libFuzzer target for the reading of /proc/self/mountinfo text that finds
// the mount (and its device) behind a path: the first line of the input is
// the path, the rest the table. Any text gives an answer; a device answered
// as a CD drive is one by name. Seeds in fuzz/corpus/mountinfo/.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/platform/desktop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const qel::string_t path(input.substr(0, newline == std::string_view::npos ? input.size() : newline));
    const std::string_view table = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    const qel::string_t source = host::mount_source_of(table, path);
    // A source comes from the table's text: never longer than the table.
    if (source.size() > table.size()) std::abort();
    if (host::is_cd_device_path(source) && !source.starts_with("/dev/")) std::abort();
    const qel::string_t url = host::file_url(path);
    if (!url.starts_with("file://") || url.size() < path.size() + 7) std::abort();
    return 0;
}
