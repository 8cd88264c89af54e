// The reference scene of the software rasteriser, shared by its benchmark,
// its comparison with Mesa and its pixel-agreement test: 640 x 480 with a
// 16-bit z-buffer; a full-screen textured quad; 2,000 textured triangles of
// about 100 pixels (bilinear, perspective, MODULATE, z LESSEQUAL with
// write); 1,000 untextured triangles of one colour each; 500 textured
// SRCALPHA / INVSRCALPHA triangles tested against z but not writing it, the
// last third of them fogged; 200 Gouraud lines; a 256 x 256 ARGB texture;
// w between 1 and 10. Everything comes from one fixed seed through integer
// arithmetic, so the frame is the same on every build.
//
// draw_frame() records one frame through the render queue's writer
// operations (state, vertices, primitives) and waits for the workers.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "render_thread_times.h"
#include "windows/directx/raster/render_queue.h"

namespace reference_scene {

inline constexpr std::uint32_t width = 640, height = 480;
inline constexpr std::uint32_t texture_size = 256;
inline constexpr std::uint32_t background = 0xFF203060u;
inline constexpr std::uint32_t fog_colour = 0x8090A0u;
inline constexpr float fog_start = 2.0f, fog_end = 9.0f;

// CRC-32 of the target's bytes after one frame at 32 and at 16 bits per
// pixel, the same for any count of workers. Reviewed against Mesa's frame
// (the pixel-agreement test); a change of the rasteriser that changes them
// needs its reason reviewed again.
inline constexpr std::uint32_t golden_crc32 = 0x1B84B68Fu, golden_crc16 = 0x05FCE335u;

// One pre-transformed vertex (format 0x1C4): x, y, z, rhw, diffuse
// 0xAARRGGBB, specular, u, v.
struct vertex_t {
    float x, y, z, rhw;
    std::uint32_t diffuse, specular;
    float u, v;
};

struct scene_t {
    std::vector<vertex_t> quad;     // two triangles, listed
    std::vector<vertex_t> textured; // 2,000 triangles, listed
    std::vector<vertex_t> flat;     // 1,000 triangles, listed
    std::vector<vertex_t> blended;  // 500 triangles, listed; fogged from `first_fogged` on
    std::size_t first_fogged = 0;
    std::vector<vertex_t> lines;       // 200 lines, listed
    std::vector<std::uint32_t> texels; // 256 x 256 words 0xAARRGGBB, rows top to bottom
};

// A 64-bit linear congruential generator (Knuth's MMIX constants): the
// same numbers everywhere, unlike the standard distributions.
class random_t {
public:
    explicit random_t(std::uint64_t seed) : state_(seed) {}
    std::uint32_t next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state_ >> 33);
    }
    // Uniform in [lo, hi) on a grid of 2^-16 of the range.
    float uniform(float lo, float hi) {
        return lo + (hi - lo) * static_cast<float>(next() & 0xFFFF) / 65536.0f;
    }
    std::uint32_t below(std::uint32_t n) { return next() % n; }

private:
    std::uint64_t state_;
};

// A smooth texture: slow gradients, so that half a texel or a rounding step
// between two correct filters changes a channel by little.
inline std::vector<std::uint32_t> make_texels() {
    std::vector<std::uint32_t> t(texture_size * texture_size);
    for (std::uint32_t y = 0; y < texture_size; ++y) {
        for (std::uint32_t x = 0; x < texture_size; ++x) {
            // Triangle waves of periods 256 and 128 texels: continuous across
            // the wrap.
            const std::uint32_t tx = x < 128 ? x : 255 - x;                                      // 0..127
            const std::uint32_t ty = y < 128 ? y : 255 - y;                                      // 0..127
            const std::uint32_t txy = ((x + y) & 127) < 64 ? (x + y) & 63 : 63 - ((x + y) & 63); // 0..63
            const std::uint32_t r = 64 + tx;
            const std::uint32_t g = 64 + ty;
            const std::uint32_t b = 96 + 2 * txy;
            const std::uint32_t a = 128 + tx / 2 + ty / 2;
            t[y * texture_size + x] = a << 24 | r << 16 | g << 8 | b;
        }
    }
    return t;
}

