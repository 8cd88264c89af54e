// Shared helpers of the CPU tests: a paged CPU on a recording machine, synthetic
// page tables in its RAM, a recording memory-mapped device, and the host
// window of the flat model.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/platform/guest_memory.h"
#include "i386/i386.h"
#include "tests/i386/recording_interface.h"

namespace i386_test {

struct cpu_deleter_t {
    void operator()(i386::i386_t* cpu) const { cpu->destroy(); }
};
using cpu_ptr_t = std::unique_ptr<i386::i386_t, cpu_deleter_t>;

// A device that answers like memory with a fixed pattern (byte at address k is
// pattern_byte(k)) and records every callback it receives.
class recording_device_t {
public:
    struct access_t {
        char kind; // 'r' or 'w'
        int width; // 8, 16, 32
        uint32_t address;
        uint32_t value;
        bool operator==(const access_t&) const = default;
    };

    static uint8_t pattern_byte(uint32_t address) { return uint8_t(address * 7 + 3); }
    static uint32_t pattern(uint32_t address, int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= uint32_t(pattern_byte(address + i)) << (8 * i);
        return v;
    }

    std::vector<access_t> accesses;
    i386::io_handler_t* record = nullptr;

    void attach(i386::i386_t& cpu) {
        i386::io_handler_t callbacks;
        callbacks.read8 = [](i386::io_handler_t* r, uint32_t a) -> uint8_t { return self(r)->read(a, 1); };
        callbacks.read16 = [](i386::io_handler_t* r, uint32_t a) -> uint16_t { return self(r)->read(a, 2); };
        callbacks.read32 = [](i386::io_handler_t* r, uint32_t a) -> uint32_t { return self(r)->read(a, 4); };
        callbacks.write8 = [](i386::io_handler_t* r, uint32_t a, uint8_t v) { self(r)->write(a, 1, v); };
        callbacks.write16 = [](i386::io_handler_t* r, uint32_t a, uint16_t v) { self(r)->write(a, 2, v); };
        callbacks.write32 = [](i386::io_handler_t* r, uint32_t a, uint32_t v) { self(r)->write(a, 4, v); };
        record = cpu.claim_io_handler(this, callbacks);
    }

    // Counts of callbacks by kind and width.
    int count(char kind, int width) const {
        int n = 0;
        for (const auto& a : accesses)
            n += a.kind == kind && a.width == width;
        return n;
    }

private:
    static recording_device_t* self(i386::io_handler_t* r) {
        return static_cast<recording_device_t*>(r->context);
    }
    uint32_t read(uint32_t address, int bytes) {
        const uint32_t v = pattern(address, bytes);
        accesses.push_back({'r', bytes * 8, address, v});
        return v;
    }
    void write(uint32_t address, int bytes, uint32_t value) {
        accesses.push_back({'w', bytes * 8, address, value});
    }
};

// A paged CPU with RAM, and helpers to build page tables in that RAM.
class paged_cpu_test : public ::testing::Test {
protected:
    static constexpr uint32_t default_ram = 0x400000; // 4 MB
    static constexpr uint32_t directory = 0x1000;     // physical address of the page directory
    uint32_t next_table = 0x2000;                     // next free page for a page table

    recording_interface_t machine;
    cpu_ptr_t cpu;

    void SetUp() override { make_cpu(default_ram); }

    void make_cpu(uint32_t ram_size) {
        cpu.reset();
        cpu.reset(new i386::i386_t(&machine, ram_size, nullptr));
    }

    uint8_t* phys(uint32_t address) { return cpu->ram + address; }
    uint32_t phys32(uint32_t address) {
        uint32_t v;
        std::memcpy(&v, phys(address), 4);
        return v;
    }
    void set_phys32(uint32_t address, uint32_t v) { std::memcpy(phys(address), &v, 4); }

    // 4 KB mapping linear -> physical through a page table (made when missing).
    void map_page(uint32_t linear, uint32_t physical, bool present = true) {
        const uint32_t pde_address = directory + 4 * (linear >> 22);
        uint32_t pde = phys32(pde_address);
        if (!(pde & 1)) {
            pde = next_table | 0x07;
            next_table += 0x1000;
            std::memset(phys(pde & 0xFFFFF000), 0, 0x1000);
            set_phys32(pde_address, pde);
        }
        set_phys32((pde & 0xFFFFF000) + 4 * ((linear >> 12) & 0x3FF),
                   (physical & 0xFFFFF000) | (present ? 1 : 0));
    }
    // 4 MB mapping through a directory entry with bit 7 set.
    void map_large(uint32_t linear, uint32_t physical) {
        set_phys32(directory + 4 * (linear >> 22), (physical & 0xFFC00000) | 0x83);
    }
    void enable_paging() {
        cpu->write_control_register(3, directory);
        cpu->write_control_register(0, cpu->cr[0] | i386::cr0_pg | i386::cr0_pe);
    }
    int filled_entries() const {
        int n = 0;
        for (uint64_t e : cpu->tlb)
            n += e != i386::page_entry_unfilled;
        return n;
    }
};

// The flat model's host window: the host layer's Linux reservation, as the
// machine hands it to the CPU (null when the host refuses the reservation).
inline i386::i386_memory_interface_t* make_flat_window(uint64_t size) {
    return host::reserve_guest_memory(size);
}

} // namespace i386_test
