// The paged model: page-table walks, the TLB fill ring and flushes, the access
// rule in both orders, page-crossing splits, device pages, page faults, the
// unmapped-memory and RAM records, and the checks of map_ram and map_mmio.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/i386/cpu_fixture.h"

namespace i386_test {
namespace {

using namespace i386;
using access_t = recording_device_t::access_t;

class PagedMemory : public paged_cpu_test {
protected:
    uint64_t ram_entry(uint32_t physical) { return uint64_t(uintptr_t(cpu->ram)) + (physical & 0xFFFFF000); }
};

TEST_F(PagedMemory, FourKilobytePagesThroughAPageTable) {
    map_page(0x00400000, 0x00300000);
    map_page(0x00401000, 0x00005000);
    enable_paging();
    EXPECT_EQ(cpu->tlb_fill_count, 0u);

    cpu->write_linear32(0x00400010, 0xDEADBEEF);
    EXPECT_EQ(phys32(0x00300010), 0xDEADBEEFu);
    EXPECT_EQ(cpu->tlb[0x400], ram_entry(0x300000));
    EXPECT_EQ(cpu->read_linear32(0x00400010), 0xDEADBEEFu);
    // A word across the two linear pages joins two unrelated physical pages.
    phys(0x300FFF)[0] = 0x34;
    phys(0x5000)[0] = 0x12;
    EXPECT_EQ(cpu->read_linear16(0x00400FFF), 0x1234);
    EXPECT_EQ(cpu->tlb_fill_count, 2u);
    EXPECT_EQ(cpu->pending_vector, 0u);
}

TEST_F(PagedMemory, FourMegabytePagesIgnoreCr4) {
    map_large(0x00C00000, 0x00000000);
    // The example of a directory entry C00083h: linear 401000h -> physical
    // C01000h, which nobody mapped.
    set_phys32(directory + 4 * 1, 0x00C00083);
    enable_paging();
    EXPECT_EQ(cpu->cr[4], 0u);

    ASSERT_TRUE(cpu->fill_tlb(0x00401000));
    EXPECT_EQ(cpu->tlb[0x401], 0x00C01000u | page_entry_unmapped);

    phys(0x12345)[0] = 0x99;
    EXPECT_EQ(cpu->read_linear8(0x00C12345), 0x99);
    EXPECT_EQ(cpu->tlb[0xC12], ram_entry(0x12000));
}

TEST_F(PagedMemory, ProtectionBitsAreIgnored) {
    // map_page writes entries with only the present bit: supervisor, read-only.
    map_page(0x00400000, 0x00300000);
    enable_paging();
    cpu->cpl = 3;
    cpu->write_linear8(0x00400001, 0x42);
    EXPECT_EQ(cpu->pending_vector, 0u);
    EXPECT_EQ(phys(0x300001)[0], 0x42);
    // Accessed and dirty bits are never written.
    EXPECT_EQ(phys32(next_table - 0x1000), 0x00300001u);
}

TEST_F(PagedMemory, NotPresentPagesRecordPageFaults) {
    map_page(0x00400000, 0x00300000, false);
    enable_paging();
    struct case_t {
        const char* what;
        uint8_t cpl;
        bool write;
        uint32_t address;
        uint32_t code;
    };
    const case_t cases[] = {
        {"read at CPL 3, page table entry clear", 3, false, 0x00400123, 4},
        {"read at CPL 0", 0, false, 0x00400FFF, 0},
        {"write at CPL 0, directory entry clear", 0, true, 0x07000000, 2},
        {"write at CPL 3", 3, true, 0x00400002, 6},
    };
    for (const auto& c : cases) {
        cpu->pending_vector = cpu->pending_error_code = 0;
        cpu->cpl = c.cpl;
        testing::internal::CaptureStderr();
        uint32_t value = 0xAAAA;
        if (c.write)
            cpu->write_paged8(c.address, 0x11);
        else
            value = cpu->read_paged8(c.address);
        char line[64];
        std::snprintf(line, sizeof line, "PF Exception: %X (%08X)\n", c.code, c.address);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line) << c.what;
        if (!c.write) EXPECT_EQ(value, 0u) << c.what;
        EXPECT_EQ(cpu->pending_vector, 14u) << c.what;
        EXPECT_EQ(cpu->pending_error_code, c.code) << c.what;
        EXPECT_EQ(cpu->cr[2], c.address) << c.what;
        EXPECT_EQ(cpu->tlb[c.address >> 12], page_entry_unfilled) << c.what;
    }
    EXPECT_EQ(phys(0x300002)[0], 0);
}

// An access across into a page that is not present records one #PF with CR2
// the first address of the missing page, and touches neither page: the
// restarted instruction must find memory as it was. Linear 400000h is RAM at
// 300000h, 401000h is not present; the first page's bytes start as 11h..18h at
// 300FF8h.
TEST_F(PagedMemory, CrossingAccessIntoAMissingPageChangesNothing) {
    map_page(0x00400000, 0x00300000);
    map_page(0x00401000, 0x00301000, false);
    enable_paging();
    struct case_t {
        const char* what;
        uint8_t cpl;
        std::function<void(i386::i386_t&)> access;
        uint32_t code; // error code: bit 1 write, bit 2 CPL 3
    };
    const case_t cases[] = {
        {"service word write at FFFh", 0, [](i386_t& c) { c.write_paged16(0x00400FFF, 0xBBAA); }, 2},
        {"service dword write at FFDh", 3, [](i386_t& c) { c.write_paged32(0x00400FFD, 0xDDCCBBAA); }, 6},
        {"service dword write at FFEh", 3, [](i386_t& c) { c.write_paged32(0x00400FFE, 0xDDCCBBAA); }, 6},
        {"service dword write at FFFh", 3, [](i386_t& c) { c.write_paged32(0x00400FFF, 0xDDCCBBAA); }, 6},
        {"interpreter word write at FFFh", 3, [](i386_t& c) { c.write_tlb16(0x00400FFF, 0xBBAA); }, 6},
        {"interpreter dword write at FFEh", 0, [](i386_t& c) { c.write_tlb32(0x00400FFE, 0xDDCCBBAA); }, 2},
        {"dword write through an unfilled first entry", 3,
         [](i386_t& c) {
             c.flush_tlb();
             c.write_tlb32(0x00400FFD, 0xDDCCBBAA);
         },
         6},
        {"dword read at FFFh", 3, [](i386_t& c) { EXPECT_EQ(c.read_tlb32(0x00400FFF), 0u); }, 4},
        {"word read at FFFh", 0, [](i386_t& c) { EXPECT_EQ(c.read_paged16(0x00400FFF), 0u); }, 0},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t i = 0; i < 8; ++i)
            phys(0x300FF8)[i] = uint8_t(0x11 + i);
        cpu->pending_vector = cpu->pending_error_code = 0;
        cpu->cr[2] = 0;
        cpu->cpl = c.cpl;
        // Each case's line is written in full, however many came before.
        cpu->fault_lines.clear();
        testing::internal::CaptureStderr();
        c.access(*cpu);
        char line[64];
        std::snprintf(line, sizeof line, "PF Exception: %X (00401000)\n", c.code);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
        EXPECT_EQ(cpu->pending_vector, 14u);
        EXPECT_EQ(cpu->pending_error_code, c.code);
        EXPECT_EQ(cpu->cr[2], 0x00401000u);
        EXPECT_EQ(phys32(0x300FF8), 0x14131211u);
        EXPECT_EQ(phys32(0x300FFC), 0x18171615u);
    }
    cpu->cpl = 0;

