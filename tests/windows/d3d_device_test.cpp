// The Direct3D front end in a headless process, through its implementations:
// the driver block against the published layouts written out by hand,
// vertex sizes, ProcessVertices' arithmetic, the words each call leaves in
// the render queue, and what a guest program cannot see of the mends
// (refused targets, texel arrays the workers may read, lost textures, the
// texture-handle list, the device's pin on its target, 64-bit sizes).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/windows/desktop_rig.h"
#include "windows/core/api_stubs.h"
#include "windows/core/com_objects.h"
#include "windows/core/handler_registry.h"
#include "windows/directx/d3d_api.h"
#include "windows/directx/dd_surface.h"
#include "windows/directx/ddraw_api.h"
#include "windows/directx/direct3d.h"
#include "windows/directx/directdraw.h"
#include "windows/directx/directx_state.h"
#include "windows/directx/guest_com.h"

namespace {

using windows::dd_surface_t;
using windows::live_handle_t;
namespace raster = windows::raster;

// HRESULT words the handlers return, compared as raw 32-bit values so a failing EXPECT prints the
// exact code.
constexpr uint32_t ok = 0;
constexpr uint32_t invalid_arg = 0x80070057;
constexpr uint32_t invalid_pixel_format = 0x88760091;
constexpr uint32_t surface_lost = 0x887601C2;
// Scratch linear addresses in guest memory: out_slot takes interface pointers and out values,
// desc_at descriptors, data_at matrices, IIDs and readbacks. The gaps keep the 124-byte descriptor
// at desc_at well short of data_at.
constexpr uint32_t out_slot = 0x402200;
constexpr uint32_t desc_at = 0x402400;
constexpr uint32_t data_at = 0x402800;

// The float's bit pattern, the form in which both the render queue and guest memory hold it;
// word(1.0f) is 0x3F800000.
uint32_t word(float f) {
    return std::bit_cast<uint32_t>(f);
}

// Each test gets a 640 x 480 x 16 display, two render threads, an IDirectDraw pointer in dd and an
// IDirect3D7 pointer in d3d.
class Direct3DDevice : public desktop_test::desktop_rig_t {
protected:
    void SetUp() override {
        desktop_rig_t::SetUp();
        if (HasFatalFailure()) return;
        // Handlers and COM stubs must exist before any interface is created below; the display
        // mode must be set before surface() asks for the display's format.
        windows::bind_all_export_handlers();
        windows::build_com_stubs(*process);
        machine->display_mode = {640, 480, 16, 60};
        machine->render_threads = 2;
        const live_handle_t<windows::directdraw_t> made = windows::make_directdraw(machine->handles);
        dd = windows::create_com_interface(*process, 0, "IDirectDraw", made.handle, 1);
        // The new IDirect3D7 is published into out_slot and read back from there, so d3d is the
        // guest pointer the handlers take.
        ASSERT_EQ(windows::publish_new_com_object(*process, out_slot, windows::make_direct3d(*process, 7),
                                                  "IDirect3D7", 7),
                  ok);
        d3d = cpu().read_linear32(out_slot);
    }
    void TearDown() override {
        // The queue and the handle entries, which keep surfaces for up to three scenes, are
        // cleared before the rig itself goes down.
        process->directx_state->render_queue.reset();
        process->directx_state->texture_handle_refs.clear();
        desktop_rig_t::TearDown();
    }

