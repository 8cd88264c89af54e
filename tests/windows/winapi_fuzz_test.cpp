// The Windows API fuzzer's input runner: a call record becomes a program that
// makes the call through its bound import slot, the seeds run to their end,
// and every input the fuzzer once failed on (fuzz/regress/winapi/) runs to a
// clean end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/winapi_input.h"
#include "fuzz_inputs.h"
#include "i386/i386.h"

namespace {

using fuzz_inputs::files_in;
using fuzz_inputs::read_bytes;

// The Win32 table's row index of `name` (the first row of that name).
uint16_t row_of(const char* name) {
    const auto rows = windows::export_rows(windows::export_table_id_t::win32);
    for (size_t i = 0; i < rows.size(); ++i)
        if (!rows[i].is_header() && std::string(rows[i].name) == name) return uint16_t(i);
    ADD_FAILURE() << name;
    return 0;
}

void append_u16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}

// GetStdHandle(-11), then WriteFile(that handle, scratch text, 12, scratch
// + 100h, 0): the text reaches standard output, the program ends with 0.
std::vector<uint8_t> hello_input() {
    std::vector<uint8_t> in = {0, 1};
    const std::string text = "fuzz: hello\n";
    std::vector<uint8_t> scratch(16, 0);
    std::copy(text.begin(), text.end(), scratch.begin());
    in.insert(in.end(), scratch.begin(), scratch.end());
    append_u16(in, row_of("GetStdHandle"));
    in.insert(in.end(), {2, 0xF5, 0xFF, 0xFF, 0xFF});
    append_u16(in, row_of("WriteFile"));
    in.insert(in.end(), {3, 0, 0, 0, 0, 1, 12, 0, 0x00, 0x01, 5});
    return in;
}

TEST(WinApiFuzzInput, CallsGoThroughTheirImportSlots) {
    const std::vector<uint8_t> input = hello_input();
    const winapi_fuzz::outcome_t o = winapi_fuzz::run_input(input.data(), input.size(), true);
    EXPECT_TRUE(o.ran);
    EXPECT_TRUE(o.ended) << o.error;
    EXPECT_EQ(o.exit_code, 0u);
    EXPECT_EQ(o.output, "fuzz: hello\n");
}

TEST(WinApiFuzzInput, UnboundAndHeaderRowsArePassedOver) {
    // Row 0 is a header; the row of a function without an implementation
    // would stop the machine if it were called.
    std::vector<uint8_t> input = {0, 0};
    append_u16(input, 0);
    const auto rows = windows::export_rows(windows::export_table_id_t::win32);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].is_header() && !rows[i].handler && !(rows[i].flags & windows::export_flags::constant)) {
            append_u16(input, uint16_t(i));
            break;
        }
    }
    const winapi_fuzz::program_t program = winapi_fuzz::decode(input.data(), input.size());
    EXPECT_TRUE(program.main_calls.empty());
    const winapi_fuzz::outcome_t o = winapi_fuzz::run_input(input.data(), input.size());
    EXPECT_TRUE(o.ended) << o.error;
}

TEST(WinApiFuzzInput, SeedsRunToTheirEnd) {
    const std::vector<std::filesystem::path> seeds =
        files_in(std::string(BRANOX_SOURCE_DIR) + "/fuzz/corpus/winapi");
    ASSERT_FALSE(seeds.empty());
    for (const auto& path : seeds) {
        SCOPED_TRACE(path.filename().string());
        const std::vector<uint8_t> input = read_bytes(path);
        const winapi_fuzz::outcome_t o = winapi_fuzz::run_input(input.data(), input.size(), true);
        EXPECT_TRUE(o.ran);
        if (path.filename() == "hello") {
            EXPECT_TRUE(o.ended) << o.error;
            EXPECT_EQ(o.output, "seed: hello\n");
        }
    }
}

