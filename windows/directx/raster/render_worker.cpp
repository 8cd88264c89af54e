#include "windows/directx/raster/render_worker.h"

#include <algorithm>
#include <bit>
#include <cfenv>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <thread>
#include <emmintrin.h>

#include "windows/directx/raster/float_rules.h"
#include "windows/directx/raster/raster_common.h"
#include "windows/directx/raster/rasteriser_lookup.h"
#include "windows/directx/raster/render_queue.h"
#include "windows/directx/raster/worker_thread.h"

namespace windows::raster {

render_worker_t::render_worker_t(render_queue_t& queue, std::uint32_t version, std::uint32_t index,
                                 std::uint32_t count)
    : queue_(queue), ring_(queue.ring()) {
    state_.reset(version);
    own_index_ = index;
    own_count_ = count;
    ctx_.index = index;
    ctx_.count = count;
    ctx_.interface_version = version;
    ctx_.diagnostics = &queue.diagnostics();
    install_generic_triangles(ctx_.maps);
    install_specialised_triangles(ctx_.maps);
    install_generic_lines(ctx_.maps);
    install_specialised_lines(ctx_.maps);
    sync_context();
    thread = start_render_worker_thread(*this);
}

render_worker_t::~render_worker_t() = default;

void render_worker_t::thread_main() {
    // Threads inherit the emulation thread's floating-point state; the
    // rasterisers and the clipper are written for round-to-nearest with every
    // exception masked and no flush to zero.
    std::fesetround(FE_TONEAREST);
    _mm_setcsr(0x1F80);
    for (;;) {
        wait_for_words();
        if (run_commands()) {
            break;
        }
    }
    finished.store(true);
    queue_.worker_went_idle();
}

void render_worker_t::wait_for_words() {
    {
        const std::lock_guard lock(mutex);
        if (read.load() != published.load()) {
            return;
        }
        idle.store(true);
        queue_.worker_went_idle();
    }
    // A writer of many small draw calls hands out its next batch within
    // microseconds. Watching for it a little while before sleeping spares
    // the writer a wake-up, a system call, per worker and batch; the worker
    // is idle meanwhile, so a wait for the workers does not wait for this.
    // It yields now and then: on a machine with more threads than cores the
    // writer may be waiting for this very core.
    const auto give_up = std::chrono::steady_clock::now() + (scene_ended_ ? spin_after_scene : spin_before_sleep);
    for (std::uint32_t k = 1; read.load() == published.load(); ++k) {
        _mm_pause();
        if (k % 64 == 0) {
            if (std::chrono::steady_clock::now() >= give_up) {
                break;
            }
            std::this_thread::yield();
        }
    }
    std::unique_lock lock(mutex);
    if (read.load() == published.load()) {
        // One wait: a spurious wake only leads to an empty replay.
        wake.wait(lock);
    }
    idle.store(false);
}

void render_worker_t::sync_context() {
    std::fill(ctx_.render_states.begin(), ctx_.render_states.end(), 0);
    std::copy(state_.render_states.begin(), state_.render_states.end(), ctx_.render_states.begin());
    std::fill(ctx_.stage_states.begin(), ctx_.stage_states.end(), 0);
    std::copy(state_.stage_states.begin(), state_.stage_states.end(), ctx_.stage_states.begin());
    ctx_.vertex_format = state_.vertex_format;
    update_clip_rect();
}

// The viewport as the guest gave it, cut to the target and the z-buffer: the
// rasterisers and the clears trust the rectangle to lie inside both.
void render_worker_t::update_clip_rect() {
    std::int64_t x0 = state_.viewport_x;
    std::int64_t y0 = state_.viewport_y;
    std::int64_t x1 = x0 + std::int64_t{state_.viewport_width};
    std::int64_t y1 = y0 + std::int64_t{state_.viewport_height};
    x1 = std::min<std::int64_t>(x1, ctx_.target.width);
    y1 = std::min<std::int64_t>(y1, ctx_.target.height);
    if (has_zbuffer_) {
        x1 = std::min<std::int64_t>(x1, zbuffer_pixels_.width);
        y1 = std::min<std::int64_t>(y1, zbuffer_pixels_.height);
    }
    if (ctx_.target.pixels == nullptr || x1 <= x0 || y1 <= y0) {
        ctx_.clip = {};
        return;
    }
    ctx_.clip = {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1 - x0),
                 static_cast<std::int32_t>(y1 - y0)};
}