    // CreateSurface with caps, size and bits (0: the display's format).
    uint32_t surface(uint32_t caps, uint32_t width, uint32_t height, uint32_t bits = 0,
                     uint32_t pf_flags = 0x40) {
        // The descriptor buffer is zeroed, so every field not written below reads 0. It carries
        // the size word 108, the flags, height at 8, width at 12, a 32-byte pixel format at 72 and
        // caps at 104.
        uint8_t d[124] = {};
        auto put = [&d](uint32_t offset, uint32_t v) { std::memcpy(d + offset, &v, 4); };
        put(0, 108);
        // Bit 0x1000 marks the pixel format as present only when bits is given; with bits 0 the
        // surface takes the display's 16-bit format.
        put(4, 7 | (bits ? 0x1000 : 0));
        put(8, height);
        put(12, width);
        if (bits) {
            put(72, 32);
            put(76, pf_flags);
            put(84, bits);
            // Only an RGB 16-bit format gets the 5-6-5 masks; a z-buffer format such as pf_flags
            // 0x400 keeps them zero.
            if (bits == 16 && pf_flags == 0x40) put(88, 0xF800), put(92, 0x7E0), put(96, 0x1F);
        }
        put(104, caps);
        cpu().write_linear(desc_at, d, sizeof d);
        // An EXPECT rather than an ASSERT, so a refused call still returns whatever out_slot last
        // held.
        EXPECT_EQ(windows::IDD_CreateSurface(*process, dd, desc_at, out_slot, 0), ok);
        return cpu().read_linear32(out_slot);
    }
    // A 64 x 32 16-bit surface with the caps a render target is created with; every device test
    // draws on one.
    uint32_t target() { return surface(0x2000 | 0x40, 64, 32, 16); }
    uint32_t device(uint32_t on, uint32_t expected = ok) {
        // out_slot is zeroed first, so a refused CreateDevice reads back 0 instead of an earlier
        // pointer.
        cpu().write_linear32(out_slot, 0);
        EXPECT_EQ(windows::ID37_CreateDevice(*process, d3d, 0, on, out_slot), expected);
        return cpu().read_linear32(out_slot);
    }
    template <class T>
    live_handle_t<T> object(uint32_t p) {
        // Maps a guest interface pointer to the host object behind it, so tests can inspect and
        // alter its fields directly.
        return windows::resolve_com<T>(*process, p);
    }
    std::vector<uint32_t> ring_from(uint32_t offset) {
        const auto words = process->directx_state->render_queue->words();
        // The offset is in bytes, as write_offset() reports it, while the ring holds 32-bit words;
        // ring_from(8) starts at the third word.
        return {words.begin() + offset / 4, words.end()};
    }

