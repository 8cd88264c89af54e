#pragma once
// The render queue of a process: a ring of 32-bit commands that the
// emulation thread writes (state, vertices, primitives, clears) and that one
// to seven render workers replay, each drawing its own rows. The writer
// never wraps: every scene starts at offset 0. Words reach a worker when they
// are published to it: in batches (a batch's worth of words or draw calls, a
// clear, the scene's end, or a wait for the workers), so that a scene of
// many small draw calls does not wake every worker after each one. The
// writer waits for the workers before it touches pixels or begins the next
// scene.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "windows/directx/raster/raster_context.h"
#include "windows/directx/raster/rasteriser_key.h"
#include "windows/directx/raster/transform.h"

namespace windows {
class thread_t;
}

namespace windows::raster {

class render_worker_t;

inline constexpr std::uint32_t render_ring_bytes = 0x200000;
inline constexpr std::uint32_t vertex_slot_count = 4096;
inline constexpr std::uint32_t max_render_workers = 7;
// A batch: the draw calls written since the last publication go out once
// they hold this many bytes of commands or number this many. Waking a worker
// costs a few microseconds; a batch of this size keeps that a small part of
// its replay while the workers still start early in a scene.
inline constexpr std::uint32_t publish_batch_bytes = 16 * 1024;
inline constexpr std::uint32_t publish_batch_draws = 64;
// At the start of a scene and after a clear the workers have nothing else
// to do: the first draw call goes out alone (often the largest of a frame: a
// sky or a floor) and the batches double from there to the full count, so
// that the workers start drawing while the writer still writes the next ones.
inline constexpr std::uint32_t first_batch_draws = 1;
// A guest thread that waits for several workers is woken as soon as only
// one of them still draws, and watches for that one's end for at most this
// long before it parks again: the workers finish a scene up to a few hundred
// microseconds apart, and the wait then ends without the wake-up of a
// sleeping thread (tens of microseconds, far more on a loaded machine) after
// the last one.
inline constexpr std::chrono::microseconds watch_for_last_worker{500};

// Command opcodes, bits 0 to 7 of a header word.
enum render_opcode_t : std::uint8_t {
    RQ_EXIT = 1,
    RQ_BEGIN_SCENE = 2,
    RQ_END_BATCH = 3,
    RQ_VIEWPORT = 4,
    RQ_MATRIX = 5,
    RQ_RENDER_STATE = 6,
    RQ_TEXTURE = 7,
    RQ_STAGE_STATE = 8,
    RQ_CLIP_PLANE = 9,
    RQ_VERTEX_FORMAT = 10,
    RQ_VERTEX = 11,
    RQ_CLEAR_TARGET = 12,
    RQ_CLEAR_Z = 13,
    RQ_POINTS = 17,
    RQ_LINE_LIST = 18,
    RQ_LINE_STRIP = 19,
    RQ_TRIANGLE_LIST = 20,
    RQ_TRIANGLE_FAN = 21,
};
inline constexpr std::uint32_t indexed_bit = 0x100;
// The count of a primitive command is 16 bits; longer primitives go out as
// several commands.
inline constexpr std::uint32_t max_primitives_per_command = 0xFFFF;

// A DirectDraw surface as the renderer sees it: a render target, z-buffer
// or texture, shared by counted references so that the queue can keep it
// alive while a worker may still read it.
class render_surface_t {
public:
    virtual ~render_surface_t() = default;
    // The pixel block: 16 (RGB565) or 32 bits per pixel for targets, 16 or
    // 32 for z-buffers. Read by the workers; must not change during a scene.
    virtual target_view_t pixels() const = 0;
    // The z-buffer attached to a render target, or none.
    virtual std::shared_ptr<render_surface_t> attached_zbuffer() const {
        return {};
    }
    // Emulation thread, when bound as a texture: brings the converted texels
    // up to date with the pixels.
    virtual void prepare_texture() {}
    virtual texture_view_t texture() const {
        return {};
    }
    virtual bool texture_has_alpha() const {
        return false;
    }
};
using surface_ref_t = std::shared_ptr<render_surface_t>;

// What the queue needs of its process and machine. The process parks the
// guest thread that waits for the workers and resumes it when a worker
// hands back its wait result; the machine stops on fatal errors.
class render_host_t {
public:
    virtual ~render_host_t() = default;
    // The guest thread running on the emulation thread now.
    virtual thread_t* current_guest_thread() = 0;
    // Empties the thread's wait objects, sets its wait result pending (-1)
    // and clears its wait flags.
    virtual void prepare_wait(thread_t* thread) = 0;
    // Any thread: sets the thread's wait result.
    virtual void set_wait_result(thread_t* thread, std::int32_t result) = 0;
    // Parks the thread, blocked, under `name`; returns when it is resumed.
    virtual void park(thread_t* thread, const char* name) = 0;
    // Any thread: raises the machine's run-state request to at least `level`
    // and ends the CPU's current slice when it runs.
    virtual void request_reschedule(int level) = 0;
    // Stops the machine with `message`; does not return.
    [[noreturn]] virtual void fatal_error(const std::string& message) = 0;
    // The host's feedback report.
    virtual void post_feedback(const std::string& text) = 0;
    // Standard output and standard error; overridable to capture them.
    virtual void write_output(const std::string& text);
    virtual void write_error(const std::string& text);
};

struct viewport_t {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    float min_z = 0, max_z = 1;
};

class render_queue_t {
public:
    // Starts the workers: the setting clamped to 1 to 7 (0 gives 1, above 7
    // or negative gives 7). A worker that cannot start throws
    // std::system_error after the started ones are shut down.
    render_queue_t(render_host_t& host, std::int32_t worker_setting, std::uint32_t width, std::uint32_t height,
                   std::uint32_t version);
    ~render_queue_t(); // shuts down first when that has not been done
    render_queue_t(const render_queue_t&) = delete;
    render_queue_t& operator=(const render_queue_t&) = delete;