// Three vertices around (cx, cy) spanning between 80 and 120 pixels.
inline void small_triangle(random_t& rng, float cx, float cy, float (&x)[3], float (&y)[3]) {
    for (;;) {
        for (int k = 0; k < 3; ++k) {
            x[k] = cx + rng.uniform(-12.0f, 12.0f);
            y[k] = cy + rng.uniform(-12.0f, 12.0f);
        }
        const float area = 0.5f * std::abs((x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]));
        if (area >= 80.0f && area <= 120.0f) {
            return;
        }
    }
}

inline std::uint32_t jitter(random_t& rng, std::uint32_t colour, int amount) {
    std::uint32_t out = colour & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        int c =
            static_cast<int>(colour >> shift & 0xFF) + static_cast<int>(rng.below(2 * amount + 1)) - amount;
        c = c < 0 ? 0 : c > 255 ? 255 : c;
        out |= static_cast<std::uint32_t>(c) << shift;
    }
    return out;
}

inline scene_t make_scene() {
    scene_t s;
    random_t rng(20261216);
    s.texels = make_texels();
    const auto vertex = [](float x, float y, float z, float w, std::uint32_t colour, float u, float v) {
        return vertex_t{x, y, z, 1.0f / w, colour, 0, u, v};
    };
    // The quad: w 10 along the top, 1 along the bottom, as a floor seen
    // from above; the texture repeats twice across and down.
    const vertex_t q[4] = {
        vertex(0, 0, 0.999f, 10, 0xFFFFFFFFu, 0, 0), vertex(640, 0, 0.999f, 10, 0xFFFFFFFFu, 2, 0),
        vertex(640, 480, 0.999f, 1, 0xFFFFFFFFu, 2, 2), vertex(0, 480, 0.999f, 1, 0xFFFFFFFFu, 0, 2)};
    s.quad = {q[0], q[1], q[2], q[0], q[2], q[3]};

    const auto textured_triangle = [&](std::vector<vertex_t>& out, std::uint32_t alpha) {
        const float cx = rng.uniform(12, 628), cy = rng.uniform(12, 468);
        float x[3], y[3];
        small_triangle(rng, cx, cy, x, y);
        const float z = rng.uniform(0.05f, 0.95f);
        const std::uint32_t base = alpha << 24 | (rng.next() & 0xFFFFFF) | 0x404040u;
        const float u0 = rng.uniform(0, 4), v0 = rng.uniform(0, 4);
        for (int k = 0; k < 3; ++k) {
            // Half a texel per pixel: bilinear filtering magnifies.
            out.push_back(vertex(x[k], y[k], z + rng.uniform(-0.02f, 0.02f), rng.uniform(1, 10),
                                 jitter(rng, base, 6), u0 + (x[k] - cx) / 512.0f, v0 + (y[k] - cy) / 512.0f));
        }
    };
    for (int i = 0; i < 2000; ++i) {
        textured_triangle(s.textured, 0xFF);
    }
    for (int i = 0; i < 1000; ++i) {
        const float cx = rng.uniform(12, 628), cy = rng.uniform(12, 468);
        float x[3], y[3];
        small_triangle(rng, cx, cy, x, y);
        const float z = rng.uniform(0.05f, 0.95f);
        const std::uint32_t colour = 0xFF000000u | (rng.next() & 0xFFFFFF);
        for (int k = 0; k < 3; ++k) {
            s.flat.push_back(vertex(x[k], y[k], z, rng.uniform(1, 10), colour, 0, 0));
        }
    }
    for (int i = 0; i < 500; ++i) {
        textured_triangle(s.blended, 0x60 + rng.below(0x80));
    }
    s.first_fogged = 500 - 500 / 3;
    for (int i = 0; i < 200; ++i) {
        const float x0 = rng.uniform(4, 636), y0 = rng.uniform(4, 476);
        const float x1 = rng.uniform(4, 636), y1 = rng.uniform(4, 476);
        const float z = rng.uniform(0.0f, 0.5f);
        s.lines.push_back(vertex(x0, y0, z, rng.uniform(1, 10), 0xFF000000u | rng.next(), 0, 0));
        s.lines.push_back(vertex(x1, y1, z, rng.uniform(1, 10), 0xFF000000u | rng.next(), 0, 0));
    }
    return s;
}

