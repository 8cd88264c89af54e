// libFuzzer target for Direct3D geometry submission: random DrawPrimitive,
// DrawIndexedPrimitive, DrawIndexedPrimitiveStrided and
// DrawIndexedPrimitiveVB calls (primitive types, vertex types and formats,
// counts, start vertices, flags) over random vertex and index bytes, on a
// headless process whose device draws into a 64 x 32 x 16 target with one
// render worker. Nothing the guest hands over may crash the host, read
// outside guest memory or a vertex buffer, or hang; fatal reports end an
// operation as the machine's report would.
//
// The guest addresses stay inside the fuzzer's own guest memory (outside a
// run the host cannot answer a guest page fault), so vertex counts are kept
// to the 4,096 slots; the huge counts are the unit tests' part.
//
// Input: a byte choosing the device (IDirect3DDevice2 of a version-2
// Direct3D object, IDirect3DDevice3, IDirect3DDevice7), 16 operations of 12
// bytes, then bytes for the vertex memory, the index list, the strided
// pointers and the vertex buffers. Seeds in fuzz/corpus/d3d_draw/.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>

#include "bench/windows_machine_rig.h"
#include "qel/little_endian.h"
#include "qel/string.h"
#include "windows/core/api_stubs.h"
#include "windows/core/com_objects.h"
#include "windows/core/handler_registry.h"
#include "windows/core/heap.h"
#include "windows/directx/d3d_api.h"
#include "windows/directx/d3d_submission.h"
#include "windows/directx/ddraw_api.h"
#include "windows/directx/direct3d.h"
#include "windows/directx/directdraw.h"
#include "windows/directx/directx_state.h"
#include "windows/directx/guest_com.h"

namespace {

using qel::le::get16;
using qel::le::get32;

constexpr uint32_t vertex_bytes = 0x80000;
constexpr uint32_t index_bytes = 0x20000;
constexpr uint32_t scratch_bytes = 0x1000;
constexpr uint32_t operation_bytes = 12;
constexpr uint32_t operations = 16;
constexpr uint32_t buffer_vertices = 64;

struct world_t : windows_machine_rig_t {
    windows::windows_process_t* process = nullptr;
    uint32_t vertices = 0, indices = 0, scratch = 0;
    uint32_t devices[3] = {};
    uint32_t source_vb = 0, destination_vb = 0, d3d7 = 0;