    // A device page before the missing one sees none of the access.
    recording_device_t device;
    device.attach(*cpu);
    cpu->map_mmio(0x00300000, 0x1000, device.record);
    cpu->pending_vector = 0;
    cpu->fault_lines.clear();
    testing::internal::CaptureStderr();
    cpu->write_paged32(0x00400FFE, 0x44332211);
    EXPECT_EQ(cpu->read_paged16(0x00400FFF), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "PF Exception: 2 (00401000)\nPF Exception: 0 (00401000)\n");
    EXPECT_TRUE(device.accesses.empty());
}

TEST_F(PagedMemory, FillRingForgetsTheOldestPage) {
    // Paging off: every fill succeeds.
    for (uint32_t i = 0; i < 1024; ++i)
        ASSERT_TRUE(cpu->fill_tlb(0x10000000 + i * 4096));
    EXPECT_EQ(cpu->tlb_fill_count, 1024u);
    EXPECT_NE(cpu->tlb[0x10000], page_entry_unfilled);
    EXPECT_EQ(filled_entries(), 1024);

    ASSERT_TRUE(cpu->fill_tlb(0x20000000));
    EXPECT_EQ(cpu->tlb[0x10000], page_entry_unfilled);
    EXPECT_EQ(cpu->tlb_fill_ring[0], 0x20000u);
    EXPECT_EQ(cpu->tlb_fill_count, 1025u);
    EXPECT_EQ(filled_entries(), 1024);

    // Filling an already filled page changes nothing.
    ASSERT_TRUE(cpu->fill_tlb(0x20000000));
    EXPECT_EQ(cpu->tlb_fill_count, 1025u);

    // However long the run, no more than 1,024 entries are ever filled and the
    // count never wraps below the ring size.
    for (uint32_t i = 0; i < 5000; ++i)
        cpu->fill_tlb(0x30000000 + i * 4096);
    EXPECT_EQ(filled_entries(), 1024);
    EXPECT_GE(cpu->tlb_fill_count, 1024u);
    EXPECT_LT(cpu->tlb_fill_count, 2048u);
    cpu->flush_tlb();
    EXPECT_EQ(filled_entries(), 0);
    EXPECT_EQ(cpu->tlb_fill_count, 0u);
}

