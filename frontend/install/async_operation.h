// The game manager's slow work (identifying games in dropped folders and
// images, copying, verifying) runs as a background job while the owner (the
// game manager's 60 Hz loop or the console installation mode) polls the
// operation: while it is running the owner shows its title, detail line and
// progress; once it has left "running" the owner reads its messages and then
// the results a subclass adds.
//
// Threads. The owner's thread and the job's thread share an operation. State,
// the cancel flag and progress are single atomic values; title, detail and
// the message queue are touched only under `lock` (recursive: code that holds
// it may call functions that take it again). A subclass's results are written
// by the job only and read by the owner only after the state has left
// "running".
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>

#include "qel/string.h"

class os_interface_t;

// What a job calls at its checkpoints when it stops on request.
inline constexpr const char* operation_cancelled_text = "Operation cancelled.";

// Not polymorphic: subclasses add members behind it.
class async_operation_t {
public:
    static constexpr int32_t state_idle = 1;   // idle, or the job returned without a message
    static constexpr int32_t state_failed = 2; // at least one message was added
    static constexpr int32_t state_running = 3;

    // The busy indicator steps at most once in this many nanoseconds (16 ms).
    static constexpr int64_t busy_step_ns = 16'000'000;

    // `context` is the creator's second reference, kept for subclasses.
    async_operation_t(os_interface_t* owner, void* context);
    // Waits for a running job. A subclass whose job touches its members must
    // call wait() first in its own destructor: its members are gone before
    // this destructor runs.
    ~async_operation_t();
    async_operation_t(const async_operation_t&) = delete;
    async_operation_t& operator=(const async_operation_t&) = delete;

    // Resets state (running), the cancel flag, messages, progress, title and
    // detail, then runs `job` on a thread of its own. A job still running
    // from an earlier start is waited for first.
    void start(const qel::string_t& title, std::function<bool()> job);
    // Blocks until the job started last has returned (at once when none runs).
    void wait();

    // Any thread: appends the text verbatim and marks the operation failed.
    void add_message(const qel::string_t& text);
    // The oldest message, removed; empty when there is none.
    qel::string_t pop_message();
    size_t message_count();

    // One step of the busy indicator: progress runs from 0 down to -1 in
    // steps of 0.01 and starts again, at most one step per 16 ms.
    void pulse();
    // The same at a given steady-clock time (nanoseconds).
    void pulse_at(int64_t now_ns);

    void set_title(const qel::string_t& text);
    void set_detail(const qel::string_t& text);
    // What the owner shows, read together under the lock.
    struct display_t {
        qel::string_t title;
        qel::string_t detail;
        float progress = 0;
        bool operator==(const display_t&) const = default;
    };
    display_t display();

    os_interface_t* owner;
    void* context;
    std::future<bool> result; // of the job started last
    std::atomic<int32_t> state{state_idle};
    std::atomic<bool> cancel_requested{false};
    std::recursive_mutex lock;
    qel::string_t title;  // under `lock`
    qel::string_t detail; // under `lock`
    // 0 to 1: fraction done; negative: busy without a known fraction.
    std::atomic<float> progress{0};
    std::deque<qel::string_t> messages; // under `lock`
    int64_t last_busy_step = 0;         // steady-clock ns; under `lock`

private:
    bool run_job(const std::function<bool()>& job);
};

// What a job's inner loop calls per item: sets the detail line, steps the
// busy indicator, and throws "Operation cancelled." when asked to stop.
void report_detail(async_operation_t& operation, const qel::string_t& text);
// Throws "Operation cancelled." when the operation was asked to stop.
void check_cancelled(async_operation_t& operation);