void render_worker_t::set_surfaces(render_surface_t* target, render_surface_t* zbuffer) {
    ctx_.target = target != nullptr ? target->pixels() : target_view_t{};
    if (ctx_.target.bits != 16 && ctx_.target.bits != 32) {
        ctx_.target = {}; // nothing the rasterisers can draw into
    }
    // Every worker works the same height out of the same target, and the
    // target stays for the scene. Bands handed over later split the same
    // bands further.
    ctx_.band_rows = detail::choose_band_rows(ctx_.target.height, own_count_);
    set_rows(own_index_, own_count_);
    has_zbuffer_ = zbuffer != nullptr;
    zbuffer_pixels_ = has_zbuffer_ ? zbuffer->pixels() : target_view_t{};
    ctx_.zbuffer = {};
    if (has_zbuffer_ && zbuffer_pixels_.bits == 16) {
        ctx_.zbuffer = {zbuffer_pixels_.pixels, zbuffer_pixels_.pitch, zbuffer_pixels_.width,
                        zbuffer_pixels_.height};
    }
}

void render_worker_t::set_rows(std::uint32_t index, std::uint32_t count) {
    ctx_.index = index;
    ctx_.count = count;
    const std::uint32_t height = ctx_.target.pixels != nullptr && count > 1 ? ctx_.target.height : 0;
    const std::uint32_t key[4] = {height, index, count, ctx_.band_rows};
    if (!std::equal(key, key + 4, first_owned_key_)) {
        first_owned_ = height != 0 ? detail::first_owned_table(height, index, count, ctx_.band_rows)
                                   : std::vector<std::int64_t>{};
        std::copy(key, key + 4, first_owned_key_);
    }
    ctx_.first_owned_row = first_owned_.data();
    ctx_.first_owned_rows = static_cast<std::uint32_t>(first_owned_.size());
}

void render_worker_t::set_texture(render_surface_t* texture) {
    ctx_.texture_bound = texture != nullptr;
    ctx_.texture = texture != nullptr ? texture->texture() : texture_view_t{};
    ctx_.texture_has_alpha = texture != nullptr && texture->texture_has_alpha();
}

namespace {

std::uint32_t word_at(const std::uint32_t* ring, std::uint32_t offset) {
    return ring[offset / 4];
}

const void* pointer_at(const std::uint32_t* ring, std::uint32_t offset) {
    const std::uint64_t value = std::uint64_t{word_at(ring, offset)} | std::uint64_t{word_at(ring, offset + 4)} << 32;
    return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(value));
}

} // namespace

bool render_worker_t::run_commands() {
    std::uint32_t at = read.load();
    bool exit = false;
    for (std::uint32_t end = published.load(); !exit && at != end; end = published.load()) {
        // The writer has just written these words on another core, so each
        // line comes from its cache rather than from memory; asking for the
        // lines ahead overlaps those transfers with the replay. Only
        // published words: a line the writer still fills would be taken
        // from under it.
        if (end - at > ring_prefetch_bytes) {
            _mm_prefetch(reinterpret_cast<const char*>(ring_) + at + ring_prefetch_bytes, _MM_HINT_T0);
        }
        // Between two commands: where a finished worker may take bands over.
        progress.store(at, std::memory_order_relaxed);
        // Acquiring: the last asker's reads of the hand-over fields come
        // before this worker writes them again.
        if ((handover.load(std::memory_order_acquire) & 0xFF) == HANDOVER_ASKED) [[unlikely]] {
            give_bands(at, 0);
        }
        const std::uint32_t header = word_at(ring_, at);
        at = replay(at, end, exit);
        scene_ended_ = (header & 0xFF) == RQ_END_BATCH;
        if (scene_ended_) {
            close_handover();
            take_bands(at);
        }
    }
    read.store(at);
    return exit;
}

