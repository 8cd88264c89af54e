// The Direct3D scene of the four scene programs (tests/guest/win32/
// d3d_scene_*.c), one frame per iteration: BeginScene, the clear, the draw
// calls of one generation (execute buffer, DrawPrimitive with TLVERTEX,
// DrawIndexedPrimitive with LVERTEX and transforms, vertex buffers with
// ProcessVertices), EndScene, and the wait until every worker has drawn it
// into the 640 x 480 x 16 target and its z-buffer. The calls go to the
// implementations directly (no guest code, no COM stub); wall time. Items
// are frames. Arguments: scene (0 execute, 1 tlvertex, 2 lvertex, 3 vb),
// render workers.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "windows/core/api_stubs.h"
#include "windows/core/com_objects.h"
#include "windows/core/handler_registry.h"
#include "windows/core/heap.h"
#include "windows/directx/d3d_api.h"
#include "windows/directx/dd_surface.h"
#include "windows/directx/ddraw_api.h"
#include "windows/directx/direct3d.h"
#include "windows/directx/directdraw.h"
#include "windows/directx/directx_state.h"
#include "windows/directx/guest_com.h"
#include "windows_machine_rig.h"

namespace {

// memcpy copies the float's bits into a guest word.
uint32_t word(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// The scene as the programs hold it: the quad (4) then the triangle (3).
constexpr float tl[7][4] = {{120, 80, 0.2f, 1}, {520, 80, 0.8f, 1},  {120, 400, 0.2f, 1}, {520, 400, 0.8f, 1},
                            {320, 40, 0.5f, 1}, {600, 440, 0.5f, 1}, {40, 440, 0.5f, 1}};
// The same seven points in object space, at depths 2 to 4 in front of the camera.
constexpr float object[7][3] = {{-2, 1.5f, 2}, {2, 1.5f, 4},     {-2, -1.5f, 2},   {2, -1.5f, 4},
                                {0, 1.6f, 3},  {1.8f, -1.4f, 3}, {-1.8f, -1.4f, 3}};
// The quad is white, and the triangle's corners are red, green and blue.
constexpr uint32_t colours[7] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
// Only the quad has texture coordinates; the triangle is drawn untextured.
constexpr float uv[7][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 0}, {0, 0}, {0, 0}};
// The quad's two triangles are 0,1,2 and 2,1,3, and the triangle is 4,5,6. A byte offset of 12
// skips the six quad indices.
constexpr uint16_t indices[9] = {0, 1, 2, 2, 1, 3, 4, 5, 6};

// A process with DirectDraw and Direct3D objects, built once, whose frame() issues one scene
// through the API implementations. ready becomes true only when every step of the constructor has
// succeeded.
struct scene_rig_t : windows_machine_rig_t {
    windows::windows_process_t* process = nullptr;
    windows::guest_block_t memory;
    // base starts a 64 KiB guest block that serves as scratch space for descriptions. out = base +
    // 200h receives the interface pointer that each create call writes.
    uint32_t base = 0, out = 0;
    uint32_t dev3 = 0, dev7 = 0, viewport = 0, execute = 0, texture = 0, source = 0, destination = 0;
    bool ready = false;

    uint32_t read(uint32_t at) { return process->cpu->read_linear32(at); }
    // Writes a 108-byte surface description at base (size, flags, height, width, a 32-byte pixel
    // format with the given flags, 16 bits per pixel, caps), creates the surface and returns its
    // interface, or 0 when creation fails. With pf_flags 40h the colour masks are set to 5-6-5.
    uint32_t surface(uint32_t caps, uint32_t width, uint32_t height, uint32_t pf_flags, uint32_t dd) {
        uint8_t desc[108] = {};
        auto put = [&desc](uint32_t offset, uint32_t v) { std::memcpy(desc + offset, &v, 4); };
        put(0, 108), put(4, 7 | 0x1000), put(8, height), put(12, width), put(72, 32), put(76, pf_flags);
        put(84, 16), put(104, caps);
        if (pf_flags == 0x40) put(88, 0xF800), put(92, 0x7E0), put(96, 0x1F);
        process->cpu->write_linear(base, desc, sizeof desc);
        if (windows::IDD_CreateSurface(*process, dd, base, out, 0) != 0) return 0;
        return read(out);
    }