    // Guest pointers filled by SetUp and passed as the this argument of each handler.
    uint32_t dd = 0;
    uint32_t d3d = 0;
};

// The driver block, offset by offset, as the layouts and values were
// written out by hand from the published D3DDEVICEDESC, D3DDEVICEDESC7,
// D3DPRIMCAPS, DDPIXELFORMAT and DDSURFACEDESC.
TEST(Direct3DDriverBlock, FieldsAtTheirPublishedOffsets) {
    const auto block = windows::d3d_driver_block_bytes();
    // u32_at copies four bytes in host order, while u16_at builds a half-word low byte first.
    auto u32_at = [&](uint32_t o) {
        uint32_t v;
        std::memcpy(&v, block.data() + o, 4);
        return v;
    };
    auto u16_at = [&](uint32_t o) { return uint32_t(block[o] | block[o + 1] << 8); };
    struct field_t {
        uint32_t offset, value;
        bool half;
    };
    // Each entry is checked on its own, so order does not matter (692 comes before 660). Offsets
    // left out of the table are not checked.
    const field_t fields[] = {{0, 0, false},
                              {4, 0x12345678, false},
                              {8, 0x9ABC, true},
                              {10, 0xDEF0, true},
                              {12, 0x78563412, false},
                              {16, 0x02DEBC9A, false},
                              {68, 252, false},
                              {72, 0x7FF, false},
                              {76, 2, false},
                              {80, 0xBFFFF, false},
                              {84, 8, false},
                              {88, 1, false},
                              {92, 1, false},
                              {96, 16, false},
                              {100, 0x1F, false},
                              {104, 1, false},
                              {108, 10, false},
                              {112, 56, false},
                              {116, 0x60, false},
                              {120, 0x100171, false},
                              {124, 0xFF, false},
                              {128, 0x3FF, false},
                              {132, 0x3FF, false},
                              {136, 0xFF, false},
                              {140, 0xC500A, false},
                              {144, 0x87, false},
                              {148, 0x3000303, false},
                              {152, 0xF, false},
                              {156, 5, false},
                              {160, 0, false},
                              {168, 56, false},
                              {184, 0x3FF, false},
                              {224, 0x500, false},
                              {228, 0x400, false},
                              {232, 0x100000, false},
                              {236, 4096, false},
                              {240, 1, false},
                              {244, 1, false},
                              {248, 256, false},
                              {252, 256, false},
                              {272, 256, false},
                              {276, 256, false},
                              {280, 1, false},
                              {284, 0xC61C4000, false},
                              {288, 0xC61C4000, false},
                              {292, 0x461C4000, false},
                              {296, 0x461C4000, false},
                              {300, 0, false},
                              {304, 0xFF, false},
                              {308, 1, false},
                              {312, 0xFFFFFF, false},
                              {316, 4, true},
                              {318, 256, true},
                              {320, 0xBFFFF, false},
                              {324, 56, false},
                              {380, 56, false},
                              {436, 0x500, false},
                              {440, 0x400, false},
                              {452, 256, false},
                              {460, 256, false},
                              {468, 1, false},
                              {472, 0xC61C4000, false},
                              {484, 0x461C4000, false},
                              {492, 0xFF, false},
                              {496, 1, false},
                              {500, 0xFFFFFF, false},
                              {504, 4, true},
                              {506, 256, true},
                              {508, 0, false},
                              {512, 0, false},
                              {516, 0x12345678, false},
                              {528, 0x02DEBC9A, false},
                              {532, 6, true},
                              {534, 6, true},
                              {536, 0x3F, false},
                              {540, 0, false},
                              {552, 0, false},
                              {556, 32, false},
                              {560, 0x400, false},
                              {564, 0, false},
                              {568, 16, false},
                              {572, 0, false},
                              {576, 0, false},
                              {588, 0, false},
                              {592, 0x1001, false},
                              {692, 0x7000, false},
                              {660, 32, false},
                              {664, 0x40, false},
                              {672, 16, false},
                              {676, 0xF800, false},
                              {680, 0x7E0, false},
                              {684, 0x1F, false},
                              {688, 0, false},
                              {772, 0x40, false},
                              {784, 0x7C00, false},
                              {788, 0x3E0, false},
                              {904, 0x8000, false},
                              {880, 0x41, false},
                              {988, 0x41, false},
                              {1000, 0x0F00, false},
                              {1012, 0xF000, false},
                              {1096, 0x40, false},
                              {1104, 32, false},
                              {1108, 0xFF0000, false},
                              {1204, 0x41, false},
                              {1228, 0xFF000000, false},
                              {1224, 0xFF, false}};
    for (const field_t& f : fields)
        EXPECT_EQ(f.half ? u16_at(f.offset) : u32_at(f.offset), f.value) << "offset " << f.offset;
    // The memcmp lengths include the zero padding: 12 characters plus four NULs fill the 16-byte
    // field at 20, and 19 characters plus one NUL fill the 20-byte field at 36.
    EXPECT_EQ(std::memcmp(block.data() + 20, "Emulated d3d\0\0\0\0", 16), 0);
    EXPECT_EQ(std::memcmp(block.data() + 36, "Emulated d3d driver\0", 20), 0);
}

// Vertex sizes in dwords: x, y, z; rhw; blend weights; normal; the reserved
// dword; colours; two per texture set (counted by hand per format).
TEST(Direct3DVertexFormats, StridesAndBufferSizes) {
    // Worked cases: 0x000 still counts x, y, z, giving 3. 0x1C4 is rhw with x, y, z (4), two
    // colours and one set, giving 8. 0x252 is 3 + normal 3 + colour 1 + two sets 4, giving 11.
    // 0xF00 is 3 + fifteen sets of 2, giving 33.
    const struct {
        uint32_t fvf, dwords;
    } cases[] = {{0x1C4, 8}, {0x112, 8}, {0x002, 3}, {0x1E2, 8},  {0x000, 3}, {0x004, 4},
                 {0x006, 4}, {0x00E, 8}, {0x252, 11}, {0x842, 20}, {0xF00, 33}};
    for (const auto& c : cases)
        EXPECT_EQ(windows::fvf_stride(c.fvf), c.dwords) << std::hex << c.fvf;
    // 100 vertices of 32 bytes make 3200 bytes, and the clip codes add one byte each, giving 3300.
    EXPECT_EQ(windows::vertex_buffer_bytes(0x1C4, 100, true), 3300u);
    EXPECT_EQ(windows::vertex_buffer_bytes(0x1C4, 100, false), 3200u);
    // 2^28 vertices of 32 bytes: 8 GiB, which 32 bits would have made 0.
    EXPECT_EQ(windows::vertex_buffer_bytes(0x1C4, 0x10000000, true), 0x210000000ull);
    // For these formats, only the transformed 0x1C4 with a second argument of 0 carries clip
    // codes; the untransformed 0x1E2 gets none.
    EXPECT_TRUE(windows::vertex_buffer_has_clip_codes(0x1C4, 0));
    EXPECT_FALSE(windows::vertex_buffer_has_clip_codes(0x1C4, 1));
    EXPECT_FALSE(windows::vertex_buffer_has_clip_codes(0x1E2, 0));
}

// LVERTEX to TLVERTEX: a projection that doubles w (rhw 1/2) and a viewport
// of 200 x 100 at (10, 20): x' = x * 100 * rhw + 110, y' = -y * 50 * rhw + 70.
TEST(Direct3DProcessVertices, HandComputedVertices) {
    raster::transform_state_t state;
    // update_combined must follow the edit to projection[15], or the combined matrix would keep w
    // = 1. The viewport's centre is (10 + 100, 20 + 50) = (110, 70).
    state.reset(7);
    state.projection[15] = 2.0f;
    state.update_combined();
    state.set_viewport(10, 20, 200, 100, 0.0f, 1.0f);
    // Two LVERTEX of 8 dwords each: x, y, z, a reserved dword, two colours, tu, tv. The first
    // vertex's reserved 0x12345678 must not reach the output.
    const uint32_t source[16] = {word(1.0f), word(1.0f), word(0.5f),  0x12345678, 0xFF00FF00, 0x11,
                                 word(0.5f), 0,          word(-4.0f), word(0.0f), word(0.0f), 0,
                                 0x80808080, 0,          0,           0};
    uint32_t destination[16] = {};
    // Codes start at 0x77, so each value checked below was written by the call.
    uint8_t codes[2] = {0x77, 0x77};
    windows::process_lvertices(state, reinterpret_cast<const uint8_t*>(source),
                               reinterpret_cast<uint8_t*>(destination), codes, 2, true);
    // First vertex: x' = 1 x 100 x 0.5 + 110 = 160, y' = -1 x 50 x 0.5 + 70 = 45, z' = 0.5 x 0.5 =
    // 0.25, rhw 0.5, then both colours and the texture coordinates, with the reserved dword
    // dropped.
    const uint32_t first[8] = {word(160.0f), word(45.0f), word(0.25f), word(0.5f),
                               0xFF00FF00,   0x11,        word(0.5f),  0};
    // Second vertex: x' = -4 x 100 x 0.5 + 110 = -90, y' = 70 and z' = 0, with its one colour
    // carried over.
    const uint32_t second[8] = {word(-90.0f), word(70.0f), word(0.0f), word(0.5f), 0x80808080, 0, 0, 0};
    EXPECT_EQ(std::memcmp(destination, first, 32), 0);
    EXPECT_EQ(std::memcmp(destination + 8, second, 32), 0);
    EXPECT_EQ(codes[0], 0);
    EXPECT_EQ(codes[1], raster::clip_code::left); // x = -4 < -w = -2
    // With the last argument false, the one code written is 0xFF rather than a computed set of
    // planes.
    windows::process_lvertices(state, reinterpret_cast<const uint8_t*>(source),
                               reinterpret_cast<uint8_t*>(destination), codes, 1, false);
    EXPECT_EQ(codes[0], 0xFF);
}

// Render targets the rasterisers cannot draw are refused, on both paths.
TEST_F(Direct3DDevice, TargetsOtherThan16Or32BitsAreRefused) {
    // An 8-bit target is refused by CreateDevice before anything else is checked.
    device(surface(0x2000 | 0x40, 64, 32, 8, 0x20), invalid_pixel_format);
    const uint32_t t = target();
    // DirectDraw makes no 32-bit z-buffer; a 32-bit surface attached in its
    // place stands for one.
    const uint32_t z32 = surface(0x40, 64, 32, 32);
    // Even with a 16-bit colour target, the attached 32-bit z-buffer is enough for a refusal.
    object<dd_surface_t>(t)->set_zbuffer(z32, object<dd_surface_t>(z32));
    device(t, invalid_pixel_format);
    // The refusal comes before the render queue is built, so no queue is left behind.
    EXPECT_FALSE(process->directx_state->render_queue);
    cpu().write_linear32(out_slot, 0);
    // The second path needs the driver block built first; it refuses the same target with the same
    // code.
    windows::build_d3d_driver_block(*process);
    EXPECT_EQ(windows::d3d_device_from_surface(*process, t, out_slot), invalid_pixel_format);
    // Swapping in a 16-bit z-buffer is all that changes, and now the device is made and the queue
    // built.
    const uint32_t z16 = surface(0x20000, 64, 32, 16, 0x400);
    object<dd_surface_t>(t)->set_zbuffer(z16, object<dd_surface_t>(z16));
    EXPECT_NE(device(t), 0u);
    EXPECT_TRUE(process->directx_state->render_queue);
}

// What each call leaves in the ring: a scene's opening, a render state, a
// stage state (D3DTSS_ADDRESS three times), a matrix, the clears.
TEST_F(Direct3DDevice, RingWordsAfterEachCall) {
    const uint32_t dev = device(target());
    // State 7 outside a scene only updates the mirror; its value shows up inside the state block
    // that BeginScene copies.
    ASSERT_EQ(windows::ID3D2_SetRenderState(*process, dev, 7, 1), ok); // outside a scene: mirror only
    EXPECT_EQ(process->directx_state->render_queue->write_offset(), 0u);
    ASSERT_EQ(windows::ID3D_BeginScene(*process, dev), ok);
    const uint32_t opened = process->directx_state->render_queue->write_offset();
    // RQ_BEGIN_SCENE, two pointers, a reserved word, the 1,232-byte state,
    // the vertex format, then the texture bound again (none).
    const auto head = ring_from(0);
    EXPECT_EQ(head[0], 2u);
    // The state block starts at word 6, and render states sit 416 bytes into it, so state 7 is at
    // word 6 + 111.
    EXPECT_EQ(head[6 + (416 + 7 * 4) / 4], 1u); // ZENABLE in the state block
    // The words add up to 318, or 1272 bytes: 1 + 2 x 2 + 1 header words, 308 state words, 1
    // format word and 3 texture words.
    EXPECT_EQ(opened, (1 + 2 + 2 + 1 + 308 + 1 + 3) * 4u);
    // Index opened / 4 - 3 is the first of the three texture words.
    EXPECT_EQ(head[opened / 4 - 3], 7u);
    ASSERT_EQ(windows::ID3D2_SetRenderState(*process, dev, 27, 1), ok);
    ASSERT_EQ(windows::ID3D2_SetRenderState(*process, dev, 27, 1), ok);  // unchanged: nothing
    ASSERT_EQ(windows::ID3D2_SetRenderState(*process, dev, 200, 9), ok); // ignored
    // A render state takes two words: 6 with the state number shifted left by 8, then the value.
    // The unchanged repeat and state 200 add nothing.
    EXPECT_EQ(ring_from(opened), (std::vector<uint32_t>{6 | 27 << 8, 1}));
    uint32_t at = process->directx_state->render_queue->write_offset();
    ASSERT_EQ(windows::ID3D3_SetTextureStageState(*process, dev, 0, 12, 3), ok);
    // The stage state number sits at bit 16 above opcode 8; setting 12 also emits 13 and 14 with
    // the same value.
    EXPECT_EQ(ring_from(at), (std::vector<uint32_t>{8 | 12 << 16, 3, 8 | 13 << 16, 3, 8 | 14 << 16, 3}));
    at = process->directx_state->render_queue->write_offset();
    const float m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    cpu().write_linear(data_at, m, sizeof m);
    ASSERT_EQ(windows::ID3D2_SetTransform(*process, dev, 2, data_at), ok);
    // A transform is opcode 5 with the transform type at bit 8, followed by the 16 matrix floats
    // in order.
    std::vector<uint32_t> matrix_words{5 | 2 << 8};
    for (float f : m)
        matrix_words.push_back(word(f));
    EXPECT_EQ(ring_from(at), matrix_words);
    at = process->directx_state->render_queue->write_offset();
    ASSERT_EQ(windows::ID3D7_Clear(*process, dev, 0, 0, 3, 0x00FF8000, word(1.0f), 0), ok);
    // Flags 3 emit a colour pair (12) and a depth pair (13); flag 4, stencil alone, emits nothing.
    ASSERT_EQ(windows::ID3D7_Clear(*process, dev, 0, 0, 4, 0x00FF8000, word(1.0f), 0),
              ok); // stencil alone: nothing
    EXPECT_EQ(ring_from(at), (std::vector<uint32_t>{12, 0x00FF8000, 13, word(1.0f)}));
    ASSERT_EQ(windows::ID3D_EndScene(*process, dev), ok);
    // EndScene adds the 3 that closes the scene.
    EXPECT_EQ(ring_from(at).back(), 3u);
    // Clear outside a scene is a scene of its own.
    const uint32_t scenes = process->directx_state->scene_counter;
    // With no scene open, Clear opens and closes one by itself, so it counts a scene and leaves
    // the ring ending with 12, colour, 3.
    ASSERT_EQ(windows::ID3D7_Clear(*process, dev, 0, 0, 1, 0x123456, 0, 0), ok);
    EXPECT_EQ(process->directx_state->scene_counter, scenes + 1);
    EXPECT_FALSE(process->directx_state->render_queue->scene_open());
    const auto words = ring_from(0);
    EXPECT_EQ(std::vector<uint32_t>(words.end() - 3, words.end()), (std::vector<uint32_t>{12, 0x123456, 3}));
    // States from the mirror.
    EXPECT_EQ(process->directx_state->render_queue->state().stage_states[13], 3u);
    EXPECT_EQ(process->directx_state->render_queue->state().stage_states[14], 3u);
    // Stage state 25 is refused with invalid_arg.
    EXPECT_EQ(windows::ID3D3_SetTextureStageState(*process, dev, 0, 25, 3), invalid_arg);
    // The sentinel shows that GetRenderState for state 153 returns ok but leaves the out word as
    // it was.
    cpu().write_linear32(data_at, 0xEEEEEEEE);
    EXPECT_EQ(windows::ID3D2_GetRenderState(*process, dev, 153, data_at), ok);
    EXPECT_EQ(cpu().read_linear32(data_at), 0xEEEEEEEEu);
}

// A texture converted while queued commands may still sample it goes into a
// fresh array; the old one stays readable until the next scene begins.
TEST_F(Direct3DDevice, ATextureInUseIsConvertedIntoAFreshArray) {
    // Caps 0x1000 with 8 x 8 at 16 bits is the texture surface used throughout these tests.
    const uint32_t dev = device(target());
    const uint32_t tex = surface(0x1000, 8, 8, 16);
    live_handle_t<dd_surface_t> texture = object<dd_surface_t>(tex);
    ASSERT_EQ(windows::ID3D3_SetTexture(*process, dev, 0, tex),
              ok); // outside a scene, workers idle: in place
    ASSERT_FALSE(texture->texels.empty());
    const uint32_t* first = texture->texels.data();
    ASSERT_EQ(windows::ID3D_BeginScene(*process, dev), ok);
    // The stale mark forces a fresh conversion. Inside a scene that conversion must not overwrite
    // texels that queued commands may still read.
    texture->texture_stale = 1;
    ASSERT_EQ(windows::ID3D3_SetTexture(*process, dev, 0, tex), ok);
    EXPECT_NE(texture->texels.data(), first);
    // The old array stays in retired_texels, and EndScene does not free it.
    ASSERT_EQ(process->directx_state->retired_texels.size(), 1u);
    EXPECT_EQ(process->directx_state->retired_texels[0].data(), first);
    ASSERT_EQ(windows::ID3D_EndScene(*process, dev), ok);
    ASSERT_EQ(windows::ID3D_BeginScene(*process, dev), ok);
    // Only the next BeginScene empties the retired list.
    EXPECT_TRUE(process->directx_state->retired_texels.empty());
    // The new scene binds the texture again, through a view of today's texels.
    const auto* view = dynamic_cast<windows::dd_render_view_t*>(
        process->directx_state->render_queue->current_texture().get());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->texture().texels, texture->texels.data());
    ASSERT_EQ(windows::ID3D_EndScene(*process, dev), ok);
}