// Calls whose results depend on what the machine holds - a handle, fresh
// memory from two allocators, the thread's id, the image's base - then the
// last four as 32 hexadecimal digits on standard output.
std::vector<uint8_t> state_input() {
    std::vector<uint8_t> in = {0, 1};
    const std::string format = "%08X%08X";
    std::vector<uint8_t> scratch(16, 0);
    std::copy(format.begin(), format.end(), scratch.begin());
    in.insert(in.end(), scratch.begin(), scratch.end());
    append_u16(in, row_of("GetStdHandle"));
    in.insert(in.end(), {2, 0xF5, 0xFF, 0xFF, 0xFF});
    append_u16(in, row_of("VirtualAlloc"));
    in.insert(in.end(), {5, 2, 0x00, 0x10, 0, 0, 2, 0x00, 0x10, 0, 0, 1, 4}); // 0, 1000h, MEM_COMMIT, PAGE_READWRITE
    append_u16(in, row_of("GlobalAlloc"));
    in.insert(in.end(), {1, 0x40, 2, 0x00, 0x01, 0, 0}); // GMEM_ZEROINIT, 100h
    append_u16(in, row_of("GetCurrentThreadId"));
    append_u16(in, row_of("GetModuleHandleA"));
    in.push_back(5);
    // wsprintfA(scratch + 200h, format, r1, r2), then at 210h with r3, r4
    append_u16(in, row_of("wsprintfA"));
    in.insert(in.end(), {0, 0x00, 0x02, 0, 0, 0, 3, 1, 3, 2});
    append_u16(in, row_of("wsprintfA"));
    in.insert(in.end(), {0, 0x10, 0x02, 0, 0, 0, 3, 3, 3, 4});
    // WriteFile(r0, scratch + 200h, 32, scratch + 300h, 0)
    append_u16(in, row_of("WriteFile"));
    in.insert(in.end(), {3, 0, 0, 0x00, 0x02, 1, 32, 0, 0x00, 0x03, 5});
    return in;
}

// One rig runs input after input; each starts from the same state, so an
// input run after others gives what it gave first: the same handles,
// addresses and ids, the same end.
TEST(WinApiFuzzInput, AnInputRunsTheSameAfterOthers) {
    const std::vector<uint8_t> a = state_input();
    const winapi_fuzz::outcome_t first = winapi_fuzz::run_input(a.data(), a.size(), true);
    ASSERT_TRUE(first.ended) << first.error;
    ASSERT_EQ(first.output.size(), 32u) << first.output;
    EXPECT_NE(first.output.substr(0, 8), "00000000") << "VirtualAlloc";
    EXPECT_NE(first.output.substr(8, 8), "00000000") << "GlobalAlloc";
    EXPECT_EQ(first.output.substr(24, 8), "00400000") << "GetModuleHandleA(0)";
    for (const auto& path : files_in(std::string(BRANOX_SOURCE_DIR) + "/fuzz/corpus/winapi")) {
        const std::vector<uint8_t> b = read_bytes(path);
        winapi_fuzz::run_input(b.data(), b.size(), true);
    }
    const winapi_fuzz::outcome_t again = winapi_fuzz::run_input(a.data(), a.size(), true);
    EXPECT_EQ(again.ran, first.ran);
    EXPECT_EQ(again.ended, first.ended);
    EXPECT_EQ(again.error, first.error);
    EXPECT_EQ(again.exit_code, first.exit_code);
    EXPECT_EQ(again.output, first.output);
}

// The fuzzer runs input after input in one process, each machine built in
// the processor storage and over the recycled guest memory the last ones
// left. Run that way one after another, every corpus input and every former failure
// ends as it does alone on a machine that is new throughout: the same end,
// exit code, error text and output, whatever ran before it.
TEST(WinApiFuzzInput, InputsInTurnOnReusedStorageEndAsOnNewMachines) {
    std::vector<std::filesystem::path> inputs = files_in(std::string(BRANOX_SOURCE_DIR) + "/fuzz/corpus/winapi");
    for (const auto& path : files_in(std::string(BRANOX_SOURCE_DIR) + "/fuzz/regress/winapi")) inputs.push_back(path);
    ASSERT_GE(inputs.size(), 4u);
    std::vector<std::vector<uint8_t>> bytes;
    for (const auto& path : inputs) bytes.push_back(read_bytes(path));
    bytes.push_back(state_input());
    bytes.push_back(hello_input());
    std::vector<winapi_fuzz::outcome_t> alone;
    for (const std::vector<uint8_t>& input : bytes)
        alone.push_back(winapi_fuzz::run_input(input.data(), input.size(), true, false, false));
    // Twice through, the second time in reverse, so that every input also
    // follows others than in the first pass.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t k = 0; k < bytes.size(); ++k) {
            const size_t i = pass == 0 ? k : bytes.size() - 1 - k;
            SCOPED_TRACE(i < inputs.size() ? inputs[i].filename().string() : "made input " + std::to_string(i));
            const std::vector<uint8_t>& input = bytes[i];
            const winapi_fuzz::outcome_t o = winapi_fuzz::run_input(input.data(), input.size(), true, false, true);
            EXPECT_EQ(o.ran, alone[i].ran);
            EXPECT_EQ(o.ended, alone[i].ended);
            EXPECT_EQ(o.error, alone[i].error);
            EXPECT_EQ(o.exit_code, alone[i].exit_code);
            EXPECT_EQ(o.output, alone[i].output);
            EXPECT_EQ(o.reached_limit, alone[i].reached_limit);
        }
    }
}

