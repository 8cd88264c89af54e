// Message retrieval as a guest's loop pays for it, from guest code through
// the USER32 stubs and handlers: PeekMessage on an empty queue (what a game
// that polls between frames calls most), and a PostMessage, GetMessage,
// DispatchMessage round trip into a guest window procedure.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "windows/core/api_stubs.h"
#include "windows/core/dispatcher.h"
#include "windows/core/exports/export_table.h"
#include "windows/core/guest_calls.h"
#include "windows/core/internal_module.h"
#include "windows/user/window.h"
#include "windows_machine_rig.h"

namespace {

// All four addresses lie in the 2000h-byte image mapped at 401000h: the loop, the window
// procedure, four call slots of 4 bytes each, and the MSG buffer.
constexpr uint32_t code = 0x401000;
constexpr uint32_t procedure = 0x401100;
constexpr uint32_t slots = 0x402000;
constexpr uint32_t msg = 0x402800;

// A headless machine with one 32-bit process, the USER32 rows' stubs, a
// window of its thread whose procedure is `ret 16`, and room for a loop.
struct message_rig_t : windows_machine_rig_t {
    windows::windows_process_t* process = nullptr;
    uint32_t window = 0;
    // write_loop sets this to the address of the loop's final jmp $.
    uint32_t done = 0;
    bool ready = false;

    message_rig_t() {
        process = start_process(std::make_unique<windows::windows_process_t>(machine, cpu, false));
        std::vector<windows::api_export_t> rows(windows::export_rows(windows::export_table_id_t::win32).begin(),
                                                windows::export_rows(windows::export_table_id_t::win32).end());
        windows::build_api_stubs(*process, rows);
        // The return-from-guest stub that DispatchMessage's call of the
        // window procedure comes back through.
        windows::build_internal_module(*process);
        const windows::virtual_range_t image = process->alloc_virtual(0x2000, code);
        const windows::virtual_range_t stack = process->alloc_virtual(0x10000, 0);
        if (!image.host || !stack.host) return;
        // The order fixes the slot numbers the benchmarks pass to call_slot: 0 PeekMessageA, 1
        // PostMessageA, 2 GetMessageA, 3 DispatchMessageA.
        const char* names[] = {"PeekMessageA", "PostMessageA", "GetMessageA", "DispatchMessageA"};
        for (uint32_t i = 0; i < 4; ++i) {
            const windows::api_export_t* row =
                windows::find_export(windows::export_table_id_t::win32, "user32.dll", names[i]);
            if (!row || !row->handler) return;
            // Each slot holds its row's stub address, which is api_stub_block plus 8 bytes per row
            // index.
            cpu->write_linear32(slots + 4 * i,
                                process->api_stub_block + 8 * uint32_t(row - windows::win32_export_table));
        }
        // ret 16 pops the return address and the procedure's four 4-byte arguments.
        const uint8_t ret16[] = {0xC2, 0x10, 0x00};
        cpu->write_linear(procedure, ret16, sizeof ret16);

        windows::handle_table_t& table = machine->handles;
        auto made = std::make_unique<windows::wnd_t>(&table, 0);
        made->set_long(windows::window_long::window_procedure, procedure);
        // The window belongs to the current thread, the thread that runs the loop.
        made->thread = process->current_thread;
        window = table.allocate(std::move(made));

        windows::init_thread_context(*process, *cpu);
        cpu->regs[4] = stack.end - 16;
        cpu->update_dispatch();
        // A handle of 0 from allocate leaves the rig unready.
        ready = window != 0;
    }

    void write_loop(const std::vector<uint8_t>& body) {
        // body; dec ecx; jnz body; jmp $
        std::vector<uint8_t> bytes = body;
        bytes.push_back(0x49);
        // The rel8 offset counts from the end of the 2-byte jnz back to the body's start: a
        // 20-byte body plus dec gives size 21, back -23, and the jnz ends at offset 23. Bodies
        // longer than 125 bytes do not fit in the int8.
        const int32_t back = -int32_t(bytes.size() + 2);
        bytes.push_back(0x75);
        bytes.push_back(uint8_t(int8_t(back)));
        // done is the address of the jmp $ appended next, where run stops.
        done = code + uint32_t(bytes.size());
        bytes.push_back(0xEB);
        bytes.push_back(0xFE);
        cpu->write_linear(code, bytes.data(), uint32_t(bytes.size()));
    }
    void run(uint32_t count) { windows_machine_rig_t::run(code, done, count); }
};

void push32(std::vector<uint8_t>& out, uint32_t value) {
    // 68h is push imm32, followed by the value's four bytes in little-endian order.
    out.push_back(0x68);
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}
void call_slot(std::vector<uint8_t>& out, uint32_t slot) {
    const uint32_t address = slots + 4 * slot;
    // FF 15 is call through a 32-bit absolute address, here the slot's.
    out.insert(out.end(), {0xFF, 0x15});
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(address >> (8 * i)));
}

void BM_PeekMessageEmptyQueue(benchmark::State& state) {
    message_rig_t rig;
    if (!rig.ready) {
        state.SkipWithError("no bound USER32 rows");
        return;
    }
    std::vector<uint8_t> body;
    // Arguments are pushed last-first: the four zeros are remove, max, min and hwnd, then the MSG
    // address becomes the first argument.
    for (int i = 0; i < 4; ++i) push32(body, 0);
    push32(body, msg);
    call_slot(body, 0);
    rig.write_loop(body);
    constexpr uint32_t batch = 1000;
    for (auto _ : state) rig.run(batch);
    state.SetItemsProcessed(int64_t(state.iterations()) * batch);
    state.SetLabel("items = PeekMessage calls from guest code");
}
BENCHMARK(BM_PeekMessageEmptyQueue);

void BM_PostGetDispatchRoundTrip(benchmark::State& state) {
    message_rig_t rig;
    if (!rig.ready) {
        state.SkipWithError("no bound USER32 rows");
        return;
    }
    std::vector<uint8_t> body;
    push32(body, 0);
    push32(body, 0);
    // PostMessageA(window, 400h, 0, 0), with lParam and wParam pushed first; 400h is WM_USER.
    push32(body, 0x400);
    push32(body, rig.window);
    call_slot(body, 1);
    // GetMessageA(msg, 0, 0, 0) fills the MSG buffer that DispatchMessageA then reads, which sends
    // the message to the procedure at 401100h.
    for (int i = 0; i < 3; ++i) push32(body, 0);
    push32(body, msg);
    call_slot(body, 2);
    push32(body, msg);
    call_slot(body, 3);
    rig.write_loop(body);
    constexpr uint32_t batch = 1000;
    for (auto _ : state) rig.run(batch);
    state.SetItemsProcessed(int64_t(state.iterations()) * batch);
    state.SetLabel("items = PostMessage-GetMessage-DispatchMessage round trips from guest code");
}
BENCHMARK(BM_PostGetDispatchRoundTrip);

} // namespace
