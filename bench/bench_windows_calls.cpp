// API calls of the Windows environment: what a guest's call of an emulated
// export costs from its CALL through the stub, the machine's router, the
// dispatcher and a cothread to the handler and back to the guest; the same
// call made by the dispatcher alone (no guest code); and the fiber switch
// pair every call pays.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "windows/core/api_stubs.h"
#include "windows/core/dispatcher.h"
#include "windows/core/exports/export_table.h"
#include "windows/core/guest_calls.h"
#include "windows_machine_rig.h"

namespace {

class bench_process_t : public windows::windows_process_t {
public:
    using windows_process_t::windows_process_t;
    uint32_t count_handler(const windows::api_export_t&) { return ++calls; }
    uint32_t calls = 0;
};

// A headless machine with one 32-bit process whose "Beep" row counts calls
// (or, given a module and an export, whose row keeps its real handler), and
// guest code at 401000h that calls it ECX times:
//   401000  FF 15 00 20 40 00   call [402000h]
//   401006  49                  dec ecx
//   401007  75 F7               jnz 401000h
//   401009  EB FE               jmp $
struct call_rig_t : windows_machine_rig_t {
    static constexpr uint32_t loop = 0x401000;
    static constexpr uint32_t done = 0x401009;

    bench_process_t* process = nullptr;
    std::vector<windows::api_export_t> rows;
    uint16_t service = 0;
    // False when the export named has no bound row.
    bool ready = false;

    explicit call_rig_t(const char* module = nullptr, const char* export_name = nullptr) {
        process = start_process(std::make_unique<bench_process_t>(machine, cpu, false));

        rows.assign(windows::export_rows(windows::export_table_id_t::win32).begin(),
                    windows::export_rows(windows::export_table_id_t::win32).end());
        size_t index = 0;
        if (export_name) {
            const windows::api_export_t* row =
                windows::find_export(windows::export_table_id_t::win32, module, export_name);
            if (!row || !row->handler) return;
            index = size_t(row - windows::win32_export_table);
        } else {
            const windows::export_module_t kernel32 =
                windows::find_export_module(windows::export_table_id_t::win32, "kernel32.dll");
            index = size_t(kernel32.find("Beep") - windows::win32_export_table);
            rows[index].arg_size = 0;
            rows[index].handler = static_cast<windows::api_handler_t>(&bench_process_t::count_handler);
        }
        service = uint16_t(0x1000 + index);
        windows::build_api_stubs(*process, rows);

        const windows::virtual_range_t code = process->alloc_virtual(0x2000, 0x401000);
        const windows::virtual_range_t stack = process->alloc_virtual(0x10000, 0);
        if (!code.host || !stack.host) return;
        const uint8_t bytes[] = {0xFF, 0x15, 0x00, 0x20, 0x40, 0x00, 0x49, 0x75, 0xF7, 0xEB, 0xFE};
        cpu->write_linear(loop, bytes, sizeof bytes);
        cpu->write_linear32(0x402000, process->api_stub_block + 8 * uint32_t(index));
        windows::init_thread_context(*process, *cpu);
        cpu->regs[4] = stack.end - 16;
        cpu->update_dispatch();
        ready = true;
    }
    // Runs the guest loop for `count` calls.
    void run(uint32_t count) { windows_machine_rig_t::run(loop, done, count); }
};

// Guest CALL -> stub -> router -> dispatcher -> cothread -> handler -> RET.
void BM_GuestApiCall(benchmark::State& state) {
    call_rig_t rig;
    constexpr uint32_t batch = 1000;
    for (auto _ : state) rig.run(batch);
    state.SetItemsProcessed(int64_t(state.iterations()) * batch);
    benchmark::DoNotOptimize(rig.process->calls);
    state.SetLabel("items = calls from guest code");
}
BENCHMARK(BM_GuestApiCall);

// The same loop through a real USER32 handler and its adapter.
void BM_GuestGetFocus(benchmark::State& state) {
    call_rig_t rig("user32.dll", "GetFocus");
    if (!rig.ready) {
        state.SkipWithError("no bound GetFocus row");
        return;
    }
    constexpr uint32_t batch = 1000;
    for (auto _ : state) rig.run(batch);
    state.SetItemsProcessed(int64_t(state.iterations()) * batch);
    state.SetLabel("items = GetFocus calls from guest code");
}
BENCHMARK(BM_GuestGetFocus);

// The dispatcher alone: row, cothread, handler, EAX.
void BM_DispatchApiCall(benchmark::State& state) {
    call_rig_t rig;
    for (auto _ : state) windows::dispatch_api_call(*rig.process, rig.service);
    state.SetItemsProcessed(int64_t(state.iterations()));
    benchmark::DoNotOptimize(rig.process->calls);
}
BENCHMARK(BM_DispatchApiCall);

// Main fiber -> cothread -> main fiber through the machine's fiber set.
void BM_FiberSwitchPair(benchmark::State& state) {
    fiber_set_t fibers;
    fiber_t* other = fibers.create(
        [](void* argument) {
            fiber_set_t* set = static_cast<fiber_set_t*>(argument);
            for (;;) set->switch_to(set->main.get());
        },
        &fibers);
    for (auto _ : state) fibers.switch_to(other);
    state.SetLabel("main -> cothread -> main");
}
BENCHMARK(BM_FiberSwitchPair);

} // namespace
