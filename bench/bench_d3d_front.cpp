// The Direct3D front end: SetRenderState and SetTransform called from guest
// code through IDirect3DDevice7's vtable (COM stub, router, dispatcher,
// cothread, handler, the render queue's mirror; outside a scene, so nothing
// is queued), and ProcessVertices' LVERTEX to TLVERTEX conversion per
// vertex on host memory. Items per second are calls, or vertices.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "windows/core/api_stubs.h"
#include "windows/core/com_objects.h"
#include "windows/core/guest_calls.h"
#include "windows/core/handler_registry.h"
#include "windows/core/heap.h"
#include "windows/directx/d3d_api.h"
#include "windows/directx/ddraw_api.h"
#include "windows/directx/direct3d.h"
#include "windows/directx/directdraw.h"
#include "windows/directx/directx_state.h"
#include "windows/directx/guest_com.h"
#include "windows_machine_rig.h"

namespace {

// One process with a heap, the COM stubs, a DirectDraw object, a 640 x 480
// x 16 render target and an IDirect3DDevice7 on it, and two loops of guest
// code that call the device ECX times:
//   401000  51               push ecx             ; the value (changes each call)
//   401001  6A 1B            push 27              ; D3DRENDERSTATE_ALPHABLENDENABLE
//   401003  68 pp pp pp pp   push this
//   401008  A1 pp pp pp pp   mov eax, [this]
//   40100D  FF 50 50         call [eax + 50h]     ; SetRenderState (slot 20)
//   401010  49               dec ecx
//   401011  75 ED            jnz 401000h
//   401013  EB FE            jmp $
//   401100  68 00 22 40 00   push 402200h         ; the matrix
//   401105  6A 01            push 1               ; D3DTRANSFORMSTATE_WORLD
//   401107  68 pp pp pp pp   push this
//   40110C  A1 pp pp pp pp   mov eax, [this]
//   401111  FF 50 2C         call [eax + 2Ch]     ; SetTransform (slot 11)
//   401114  49               dec ecx
//   401115  75 E9            jnz 401100h
//   401117  EB FE            jmp $
struct d3d_rig_t : windows_machine_rig_t {
    static constexpr uint32_t state_loop = 0x401000, state_done = 0x401013;
    static constexpr uint32_t transform_loop = 0x401100, transform_done = 0x401117;
    static constexpr uint32_t scratch = 0x402000, matrix = 0x402200, out = 0x402300;
    windows::windows_process_t* process = nullptr;
    bool ready = false;

