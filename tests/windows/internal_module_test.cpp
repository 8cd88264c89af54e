// The internal module: the block's bytes in 32-bit and 16-bit processes, the
// guest sorting routine run as guest code through msvcrt's qsort export, the
// thread-start stub with its DLL notifications (a MinGW DLL records them),
// the multimedia timer work of the timer thread, and the idle thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "filesystem/filesystem.h"
#include "machine/system.h"
#include "tests/windows/dispatch_rig.h"
#include "tests/windows/pe_patcher.h"
#include "tests/windows/typed_handler.h"
#include "windows/core/internal_module.h"
#include "windows/core/loader/pe_loader.h"
#include "windows/core/scheduler.h"
#include "windows/core/win_constants/kernel.h"
#include "windows/kernel/kernel_state.h"
#include "windows/kernel/sync_objects.h"
#include "windows/services/winmm_state.h"

namespace {

using dispatch_test::dispatch_rig_t;
using windows::live_handle_t;
using windows::thread_t;

// Import and record slots of tests/guest/calls/internal.asm.
namespace slot {
constexpr uint32_t qsort = 0, sort_base = 1, sort_count = 2, sort_width = 3, quiet = 5, service = 6;
constexpr uint32_t compares = 1, lowest_esp = 3, esp_before = 4, sort_result = 5, kept_ebx = 6, kept_esi = 7,
                   kept_edi = 8, kept_ebp = 9, esp_after = 10, routine_parameter = 11,
                   program_entry_calls = 12, timer_calls = 13, timer_id = 14, timer_user = 15,
                   timer_message = 16;
} // namespace slot
namespace entry {
constexpr size_t sort_logged = 0, sort_plain = 1, routine = 2, program_entry = 3, routine_quiet = 4,
                 call_service = 5, done = 6;
} // namespace entry
constexpr uint32_t compare_log = 0x402200;

class InternalModule32 : public dispatch_rig_t {
protected:
    std::vector<uint32_t> entries;

    // The process's stubs and internal block, with the real handlers of the
    // thread attach and DisableThreadLibraryCalls rows.
    void build() {
        rows[index_of("**internal", "__InternalThreadAttach")].handler =
            typed_handler("__InternalThreadAttach");
        rows[index_of("kernel32.dll", "DisableThreadLibraryCalls")].handler =
            typed_handler("DisableThreadLibraryCalls");
        build_stubs();
        windows::build_internal_module(*process);
        entries = load_code("internal");
        entries.push_back(cpu().read_linear32(code_address + 4 * 7));
    }

    // Runs from the current EIP until `done`, in slices as the run loop does.
    bool run_to_done(int slices = 100000) {
        for (int i = 0; i < slices; ++i) {
            if (cpu().eip == entries[entry::done]) return true;
            run_slice(1'000'000);
        }
        return cpu().eip == entries[entry::done];
    }

    void start_at(size_t which) {
        cpu().regs[4] = stack_top - 16;
        cpu().eip = entries[which];
    }

    // Sorts `values` (count elements of `width` bytes) in guest memory at
    // `base` with the routine reached through msvcrt's qsort export.
    void guest_sort(uint32_t base, uint32_t count, uint32_t width, bool logged) {
        set_import(slot::qsort, windows::lookup_export(*process, "msvcrt.dll", "qsort"));
        set_import(slot::sort_base, base);
        set_import(slot::sort_count, count);
        set_import(slot::sort_width, width);
        cpu().write_linear32(record_slots + 4 * slot::compares, 0);
        start_at(logged ? entry::sort_logged : entry::sort_plain);
        ASSERT_TRUE(run_to_done());
        // cdecl with EBX, ESI, EDI and EBP kept and 0 returned.
        EXPECT_EQ(record(slot::sort_result), 0u);
        EXPECT_EQ(record(slot::kept_ebx), 0x11111111u);
        EXPECT_EQ(record(slot::kept_esi), 0x22222222u);
        EXPECT_EQ(record(slot::kept_edi), 0x33333333u);
        EXPECT_EQ(record(slot::kept_ebp), 0x44444444u);
        EXPECT_EQ(record(slot::esp_after), record(slot::esp_before));
    }

