// Placing a real-mode program in guest memory, for the test rigs and the
// benchmarks (no test framework needed).
#pragma once

#include <cstdint>
#include <vector>

#include "i386/i386.h"

namespace machine_test {

// Places a program at 0000:ip in real mode with CS = DS = ES = SS = 0 and
// SP = FFFEh, ready to run from its first byte.
inline void load_real_mode(i386::i386_t& c, const uint8_t* image, uint32_t size, uint32_t ip = 0x1000) {
    c.write_linear(ip, image, size);
    for (unsigned s : {i386::seg_es, i386::seg_cs, i386::seg_ss, i386::seg_ds}) {
        c.segs[s].selector = 0;
        c.segs[s].base = 0;
    }
    c.eip = ip;
    c.regs[4] = 0xFFFE;
    c.update_dispatch();
}

inline void load_real_mode(i386::i386_t& c, const std::vector<uint8_t>& image, uint32_t ip = 0x1000) {
    load_real_mode(c, image.data(), uint32_t(image.size()), ip);
}

} // namespace machine_test