    world_t() {
        machine->display_mode = {640, 480, 16, 60};
        machine->render_threads = 1;
        process =
            start_process(std::make_unique<windows::windows_process_t>(machine, system->cpu.get(), false));
        windows::guest_block_t heap_block(*process, 0x40000);
        const uint32_t heap = machine->handles.allocate(
            std::make_unique<windows::heap_t>(&machine->handles, std::move(heap_block)));
        process->process_heap = windows::live_handle_t<windows::heap_t>(&machine->handles, heap);
        windows::bind_all_export_handlers();
        windows::build_com_stubs(*process);
        vertices = process->alloc_virtual(vertex_bytes, 0).start;
        indices = process->alloc_virtual(index_bytes, 0).start;
        scratch = process->alloc_virtual(scratch_bytes, 0).start;
        if (!vertices || !indices || !scratch) return;
        i386::i386_t& c = *process->cpu;
        const auto dd_object = windows::make_directdraw(machine->handles);
        const uint32_t dd = windows::create_com_interface(*process, 0, "IDirectDraw", dd_object.handle, 1);
        // A 64 x 32 RGB565 render target.
        uint8_t d[124] = {};
        auto put = [&d](uint32_t offset, uint32_t v) { std::memcpy(d + offset, &v, 4); };
        put(0, 108), put(4, 7 | 0x1000), put(8, 32), put(12, 64), put(72, 32), put(76, 0x40), put(84, 16);
        put(88, 0xF800), put(92, 0x7E0), put(96, 0x1F), put(104, 0x2000 | 0x40);
        c.write_linear(scratch, d, sizeof d);
        if (windows::IDD_CreateSurface(*process, dd, scratch, scratch + 0x200, 0) != 0) return;
        const uint32_t target = c.read_linear32(scratch + 0x200);
        const uint32_t versions[3] = {2, 3, 7};
        const char* names[3] = {"IDirect3D2", "IDirect3D3", "IDirect3D7"};
        for (int i = 0; i < 3; ++i) {
            windows::publish_new_com_object(*process, scratch + 0x200,
                                            windows::make_direct3d(*process, versions[i]), names[i],
                                            versions[i]);
            const uint32_t d3d = c.read_linear32(scratch + 0x200);
            if (i == 0) windows::ID32_CreateDevice(*process, d3d, 0, target, scratch + 0x204);
            if (i == 1) windows::ID33_CreateDevice(*process, d3d, 0, target, scratch + 0x204, 0);
            if (i == 2) windows::ID37_CreateDevice(*process, d3d, 0, target, scratch + 0x204), d3d7 = d3d;
            devices[i] = c.read_linear32(scratch + 0x204);
        }
        const uint32_t source_desc[4] = {16, 1, 0x1E2, buffer_vertices};
        const uint32_t destination_desc[4] = {16, 0, 0x1C4, buffer_vertices};
        c.write_linear(scratch + 0x300, source_desc, 16);
        c.write_linear(scratch + 0x310, destination_desc, 16);
        windows::ID37_CreateVertexBuffer(*process, d3d7, scratch + 0x300, scratch + 0x320, 0);
        windows::ID37_CreateVertexBuffer(*process, d3d7, scratch + 0x310, scratch + 0x324, 0);
        source_vb = c.read_linear32(scratch + 0x320);
        destination_vb = c.read_linear32(scratch + 0x324);
    }
};

// Formats the calls meet most, then whatever the input says.
constexpr uint32_t formats[7] = {0x1C4, 0x1E2, 0x112, 0x144, 0x8C4, 0xF44, 0x102};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t head = 1 + operations * operation_bytes;
    if (size < head) return 0;
    static world_t* world = new world_t();
    windows::windows_process_t& p = *world->process;
    if (!world->vertices || !world->devices[2] || !world->destination_vb || !p.directx_state->render_queue)
        return 0;
    i386::i386_t& cpu = *p.cpu;
    // The guest's bytes, repeated to fill vertex memory, indices, strided
    // data and the buffers.
    const uint8_t* rest = data + head;
    const size_t rest_size = size - head;
    auto fill = [&](uint8_t* to, size_t n, size_t shift) {
        for (size_t i = 0; i < n; ++i)
            to[i] = rest_size ? rest[(i + shift) % rest_size] : 0;
    };
    std::vector<uint8_t> bytes(vertex_bytes);
    fill(bytes.data(), bytes.size(), 0);
    cpu.write_linear(world->vertices, bytes.data(), vertex_bytes);
    cpu.write_linear(world->indices, bytes.data() + 7, index_bytes);
    for (const uint32_t vb : {world->source_vb, world->destination_vb}) {
        auto buffer = windows::resolve_com<windows::d3_vertexbuf_t>(p, vb);
        if (buffer) fill(buffer->block.host, buffer->block.size, 13);
    }
    // Strided pointers into vertex memory, with small strides.
    uint32_t strided[24];
    for (int e = 0; e < 12; ++e) {
        strided[2 * e] = world->vertices + get32(bytes.data() + 8 * e) % (vertex_bytes / 2);
        strided[2 * e + 1] = get16(bytes.data() + 8 * e + 4) % 64;
    }
    cpu.write_linear(world->scratch + 0x400, strided, sizeof strided);

    const uint32_t device = world->devices[data[0] % 3];
    while (p.directx_state->render_queue->busy())
        std::this_thread::yield();
    windows::ID3D_BeginScene(p, device);
    for (uint32_t k = 0; k < operations; ++k) {
        const uint8_t* op = data + 1 + k * operation_bytes;
        const uint32_t type = op[1] % 8;
        const uint32_t format = op[2] % 8 < 7 ? formats[op[2] % 8] : get16(op + 3);
        // Vertex types for the first two interfaces, formats for the others.
        const uint32_t vertex_type = data[0] % 3 == 0 ? op[3] % 5 : format;
        // At most 4,096 vertices of the largest accepted record stay inside
        // vertex memory.
        const uint32_t vertex_count = get16(op + 5) % (windows::raster::vertex_slot_count + 1);
        const uint32_t index_count = get16(op + 7);
        const uint32_t flags = op[9];
        const uint32_t start = get16(op + 10) % (buffer_vertices + 2);
        try {
            switch (op[0] % 6) {
            case 0:
                windows::ID3D2_DrawPrimitive(p, device, type, vertex_type, world->vertices, vertex_count,
                                             flags);
                break;
            case 1:
                windows::ID3D2_DrawIndexedPrimitive(p, device, type, vertex_type, world->vertices,
                                                    vertex_count, world->indices, index_count, flags);
                break;
            case 2:
                windows::ID3D3_DrawIndexedPrimitiveStrided(p, device, type, format, world->scratch + 0x400,
                                                           vertex_count, world->indices, index_count, flags);
                break;
            case 3:
                windows::ID3D7_DrawIndexedPrimitiveVB(p, device, type, world->destination_vb, start,
                                                      vertex_count % 70, world->indices, index_count, flags);
                break;
            case 4:
                windows::ID3VB_ProcessVertices(p, world->destination_vb, flags, start, vertex_count % 70,
                                               world->source_vb, op[4] % 70, device, 0);
                break;
            default: windows::ID3D2_SetRenderState(p, device, op[3], get32(op + 4)); break;
            }
        } catch (const qel::string_exception_t&) {
        }
    }
    if (p.directx_state->render_queue->scene_open()) windows::ID3D_EndScene(p, device);
    return 0;
}