// --- BRANOX's side -----------------------------------------------------------

namespace raster = windows::raster;

// A headless host: the writer's thread waits on a condition variable.
class host_t : public raster::render_host_t {
public:
    windows::thread_t* current_guest_thread() override {
        return reinterpret_cast<windows::thread_t*>(&mutex_);
    }
    void prepare_wait(windows::thread_t*) override {
        const std::lock_guard lock(mutex_);
        result_ = -1;
    }
    void set_wait_result(windows::thread_t*, std::int32_t r) override {
        {
            const std::lock_guard lock(mutex_);
            result_ = r;
        }
        cv_.notify_all();
    }
    void park(windows::thread_t*, const char*) override {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return result_ != -1; });
    }
    void request_reschedule(int) override {}
    [[noreturn]] void fatal_error(const std::string& m) override { throw std::runtime_error(m); }
    void post_feedback(const std::string&) override {}
    void write_output(const std::string&) override {}
    void write_error(const std::string& text) override { errors += text; }
    std::string errors;

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::int32_t result_ = 0;
};

class surface_t : public raster::render_surface_t {
public:
    surface_t(std::uint32_t w, std::uint32_t h, std::uint32_t bits)
        : w_(w), h_(h), bits_(bits), bytes_(std::size_t(w) * h * bits / 8, 0) {}
    raster::target_view_t pixels() const override {
        return {const_cast<std::uint8_t*>(bytes_.data()), std::int32_t(w_ * bits_ / 8), bits_, w_, h_};
    }
    raster::surface_ref_t attached_zbuffer() const override { return zbuffer; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    raster::surface_ref_t zbuffer;

private:
    std::uint32_t w_, h_, bits_;
    std::vector<std::uint8_t> bytes_;
};

class texture_t : public raster::render_surface_t {
public:
    explicit texture_t(std::vector<std::uint32_t> texels) : texels_(std::move(texels)) {}
    raster::target_view_t pixels() const override { return {}; }
    raster::texture_view_t texture() const override {
        return {texels_.data(), texture_size, texture_size, 8};
    }
    bool texture_has_alpha() const override { return true; }

private:
    std::vector<std::uint32_t> texels_;
};

// A target of `bits` per pixel with its z-buffer, the texture and a queue
// of `workers` render workers on a version-7 device.
class renderer_t {
public:
    renderer_t(const scene_t& scene, std::uint32_t bits, std::int32_t workers)
        : scene_(scene), target_(std::make_shared<surface_t>(width, height, bits)),
          texture_(std::make_shared<texture_t>(scene.texels)), queue_(host_, workers, width, height, 7) {
        target_->zbuffer = std::make_shared<surface_t>(width, height, 16);
    }

