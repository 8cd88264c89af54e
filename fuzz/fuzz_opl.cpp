// Register writes from a guest program reach the FM chips unfiltered: any
// sequence of writes to any register of the YM3812 and the YMF262, with
// samples generated between them, must neither fault nor leave the 16-bit
// output range. Input: records of three bytes (register high bit and sample
// count, register, data).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "audio/kovo/opl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kovo::kovo_interface opl2_host, opl3_host;
    kovo::ym3812 opl2(opl2_host);
    kovo::ymf262 opl3(opl3_host);
    opl2.reset();
    opl3.reset();
    kovo::ym3812::output_data out2{};
    kovo::ymf262::output_data out3{};
    for (size_t i = 0; i + 3 <= size; i += 3) {
        const uint8_t control = data[i], reg = data[i + 1], value = data[i + 2];
        opl2.write(reg, value);
        opl3.write(uint16_t((control & 1) << 8 | reg), value);
        // Up to 127 samples between writes, so envelopes and LFOs move.
        for (int n = control >> 1; n > 0; --n) {
            opl2.generate(out2);
            opl3.generate(out3);
            if (out2[0] < -32768 || out2[0] > 32767) abort();
            for (int32_t v : out3)
                if (v < -32768 || v > 32767) abort();
        }
    }
    return 0;
}