// A lost texture binds as none; Load refuses a lost destination as well as
// a lost source.
TEST_F(Direct3DDevice, LostTexturesBindAsNoneAndLoadRefusesThem) {
    const uint32_t dev = device(target());
    const uint32_t a = surface(0x1000, 8, 8, 16), b = surface(0x1000, 8, 8, 16);
    ASSERT_EQ(windows::ID3D3_SetTexture(*process, dev, 0, a), ok);
    EXPECT_TRUE(process->directx_state->render_queue->current_texture());
    // Emptied pixels, together with the stale mark, make the texture count as lost when it is next
    // bound.
    object<dd_surface_t>(a)->pixels.resize(0, true);
    object<dd_surface_t>(a)->texture_stale = 1;
    EXPECT_EQ(windows::ID3D3_SetTexture(*process, dev, 0, a), ok);
    EXPECT_FALSE(process->directx_state->render_queue->current_texture());
    // Load refuses in either direction when one side is lost, yet between two live surfaces it
    // succeeds even with the same surface on both sides.
    EXPECT_EQ(windows::ID3T_Load(*process, a, b), surface_lost);
    EXPECT_EQ(windows::ID3T_Load(*process, b, a), surface_lost);
    EXPECT_EQ(windows::ID3T_Load(*process, b, b), ok);
}