    static std::uint32_t clamp_worker_count(std::int32_t setting);

    // Scenes. The caller waits for the workers (render_thread_wait) first.
    void begin_scene(surface_ref_t target, std::uint32_t scene_number);
    void end_batch();
    // After a draw call: hands the words written so far to the workers once
    // they make a batch.
    void publish();
    // Hands every word written so far to the workers now.
    void publish_all();

    // State writers: the mirror always changes; a command is written only in
    // a scene and when the value changes.
    void set_render_state(std::uint32_t state, std::uint32_t value);
    void set_stage_state(std::uint32_t stage, std::uint32_t state, std::uint32_t value);
    void set_vertex_format(std::uint32_t format);
    void set_texture(surface_ref_t surface);
    // In a scene: binds the current texture (or none) again for the workers,
    // whose binding otherwise carries over from the last scene.
    void rebind_texture();
    void set_transform(std::uint32_t type, const matrix_f& matrix); // 1 world, 2 view, 3 projection
    void set_clip_plane(std::uint32_t index, const std::array<float, 4>& plane);
    void write_current_viewport(const viewport_t& vp);
    void write_viewport(const viewport_t& vp);
    void clear_target(std::uint32_t colour);
    void clear_z(float depth);

    // Geometry. `source` is a guest vertex in the mirror's format.
    void add_vertex(std::uint32_t slot, const std::uint32_t* source, std::uint8_t code);
    // n counts points, lines or triangles; `slots` null draws the vertex
    // slots in order (and only those below 4,096 can be drawn).
    void draw_points(std::uint32_t n, const std::uint16_t* slots);
    void draw_line_list(std::uint32_t n, const std::uint16_t* slots);
    void draw_line_strip(std::uint32_t n, const std::uint16_t* slots);
    void draw_triangle_list(std::uint32_t n, const std::uint16_t* slots);
    void draw_triangle_fan(std::uint32_t n, const std::uint16_t* slots);

