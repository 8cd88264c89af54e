// The processor time of the render workers of a queue and of the calling
// (writer's) thread, for benchmarks that report where a frame's work goes.
// On a machine shared with other work the wall time of a frame says little
// about how the work is divided; the busiest worker's processor time per
// frame does: with a core for each thread, a frame takes about the longer
// of the writer's and the busiest worker's time.
#pragma once

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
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

} // namespace render_bench