// GetHandle keeps one entry per surface however often it is asked, each ask
// renewing its three scenes; the third EndScene after the last ask drops it.
TEST_F(Direct3DDevice, TextureHandlesHoldTheirSurfaceForThreeScenes) {
    const uint32_t dev = device(target());
    const uint32_t tex = surface(0x1000, 8, 8, 16);
    // 70,000 asks for one surface still leave one entry, and the handle read back is the surface's
    // COM object handle.
    for (int i = 0; i < 70000; ++i)
        ASSERT_EQ(windows::ID3T_GetHandle(*process, tex, dev, out_slot), ok);
    ASSERT_EQ(process->directx_state->texture_handle_refs.size(), 1u);
    EXPECT_EQ(cpu().read_linear32(out_slot), windows::com_object_handle(*process, tex));
    const live_handle_t<dd_surface_t> watched = object<dd_surface_t>(tex);
    // With the ask before scene 2, scenes 2, 3 and 4 are the three that count: after the loop's
    // third EndScene the entry still exists, and the fourth EndScene drops it.
    for (int scene = 1; scene <= 3; ++scene) {
        if (scene == 2) ASSERT_EQ(windows::ID3T_GetHandle(*process, tex, dev, out_slot), ok); // renewed
        ASSERT_EQ(windows::ID3D_BeginScene(*process, dev), ok);
        ASSERT_EQ(windows::ID3D_EndScene(*process, dev), ok);
    }
    EXPECT_EQ(process->directx_state->texture_handle_refs.size(), 1u);
    ASSERT_EQ(windows::ID3D_BeginScene(*process, dev), ok);
    ASSERT_EQ(windows::ID3D_EndScene(*process, dev), ok);
    EXPECT_TRUE(process->directx_state->texture_handle_refs.empty());
}

