// KERNEL.EXE calls of a 16-bit program: a loop of 16-bit code that calls
// GETVERSION and LSTRLEN through their export stubs (far call, stub, router,
// dispatcher, cothread, the Win16 frame, the handler, RETF n). Items are calls
// per host second.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "windows/core/address_space.h"
#include "windows/core/api_stubs.h"
#include "windows/core/exports/export_table.h"
#include "windows/core/guest_calls.h"
#include "windows_machine_rig.h"

namespace {

// A headless machine with one 16-bit process running, CX times:
//   0000  9A <GETVERSION>   call far GETVERSION
//   0005  1E                push ds
//   0006  68 10 00          push 0010h          ; "Hello, world"
//   0009  9A <LSTRLEN>      call far LSTRLEN
//   000E  49                dec cx
//   000F  75 EF             jnz 0000
//   0011  EB FE             jmp $
struct win16_rig_t : windows_machine_rig_t {
    static constexpr uint32_t done = 0x11;

    windows::windows_process_t* process = nullptr;
    std::vector<windows::api_export_t> rows;
    bool ready = false;

    win16_rig_t() {
        // 16-bit programs run on a paged CPU object of their own, as the
        // machine gives every NE program.
        cpu = i386::i386_t::create(system.get(), 0x100000, false);
        system->current_cpu = cpu;
        process = start_process(std::make_unique<windows::windows_process_t>(machine, cpu, true));

        const windows::export_table_id_t table = windows::export_table_id_t::win16;
        rows.assign(windows::export_rows(table).begin(), windows::export_rows(table).end());
        const windows::api_export_t* version = windows::find_export(table, "KERNEL.EXE", "GETVERSION");
        const windows::api_export_t* length = windows::find_export(table, "KERNEL.EXE", "LSTRLEN");
        if (!version || !version->handler || !length || !length->handler) return;
        windows::build_api_stubs(*process, rows);
        const uint32_t version_stub = process->api_stub_block | uint32_t(8 * (version - windows::win16_export_table));
        const uint32_t length_stub = process->api_stub_block | uint32_t(8 * (length - windows::win16_export_table));

        const windows::virtual_range_t code = process->alloc_virtual(0x1000, 0);
        const windows::virtual_range_t data = process->alloc_virtual(0x1000, 0);
        const windows::virtual_range_t stack = process->alloc_virtual(0x10000, 0);
        if (!code.host || !data.host || !stack.host) return;
        uint8_t* d = process->descriptor_host;
        const uint16_t cs = windows::alloc_selectors(d, code.start, 0x1000, true);
        const uint16_t ds = windows::alloc_selectors(d, data.start, 0x1000, false);
        const uint16_t ss = windows::alloc_selectors(d, stack.start, 0x10000, false);
        const uint8_t bytes[] = {
            0x9A, uint8_t(version_stub), uint8_t(version_stub >> 8), uint8_t(version_stub >> 16),
            uint8_t(version_stub >> 24), 0x1E, 0x68, 0x10, 0x00, 0x9A, uint8_t(length_stub),
            uint8_t(length_stub >> 8), uint8_t(length_stub >> 16), uint8_t(length_stub >> 24), 0x49, 0x75,
            0xEF, 0xEB, 0xFE,
        };
        cpu->write_linear(code.start, bytes, sizeof bytes);
        cpu->write_linear(data.start + 0x10, "Hello, world", 13);
        windows::init_thread_context(*process, *cpu);
        windows::load_segment(*process, *cpu, i386::seg_cs, cs);
        windows::load_segment(*process, *cpu, i386::seg_ds, ds);
        windows::load_segment(*process, *cpu, i386::seg_ss, ss);
        cpu->regs[4] = 0xFFF0;
        cpu->update_dispatch();
        ready = true;
    }
    // `count` passes of the loop.
    void run(uint32_t count) { windows_machine_rig_t::run(0, done, count); }
};

void BM_Win16GetVersionAndLstrlen(benchmark::State& state) {
    win16_rig_t rig;
    if (!rig.ready) {
        state.SkipWithError("no bound GETVERSION or LSTRLEN row");
        return;
    }
    constexpr uint32_t batch = 1000;
    for (auto _ : state) rig.run(batch);
    state.SetItemsProcessed(int64_t(state.iterations()) * batch * 2);
    benchmark::DoNotOptimize(rig.cpu->regs[0]);
    state.SetLabel("items = KERNEL.EXE calls from 16-bit code");
}
BENCHMARK(BM_Win16GetVersionAndLstrlen);

} // namespace
