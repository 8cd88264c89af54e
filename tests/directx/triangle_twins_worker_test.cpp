// The flat-colour hand-off reached from the render queue: render states that
// select a specialised Gouraud entry, and a triangle of one colour replayed
// by one and by three workers, draw exactly what the entry's twin draws when
// called directly, the first vertex's diffuse word at every covered pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "tests/directx/render_rig.h"
#include "windows/directx/raster/rasteriser_lookup.h"
#include "windows/directx/raster/render_worker.h"
#include "windows/directx/raster/triangle_specialised.h"

namespace {

using namespace render_rig;

TEST(D3dTriangleTwinsThroughTheQueue, EqualColoursDrawTheTwin) {
    const std::uint32_t word = 0x80FF7F00u;
    const std::array<std::array<std::uint32_t, 8>, 3> v = {tl_vertex(20.5f, 10.25f, 0.25f, 1, word),
                                                           tl_vertex(300.75f, 200.0f, 0.5f, 1, word),
                                                           tl_vertex(40.0f, 400.5f, 0.75f, 1, word)};
    const auto set_states = [](auto&& set) {
        set(7, 1);  // ZENABLE
        set(14, 1); // ZWRITEENABLE
        set(23, 4); // ZFUNC: LESSEQUAL
        set(22, 1); // CULLMODE: NONE
    };

    // The entry the states select, and its twin.
    raster_context_t ctx;
    transform_state_t s;
    s.reset(7);
    std::copy(s.render_states.begin(), s.render_states.end(), ctx.render_states.begin());
    std::copy(s.stage_states.begin(), s.stage_states.end(), ctx.stage_states.begin());
    set_states([&](std::uint32_t n, std::uint32_t value) { ctx.render_states[n] = value; });
    ctx.vertex_format = 0x1C4;
    ctx.target.bits = 32;
    static std::uint8_t z[2];
    ctx.zbuffer.pixels = z;
    install_generic_triangles(ctx.maps);
    install_specialised_triangles(ctx.maps);
    select_rasteriser(ctx, primitive_kind_t::triangle);
    ASSERT_EQ(ctx.slots.triangle, &triangle32_14400073005) << std::hex << ctx.key;

    auto direct = std::make_shared<memory_surface_t>(640, 480, 32, 0);
    auto direct_z = std::make_shared<memory_surface_t>(640, 480, 16, 0xFFFFFFFFu);
    ctx.target = direct->pixels();
    const target_view_t zv = direct_z->pixels();
    ctx.zbuffer = {zv.pixels, zv.pitch, zv.width, zv.height};
    ctx.clip = {0, 0, 640, 480};
    triangle32_14400073005_flat(ctx, v[0].data(), v[1].data(), v[2].data());
    EXPECT_EQ(direct->at(100, 150), word);

    for (const std::int32_t workers : {1, 3}) {
        fake_host_t host;
        auto target = std::make_shared<memory_surface_t>(640, 480, 32, 0);
        auto zbuffer = std::make_shared<memory_surface_t>(640, 480, 16, 0xFFFFFFFFu);
        target->attach(zbuffer);
        {
            render_queue_t q(host, workers, 640, 480, 7);
            q.begin_scene(target, 1);
            q.write_viewport({0, 0, 640, 480, 0, 1});
            q.clear_z(1.0f);
            set_states([&](std::uint32_t n, std::uint32_t value) { q.set_render_state(n, value); });
            q.set_vertex_format(0x1C4);
            for (std::uint32_t i = 0; i < 3; ++i) {
                q.add_vertex(i, v[i].data(), 0);
            }
            q.draw_triangle_list(1, nullptr);
            q.end_batch();
            q.render_thread_wait();
        }
        EXPECT_TRUE(target->image() == direct->image()) << workers << " workers";
        EXPECT_TRUE(target->guards_intact());
        EXPECT_TRUE(zbuffer->guards_intact());
    }
}

} // namespace
