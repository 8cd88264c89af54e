// libFuzzer target for the format and scan engines: whatever format,
// arguments and input text a guest hands sprintf, wsprintfA, _WSPRINTF or
// sscanf, the engine ends, reads and writes nothing outside the guest memory
// it is given and produces no more than its limit.
//
// Input: a 64 KB guest memory image whose first bytes are the input (the
// rest zero); bytes 0 and 1 give the arguments' offset (little-endian), byte
// 2 the engine (bits 0-1: 0 the 32-bit engine with the C runtime's limit, 1
// the same with wsprintfA's 1,023 characters, 2 the 16-bit engine, 3 the
// scanner, whose input text starts at byte 3 + byte 3's value) and the
// format starts at offset 3. Strings and scan targets named by arguments
// point anywhere; reads outside the image give 0, as unmapped memory would,
// and writes outside it are dropped. Seeds in fuzz/corpus/wsprintf/.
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
    void write16(uint32_t a, uint16_t v) override {
        write8(a, uint8_t(v));
        write8(a + 1, uint8_t(v >> 8));
    }
    void write32(uint32_t a, uint32_t v) override {
        write16(a, uint16_t(v));
        write16(a + 2, uint16_t(v >> 16));
    }

    std::vector<uint8_t> bytes;

private:
    void write8(uint32_t a, uint8_t v) {
        if (a < bytes.size()) bytes[a] = v;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    image_t image(data, size);
    const uint32_t arguments = uint32_t(data[0] | data[1] << 8);
    switch (data[2] & 3) {
    case 0:
    case 1: {
        const size_t limit = (data[2] & 1) ? 1023 : windows::max_format_output;
        const windows::format_result_t result = windows::format_printf32(image, 3, arguments, limit);
        if (result.text.size() > limit) std::abort();
        break;
    }
    case 2: {
        // Selectors name 64 KB blocks of the image by their low bits.
        const auto far = [](uint16_t selector, uint16_t offset) { return uint32_t(selector & 1) << 16 | offset; };
        const windows::format_result_t result = windows::format_wsprintf16(image, 3, arguments, far);
        if (result.text.size() > windows::max_format_output) std::abort();
        break;
    }
    default: {
        windows::scan_guest(image, 3u + data[3], 3, arguments);
        break;
    }
    }
    return 0;
}
