#include "windows/directx/raster/render_queue.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <emmintrin.h>
#include <thread>

#include "windows/directx/raster/rasteriser_lookup.h"
#include "windows/directx/raster/render_worker.h"

namespace windows::raster {

namespace {

// The workers read every line of the ring in the last scene, so the lines
// the writer fills next are held by their caches; a store to such a line
// stalls until the other copies are gone. Asking for the line in the
// writer's ownership a kilobyte (some thirty vertex records) ahead overlaps
// that hand-over with the writing. A hint only: it never faults, and
// processors without the instruction treat it as a no-op.
constexpr std::uint32_t claim_distance_bytes = 1024;

inline void claim_ahead(const std::uint32_t* ring, std::uint32_t offset) {
#if defined(__x86_64__) || defined(__i386__)
    if (offset < render_ring_bytes - claim_distance_bytes) {
        asm volatile("prefetchw %0" : : "m"(ring[(offset + claim_distance_bytes) / 4]));
    }
#endif
}

} // namespace

void render_host_t::write_output(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

void render_host_t::write_error(const std::string& text) {
    std::fputs(text.c_str(), stderr);
}

std::uint32_t render_queue_t::clamp_worker_count(std::int32_t setting) {
    if (setting == 0) {
        return 1;
    }
    if (setting < 0 || setting > static_cast<std::int32_t>(max_render_workers)) {
        return max_render_workers;
    }
    return static_cast<std::uint32_t>(setting);
}

render_queue_t::render_queue_t(render_host_t& host, std::int32_t worker_setting, std::uint32_t width,
                               std::uint32_t height, std::uint32_t version)
    : host_(host), version_(version), ring_(new std::uint32_t[render_ring_bytes / 4]()) {
    state_.reset(version);
    // The whole target with depths 0 to 1, matrix included: a program that
    // draws pre-transformed vertices before it sets a viewport has its clip
    // codes worked out against the target, not against the identity's
    // two-pixel square.
    state_.set_viewport(0, 0, width, height, 0.0f, 1.0f);
    const std::uint32_t count = clamp_worker_count(worker_setting);
    try {
        for (std::uint32_t i = 0; i < count; ++i) {
            workers_[i] = std::make_unique<render_worker_t>(*this, version, i, count);
            worker_count_.store(i + 1);
        }
    } catch (...) {
        shutdown(); // the workers already started end before their objects go
        throw;
    }
}

render_queue_t::~render_queue_t() {
    shutdown();
}

std::uint32_t* render_queue_t::reserve(std::uint32_t words) {
    if (std::uint64_t{write_offset_} + std::uint64_t{words} * 4 > render_ring_bytes) {
        host_.fatal_error("Out of render queue space");
    }
    std::uint32_t* at = ring_.get() + write_offset_ / 4;
    write_offset_ += words * 4;
    return at;
}

void render_queue_t::write_pointer(std::uint32_t*& at, const void* pointer) {
    const auto value = reinterpret_cast<std::uintptr_t>(pointer);
    *at++ = static_cast<std::uint32_t>(value);
    *at++ = static_cast<std::uint32_t>(std::uint64_t{value} >> 32);
}

// --- waiting ---------------------------------------------------------------

std::uint32_t render_queue_t::busy_workers() const {
    std::uint32_t busy = 0;
    for (const auto& w : live_workers()) {
        if (w->finished.load()) {
            continue; // a worker that has stopped reads nothing more
        }
        if (!w->idle.load() || w->published.load() != w->read.load()) {
            ++busy;
        }
    }
    return busy;
}

bool render_queue_t::watch_until_idle(std::chrono::microseconds longest) const {
    const auto give_up = std::chrono::steady_clock::now() + longest;
    for (std::uint32_t k = 1;; ++k) {
        if (all_idle()) {
            return true;
        }
        _mm_pause();
        if (k % 64 == 0) {
            if (std::chrono::steady_clock::now() >= give_up) {
                return false;
            }
            // On a machine with fewer cores than threads the last worker
            // may be waiting for this one.
            std::this_thread::yield();
        }
    }
}

bool render_queue_t::busy() {
    publish_all();
    return !all_idle();
}

bool render_queue_t::busy_with(const render_surface_t* a, const render_surface_t* b) {
    if (!busy()) {
        return false;
    }
    if (a == nullptr && b == nullptr) {
        return true;
    }
    auto in_scene = [this](const render_surface_t* s) {
        return s != nullptr && (s == target_.get() || s == zbuffer_.get());
    };
    return in_scene(a) || in_scene(b);
}

void render_queue_t::worker_went_idle() {
    // The last worker going idle ends the wait; with several workers the
    // waiter is woken already when one is left (it watches for that one).
    const std::uint32_t busy = busy_workers();
    if (busy == 0 || (busy == 1 && worker_count() > 1)) {
        if (thread_t* waiter = render_waiter_.exchange(nullptr)) {
            host_.set_wait_result(waiter, 0);
            host_.request_reschedule(1);
        }
    }
    // Only shutdown and a begin_scene that was not preceded by a wait block
    // on the condition; the common idle transition skips its mutex. The
    // waiter counts itself before it tests the flags and this worker set its
    // flag before it reads the count (both sequentially consistent), so one
    // of them sees the other.
    if (idle_waiters_.load() != 0) {
        // Taking the mutex orders this wake after the waiter's test of the flags.
        { const std::lock_guard lock(idle_mutex_); }
        idle_changed_.notify_all();
    }
}

void render_queue_t::wait_until_idle() {
    idle_waiters_.fetch_add(1);
    {
        std::unique_lock lock(idle_mutex_);
        idle_changed_.wait(lock, [this] { return all_idle(); });
    }
    idle_waiters_.fetch_sub(1);
}

void render_queue_t::render_thread_wait() {
    if (!busy()) {
        return;
    }
    thread_t* const self = host_.current_guest_thread();
    for (;;) {
        // One worker left of several (now, or when a worker woke this
        // thread): its end is near.
        if (worker_count() > 1 && busy_workers() <= 1 && watch_until_idle(watch_for_last_worker)) {
            return;
        }
        host_.prepare_wait(self);
        render_waiter_.store(self);
        // Registered before this last test: either it sees every worker idle
        // or the last worker to go idle sees the waiter. A worker may have
        // taken the waiter with one worker still drawing (woken when one is
        // left): the wait then goes on.
        if (render_waiter_.load() == nullptr || busy() == false) {
            host_.set_wait_result(self, 0);
            render_waiter_.store(nullptr);
            if (!busy()) {
                return;
            }
            continue;
        }
        host_.park(self, "Render Thread Wait");
        if (!busy()) {
            return;
        }
    }
}

// --- scenes ------------------------------------------------------------------

void render_queue_t::reset_worker_offsets() {
    for (const auto& w : live_workers()) {
        const std::lock_guard lock(w->mutex);
        w->published.store(0);
        w->read.store(0);
    }
}

void render_queue_t::publish_to(render_worker_t& w) {
    bool sleeping;
    {
        // A running worker reads the new offset before it next tests for
        // the end of its words; one that tests under the mutex either sees
        // it or has already set its idle flag, and is woken.
        const std::lock_guard lock(w.mutex);
        w.published.store(write_offset_);
        sleeping = w.idle.load();
    }
    if (sleeping) {
        w.wake.notify_one();
    }
}

void render_queue_t::publish() {
    ++draws_since_publish_;
    if (write_offset_ - published_offset_ >= publish_batch_bytes || draws_since_publish_ >= batch_draws_) {
        publish_all();
    }
}

void render_queue_t::publish_all() {
    draws_since_publish_ = 0;
    if (!words_unpublished()) {
        return;
    }
    published_offset_ = write_offset_;
    batch_draws_ = std::min(2 * batch_draws_, publish_batch_draws);
    for (const auto& w : live_workers()) {
        publish_to(*w);
    }
}

void render_queue_t::end_batch() {
    *reserve(1) = RQ_END_BATCH;
    scene_open_ = false;
    publish_all();
}

void render_queue_t::begin_scene(surface_ref_t target, std::uint32_t scene_number) {
    // The caller has waited; should it not have, the offsets and the
    // surfaces of the last scene must still not change under a worker.
    if (busy()) {
        wait_until_idle();
    }
    scene_open_ = true;
    scene_number_ = scene_number;
    // The last scene's surfaces are released only now that every worker has
    // passed it: EndScene does not wait.
    zbuffer_ = target ? target->attached_zbuffer() : nullptr;
    target_ = std::move(target);
    reset_worker_offsets();
    write_offset_ = 0;
    published_offset_ = 0;
    draws_since_publish_ = 0;
    batch_draws_ = first_batch_draws;
    keep_alive_.clear();
    if (current_texture_) {
        keep_alive_.push_back(current_texture_);
    }
    std::uint32_t* at = reserve(1 + 2 + 2 + 1 + transform_state_words);
    *at++ = RQ_BEGIN_SCENE;
    write_pointer(at, target_.get());
    write_pointer(at, zbuffer_.get());
    *at++ = 0;
    std::memcpy(at, &state_, sizeof state_);
    const std::uint32_t format = state_.vertex_format;
    state_.vertex_format = ~format;
    set_vertex_format(format);
    if ((scene_number & 0xFF) == 0) {
        report_missing_rasterisers();
    }
}

void render_queue_t::report_missing_rasterisers() {
    std::vector<const std::map<rasteriser_key, std::int32_t>*> maps;
    for (const auto& w : live_workers()) {
        maps.push_back(&w->missing_keys());
    }
    const std::string text = gather_missing_rasterisers(maps, reported_keys_);
    if (text.empty()) {
        return;
    }
    host_.write_error(text + "\n");
    host_.write_output(text + "\n");
    host_.post_feedback(text);
}

// --- state -------------------------------------------------------------------

void render_queue_t::set_render_state(std::uint32_t number, std::uint32_t value) {
    if (number == queue_state::texture_address) {
        set_render_state(queue_state::texture_address_u, value);
        set_render_state(queue_state::texture_address_v, value);
        return;
    }
    if (number >= render_state_slots) {
        return;
    }
    if (state_.render_states[number] == value) {
        return;
    }
    state_.render_states[number] = value;
    if (scene_open_) {
        std::uint32_t* at = reserve(2);
        at[0] = RQ_RENDER_STATE | number << 8;
        at[1] = value;
    }
}

void render_queue_t::set_stage_state(std::uint32_t stage, std::uint32_t number, std::uint32_t value) {
    if (stage != 0 || number >= stage_state_slots) {
        return; // only stage 0 is drawn
    }
    if (state_.stage_states[number] == value) {
        return;
    }
    state_.stage_states[number] = value;
    if (scene_open_) {
        std::uint32_t* at = reserve(2);
        at[0] = RQ_STAGE_STATE | stage << 8 | number << 16;
        at[1] = value;
    }
}

void render_queue_t::set_vertex_format(std::uint32_t format) {
    if (scene_open_ && format != state_.vertex_format) {
        // Object-space vertices reach the workers transformed: XYZRHW, without
        // the normal and the reserved word.
        const std::uint32_t sent = is_screen_format(format) ? format : ((format & ~0x3Au) | 4);
        *reserve(1) = RQ_VERTEX_FORMAT | (sent & 0xFFFFFF) << 8;
    }
    state_.vertex_format = format;
    state_.vertex_size = vertex_size_words(format);
}

void render_queue_t::set_texture(surface_ref_t surface) {
    if (surface) {
        surface->prepare_texture();
    }
    if (scene_open_ && surface != current_texture_) {
        if (surface) {
            keep_alive_.push_back(surface);
        }
        std::uint32_t* at = reserve(3);
        *at++ = RQ_TEXTURE;
        write_pointer(at, surface.get());
    }
    current_texture_ = std::move(surface);
}

void render_queue_t::rebind_texture() {
    if (!scene_open_) {
        return;
    }
    std::uint32_t* at = reserve(3);
    *at++ = RQ_TEXTURE;
    write_pointer(at, current_texture_.get());
}

void render_queue_t::set_transform(std::uint32_t type, const matrix_f& matrix) {
    matrix_f* target = type == 1 ? &state_.world : type == 2 ? &state_.view : type == 3 ? &state_.projection : nullptr;
    if (target == nullptr) {
        return;
    }
    *target = matrix;
    state_.update_combined();
    if (scene_open_) {
        std::uint32_t* at = reserve(17);
        at[0] = RQ_MATRIX | type << 8;
        std::memcpy(at + 1, matrix.data(), 64);
    }
}

void render_queue_t::set_clip_plane(std::uint32_t index, const std::array<float, 4>& plane) {
    if (index >= clip_plane_count) {
        return;
    }
    state_.clip_planes[index] = plane;
    // Outside a scene the next scene's state block carries the plane.
    if (scene_open_) {
        std::uint32_t* at = reserve(5);
        at[0] = RQ_CLIP_PLANE | index << 8;
        std::memcpy(at + 1, plane.data(), 16);
    }
}

void render_queue_t::write_viewport_command(const viewport_t& vp) {
    std::uint32_t* at = reserve(7);
    at[0] = RQ_VIEWPORT;
    at[1] = vp.x;
    at[2] = vp.y;
    at[3] = vp.width;
    at[4] = vp.height;
    at[5] = std::bit_cast<std::uint32_t>(vp.min_z);
    at[6] = std::bit_cast<std::uint32_t>(vp.max_z);
}

void render_queue_t::write_current_viewport(const viewport_t& vp) {
    // Words written outside a scene are dropped by the next begin_scene (its
    // state block carries the viewport), so only a scene gets the command.
    if (scene_open_) {
        write_viewport_command(vp);
    }
    state_.set_viewport(vp.x, vp.y, vp.width, vp.height, vp.min_z, vp.max_z);
}

void render_queue_t::write_viewport(const viewport_t& vp) {
    if (scene_open_) {
        write_viewport_command(vp);
    }
    state_.set_viewport(vp.x, vp.y, vp.width, vp.height, vp.min_z, vp.max_z);
}

void render_queue_t::clear_target(std::uint32_t colour) {
    if (!scene_open_) {
        return;
    }
    std::uint32_t* at = reserve(2);
    at[0] = RQ_CLEAR_TARGET;
    at[1] = colour;
    publish_all();
    batch_draws_ = first_batch_draws;
}

void render_queue_t::clear_z(float depth) {
    if (!scene_open_) {
        return;
    }
    std::uint32_t* at = reserve(2);
    at[0] = RQ_CLEAR_Z;
    at[1] = std::bit_cast<std::uint32_t>(depth);
    publish_all();
    batch_draws_ = first_batch_draws;
}

// --- geometry ----------------------------------------------------------------

void render_queue_t::add_vertex(std::uint32_t slot, const std::uint32_t* source, std::uint8_t code) {
    if (!scene_open_) {
        return;
    }
    if (slot >= vertex_slot_count) [[unlikely]] {
        report_bad_slot(slot);
    }
    if (std::uint64_t{write_offset_} + (1 + longest_record) * 4 <= render_ring_bytes) [[likely]] {
        // Built in place: the words past the write offset are nobody's yet.
        std::uint32_t* at = ring_.get() + write_offset_ / 4;
        claim_ahead(ring_.get(), write_offset_);
        const std::uint32_t n = build_vertex_record(state_, source, code, at + 1);
        at[0] = RQ_VERTEX | std::uint32_t{code} << 8 | slot << 16;
        write_offset_ += (1 + n) * 4;
        return;
    }
    add_vertex_at_ring_end(slot, source, code);
}

// Apart from add_vertex, which runs for every vertex: its frame then holds
// no record buffer and no message string.
void render_queue_t::report_bad_slot(std::uint32_t slot) {
    host_.fatal_error("add_vertex called with index " + std::to_string(static_cast<std::int32_t>(slot)));
}

void render_queue_t::add_vertex_at_ring_end(std::uint32_t slot, const std::uint32_t* source, std::uint8_t code) {
    std::uint32_t record[longest_record];
    const std::uint32_t n = build_vertex_record(state_, source, code, record);
    std::uint32_t* at = reserve(1 + n);
    at[0] = RQ_VERTEX | std::uint32_t{code} << 8 | slot << 16;
    std::memcpy(at + 1, record, n * 4);
}

namespace {

std::uint32_t pair(std::uint32_t first, std::uint32_t second) {
    return (first & 0xFFFF) | second << 16;
}

// Writes `count` slots in pair words, the last half 0 for an odd count.
template <typename slot_at>
std::uint32_t* write_pairs(std::uint32_t* at, std::uint32_t count, slot_at&& slot) {
    for (std::uint32_t i = 0; i < count; i += 2) {
        *at++ = pair(slot(i), i + 1 < count ? slot(i + 1) : 0);
    }
    return at;
}

} // namespace

void render_queue_t::write_header(render_opcode_t op, std::uint32_t n, bool indexed, std::uint32_t*& at,
                                  std::uint32_t payload_words) {
    at = reserve(1 + payload_words);
    *at++ = op | (indexed ? indexed_bit : 0) | n << 16;
}

// Without slots the primitives use the vertex slots in order, and the
// command's count is all there is: it is kept to the primitives whose slots
// exist. With slots, a primitive longer than a command's 16-bit count goes
// out as several commands.

void render_queue_t::draw_points(std::uint32_t n, const std::uint16_t* slots) {
    if (!scene_open_ || n == 0) {
        return;
    }
    std::uint32_t* at;
    if (slots == nullptr) {
        write_header(RQ_POINTS, std::min(n, vertex_slot_count), false, at, 0);
    } else {
        for (std::uint32_t done = 0; done < n;) {
            const std::uint32_t m = std::min(n - done, max_primitives_per_command);
            const std::uint16_t* s = slots + done;
            write_header(RQ_POINTS, m, true, at, (m + 1) / 2);
            write_pairs(at, m, [s](std::uint32_t i) { return s[i]; });
            done += m;
        }
    }
    publish();
}

void render_queue_t::draw_line_list(std::uint32_t n, const std::uint16_t* slots) {
    if (!scene_open_ || n == 0) {
        return;
    }
    std::uint32_t* at;
    if (slots == nullptr) {
        write_header(RQ_LINE_LIST, std::min(n, vertex_slot_count / 2), false, at, 0);
    } else {
        for (std::uint32_t done = 0; done < n;) {
            const std::uint32_t m = std::min(n - done, max_primitives_per_command);
            const std::uint16_t* s = slots + 2 * std::size_t{done};
            write_header(RQ_LINE_LIST, m, true, at, m);
            write_pairs(at, 2 * m, [s](std::uint32_t i) { return s[i]; });
            done += m;
        }
    }
    publish();
}

void render_queue_t::draw_line_strip(std::uint32_t n, const std::uint16_t* slots) {
    if (!scene_open_ || n == 0) {
        return;
    }
    std::uint32_t* at;
    if (slots == nullptr) {
        write_header(RQ_LINE_STRIP, std::min(n, vertex_slot_count - 1), false, at, 0);
    } else {
        for (std::uint32_t done = 0; done < n;) {
            const std::uint32_t m = std::min(n - done, max_primitives_per_command);
            const std::uint16_t* s = slots + done; // the next command starts at this one's last slot
            write_header(RQ_LINE_STRIP, m, true, at, (m + 2) / 2);
            write_pairs(at, m + 1, [s](std::uint32_t i) { return s[i]; });
            done += m;
        }
    }
    publish();
}

void render_queue_t::draw_triangle_list(std::uint32_t n, const std::uint16_t* slots) {
    if (!scene_open_ || n == 0) {
        return;
    }
    std::uint32_t* at;
    if (slots == nullptr) {
        write_header(RQ_TRIANGLE_LIST, std::min(n, vertex_slot_count / 3), false, at, 0);
    } else {
        for (std::uint32_t done = 0; done < n;) {
            const std::uint32_t m = std::min(n - done, max_primitives_per_command);
            const std::uint16_t* s = slots + 3 * std::size_t{done};
            write_header(RQ_TRIANGLE_LIST, m, true, at, 3 * (m / 2) + 2 * (m % 2));
            for (std::uint32_t k = 0; k + 1 < m; k += 2) {
                const std::uint16_t* a = s + 3 * k;
                const std::uint16_t* b = a + 3;
                *at++ = pair(a[0], a[1]);
                *at++ = pair(a[2], b[2]);
                *at++ = pair(b[0], b[1]);
            }
            if (m % 2) {
                const std::uint16_t* a = s + 3 * (m - 1);
                *at++ = pair(a[0], a[1]);
                *at++ = pair(a[2], 0);
            }
            done += m;
        }
    }
    publish();
}

void render_queue_t::draw_triangle_fan(std::uint32_t n, const std::uint16_t* slots) {
    if (!scene_open_ || n == 0) {
        return;
    }
    std::uint32_t* at;
    if (slots == nullptr) {
        write_header(RQ_TRIANGLE_FAN, std::min(n, vertex_slot_count - 2), false, at, 0);
    } else {
        for (std::uint32_t done = 0; done < n;) {
            const std::uint32_t m = std::min(n - done, max_primitives_per_command);
            // Every command keeps the centre; its rim starts where the last one ended.
            const std::uint16_t* rim = slots + 1 + done;
            write_header(RQ_TRIANGLE_FAN, m, true, at, 1 + (m + 1) / 2);
            *at++ = pair(slots[0], rim[0]);
            write_pairs(at, m, [rim](std::uint32_t i) { return rim[i + 1]; });
            done += m;
        }
    }
    publish();
}

// --- shutdown ----------------------------------------------------------------

void render_queue_t::shutdown() {
    if (shut_down_) {
        return;
    }
    shut_down_ = true;
    render_waiter_.store(nullptr);
    publish_all();
    wait_until_idle();
    for (std::uint32_t i = 0; i < worker_count(); ++i) {
        if (workers_[i]->finished.load()) {
            host_.write_error("Render worker " + std::to_string(i) + " stopped before the queue\n");
        }
    }
    reset_worker_offsets();
    scene_open_ = true;
    write_offset_ = 0;
    published_offset_ = 0;
    *reserve(1) = RQ_EXIT;
    end_batch();
    for (const auto& w : live_workers()) {
        if (w->thread.joinable()) {
            w->thread.join();
        }
    }
    keep_alive_.clear();
    target_.reset();
    zbuffer_.reset();
    current_texture_.reset();
}

} // namespace windows::raster
