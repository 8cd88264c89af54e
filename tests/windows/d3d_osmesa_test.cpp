// The screen-space scene of the Direct3D scene programs drawn twice: by our
// front end and render workers into a 640 x 480 x 32 target with a 16-bit
// z-buffer (DrawPrimitive: the textured quad as a fan, the Gouraud triangle
// as a list), and by Mesa's software renderer (OSMesa, llvmpipe) as the
// independent reference. Direct3D samples pixel centres at whole
// coordinates and OpenGL at half ones, so the reference is drawn half a
// pixel to the right and down; both point-sample the texel the coordinate
// falls in. Edges (of the primitives, the z-buffer's
// intersection and the checks) may fall on either side of a pixel in two
// correct rasterisers, so pixels next to a change in the reference are left
// out; of the rest, 99% must agree within 4 in every channel.
//
// Built with the reference where OSMesa is installed (libosmesa6-dev, MIT,
// test-only); without it the configuration stops, unless told to go without
// outside references, and the test then fails under CI or skips.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/outside_references.h"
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

#ifdef BRANOX_HAVE_OSMESA
#include <GL/gl.h>
#include <GL/osmesa.h>
#endif

namespace {

using windows::dd_surface_t;
using windows::live_handle_t;

constexpr uint32_t width = 640, height = 480;
constexpr uint32_t out_slot = 0x402200;
constexpr uint32_t desc_at = 0x402400;

struct vertex_t {
    float x, y, z;
    uint32_t colour; // ARGB
    float u, v;
};
// The quad in fan order, then the triangle: as d3d_scene.h.
constexpr vertex_t quad[4] = {{120, 80, 0.2f, 0xFFFFFFFF, 0, 0},
                              {520, 80, 0.8f, 0xFFFFFFFF, 1, 0},
                              {520, 400, 0.8f, 0xFFFFFFFF, 1, 1},
                              {120, 400, 0.2f, 0xFFFFFFFF, 0, 1}};
constexpr vertex_t triangle[3] = {
    {320, 40, 0.5f, 0xFFFF0000, 0, 0}, {600, 440, 0.5f, 0xFF00FF00, 0, 0}, {40, 440, 0.5f, 0xFF0000FF, 0, 0}};
constexpr uint32_t background = 0x203060;
constexpr uint32_t check_a = 0xF0E020, check_b = 0x206010;

uint32_t check(uint32_t x, uint32_t y) {
    return ((x >> 3) ^ (y >> 3)) & 1 ? check_b : check_a;
}

class Direct3DReference : public desktop_test::desktop_rig_t {
protected:
    void SetUp() override {
        desktop_rig_t::SetUp();
        if (HasFatalFailure()) return;
        windows::bind_all_export_handlers();
        windows::build_com_stubs(*process);
        machine->display_mode = {640, 480, 32, 60};
        machine->render_threads = 2;
        const live_handle_t<windows::directdraw_t> made = windows::make_directdraw(machine->handles);
        dd = windows::create_com_interface(*process, 0, "IDirectDraw", made.handle, 1);
        scratch = windows::guest_block_t(*process, 0x1000);
    }
    void TearDown() override {
        if (process->directx_state->render_queue) process->directx_state->render_queue->shutdown();
        process->directx_state->render_queue.reset();
        scratch = windows::guest_block_t();
        desktop_rig_t::TearDown();
    }
    uint32_t surface(uint32_t caps, uint32_t w, uint32_t h, uint32_t bits, uint32_t pf_flags) {
        uint8_t d[124] = {};
        auto put = [&d](uint32_t offset, uint32_t v) { std::memcpy(d + offset, &v, 4); };
        put(0, 108), put(4, 7 | 0x1000), put(8, h), put(12, w), put(72, 32), put(76, pf_flags), put(84, bits);
        if (pf_flags == 0x40) put(88, 0xFF0000), put(92, 0xFF00), put(96, 0xFF);
        put(104, caps);
        cpu().write_linear(desc_at, d, sizeof d);
        EXPECT_EQ(windows::IDD_CreateSurface(*process, dd, desc_at, out_slot, 0), 0u);
        return cpu().read_linear32(out_slot);
    }
    template <class T>
    live_handle_t<T> object(uint32_t p) {
        return windows::resolve_com<T>(*process, p);
    }
    uint32_t put_vertices(uint32_t offset, const vertex_t* list, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            const vertex_t& v = list[i];
            const uint32_t words[8] = {std::bit_cast<uint32_t>(v.x),
                                       std::bit_cast<uint32_t>(v.y),
                                       std::bit_cast<uint32_t>(v.z),
                                       std::bit_cast<uint32_t>(1.0f),
                                       v.colour,
                                       0,
                                       std::bit_cast<uint32_t>(v.u),
                                       std::bit_cast<uint32_t>(v.v)};
            std::memcpy(scratch.host + offset + 32 * i, words, 32);
        }
        return scratch.address + offset;
    }