    void draw_frame() {
        raster::render_queue_t& q = queue_;
        q.render_thread_wait();
        phases.begin();
        q.begin_scene(target_, ++number_);
        q.write_viewport({0, 0, width, height, 0.0f, 1.0f});
        q.set_render_state(raster::render_state::z_enable, 1);
        q.set_render_state(raster::render_state::z_func, 4); // LESSEQUAL
        q.set_render_state(raster::render_state::z_write_enable, 1);
        q.set_render_state(raster::render_state::cull_mode, 1); // none
        q.set_render_state(raster::render_state::dither_enable, 1);
        q.set_render_state(raster::render_state::alpha_blend_enable, 0);
        q.set_render_state(raster::render_state::fog_enable, 0);
        q.set_render_state(raster::render_state::fog_colour, fog_colour);
        q.set_render_state(raster::render_state::fog_table_start, std::bit_cast<std::uint32_t>(fog_start));
        q.set_render_state(raster::render_state::fog_table_end, std::bit_cast<std::uint32_t>(fog_end));
        q.set_stage_state(0, raster::stage_state::colour_op, 4); // MODULATE texture, current
        q.set_stage_state(0, raster::stage_state::alpha_op, 4);
        q.set_stage_state(0, raster::stage_state::mag_filter, 2); // linear
        q.set_stage_state(0, raster::stage_state::min_filter, 2);
        q.set_vertex_format(0x1C4);
        q.clear_target(background);
        q.clear_z(1.0f);

        q.set_texture(texture_);
        triangles(scene_.quad, 0, scene_.quad.size());
        triangles(scene_.textured, 0, scene_.textured.size());
        q.set_texture(nullptr);
        triangles(scene_.flat, 0, scene_.flat.size());
        q.set_texture(texture_);
        q.set_render_state(raster::render_state::z_write_enable, 0);
        q.set_render_state(raster::render_state::alpha_blend_enable, 1);
        q.set_render_state(raster::render_state::source_blend, 5); // SRCALPHA
        q.set_render_state(raster::render_state::dest_blend, 6);   // INVSRCALPHA
        triangles(scene_.blended, 0, 3 * scene_.first_fogged);
        q.set_render_state(raster::render_state::fog_enable, 1);
        triangles(scene_.blended, 3 * scene_.first_fogged, scene_.blended.size());
        q.set_render_state(raster::render_state::fog_enable, 0);
        q.set_render_state(raster::render_state::alpha_blend_enable, 0);
        q.set_render_state(raster::render_state::z_write_enable, 1);
        q.set_texture(nullptr);
        for (std::size_t i = 0; i < scene_.lines.size(); i += 2) {
            add(0, scene_.lines[i]);
            add(1, scene_.lines[i + 1]);
            q.draw_line_list(1, nullptr);
        }
        q.end_batch();
        phases.queued_done();
        q.render_thread_wait();
        phases.joined();
    }

    const std::vector<std::uint8_t>& target_bytes() const { return target_->bytes(); }
    const std::vector<std::uint8_t>& depth_bytes() const {
        return static_cast<const surface_t&>(*target_->zbuffer).bytes();
    }
    std::string errors() const { return host_.errors; }
    raster::render_queue_t& queue() { return queue_; }

    // The writer's wall time per phase, summed over the frames drawn.
    render_bench::frame_phases_t phases;

private:
    void add(std::uint32_t slot, const vertex_t& v) {
        static_assert(sizeof(vertex_t) == 32);
        std::uint32_t words[8];
        std::memcpy(words, &v, 32);
        queue_.add_vertex(slot, words, 0);
    }
    // Triangles of `list` from vertex `begin` to `end`, 1,365 at a time
    // (the vertex slots hold 4,096).
    void triangles(const std::vector<vertex_t>& list, std::size_t begin, std::size_t end) {
        constexpr std::size_t batch = 3 * 1365;
        for (std::size_t at = begin; at < end; at += batch) {
            const std::size_t n = std::min(batch, end - at);
            for (std::size_t k = 0; k < n; ++k) {
                add(static_cast<std::uint32_t>(k), list[at + k]);
            }
            queue_.draw_triangle_list(static_cast<std::uint32_t>(n / 3), nullptr);
        }
    }

    const scene_t& scene_;
    host_t host_;
    std::shared_ptr<surface_t> target_;
    std::shared_ptr<texture_t> texture_;
    raster::render_queue_t queue_;
    std::uint32_t number_ = 0;
};

} // namespace reference_scene
