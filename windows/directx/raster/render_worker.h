#pragma once
// A render worker: one host thread that replays every command of its
// queue's ring and draws the rows of its bands of the target (12 to 20 rows
// each, chosen per target; band b belonging to worker b mod N;
// raster_common.h). It keeps its own
// copy of the render state; the rasterisers read its context.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "windows/directx/raster/raster_context.h"
#include "windows/directx/raster/transform.h"

namespace windows::raster {

class render_queue_t;
class render_surface_t;

// How long an idle worker watches for new words before it sleeps.
inline constexpr std::chrono::microseconds spin_before_sleep{50};
// How long a worker that has replayed the end of a scene watches before it
// sleeps. A program that draws frame after frame has its wait for the
// workers answered and writes the next scene's first words within tens of
// microseconds; a sleeping worker would start that scene a wake-up later
// (tens of microseconds more in a virtual machine), every frame.
inline constexpr std::chrono::microseconds spin_after_scene{200};

// How far ahead of its replay a worker asks for the ring's lines: the
// records of some thirty vertices.
inline constexpr std::uint32_t ring_prefetch_bytes = 1024;

// The span of the processor's cache lines: what two fields written by
// different threads keep apart to stay out of each other's way.
inline constexpr std::size_t cache_line_bytes = 64;

// Band hand-over. A worker that has replayed a whole scene while another
// still has at least this many bytes of it to go takes half of that one's
// bands from the other's next command (or, in a triangle list, its next
// eighth triangle) on: it takes over the other's state at that point (the
// render state, the texture and the vertex slots) and draws the rest in the
// bands taken. Asking and waiting for the answer cost some microseconds, so
// less work than this is left to its owner.
inline constexpr std::uint32_t default_handover_bytes = 16 * 1024;
// Within a triangle list, the worker asked for bands answers at every this
// many triangles.
inline constexpr std::uint32_t handover_check_stride = 8;
// How long a worker that asked for bands watches for the answer, which a
// worker that has its core gives within microseconds.
inline constexpr std::chrono::microseconds default_answer_wait{50};

// The states of a worker's hand-over word, bits 0 to 7; bits 16 to 31 hold
// the count of the worker's band split (its context's count), bits 32 to 63
// the number of the scene it holds for.
enum handover_state_t : std::uint8_t {
    HANDOVER_CLOSED = 0,    // not drawing a scene: nothing to give
    HANDOVER_OPEN = 1,      // drawing a scene; a finished worker may ask
    HANDOVER_ASKED = 2,     // asked; answered at the next command
    HANDOVER_ANSWERED = 3,  // handed over: the asker reads the hand-over and opens the word again
    HANDOVER_ANSWERING = 4, // the asked worker is writing its answer; the request stands
};

class render_worker_t {
public:
    // Builds worker `index` of `count` and, as its last step, starts its
    // thread (std::system_error when the thread cannot be created).
    render_worker_t(render_queue_t& queue, std::uint32_t version, std::uint32_t index, std::uint32_t count);
    // The thread must have been joined (render_queue_t::shutdown).
    ~render_worker_t();
    render_worker_t(const render_worker_t&) = delete;
    render_worker_t& operator=(const render_worker_t&) = delete;

    void thread_main();
    // Replays from the read offset up to the published one; true on the exit
    // command.
    bool run_commands();

    const raster_context_t& context() const {
        return ctx_;
    }
    const transform_state_t& state() const {
        return state_;
    }
    const std::map<rasteriser_key, std::int32_t>& missing_keys() const {
        return ctx_.maps.missing;
    }
    // Test hook: an extra key recorded as missing, as a lookup would.
    void record_missing_key(rasteriser_key key, std::int32_t kind) {
        ctx_.maps.missing[key] = kind;
    }

    // The hand-shake with the writer: published and read offsets (bytes) and
    // the idle flag, read without the mutex by the queue and the other
    // workers; written under the mutex where the hand-shake needs it.
    //
    // The fields that other threads touch while this worker draws sit on
    // cache lines of their own (cache_line_bytes apart), by who writes them
    // how often: this worker stores its progress at every command; finished
    // workers watch the hand-over word while they wait for an answer, and
    // the writer stores the published offset and takes the mutex once a
    // batch. Sharing one line, each of those accesses would take the line
    // from the drawing worker's cache and stall its next command.
    alignas(cache_line_bytes) std::atomic<std::uint32_t> published{0};
    std::atomic<std::uint32_t> read{0};
    std::atomic<bool> idle{true};
    std::atomic<bool> finished{false}; // the thread has left its loop