TEST_F(PagedMemory, Cr3AndCr0Flushes) {
    map_page(0x00400000, 0x00300000);
    map_page(0x00401000, 0x00301000);

    // Paging off: a CR3 write resets nothing.
    cpu->read_linear8(0x1000);
    cpu->read_linear8(0x2000);
    ASSERT_EQ(filled_entries(), 2);
    cpu->write_control_register(3, directory);
    EXPECT_EQ(filled_entries(), 2);
    EXPECT_EQ(cpu->tlb_fill_count, 2u);

    // Turning paging on flushes.
    cpu->write_control_register(0, cpu->cr[0] | cr0_pg);
    EXPECT_EQ(filled_entries(), 0);
    EXPECT_EQ(cpu->tlb_fill_count, 0u);

    // With paging on, a CR3 write resets exactly the filled entries.
    cpu->read_linear8(0x00400000);
    cpu->read_linear8(0x00401000);
    EXPECT_EQ(filled_entries(), 2);
    cpu->write_control_register(3, directory);
    EXPECT_EQ(filled_entries(), 0);
    EXPECT_EQ(cpu->tlb_fill_count, 0u);

    // A new directory takes effect after the flush.
    const uint32_t other_directory = 0x00200000;
    std::memset(phys(other_directory), 0, 4096);
    std::memcpy(phys(other_directory), phys(directory), 4096);
    set_phys32(next_table - 0x1000 + 4 * 0, 0x00302001); // remap 400000h in the shared table
    cpu->write_control_register(3, other_directory);
    phys(0x302000)[0] = 0x7E;
    EXPECT_EQ(cpu->read_linear8(0x00400000), 0x7E);

    // Turning paging off flushes as well; writes of CR2 and CR4 only store.
    cpu->read_linear8(0x00401000);
    cpu->write_control_register(2, 0x1234);
    cpu->write_control_register(4, 0x10);
    EXPECT_EQ(filled_entries(), 2);
    EXPECT_EQ(cpu->cr[2], 0x1234u);
    EXPECT_EQ(cpu->cr[4], 0x10u);
    cpu->write_control_register(0, cpu->cr[0] & ~cr0_pg);
    EXPECT_EQ(filled_entries(), 0);

    // Indexes that name no writable control register change nothing.
    cpu->write_control_register(1, 5);
    cpu->write_control_register(7, 5);
    EXPECT_EQ(cpu->cr[1], 0u);
}

