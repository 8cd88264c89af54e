// Handlers called as a 16-bit caller calls them: argument words on the stack
// under a far return address, far pointers into a 64 KB data segment `ds`,
// results in DX:AX. Bytes are put into and read back from that segment by
// offset, with a guard pattern to show writes past what the caller owns.
//
// `win16_caller_t` adds the calls to any dispatch rig: a 16-bit process's
// (`win16_call_rig_t`) or a 32-bit one's with a window manager, whose 16-bit
// entry points read their frame at ESP.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "tests/windows/dispatch_rig.h"
#include "windows/core/address_space.h"
#include "windows/core/exports/typed_exports.h"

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

// The handler the rows make for the Win16 handler name `name`, as a program's
// call reaches it.
inline windows::api_handler_t handler16(std::string_view name) {
    for (const windows::typed_export_t& entry : windows::typed_exports(windows::export_table_id_t::win16))
        if (entry.handler_name == name) return entry.handler;
    ADD_FAILURE() << "no Win16 handler named " << name;
    return nullptr;
}

// `rig_t` is dispatch_rig_t or a rig derived from it.
template <class rig_t>
class win16_caller_t : public rig_t {
protected:
    using rig_t::cpu;
    using rig_t::machine;
    using rig_t::process;

    void SetUp() override {
        rig_t::SetUp();
        if (::testing::Test::HasFatalFailure()) return;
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
    // A 16-bit process's stack pointer is SP alone, wrapping within the
    // segment; a 32-bit process pushes at ESP.
    void push16(uint16_t value) {
        i386::i386_t& c = cpu();
        if (process->is_16bit)
            c.regs[4] = (c.regs[4] & 0xFFFF0000) | uint16_t(c.regs[4] - 2);
        else
            c.regs[4] -= 2;
        const uint32_t offset = process->is_16bit ? c.regs[4] & 0xFFFF : c.regs[4];
        c.write_linear16(c.segs[i386::seg_ss].base + offset, value);
    }
    // The words in the order the caller pushes them (the first lies
    // highest), then the far return address; the handler must leave SP
    // where it found it (the stub's RETF removes the words), and SP is
    // restored after. DX is spoilt first so a result that leaves it shows.
    uint32_t call16(windows::api_handler_t handler, std::initializer_list<uint16_t> words) {
        cpu().regs[2] = 0xDEADBEEF;
        return call16_with_registers(handler, words);
    }
    // The same with the registers as the test set them, for handlers that
    // take their input there.
    uint32_t call16_with_registers(windows::api_handler_t handler, std::initializer_list<uint16_t> words) {
        const uint32_t esp = cpu().regs[4];
        for (uint16_t w : words)
            push16(w);
        push16(return_cs);
        push16(return_ip);
        const uint32_t entry_sp = cpu().regs[4];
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
    uint16_t word_at(uint16_t offset) { return cpu().read_linear16(data_base + offset); }
    void fill(uint32_t offset, uint32_t size, uint8_t value = guard) {
        const bytes_t bytes(size, value);
        cpu().write_linear(data_base + offset, bytes.data(), size);
    }
    // The far pointer ds:offset.
    uint32_t far(uint16_t offset) const { return uint32_t(ds) << 16 | offset; }

    windows::handle_table_t& table() { return machine->handles; }

    // Set before SetUp to have the machine's stock GDI objects made.
    bool stock_objects = false;
    uint32_t ss_base = 0;
    uint32_t data_base = 0;
    uint16_t ds = 0;
};

// The rig's process as a 16-bit one.
class win16_call_rig_t : public win16_caller_t<dispatch_test::dispatch_rig_t> {
protected:
    void SetUp() override {
        sixteen = true;
        win16_caller_t::SetUp();
    }
};

} // namespace win16_test