    // Our frame, as 0xRRGGBB per pixel, rows top to bottom.
    std::vector<uint32_t> draw_ours() {
        const uint32_t target = surface(0x2000 | 0x40, width, height, 32, 0x40);
        const uint32_t z = surface(0x20000, width, height, 16, 0x400);
        object<dd_surface_t>(target)->set_zbuffer(z, object<dd_surface_t>(z));
        const uint32_t texture = surface(0x1000, 64, 64, 32, 0x40);
        {
            const windows::dd_pixels_t t = object<dd_surface_t>(texture)->view();
            for (uint32_t y = 0; y < 64; ++y)
                for (uint32_t x = 0; x < 64; ++x) {
                    const uint32_t c = check(x, y);
                    std::memcpy(t.pixels + size_t(y) * t.pitch + 4 * x, &c, 4);
                }
            object<dd_surface_t>(texture)->texture_stale = 1;
        }
        EXPECT_EQ(windows::publish_new_com_object(*process, out_slot, windows::make_direct3d(*process, 3),
                                                  "IDirect3D3", 3),
                  0u);
        const uint32_t d3d = cpu().read_linear32(out_slot);
        EXPECT_EQ(windows::ID33_CreateDevice(*process, d3d, 0, target, out_slot, 0), 0u);
        const uint32_t dev = cpu().read_linear32(out_slot);
        if (!process->directx_state->render_queue) return {};
        process->directx_state->render_queue->write_viewport({0, 0, width, height, 0.f, 1.f});
        const uint32_t q = put_vertices(0, quad, 4), t = put_vertices(0x200, triangle, 3);
        EXPECT_EQ(windows::ID3D2_SetRenderState(*process, dev, 7, 1), 0u); // ZENABLE
        EXPECT_EQ(windows::ID3D_BeginScene(*process, dev), 0u);
        EXPECT_EQ(windows::ID3D7_Clear(*process, dev, 0, 0, 3, background, std::bit_cast<uint32_t>(1.0f), 0),
                  0u);
        EXPECT_EQ(windows::ID3D3_SetTexture(*process, dev, 0, texture), 0u);
        EXPECT_EQ(windows::ID3D2_DrawPrimitive(*process, dev, 6, 0x1C4, q, 4, 0), 0u);
        EXPECT_EQ(windows::ID3D3_SetTexture(*process, dev, 0, 0), 0u);
        EXPECT_EQ(windows::ID3D2_DrawPrimitive(*process, dev, 4, 0x1C4, t, 3, 0), 0u);
        EXPECT_EQ(windows::ID3D_EndScene(*process, dev), 0u);
        while (process->directx_state->render_queue->busy())
            std::this_thread::yield();
        const windows::dd_pixels_t p = object<dd_surface_t>(target)->view();
        std::vector<uint32_t> out(size_t(width) * height);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                uint32_t c;
                std::memcpy(&c, p.pixels + size_t(y) * p.pitch + 4 * x, 4);
                out[size_t(y) * width + x] = c & 0xFFFFFF;
            }
        return out;
    }

    uint32_t dd = 0;
    windows::guest_block_t scratch;
};

