// libFuzzer target for the FAT12 disk image reader.
//
// Every input is loaded as an image from memory; when it loads, every file is
// opened and read and every folder listed, as a guest would. Whatever the
// input, the only way out is filesys_exception_t; the sanitizers report
// anything else, and libFuzzer's time and memory limits catch an endless walk
// or a size taken from the image without checking it.
//
// The corpus in fuzz/corpus/fat/ holds small images made with mkfs.fat and
// mtools: fuzz/corpus/fat/README says how.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "filesystem/fat_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> image(data, data + size);
    try {
        filesystem_img_t fs(image, "fuzz", "");
        std::vector<uint8_t> buffer(4096);
        for (const auto& entry : fs.files) {
            if (auto file = fs.open(entry->path, open_read))
                while (file->read(buffer.data(), uint32_t(buffer.size())) != 0) {
                }
            std::vector<filesystem_entry_t> list;
            fs.enumerate(entry->path + "\\*.*", list, true);
        }
    } catch (const filesys_exception_t&) {
    }
    return 0;
}
