// File mappings and the guest memory they hold: a range is reserved only
// for a mapping really made (a second create under a registered name
// reserves nothing) and goes back to the process when the mapping is
// released; the fatal cases stop the machine with their texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qel/exception.h"
#include "tests/windows/thread_rig.h"
#include "tests/windows/typed_handler.h"
#include "windows/core/export_adapter.h"
#include "windows/kernel/kernel_api.h"
#include "windows/kernel/sync_objects.h"

namespace {

using thread_test::kernel_rig_t;
using windows::windows_process_t;

// Fixture on the kernel rig whose helpers call CreateFileMappingA and read how many address-space
// granules the process has allocated.
class K2Mappings : public kernel_rig_t {
protected:
    // Writes the text with its terminating zero at scratch + 0x100 and returns that guest address,
    // so each call overwrites the name written before.
    uint32_t name(const char* text) {
        cpu().write_linear(scratch + 0x100, reinterpret_cast<const uint8_t*>(text), uint32_t(std::strlen(text) + 1));
        return scratch + 0x100;
    }
    uint32_t create(uint32_t file, uint32_t high, uint32_t low, uint32_t name_address) {
        // Arguments in order: file handle, no security attributes, protection 4 (PAGE_READWRITE),
        // size high and low words, name address.
        return call(typed_handler("CreateFileMappingA"), {file, 0, 4, high, low, name_address});
    }
    uint32_t granules() const { return process->address_space.allocated_granules; }
};

TEST_F(K2Mappings, OnlyANewMappingReservesAndItsReleaseGivesTheRangeBack) {
    const uint32_t before = granules();
    // File handle 0xFFFFFFFF (INVALID_HANDLE_VALUE) asks for a mapping not backed by a file,
    // 0x20000 bytes long.
    const uint32_t first = create(0xFFFFFFFF, 0, 0x20000, name("k2 shared"));
    ASSERT_NE(first, 0u);
    EXPECT_EQ(last_error(), 0u);
    const uint32_t reserved = granules() - before;
    EXPECT_GT(reserved, 0u);
    const windows::mapping_t* mapping = handles().find<windows::mapping_t>(first);
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(mapping->end - mapping->start, 0x20000u);
    EXPECT_NE(mapping->host_address, nullptr);

    // The same name again gives a new handle to the same mapping_t with last error 183, and the
    // granule count does not move.
    const uint32_t second = create(0xFFFFFFFF, 0, 0x20000, name("k2 shared"));
    EXPECT_NE(second, first);
    EXPECT_EQ(last_error(), 183u);
    EXPECT_EQ(handles().find<windows::mapping_t>(second), mapping);
    EXPECT_EQ(granules() - before, reserved);

    // After the first close the second handle still holds the mapping, so the range stays
    // reserved; only the last close gives it back.
    EXPECT_EQ(call(&windows_process_t::export_adapter<&windows::CloseHandle>, {first}), 1u);
    EXPECT_EQ(granules() - before, reserved);
    EXPECT_EQ(call(&windows_process_t::export_adapter<&windows::CloseHandle>, {second}), 1u);
    EXPECT_EQ(granules(), before);
}

TEST_F(K2Mappings, NoFreeRangeStillMakesAnEmptyMapping) {
    // 3 GB fit nowhere in the process's 2 GB.
    const uint32_t handle = create(0xFFFFFFFF, 0, 0xC0000000, 0);
    ASSERT_NE(handle, 0u);
    const windows::mapping_t* mapping = handles().find<windows::mapping_t>(handle);
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(mapping->start, 0u);
    EXPECT_EQ(mapping->end, 0u);
    EXPECT_EQ(mapping->host_address, nullptr);
}

TEST_F(K2Mappings, FileHandlesAndSizesFrom4GbStopTheMachine) {
    const struct {
        uint32_t file, high;
        const char* text;
    } cases[] = {
        {0x0C04, 0, "CreateFileMapping called with handle"},
        {0xFFFFFFFF, 1, "CreateFileMapping called with non-zero maxsizehi"},
    };
    // Each case must throw qel::string_exception_t whose text contains c.text; if create returns,
    // ADD_FAILURE reports the case.
    for (const auto& c : cases) {
        try {
            create(c.file, c.high, 0x1000, 0);
            ADD_FAILURE() << c.text;
        } catch (const qel::string_exception_t& e) {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
    }
}

} // namespace