// SetRenderState(D3DRENDERSTATE_TEXTUREHANDLE) binds the surface its handle
// names, as a DirectX 5 program texturing DrawPrimitive calls expects; 0 or
// a handle naming no surface binds none. The value still reads back.
TEST_F(Direct3DDevice, TextureHandleStateBindsItsSurface) {
    const uint32_t dev = device(target());
    const uint32_t tex = surface(0x1000, 8, 8, 16);
    ASSERT_EQ(windows::ID3T_GetHandle(*process, tex, dev, out_slot), ok);
    const uint32_t handle = cpu().read_linear32(out_slot);
    // State 1 takes the handle read back from GetHandle, and outside any scene it at once sets the
    // queue's current texture to a view of that surface's texels.
    ASSERT_EQ(windows::ID3D2_SetRenderState(*process, dev, 1, handle), ok);
    const auto* view = dynamic_cast<windows::dd_render_view_t*>(
        process->directx_state->render_queue->current_texture().get());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->texture().texels, object<dd_surface_t>(tex)->texels.data());
    ASSERT_EQ(windows::ID3D2_GetRenderState(*process, dev, 1, out_slot), ok);
    EXPECT_EQ(cpu().read_linear32(out_slot), handle);
    // 0 unbinds, and binding again restores the view; a value that names no surface also unbinds
    // rather than failing.
    ASSERT_EQ(windows::ID3D2_SetRenderState(*process, dev, 1, 0), ok);
    EXPECT_FALSE(process->directx_state->render_queue->current_texture());
    ASSERT_EQ(windows::ID3D2_SetRenderState(*process, dev, 1, handle), ok);
    ASSERT_TRUE(process->directx_state->render_queue->current_texture());
    ASSERT_EQ(windows::ID3D2_SetRenderState(*process, dev, 1, 0x7FFFFFF0u), ok); // names nothing
    EXPECT_FALSE(process->directx_state->render_queue->current_texture());
}

