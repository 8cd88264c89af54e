// The custom-opcode router and the other CPU callbacks.
#include <gtest/gtest.h>

#include <set>

#include "machine_rig.h"
#include "qel/exception.h"

namespace {

using machine_test::rig_t;

// The numbers the BIOS, DOS, mouse, video and interrupt-controller devices
// serve through the custom opcode.
const std::set<uint16_t> device_services = {0x08, 0x09, 0x0A, 0x0C, 0x10, 0x15, 0x16,
                                            0x1A, 0x21, 0x2F, 0x33, 0x67};

// Every number from 0 to FFh goes through the router. Numbers 02h, 11h and 25h belong to the
// router itself and are only checked to be registered. The device numbers are swapped for
// recorders, so each call can be seen. Any other number must throw the fatal report, with the
// number in uppercase hex.
TEST(Router, EveryNumberBelow100hReachesItsServiceOrTheFatalReport) {
    rig_t rig;
    system_t& m = *rig.machine;
    std::vector<uint16_t> called;
    // register_service throws on a number already taken, so the machine's own routes must be freed
    // before the recorders go in.
    m.unregister_service(0x10); // the machine's own route to the video device
    for (uint16_t n : {0x08, 0x09, 0x15, 0x16, 0x1A, 0x0C, 0x33}) // and the BIOS's and the mouse's
        m.unregister_service(n);
    for (uint16_t n : device_services)
        m.register_service(n, [&called, n] { called.push_back(n); });
    for (uint16_t n = 0; n < 0x100; ++n) {
        // EIP and keep_running are reset for each number. The EIP check can then tell an ordinary
        // service, which leaves EIP alone, from one that rewinds it to 2000h.
        rig.cpu().eip = 0x2004;
        rig.cpu().keep_running = 1;
        called.clear();
        if (n == 0x02 || n == 0x11 || n == 0x25) {
            EXPECT_TRUE(m.has_service(n));
            continue; // the router's own, below
        }
        if (device_services.count(n)) {
            m.custom_opcode(n);
            EXPECT_EQ(called, std::vector<uint16_t>{n}) << std::hex << n;
            EXPECT_EQ(rig.cpu().keep_running, 0u) << "every service ends the run";
            EXPECT_EQ(rig.cpu().eip, 0x2004u);
        } else {
            EXPECT_FALSE(m.has_service(n));
            try {
                m.custom_opcode(n);
                ADD_FAILURE() << "no fatal report for " << std::hex << n;
            } catch (const qel::string_exception_t& e) {
                // For n = 3Ah this gives "Unimplemented: custom 3Ah\n".
                char expected[64];
                std::snprintf(expected, sizeof expected, "Unimplemented: custom %Xh\n", n);
                EXPECT_STREQ(e.what(), expected);
            }
            EXPECT_TRUE(called.empty());
        }
    }
}

// A duplicate number, one of the router's own three, a number past FFh and a null handler are each
// refused. Unregistering frees the number for a new registration.
TEST(Router, RegistrationIsCheckedAndReleasable) {
    rig_t rig;
    system_t& m = *rig.machine;
    m.register_service(0x21, [] {});
    EXPECT_THROW(m.register_service(0x21, [] {}), qel::string_exception_t);
    for (uint16_t own : {0x02, 0x11, 0x25})
        EXPECT_THROW(m.register_service(own, [] {}), qel::string_exception_t);
    EXPECT_THROW(m.register_service(0x100, [] {}), qel::string_exception_t);
    EXPECT_THROW(m.register_service(0x22, nullptr), qel::string_exception_t);
    m.unregister_service(0x21);
    EXPECT_FALSE(m.has_service(0x21));
    m.register_service(0x21, [] {});
}

// Service 02h moves EIP back by the opcode's four bytes, from 1004h to 1000h, so the guest runs it
// again once the run resumes.
TEST(Router, Service02KeepsTheGuestOnTheOpcode) {
    rig_t rig;
    rig.cpu().eip = 0x1004;
    rig.cpu().keep_running = 1;
    rig.machine->custom_opcode(0x02);
    EXPECT_EQ(rig.cpu().eip, 0x1000u);
    EXPECT_EQ(rig.cpu().keep_running, 0u);
}

// Only AX takes the word at 0:0410h; the upper half of EAX stays ABCDh.
TEST(Router, Int11ReturnsTheEquipmentWord) {
    rig_t rig;
    rig.cpu().write_linear16(0x410, 0xC26D);
    rig.cpu().regs[0] = 0xABCD0000;
    rig.machine->custom_opcode(0x11);
    EXPECT_EQ(rig.cpu().regs[0], 0xABCDC26Du);
}

// Bit n of drive_mask marks drive n (the AL value) as mounted; mask 4h, for example, mounts drive
// 2, C:.
struct disk_read_case_t {
    uint32_t drive_mask;
    uint8_t drive;
    uint16_t count;
    uint16_t bx;
    bool succeeds;
};

class Int25 : public ::testing::TestWithParam<disk_read_case_t> {};

TEST_P(Int25, ReadsZerosFromMountedDrivesOnly) {
    const disk_read_case_t& k = GetParam();
    headless_host_t host;
    machine_config_t config;
    config.host = &host;
    config.osenv = osenv_t::dos;
    config.drive_mask = [&k] { return k.drive_mask; };
    system_t m(config);
    i386::i386_t& c = *m.cpu;
    // DS = 2000h; the 64 KB segment and its surroundings full of AAh.
    c.segs[i386::seg_ds].selector = 0x2000;
    c.segs[i386::seg_ds].base = 0x20000;
    c.fill_linear(0x1F000, 0xAA, 0x12000);
    // AH = 11h stays in AX on success, so the check at the end expects 1100h | drive there.
    c.regs[0] = 0x1100 | k.drive;
    c.regs[1] = k.count;
    c.regs[2] = 7;
    c.regs[3] = k.bx;
    // The carry flag starts opposite to the expected outcome, so the check on it proves the call
    // wrote it.
    c.flags_lahf = k.succeeds ? 0x03 : 0x02;
    m.custom_opcode(0x25);
    // Expected zero bytes: the offsets BX .. BX + count x 512, modulo 64 KB.
    std::vector<bool> zero(0x10000, false);
    if (k.succeeds)
        for (uint32_t i = 0; i < uint32_t(k.count) * 512; ++i)
            zero[(k.bx + i) & 0xFFFF] = true;
    int wrong = 0;
    for (uint32_t off = 0; off < 0x10000; ++off)
        wrong += c.read_linear8(0x20000 + off) != (zero[off] ? 0 : 0xAA);
    EXPECT_EQ(wrong, 0);
    // The bytes just outside the segment keep AAh: the wrap stays inside DS rather than spilling
    // into neighbouring memory.
    EXPECT_EQ(c.read_linear8(0x1FFFF), 0xAA);
    EXPECT_EQ(c.read_linear8(0x30000), 0xAA);
    EXPECT_EQ(c.flags_lahf & 1, k.succeeds ? 0 : 1);
    EXPECT_EQ(c.regs[0] & 0xFFFF, k.succeeds ? 0x1100u | k.drive : 0x8002u);
    EXPECT_EQ(c.regs[3], k.bx); // BX is not changed
}

INSTANTIATE_TEST_SUITE_P(Cases, Int25,
                         ::testing::Values(disk_read_case_t{0x4, 2, 2, 0x100, true},     // C: mounted
                                           disk_read_case_t{0x4, 3, 2, 0x100, false},    // D: not
                                           disk_read_case_t{0x0, 0, 1, 0x100, false},    // nothing mounted
                                           disk_read_case_t{0x8, 3, 3, 0xFE00, true},    // wraps at 64 KB
                                           disk_read_case_t{0x8, 3, 1, 0xFF00, true},    // wraps inside a block
                                           disk_read_case_t{0x1, 0, 0, 0x100, true},     // no sectors
                                           disk_read_case_t{~0u, 40, 1, 0x100, false}), // no such drive
                         [](const auto& info) {
                             // Names a case, for example, drive2_count2_at256_reads.
                             const disk_read_case_t& k = info.param;
                             return "drive" + std::to_string(k.drive) + "_count" + std::to_string(k.count) +
                                    "_at" + std::to_string(k.bx) + (k.succeeds ? "_reads" : "_fails");
                         });

// With run_state at 1, 2 or 3 the service is not called. EIP is rewound by four, so the opcode
// runs again later, and the current run ends.
TEST(Router, NoServiceRunsWhileTheMachineStops) {
    for (int32_t state : {1, 2, 3}) {
        rig_t rig;
        bool called = false;
        rig.machine->register_service(0x21, [&] { called = true; });
        rig.machine->run_state = state;
        rig.cpu().eip = 0x1004;
        rig.cpu().keep_running = 1;
        rig.machine->custom_opcode(0x21);
        EXPECT_FALSE(called);
        EXPECT_EQ(rig.cpu().eip, 0x1000u);
        EXPECT_EQ(rig.cpu().keep_running, 0u);
    }
}

// On FM Towns, numbers 0E00h..0FFFh go to the FM Towns hook; 1000h there, and every high number on
// the other kinds, go to the Windows hook.
TEST(Router, HighServicesByMachineKind) {
    struct high_case_t {
        osenv_t osenv;
        uint16_t service;
        bool to_fmtowns;
        bool to_windows;
    };
    const high_case_t cases[] = {
        {osenv_t::fmtowns, 0x0E00, true, false}, {osenv_t::fmtowns, 0x0FFF, true, false},
        {osenv_t::fmtowns, 0x1000, false, true}, {osenv_t::win32, 0x0E00, false, true},
        {osenv_t::win32, 0xFF21, false, true},   {osenv_t::dos, 0x0E00, false, true},
    };
    for (const high_case_t& k : cases) {
        rig_t rig(k.osenv);
        std::vector<uint16_t> fm, win;
        rig.machine->fmtowns_service = [&](uint16_t s) { fm.push_back(s); };
        rig.machine->windows_service = [&](uint16_t s) { win.push_back(s); };
        rig.machine->custom_opcode(k.service);
        EXPECT_EQ(fm.size(), k.to_fmtowns ? 1u : 0u);
        EXPECT_EQ(win.size(), k.to_windows ? 1u : 0u);
    }
    // Neither hook: nothing happens besides ending the run.
    rig_t rig(osenv_t::dos);
    rig.cpu().keep_running = 1;
    rig.machine->custom_opcode(0x1234);
    EXPECT_EQ(rig.cpu().keep_running, 0u);
}

// After a service the router runs any due timers. At tick 49 nothing is due and EIP stays at
// 1000h. At tick 50 the timer raises the request and vector 8 is acknowledged; its far pointer at
// 0:0020h sends EIP to 1234h and raises interrupt_nesting to 1.
TEST(Router, ServiceTailFiresDueTimersAndDeliversTheirInterrupt) {
    rig_t rig;
    rig.load(machine_test::assemble("hlt_wake"));
    system_t& m = *rig.machine;
    // Vector 08h at 0000:1234h; IF set.
    rig.cpu().write_linear16(0x20, 0x1234);
    rig.cpu().write_linear16(0x22, 0);
    rig.cpu().eflags |= i386::eflags_if;
    m.acknowledge_source = [&] {
        rig.cpu().interrupt_request = 0;
        return uint8_t(8);
    };
    const auto id = m.timers.add("irq", [&](timers_t::id_t, uint64_t) { rig.cpu().interrupt_request = 0xFF; });
    m.timers.arm(id, 50, 0);
    m.register_service(0x21, [] {});
    rig.host->set_now(49);
    m.custom_opcode(0x21);
    EXPECT_EQ(rig.cpu().eip, 0x1000u); // nothing due yet
    rig.host->set_now(50);
    m.custom_opcode(0x21);
    EXPECT_EQ(rig.cpu().eip, 0x1234u);
    EXPECT_EQ(m.interrupt_nesting, 1);
}

// on_iret lowers interrupt_nesting but not below zero. It calls replay_missed_edges whenever the
// count ends at zero, even when it was already zero.
TEST(Callbacks, IretCountsNestingDownToZero) {
    rig_t rig;
    int replays = 0;
    rig.machine->replay_missed_edges = [&] { ++replays; };
    rig.machine->interrupt_nesting = 2;
    rig.machine->on_iret();
    EXPECT_EQ(rig.machine->interrupt_nesting, 1);
    EXPECT_EQ(replays, 0);
    rig.machine->on_iret();
    EXPECT_EQ(replays, 1);
    // Already 0: stays 0 and still replays.
    rig.machine->on_iret();
    EXPECT_EQ(rig.machine->interrupt_nesting, 0);
    EXPECT_EQ(replays, 2);
}

// With fixdiv0 the result saturates to the largest value of its width and sign, and the message is
// printed. Without it the value 1234h comes back unchanged and nothing is printed. The output is
// cleared before each case, so each message belongs to one call.
TEST(Callbacks, DivideOverflowSaturatesOnlyWithFixdiv0) {
    struct case_t {
        bool is_signed;
        int width;
        int64_t saturated;
    };
    const case_t cases[] = {{true, 8, 0x7F},     {true, 16, 0x7FFF},   {true, 32, 0x7FFFFFFF},
                            {false, 8, 0xFF},    {false, 16, 0xFFFF},  {false, 32, 0xFFFFFFFF}};
    for (bool fix : {false, true}) {
        headless_host_t host;
        machine_config_t config;
        config.host = &host;
        config.fixdiv0 = fix;
        system_t m(config);
        for (const case_t& k : cases) {
            host.clear_output();
            EXPECT_EQ(m.divide_overflow(k.is_signed, k.width, 0x1234), fix ? k.saturated : 0x1234);
            EXPECT_EQ(host.output(), fix ? "Blocked divide overflow exception\n" : "");
        }
    }
}

// A win32 rig sets the CPU's flat flag.
TEST(Callbacks, FlatMemoryComesFromTheHost) {
    rig_t rig(osenv_t::win32);
    EXPECT_EQ(rig.cpu().flat, 1);
}

} // namespace
