// libFuzzer target for the disc descriptors: CUE sheets, MDS tables and
// CloneCD files.
//
// The first byte picks the format (its value modulo 3: CUE, MDS, CloneCD);
// the rest is written as the descriptor into a private temporary folder that
// also holds small companion images (game.bin, game.mdf, game.img: a few raw
// sectors), and the descriptor is mounted. Whatever the input, the only way
// out is filesys_exception_t; the sanitizers report anything else. Seeds are
// in fuzz/corpus/disc_descriptor/.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "filesystem/cdrom_descriptors.h"

namespace {

const std::filesystem::path& folder() {
    static const std::filesystem::path path = [] {
        std::string name = (std::filesystem::temp_directory_path() / "fuzz-disc-XXXXXX").string();
        if (!::mkdtemp(name.data())) std::abort();
        std::filesystem::path made(name);
        std::string image(20 * 2352, '\0');
        for (const char* companion : {"game.bin", "game.mdf", "game.img"})
            std::ofstream(made / companion, std::ios::binary) << image;
        return made;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char* names[3] = {"game.cue", "game.mds", "game.ccd"};
    unsigned kind = data[0] % 3;
    std::filesystem::path descriptor = folder() / names[kind];
    {
        std::ofstream out(descriptor, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    }
    try {
        if (kind == 0) filesystem_cuebin_t::load(descriptor, "");
        if (kind == 1) filesystem_mdsmdf_t::load(descriptor, "");
        if (kind == 2) filesystem_ccdimg_t::load(descriptor, "");
    } catch (const filesys_exception_t&) {
    }
    return 0;
}