    // Band hand-over (default_handover_bytes): the state word, the offset of
    // the next command this worker replays, and what it handed over last
    // (written before it answers, read by the asker after).
    alignas(cache_line_bytes) std::atomic<std::uint64_t> handover{0};
    alignas(cache_line_bytes) std::atomic<std::uint32_t> progress{0};
    // The asker starts at the command at handover_at, with its primitive
    // handover_first (0: the whole command).
    std::uint32_t handover_at = 0, handover_first = 0, handover_index = 0, handover_count = 0;
    // Test hook: the bytes of a scene another worker must still have to
    // replay before this one takes bands from it. Set between scenes.
    std::uint32_t handover_bytes = default_handover_bytes;
    // Test hook: how long this worker watches for an answer before it takes
    // its request back. Set between scenes.
    std::chrono::microseconds answer_wait = default_answer_wait;
    // The hand-overs this worker has taken, for the tests.
    std::atomic<std::uint32_t> bands_taken{0};

    alignas(cache_line_bytes) std::mutex mutex;
    std::condition_variable wake;
    std::thread thread;

private:
    // Marks the worker idle and returns once words wait past its read
    // offset (or after a spurious wake).
    void wait_for_words();
    // Replays the command at `at`; returns the offset of the next one. A
    // run of vertex records is one command here, up to `end` at the most (a
    // command boundary). `exit` is set on the exit command.
    // Inlined: it runs once per command, and a scene of small draw calls
    // has tens of thousands of commands.
    [[gnu::always_inline]] std::uint32_t replay(std::uint32_t at, std::uint32_t end, bool& exit);
    // Replays a run of vertex records from the one whose header was just
    // read (`at` past it) to the next other command or `end`; returns the
    // offset after the run.
    std::uint32_t replay_vertices(std::uint32_t header, std::uint32_t at, std::uint32_t end);
    // This worker's rows: those of band split `index` of `count`.
    void set_rows(std::uint32_t index, std::uint32_t count);
    std::uint64_t handover_word(handover_state_t state) const {
        return std::uint64_t{scene_serial_} << 32 | std::uint64_t{ctx_.count} << 16 | state;
    }
    // Asked for bands: hands over half of them from primitive `first` of
    // the command at `at` (0: the whole command).
    void give_bands(std::uint32_t at, std::uint32_t first);
    // After the scene's end (at offset `end`): takes bands from the workers
    // still drawing while that pays.
    void take_bands(std::uint32_t end);
    // At the scene's end: closes the hand-over word.
    void close_handover();
    // Asks `other` for bands and draws them to `end` when it answers; false
    // when it did not begin to answer within answer_wait (the request is
    // taken back).
    bool take_bands_from(render_worker_t& other, std::uint32_t end);
    void sync_context();
    void update_clip_rect();
    void set_surfaces(render_surface_t* target, render_surface_t* zbuffer);
    void set_texture(render_surface_t* texture);
    void clear_target(std::uint32_t colour);
    void clear_zbuffer(float depth);
    void empty_slots() {
        ctx_.slots = {};
    }

    // Primitive assembly (primitive_assembly.cpp).
    const std::uint32_t* record(std::uint32_t slot) const;
    std::uint8_t code_of(std::uint32_t slot) const;
    bool clipping() const;
    void draw_points(std::uint32_t& at, std::uint32_t count, bool indexed);
    void draw_line_list(std::uint32_t& at, std::uint32_t count, bool indexed);
    void draw_line_strip(std::uint32_t& at, std::uint32_t count, bool indexed);
    void draw_triangle_list(std::uint32_t& at, std::uint32_t count, bool indexed);
    void draw_triangle_fan(std::uint32_t& at, std::uint32_t count, bool indexed);
    void clip_triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c);
    void draw_line(std::uint32_t a, std::uint32_t b);
    bool ensure_slot(rasteriser_fn& slot, int kind);

    // What this worker alone touches while it draws, apart from the lines above.
    alignas(cache_line_bytes) render_queue_t& queue_;
    const std::uint32_t* ring_;
    raster_context_t ctx_;
    transform_state_t state_;
    target_view_t zbuffer_pixels_; // the z-buffer at any depth, for clears
    bool has_zbuffer_ = false;
    bool scene_ended_ = false;                    // the last command replayed ended a scene
    std::uint32_t own_index_ = 0, own_count_ = 1; // the rows this worker starts every scene with
    std::uint32_t scene_serial_ = 0;              // scenes begun, the same count in every worker
    std::uint32_t command_at_ = 0;                // the offset of the primitive command being drawn
    std::uint32_t resume_primitive_ = 0;          // its primitives before this one are not drawn
    // The state handed over with bands (give_bands): written before the
    // answer, read by the asker after it.
    transform_state_t handed_state_;
    bool handed_texture_bound_ = false, handed_texture_has_alpha_ = false;
    texture_view_t handed_texture_;
    std::array<std::uint32_t, 4096> handed_slots_{};
    std::vector<std::int64_t> first_owned_; // the context's table of owned rows
    std::uint32_t first_owned_key_[4] = {}; // the height, index, count and band height it is for
    std::array<std::uint32_t, 4096> slots_{};
};

} // namespace windows::raster