#ifdef BRANOX_HAVE_OSMESA

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Mesa keeps a few allocations of its own for the life of the process; they
// are not this program's leaks.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libOSMesa.so\n";
}
#endif
#endif

// The reference frame, as 0xRRGGBB per pixel, rows top to bottom.
std::vector<uint32_t> draw_reference() {
    OSMesaContext context = OSMesaCreateContextExt(OSMESA_RGBA, 16, 0, 0, nullptr);
    if (!context) return {};
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    if (!OSMesaMakeCurrent(context, rgba.data(), GL_UNSIGNED_BYTE, width, height)) {
        OSMesaDestroyContext(context);
        return {};
    }
    OSMesaPixelStore(OSMESA_Y_UP, 0);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // x and y in pixels from the top left, z 0 to 1 as the depth range.
    glOrtho(0, width, height, 0, 0, -1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.5f, 0.5f, 0);
    // Point sampling takes the texel the coordinate falls in, floor(u x W),
    // in both: no shift of the texture coordinates.
    glClearColor(float(background >> 16) / 255, float((background >> 8) & 0xFF) / 255,
                 float(background & 0xFF) / 255, 1);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glShadeModel(GL_SMOOTH);
    std::vector<uint8_t> texels(64 * 64 * 3);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const uint32_t c = check(x, y);
            uint8_t* t = &texels[(y * 64 + x) * 3];
            t[0] = uint8_t(c >> 16), t[1] = uint8_t(c >> 8), t[2] = uint8_t(c);
        }
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 64, 64, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    auto emit = [](const vertex_t& v) {
        glColor4ub(uint8_t(v.colour >> 16), uint8_t(v.colour >> 8), uint8_t(v.colour),
                   uint8_t(v.colour >> 24));
        glTexCoord2f(v.u, v.v);
        glVertex3f(v.x, v.y, v.z);
    };
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_TRIANGLE_FAN);
    for (const vertex_t& v : quad)
        emit(v);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glBegin(GL_TRIANGLES);
    for (const vertex_t& v : triangle)
        emit(v);
    glEnd();
    glFinish();
    std::vector<uint32_t> out(size_t(width) * height);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint32_t(rgba[4 * i]) << 16 | uint32_t(rgba[4 * i + 1]) << 8 | rgba[4 * i + 2];
    glDeleteTextures(1, &name);
    OSMesaDestroyContext(context);
    return out;
}

int channel_difference(uint32_t a, uint32_t b) {
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
        most = d > most ? d : most;
    }
    return most;
}

TEST_F(Direct3DReference, TheSceneAgreesWithMesasSoftwareRenderer) {
    // The software renderer, whatever the host's drivers.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    const std::vector<uint32_t> reference = draw_reference();
    ASSERT_FALSE(reference.empty()) << "OSMesa made no context";
    const std::vector<uint32_t> ours = draw_ours();
    ASSERT_EQ(ours.size(), reference.size());
    size_t compared = 0, agreeing = 0;
    for (uint32_t y = 1; y + 1 < height; ++y)
        for (uint32_t x = 1; x + 1 < width; ++x) {
            const uint32_t r = reference[size_t(y) * width + x];
            bool edge = false;
            for (int dy = -1; dy <= 1 && !edge; ++dy)
                for (int dx = -1; dx <= 1 && !edge; ++dx)
                    edge = channel_difference(r, reference[size_t(y + dy) * width + x + dx]) > 8;
            if (edge) continue;
            ++compared;
            agreeing += channel_difference(r, ours[size_t(y) * width + x]) <= 4;
        }
    // Most of the frame is interior: the comparison cannot pass by leaving
    // everything out.
    EXPECT_GT(compared, size_t(width) * height * 9 / 10);
    EXPECT_GE(agreeing * 100, compared * 99) << agreeing << " of " << compared;
}

#else

TEST_F(Direct3DReference, TheSceneAgreesWithMesasSoftwareRenderer) {
    BRANOX_MISSING_REFERENCE("built without OSMesa (Debian package libosmesa6-dev)");
}

#endif

} // namespace