TEST_F(PagedMemory, CrossingAccessesOfRamPages) {
    for (uint32_t i = 0; i < 8; ++i)
        phys(0x1FFC)[i] = uint8_t(0x10 + i);
    // Word at FFFh, dwords at FFDh and FFEh: little-endian across the end.
    EXPECT_EQ(cpu->read_paged16(0x1FFF), 0x1413);
    EXPECT_EQ(cpu->read_paged32(0x1FFD), 0x14131211u);
    EXPECT_EQ(cpu->read_paged32(0x1FFE), 0x15141312u);
    EXPECT_EQ(cpu->read_tlb32(0x1FFF), 0x16151413u);
    cpu->write_paged32(0x1FFD, 0xA3A2A1A0);
    EXPECT_EQ(phys32(0x1FFC), 0xA2A1A010u);
    EXPECT_EQ(phys(0x2000)[0], 0xA3);
    // Linear addresses wrap at 4 GB: a word at FFFFFFFFh takes its high byte
    // from linear 0 (unmapped high memory reads as all ones).
    phys(0)[0] = 0x55;
    testing::internal::CaptureStderr();
    EXPECT_EQ(cpu->read_paged16(0xFFFFFFFF), 0x55FF);
    testing::internal::GetCapturedStderr();
}

TEST_F(PagedMemory, DevicePagesInBothOrders) {
    recording_device_t device;
    device.attach(*cpu);
    ASSERT_EQ(device.record, &cpu->io_handlers[6]);
    cpu->map_mmio(0x00C00000, 0x2000, device.record);
    // Translated entries: an unfilled one would reach the refill record, which
    // repeats the access in service order.
    ASSERT_TRUE(cpu->fill_tlb(0x00C00000));
    ASSERT_TRUE(cpu->fill_tlb(0x00C01000));

    // Interpreter order: the device gets the whole access even past its page.
    cpu->write_tlb16(0x00C00FFF, 0xBEEF);
    EXPECT_EQ(device.accesses, (std::vector<access_t>{{'w', 16, 0x00C00FFF, 0xBEEF}}));
    device.accesses.clear();

    // Service order: record 0 splits it; each byte goes to its own page's entry.
    cpu->write_paged16(0x00C00FFF, 0xBEEF);
    EXPECT_EQ(device.accesses,
              (std::vector<access_t>{{'w', 8, 0x00C00FFF, 0xEF}, {'w', 8, 0x00C01000, 0xBE}}));
    device.accesses.clear();

    // Dwords: odd offset reads byte, word, byte; even offset word, word.
    EXPECT_EQ(cpu->read_paged32(0x00C00FFD), recording_device_t::pattern(0x00C00FFD, 4));
    EXPECT_EQ(device.accesses, (std::vector<access_t>{
                                   {'r', 8, 0x00C00FFD, recording_device_t::pattern(0x00C00FFD, 1)},
                                   {'r', 16, 0x00C00FFE, recording_device_t::pattern(0x00C00FFE, 2)},
                                   {'r', 8, 0x00C01000, recording_device_t::pattern(0x00C01000, 1)},
                               }));
    device.accesses.clear();
    EXPECT_EQ(cpu->read_paged32(0x00C00FFE), recording_device_t::pattern(0x00C00FFE, 4));
    EXPECT_EQ(device.accesses, (std::vector<access_t>{
                                   {'r', 16, 0x00C00FFE, recording_device_t::pattern(0x00C00FFE, 2)},
                                   {'r', 16, 0x00C01000, recording_device_t::pattern(0x00C01000, 2)},
                               }));
    device.accesses.clear();
    cpu->write_paged32(0x00C00FFF, 0x44332211);
    EXPECT_EQ(device.accesses,
              (std::vector<access_t>{
                  {'w', 8, 0x00C00FFF, 0x11}, {'w', 16, 0x00C01000, 0x3322}, {'w', 8, 0x00C01002, 0x44}}));
    device.accesses.clear();

    // A device page never offers a host address, and its TLB entry carries the
    // physical page with the physical flag.
    EXPECT_EQ(cpu->linear_to_host(0x00C00010), nullptr);
    EXPECT_EQ(cpu->tlb[0xC00], 0x00C00000u | 0xC00u | 6u);
}

