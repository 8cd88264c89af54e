// Geometry submission and the execute-buffer interpreter in a headless
// process, through their implementations: the words each call leaves in the
// render queue's ring, written out by hand from the command format (RQ_VERTEX
// 11 with its code and slot, the primitive commands 17 to 21 with the
// indexed bit 100h and a 16-bit count, slots two to a word), the fatal
// reports, and the guest's bad counts and offsets that must be refused or cut
// short rather than read past.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qel/string.h"
#include "tests/windows/desktop_rig.h"
#include "windows/core/api_stubs.h"
#include "windows/core/com_objects.h"
#include "windows/core/handler_registry.h"
#include "windows/directx/d3d_api.h"
#include "windows/directx/d3d_submission.h"
#include "windows/directx/dd_surface.h"
#include "windows/directx/ddraw_api.h"
#include "windows/directx/direct3d.h"
#include "windows/directx/directdraw.h"
#include "windows/directx/directx_state.h"
#include "windows/directx/guest_com.h"

namespace {

using windows::dd_surface_t;
using windows::live_handle_t;

constexpr uint32_t ok = 0;
constexpr uint32_t invalid_arg = 0x80070057;
constexpr uint32_t out_slot = 0x402200;
constexpr uint32_t desc_at = 0x402400;

// Command words.
constexpr uint32_t rq_vertex = 11, rq_points = 17, rq_line_list = 18, rq_line_strip = 19,
                   rq_triangle_list = 20, rq_triangle_fan = 21, rq_render_state = 6, rq_texture = 7,
                   rq_vertex_format = 10;
constexpr uint32_t indexed = 0x100;

uint32_t word(float f) {
    return std::bit_cast<uint32_t>(f);
}

// A D3DTLVERTEX inside the 64 x 32 target: whole pixel positions, z 0.5,
// rhw 1, so that neither snapping nor clipping changes a word.
std::array<uint32_t, 8> tlvertex(float x, float y, uint32_t diffuse = 0xFF102030) {
    return {word(x), word(y), word(0.5f), word(1.0f), diffuse, 0, word(0.25f), word(0.75f)};
}

// The commands of a stretch of ring: header words, each followed by its
// payload. Only the headers of the kinds these tests write are needed.
struct command_t {
    uint32_t header;
    std::vector<uint32_t> payload;
};

class Direct3DDraw : public desktop_test::desktop_rig_t {
protected:
    void SetUp() override {
        desktop_rig_t::SetUp();
        if (HasFatalFailure()) return;
        windows::bind_all_export_handlers();
        windows::build_com_stubs(*process);
        machine->display_mode = {640, 480, 16, 60};
        machine->render_threads = 2;
        const live_handle_t<windows::directdraw_t> made = windows::make_directdraw(machine->handles);
        dd = windows::create_com_interface(*process, 0, "IDirectDraw", made.handle, 1);
        scratch = windows::guest_block_t(*process, 0x40000);
        ASSERT_NE(scratch.host, nullptr);
    }
    void TearDown() override {
        if (process->directx_state->render_queue) process->directx_state->render_queue->shutdown();
        process->directx_state->render_queue.reset();
        process->directx_state->texture_handle_refs.clear();
        scratch = windows::guest_block_t();
        desktop_rig_t::TearDown();
    }

