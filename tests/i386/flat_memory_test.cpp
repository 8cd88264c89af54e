// The flat model's side of the CPU object: the host window from the machine's
// memory interface, the registry of flat windows, guest memory as plain host
// copies (wrapping at 4 GB), and what the flat model refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "qel/static_values.h"
#include "tests/flat_window.h"
#include "tests/i386/cpu_fixture.h"

namespace i386_test {
namespace {

using namespace i386;

class FlatMemory : public ::testing::Test {
protected:
    recording_interface_t machine;
    cpu_ptr_t cpu;

    void SetUp() override {
        // Set before create, because construction gets its memory interface from this factory.
        machine.memory_factory = &make_flat_window;
        cpu.reset(i386_t::create(&machine, 0, true));
        ASSERT_TRUE(cpu);
        // A CPU that comes out without a flat window goes to BRANOX_NO_FLAT_WINDOW rather than
        // running flat checks on it.
        if (!cpu->flat) BRANOX_NO_FLAT_WINDOW();
    }

    // The registry is shared by every flat CPU, so it is scanned under its mutex; true when any
    // entry names the object.
    static bool registered(const i386_t* object) {
        std::lock_guard lock(flat_registry_mutex);
        return std::any_of(flat_registry.begin(), flat_registry.end(),
                           [&](const flat_registry_entry_t& e) { return e.cpu == object; });
    }
};

// In flat mode there is no RAM block, code and stack masks span all 32 bits, dispatch starts on
// table 0, and the registry entry for this object points at its window; destroying the object must
// drop the entry.
TEST_F(FlatMemory, ConstructionAndRegistry) {
    EXPECT_EQ(cpu->flat, 1);
    EXPECT_NE(cpu->flat_window, nullptr);
    EXPECT_EQ(cpu->ram, nullptr);
    EXPECT_EQ(cpu->code_mask, 0xFFFFFFFFu);
    EXPECT_EQ(cpu->stack_mask, 0xFFFFFFFFu);
    EXPECT_EQ(cpu->dispatch_table, cpu->dispatch_tables[0]);
    EXPECT_TRUE(registered(cpu.get()));
    {
        std::lock_guard lock(flat_registry_mutex);
        for (const auto& e : flat_registry)
            if (e.cpu == cpu.get()) EXPECT_EQ(e.window_base, cpu->flat_window);
    }
    // Kept only for comparison: after the reset it names a destroyed object and is never
    // dereferenced.
    const i386_t* old = cpu.get();
    cpu.reset();
    EXPECT_FALSE(registered(old));
}

TEST_F(FlatMemory, AllocationCommitsTheWindow) {
    // The range is rounded out to whole pages: 00401800h plus 1000h bytes covers 00401000h to
    // 00402FFFh, so the result is the window plus the aligned start, and offsets 0 and 1FFFh are
    // both committed and zero.
    uint8_t* pages = cpu->allocate_linear_memory(0x00401800, 0x1000);
    ASSERT_EQ(pages, cpu->flat_window + 0x00401000);
    EXPECT_EQ(pages[0], 0);
    EXPECT_EQ(pages[0x1FFF], 0);
    // A dword at 00401FFEh straddles the two committed pages.
    cpu->write_linear32(0x00401FFE, 0xAABBCCDD);
    EXPECT_EQ(cpu->read_linear32(0x00401FFE), 0xAABBCCDDu);
    EXPECT_EQ(cpu->linear_to_host(0x00401FFE), pages + 0xFFE);
    // Committing again keeps the contents.
    cpu->allocate_linear_memory(0x00401000, 0x2000);
    EXPECT_EQ(cpu->read_linear32(0x00401FFE), 0xAABBCCDDu);
    EXPECT_TRUE(cpu->free_linear_memory(0x00401000, 0x2000));
}

TEST_F(FlatMemory, RangeFunctions) {
    cpu->allocate_linear_memory(0x10000, 0x10000);
    for (uint32_t i = 0; i < 0x100; ++i)
        cpu->write_linear8(0x10000 + i, uint8_t(i));
    // The destination is 50h above the source, so a forward byte copy would smear; the check
    // expects the original bytes 0 to FFh at 10050h.
    cpu->move_linear(0x10050, 0x10000, 0x100);
    for (uint32_t i = 0; i < 0x100; ++i)
        ASSERT_EQ(cpu->read_linear8(0x10050 + i), uint8_t(i)) << i;
    cpu->fill_linear(0x12000, 0x5A, 0x10);
    // 10050h holds 00 01 02 03 from the move and 12000h holds the 5Ah fill, so after the swap each
    // dword reads back as the other's.
    cpu->swap_linear(0x10050, 0x12000, 4);
    EXPECT_EQ(cpu->read_linear32(0x10050), 0x5A5A5A5Au);
    EXPECT_EQ(cpu->read_linear32(0x12000), 0x03020100u);
    // The address packs the offset in its high word and the segment in its low word, 1000h:FFFEh;
    // the value's high word lands at 10000h + FFFEh and its low word at the offset that wraps to
    // 0, 10000h.
    cpu->write_far_pointer(0xFFFE1000, 0x12345678);
    EXPECT_EQ(cpu->read_linear16(0x1000 * 16 + 0xFFFE), 0x1234);
    EXPECT_EQ(cpu->read_linear16(0x1000 * 16), 0x5678);
}

TEST_F(FlatMemory, RangesWrapAtFourGigabytes) {
    // Both ends of the address space are committed so that a range can run from FFFFFFFFh on to 0.
    cpu->allocate_linear_memory(0xFFFFF000, 0x1000);
    cpu->allocate_linear_memory(0, 0x1000);
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    // Bytes 1 to 3 land at FFFFFFFDh to FFFFFFFFh, bytes 4 to 6 at 0 to 2.
    cpu->write_linear(0xFFFFFFFD, bytes, 6);
    EXPECT_EQ(cpu->read_linear8(0xFFFFFFFF), 3);
    EXPECT_EQ(cpu->read_linear8(0), 4);
    EXPECT_EQ(cpu->read_linear32(0xFFFFFFFE), 0x05040302u);
    uint8_t back[6] = {};
    cpu->read_linear(back, 0xFFFFFFFD, 6);
    EXPECT_TRUE(std::equal(std::begin(back), std::end(back), std::begin(bytes)));
    // An overlapping move across the end stays overlap-safe.
    cpu->move_linear(0xFFFFFFFE, 0xFFFFFFFD, 5);
    EXPECT_EQ(cpu->read_linear32(0xFFFFFFFE), 0x04030201u);
    // The second byte of the fill lands at linear 0.
    cpu->fill_linear(0xFFFFFFFF, 0xEE, 2);
    EXPECT_EQ(cpu->read_linear8(0), 0xEE);
}

TEST_F(FlatMemory, PagedMappingIsRefused) {
    cpu->map_ram(0xA0000, 0x1000, 0);
    // Each call is reported to the machine as an error, in call order.
    cpu->map_mmio(0xA0000, 0x1000, &cpu->io_handlers[record_null]);
    EXPECT_EQ(machine.errors, (std::vector<std::string>{"map_ram called in flat mode configuration",
                                                        "map_mmio called in flat mode configuration"}));
}

TEST_F(FlatMemory, PortPermissionReadsTheTssFromTheWindow) {
    cpu->allocate_linear_memory(0x5000, 0x3000);
    // PE set and a CS selector with RPL 3 make the dispatch update give CPL 3, so port access
    // consults the TSS bitmap.
    cpu->cr[0] |= cr0_pe;
    cpu->segs[seg_cs].selector = 0x1B;
    cpu->update_dispatch();
    EXPECT_EQ(cpu->cpl, 3);
    segment_record_t& tr = cpu->segs[seg_tr];
    tr.base = 0x5000;
    tr.read_low = 0;
    tr.read_high = 0x2080;
    // The I/O map base 68h goes in the TSS word at 66h; the permission bitmap then starts at
    // 5068h.
    cpu->write_linear16(0x5066, 0x68);
    // Port 60h is bit 0 of bitmap byte 60h >> 3 = 0Ch; a set bit denies the access.
    cpu->write_linear8(0x5068 + (0x60 >> 3), 1);
    EXPECT_EQ(cpu->port_in8_flat(0x60), 0);
    EXPECT_EQ(cpu->pending_vector, 13u);
    cpu->pending_vector = 0;
    testing::internal::CaptureStderr();
    // Port 61h is bit 1 of byte 0Ch, which is clear, so the access goes through, finds no handler,
    // returns FFh and raises no fault.
    EXPECT_EQ(cpu->port_in8_flat(0x61), 0xFF);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unmapped in from 61h\n");
    EXPECT_EQ(cpu->pending_vector, 0u);
    // With the map base at 88h the redirection bitmap sits 20h bytes below it at 68h; interrupt
    // 21h is bit 1 of byte 21h >> 3 = 4.
    cpu->write_linear16(0x5066, 0x88);
    cpu->write_linear8(0x5068 + 4, 0x02);
    EXPECT_EQ(cpu->redirection_bit(0x21), 1u);
}

TEST(FlatFallback, RefusedHeaderCommitThrows) {
    struct refusing_t : i386_memory_interface_t {
        uint32_t page_size() override { return 4096; }
        uint8_t* commit(uint64_t, uint64_t, bool) override { return nullptr; }
        bool decommit(uint64_t, uint64_t) override { return false; }
    };
    recording_interface_t machine;
    // Every commit the interface is asked for returns null, so create must throw instead of
    // returning an object.
    machine.memory_factory = [](uint64_t) -> i386_memory_interface_t* { return new refusing_t; };
    try {
        i386_t::create(&machine, 0, true);
        FAIL() << "no exception";
    } catch (const qel::string_exception_t& e) {
        EXPECT_STREQ(e.what(), "Failed to map memory for the i386 object");
    }
}

} // namespace
} // namespace i386_test
