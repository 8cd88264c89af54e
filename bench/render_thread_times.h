// The processor time of the render workers of a queue and of the calling
// (writer's) thread, for benchmarks that report where a frame's work goes.
// On a machine shared with other work the wall time of a frame says little
// about how the work is divided; the busiest worker's processor time per
// frame does: with a core for each thread, a frame takes about the longer
// of the writer's and the busiest worker's time.
#pragma once

#include <pthread.h>
#include <time.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "windows/directx/raster/render_queue.h"
#include "windows/directx/raster/render_worker.h"

namespace render_bench {

inline double clock_seconds(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The processor seconds each worker's thread and the calling thread have used.
struct thread_times_t {
    std::vector<double> workers;
    double writer = 0;

    static thread_times_t of(windows::raster::render_queue_t& q) {
        thread_times_t t;
        for (std::uint32_t i = 0; i < q.worker_count(); ++i) {
            clockid_t id{};
            if (pthread_getcpuclockid(q.worker(i).thread.native_handle(), &id) == 0) {
                t.workers.push_back(clock_seconds(id));
            } else {
                t.workers.push_back(0);
            }
        }
        t.writer = clock_seconds(CLOCK_THREAD_CPUTIME_ID);
        return t;
    }
    // The busiest worker's seconds from `before` to this.
    double busiest_since(const thread_times_t& before) const {
        double most = 0;
        for (std::size_t i = 0; i < workers.size() && i < before.workers.size(); ++i) {
            most = std::max(most, workers[i] - before.workers[i]);
        }
        return most;
    }
    double workers_since(const thread_times_t& before) const {
        double sum = 0;
        for (std::size_t i = 0; i < workers.size() && i < before.workers.size(); ++i) {
            sum += workers[i] - before.workers[i];
        }
        return sum;
    }
};

// What the kernel reports of each thread of this process other than the
// calling one (/proc/self/task/<tid>/schedstat): seconds run, and seconds
// ready to run but waiting for a core (the run-queue delay: what the
// machine's load, not the rasteriser, costs a worker). Empty where the
// kernel does not report it.
struct other_threads_t {
    std::vector<long> tids;
    std::vector<double> running, waiting;

    static other_threads_t now() {
        other_threads_t t;
        DIR* dir = opendir("/proc/self/task");
        if (dir == nullptr) {
            return t;
        }
        const long self = static_cast<long>(gettid());
        while (const dirent* entry = readdir(dir)) {
            char* end = nullptr;
            const long tid = std::strtol(entry->d_name, &end, 10);
            if (end == entry->d_name || *end != '\0' || tid == self) {
                continue;
            }
            char path[64];
            std::snprintf(path, sizeof path, "/proc/self/task/%ld/schedstat", tid);
            if (FILE* f = std::fopen(path, "r")) {
                unsigned long long run = 0, wait = 0;
                if (std::fscanf(f, "%llu %llu", &run, &wait) == 2) {
                    t.tids.push_back(tid);
                    t.running.push_back(double(run) / 1e9);
                    t.waiting.push_back(double(wait) / 1e9);
                }
                std::fclose(f);
            }
        }
        closedir(dir);
        return t;
    }
    // The largest run-queue delay of one thread from `before` to this, and
    // the largest run time plus run-queue delay: the part of a frame the
    // slowest worker did not spend asleep.
    double most_waiting_since(const other_threads_t& before) const { return most_since(before, false); }
    double most_busy_since(const other_threads_t& before) const { return most_since(before, true); }

private:
    double most_since(const other_threads_t& before, bool with_running) const {
        double most = 0;
        for (std::size_t i = 0; i < tids.size(); ++i) {
            for (std::size_t k = 0; k < before.tids.size(); ++k) {
                if (before.tids[k] == tids[i]) {
                    double v = waiting[i] - before.waiting[k];
                    if (with_running) {
                        v += running[i] - before.running[k];
                    }
                    most = std::max(most, v);
                }
            }
        }
        return most;
    }
};

// Where a frame's wall time goes on the writer's side: writing the frame
// into the queue (begin_scene to end_batch: the workers start on it as
// batches go out) and waiting for the workers to finish it at the end. With
// a core for each thread, queued + join is the frame; join well above the
// busiest worker's time less the queued time points at the hand-offs
// (wake-ups) rather than at the drawing.
struct frame_phases_t {
    using clock = std::chrono::steady_clock;
    double queued = 0; // seconds, summed over the frames
    double join = 0;
    clock::time_point mark;

    void begin() { mark = clock::now(); }
    // After end_batch.
    void queued_done() {
        const auto now = clock::now();
        queued += std::chrono::duration<double>(now - mark).count();
        mark = now;
    }
    // After the last wait for the workers.
    void joined() { join += std::chrono::duration<double>(clock::now() - mark).count(); }
};

} // namespace render_bench
