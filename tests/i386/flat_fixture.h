// A flat CPU (the flat handler sets) with one committed code page at 400000h
// and DataSize committed bytes of data at 500000h; the test is skipped when
// the host gives no reservation for the flat window.
#pragma once

#include <gtest/gtest.h>

#include "i386/interp/interp.h"
#include "tests/flat_window.h"
#include "tests/i386/cpu_fixture.h"

namespace i386_test {

template <uint32_t DataSize>
class flat_cpu_test : public ::testing::Test {
protected:
    recording_interface_t machine;
    cpu_ptr_t cpu;
    static constexpr uint32_t code_page = 0x00400000;
    static constexpr uint32_t data_page = 0x00500000;

    void SetUp() override {
        machine.memory_factory = &make_flat_window;
        cpu.reset(i386::i386_t::create(&machine, 0, true));
        ASSERT_TRUE(cpu);
        if (!cpu->flat) BRANOX_NO_FLAT_WINDOW();
        cpu->allocate_linear_memory(code_page, 0x1000);
        cpu->allocate_linear_memory(data_page, DataSize);
    }
};

} // namespace i386_test