// GetDC(0), GetPixel(that DC, 5, 5), and the colour as 8 hexadecimal digits
// on standard output.
std::vector<uint8_t> desktop_pixel_input() {
    std::vector<uint8_t> in = {0, 1};
    const std::string format = "%08X";
    std::vector<uint8_t> scratch(16, 0);
    std::copy(format.begin(), format.end(), scratch.begin());
    in.insert(in.end(), scratch.begin(), scratch.end());
    append_u16(in, row_of("GetStdHandle"));
    in.insert(in.end(), {2, 0xF5, 0xFF, 0xFF, 0xFF});
    append_u16(in, row_of("GetDC"));
    in.push_back(5);
    append_u16(in, row_of("GetPixel"));
    in.insert(in.end(), {3, 1, 1, 5, 1, 5});
    // wsprintfA(scratch + 200h, format, r2), then WriteFile(r0, scratch + 200h, 8, scratch + 300h, 0)
    append_u16(in, row_of("wsprintfA"));
    in.insert(in.end(), {0, 0x00, 0x02, 0, 0, 0, 3, 2, 5});
    append_u16(in, row_of("WriteFile"));
    in.insert(in.end(), {3, 0, 0, 0x00, 0x02, 1, 8, 0, 0x00, 0x03, 5});
    return in;
}

// The fuzzer's machine draws no pictures: no frame, and the desktop's
// background is left unpainted. Asked for pictures, the same run draws a frame
// and the desktop has the default colour of Windows 2000, RGB(58, 110, 165).
TEST(WinApiFuzzInput, MachineWithoutPicturesDrawsNone) {
    const std::vector<uint8_t> input = desktop_pixel_input();
    const winapi_fuzz::outcome_t seen = winapi_fuzz::run_input(input.data(), input.size(), true, true);
    ASSERT_TRUE(seen.ended) << seen.error;
    EXPECT_EQ(seen.output, "00A56E3A");
    EXPECT_GT(seen.frames, 0u);
    const winapi_fuzz::outcome_t unseen = winapi_fuzz::run_input(input.data(), input.size(), true);
    ASSERT_TRUE(unseen.ended) << unseen.error;
    EXPECT_EQ(unseen.output, "00000000");
    EXPECT_EQ(unseen.frames, 0u);
}

// A headless Windows machine on a RAM drive, as the fuzzer builds one.
struct win32_machine_t {
    filesystem_collection_t mounts;
    headless_host_t host{1'000'000};
    machine_config_t config;
    std::unique_ptr<system_t> machine;
    explicit win32_machine_t(bool reuse_cpu_storage) {
        EXPECT_NE(mounts.mount_host("C:\\", "ram", "", 0), 0xFFFF);
        config.host = &host;
        config.osenv = osenv_t::win32;
        config.mounts = &mounts;
        config.drive_mask = [this] { return mounts.drive_mask(); };
        config.reuse_cpu_storage = reuse_cpu_storage;
        machine = std::make_unique<system_t>(config);
    }
    i386::i386_t& cpu() { return *machine->cpu; }
};

