#include "machine/windows_figures.h"

#include <algorithm>
#include <utility>

std::shared_ptr<render_statistics_t> windows_figures_t::add_render_queue() {
    auto block = std::make_shared<render_statistics_t>();
    std::lock_guard hold(list_lock);
    blocks.push_back(block);
    return block;
}

void windows_figures_t::remove_render_queue(const render_statistics_t* block) {
    std::lock_guard hold(list_lock);
    std::erase_if(blocks,
                  [block](const std::shared_ptr<render_statistics_t>& b) { return b.get() == block; });
}

render_totals_t windows_figures_t::take_render_totals() {
    // The list is copied first so that no block's lock is taken under the
    // list's: a worker holding its block's lock never waits for the list.
    std::vector<std::shared_ptr<render_statistics_t>> taken;
    {
        std::lock_guard hold(list_lock);
        taken = blocks;
    }
    render_totals_t totals;
    for (const std::shared_ptr<render_statistics_t>& block : taken) {
        std::lock_guard hold(block->lock);
        totals.scenes += std::exchange(block->scenes, 0);
        totals.ticks += std::exchange(block->ticks, 0);
        totals.second += std::exchange(block->second, 0);
        totals.third += std::exchange(block->third, 0);
        totals.fourth += std::exchange(block->fourth, 0);
    }
    return totals;
}
