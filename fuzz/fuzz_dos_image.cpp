// libFuzzer target for DOS program files: any bytes either come apart into
// a load module inside the file, relocations inside the module and a block
// size the arena can express, or are refused with the loader's exceptions.
// Seeds in fuzz/corpus/dos_image/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "machine/dos_image.h"
#include "qel/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    try {
        const dos_image_t image = parse_dos_image(file);
        if (uint64_t(image.module_offset) + image.module_size > file.size()) std::abort();
        for (uint32_t target : image.relocations)
            if (uint64_t(target) + 2 > image.module_size) std::abort();
        if (image.minimum > image.maximum || image.maximum > 0xFFFF) std::abort();
        if (!image.mz && image.module_size > dos_image_t::com_size_limit) std::abort();
        // The block holds the PSP and the module.
        if (image.mz && uint64_t(image.minimum) * 16 < 0x100 + image.module_size && image.minimum < 0xFFFF)
            std::abort();
    } catch (const qel::file_error_t&) {
    } catch (const qel::safe_buffer_error_t&) {
    }
    return 0;
}