// A device reached through three interfaces gives its target's pin back
// once.
TEST_F(Direct3DDevice, TheDeviceGivesItsTargetPinBackOnce) {
    const uint32_t t = target();
    const live_handle_t<dd_surface_t> surface_ = object<dd_surface_t>(t);
    // CreateDevice adds exactly one pin to its target.
    const int32_t before = surface_->pins;
    const uint32_t dev = device(t);
    EXPECT_EQ(surface_->pins, before + 1);
    // The 16 bytes of the interface ID that QueryInterface is asked for, written to data_at.
    static constexpr uint8_t device_iid[16] = {0x00, 0x88, 0x10, 0x64, 0x7D, 0x95, 0xD0, 0x11,
                                               0x89, 0xAB, 0x00, 0xA0, 0xC9, 0x05, 0x41, 0x29};
    cpu().write_linear(data_at, device_iid, 16);
    ASSERT_EQ(windows::ID3D_QueryInterface(*process, dev, data_at, out_slot), ok);
    const uint32_t second = cpu().read_linear32(out_slot);
    ASSERT_EQ(windows::ID3D_QueryInterface(*process, dev, data_at, out_slot), ok);
    const uint32_t third = cpu().read_linear32(out_slot);
    // Releasing one of the three pointers returns the pin at once; the later releases of third and
    // dev never take it below the starting count.
    EXPECT_EQ(windows::ID3D_Release(*process, second), ok);
    EXPECT_EQ(surface_->pins, before);
    EXPECT_EQ(windows::ID3D_Release(*process, third), ok);
    EXPECT_EQ(windows::ID3D_Release(*process, dev), ok);
    EXPECT_EQ(surface_->pins, before);
}