std::uint32_t render_worker_t::replay(std::uint32_t at, std::uint32_t end, bool& exit) {
    const std::uint32_t header = word_at(ring_, at);
    at += 4;
    switch (header & 0xFF) {
    case RQ_EXIT: exit = true; break;
    case RQ_BEGIN_SCENE: {
        empty_slots();
        auto* target = static_cast<render_surface_t*>(const_cast<void*>(pointer_at(ring_, at)));
        auto* zbuffer = static_cast<render_surface_t*>(const_cast<void*>(pointer_at(ring_, at + 8)));
        at += 20; // two pointers and the reserved word
        std::memcpy(&state_, ring_ + at / 4, sizeof state_);
        at += sizeof state_;
        set_surfaces(target, zbuffer);
        sync_context();
        ++scene_serial_;
        handover.store(handover_word(HANDOVER_OPEN));
        break;
    }
    case RQ_END_BATCH: break;
    case RQ_VIEWPORT:
        // The writer rebuilt its viewport matrix at this point of the
        // stream and projects the vertices that follow with it; the
        // clipper unprojects them with the same one.
        state_.set_viewport(word_at(ring_, at), word_at(ring_, at + 4), word_at(ring_, at + 8),
                            word_at(ring_, at + 12), std::bit_cast<float>(word_at(ring_, at + 16)),
                            std::bit_cast<float>(word_at(ring_, at + 20)));
        at += 24;
        update_clip_rect();
        break;
    case RQ_MATRIX: {
        const std::uint32_t type = header >> 8;
        matrix_f m;
        std::memcpy(m.data(), ring_ + at / 4, 64);
        at += 64;
        if (type >= 1 && type <= 3) {
            (type == 1 ? state_.world : type == 2 ? state_.view : state_.projection) = m;
        }
        state_.update_combined();
        break;
    }
    case RQ_RENDER_STATE: {
        const std::uint32_t number = header >> 8;
        const std::uint32_t value = word_at(ring_, at);
        at += 4;
        if (number < render_state_slots) {
            state_.render_states[number] = value;
            ctx_.render_states[number] = value;
        }
        empty_slots();
        break;
    }
    case RQ_TEXTURE:
        set_texture(static_cast<render_surface_t*>(const_cast<void*>(pointer_at(ring_, at))));
        at += 8;
        empty_slots();
        break;
    case RQ_STAGE_STATE: {
        const std::uint32_t number = header >> 16;
        const std::uint32_t value = word_at(ring_, at);
        at += 4;
        if (number < stage_state_slots) {
            state_.stage_states[number] = value;
            ctx_.stage_states[number] = value;
        }
        empty_slots();
        break;
    }
    case RQ_CLIP_PLANE: {
        const std::uint32_t index = header >> 8;
        if (index < clip_plane_count) {
            std::memcpy(state_.clip_planes[index].data(), ring_ + at / 4, 16);
        }
        at += 16;
        break;
    }
    case RQ_VERTEX_FORMAT:
        state_.vertex_format = header >> 8;
        state_.vertex_size = vertex_size_words(state_.vertex_format);
        ctx_.vertex_format = state_.vertex_format;
        empty_slots();
        break;
    case RQ_VERTEX: at = replay_vertices(header, at, end); break;
    case RQ_CLEAR_TARGET:
        clear_target(word_at(ring_, at));
        at += 4;
        break;
    case RQ_CLEAR_Z:
        clear_zbuffer(std::bit_cast<float>(word_at(ring_, at)));
        at += 4;
        break;
    case RQ_POINTS: draw_points(at, header >> 16, (header & indexed_bit) != 0); break;
    case RQ_LINE_LIST: draw_line_list(at, header >> 16, (header & indexed_bit) != 0); break;
    case RQ_LINE_STRIP: draw_line_strip(at, header >> 16, (header & indexed_bit) != 0); break;
    case RQ_TRIANGLE_LIST:
        command_at_ = at - 4; // where a hand-over within the list resumes
        draw_triangle_list(at, header >> 16, (header & indexed_bit) != 0);
        break;
    case RQ_TRIANGLE_FAN: draw_triangle_fan(at, header >> 16, (header & indexed_bit) != 0); break;
    default: break;
    }
    return at;
}

// Vertex records come in long runs (every vertex of a draw call, then the
// call), and every worker replays every one of them while drawing only a
// part of the primitives: the run is walked here, header to header, rather
// than through the command loop once per record. `at` follows the first
// record's header; the run ends at the first other command or at `end`.
std::uint32_t render_worker_t::replay_vertices(std::uint32_t header, std::uint32_t at, std::uint32_t end) {
    const std::uint32_t record_bytes = state_.vertex_size * 4;
    for (;;) {
        const std::uint32_t slot = header >> 16;
        if (slot < slots_.size()) [[likely]] {
            slots_[slot] = at;
        } else {
            std::fprintf(stderr, "Out of range vertex %d\n", static_cast<int>(slot));
        }
        at += record_bytes;
        if (at >= end) {
            return at;
        }
        header = word_at(ring_, at);
        if ((header & 0xFF) != RQ_VERTEX) {
            return at;
        }
        if (end - at > ring_prefetch_bytes) {
            _mm_prefetch(reinterpret_cast<const char*>(ring_) + at + ring_prefetch_bytes, _MM_HINT_T0);
        }
        at += 4;
    }
}