    d3d_rig_t() {
        windows::bind_all_export_handlers();
        process = start_process(std::make_unique<windows::windows_process_t>(machine, cpu, false));
        windows::guest_block_t heap_block(*process, 0x40000);
        const uint32_t heap = machine->handles.allocate(
            std::make_unique<windows::heap_t>(&machine->handles, std::move(heap_block)));
        process->process_heap = windows::live_handle_t<windows::heap_t>(&machine->handles, heap);
        windows::build_com_stubs(*process);
        machine->display_mode = {640, 480, 16, 60};
        const windows::live_handle_t<windows::directdraw_t> made = windows::make_directdraw(machine->handles);
        const uint32_t dd = windows::create_com_interface(*process, 0, "IDirectDraw", made.handle, 1);
        const windows::virtual_range_t code = process->alloc_virtual(0x3000, 0x401000);
        const windows::virtual_range_t stack = process->alloc_virtual(0x10000, 0);
        if (!dd || !code.host || !stack.host) return;

        uint8_t desc[108] = {};
        auto put = [&desc](uint32_t offset, uint32_t v) { std::memcpy(desc + offset, &v, 4); };
        put(0, 108);
        put(4, 7 | 0x1000);
        put(8, 480);
        put(12, 640);
        put(72, 32);
        put(76, 0x40);
        put(84, 16);
        put(88, 0xF800);
        put(92, 0x7E0);
        put(96, 0x1F);
        put(104, 0x2000 | 0x40);
        cpu->write_linear(scratch, desc, sizeof desc);
        if (windows::IDD_CreateSurface(*process, dd, scratch, out, 0) != 0) return;
        const uint32_t target = cpu->read_linear32(out);
        if (windows::publish_new_com_object(*process, out, windows::make_direct3d(*process, 7), "IDirect3D7",
                                            7) != 0)
            return;
        const uint32_t d3d = cpu->read_linear32(out);
        if (windows::ID37_CreateDevice(*process, d3d, 0, target, out) != 0) return;
        const uint32_t dev = cpu->read_linear32(out);

        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        cpu->write_linear(matrix, identity, sizeof identity);
        const uint8_t b0 = uint8_t(dev), b1 = uint8_t(dev >> 8), b2 = uint8_t(dev >> 16),
                      b3 = uint8_t(dev >> 24);
        const uint8_t state_code[] = {0x51, 0x6A, 0x1B, 0x68, b0,   b1,   b2,   b3,   0xA1, b0,  b1,
                                      b2,   b3,   0xFF, 0x50, 0x50, 0x49, 0x75, 0xED, 0xEB, 0xFE};
        const uint8_t transform_code[] = {0x68, 0x00, 0x22, 0x40, 0x00, 0x6A, 0x01, 0x68, b0,
                                          b1,   b2,   b3,   0xA1, b0,   b1,   b2,   b3,   0xFF,
                                          0x50, 0x2C, 0x49, 0x75, 0xE9, 0xEB, 0xFE};
        cpu->write_linear(state_loop, state_code, sizeof state_code);
        cpu->write_linear(transform_loop, transform_code, sizeof transform_code);
        windows::init_thread_context(*process, *cpu);
        cpu->regs[4] = stack.end - 16;
        cpu->update_dispatch();
        ready = true;
    }
    ~d3d_rig_t() {
        if (process) process->directx_state->render_queue.reset();
    }
};

void guest_calls(benchmark::State& state, uint32_t loop, uint32_t done, const char* label) {
    d3d_rig_t rig;
    if (!rig.ready) {
        state.SkipWithError("the rig has no device");
        return;
    }
    constexpr uint32_t batch = 1000;
    for (auto _ : state)
        rig.run(loop, done, batch);
    state.SetItemsProcessed(int64_t(state.iterations()) * batch);
    state.SetLabel(label);
}

void BM_GuestSetRenderState(benchmark::State& state) {
    guest_calls(state, d3d_rig_t::state_loop, d3d_rig_t::state_done, "items = SetRenderState calls");
}
BENCHMARK(BM_GuestSetRenderState);

void BM_GuestSetTransform(benchmark::State& state) {
    guest_calls(state, d3d_rig_t::transform_loop, d3d_rig_t::transform_done, "items = SetTransform calls");
}
BENCHMARK(BM_GuestSetTransform);

// Argument: vertices per call.
void BM_ProcessVertices(benchmark::State& state) {
    const uint32_t count = uint32_t(state.range(0));
    windows::raster::transform_state_t transform;
    transform.reset(7);
    transform.projection[11] = 1.0f; // w = z: a perspective divide per vertex
    transform.projection[15] = 0.0f;
    transform.update_combined();
    transform.set_viewport(0, 0, 640, 480, 0.0f, 1.0f);
    std::vector<uint32_t> source(size_t(count) * 8), destination(size_t(count) * 8);
    std::vector<uint8_t> codes(count);
    for (uint32_t i = 0; i < count; ++i) {
        const float xyz[3] = {float(i % 37) - 18.0f, float(i % 23) - 11.0f, 1.0f + float(i % 11)};
        std::memcpy(&source[size_t(i) * 8], xyz, 12);
        source[size_t(i) * 8 + 4] = 0xFF000000u | i;
    }
    for (auto _ : state) {
        windows::process_lvertices(transform, reinterpret_cast<const uint8_t*>(source.data()),
                                   reinterpret_cast<uint8_t*>(destination.data()), codes.data(), count, true);
        benchmark::DoNotOptimize(destination.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_ProcessVertices)->Arg(16)->Arg(1024);

} // namespace
