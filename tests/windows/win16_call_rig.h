// A 16-bit process of the dispatch rig whose handlers are called as a 16-bit
// caller calls them: argument words on a 16-bit stack under a far return
// address, far pointers into a 64 KB data segment `ds`, results in DX:AX.
// Bytes are put into and read back from that segment by offset, with a guard
// pattern to show writes past what the caller owns.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tests/windows/dispatch_rig.h"
#include "windows/core/address_space.h"

namespace win16_test {

using bytes_t = std::vector<uint8_t>;

constexpr uint8_t guard = 0xA5;
constexpr uint16_t return_ip = 0x5678;
constexpr uint16_t return_cs = 0x1234;

inline uint16_t lo(uint32_t v) {
    return uint16_t(v);
}
inline uint16_t hi(uint32_t v) {
    return uint16_t(v >> 16);
}

class win16_call_rig_t : public dispatch_test::dispatch_rig_t {
protected:
    void SetUp() override {
        sixteen = true;
        dispatch_rig_t::SetUp();
        if (HasFatalFailure()) return;
        if (stock_objects) {
            // The stock objects a program's start makes (every DC selects
            // some), owned by no process as the machine makes them.
            const uint32_t tag = table().current_tag;
            table().current_tag = 0;
            machine->create_stock_objects();
            table().current_tag = tag;
        }
        ss_base = cpu().segs[i386::seg_ss].base;
        const windows::virtual_range_t data = process->alloc_virtual(0x10000, 0);
        ASSERT_NE(data.host, nullptr);
        data_base = data.start;
        ds = windows::alloc_selectors(process->descriptor_host, data_base, 0x10000, false);
        ASSERT_NE(ds, 0);
    }

    uint16_t sp() { return uint16_t(cpu().regs[4]); }
    void push16(uint16_t value) {
        const uint16_t next = uint16_t(sp() - 2);
        cpu().regs[4] = (cpu().regs[4] & 0xFFFF0000) | next;
        cpu().write_linear16(ss_base + next, value);
    }
    // The words in the order the caller pushes them, then the far return
    // address; the handler must leave SP where it found it, and SP is
    // restored after.
    uint32_t call16(windows::api_handler_t handler, std::initializer_list<uint16_t> words) {
        const uint32_t esp = cpu().regs[4];
        for (uint16_t w : words)
            push16(w);
        push16(return_cs);
        push16(return_ip);
        const uint32_t entry_sp = cpu().regs[4];
        cpu().regs[2] = 0xDEADBEEF;
        const windows::api_export_t row{"test", uint16_t(words.size()), 0, 0, handler, "test"};
        const uint32_t result = (process->*handler)(row);
        EXPECT_EQ(cpu().regs[4], entry_sp) << "a temporary was left on the stack";
        cpu().regs[4] = esp;
        return result;
    }
    uint16_t dx() { return uint16_t(cpu().regs[2]); }

    // Bytes at data offset `offset`, and the guest view of them.
    void put(uint16_t offset, const bytes_t& bytes) {
        cpu().write_linear(data_base + offset, bytes.data(), uint32_t(bytes.size()));
    }
    bytes_t get(uint16_t offset, uint32_t size) {
        bytes_t out(size);
        cpu().read_linear(out.data(), data_base + offset, size);
        return out;
    }
    void fill(uint32_t offset, uint32_t size, uint8_t value = guard) {
        const bytes_t bytes(size, value);
        cpu().write_linear(data_base + offset, bytes.data(), size);
    }

    windows::handle_table_t& table() { return machine->handles; }

    // Set before SetUp to have the machine's stock GDI objects made.
    bool stock_objects = false;
    uint32_t ss_base = 0;
    uint32_t data_base = 0;
    uint16_t ds = 0;
};

} // namespace win16_test
