// libFuzzer target for the ISO 9660 and Joliet volume reader.
//
// The disc loaders read from host files, so every input is written to one
// file in a private temporary folder and mounted as a plain ISO image; each
// listed file is then read in full. Whatever the input, the only way out is
// filesys_exception_t; the sanitizers report anything else. The seed corpus in
// fuzz/corpus/iso9660/ holds small images made by genisoimage (with and
// without -J).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "filesystem/cdrom.h"

namespace {

std::filesystem::path image_path() {
    static const std::filesystem::path path = [] {
        std::string folder = (std::filesystem::temp_directory_path() / "fuzz-iso9660-XXXXXX").string();
        if (!::mkdtemp(folder.data())) std::abort();
        return std::filesystem::path(folder) / "disc.iso";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::ofstream out(image_path(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    try {
        auto disc = filesystem_iso_t::load(image_path(), size > 0 && (data[0] & 1) ? "\\SUB" : "");
        std::vector<filesystem_entry_t> list;
        disc->enumerate("*", list, false);
        disc->enumerate("*.*", list, true);
        for (const auto& entry : list) disc->load_file(entry.name, 1 << 20);
    } catch (const filesys_exception_t&) {
    }
    return 0;
}
