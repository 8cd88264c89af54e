// USER32 calls from guest code: GetFocus, the cheapest window-manager call,
// from a guest loop through its stub, the machine's router, the dispatcher,
// a cothread and the generated adapter (the figure is calls per host
// second); and the formatter alone on host memory.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "filesystem/collection.h"
#include "host/headless_host.h"
#include "i386/interp/interp.h"
#include "machine/system.h"
#include "windows/core/api_stubs.h"
#include "windows/core/exports/export_table.h"
#include "windows/core/guest_calls.h"
#include "windows/core/machine.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"
#include "windows/user/format.h"

namespace {

// A headless machine with one 32-bit process and guest code at 401000h that
// calls user32's GetFocus ECX times:
//   401000  FF 15 00 20 40 00   call [402000h]
//   401006  49                  dec ecx
//   401007  75 F7               jnz 401000h
//   401009  EB FE               jmp $
struct user_call_rig_t {
    static constexpr uint32_t loop = 0x401000;
    static constexpr uint32_t done = 0x401009;

    // Built before system, which is handed their pointers through the config, and destroyed after
    // it because members are destroyed in reverse order of declaration.
    std::unique_ptr<headless_host_t> host = std::make_unique<headless_host_t>();
    std::unique_ptr<filesystem_collection_t> drives = filesystem_collection_t::create();
    std::unique_ptr<system_t> system;
    // Raw pointers into objects that system owns; machine is system->windows, and process is owned
    // by the process_t that the handle table holds.
    windows::windows_t* machine = nullptr;
    windows::windows_process_t* process = nullptr;
    // Stays false when any setup step returns early, and the benchmark then skips with an error
    // instead of running the loop.
    bool ready = false;

    explicit user_call_rig_t(const char* export_name) {
        machine_config_t config;
        config.host = host.get();
        config.osenv = osenv_t::win32;
        config.mounts = drives.get();
        system = std::make_unique<system_t>(config);
        machine = system->windows.get();
        // The raw pointer is taken before environment is moved into the process_t, so process
        // still points at the same object afterwards.
        auto environment = std::make_unique<windows::windows_process_t>(machine, system->cpu.get(), false);
        process = environment.get();
        const uint32_t handle = machine->handles.allocate(std::make_unique<windows::process_t>(
            &machine->handles, 1, 0, windows::live_handle_t<windows::process_t>(), std::move(environment)));
        machine->processes.emplace_back(&machine->handles, handle);
        machine->set_current_process(handle);
        process->build_descriptor_tables();
        const uint32_t thread =
            machine->handles.allocate(std::make_unique<windows::thread_t>(&machine->handles));
        // The thread becomes both a member of the process's thread list and its current thread.
        windows::live_handle_t<windows::thread_t> reference(&machine->handles, thread);
        process->threads.push_back(reference);
        process->set_current_thread(reference);
        // The table as bound at start-up: the row's real handler.
        windows::build_api_stubs(*process);

        const windows::api_export_t* row =
            windows::find_export(windows::export_table_id_t::win32, "user32.dll", export_name);
        // A missing export, or a row without a handler, leaves ready false.
        if (!row || !row->handler) return;
        // The row's offset in win32_export_table selects its stub, and each stub takes 8 bytes:
        // the row at index 5 has its stub at api_stub_block + 40.
        const size_t index = size_t(row - windows::win32_export_table);
        i386::i386_t& cpu = *system->cpu;
        // 2000h bytes at 401000h hold both the code at 401000h and the pointer slot at 402000h;
        // the second block is a 64 KB stack.
        const windows::virtual_range_t code = process->alloc_virtual(0x2000, 0x401000);
        const windows::virtual_range_t stack = process->alloc_virtual(0x10000, 0);
        if (!code.host || !stack.host) return;
        // These are the instruction bytes listed above; F7 is -9, taking jnz from 401009h back to
        // 401000h.
        const uint8_t bytes[] = {0xFF, 0x15, 0x00, 0x20, 0x40, 0x00, 0x49, 0x75, 0xF7, 0xEB, 0xFE};
        cpu.write_linear(loop, bytes, sizeof bytes);
        // The indirect call at 401000h reads this slot, so every pass enters the GetFocus stub.
        cpu.write_linear32(0x402000, process->api_stub_block + 8 * uint32_t(index));
        windows::init_thread_context(*process, cpu);
        // regs[4] is ESP, which starts 16 bytes below the stack's end.
        cpu.regs[4] = stack.end - 16;
        cpu.update_dispatch();
        ready = true;
    }
    ~user_call_rig_t() {
        // The Windows side is released while system still exists; machine pointed into system and
        // is cleared before system goes.
        system->release_windows();
        machine = nullptr;
        system.reset();
    }

    void run(uint32_t count) {
        i386::i386_t& cpu = *system->cpu;
        // regs[1] is ECX, the loop counter: with count 1000, dec ecx reaches zero after the
        // thousandth call and falls through to the jmp at done.
        cpu.regs[1] = count;
        cpu.eip = loop;
        // The jmp to itself holds eip at done however many of a batch's 64 instructions remain, so
        // this test stops the loop after that batch.
        while (cpu.eip != done) {
            // cpu.flat selects the interpreter path for each batch of 64 instructions.
            if (cpu.flat)
                i386::execute_flat(&cpu, 64);
            else
                i386::execute_paged(&cpu, 64);
        }
    }
};

void BM_GuestGetFocus(benchmark::State& state) {
    user_call_rig_t rig("GetFocus");
    if (!rig.ready) {
        state.SkipWithError("no bound GetFocus row");
        return;
    }
    // Each benchmark iteration makes 1000 guest calls, so the items rate reads as GetFocus calls
    // per host second.
    constexpr uint32_t batch = 1000;
    for (auto _ : state)
        rig.run(batch);
    state.SetItemsProcessed(int64_t(state.iterations()) * batch);
    state.SetLabel("items = GetFocus calls from guest code");
}
BENCHMARK(BM_GuestGetFocus);

// The formatter on a typical wsprintfA line, over host memory.
class host_memory_t final : public windows::format_memory_t {
public:
    // Guest address a is the index into this 256-byte vector; reads past its end return 0 instead
    // of failing.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(256);
    uint8_t read8(uint32_t a) override { return a < bytes.size() ? bytes[a] : 0; }
    // Little-endian assembly from bytes: 78 56 34 12 reads as 12345678h through read32.
    uint16_t read16(uint32_t a) override { return uint16_t(read8(a) | read8(a + 1) << 8); }
    uint32_t read32(uint32_t a) override { return read16(a) | uint32_t(read16(a + 2)) << 16; }
};

void BM_FormatLine(benchmark::State& state) {
    host_memory_t memory;
    // The format takes 32 bytes including its terminator, so it ends before the arguments at 64.
    const char format[] = "Score: %6d  Lives: %d  %s %08lX";
    std::memcpy(memory.bytes.data(), format, sizeof format);
    std::memcpy(memory.bytes.data() + 128, "PLAYER1", 8);
    // One value per conversion in order: 123456 for %6d, 3 for %d, address 128 of "PLAYER1" (8
    // bytes with its terminator) for %s, and DEADBEEFh for %08lX.
    const uint32_t values[] = {123456, 3, 128, 0xDEADBEEF};
    std::memcpy(memory.bytes.data() + 64, values, sizeof values);
    for (auto _ : state)
        benchmark::DoNotOptimize(windows::format_guest_printf(memory, 0, 64));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_FormatLine);

} // namespace
