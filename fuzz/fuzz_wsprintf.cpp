// libFuzzer target for the wsprintf formatter: whatever format and values a
// guest hands wsprintfA/wvsprintfA, the formatter ends, reads nothing outside
// the guest memory it is given and writes no more than its limit.
//
// Input: a 64 KB guest memory image whose first bytes are the input (the
// rest zero); byte 0 and 1 give the values' offset (little-endian), byte 2
// the limit's choice (odd: 1,023 characters as wsprintfA, even: the C
// runtime's), and the format starts at offset 3. Strings named by values
// point anywhere in the image; reads outside it give 0, as unmapped memory
// would. Seeds in fuzz/corpus/wsprintf/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "windows/services/crt/format_engine.h"

namespace {

class image_t final : public windows::format_memory_t {
public:
    explicit image_t(const uint8_t* data, size_t size) : bytes(0x10000) {
        for (size_t i = 0; i < size && i < bytes.size(); ++i)
            bytes[i] = data[i];
    }
    uint8_t read8(uint32_t a) override { return a < bytes.size() ? bytes[a] : 0; }
    uint16_t read16(uint32_t a) override { return uint16_t(read8(a) | read8(a + 1) << 8); }
    uint32_t read32(uint32_t a) override { return read16(a) | uint32_t(read16(a + 2)) << 16; }
    void write16(uint32_t, uint16_t) override {}
    void write32(uint32_t, uint32_t) override {}

    std::vector<uint8_t> bytes;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    image_t image(data, size);
    const uint32_t values = uint32_t(data[0] | data[1] << 8);
    const size_t limit = (data[2] & 1) ? 1023 : windows::max_format_output;
    const windows::format_result_t result = windows::format_printf32(image, 3, values, limit);
    if (result.text.size() > limit) std::abort();
    return 0;
}