// --- band hand-over --------------------------------------------------------

void render_worker_t::give_bands(std::uint32_t at, std::uint32_t first) {
    // Claimed first: an asker that has waited too long takes its request
    // back, and then nobody would read the answer.
    std::uint64_t asked = handover.load();
    if ((asked & 0xFF) != HANDOVER_ASKED ||
        !handover.compare_exchange_strong(asked, (asked & ~std::uint64_t{0xFF}) | HANDOVER_ANSWERING)) {
        return;
    }
    // Every command before `at`, and the first `first` primitives of the
    // one at `at`, are drawn in all of this worker's rows; the asker draws
    // every other one of them from there on.
    handover_at = at;
    handover_first = first;
    handover_index = ctx_.index + ctx_.count;
    handover_count = 2 * ctx_.count;
    // What the commands before that point have set, for the asker to go on
    // from: a copy costs a few microseconds here, a replay of the scene up
    // to there (every vertex record and draw call of it) far more.
    handed_state_ = state_;
    handed_slots_ = slots_;
    handed_texture_bound_ = ctx_.texture_bound;
    handed_texture_ = ctx_.texture;
    handed_texture_has_alpha_ = ctx_.texture_has_alpha;
    set_rows(ctx_.index, 2 * ctx_.count);
    handover.store(handover_word(HANDOVER_ANSWERED));
}

void render_worker_t::close_handover() {
    // Nothing more to give: an asker still waiting reads the closed word as
    // a no. Bands already handed over are the asker's to draw: the word is
    // closed only once it has read the hand-over (and opened the word
    // again), or it would take the closed word for a no and nobody would
    // draw them.
    for (std::uint32_t k = 1;; ++k) {
        std::uint64_t word = handover.load();
        if ((word & 0xFF) != HANDOVER_ANSWERED &&
            handover.compare_exchange_weak(word, handover_word(HANDOVER_CLOSED))) {
            return;
        }
        _mm_pause();
        if (k % 64 == 0) {
            std::this_thread::yield(); // the asker may be waiting for this core
        }
    }
}

void render_worker_t::take_bands(std::uint32_t end) {
    if (own_count_ < 2 || ctx_.target.pixels == nullptr) {
        return;
    }
    const std::uint32_t bands = (ctx_.target.height + ctx_.band_rows - 1) / ctx_.band_rows;
    for (;;) {
        // The worker with the most of the scene left, among those drawing it
        // with bands to spare.
        render_worker_t* most = nullptr;
        std::uint32_t most_left = 0;
        for (std::uint32_t i = 0; i < queue_.worker_count(); ++i) {
            render_worker_t& other = queue_.worker(i);
            const std::uint64_t word = other.handover.load();
            if (&other == this || (word & 0xFF) != HANDOVER_OPEN || word >> 32 != scene_serial_ ||
                2 * (word >> 16 & 0xFFFF) > bands) {
                continue;
            }
            const std::uint32_t next = other.progress.load(std::memory_order_relaxed);
            const std::uint32_t left = end > next ? end - next : 0;
            if (left >= handover_bytes && left > most_left) {
                most = &other, most_left = left;
            }
        }
        if (most == nullptr || !take_bands_from(*most, end)) {
            return;
        }
    }
}