// Windows machines built with reuse_cpu_storage: the next machine's flat
// processor is built in the storage the last one gave back, and starts as
// one built in fresh memory does - registers and the committed-page tables -
// whatever the last one left in them.
TEST(WinApiFuzzInput, NextMachineReusesTheFlatProcessorStorage) {
    const i386::i386_t* storage = nullptr;
    {
        win32_machine_t first(true);
        i386::i386_t& c = first.cpu();
        ASSERT_TRUE(c.flat);
        storage = &c;
        for (uint32_t& r : c.regs)
            r = 0x5A5A5A5A;
        c.eip = 0x1234;
        // Left behind as if pages had been committed far up.
        std::memset(c.flat_committed + 0x50000, 1, 16);
        std::memset(c.flat_access_end + 0x50000, 0x77, 64);
    }
    win32_machine_t next(true);
    win32_machine_t plain(false);
    EXPECT_EQ(&next.cpu(), storage);
    EXPECT_NE(&plain.cpu(), storage);
    i386::i386_t& n = next.cpu();
    i386::i386_t& p = plain.cpu();
    EXPECT_EQ(std::memcmp(n.regs, p.regs, sizeof n.regs), 0);
    EXPECT_EQ(n.eip, p.eip);
    EXPECT_EQ(std::memcmp(n.flat_committed, p.flat_committed, sizeof n.flat_committed), 0);
    EXPECT_EQ(std::memcmp(n.flat_access_end, p.flat_access_end, sizeof n.flat_access_end), 0);
}

TEST(WinApiFuzzInput, ThreadsThatAllSleepReachTheLimitInFewSteps) {
    // Sleep(401F00h), about 70 minutes: nothing else runs, so the clock may
    // go straight to the run's end instead of a millisecond per idle turn.
    std::vector<uint8_t> input = {0, 0};
    append_u16(input, row_of("Sleep"));
    input.insert(input.end(), {2, 0x00, 0x1F, 0x40, 0x00});
    const winapi_fuzz::outcome_t o = winapi_fuzz::run_input(input.data(), input.size());
    ASSERT_TRUE(o.ran);
    EXPECT_FALSE(o.ended) << o.error;
    EXPECT_TRUE(o.reached_limit);
    // Two seconds stepped a millisecond at a time take 2000 idle steps; woken
    // by the CD-ROM drive's disc poll, every 50 ms, 40. With nothing to wake
    // a thread before the limit, the clock goes there in one step, and a few
    // more come from the start and end of the program.
    EXPECT_LT(o.throttle_calls, 10u);
}

// The fuzzer's process may hold 256 MiB, its image, stacks and heap
// included. VirtualAlloc(0, 256 MiB, MEM_COMMIT) fails with
// ERROR_COMMITMENT_LIMIT (1455, 5AFh), as on Windows NT when the commit
// limit is reached; HeapAlloc of as much returns 0, GlobalAlloc 0 with
// ERROR_NOT_ENOUGH_MEMORY (8). A MiB is still to be had afterwards, and the
// program ends as usual. Printed: r0 r1 (VirtualAlloc, its error), r3 r4
// (HeapAlloc, the MiB), r5 r6 (GlobalAlloc, its error).
TEST(WinApiFuzzInput, AllocationsPastTheCommitLimitFailAndTheProgramGoesOn) {
    std::vector<uint8_t> in = {0, 1};
    const std::string format = "%X %X ";
    std::vector<uint8_t> scratch(16, 0);
    std::copy(format.begin(), format.end(), scratch.begin());
    in.insert(in.end(), scratch.begin(), scratch.end());
    const std::vector<uint8_t> mem_commit_readwrite = {2, 0x00, 0x10, 0, 0, 1, 4};
    append_u16(in, row_of("VirtualAlloc")); // r0 = VirtualAlloc(0, 10000000h, ...)
    in.insert(in.end(), {5, 2, 0, 0, 0, 0x10});
    in.insert(in.end(), mem_commit_readwrite.begin(), mem_commit_readwrite.end());
    append_u16(in, row_of("GetLastError")); // r1
    append_u16(in, row_of("GetProcessHeap")); // r2
    append_u16(in, row_of("HeapAlloc"));    // r3 = HeapAlloc(r2, 0, 10000000h)
    in.insert(in.end(), {3, 2, 5, 2, 0, 0, 0, 0x10});
    append_u16(in, row_of("VirtualAlloc")); // r4 = VirtualAlloc(0, 100000h, ...)
    in.insert(in.end(), {5, 2, 0, 0, 0x10, 0});
    in.insert(in.end(), mem_commit_readwrite.begin(), mem_commit_readwrite.end());
    append_u16(in, row_of("GlobalAlloc")); // r5 = GlobalAlloc(0, 10000000h)
    in.insert(in.end(), {5, 2, 0, 0, 0, 0x10});
    append_u16(in, row_of("GetLastError")); // r6
    append_u16(in, row_of("GetStdHandle")); // r7
    in.insert(in.end(), {2, 0xF5, 0xFF, 0xFF, 0xFF});
    // wsprintfA(scratch + 200h, format, a, b), then WriteFile(r7, scratch +
    // 200h, its length, scratch + 300h, 0), for each pair.
    const uint8_t pairs[3][2] = {{0, 1}, {3, 4}, {5, 6}};
    for (size_t k = 0; k < 3; ++k) {
        append_u16(in, row_of("wsprintfA"));
        in.insert(in.end(), {0, 0x00, 0x02, 0, 0, 0, 3, pairs[k][0], 3, pairs[k][1]});
        append_u16(in, row_of("WriteFile"));
        in.insert(in.end(), {3, 7, 0, 0x00, 0x02, 3, uint8_t(8 + 2 * k), 0, 0x00, 0x03, 5});
    }
    const winapi_fuzz::outcome_t o = winapi_fuzz::run_input(in.data(), in.size(), true);
    ASSERT_TRUE(o.ended) << o.error;
    EXPECT_EQ(o.exit_code, 0u);
    unsigned values[6] = {};
    ASSERT_EQ(std::sscanf(o.output.c_str(), "%X %X %X %X %X %X", &values[0], &values[1], &values[2], &values[3],
                          &values[4], &values[5]),
              6)
        << o.output;
    EXPECT_EQ(values[0], 0u) << "VirtualAlloc";
    EXPECT_EQ(values[1], 1455u) << "its error";
    EXPECT_EQ(values[2], 0u) << "HeapAlloc";
    EXPECT_NE(values[3], 0u) << "a MiB afterwards";
    EXPECT_EQ(values[4], 0u) << "GlobalAlloc";
    EXPECT_EQ(values[5], 8u) << "its error";
}