    // The worker count is set on the machine before the process starts. Any early return leaves
    // ready false, and the benchmark then skips.
    explicit scene_rig_t(uint32_t workers) {
        windows::bind_all_export_handlers();
        machine->render_threads = workers;
        process = start_process(std::make_unique<windows::windows_process_t>(machine, cpu, false));
        windows::guest_block_t heap_block(*process, 0x40000);
        const uint32_t heap = machine->handles.allocate(
            std::make_unique<windows::heap_t>(&machine->handles, std::move(heap_block)));
        process->process_heap = windows::live_handle_t<windows::heap_t>(&machine->handles, heap);
        windows::build_com_stubs(*process);
        machine->display_mode = {640, 480, 16, 60};
        memory = windows::guest_block_t(*process, 0x10000);
        base = memory.address;
        out = base + 0x200;
        const auto made = windows::make_directdraw(machine->handles);
        const uint32_t dd = windows::create_com_interface(*process, 0, "IDirectDraw", made.handle, 1);
        const uint32_t target = surface(0x2000 | 0x40, 640, 480, 0x40, dd);
        const uint32_t z = surface(0x20000, 640, 480, 0x400, dd);
        texture = surface(0x1000, 64, 64, 0x40, dd);
        if (!target || !z || !texture) return;
        auto* t = windows::resolve_com<windows::dd_surface_t>(*process, target).get();
        // The z surface is attached to the target, so the device's depth test has a buffer.
        t->set_zbuffer(z, windows::resolve_com<windows::dd_surface_t>(*process, z));
        windows::dd_surface_t* tex = windows::resolve_com<windows::dd_surface_t>(*process, texture).get();
        const windows::dd_pixels_t pixels = tex->view();
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                // An 8 x 8 checkerboard: for example x = 10, y = 3 gives (1 ^ 0) & 1 = 1, hence
                // 0x0320. Rows are addressed by the pitch, not by 2 * 64.
                const uint16_t c = ((x >> 3) ^ (y >> 3)) & 1 ? 0x0320 : 0xFFE0;
                std::memcpy(pixels.pixels + y * pixels.pitch + 2 * x, &c, 2);
            }
        // The pixels were written straight into the surface's memory, and this flag is raised
        // afterwards.
        tex->texture_stale = 1;

        // A version-7 and a version-3 Direct3D object, each with a device on the same target.
        // Scene 3 uses the version-7 device and the others use the version-3 device.
        windows::publish_new_com_object(*process, out, windows::make_direct3d(*process, 7), "IDirect3D7", 7);
        const uint32_t d3d7 = read(out);
        windows::publish_new_com_object(*process, out, windows::make_direct3d(*process, 3), "IDirect3D3", 3);
        const uint32_t d3d3 = read(out);
        if (windows::ID37_CreateDevice(*process, d3d7, 0, target, out) != 0) return;
        dev7 = read(out);
        if (windows::ID33_CreateDevice(*process, d3d3, 0, target, out, 0) != 0) return;
        dev3 = read(out);
        windows::ID3_CreateViewport(*process, d3d3, out, 0);
        viewport = read(out);
        // A 44-byte viewport record covering the whole 640 x 480 target.
        windows::resolve_com<windows::d3_viewport_t>(*process, viewport)->record = {44,  0,  0, 640,
                                                                                    480, {}, 0, 1};
        windows::ID3D_AddViewport(*process, dev3, viewport);

        // Guest memory: TLVERTEX at +1000h, LVERTEX at +2000h, indices at
        // +3000h, matrices at +3100h; the execute buffer's vertices and
        // instructions in its own block.
        std::vector<uint32_t> tlv, lv;
        // Eight words, or 32 bytes, per vertex. The seven vertices take 224 bytes, which is where
        // the execute buffer's instructions begin.
        for (int i = 0; i < 7; ++i) {
            tlv.insert(tlv.end(), {word(tl[i][0]), word(tl[i][1]), word(tl[i][2]), word(tl[i][3]), colours[i],
                                   0, word(uv[i][0]), word(uv[i][1])});
            lv.insert(lv.end(), {word(object[i][0]), word(object[i][1]), word(object[i][2]), 0, colours[i], 0,
                                 word(uv[i][0]), word(uv[i][1])});
        }
        i386::i386_t& c = *process->cpu;
        c.write_linear(base + 0x1000, tlv.data(), tlv.size() * 4);
        c.write_linear(base + 0x2000, lv.data(), lv.size() * 4);
        c.write_linear(base + 0x3000, indices, sizeof indices);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // x is scaled by 0.75 and w takes z, and z' = (10/9)(z - 1), so the depth after the divide
        // is (10/9)(1 - 1/z): 0 at z = 1, 1 at z = 10, 0.556 at the quad's near edge (z = 2) and
        // 0.833 at its far edge (z = 4).
        const float projection[16] = {0.75f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 10.0f / 9, 1, 0, 0, -10.0f / 9, 0};
        c.write_linear(base + 0x3100, identity, 64);
        c.write_linear(base + 0x3140, projection, 64);

