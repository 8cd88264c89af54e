// The process environment: construction defaults, shutdown, the last error
// and the switch of the current thread with its information block descriptor.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "i386/i386.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"
#include "windows/kernel/kernel_state.h"
#include "windows/services/winmm_state.h"
#include "windows/user/user_state.h"

namespace {

using windows::handle_table_t;
using windows::live_handle_t;
using windows::thread_t;

class ProcessEnvironment : public ::testing::Test {
protected:
    struct cpu_deleter_t {
        void operator()(i386::i386_t* cpu) const { cpu->destroy(); }
    };
    i386::i386_interface_t interface;
    std::unique_ptr<i386::i386_t, cpu_deleter_t> cpu{new i386::i386_t(&interface, 0x400000, nullptr)};
    windows::windows_t machine{nullptr};
    std::unique_ptr<windows::windows_process_t> process =
        std::make_unique<windows::windows_process_t>(&machine, cpu.get(), false);

    // Builds a thread with the given block address and limit and gives ownership to the machine's
    // handle table. The returned live handle counts as one reference: the later tests' reference
    // counts include it.
    live_handle_t<thread_t> new_thread(uint32_t teb_address, uint32_t teb_limit) {
        auto thread = std::make_unique<thread_t>(&machine.handles);
        thread->teb_address = teb_address;
        thread->teb_limit = teb_limit;
        return live_handle_t<thread_t>(&machine.handles, machine.handles.allocate(std::move(thread)));
    }
};

// A 32-bit process as constructed, before any module, thread or heap exists.
TEST_F(ProcessEnvironment, DefaultsOfANewProgram) {
    const windows::windows_process_t& p = *process;
    EXPECT_EQ(p.machine, &machine);
    EXPECT_EQ(p.cpu, cpu.get());
    EXPECT_EQ(p.handles, &machine.handles);
    EXPECT_EQ(p.is_16bit, 0);
    EXPECT_EQ(p.closing, 0);
    EXPECT_TRUE(p.modules.empty());
    EXPECT_TRUE(p.threads.empty());
    // The identifier counter starts at 1001h, and next_identifier advances it from there.
    EXPECT_EQ(p.last_identifier, 0x1001u);
    EXPECT_EQ(p.kernel_state->next_tls_index, 12u);
    EXPECT_EQ(p.user_state->cursor_clip, (std::array<int32_t, 4>{0, 0, 640, 480}));
    EXPECT_EQ(p.user_state->active, 1);
    EXPECT_EQ(p.winmm_state->next_mci_device, 1000u);
    EXPECT_EQ(p.winmm_state->aux_volume, 0xFFFFFFFFu);
    EXPECT_EQ(p.winmm_state->playback_volume, (std::array<uint16_t, 2>{256, 256}));
    EXPECT_EQ(p.winmm_state->timer_id, 255);
    EXPECT_FALSE(p.current_thread);
    EXPECT_FALSE(p.process_heap);
    EXPECT_EQ(p.descriptor_host, nullptr);
    // The address space: 4 KB granules, one region and one free range from
    // 100000h to 80000000h.
    EXPECT_EQ(p.address_space.shift, 12u);
    EXPECT_EQ(p.address_space.alignment, 1u);
    // 7FF00000h is 80000000h minus 100000h, the one region's span.
    EXPECT_EQ(p.address_space.region_bytes, 0x7FF00000u);
    ASSERT_EQ(p.address_space.regions.size(), 1u);
    EXPECT_EQ(p.address_space.regions[0].start, 0x100000u);
    EXPECT_EQ(p.address_space.regions[0].end, 0x80000000u);
    EXPECT_EQ(p.address_space.regions[0].host, nullptr);
    ASSERT_EQ(p.address_space.free_ranges.size(), 1u);
    // The key packs the range's size in granules into the high 32 bits and its first granule into
    // the low 32 bits. Size is 80000h - 100h = 7FF00h granules, and the start is 100000h >> 12 =
    // 100h. The mapped value is the end granule, 80000000h >> 12 = 80000h.
    const auto& [key, end] = *p.address_space.free_ranges.begin();
    EXPECT_EQ(key, (uint64_t(0x80000 - 0x100) << 32) | 0x100);
    EXPECT_EQ(end, 0x80000u);
    EXPECT_TRUE(p.address_space.allocated.empty());
    // Names and channels pair by index, so both arrays and the loop count of 7 must stay in step.
    const char* names[] = {"win32",          "win32-msg",          "win32-memory", "win32-sound",
                           "win32-longcall", "win32-rendertiming", "win32-patches"};
    log_type_t* channels[] = {p.log,          p.message_log,      p.memory_log, p.sound_log,
                              p.longcall_log, p.rendertiming_log, p.patches_log};
    for (int i = 0; i < 7; ++i) {
        ASSERT_NE(channels[i], nullptr);
        EXPECT_STREQ(channels[i]->name, names[i]);
    }
}

// Each call adds 4 to last_identifier and returns the new value: 1001h + 4 = 1005h, then 1009h.
TEST_F(ProcessEnvironment, IdentifiersStepByFour) {
    EXPECT_EQ(process->next_identifier(), 0x1005u);
    EXPECT_EQ(process->next_identifier(), 0x1009u);
    EXPECT_EQ(process->last_identifier, 0x1009u);
}

TEST_F(ProcessEnvironment, SixteenBitFlag) {
    // True as the third constructor argument is what sets is_16bit.
    windows::windows_process_t p16(&machine, cpu.get(), true);
    EXPECT_EQ(p16.is_16bit, 1);
}

TEST_F(ProcessEnvironment, LastErrorGoesToTheCurrentThread) {
    // The only requirement here is that the call returns with no current thread set.
    process->set_last_error(5); // no current thread: nothing happens
    live_handle_t<thread_t> thread = new_thread(0x7FFDE000, 0xFFF);
    process->set_current_thread(thread);
    process->set_last_error(87);
    EXPECT_EQ(thread->last_error, 87u);
}

TEST_F(ProcessEnvironment, ShutdownRunsOnce) {
    live_handle_t<thread_t> first = new_thread(0x7FFDE000, 0xFFF);
    live_handle_t<thread_t> second = new_thread(0x7FFDD000, 0xFFF);
    process->threads.push_back(first);
    process->threads.push_back(second);
    process->main_thread = first;
    process->set_current_thread(second);
    process->winmm_state->timer_thread = second;
    // Second is held four times: by the test's handle, the threads list, current_thread and
    // timer_thread.
    EXPECT_EQ(second->references, 4u);
    // Shutdown must release every process-held handle: the list, current, timer and main thread.
    // Each thread is then left with only the test's own reference.
    process->shutdown();
    EXPECT_EQ(process->closing, 1);
    EXPECT_TRUE(process->threads.empty());
    EXPECT_FALSE(process->current_thread);
    EXPECT_FALSE(process->winmm_state->timer_thread);
    EXPECT_FALSE(process->main_thread);
    EXPECT_EQ(first->references, 1u);
    EXPECT_EQ(second->references, 1u);
    // A second call finds the flag set and leaves everything alone.
    process->threads.push_back(first);
    process->shutdown();
    EXPECT_EQ(process->threads.size(), 1u);
}

// A device that counts its close hook runs and notes its destruction.
class device_t : public windows::handle_base_t {
public:
    // Both ids are passed to handle_base_t by the constructor below.
    static constexpr uint8_t type_id = windows::handle_type::waveout;
    static constexpr uint8_t category_id = windows::handle_category::other;
    device_t(handle_table_t* table, std::vector<std::string>* events)
        : handle_base_t(table, type_id, category_id), events(events) {}
    // Events are appended in call order, so the test can check that closing precedes destruction.
    ~device_t() override { events->push_back("destroyed"); }
    void on_close() override { events->push_back("closed"); }
    std::vector<std::string>* events;
};

// With pins at 3, close_completely must still run the close hook only once. It must then destroy
// the device, empty the vector and free the table slot.
TEST_F(ProcessEnvironment, OpenDevicesAreClosedCompletely) {
    std::vector<std::string> events;
    uint32_t value = machine.handles.allocate(std::make_unique<device_t>(&machine.handles, &events));
    // Pins are set directly on the table's object to stand for three opens without calling any
    // open path.
    machine.handles.lookup(value)->pins = 3; // opened three times
    std::vector<live_handle_t<device_t>> devices;
    devices.emplace_back(&machine.handles, value);
    windows::close_completely(devices);
    EXPECT_TRUE(devices.empty());
    EXPECT_EQ(events, (std::vector<std::string>{"closed", "destroyed"}));
    EXPECT_EQ(machine.handles.lookup(value), nullptr);
}

// Base and limit go into teb_descriptor; low and high are the expected descriptor dwords.
struct teb_case_t {
    uint32_t base;
    uint32_t limit;
    uint32_t low;
    uint32_t high;
};

class TebDescriptor : public ::testing::TestWithParam<teb_case_t> {};

TEST_P(TebDescriptor, Image) {
    const teb_case_t& c = GetParam();
    // First case traced: low = FFFh | E000h << 16 = E0000FFFh. High = FDh | F300h | 400000h (D) |
    // 7Fh << 24 = 7F40F3FDh. With limit 12345678h, G is set and the limit becomes 12345h. That
    // gives low 2345h and high ABh << 24 | C00000h | 10000h | F300h = ABC1F300h.
    std::array<uint32_t, 2> d = windows::teb_descriptor(c.base, c.limit);
    EXPECT_EQ(d[0], c.low);
    EXPECT_EQ(d[1], c.high);
}

// Hand-encoded: limit 15-0 | base 15-0 << 16; base 23-16 | access F3h << 8 |
// limit 19-16 | D (400000h) | G (800000h) | base 31-24.
INSTANTIATE_TEST_SUITE_P(Cases, TebDescriptor,
                         ::testing::Values(teb_case_t{0x7FFDE000, 0xFFF, 0xE0000FFF, 0x7F40F3FD},
                                           teb_case_t{0x00123456, 0xFFFFF, 0x3456FFFF, 0x004FF312},
                                           // 100000h no longer fits: 4 KB units.
                                           teb_case_t{0x00123456, 0x100000, 0x34560100, 0x00C0F312},
                                           teb_case_t{0xAB000000, 0x12345678, 0x00002345, 0xABC1F300},
                                           teb_case_t{0, 0, 0, 0x0040F300}));

TEST_F(ProcessEnvironment, SwitchingThreadsPointsFsAtEachBlock) {
    // Must run before descriptor_host or descriptor_address is used; the assertion checks the host
    // pointer was set.
    process->build_descriptor_tables();
    ASSERT_NE(process->descriptor_host, nullptr);
    windows::virtual_range_t first_block = process->alloc_virtual(0x1000, 0x7FFDE000);
    // A marker word is written at each block's base below, so a read at FS:0 identifies which
    // block the selector reaches.
    windows::virtual_range_t second_block = process->alloc_virtual(0x2000, 0x00500000);
    ASSERT_NE(first_block.host, nullptr);
    ASSERT_NE(second_block.host, nullptr);
    cpu->write_linear32(0x7FFDE000, 0x11111111);
    cpu->write_linear32(0x00500000, 0x22222222);
    live_handle_t<thread_t> first = new_thread(0x7FFDE000, 0xFFF);
    live_handle_t<thread_t> second = new_thread(0x00500000, 0x1FFF);

    // The CPU in protected mode on the process's GDT, at ring 0.
    cpu->gdtr_base = process->descriptor_address;
    // 63 is the last byte of eight 8-byte entries, enough to reach entry 7 used by selector 3Bh.
    cpu->gdtr_limit = 63;
    cpu->cr[0] |= i386::cr0_pe;
    // CS gets selector 18h with a flat 4 GB code descriptor.
    i386::descriptor_record_set(cpu->segs[i386::seg_cs], 0x18, 0x0000FFFF, 0x00CF9B00);
    cpu->update_dispatch();

    struct expected_t {
        live_handle_t<thread_t>* thread;
        uint32_t low, high;
        uint32_t marker;
    };
    // Second block: low = 1FFFh with base bits 15-0 zero, and high = 50h | F300h | 400000h =
    // 0040F350h. The last step returns to the first thread to show entry 7 is rewritten back, not
    // just written once.
    const expected_t steps[] = {
        {&first, 0xE0000FFF, 0x7F40F3FD, 0x11111111},
        {&second, 0x00001FFF, 0x0040F350, 0x22222222},
        {&first, 0xE0000FFF, 0x7F40F3FD, 0x11111111},
    };
    for (const expected_t& step : steps) {
        process->set_current_thread(*step.thread);
        EXPECT_EQ(process->current_thread.get(), step.thread->get());
        // GDT entry 7, byte by byte.
        const uint8_t* entry = process->descriptor_host + 0x38;
        for (int i = 0; i < 4; ++i) {
            // Descriptor dwords are stored little-endian, low dword first.
            EXPECT_EQ(entry[i], uint8_t(step.low >> (8 * i))) << i;
            EXPECT_EQ(entry[4 + i], uint8_t(step.high >> (8 * i))) << i;
        }
        // The CPU loads selector 3Bh from the guest's GDT: the same record
        // as the thread's saved FS.
        cpu->load_segment_paged(i386::seg_fs, 0x3B);
        const i386::segment_record_t& loaded = cpu->segs[i386::seg_fs];
        const i386::segment_record_t& saved = (*step.thread)->context.segs[i386::seg_fs];
        EXPECT_EQ(saved.selector, 0x3B);
        EXPECT_EQ(saved.base, loaded.base);
        EXPECT_EQ(saved.read_low, loaded.read_low);
        EXPECT_EQ(saved.read_high, loaded.read_high);
        EXPECT_EQ(saved.write_low, loaded.write_low);
        EXPECT_EQ(saved.write_high, loaded.write_high);
        EXPECT_EQ(saved.descriptor_low, step.low);
        // FS:0 is the thread's own block.
        EXPECT_EQ(cpu->read_linear32(loaded.base), step.marker);
    }
    // Each thread keeps its own saved FS limit after the switches, so switching did not overwrite
    // the other thread's context.
    EXPECT_EQ(first->context.segs[i386::seg_fs].read_high, 0xFFFu);
    EXPECT_EQ(second->context.segs[i386::seg_fs].read_high, 0x1FFFu);
}

TEST_F(ProcessEnvironment, SwitchingToNoThread) {
    live_handle_t<thread_t> thread = new_thread(0x7FFDE000, 0xFFF);
    process->set_current_thread(thread);
    EXPECT_EQ(thread->references, 2u);
    // An empty handle clears current_thread and drops the reference it held.
    process->set_current_thread({});
    EXPECT_FALSE(process->current_thread);
    EXPECT_EQ(thread->references, 1u);
}

TEST_F(ProcessEnvironment, DestructionShutsDownFirst) {
    live_handle_t<thread_t> thread = new_thread(0x7FFDE000, 0xFFF);
    process->threads.push_back(thread);
    process->set_current_thread(thread);
    EXPECT_EQ(thread->references, 3u);
    // Destroying the process releases both its list entry and its current thread, leaving only the
    // test's handle.
    process.reset();
    EXPECT_EQ(thread->references, 1u);
}

} // namespace
