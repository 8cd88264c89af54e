// A DirectDraw method call from guest code: IDirectDraw::GetDisplayMode
// through the interface's vtable, its COM stub, the machine's router, the
// dispatcher and a cothread to the handler and its implementation (a
// 108-byte copy out of the information block), and back past the stub's RET.
#include <benchmark/benchmark.h>

#include <memory>

#include "windows/core/api_stubs.h"
#include "windows/core/com_objects.h"
#include "windows/core/guest_calls.h"
#include "windows/core/handler_registry.h"
#include "windows/core/heap.h"
#include "windows/directx/directdraw.h"
#include "windows_machine_rig.h"

namespace {

// One process with a heap, the COM stubs and a DirectDraw object, and guest
// code at 401000h that calls GetDisplayMode (vtable slot 12) ECX times:
//   401000  68 00 21 40 00   push 402100h         ; lpDDSurfaceDesc
//   401005  68 pp pp pp pp   push this
//   40100A  A1 pp pp pp pp   mov eax, [this]      ; the vtable
//   40100F  FF 50 30         call [eax + 30h]
//   401012  49               dec ecx
//   401013  75 EB            jnz 401000h
//   401015  EB FE            jmp $
struct ddraw_rig_t : windows_machine_rig_t {
    static constexpr uint32_t loop = 0x401000;
    static constexpr uint32_t done = 0x401015;
    windows::windows_process_t* process = nullptr;
    bool ready = false;

    ddraw_rig_t() {
        windows::bind_all_export_handlers();
        process = start_process(std::make_unique<windows::windows_process_t>(machine, cpu, false));
        windows::guest_block_t heap_block(*process, 0x10000);
        const uint32_t heap = machine->handles.allocate(
            std::make_unique<windows::heap_t>(&machine->handles, std::move(heap_block)));
        process->process_heap = windows::live_handle_t<windows::heap_t>(&machine->handles, heap);
        windows::build_com_stubs(*process);
        const uint32_t handle =
            machine->handles.allocate(std::make_unique<windows::directdraw_t>(&machine->handles));
        const uint32_t dd = windows::create_com_interface(*process, 0, "IDirectDraw", handle, 1);

        const windows::virtual_range_t code = process->alloc_virtual(0x2000, 0x401000);
        const windows::virtual_range_t stack = process->alloc_virtual(0x10000, 0);
        if (!dd || !code.host || !stack.host) return;
        const uint8_t bytes[] = {0x68,
                                 0x00,
                                 0x21,
                                 0x40,
                                 0x00, //
                                 0x68,
                                 uint8_t(dd),
                                 uint8_t(dd >> 8),
                                 uint8_t(dd >> 16),
                                 uint8_t(dd >> 24), //
                                 0xA1,
                                 uint8_t(dd),
                                 uint8_t(dd >> 8),
                                 uint8_t(dd >> 16),
                                 uint8_t(dd >> 24), //
                                 0xFF,
                                 0x50,
                                 0x30,
                                 0x49,
                                 0x75,
                                 0xEB,
                                 0xEB,
                                 0xFE};
        cpu->write_linear(loop, bytes, sizeof bytes);
        windows::init_thread_context(*process, *cpu);
        cpu->regs[4] = stack.end - 16;
        cpu->update_dispatch();
        ready = true;
    }
    void run(uint32_t count) { windows_machine_rig_t::run(loop, done, count); }
};

void BM_GuestGetDisplayMode(benchmark::State& state) {
    ddraw_rig_t rig;
    if (!rig.ready) {
        state.SkipWithError("no guest memory for the rig");
        return;
    }
    constexpr uint32_t batch = 1000;
    for (auto _ : state)
        rig.run(batch);
    state.SetItemsProcessed(int64_t(state.iterations()) * batch);
    benchmark::DoNotOptimize(rig.cpu->read_linear32(0x402100));
    state.SetLabel("items = GetDisplayMode calls from guest code");
}
BENCHMARK(BM_GuestGetDisplayMode);

} // namespace
