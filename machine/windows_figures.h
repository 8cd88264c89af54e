// What the window title's statistics read of a Windows machine: the
// desktop's colour depth, the number of Direct3D render workers and the
// render queues' statistics blocks. The machine keeps them, not the Windows
// machine: the emulation thread destroys the Windows machine at the end of
// its run while the UI thread may be building a title, so the Windows
// machine publishes here and the host reads only here.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// One render queue's figures, counted by its render workers since the title
// last took them.
struct render_statistics_t {
    std::mutex lock;
    uint64_t scenes = 0;
    uint64_t ticks = 0; // host ticks spent rendering
    // The workers' further counters, shown per scene: the second in
    // brackets after the third (the triangles), the fourth as lines.
    uint64_t second = 0;
    uint64_t third = 0;
    uint64_t fourth = 0;
};

// The figures of every render queue added up.
struct render_totals_t {
    uint64_t scenes = 0;
    uint64_t ticks = 0;
    uint64_t second = 0;
    uint64_t third = 0;
    uint64_t fourth = 0;
};

class windows_figures_t {
public:
    // Bits per pixel of the desktop's display mode; 0 until a Windows
    // machine publishes it.
    std::atomic<uint32_t> desktop_depth{0};
    std::atomic<uint32_t> render_workers{0};

    // A new render queue's block, counted in the totals until it is removed
    // (emulation thread). The block stays valid for whoever holds it.
    std::shared_ptr<render_statistics_t> add_render_queue();
    void remove_render_queue(const render_statistics_t* block);
    // UI thread: every block's figures added up, each block read and set to
    // zero under its own lock.
    render_totals_t take_render_totals();

private:
    std::mutex list_lock;
    std::vector<std::shared_ptr<render_statistics_t>> blocks;
};