TEST_F(PagedMemory, DeviceSeesPhysicalAddressesThroughPaging) {
    recording_device_t device;
    device.attach(*cpu);
    cpu->map_mmio(0xB8000, 0x1000, device.record);
    map_page(0x00500000, 0xB8000);
    enable_paging();

    EXPECT_EQ(cpu->read_paged16(0x00500010), recording_device_t::pattern(0xB8010, 2));
    cpu->write_tlb32(0x00500FFE, 0x01020304);
    EXPECT_EQ(device.accesses,
              (std::vector<access_t>{{'r', 16, 0xB8010, recording_device_t::pattern(0xB8010, 2)},
                                     {'w', 32, 0xB8FFE, 0x01020304}}));
    EXPECT_EQ(cpu->tlb[0x500], 0xB8000u | 0xC06u);
}

TEST_F(PagedMemory, DirectoryOrTableInDeviceMemory) {
    machine.errors_throw = true;
    // Directory in unmapped memory.
    cpu->write_control_register(3, 0x00F00000);
    cpu->write_control_register(0, cpu->cr[0] | cr0_pg);
    cpu->keep_running = 1;
    EXPECT_EQ(cpu->read_paged8(0x1234), 0);
    EXPECT_EQ(machine.errors, (std::vector<std::string>{"CR3 points to MMIO: F00000h\n"}));
    // The machine's fatal error reaches the guard of the refill record.
    EXPECT_EQ(cpu->pending_vector, 2u);
    EXPECT_EQ(cpu->pending_error, "CR3 points to MMIO: F00000h\n");
    EXPECT_EQ(cpu->keep_running, 0u);

    // Page table in unmapped memory; a machine whose error returns sees the page
    // as not present.
    machine.errors.clear();
    machine.errors_throw = false;
    cpu->pending_vector = 0;
    set_phys32(directory, 0x00F00001);
    cpu->write_control_register(3, directory);
    EXPECT_FALSE(cpu->fill_tlb(0x1000));
    EXPECT_EQ(machine.errors, (std::vector<std::string>{"Page table points to MMIO: F00h\n"}));
    EXPECT_EQ(cpu->tlb[1], page_entry_unfilled);
}

TEST_F(PagedMemory, UnmappedMemoryReadsAllOnesAndIsReportedOncePerPage) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(cpu->read_paged8(0x00D00000), 0xFF);
    EXPECT_EQ(cpu->read_paged16(0x00D00010), 0xFFFF);
    EXPECT_EQ(cpu->read_tlb32(0x00D00020), 0xFFFFFFFFu);
    cpu->write_paged32(0x00D00030, 0);
    cpu->write_paged8(0x00D00031, 0);
    EXPECT_EQ(cpu->read_paged32(0x00D00FFE), 0xFFFFFFFFu);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unmapped MMIO read from D00000h\n"
                                                      "Unmapped MMIO write to D00030h\n"
                                                      "Unmapped MMIO read from D01000h\n");
    // The machine is not stopped: no error, nothing pending.
    EXPECT_TRUE(machine.errors.empty());
    EXPECT_EQ(cpu->pending_vector, 0u);
}

TEST_F(PagedMemory, RamRecordChecksTheWholeAccess) {
    make_cpu(0x10000);
    for (uint32_t i = 0; i < 16; ++i)
        cpu->ram[0xFFF0 + i] = uint8_t(0xE0 + i);
    // The last RAM page served through callbacks, as a device might arrange.
    cpu->map_mmio(0xF000, 0x1000, &cpu->io_handlers[record_ram]);
    EXPECT_EQ(cpu->read_tlb8(0xFFFF), 0xEF);
    EXPECT_EQ(cpu->read_tlb16(0xFFFE), 0xEFEE);
    EXPECT_EQ(cpu->read_tlb32(0xFFFC), 0xEFEEEDECu);
    // Accesses that would run past the end of RAM read all ones and write nothing.
    EXPECT_EQ(cpu->read_tlb16(0xFFFF), 0xFFFF);
    EXPECT_EQ(cpu->read_tlb32(0xFFFD), 0xFFFFFFFFu);
    cpu->write_tlb32(0xFFFE, 0);
    EXPECT_EQ(cpu->ram[0xFFFE], 0xEE);
    cpu->write_tlb16(0xFFFE, 0x1234);
    EXPECT_EQ(cpu->ram[0xFFFE], 0x34);

    // A RAM size that is not a whole number of pages ends where it says.
    make_cpu(0x10800);
    cpu->map_mmio(0x10000, 0x1000, &cpu->io_handlers[record_ram]);
    EXPECT_EQ(cpu->read_tlb32(0x107FC), 0u);
    EXPECT_EQ(cpu->read_tlb32(0x107FE), 0xFFFFFFFFu);
    EXPECT_EQ(cpu->read_tlb8(0x10800), 0xFF);
}

