// The command ring as the writer operations leave it: header words and
// payloads checked against the command format, the state mirror, the scene
// offsets, the limits and the missing-rasteriser report.
#include <gtest/gtest.h>

#include <vector>

#include "tests/directx/render_rig.h"
#include "windows/directx/raster/render_worker.h"

namespace {

using namespace render_rig;

constexpr std::uint32_t block_words = 1 + 2 + 2 + 1 + transform_state_words;

class RenderQueueTest : public ::testing::Test {
protected:
    fake_host_t host;
    std::unique_ptr<render_queue_t> queue = std::make_unique<render_queue_t>(host, 1, 64, 48, 7);
    std::shared_ptr<memory_surface_t> target = std::make_shared<memory_surface_t>(64, 48, 32);

    // Words after the begin-scene command and the forced vertex format.
    std::vector<std::uint32_t> scene_words() {
        const auto w = queue->words();
        return {w.begin() + block_words + 1, w.end()};
    }
    void begin(std::uint32_t scene = 1) {
        queue->render_thread_wait();
        queue->begin_scene(target, scene);
    }
};

// The words after a primitive command's header: the slot pairs of an
// indexed one (the second half of an odd last pair 0), none otherwise.
std::uint32_t primitive_payload_words(std::uint32_t header) {
    if ((header & indexed_bit) == 0) {
        return 0;
    }
    const std::uint32_t n = header >> 16;
    switch (header & 0xFF) {
    case RQ_POINTS: return (n + 1) / 2;
    case RQ_LINE_LIST: return n;
    case RQ_LINE_STRIP: return (n + 2) / 2;                  // n + 1 slots
    case RQ_TRIANGLE_LIST: return 3 * (n / 2) + 2 * (n % 2); // two triangles in three words
    case RQ_TRIANGLE_FAN: return 1 + (n + 1) / 2; // the centre and the first rim slot, then the rim
    default: return 0;
    }
}

TEST_F(RenderQueueTest, BeginSceneCarriesTheStateBlockAndTheFormat) {
    queue->set_render_state(22, 1); // outside a scene: mirror only
    EXPECT_EQ(queue->write_offset(), 0u);
    begin();
    const auto w = queue->words();
    ASSERT_EQ(w.size(), block_words + 1);
    EXPECT_EQ(w[0], RQ_BEGIN_SCENE);
    EXPECT_EQ(w[5], 0u); // the reserved word
    transform_state_t block;
    std::memcpy(&block, &w[6], sizeof block);
    EXPECT_EQ(block.render_states[22], 1u);
    EXPECT_EQ(block.viewport_width, 64u);
    EXPECT_EQ(block.viewport_height, 48u);
    EXPECT_EQ(w[block_words], RQ_VERTEX_FORMAT | 0x1C4u << 8);
    queue->end_batch();
    EXPECT_FALSE(queue->scene_open());
    // A second scene starts at offset 0 with a complete block again.
    begin(2);
    EXPECT_EQ(queue->write_offset(), (block_words + 1) * 4);
    EXPECT_EQ(queue->words()[0], RQ_BEGIN_SCENE);
}

TEST_F(RenderQueueTest, StateWritersWriteOnlyChanges) {
    begin();
    queue->set_render_state(22, 3); // the default
    queue->set_stage_state(0, 1, 4);
    EXPECT_TRUE(scene_words().empty());
    queue->set_render_state(22, 1);
    queue->set_render_state(22, 1);
    queue->set_stage_state(0, 13, 3);
    queue->set_render_state(3, 3); // TEXTUREADDRESS: U and V
    const std::vector<std::uint32_t> expected = {RQ_RENDER_STATE | 22u << 8, 1,    RQ_STAGE_STATE | 13u << 16, 3,
                                                 RQ_RENDER_STATE | 44u << 8, 3,    RQ_RENDER_STATE | 45u << 8, 3};
    EXPECT_EQ(scene_words(), expected);
    EXPECT_EQ(queue->state().render_states[3], 1u); // state 3 itself is never written
}

TEST_F(RenderQueueTest, ObjectSpaceFormatsAreSentAsScreenSpace) {
    begin();
    queue->set_vertex_format(0x152); // XYZ, normal, diffuse, one pair
    queue->set_vertex_format(0x152);
    const std::vector<std::uint32_t> expected = {RQ_VERTEX_FORMAT | ((0x152u & ~0x3Au) | 4) << 8};
    EXPECT_EQ(scene_words(), expected);
    EXPECT_EQ(queue->state().vertex_format, 0x152u);
    EXPECT_EQ(queue->state().vertex_size, 9u);
}

TEST_F(RenderQueueTest, IndexedTriangleListAndFanPayloads) {
    begin();
    const std::uint16_t tris[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    queue->draw_triangle_list(3, tris);
    const std::uint16_t fan[] = {0, 1, 2, 3, 4};
    queue->draw_triangle_fan(3, fan);
    const std::vector<std::uint32_t> expected = {
        RQ_TRIANGLE_LIST | indexed_bit | 3u << 16, 0x10000, 0x50002, 0x40003, 0x70006, 0x8,
        RQ_TRIANGLE_FAN | indexed_bit | 3u << 16,  0x10000, 0x30002, 0x4};
    EXPECT_EQ(scene_words(), expected);
}

TEST_F(RenderQueueTest, PointsStripsAndLinePayloads) {
    begin();
    const std::uint16_t s[] = {5, 6, 7};
    queue->draw_points(3, s);
    queue->draw_line_strip(2, s);
    queue->draw_line_list(1, s);
    queue->draw_triangle_list(2, nullptr);
    const std::vector<std::uint32_t> expected = {
        RQ_POINTS | indexed_bit | 3u << 16,     0x60005, 0x7,
        RQ_LINE_STRIP | indexed_bit | 2u << 16, 0x60005, 0x7,
        RQ_LINE_LIST | indexed_bit | 1u << 16,  0x60005, RQ_TRIANGLE_LIST | 2u << 16};
    EXPECT_EQ(scene_words(), expected);
}

// The layout of primitive commands: the lengths of their slot payloads,
// counted by hand from the pair layout, and the writer's commands walked
// header to header with them.
TEST_F(RenderQueueTest, PrimitivePayloadLengths) {
    const auto words = [](render_opcode_t op, std::uint32_t n, bool indexed) {
        return primitive_payload_words(op | (indexed ? indexed_bit : 0) | n << 16);
    };
    EXPECT_EQ(words(RQ_TRIANGLE_LIST, 3, true), 5u); // (0,1) (2,5) (3,4) (6,7) (8,-)
    EXPECT_EQ(words(RQ_TRIANGLE_LIST, 2, true), 3u);
    EXPECT_EQ(words(RQ_TRIANGLE_LIST, 1, true), 2u);
    EXPECT_EQ(words(RQ_TRIANGLE_FAN, 3, true), 3u); // (c,r0) (r1,r2) (r3,-)
    EXPECT_EQ(words(RQ_TRIANGLE_FAN, 4, true), 3u);
    EXPECT_EQ(words(RQ_POINTS, 3, true), 2u);
    EXPECT_EQ(words(RQ_POINTS, 4, true), 2u);
    EXPECT_EQ(words(RQ_LINE_STRIP, 2, true), 2u); // three slots
    EXPECT_EQ(words(RQ_LINE_STRIP, 3, true), 2u);
    EXPECT_EQ(words(RQ_LINE_LIST, 3, true), 3u);
    EXPECT_EQ(words(RQ_TRIANGLE_LIST, 1365, false), 0u);
    EXPECT_EQ(words(RQ_POINTS, 7, false), 0u);

    begin();
    const std::uint16_t slots[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (std::uint32_t n = 1; n <= 5; ++n) {
        queue->draw_points(n, slots);
        queue->draw_line_list(n, slots);
        queue->draw_line_strip(n, slots);
        queue->draw_triangle_list(n, slots);
        queue->draw_triangle_fan(n, slots);
        queue->draw_triangle_list(n, nullptr);
    }
    const auto w = scene_words();
    std::size_t at = 0, commands = 0;
    while (at < w.size()) {
        at += 1 + primitive_payload_words(w[at]);
        ++commands;
    }
    EXPECT_EQ(at, w.size());
    EXPECT_EQ(commands, 30u);
}

TEST_F(RenderQueueTest, EmptyPrimitivesAndWritesOutsideAScene) {
    const std::uint16_t s[] = {0, 1, 2};
    queue->draw_triangle_list(1, s); // no scene
    const auto vertex = tl_vertex(1, 1, 0, 1, 0);
    queue->add_vertex(0, vertex.data(), 0);
    EXPECT_EQ(queue->write_offset(), 0u);
    begin();
    queue->draw_line_strip(0, s);
    queue->draw_triangle_fan(0, s);
    EXPECT_TRUE(scene_words().empty());
}

TEST_F(RenderQueueTest, VertexRecordIsSnapped) {
    begin();
    const auto v = tl_vertex(10.001953125f, 10.001f, 0.5f, 1, 0xFF00FF00u);
    queue->add_vertex(7, v.data(), 0x21);
    const auto w = scene_words();
    ASSERT_EQ(w.size(), 9u);
    EXPECT_EQ(w[0], RQ_VERTEX | 0x21u << 8 | 7u << 16);
    EXPECT_EQ(w[1], fw(10.00390625f));
    EXPECT_EQ(w[2], fw(10.0f));
    EXPECT_EQ(w[5], 0xFF00FF00u);
}

// Before any viewport is set, the viewport is the whole 64 x 48 target with
// depths 0 to 1, its matrix included: pre-transformed vertices get their
// clip codes against the target's edges.
TEST_F(RenderQueueTest, InitialViewportIsTheWholeTarget) {
    begin();
    transform_state_t block;
    std::memcpy(&block, &queue->words()[6], sizeof block);
    EXPECT_EQ(block.viewport_matrix[0], 32.0f);
    EXPECT_EQ(block.viewport_matrix[5], -24.0f);
    EXPECT_EQ(block.viewport_matrix[10], 1.0f);
    EXPECT_EQ(block.viewport_matrix[12], 32.0f);
    EXPECT_EQ(block.viewport_matrix[13], 24.0f);
    EXPECT_EQ(block.max_z, 1.0f);
    struct {
        float x, y, z;
        std::uint8_t code;
    } const cases[] = {
        {10, 10, 0.5f, 0},
        {0, 0, 0, 0},
        {64, 48, 1, 0},
        {70, 10, 0.5f, clip_code::right},
        {-1, 10, 0.5f, clip_code::left},
        {10, -1, 0.5f, clip_code::top},
        {10, 50, 0.5f, clip_code::bottom},
        {10, 10, 1.5f, clip_code::far},
    };
    for (const auto& c : cases) {
        queue->end_batch();
        begin();
        const auto v = tl_vertex(c.x, c.y, c.z, 1, 0xFFFFFFFFu);
        queue->add_vertex(0, v.data(), clip_code::compute);
        const auto w = scene_words();
        ASSERT_FALSE(w.empty());
        EXPECT_EQ(w[0] >> 8 & 0xFF, c.code) << c.x << ", " << c.y << ", " << c.z;
    }
}

TEST_F(RenderQueueTest, LongIndexedPrimitivesAreSplit) {
    begin();
    const std::uint32_t n = 70000;
    std::vector<std::uint16_t> slots(3 * n + 2);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        slots[i] = static_cast<std::uint16_t>(i % 4096);
    }
    queue->draw_triangle_list(n, slots.data());
    auto w = scene_words();
    ASSERT_EQ(w[0], RQ_TRIANGLE_LIST | indexed_bit | 0xFFFFu << 16);
    const std::size_t second = 1 + 3 * (0xFFFF / 2) + 2;
    ASSERT_LT(second, w.size());
    EXPECT_EQ(w[second], RQ_TRIANGLE_LIST | indexed_bit | (n - 0xFFFF) << 16);
    // The second command starts at triangle 65,535: slots 196,605 on.
    EXPECT_EQ(w[second + 1], (196605u % 4096) | ((196606u % 4096) << 16));

    queue->end_batch();
    begin(2);
    queue->draw_triangle_fan(n, slots.data());
    w = scene_words();
    ASSERT_EQ(w[0], RQ_TRIANGLE_FAN | indexed_bit | 0xFFFFu << 16);
    const std::size_t fan_second = 1 + 1 + (0xFFFF + 1) / 2;
    EXPECT_EQ(w[fan_second], RQ_TRIANGLE_FAN | indexed_bit | (n - 0xFFFF) << 16);
    // The centre again, then the rim from where the first command ended.
    EXPECT_EQ(w[fan_second + 1], 0u | (65536u % 4096) << 16);

    queue->end_batch();
    begin(3);
    queue->draw_triangle_list(100000, nullptr); // only slots below 4,096 exist
    EXPECT_EQ(scene_words()[0], RQ_TRIANGLE_LIST | 1365u << 16);
}

TEST_F(RenderQueueTest, FatalStops) {
    begin();
    const auto v = tl_vertex(0, 0, 0, 1, 0);
    EXPECT_THROW(
        {
            try {
                queue->add_vertex(4096, v.data(), 0);
            } catch (const fatal_stop_t& e) {
                EXPECT_STREQ(e.what(), "add_vertex called with index 4096");
                throw;
            }
        },
        fatal_stop_t);
    EXPECT_THROW(
        {
            try {
                for (int i = 0; i < 300000; ++i) {
                    queue->add_vertex(i % 4096, v.data(), 0);
                }
            } catch (const fatal_stop_t& e) {
                EXPECT_STREQ(e.what(), "Out of render queue space");
                throw;
            }
        },
        fatal_stop_t);
    EXPECT_LE(queue->write_offset(), render_ring_bytes);
    // The fixture's queue shuts down mid-scene after the stop.
}

TEST_F(RenderQueueTest, MissingRasterisersReportedEvery256thSceneOnce) {
    queue->worker(0).record_missing_key(0x1c4000700a3ull, 2);
    begin(255);
    queue->end_batch();
    EXPECT_TRUE(host.feedback.empty());
    begin(256);
    queue->end_batch();
    ASSERT_EQ(host.feedback.size(), 1u);
    EXPECT_EQ(host.feedback[0], "Missing rasterizers: TRIANGLE16:1c4000700a3;");
    EXPECT_EQ(host.output, "Missing rasterizers: TRIANGLE16:1c4000700a3;\n");
    EXPECT_EQ(host.errors, "Missing rasterizers: TRIANGLE16:1c4000700a3;\n");
    begin(512);
    queue->end_batch();
    EXPECT_EQ(host.feedback.size(), 1u);
}

TEST(RenderQueueWorkers, CountIsClamped) {
    EXPECT_EQ(render_queue_t::clamp_worker_count(0), 1u);
    EXPECT_EQ(render_queue_t::clamp_worker_count(3), 3u);
    EXPECT_EQ(render_queue_t::clamp_worker_count(8), 7u);
    EXPECT_EQ(render_queue_t::clamp_worker_count(-2), 7u);
}

} // namespace