        // A 20-byte execute buffer description with a buffer size of 1024 bytes.
        const uint32_t eb_desc[5] = {20, 4, 0, 1024, 0};
        c.write_linear(base, eb_desc, sizeof eb_desc);
        windows::ID3D_CreateExecuteBuffer(*process, dev3, base, out, 0);
        execute = read(out);
        auto* eb = windows::resolve_com<windows::d3_execbuffer_t>(*process, execute).get();
        std::memcpy(eb->block.host, tlv.data(), tlv.size() * 4);
        const uint32_t handle = windows::com_object_handle(*process, texture);
        // Each instruction header packs an opcode in byte 0, the size of each item in byte 1 and
        // the item count in the high half. A triangle item packs two 16-bit vertex indices per
        // word, so 0 | 1 << 16 followed by 2 is triangle 0,1,2, the same as the indices array. The
        // texture handle is set before the quad and cleared before the triangle.
        const std::vector<uint32_t> ins = {9 | 16 << 8 | 1 << 16,
                                           2,
                                           0,
                                           7,
                                           0,
                                           8 | 8 << 8 | 2 << 16,
                                           1,
                                           handle,
                                           7,
                                           1,
                                           3 | 8 << 8 | 2 << 16,
                                           0 | 1 << 16,
                                           2,
                                           2 | 1 << 16,
                                           3,
                                           8 | 8 << 8 | 1 << 16,
                                           1,
                                           0,
                                           3 | 8 << 8 | 1 << 16,
                                           4 | 5 << 16,
                                           6,
                                           11};
        std::memcpy(eb->block.host + 224, ins.data(), ins.size() * 4);
        // Vertices at offset 0 (seven of them), and instructions at 224 with a length of 22 words,
        // which is 88 bytes.
        eb->execute_data = {48, 0, 7, 224, uint32_t(ins.size() * 4), 0, 0};

        // 16-byte descriptions of seven-vertex buffers: the source in format 1E2h and the
        // destination in 1C4h, filled by ProcessVertices.
        const uint32_t source_desc[4] = {16, 1, 0x1E2, 7}, destination_desc[4] = {16, 0, 0x1C4, 7};
        c.write_linear(base, source_desc, 16);
        windows::ID37_CreateVertexBuffer(*process, d3d7, base, out, 0);
        source = read(out);
        c.write_linear(base, destination_desc, 16);
        windows::ID37_CreateVertexBuffer(*process, d3d7, base, out, 0);
        destination = read(out);
        std::memcpy(windows::resolve_com<windows::d3_vertexbuf_t>(*process, source)->block.host, lv.data(),
                    lv.size() * 4);
        // Render state 7 is set to 1 on the version-7 device, as bench_d3d_queue does for ZENABLE.
        windows::ID3D2_SetRenderState(*process, dev7, 7, 1);
        ready = true;
    }
    // The queue is released in the destructor's body, before the members and the rig base are
    // destroyed.
    ~scene_rig_t() {
        if (process) process->directx_state->render_queue.reset();
    }

    // Spins with yields rather than blocking, until the queue reports it is not busy.
    void wait_idle() {
        while (process->directx_state->render_queue->busy())
            std::this_thread::yield();
    }

