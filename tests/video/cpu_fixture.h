// A paged CPU on a machine that records its error reports, for the tests of
// the video devices' port and memory handlers.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "i386/i386.h"

namespace video_test {

class recording_machine_t : public i386::i386_interface_t {
public:
    std::vector<std::string> errors;
    void error(const char* format, ...) override {
        char text[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        errors.emplace_back(text);
    }
};

struct cpu_deleter_t {
    void operator()(i386::i386_t* cpu) const { cpu->destroy(); }
};

class cpu_test : public ::testing::Test {
protected:
    recording_machine_t machine;
    std::unique_ptr<i386::i386_t, cpu_deleter_t> cpu{i386::i386_t::create(&machine, 1 << 20, false)};

    uint8_t in8(uint16_t port) { return cpu->port_in8_paged(port); }
    uint16_t in16(uint16_t port) { return cpu->port_in16_paged(port); }
    uint32_t in32(uint16_t port) { return cpu->port_in32_paged(port); }
    void out8(uint16_t port, uint8_t v) { cpu->port_out8_paged(port, v); }
    void out16(uint16_t port, uint16_t v) { cpu->port_out16_paged(port, v); }
    void out32(uint16_t port, uint32_t v) { cpu->port_out32_paged(port, v); }

    // Takes every free handler record, so that the next claim fails.
    void exhaust_records() {
        i386::io_handler_t callbacks;
        while (cpu->claim_io_handler(this, callbacks)) {}
        machine.errors.clear();
    }
};

} // namespace video_test