// Vertex buffers: sizes in 64 bits, ranges that would wrap refused.
TEST_F(Direct3DDevice, VertexBufferSizesAndRangesDoNotWrap) {
    const uint32_t dev = device(target());
    // The descriptor is {size 16, caps, fvf, count}, and out_slot is preset to 0xEEEEEEEE so a
    // refusal can be seen to clear it.
    auto make = [&](uint32_t fvf, uint32_t count, uint32_t caps) {
        const uint32_t desc[4] = {16, caps, fvf, count};
        cpu().write_linear(desc_at, desc, sizeof desc);
        cpu().write_linear32(out_slot, 0xEEEEEEEE);
        const uint32_t result = windows::ID37_CreateVertexBuffer(*process, d3d, desc_at, out_slot, 0);
        return std::pair{result, cpu().read_linear32(out_slot)};
    };
    // 2^27 TLVERTEX of 32 bytes make 4 GiB exactly: past what 32 bits hold.
    EXPECT_EQ(make(0x1C4, 0x08000000, 1).first, 0x8007000Eu);
    EXPECT_EQ(make(0x1C4, 0x08000000, 1).second, 0u);
    const auto [made_src, src] = make(0x1E2, 4, 1);
    const auto [made_dst, dst] = make(0x1C4, 4, 0);
    ASSERT_EQ(made_src, ok);
    ASSERT_EQ(made_dst, ok);
    // The arguments are the destination, a flags word, the destination index, the count 2, the
    // source and the source index. A destination index of 0xFFFFFFFF + 2 wraps to 1 and is
    // refused.
    EXPECT_EQ(windows::ID3VB_ProcessVertices(*process, dst, 1, 0xFFFFFFFF, 2, src, 0, dev, 0), invalid_arg);
    EXPECT_EQ(windows::ID3VB_ProcessVertices(*process, dst, 1, 0, 2, src, 0xFFFFFFFF, dev, 0), invalid_arg);
    // 2 + 2 = 4 fits both four-vertex buffers exactly, while 3 + 2 = 5 runs past the destination
    // and is refused.
    EXPECT_EQ(windows::ID3VB_ProcessVertices(*process, dst, 1, 2, 2, src, 2, dev, 0), ok);
    EXPECT_EQ(windows::ID3VB_ProcessVertices(*process, dst, 1, 3, 2, src, 0, dev, 0), invalid_arg);
}

} // namespace