    // The wait before the scene starts every frame on an idle queue. The wait after EndScene puts
    // the workers' drawing inside the timed frame.
    void frame(int scene) {
        wait_idle();
        const uint32_t dev = scene == 3 ? dev7 : dev3;
        windows::ID3D_BeginScene(*process, dev);
        windows::ID3D7_Clear(*process, dev, 0, 0, 3, 0x203060, word(1.0f), 0);
        switch (scene) {
        case 0: windows::ID3D_Execute(*process, dev3, execute, viewport, 1); break;
        case 1:
            windows::ID3D3_SetTexture(*process, dev3, 0, texture);
            // Three triangle-list draws of three vertices each: from vertex 0 (0,1,2), from +32
            // bytes (1,2,3) and from +128 bytes (4,5,6).
            windows::ID3D2_DrawPrimitive(*process, dev3, 4, 0x1C4, base + 0x1000, 3, 0);
            windows::ID3D2_DrawPrimitive(*process, dev3, 4, 0x1C4, base + 0x1000 + 32, 3, 0);
            windows::ID3D3_SetTexture(*process, dev3, 0, 0);
            windows::ID3D2_DrawPrimitive(*process, dev3, 4, 0x1C4, base + 0x1000 + 4 * 32, 3, 0);
            break;
        case 2:
            windows::ID3D2_SetTransform(*process, dev3, 1, base + 0x3100);
            windows::ID3D2_SetTransform(*process, dev3, 2, base + 0x3100);
            windows::ID3D2_SetTransform(*process, dev3, 3, base + 0x3140);
            windows::ID3D3_SetTexture(*process, dev3, 0, texture);
            // Seven vertices are given and six indices draw the textured quad. The second call
            // starts 12 bytes in, at indices 4,5,6.
            windows::ID3D2_DrawIndexedPrimitive(*process, dev3, 4, 0x1E2, base + 0x2000, 7, base + 0x3000, 6,
                                                0);
            windows::ID3D3_SetTexture(*process, dev3, 0, 0);
            windows::ID3D2_DrawIndexedPrimitive(*process, dev3, 4, 0x1E2, base + 0x2000, 7,
                                                base + 0x3000 + 12, 3, 0);
            break;
        default:
            windows::ID3D2_SetTransform(*process, dev7, 1, base + 0x3100);
            windows::ID3D2_SetTransform(*process, dev7, 2, base + 0x3100);
            windows::ID3D2_SetTransform(*process, dev7, 3, base + 0x3140);
            // All seven source vertices are transformed into the destination. The second draw uses
            // start vertex 4 with indices 0,1,2, which reaches vertices 4,5,6.
            windows::ID3VB_ProcessVertices(*process, destination, 5, 0, 7, source, 0, dev7, 0);
            windows::ID3D3_SetTexture(*process, dev7, 0, texture);
            windows::ID3D7_DrawIndexedPrimitiveVB(*process, dev7, 4, destination, 0, 4, base + 0x3000, 6, 0);
            windows::ID3D3_SetTexture(*process, dev7, 0, 0);
            windows::ID3D7_DrawIndexedPrimitiveVB(*process, dev7, 4, destination, 4, 3, base + 0x3000, 3, 0);
            break;
        }
        windows::ID3D_EndScene(*process, dev);
        wait_idle();
    }
};

void BM_D3DSceneFrame(benchmark::State& state) {
    const int scene = int(state.range(0));
    // One rig per worker count, kept for the whole program, so the four scenes at that count share
    // the same rig.
    static std::map<uint32_t, std::unique_ptr<scene_rig_t>> rigs;
    const uint32_t workers = uint32_t(state.range(1));
    auto& rig = rigs[workers];
    if (!rig) rig = std::make_unique<scene_rig_t>(workers);
    // Skips when construction stopped early or the process has no render queue.
    if (!rig->ready || !rig->process->directx_state->render_queue) {
        state.SkipWithError("the rig has no device");
        return;
    }
    for (auto _ : state)
        rig->frame(scene);
    state.SetItemsProcessed(int64_t(state.iterations()));
    static const char* names[4] = {"execute buffer", "DrawPrimitive TLVERTEX", "DrawIndexedPrimitive LVERTEX",
                                   "vertex buffers"};
    state.SetLabel(std::string(names[scene]) + ", items = frames");
}
// Scenes 0 to 3 with 1 and 4 workers, in real time.
BENCHMARK(BM_D3DSceneFrame)->ArgsProduct({{0, 1, 2, 3}, {1, 4}})->UseRealTime();

} // namespace