    // Waiting. Parks the current guest thread until every worker is idle and
    // has read everything published to it.
    void render_thread_wait();
    // Both hand out the words written so far first: the caller is about to
    // wait for them, touch the pixels they draw, or poll until they are drawn.
    bool busy();
    bool busy_with(const render_surface_t* a, const render_surface_t* b);

    // Every worker replays what it has, reads the exit command and is
    // joined. Idempotent.
    void shutdown();

    // Introspection for the process and the tests.
    std::uint32_t worker_count() const {
        return worker_count_.load();
    }
    render_worker_t& worker(std::uint32_t i) {
        return *workers_[i];
    }
    const transform_state_t& state() const {
        return state_;
    }
    std::uint32_t write_offset() const {
        return write_offset_;
    }
    bool scene_open() const {
        return scene_open_;
    }
    std::span<const std::uint32_t> words() const {
        return {ring_.get(), write_offset_ / 4};
    }
    const std::uint32_t* ring() const {
        return ring_.get();
    }
    // The workers that still have words to replay or are replaying them.
    std::uint32_t busy_workers() const;
    const surface_ref_t& current_texture() const {
        return current_texture_;
    }
    std::size_t keep_alive_count() const {
        return keep_alive_.size();
    }
    std::uint32_t version() const {
        return version_;
    }
    raster_diagnostics_t& diagnostics() {
        return diagnostics_;
    }
    render_host_t& host() {
        return host_;
    }

private:
    friend class render_worker_t;

    // No vertex record is longer than this (a format's words, at most 43).
    static constexpr std::uint32_t longest_record = 64;
    [[noreturn, gnu::cold, gnu::noinline]] void report_bad_slot(std::uint32_t slot);
    // add_vertex near the end of the ring, where a record may not fit.
    [[gnu::noinline]] void add_vertex_at_ring_end(std::uint32_t slot, const std::uint32_t* source, std::uint8_t code);
    std::uint32_t* reserve(std::uint32_t words);
    void write_pointer(std::uint32_t*& at, const void* pointer);
    void write_viewport_command(const viewport_t& vp);
    void publish_to(render_worker_t& worker);
    bool words_unpublished() const {
        return published_offset_ != write_offset_;
    }
    void reset_worker_offsets();
    void report_missing_rasterisers();
    bool all_idle() const {
        return busy_workers() == 0;
    }
    void wait_until_idle();
    // Watches for every worker to go idle, up to `longest`; true once they are.
    bool watch_until_idle(std::chrono::microseconds longest) const;
    // Worker side: called by a worker that has just gone idle.
    void worker_went_idle();

    void write_header(render_opcode_t op, std::uint32_t n, bool indexed, std::uint32_t*& at,
                      std::uint32_t payload_words);

    render_host_t& host_;
    std::uint32_t version_;
    bool scene_open_ = false;
    bool shut_down_ = false;
    std::uint32_t scene_number_ = 0;
    std::uint32_t write_offset_ = 0;
    std::uint32_t published_offset_ = 0; // what the workers have been handed
    std::uint32_t draws_since_publish_ = 0;
    std::uint32_t batch_draws_ = first_batch_draws; // the draw count that fills the batch now
    surface_ref_t target_, zbuffer_, current_texture_;
    std::vector<surface_ref_t> keep_alive_;
    std::map<rasteriser_key, std::int32_t> reported_keys_;
    transform_state_t state_;
    std::unique_ptr<std::uint32_t[]> ring_;
    raster_diagnostics_t diagnostics_;
    std::atomic<thread_t*> render_waiter_{nullptr};
    std::mutex idle_mutex_;
    std::condition_variable idle_changed_;
    std::atomic<std::uint32_t> idle_waiters_{0};
    // Filled while the first workers already run and read it: a worker is
    // seen once the count covers it.
    std::array<std::unique_ptr<render_worker_t>, max_render_workers> workers_;
    std::atomic<std::uint32_t> worker_count_{0};

    std::span<const std::unique_ptr<render_worker_t>> live_workers() const {
        return {workers_.data(), worker_count_.load()};
    }
};

} // namespace windows::raster