TEST_F(PagedMemory, MapRamPlacesViewsOfRam) {
    cpu->ram[0x5000] = 0x31;
    testing::internal::CaptureStderr();
    cpu->read_linear8(0x00E00000); // fills the entry as unmapped memory
    testing::internal::GetCapturedStderr();
    cpu->map_ram(0x00E00000, 0x2000, 0x5000);
    EXPECT_EQ(cpu->page_map[0xE00], ram_entry(0x5000));
    EXPECT_EQ(cpu->page_map[0xE01], ram_entry(0x6000));
    EXPECT_EQ(cpu->tlb[0xE00], page_entry_unfilled);
    EXPECT_EQ(cpu->read_linear8(0x00E00000), 0x31);

    // Sizes below a page map nothing; offsets are whole pages.
    cpu->map_ram(0x00F00000, 0xFFF, 0);
    EXPECT_EQ(cpu->page_map[0xF00], page_entry_unmapped);
    EXPECT_TRUE(machine.errors.empty());

    // Ranges outside RAM or past 4 GB are refused, and change nothing.
    const struct {
        uint32_t physical, size, offset;
    } refused[] = {
        {0x00F00000, 0x2000, default_ram - 0x1000}, // runs past the RAM block
        {0x00F00000, 0x1000, 0xFFFFF000},           // offset far outside RAM
        {0xFFFFF000, 0x2000, 0},                    // past the physical space
        {0x00F00000, 0xFFFFF000, 0},                // larger than RAM
    };
    for (const auto& r : refused) {
        machine.errors.clear();
        cpu->map_ram(r.physical, r.size, r.offset);
        EXPECT_EQ(machine.errors.size(), 1u) << std::hex << r.physical << " " << r.size << " " << r.offset;
        EXPECT_EQ(cpu->page_map[r.physical >> 12], page_entry_unmapped);
    }
    EXPECT_EQ(cpu->page_map[0], ram_entry(0));
}

TEST_F(PagedMemory, MapChangesKeepTheTlbCoherentWithPagingOn) {
    map_page(0x00400000, 0x00E00000);
    enable_paging();
    testing::internal::CaptureStderr();
    EXPECT_EQ(cpu->read_linear8(0x00400000), 0xFF);
    testing::internal::GetCapturedStderr();
    cpu->ram[0x7000] = 0x66;
    cpu->map_ram(0x00E00000, 0x1000, 0x7000);
    EXPECT_EQ(cpu->read_linear8(0x00400000), 0x66);

    recording_device_t device;
    device.attach(*cpu);
    cpu->map_mmio(0x00E00000, 0x1000, device.record);
    EXPECT_EQ(cpu->read_linear8(0x00400003), recording_device_t::pattern(0x00E00003, 1));
}

TEST_F(PagedMemory, MapMmioChecksItsRecordAndRange) {
    const struct {
        uint32_t physical, size;
        io_handler_t* record;
    } refused[] = {
        {0x00A00000, 0x1000, &cpu->io_handlers[0]},
        {0x00A00000, 0x1000, &cpu->io_handlers[1]},
        {0x00A00000, 0x1000, nullptr},
        {0x00A00000, 0x1000, cpu->io_handlers + 256},
        {0xFFFFE000, 0x4000, &cpu->io_handlers[5]},
    };
    for (const auto& r : refused) {
        machine.errors.clear();
        cpu->map_mmio(r.physical, r.size, r.record);
        EXPECT_EQ(machine.errors.size(), 1u);
        EXPECT_EQ(cpu->page_map[r.physical >> 12], page_entry_unmapped);
    }
    // The null device maps fine, right up to the last page.
    cpu->map_mmio(0xFFFFF000, 0x1000, &cpu->io_handlers[record_null]);
    EXPECT_EQ(cpu->page_map[0xFFFFF], 0xC05u);
    EXPECT_EQ(cpu->read_paged32(0xFFFFF000), 0xFFFFFFFFu);
}

} // namespace
} // namespace i386_test