    void write_ints(uint32_t base, const std::vector<int32_t>& values) {
        for (size_t i = 0; i < values.size(); ++i)
            cpu().write_linear32(base + 4 * uint32_t(i), uint32_t(values[i]));
    }
    std::vector<int32_t> read_ints(uint32_t base, size_t count) {
        std::vector<int32_t> values(count);
        for (size_t i = 0; i < count; ++i)
            values[i] = int32_t(cpu().read_linear32(base + 4 * uint32_t(i)));
        return values;
    }
    std::vector<std::pair<int32_t, int32_t>> compare_pairs() {
        std::vector<std::pair<int32_t, int32_t>> pairs;
        for (uint32_t i = 0; i < record(slot::compares); ++i)
            pairs.emplace_back(int32_t(cpu().read_linear32(compare_log + 8 * i)),
                               int32_t(cpu().read_linear32(compare_log + 8 * i + 4)));
        return pairs;
    }
};

class InternalModule16 : public dispatch_rig_t {
protected:
    void SetUp() override {
        sixteen = true;
        dispatch_rig_t::SetUp();
    }
};

// The recursive quicksort as documented for msvcrt's replacement, on the
// host: the (element, pivot) value pairs in the order it compares them.
void reference_sort(std::vector<int32_t>& v, size_t first, size_t count,
                    std::vector<std::pair<int32_t, int32_t>>& pairs) {
    if (count <= 1) return;
    const size_t pivot = first + count - 1;
    ptrdiff_t i = -1;
    for (size_t j = 0; j + 1 < count; ++j) {
        pairs.emplace_back(v[first + j], v[pivot]);
        if (v[first + j] <= v[pivot]) {
            ++i;
            std::swap(v[first + size_t(i)], v[first + j]);
        }
    }
    std::swap(v[first + size_t(i + 1)], v[pivot]);
    reference_sort(v, first, size_t(i + 1), pairs);
    reference_sort(v, first + size_t(i + 2), count - size_t(i) - 2, pairs);
}

// --- The block --------------------------------------------------------------------------------

TEST_F(InternalModule32, BlockBytesAndAddresses) {
    build();
    const uint32_t block = process->kernel_state->thread_start_stub;
    const uint32_t attach = stub_of(index_of("**internal", "__InternalThreadAttach"));
    const uint32_t exit_thread = stub_of(index_of("kernel32.dll", "ExitThread"));
    const uint32_t a = attach - (block + 6), e = exit_thread - (block + 0x0E);
    // clang-format off
    const std::vector<uint8_t> expected = {
        0x50,                                                                 // push eax
        0xE8, uint8_t(a), uint8_t(a >> 8), uint8_t(a >> 16), uint8_t(a >> 24), // call attach
        0xFF, 0xD3,                                                           // call ebx
        0x50,                                                                 // push eax
        0xE8, uint8_t(e), uint8_t(e >> 8), uint8_t(e >> 16), uint8_t(e >> 24), // call ExitThread
        0xCC,                                                                 // int3
        0x0F, 0x0B, 0xFF, 0xEF,                                               // ud2, EFFFh
        0xC3,                                                                 // ret
        0xCC, 0xC3,                                                           // int3; ret
    };
    // clang-format on
    std::vector<uint8_t> actual(expected.size());
    cpu().read_linear(actual.data(), block, uint32_t(actual.size()));
    EXPECT_EQ(actual, expected);

    EXPECT_EQ(process->return_from_guest_stub, block + 0x0F);
    EXPECT_EQ(process->kernel_state->debug_break_stub, block + 0x14);
    EXPECT_EQ(process->guest_sort_routine, block + 0x16);
    const std::span<const uint8_t> sort = windows::guest_sort_routine();
    EXPECT_LE(sort.size(), 304u);
    std::vector<uint8_t> placed(sort.size());
    cpu().read_linear(placed.data(), block + 0x16, uint32_t(placed.size()));
    EXPECT_TRUE(std::equal(placed.begin(), placed.end(), sort.begin()));
    // msvcrt's qsort is the routine; the other internal exports are stubs.
    EXPECT_EQ(windows::lookup_export(*process, "msvcrt.dll", "qsort"), block + 0x16);
    EXPECT_EQ(windows::internal_export_address(*process, "__InternalIdleThread"),
              stub_of(index_of("**internal", "__InternalIdleThread")));
    EXPECT_EQ(windows::internal_export_address(*process, "__NoSuchExport"), 0u);
}

TEST_F(InternalModule16, BlockBytesAndAddresses) {
    build_stubs();
    windows::build_internal_module(*process);
    const uint32_t block = process->kernel_state->thread_start_stub;
    const uint16_t selector = uint16_t(block >> 16);
    EXPECT_EQ(block & 0xFFFF, 0u);
    EXPECT_GE(selector, 0x8000);
    EXPECT_EQ(process->return_from_guest_stub, block | 0x08);
    EXPECT_EQ(process->kernel_state->debug_break_stub, block | 0x0D);
    EXPECT_EQ(process->guest_sort_routine, block | 0x0F);

    i386::register_file_t state{};
    windows::load_segment(*process, state, i386::seg_es, selector);
    // A code segment (type bit 3) over the block.
    EXPECT_NE(state.segs[i386::seg_es].descriptor_high & 0x800, 0u);
    const uint32_t base = state.segs[i386::seg_es].base;
    const uint32_t attach = stub_of(index_of("**INTERNAL.DLL", "__INTERNALTHREADATTACH"));
    // clang-format off
    const std::vector<uint8_t> expected = {
        0x66, 0x53,                                                 // push ebx
        0x9A, uint8_t(attach), uint8_t(attach >> 8),                // call far offset
        uint8_t(attach >> 16), uint8_t(attach >> 24),               //   selector
        0xCB,                                                       // retf
        0x0F, 0x0B, 0xFF, 0xEF,                                     // ud2, EFFFh
        0xCB,                                                       // retf
        0xCC, 0xCB,                                                 // int3; retf
    };
    // clang-format on
    std::vector<uint8_t> actual(expected.size());
    cpu().read_linear(actual.data(), base, uint32_t(actual.size()));
    EXPECT_EQ(actual, expected);
    const std::span<const uint8_t> sort = windows::guest_sort_routine();
    std::vector<uint8_t> placed(sort.size());
    cpu().read_linear(placed.data(), base + 0x0F, uint32_t(placed.size()));
    EXPECT_TRUE(std::equal(placed.begin(), placed.end(), sort.begin()));
    EXPECT_EQ(windows::internal_export_address(*process, "__INTERNALTIMERTHREAD"),
              stub_of(index_of("**INTERNAL.DLL", "__INTERNALTIMERTHREAD")));
}

// --- The guest sorting routine ----------------------------------------------------------------

TEST_F(InternalModule32, SortsSmallArraysComparingInOrder) {
    build();
    const uint32_t base = process->alloc_virtual(0x1000, 0).start;
    ASSERT_NE(base, 0u);
    using pairs_t = std::vector<std::pair<int32_t, int32_t>>;
    struct case_t {
        const char* name;
        std::vector<int32_t> values;
        std::vector<int32_t> sorted;
        pairs_t compares;
    };
    const case_t cases[] = {
        {"three", {3, 1, 2}, {1, 2, 3}, {{3, 2}, {1, 2}}},
        {"in order", {1, 2, 3}, {1, 2, 3}, {{1, 3}, {2, 3}, {1, 2}}},
        {"equal pair", {5, 5}, {5, 5}, {{5, 5}}},
        {"one", {7}, {7}, {}},
        {"none", {}, {}, {}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        write_ints(base, c.values);
        cpu().write_linear32(base + 4 * uint32_t(c.values.size()), 0xFEEDFACE);
        guest_sort(base, uint32_t(c.values.size()), 4, true);
        EXPECT_EQ(read_ints(base, c.values.size()), c.sorted);
        EXPECT_EQ(compare_pairs(), c.compares);
        // Nothing past the array is touched.
        EXPECT_EQ(cpu().read_linear32(base + 4 * uint32_t(c.values.size())), 0xFEEDFACEu);
    }
}

TEST_F(InternalModule32, SwapsWholeElementsOfOddWidth) {
    build();
    const uint32_t base = process->alloc_virtual(0x1000, 0).start;
    // 6-byte elements: a key dword, then a tag of two bytes that must move
    // with it (one dword and two bytes swapped per exchange).
    const uint8_t input[] = {3, 0, 0, 0, 'a', 'A', 1, 0, 0, 0, 'b', 'B', 2, 0, 0, 0, 'c', 'C'};
    const uint8_t sorted[] = {1, 0, 0, 0, 'b', 'B', 2, 0, 0, 0, 'c', 'C', 3, 0, 0, 0, 'a', 'A'};
    cpu().write_linear(base, input, sizeof input);
    guest_sort(base, 3, 6, true);
    std::vector<uint8_t> actual(sizeof sorted);
    cpu().read_linear(actual.data(), base, uint32_t(actual.size()));
    EXPECT_EQ(actual, std::vector<uint8_t>(std::begin(sorted), std::end(sorted)));
    EXPECT_EQ(compare_pairs(), (std::vector<std::pair<int32_t, int32_t>>{{3, 2}, {1, 2}}));
}

TEST_F(InternalModule32, CompareOrderIsTheRecursiveOne) {
    build();
    const uint32_t base = process->alloc_virtual(0x1000, 0).start;
    std::mt19937 random(1234);
    std::vector<std::pair<const char*, std::vector<int32_t>>> inputs;
    std::vector<int32_t> mixed(40), few(30), ascending(20), descending(20), equal(20, 9);
    for (int32_t& v : mixed)
        v = int32_t(random() % 1000) - 500;
    for (int32_t& v : few)
        v = int32_t(random() % 4);
    for (size_t i = 0; i < 20; ++i) {
        ascending[i] = int32_t(i);
        descending[i] = int32_t(20 - i);
    }
    inputs = {{"mixed", mixed},
              {"few values", few},
              {"ascending", ascending},
              {"descending", descending},
              {"equal", equal}};
    for (const auto& [name, values] : inputs) {
        SCOPED_TRACE(name);
        std::vector<int32_t> expected = values;
        std::vector<std::pair<int32_t, int32_t>> pairs;
        reference_sort(expected, 0, expected.size(), pairs);
        ASSERT_LE(pairs.size(), 400u); // the guest's log holds 416 pairs
        write_ints(base, values);
        guest_sort(base, uint32_t(values.size()), 4, true);
        EXPECT_EQ(read_ints(base, values.size()), expected);
        EXPECT_EQ(compare_pairs(), pairs);
    }
}

TEST_F(InternalModule32, LargeArraysOnASmallStack) {
    build();
    struct case_t {
        const char* name;
        uint32_t count;
        std::function<int32_t(uint32_t)> value;
        uint64_t compares; // 0: not checked
    };
    // Input in order (either way) makes every partition leave one part
    // empty: n (n - 1) / 2 compares, and a recursion as deep as the array,
    // which on the rig's 64 KB stack would overflow; the routine keeps its
    // stack use fixed. Mixed input sorts 100,000 elements.
    const case_t cases[] = {
        {"ascending", 4000, [](uint32_t i) { return int32_t(i); }, 4000ull * 3999 / 2},
        {"descending", 4000, [](uint32_t i) { return int32_t(4000 - i); }, 4000ull * 3999 / 2},
        {"mixed", 100000, [](uint32_t i) { return int32_t((i * 2654435761u) >> 7); }, 0},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        const windows::virtual_range_t array = process->alloc_virtual(c.count * 4, 0);
        ASSERT_NE(array.host, nullptr);
        std::vector<int32_t> values(c.count);
        for (uint32_t i = 0; i < c.count; ++i)
            values[i] = c.value(i);
        write_ints(array.start, values);
        guest_sort(array.start, c.count, 4, false);
        std::vector<int32_t> expected = values;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(read_ints(array.start, c.count), expected);
        if (c.compares) EXPECT_EQ(record(slot::compares), c.compares);
        // The compare function ran at most 256 bytes below the caller's ESP.
        EXPECT_GE(record(slot::lowest_esp), record(slot::esp_before) - 256);
        process->free_virtual(array.start);
    }
}

// --- Thread start and DLL notifications -------------------------------------------------------

TEST_F(InternalModule32, ThreadStartNotifiesDlls) {
    ASSERT_NE(drives->mount_host("C:\\", "ram", "", 0), 0xFFFF);
    // ExitThread as the thread-start stub calls it: the detach notifications,
    // then back to `done` instead of ending the rig's only thread.
    uint32_t exit_code = 0;
    const size_t exit_row = index_of("kernel32.dll", "ExitThread");
    attach(exit_row, 1, [&] {
        exit_code = windows::stack_argument(*process, 1);
        windows::call_dll_entry_points(*process, windows::dll_thread_detach);
        cpu().write_linear32(cpu().regs[4], entries[entry::done]);
        return 0u;
    });
    build();
    // The program's own module has an entry point that must never be called.
    process->program_base = image_base;
    program->entry = entries[entry::program_entry];

    {
        std::unique_ptr<qel::file_interface_t> file = drives->open("C:\\notify.dll", open_create);
        ASSERT_TRUE(file);
        const std::vector<uint8_t> bytes = pe_test::read_guest("notify.dll");
        ASSERT_EQ(file->write(bytes.data(), uint32_t(bytes.size())), bytes.size());
    }
    windows::module_t* dll = windows::pe_load(*process, qel::string_t("C:\\notify.dll"), 0);
    ASSERT_NE(dll, nullptr);
    ASSERT_NE(dll->entry, 0u);
    const uint32_t reasons = dll->find_export("reasons");
    ASSERT_NE(reasons, 0u);
    set_import(slot::quiet, dll->find_export("quiet"));

    struct case_t {
        const char* name;
        uint32_t flags;
        size_t routine;
        uint32_t parameter;
        uint32_t exit_code;
        std::vector<uint32_t> new_reasons;
    };
    const case_t cases[] = {
        {"first thread", 0xC0000000, entry::routine, 20, 41, {1, 3}},
        {"process attach", 0x40000000, entry::routine, 1, 3, {1, 3}},
        {"later thread", 0, entry::routine, 7, 15, {2, 3}},
        {"no notification", 0x80000000, entry::routine, 0, 1, {3}},
        // The DLL switches thread notifications off while it runs.
        {"turning quiet", 0, entry::routine_quiet, 0, 1, {2}},
        {"quiet later thread", 0, entry::routine, 2, 5, {}},
        {"quiet first thread", 0xC0000000, entry::routine, 3, 7, {1}},
    };
    std::vector<uint32_t> expected;
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        cpu().regs[4] = stack_top - 16;
        cpu().regs[0] = c.parameter;
        cpu().regs[3] = entries[c.routine];
        cpu().regs[5] = c.flags;
        cpu().eip = process->kernel_state->thread_start_stub;
        exit_code = 0xBAD;
        ASSERT_TRUE(run_to_done(64));
        EXPECT_EQ(exit_code, c.exit_code);
        if (c.routine == entry::routine) EXPECT_EQ(record(slot::routine_parameter), c.parameter);
        expected.insert(expected.end(), c.new_reasons.begin(), c.new_reasons.end());
        std::vector<uint32_t> seen(cpu().read_linear32(reasons));
        for (size_t i = 0; i < seen.size(); ++i)
            seen[i] = cpu().read_linear32(reasons + 4 + 4 * uint32_t(i));
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(record(slot::program_entry_calls), 0u);
        EXPECT_TRUE(thread->cothreads.empty());
    }
}

// --- The timer thread's work ------------------------------------------------------------------

TEST_F(InternalModule32, MultimediaTimerProcedures) {
    bool again = true;
    int passes = 0;
    const size_t service_row = index_of("kernel32.dll", "Beep");
    attach(service_row, 0, [&] {
        while ((again = windows::run_timer_work(*process)))
            ++passes;
        return 0u;
    });
    build();
    set_import(slot::service, stub_of(service_row));
    const uint32_t procedure = entries[7];
    bool one_shot_timer_fired = false;
    const uint8_t one_shot_timer =
        system->timers.add("test", [&](uint8_t, uint64_t) { one_shot_timer_fired = true; });
    // A one-shot timer due once and a periodic one due twice.
    process->winmm_state->multimedia_timers = {
        {0x1005, 0, procedure, 0xABCD1234, 0, 1, one_shot_timer},
        {0x1009, 1, procedure, 0x5678, 1, 2, 255},
    };
    start_at(entry::call_service);
    ASSERT_TRUE(run_to_done(64));
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(record(slot::timer_calls), 3u);
    EXPECT_EQ(record(slot::timer_id), 0x1009u);
    EXPECT_EQ(record(slot::timer_message), 0u);
    EXPECT_EQ(record(slot::timer_user), 0x5678u);
    // The one-shot record is gone with its machine timer; the periodic stays.
    ASSERT_EQ(process->winmm_state->multimedia_timers.size(), 1u);
    EXPECT_EQ(process->winmm_state->multimedia_timers[0].id, 0x1009u);
    EXPECT_EQ(process->winmm_state->multimedia_timers[0].pending, 0u);
    EXPECT_FALSE(system->timers.entry(one_shot_timer).callback);
    EXPECT_FALSE(one_shot_timer_fired);
}

TEST_F(InternalModule32, MultimediaTimerEvents) {
    build();
    windows::handle_table_t& table = machine->handles;
    const uint32_t handles_at = process->alloc_virtual(0x1000, 0).start;
    struct case_t {
        const char* name;
        uint32_t flags;
        int waiters;
        bool signalled_after;
    };
    // An auto-reset event: set leaves it signalled until a waiter takes it;
    // a pulse leaves it unsignalled. Either way the first waiter wakes, with
    // a priority increment, and the second goes on waiting.
    const case_t cases[] = {
        {"set, no waiter", 0x10, 0, true},
        {"pulse, no waiter", 0x20, 0, false},
        {"set, two waiters", 0x10, 2, false},
        {"pulse, two waiters", 0x20, 2, false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t event = table.allocate(std::make_unique<windows::event_t>(&table, false, false));
        ASSERT_NE(event, 0u);
        cpu().write_linear32(handles_at, event);
        std::vector<live_handle_t<thread_t>> waiters;
        for (int i = 0; i < c.waiters; ++i) {
            const uint32_t handle = table.allocate(std::make_unique<thread_t>(&table));
            live_handle_t<thread_t> waiter(&table, handle);
            waiter->begin_wait(cpu(), handles_at, 1, thread_t::no_deadline);
            EXPECT_TRUE(waiter->poll_wait(0));
            waiters.push_back(waiter);
        }
        process->winmm_state->multimedia_timers = {{0x1005, c.flags, event, 0, 1, 1, 255}};
        EXPECT_TRUE(windows::run_timer_work(*process));
        // The scheduler's next choice tests the waits.
        machine->next_ready_thread(false);
        live_handle_t<windows::event_t> object(&table, event);
        ASSERT_TRUE(object);
        EXPECT_EQ(object->signalled != 0, c.signalled_after);
        if (c.waiters) {
            EXPECT_FALSE(waiters[0]->is_waiting());
            EXPECT_EQ(waiters[0]->wait_result, 0u);
            EXPECT_EQ(waiters[0]->priority_increment, 1);
            EXPECT_TRUE(waiters[1]->is_waiting());
            EXPECT_EQ(waiters[1]->priority_increment, 0);
        }
        // Nothing more to do: the periodic record's count is spent.
        EXPECT_FALSE(windows::run_timer_work(*process));
        for (auto& waiter : waiters) {
            waiter->exit_cleanup();
            machine->dequeue_thread(waiter->handle);
        }
    }
    // A handle that names no event is passed over.
    process->winmm_state->multimedia_timers = {{0x1005, 0x20, 0xBAD0, 0, 0, 1, 255}};
    EXPECT_TRUE(windows::run_timer_work(*process));
    EXPECT_TRUE(process->winmm_state->multimedia_timers.empty());
}

TEST_F(InternalModule32, StartTimerThread) {
    build();
    windows::start_timer_thread(*process);
    ASSERT_TRUE(process->winmm_state->timer_thread);
    thread_t& timer = *process->winmm_state->timer_thread;
    // A thread at the thread-start stub running __InternalTimerThread, with
    // no creation flags, at the highest relative priority.
    EXPECT_EQ(timer.context.eip, process->kernel_state->thread_start_stub);
    EXPECT_EQ(timer.context.regs[3], stub_of(index_of("**internal", "__InternalTimerThread")));
    EXPECT_EQ(timer.context.regs[5], 0u);
    EXPECT_EQ(timer.relative_priority, 3);
    ASSERT_NE(process->winmm_state->timer_id, 255);
    const timer_entry_t& mmtimer = system->timers.entry(process->winmm_state->timer_id);
    EXPECT_STREQ(mmtimer.name, "mmtimer");
    EXPECT_EQ(mmtimer.expiry, ~uint64_t(0));
    // A second start changes nothing.
    const uint32_t handle = timer.handle;
    windows::start_timer_thread(*process);
    EXPECT_EQ(process->winmm_state->timer_thread->handle, handle);

    // Its expiry wakes the thread and asks the scheduler for it.
    timer.waiting = 1;
    timer.wait_deadline.store(thread_t::no_deadline);
    mmtimer.callback(process->winmm_state->timer_id, 0);
    EXPECT_EQ(timer.wait_deadline.load(), 0u);
    ASSERT_TRUE(machine->selected_thread);
    EXPECT_EQ(machine->selected_thread->handle, handle);

    const uint8_t id = process->winmm_state->timer_id;
    windows::release_process_timers(*process);
    EXPECT_EQ(process->winmm_state->timer_id, 255);
    EXPECT_FALSE(system->timers.entry(id).callback);
}

// --- The idle thread --------------------------------------------------------------------------

TEST_F(InternalModule32, IdleThreadAsksToSleepAndYields) {
    rows[index_of("**internal", "__InternalIdleThread")].handler = typed_handler("__InternalIdleThread");
    build();
    set_import(slot::service, stub_of(index_of("**internal", "__InternalIdleThread")));
    start_at(entry::call_service);
    system->idle_request.store(system_t::idle_none);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        run_slice();
        // Parked at the return-from-guest stub with its request made.
        EXPECT_GE(system->idle_request.load(), system_t::idle_sleep_briefly);
        EXPECT_EQ(thread->cothreads.size(), 1u);
        EXPECT_EQ(cpu().eip, process->return_from_guest_stub);
        system->idle_request.store(system_t::idle_none);
    }
    // A closing process: the thread's body ends and its call returns.
    process->closing = 1;
    ASSERT_TRUE(run_to_done(8));
    process->closing = 0;
    EXPECT_TRUE(thread->cothreads.empty());
}

} // namespace