// A memset into reserved, uncommitted memory faults; the exception's
// dispatch faults again (the program has written over what it reads) and
// nothing handles it. The program's end then waits for another process to
// become current, while the only other thread waits for messages: the
// ending thread, stopped inside the dispatch stub, must not run on and ask
// to end again until the time limit. The run ends at once, with the
// fault's code.
TEST(WinApiFuzzInput, AProgramThatFaultsInTheExceptionDispatchEndsAtOnce) {
    const std::vector<uint8_t> input =
        read_bytes(std::string(BRANOX_SOURCE_DIR) + "/fuzz/regress/winapi/fault_in_exception_dispatch");
    const winapi_fuzz::outcome_t o = winapi_fuzz::run_input(input.data(), input.size());
    ASSERT_TRUE(o.ran);
    EXPECT_FALSE(o.reached_limit);
    EXPECT_TRUE(o.ended) << o.error;
    EXPECT_EQ(o.exit_code, 0xC0000005u); // the access violation's code
}

// MapWindowPoints with a count of FFFFFFFFh and points at address 0: the
// first point faults, and the call stops there rather than faulting twice
// for each of 4 billion points inside one call, which no time limit
// interrupts. The guest gets the access violation and, handling none, ends
// with its code long before the limit.
TEST(WinApiFuzzInput, MapWindowPointsStopsAtTheFirstPointItCannotReach) {
    const std::vector<uint8_t> input =
        read_bytes(std::string(BRANOX_SOURCE_DIR) + "/fuzz/regress/winapi/map_window_points_huge_count");
    const winapi_fuzz::outcome_t o = winapi_fuzz::run_input(input.data(), input.size());
    ASSERT_TRUE(o.ran);
    EXPECT_FALSE(o.reached_limit);
    EXPECT_TRUE(o.ended) << o.error;
    EXPECT_EQ(o.exit_code, 0xC0000005u);
}

TEST(WinApiFuzzInput, FormerFailuresRunClean) {
    // Each fixture once crashed, hung or tripped a sanitizer; now it ends
    // (the sanitizer build checks the rest).
    for (const auto& path : files_in(std::string(BRANOX_SOURCE_DIR) + "/fuzz/regress/winapi")) {
        SCOPED_TRACE(path.filename().string());
        const std::vector<uint8_t> input = read_bytes(path);
        EXPECT_TRUE(winapi_fuzz::run_input(input.data(), input.size()).ran);
    }
}

} // namespace