    uint32_t direct3d(uint32_t version) {
        const char* names[] = {"IDirect3D", "IDirect3D2", "IDirect3D3", "IDirect3D7"};
        const char* name = version == 1   ? names[0]
                           : version == 2 ? names[1]
                           : version == 3 ? names[2]
                                          : names[3];
        EXPECT_EQ(windows::publish_new_com_object(*process, out_slot,
                                                  windows::make_direct3d(*process, version), name, version),
                  ok);
        return cpu().read_linear32(out_slot);
    }
    uint32_t surface(uint32_t caps, uint32_t width, uint32_t height) {
        uint8_t d[124] = {};
        auto put = [&d](uint32_t offset, uint32_t v) { std::memcpy(d + offset, &v, 4); };
        put(0, 108);
        put(4, 7 | 0x1000);
        put(8, height);
        put(12, width);
        put(72, 32);
        put(76, 0x40);
        put(84, 16);
        put(88, 0xF800), put(92, 0x7E0), put(96, 0x1F);
        put(104, caps);
        cpu().write_linear(desc_at, d, sizeof d);
        EXPECT_EQ(windows::IDD_CreateSurface(*process, dd, desc_at, out_slot, 0), ok);
        return cpu().read_linear32(out_slot);
    }
    // A device of interface `version` (2, 3 or 7) made through a Direct3D
    // object of the same version, on a 64 x 32 x 16 target.
    uint32_t device(uint32_t version) {
        d3d = direct3d(version);
        const uint32_t target = surface(0x2000 | 0x40, 64, 32);
        cpu().write_linear32(out_slot, 0);
        const uint32_t result = version == 2 ? windows::ID32_CreateDevice(*process, d3d, 0, target, out_slot)
                                : version == 3
                                    ? windows::ID33_CreateDevice(*process, d3d, 0, target, out_slot, 0)
                                    : windows::ID37_CreateDevice(*process, d3d, 0, target, out_slot);
        EXPECT_EQ(result, ok);
        // The whole target as the viewport, as a program sets it before it
        // draws.
        if (process->directx_state->render_queue)
            process->directx_state->render_queue->write_viewport({0, 0, 64, 32, 0.f, 1.f});
        return cpu().read_linear32(out_slot);
    }
    template <class T>
    live_handle_t<T> object(uint32_t p) {
        return windows::resolve_com<T>(*process, p);
    }
    uint32_t at() const { return process->directx_state->render_queue->write_offset(); }
    std::vector<uint32_t> ring_from(uint32_t offset) {
        const auto words = process->directx_state->render_queue->words();
        return {words.begin() + offset / 4, words.end()};
    }
    // Guest memory for vertices and indices, at scratch + offset.
    uint32_t put(uint32_t offset, const void* data, size_t size) {
        std::memcpy(scratch.host + offset, data, size);
        return scratch.address + offset;
    }
    template <class T>
    uint32_t put(uint32_t offset, const std::vector<T>& data) {
        return put(offset, data.data(), data.size() * sizeof(T));
    }
    std::vector<uint32_t> vertices(std::initializer_list<std::array<uint32_t, 8>> list) {
        std::vector<uint32_t> out;
        for (const auto& v : list)
            out.insert(out.end(), v.begin(), v.end());
        return out;
    }
    // The message of the fatal report `f` stops with.
    template <class F>
    std::string fatal_of(F&& f) {
        try {
            f();
        } catch (const qel::string_exception_t& e) {
            // The machine's report ends its text with a newline.
            std::string text = e.what();
            if (!text.empty() && text.back() == '\n') text.pop_back();
            return text;
        }
        return "(no stop)";
    }
    // RQ_VERTEX of slot `slot`, code 0, with its 8 words.
    static std::vector<uint32_t> vertex_command(uint32_t slot, const std::array<uint32_t, 8>& v) {
        std::vector<uint32_t> out{rq_vertex | slot << 16};
        out.insert(out.end(), v.begin(), v.end());
        return out;
    }
    static std::vector<uint32_t> join(std::initializer_list<std::vector<uint32_t>> parts) {
        std::vector<uint32_t> out;
        for (const auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    }

    uint32_t dd = 0;
    uint32_t d3d = 0;
    windows::guest_block_t scratch;
};

// Six indices naming four vertices: four RQ_VERTEX in first-use order and one
// indexed list of two triangles, slots two to a word with the second
// triangle's third slot beside the first's.
TEST_F(Direct3DDraw, SixIndicesNamingFourVerticesSendFourVerticesAndOneListOfTwo) {
    const uint32_t dev = device(7);
    ASSERT_EQ(windows::ID3D_BeginScene(*process, dev), ok);
    const auto a = tlvertex(1, 1), b = tlvertex(9, 1), c = tlvertex(1, 9), d = tlvertex(9, 9);
    const uint32_t v = put(0, vertices({a, b, c, d}));
    const uint32_t i = put(0x1000, std::vector<uint16_t>{0, 1, 2, 2, 1, 3});
    const uint32_t from = at();
    ASSERT_EQ(windows::ID3D2_DrawIndexedPrimitive(*process, dev, 4, 0x1C4, v, 4, i, 6, 0), ok);
    EXPECT_EQ(ring_from(from),
              join({vertex_command(0, a),
                    vertex_command(1, b),
                    vertex_command(2, c),
                    vertex_command(3, d),
                    {rq_triangle_list | indexed | 2 << 16, 0 | 1 << 16, 2 | 3 << 16, 2 | 1 << 16}}));
    ASSERT_EQ(windows::ID3D_EndScene(*process, dev), ok);
}

// A line list of five vertices: all five sent, two lines drawn; the
// primitive table's counts for each type, non-indexed.
TEST_F(Direct3DDraw, PrimitiveCountsOfEachType) {
    const uint32_t dev = device(7);
    ASSERT_EQ(windows::ID3D_BeginScene(*process, dev), ok);
    std::vector<uint32_t> data;
    std::vector<std::array<uint32_t, 8>> list;
    for (int k = 0; k < 7; ++k) {
        list.push_back(tlvertex(float(1 + k), float(1 + k)));
        data.insert(data.end(), list.back().begin(), list.back().end());
    }
    const uint32_t v = put(0, data);
    uint32_t from = at();
    ASSERT_EQ(windows::ID3D2_DrawPrimitive(*process, dev, 2, 0x1C4, v, 5, 0), ok);
    std::vector<uint32_t> expected;
    for (uint32_t k = 0; k < 5; ++k) {
        const auto command = vertex_command(k, list[k]);
        expected.insert(expected.end(), command.begin(), command.end());
    }
    expected.push_back(rq_line_list | 2 << 16);
    EXPECT_EQ(ring_from(from), expected);
    struct case_t {
        uint32_t type, n, header;
    };
    for (const case_t& c :
         {case_t{1, 7, rq_points | 7 << 16}, case_t{3, 7, rq_line_strip | 6 << 16},
          case_t{4, 7, rq_triangle_list | 2 << 16}, case_t{6, 7, rq_triangle_fan | 5 << 16}}) {
        from = at();
        ASSERT_EQ(windows::ID3D2_DrawPrimitive(*process, dev, c.type, 0x1C4, v, c.n, 0), ok);
        EXPECT_EQ(ring_from(from).back(), c.header) << c.type;
    }
    ASSERT_EQ(windows::ID3D_EndScene(*process, dev), ok);
}

// Flags 4 (D3DDP_DONOTCLIP) on an IDirect3DDevice2 of a version-2 Direct3D
// object turns CLIPPING (136) off for this scene and the next, until a call
// without it; a version-7 object's calls leave the states alone.
TEST_F(Direct3DDraw, DoNotClipOnDevice2TurnsClippingOffUntilACallWithoutIt) {
    const uint32_t dev = device(2);
    const auto a = tlvertex(1, 1), b = tlvertex(9, 1), c = tlvertex(1, 9);
    const uint32_t v = put(0, vertices({a, b, c}));
    const auto& states = process->directx_state->render_queue->state().render_states;
    ASSERT_EQ(windows::ID3D_BeginScene(*process, dev), ok);
    uint32_t from = at();
    ASSERT_EQ(windows::ID3D2_DrawPrimitive(*process, dev, 4, 3, v, 3, 4), ok); // D3DVT_TLVERTEX
    EXPECT_EQ(ring_from(from)[0], rq_render_state | 136 << 8);
    EXPECT_EQ(ring_from(from)[1], 0u);
    EXPECT_EQ(states[136], 0u);
    EXPECT_EQ(states[137], 1u);
    EXPECT_EQ(states[138], 1u);
    ASSERT_EQ(windows::ID3D_EndScene(*process, dev), ok);
    ASSERT_EQ(windows::ID3D_BeginScene(*process, dev), ok);
    EXPECT_EQ(states[136], 0u);
    // The scene's state block carries it (render state 136 at byte 416 + 544).
    EXPECT_EQ(ring_from(0)[6 + (416 + 136 * 4) / 4], 0u);
    ASSERT_EQ(windows::ID3D2_DrawPrimitive(*process, dev, 4, 3, v, 3, 0x18), ok);
    EXPECT_EQ(states[136], 1u);
    EXPECT_EQ(states[137], 0u);
    EXPECT_EQ(states[138], 0u);
    ASSERT_EQ(windows::ID3D_EndScene(*process, dev), ok);
}

TEST_F(Direct3DDraw, ADirectX7DeviceIgnoresTheFlags) {
    const uint32_t dev = device(7);
    const uint32_t v = put(0, vertices({tlvertex(1, 1), tlvertex(9, 1), tlvertex(1, 9)}));
    ASSERT_EQ(windows::ID3D_BeginScene(*process, dev), ok);
    const auto before = process->directx_state->render_queue->state().render_states;
    ASSERT_EQ(windows::ID3D2_DrawPrimitive(*process, dev, 4, 0x1C4, v, 3, 0x1C), ok);
    EXPECT_EQ(process->directx_state->render_queue->state().render_states, before);
    EXPECT_EQ(before[136], 1u);
    ASSERT_EQ(windows::ID3D_EndScene(*process, dev), ok);
}

// The fatal reports of the guest's data, each with its message.
TEST_F(Direct3DDraw, UnsupportedDataStopsTheMachineWithItsMessage) {
    const uint32_t dev = device(7);
    const uint32_t v = put(0, vertices({tlvertex(1, 1), tlvertex(9, 1), tlvertex(1, 9), tlvertex(9, 9)}));
    const uint32_t i = put(0x1000, std::vector<uint16_t>{0, 1, 4});
    ASSERT_EQ(windows::ID3D_BeginScene(*process, dev), ok);
    EXPECT_EQ(fatal_of([&] { windows::ID3D2_DrawPrimitive(*process, dev, 5, 0x1C4, v, 4, 0); }),
              "Unsupported primitive type 5");
    EXPECT_EQ(fatal_of([&] { windows::ID3D2_DrawPrimitive(*process, dev, 0, 0x1C4, v, 4, 0); }),
              "Unsupported primitive type 0");
    EXPECT_EQ(fatal_of([&] { windows::ID3D2_DrawPrimitive(*process, dev, 4, 0x1C6, v, 3, 0); }),
              "Unsupported FVF position format 6");
    EXPECT_EQ(fatal_of([&] { windows::ID3D2_DrawIndexedPrimitive(*process, dev, 4, 0x1C4, v, 4, i, 3, 0); }),
              "Vertex index out of range!");
    ASSERT_EQ(windows::ID3D_EndScene(*process, dev), ok);
}

// A D3DVT_LVERTEX record is 32 bytes: x, y, z, the reserved word (skipped),
// diffuse, specular, u, v. The queue transforms it and sends the format as
// screen space with the same colour and texture fields (1C4h).
TEST_F(Direct3DDraw, LVertexRecordsSkipTheReservedWord) {
    const uint32_t dev = device(2);
    const std::vector<uint32_t> lv = {word(0.f),  word(0.f),   word(0.5f), 0xDEADBEEF, 0xFF405060, 0x00010203,
                                      word(0.5f), word(0.25f), word(0.5f), word(0.f),  word(0.5f), 0xDEADBEEF,
                                      0xFF708090, 0x00040506,  word(1.f),  word(0.f)};
    const uint32_t v = put(0, lv);
    ASSERT_EQ(windows::ID3D_BeginScene(*process, dev), ok);
    const uint32_t from = at();
    // D3DDP_DONOTUPDATEEXTENTS keeps EXTENTS at its reset 0, so that no
    // state command comes before the vertices.
    ASSERT_EQ(process->directx_state->render_queue->state().render_states[138], 0u);
    ASSERT_EQ(windows::ID3D2_DrawPrimitive(*process, dev, 2, 2, v, 2, 8), ok);
    const std::vector<uint32_t> words = ring_from(from);
    ASSERT_GE(words.size(), 1u + 2 * 9 + 1);
    EXPECT_EQ(words[0], rq_vertex_format | 0x1C4 << 8);
    // Identity matrices, the 64 x 32 viewport: (0, 0) is its centre.
    EXPECT_EQ(words[1] & 0xFFFF00FF, rq_vertex);
    EXPECT_EQ(words[2], word(32.f));
    EXPECT_EQ(words[3], word(16.f));
    EXPECT_EQ(std::vector<uint32_t>(words.begin() + 6, words.begin() + 10),
              (std::vector<uint32_t>{0xFF405060, 0x00010203, word(0.5f), word(0.25f)}));
    EXPECT_EQ(words[10] & 0xFFFF00FF, rq_vertex | 1 << 16);
    EXPECT_EQ(std::vector<uint32_t>(words.begin() + 15, words.begin() + 19),
              (std::vector<uint32_t>{0xFF708090, 0x00040506, word(1.f), word(0.f)}));
    EXPECT_EQ(words[19], rq_line_list | 1 << 16);
    ASSERT_EQ(windows::ID3D_EndScene(*process, dev), ok);
}

// Mend: a format of more than eight texture sets is refused before anything
// is read or written; eight are drawn.
TEST_F(Direct3DDraw, MoreThanEightTextureSetsAreRefused) {
    const uint32_t dev = device(7);
    // 8C4h records: x, y, z, rhw, diffuse, specular and eight pairs, 22 words.
    std::vector<uint32_t> data(3 * 22, 0);
    for (uint32_t k = 0; k < 3; ++k) {
        data[k * 22] = word(float(1 + 4 * k));
        data[k * 22 + 1] = word(float(1 + 4 * (k % 2)));
        data[k * 22 + 2] = word(0.5f);
        data[k * 22 + 3] = word(1.f);
    }
    const uint32_t v = put(0, data);
    const uint32_t i = put(0x2000, std::vector<uint16_t>{0, 1, 2});
    std::array<uint32_t, 24> strided{};
    for (uint32_t e = 0; e < 12; ++e)
        strided[2 * e] = v, strided[2 * e + 1] = 88;
    const uint32_t s = put(0x3000, strided.data(), sizeof strided);
    ASSERT_EQ(windows::ID3D_BeginScene(*process, dev), ok);
    const uint32_t from = at();
    for (const uint32_t format : {0xF44u, 0x944u}) {
        EXPECT_EQ(windows::ID3D2_DrawIndexedPrimitive(*process, dev, 4, format, v, 3, i, 3, 0), invalid_arg);
        EXPECT_EQ(windows::ID3D3_DrawIndexedPrimitiveStrided(*process, dev, 4, 0x1C2 | (format & 0xF00), s, 3,
                                                             i, 3, 0),
                  invalid_arg);
    }
    EXPECT_EQ(at(), from);
    ASSERT_EQ(windows::ID3D2_DrawIndexedPrimitive(*process, dev, 4, 0x8C4, v, 3, i, 3, 0), ok);
    // Three vertices of 22 words after the format command.
    EXPECT_EQ(ring_from(from).size(), 1u + 3 * 23 + 3);
    ASSERT_EQ(windows::ID3D3_DrawIndexedPrimitiveStrided(*process, dev, 4, 0x8C2, s, 3, i, 3, 0), ok);
    ASSERT_EQ(windows::ID3D_EndScene(*process, dev), ok);
}

// Mend: counts are checked in 64 bits before anything is read or allocated.
TEST_F(Direct3DDraw, CountsPastTheLimitsAreRefusedBeforeAnythingIsRead) {
    const uint32_t dev = device(7);
    const uint32_t v = put(0, vertices({tlvertex(1, 1), tlvertex(9, 1), tlvertex(1, 9)}));
    const uint32_t i = put(0x1000, std::vector<uint16_t>{0, 1, 2});
    ASSERT_EQ(windows::ID3D_BeginScene(*process, dev), ok);
    const uint32_t from = at();
    // An index list of 4G entries would be an 8 GB copy.
    EXPECT_EQ(windows::ID3D2_DrawIndexedPrimitive(*process, dev, 4, 0x1C4, v, 3, i, 0xFFFFFFFF, 0),
              invalid_arg);
    EXPECT_EQ(
        windows::ID3D3_DrawIndexedPrimitiveStrided(*process, dev, 4, 0x1C2, desc_at, 3, i, 0x80000000, 0),
        invalid_arg);
    EXPECT_EQ(at(), from);
    // A huge vertex count with good indices draws: no host set is sized by it.
    EXPECT_EQ(windows::ID3D2_DrawIndexedPrimitive(*process, dev, 4, 0x1C4, v, 0xFFFFFFFF, i, 3, 0), ok);
    // Positions past the 4,096 slots stop the machine before one is read.
    const uint32_t before = at();
    EXPECT_EQ(fatal_of([&] { windows::ID3D2_DrawPrimitive(*process, dev, 1, 0x1C4, v, 0xFFFFFFFF, 0); }),
              "add_vertex called with index 4096");
    EXPECT_EQ(at(), before);
    // A vertex buffer of 4: start + count past its end, or wrapping in 32
    // bits, is refused.
    const uint32_t desc[4] = {16, 1, 0x1C4, 4};
    cpu().write_linear(desc_at, desc, sizeof desc);
    ASSERT_EQ(windows::ID37_CreateVertexBuffer(*process, d3d, desc_at, out_slot, 0), ok);
    const uint32_t vb = cpu().read_linear32(out_slot);
    const auto four = vertices({tlvertex(1, 1), tlvertex(9, 1), tlvertex(1, 9), tlvertex(9, 9)});
    std::memcpy(object<windows::d3_vertexbuf_t>(vb)->block.host, four.data(), four.size() * 4);
    EXPECT_EQ(windows::ID3D7_DrawIndexedPrimitiveVB(*process, dev, 4, vb, 2, 3, i, 3, 0), invalid_arg);
    EXPECT_EQ(windows::ID3D7_DrawIndexedPrimitiveVB(*process, dev, 4, vb, 0xFFFFFFFF, 2, i, 3, 0),
              invalid_arg);
    EXPECT_EQ(windows::ID3D7_DrawIndexedPrimitiveVB(*process, dev, 4, vb, 0, 0xFFFFFFFF, i, 3, 0),
              invalid_arg);
    EXPECT_EQ(windows::ID3D7_DrawIndexedPrimitiveVB(*process, dev, 4, vb, 1, 3, i, 3, 0), ok);
    EXPECT_EQ(fatal_of([&] { windows::ID3D7_DrawIndexedPrimitiveVB(*process, dev, 4, vb, 0, 2, i, 3, 0); }),
              "Vertex index out of range!");
    ASSERT_EQ(windows::ID3D_EndScene(*process, dev), ok);
}

// Mend: strips without a line and fans without a triangle draw nothing,
// rather than a count of FFFFh or FFFEh.
TEST_F(Direct3DDraw, StripsAndFansTooShortDrawNothing) {
    const uint32_t dev = device(7);
    const uint32_t v = put(0, vertices({tlvertex(1, 1), tlvertex(9, 1)}));
    const uint32_t i = put(0x1000, std::vector<uint16_t>{0, 1});
    ASSERT_EQ(windows::ID3D_BeginScene(*process, dev), ok);
    struct case_t {
        uint32_t type, n;
    };
    for (const case_t c : {case_t{3, 0}, case_t{3, 1}, case_t{6, 0}, case_t{6, 1}, case_t{6, 2}}) {
        uint32_t from = at();
        ASSERT_EQ(windows::ID3D2_DrawPrimitive(*process, dev, c.type, 0x1C4, v, c.n, 0), ok);
        for (const uint32_t w : ring_from(from))
            EXPECT_NE(w & 0xFF, c.type == 3 ? rq_line_strip : rq_triangle_fan) << c.type << " " << c.n;
        from = at();
        ASSERT_EQ(windows::ID3D2_DrawIndexedPrimitive(*process, dev, c.type, 0x1C4, v, 2, i, c.n, 0), ok);
        for (const uint32_t w : ring_from(from))
            EXPECT_NE(w & 0xFF, c.type == 3 ? rq_line_strip : rq_triangle_fan) << c.type << " " << c.n;
    }
    ASSERT_EQ(windows::ID3D_EndScene(*process, dev), ok);
}

// Design: a non-zero start vertex. ProcessVertices writes destination
// vertices 2 and 3; DrawIndexedPrimitiveVB from start 2 with indices 0 and 1
// sends exactly those records and their clip codes, in slots 0 and 1.
TEST_F(Direct3DDraw, IndicesCountFromTheStartVertex) {
    const uint32_t dev = device(7);
    auto make = [&](uint32_t fvf, uint32_t caps) {
        const uint32_t desc[4] = {16, caps, fvf, 4};
        cpu().write_linear(desc_at, desc, sizeof desc);
        EXPECT_EQ(windows::ID37_CreateVertexBuffer(*process, d3d, desc_at, out_slot, 0), ok);
        return cpu().read_linear32(out_slot);
    };
    const uint32_t src = make(0x1E2, 1), dst = make(0x1C4, 0);
    const live_handle_t<windows::d3_vertexbuf_t> source = object<windows::d3_vertexbuf_t>(src);
    const live_handle_t<windows::d3_vertexbuf_t> destination = object<windows::d3_vertexbuf_t>(dst);
    // Two LVERTEX: (0, 0, 0.5) to the viewport's centre (32, 16), and
    // (-2, 0, 0.5) to (-32, 16), outside on the left (clip bit 1).
    const float lv[2][8] = {{0, 0, 0.5f, 0, 0, 0, 0, 0}, {-2, 0, 0.5f, 0, 0, 0, 0, 0}};
    std::memcpy(source->block.host, lv, sizeof lv);
    const uint32_t colours[2] = {0xFF112233, 0xFF445566};
    std::memcpy(source->block.host + 16, &colours[0], 4);
    std::memcpy(source->block.host + 48, &colours[1], 4);
    ASSERT_EQ(windows::ID3VB_ProcessVertices(*process, dst, 5, 2, 2, src, 0, dev, 0), ok);
    const uint32_t i = put(0x1000, std::vector<uint16_t>{0, 1, 1});
    ASSERT_EQ(windows::ID3D_BeginScene(*process, dev), ok);
    const uint32_t from = at();
    ASSERT_EQ(windows::ID3D7_DrawIndexedPrimitiveVB(*process, dev, 1, dst, 2, 2, i, 3, 0), ok);
    const std::vector<uint32_t> words = ring_from(from);
    ASSERT_EQ(words.size(), 2u * 9 + 1 + 2);
    EXPECT_EQ(words[0], rq_vertex | 0 << 8 | 0 << 16);
    EXPECT_EQ(words[1], word(32.f));
    EXPECT_EQ(words[5], 0xFF112233u);
    EXPECT_EQ(words[9], rq_vertex | 1 << 8 | 1 << 16);
    EXPECT_EQ(words[10], word(-32.f));
    EXPECT_EQ(words[14], 0xFF445566u);
    EXPECT_EQ(words[18], rq_points | indexed | 3 << 16);
    (void)destination;
    ASSERT_EQ(windows::ID3D_EndScene(*process, dev), ok);
}

// --- Execute ----------------------------------------------------------------------------------

class Direct3DExecute : public Direct3DDraw {
protected:
    void SetUp() override {
        Direct3DDraw::SetUp();
        if (HasFatalFailure()) return;
        dev = device(2);
        ASSERT_EQ(windows::ID3_CreateViewport(*process, d3d, out_slot, 0), ok);
        viewport = cpu().read_linear32(out_slot);
        object<windows::d3_viewport_t>(viewport)->record = {44, 0, 0, 64, 32, {}, 0.f, 1.f};
        ASSERT_EQ(windows::ID3D_AddViewport(*process, dev, viewport), ok);
        const uint32_t desc[5] = {20, 4, 0, 1024, 0};
        cpu().write_linear(desc_at, desc, sizeof desc);
        ASSERT_EQ(windows::ID3D_CreateExecuteBuffer(*process, dev, desc_at, out_slot, 0), ok);
        buffer = cpu().read_linear32(out_slot);
        ASSERT_EQ(windows::ID3EB_Lock(*process, buffer, desc_at), ok);
        host = object<windows::d3_execbuffer_t>(buffer)->block.host;
    }
    // Lays out `count` vertices at offset 0 and the instruction words after
    // them, and gives SetExecuteData the areas (length: the words given,
    // unless `length` says otherwise).
    void fill(const std::vector<std::array<uint32_t, 8>>& list, const std::vector<uint32_t>& words,
              uint32_t vertex_count, uint32_t length = ~0u) {
        uint32_t offset = 0;
        for (const auto& v : list) {
            std::memcpy(host + offset, v.data(), 32);
            offset += 32;
        }
        std::memcpy(host + offset, words.data(), words.size() * 4);
        const uint32_t data[7] = {
            48, 0, vertex_count, offset, length == ~0u ? uint32_t(words.size() * 4) : length, 0, 0};
        cpu().write_linear(desc_at, data, sizeof data);
        ASSERT_EQ(windows::ID3EB_SetExecuteData(*process, buffer, desc_at), ok);
    }
    uint32_t execute(uint32_t flags = 1) {
        return windows::ID3D_Execute(*process, dev, buffer, viewport, flags);
    }
    // RQ_VIEWPORT of the fixture's viewport, which every Execute writes.
    static std::vector<uint32_t> viewport_command() { return {4, 0, 0, 64, 32, word(0.f), word(1.f)}; }
    static uint32_t op(uint32_t opcode, uint32_t size, uint32_t count) {
        return opcode | size << 8 | count << 16;
    }
    uint32_t dev = 0, viewport = 0, buffer = 0;
    uint8_t* host = nullptr;
};

// STATERENDER (ZENABLE 1), two triangles sharing an edge, EXIT: one render
// state, four vertices, two lists of one triangle each, nothing after EXIT.
TEST_F(Direct3DExecute, StateTwoTrianglesSharingAnEdgeAndExit) {
    const auto a = tlvertex(1, 1), b = tlvertex(9, 1), c = tlvertex(1, 9), d = tlvertex(9, 9);
    ASSERT_EQ(process->directx_state->render_queue->state().render_states[7], 0u);
    fill({a, b, c, d},
         {op(8, 8, 1), 7, 1, op(3, 8, 2), 0 | 1 << 16, 2, 2 | 1 << 16, 3, op(11, 0, 0), op(3, 8, 1),
          0 | 1 << 16, 3},
         4);
    ASSERT_EQ(windows::ID3D_BeginScene(*process, dev), ok);
    const uint32_t from = at();
    ASSERT_EQ(execute(), ok);
    const std::vector<uint32_t> words = ring_from(from);
    EXPECT_EQ(words, join({viewport_command(),
                           {rq_render_state | 7 << 8, 1},
                           vertex_command(0, a),
                           vertex_command(1, b),
                           vertex_command(2, c),
                           {rq_triangle_list | indexed | 1 << 16, 0 | 1 << 16, 2},
                           vertex_command(3, d),
                           {rq_triangle_list | indexed | 1 << 16, 2 | 1 << 16, 3}}));
    ASSERT_EQ(windows::ID3D_EndScene(*process, dev), ok);
}

// A triangle naming the vertex at dwVertexCount draws nothing and sends none
// of its vertices; the walk without EXIT ends at dwInstructionLength.
TEST_F(Direct3DExecute, OutOfRangeTrianglesAndTheInstructionLength) {
    const auto a = tlvertex(1, 1), b = tlvertex(9, 1), c = tlvertex(1, 9), d = tlvertex(9, 9);
    fill({a, b, c, d},
         {op(3, 8, 1), 0 | 1 << 16, 3, op(3, 8, 1), 0 | 1 << 16, 2, op(3, 8, 1), 1 | 2 << 16, 0}, 3, 24);
    ASSERT_EQ(windows::ID3D_BeginScene(*process, dev), ok);
    const uint32_t from = at();
    ASSERT_EQ(execute(0), ok);
    EXPECT_EQ(process->directx_state->render_queue->state().render_states[136], 0u);
    EXPECT_EQ(ring_from(from), join({viewport_command(),
                                     {rq_render_state | 136 << 8, 0},
                                     vertex_command(0, a),
                                     vertex_command(1, b),
                                     vertex_command(2, c),
                                     {rq_triangle_list | indexed | 1 << 16, 0 | 1 << 16, 2}}));
    ASSERT_EQ(windows::ID3D_EndScene(*process, dev), ok);
}

// PROCESSVERTICES: a copy onto itself is accepted, anything else stops the
// machine with its flags.
TEST_F(Direct3DExecute, ProcessVerticesCopiesOnly) {
    fill({tlvertex(1, 1)}, {op(9, 16, 1), 2, 0, 1, 0, op(11, 0, 0)}, 1);
    EXPECT_EQ(execute(), ok);
    fill({tlvertex(1, 1)}, {op(9, 16, 1), 0, 0, 1, 0, op(11, 0, 0)}, 1);
    EXPECT_EQ(fatal_of([&] { execute(); }),
              "Execute buffer included PROCESSVERTICES with non-copy operation 0");
    fill({tlvertex(1, 1)}, {op(9, 16, 1), 2, 0 | 1 << 16, 1, 0}, 1);
    EXPECT_EQ(fatal_of([&] { execute(); }),
              "Execute buffer included PROCESSVERTICES with non-copy operation 2");
    struct case_t {
        uint32_t opcode;
        const char* message;
    };
    for (const case_t c :
         {case_t{1, "Execute buffer included POINT"}, case_t{2, "Execute buffer included LINE"},
          case_t{4, "Execute buffer included MATRIXLOAD"},
          case_t{5, "Execute buffer included MATRIXMULTIPLY"},
          case_t{6, "Execute buffer included STATETRANSFORM"},
          case_t{7, "Execute buffer included STATELIGHT"}, case_t{10, "Execute buffer included TEXTURELOAD"},
          case_t{12, "Execute buffer included BRANCHFORWARD"}, case_t{13, "Execute buffer included SPAN"},
          case_t{14, "Execute buffer included SETSTATUS"}}) {
        fill({}, {op(0, 0, 0), op(200, 4, 1), op(c.opcode, 8, 1), 0, 0}, 0);
        EXPECT_EQ(fatal_of([&] { execute(); }), c.message);
    }
}

// STATERENDER TEXTUREHANDLE 0 turns texturing off for the triangles after
// it; a surface's handle turns it on.
TEST_F(Direct3DExecute, TextureHandleZeroTurnsTexturingOff) {
    const uint32_t texture = surface(0x1000, 8, 8);
    const uint32_t handle = windows::com_object_handle(*process, texture);
    ASSERT_EQ(windows::ID3D_BeginScene(*process, dev), ok);
    fill({}, {op(8, 8, 1), 1, handle}, 0);
    ASSERT_EQ(execute(), ok);
    ASSERT_TRUE(process->directx_state->render_queue->current_texture());
    const uint32_t from = at();
    fill({}, {op(8, 8, 1), 1, 0}, 0);
    ASSERT_EQ(execute(), ok);
    EXPECT_FALSE(process->directx_state->render_queue->current_texture());
    EXPECT_EQ(ring_from(from), join({viewport_command(), {rq_texture, 0, 0}}));
    ASSERT_EQ(windows::ID3D_EndScene(*process, dev), ok);
}

// Mend: Execute sets the TLVERTEX format, whatever DrawPrimitive left.
TEST_F(Direct3DExecute, ExecuteReadsItsVerticesAsTLVertices) {
    const uint32_t v = put(0, std::vector<uint32_t>(16, 0));
    ASSERT_EQ(windows::ID3D_BeginScene(*process, dev), ok);
    ASSERT_EQ(windows::ID3D2_DrawPrimitive(*process, dev, 2, 2, v, 2, 0), ok); // LVERTEX
    ASSERT_EQ(process->directx_state->render_queue->state().vertex_format, 0x1E2u);
    const auto a = tlvertex(1, 1), b = tlvertex(9, 1), c = tlvertex(1, 9);
    fill({a, b, c}, {op(3, 8, 1), 0 | 1 << 16, 2}, 3);
    const uint32_t from = at();
    ASSERT_EQ(execute(), ok);
    EXPECT_EQ(process->directx_state->render_queue->state().vertex_format, 0x1C4u);
    EXPECT_EQ(ring_from(from), join({viewport_command(),
                                     {rq_vertex_format | 0x1C4 << 8},
                                     vertex_command(0, a),
                                     vertex_command(1, b),
                                     vertex_command(2, c),
                                     {rq_triangle_list | indexed | 1 << 16, 0 | 1 << 16, 2}}));
    ASSERT_EQ(windows::ID3D_EndScene(*process, dev), ok);
}

// Mend: offsets and counts past the block. Records that run past the
// instruction area end the execution with what was drawn; offsets past the
// block read nothing; vertices whose records would lie past it are out of
// range.
TEST_F(Direct3DExecute, ReadsStayInsideTheBlock) {
    const auto a = tlvertex(1, 1), b = tlvertex(9, 1), c = tlvertex(1, 9);
    ASSERT_EQ(windows::ID3D_BeginScene(*process, dev), ok);
    fill({a, b, c}, {op(3, 8, 0xFFFF), 0 | 1 << 16, 2, 1 | 2 << 16, 0}, 3);
    uint32_t from = at();
    ASSERT_EQ(execute(), ok);
    EXPECT_EQ(ring_from(from), join({viewport_command(),
                                     vertex_command(0, a),
                                     vertex_command(1, b),
                                     vertex_command(2, c),
                                     {rq_triangle_list | indexed | 1 << 16, 0 | 1 << 16, 2},
                                     {rq_triangle_list | indexed | 1 << 16, 1 | 2 << 16, 0}}));
    ASSERT_EQ(windows::ID3D_EndScene(*process, dev), ok);
    for (const std::array<uint32_t, 7> data : {std::array<uint32_t, 7>{48, 0, 3, 0xFFFFFFF0, 0x100, 0, 0},
                                               std::array<uint32_t, 7>{48, 0, 3, 1020, 0xFFFFFFFF, 0, 0},
                                               std::array<uint32_t, 7>{48, 1000, 0xFFFFFFFF, 96, 12, 0, 0}}) {
        ASSERT_EQ(windows::ID3D_BeginScene(*process, dev), ok);
        cpu().write_linear(desc_at, data.data(), 28);
        ASSERT_EQ(windows::ID3EB_SetExecuteData(*process, buffer, desc_at), ok);
        from = at();
        ASSERT_EQ(execute(), ok);
        for (const uint32_t w : ring_from(from))
            EXPECT_NE(w & 0xFF, rq_vertex);
        ASSERT_EQ(windows::ID3D_EndScene(*process, dev), ok);
    }
}

// Unresolvable objects: E_INVALIDARG and nothing else.
TEST_F(Direct3DExecute, UnresolvableObjectsAreRefused) {
    EXPECT_EQ(windows::ID3D_Execute(*process, dev, viewport, viewport, 0), invalid_arg);
    EXPECT_EQ(windows::ID3D_Execute(*process, dev, buffer, buffer, 0), invalid_arg);
    EXPECT_EQ(windows::ID3D_Execute(*process, buffer, buffer, viewport, 0), invalid_arg);
    EXPECT_EQ(windows::ID3D2_DrawPrimitive(*process, buffer, 4, 3, 0, 0, 0), invalid_arg);
    EXPECT_EQ(windows::ID3D7_DrawIndexedPrimitiveVB(*process, dev, 4, buffer, 0, 0, 0, 0, 0), invalid_arg);
}

// --- The walk over bytes alone --------------------------------------------------------------

// A sink that records what the walk hands on; fatal reports throw.
struct recording_sink_t : windows::execute_sink_t {
    std::vector<std::string> events;
    void vertex(uint32_t slot, const uint32_t* record) override {
        events.push_back("v" + std::to_string(slot) + ":" + std::to_string(record[7]));
    }
    void triangle(const std::array<uint16_t, 3>& s) override {
        events.push_back("t" + std::to_string(s[0]) + "," + std::to_string(s[1]) + "," +
                         std::to_string(s[2]));
    }
    void render_state(uint32_t state, uint32_t value) override {
        events.push_back("s" + std::to_string(state) + "=" + std::to_string(value));
    }
    void texture_handle(uint32_t handle) override { events.push_back("h" + std::to_string(handle)); }
    [[noreturn]] void fatal(const std::string& message) override { throw qel::string_exception_t(message); }
};

// The block is exactly as long as its bytes, so that a read past it is a
// fault under the address sanitiser. Unaligned areas, slots of 4,096 and
// beyond handed on each time, states of 153 and above dropped.
TEST(ExecuteBufferWalk, ReadsOnlyInsideAnExactBlock) {
    std::vector<uint8_t> block(3 + 2 * 32 + 7 * 4);
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t v = 100 + k;
        std::memcpy(block.data() + 3 + k * 32 + 28, &v, 4);
    }
    const uint32_t words[7] = {3 | 8 << 8 | 2u << 16,      0 | 1 << 16, 1, 1 | 0 << 16, 0,
                               8 | 8 << 8 | 0xFFFFu << 16, 153};
    std::memcpy(block.data() + 3 + 64, words, sizeof words);
    recording_sink_t sink;
    windows::walk_execute_buffer(block, {48, 3, 2, 3 + 64, 0xFFFFFFFC, 0, 0}, sink);
    EXPECT_EQ(sink.events, (std::vector<std::string>{"v0:100", "v1:101", "t0,1,1", "t1,0,0"}));
    // The vertex area reaching past the block: only what fits is in range.
    sink.events.clear();
    windows::walk_execute_buffer(block, {48, 3 + 32, 2, 3 + 64, 20, 0, 0}, sink);
    EXPECT_TRUE(sink.events.empty());
}

TEST(ExecuteBufferWalk, SlotsPastTheLastAreHandedOnEachTime) {
    std::vector<uint8_t> block(5000 * 32 + 16, 0);
    const uint32_t words[4] = {3 | 8 << 8 | 2u << 16, 4096 | 4096u << 16, 4096, 0};
    std::memcpy(block.data() + 5000 * 32, words, 12);
    recording_sink_t sink;
    windows::walk_execute_buffer(block, {48, 0, 5000, 5000 * 32, 12, 0, 0}, sink);
    EXPECT_EQ(sink.events, (std::vector<std::string>{"v4096:0", "v4096:0", "v4096:0", "t4096,4096,4096"}));
}

} // namespace
