#pragma once
// The start routine of a render worker's thread. The worker's constructor
// hands the thread a heap cell holding the worker's address; the routine
// runs the worker's loop until it meets the exit command, frees the cell and
// returns the thread's exit code.
#include <memory>
#include <thread>

namespace windows::raster {

// `worker_t` has thread_main(), which returns when the worker's command
// stream ends. The cell is freed even when thread_main throws.
template <typename worker_t>
int render_worker_thread_start(worker_t** cell) {
    const std::unique_ptr<worker_t*> owned(cell);
    (*owned)->thread_main();
    return 0;
}

// Starts `worker`'s thread on render_worker_thread_start. A thread that
// cannot be created throws std::system_error (resource unavailable) and the
// cell is freed here rather than lost.
template <typename worker_t>
std::thread start_render_worker_thread(worker_t& worker) {
    auto cell = std::make_unique<worker_t*>(&worker);
    std::thread thread([raw = cell.get()] { render_worker_thread_start(raw); });
    cell.release(); // the thread owns it now
    return thread;
}

} // namespace windows::raster