bool render_worker_t::take_bands_from(render_worker_t& other, std::uint32_t end) {
    std::uint64_t word = other.handover.load();
    if ((word & 0xFF) != HANDOVER_OPEN ||
        !other.handover.compare_exchange_strong(word, (word & ~std::uint64_t{0xFF}) | HANDOVER_ASKED)) {
        return true; // another asker came first
    }
    // Answered at the other's next command (or eighth triangle), or closed
    // at the scene's end. An other kept from its core (a loaded machine)
    // answers late: after answer_wait the request is taken back, unless the
    // other has begun to answer, and this worker asks no more in the scene;
    // watching would keep busy a core that the other or the writer may be
    // waiting for.
    const auto give_up = std::chrono::steady_clock::now() + answer_wait;
    for (std::uint32_t k = 1;; ++k) {
        word = other.handover.load();
        const std::uint64_t state = word & 0xFF;
        if (state != HANDOVER_ASKED && state != HANDOVER_ANSWERING) {
            break;
        }
        _mm_pause();
        if (k % 64 == 0) {
            if (state == HANDOVER_ASKED && std::chrono::steady_clock::now() >= give_up &&
                other.handover.compare_exchange_strong(word, (word & ~std::uint64_t{0xFF}) | HANDOVER_OPEN)) {
                return false;
            }
            std::this_thread::yield(); // the other may be waiting for this core
        }
    }
    if ((word & 0xFF) != HANDOVER_ANSWERED) {
        return true; // closed: the other has finished the scene
    }
    const std::uint32_t from = other.handover_at, first = other.handover_first;
    const std::uint32_t index = other.handover_index, count = other.handover_count;
    // The other's state where it handed over (the same scene, so the same
    // target and z-buffer as this one's).
    state_ = other.handed_state_;
    slots_ = other.handed_slots_;
    ctx_.texture_bound = other.handed_texture_bound_;
    ctx_.texture = other.handed_texture_;
    ctx_.texture_has_alpha = other.handed_texture_has_alpha_;
    // Open to the next asker, now that the hand-over is read (the other
    // waits for this before it closes).
    other.handover.store((word & ~std::uint64_t{0xFF}) | HANDOVER_OPEN);
    bands_taken.fetch_add(1);
    sync_context();
    empty_slots();
    // The rest of the scene, drawn in the bands taken.
    bool exit = false;
    std::uint32_t at = from;
    set_rows(index, count);
    if (first != 0 && at < end) {
        resume_primitive_ = first; // the command handed over within
        at = replay(at, end, exit);
        resume_primitive_ = 0;
    }
    while (at < end) {
        at = replay(at, end, exit);
    }
    return true;
}

namespace {

template <typename value_t>
void fill_rows(const target_view_t& view, const raster_context_t& ctx, value_t value) {
    const clip_rect_t& clip = ctx.clip;
    if (clip.width <= 0) {
        return;
    }
    const auto bytes = static_cast<std::size_t>(clip.width) * sizeof(value_t);
    const auto row_at = [&](std::int64_t y) {
        return view.pixels + static_cast<std::ptrdiff_t>(y) * view.pitch +
               static_cast<std::ptrdiff_t>(clip.x) * static_cast<std::ptrdiff_t>(sizeof(value_t));
    };
    // The first row pixel by pixel (pixel blocks are not promised to be
    // aligned to the pixel size), every further row a copy of it.
    const std::uint8_t* first = nullptr;
    detail::for_owned_rows(std::max(clip.y, 0), std::int64_t{clip.y} + clip.height, ctx.index, ctx.count,
                           ctx.band_rows, [&](std::int64_t from, std::int64_t to) {
                               for (std::int64_t y = from; y < to; ++y) {
                                   std::uint8_t* row = row_at(y);
                                   if (first != nullptr) {
                                       // A pitch below the row's bytes would overlap them.
                                       std::memmove(row, first, bytes);
                                       continue;
                                   }
                                   for (std::int32_t x = 0; x < clip.width; ++x) {
                                       std::memcpy(row + static_cast<std::ptrdiff_t>(x) * sizeof(value_t), &value,
                                                   sizeof(value_t));
                                   }
                                   first = row;
                               }
                           });
}

} // namespace

void render_worker_t::clear_target(std::uint32_t colour) {
    if (ctx_.target.pixels == nullptr) {
        return;
    }
    if (ctx_.target.bits == 16) {
        const auto r = colour >> 16 & 0xFF, g = colour >> 8 & 0xFF, b = colour & 0xFF;
        fill_rows(ctx_.target, ctx_, static_cast<std::uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)));
    } else if (ctx_.target.bits == 32) {
        fill_rows(ctx_.target, ctx_, colour);
    }
}

void render_worker_t::clear_zbuffer(float depth) {
    if (!has_zbuffer_ || zbuffer_pixels_.pixels == nullptr) {
        return;
    }
    if (zbuffer_pixels_.bits == 16) {
        const auto v = static_cast<std::uint32_t>(truncate_to_int32(depth * 65535.0f));
        fill_rows(zbuffer_pixels_, ctx_, static_cast<std::uint16_t>(v));
    } else if (zbuffer_pixels_.bits == 32) {
        fill_rows(zbuffer_pixels_, ctx_, std::bit_cast<std::uint32_t>(depth));
    }
}

} // namespace windows::raster
