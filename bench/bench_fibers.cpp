// Fiber switches: what an API call pays to run its handler on a cothread.
// Each iteration is a pair of switches (main fiber to the other and back).
#include <benchmark/benchmark.h>

#include <memory>

#include "host/platform/fiber.h"
#include "windows/core/cothread.h"

namespace {

struct host_pair_t {
    std::unique_ptr<host::fiber_t> main, fiber;
};

void bounce(void* argument) {
    host_pair_t* pair = static_cast<host_pair_t*>(argument);
    for (;;) host::fiber_t::switch_to(*pair->fiber, *pair->main);
}

// The bare host switch: registers, control words, exception state.
void BM_HostSwitchPair(benchmark::State& state) {
    host_pair_t pair;
    pair.main = host::fiber_t::from_thread();
    pair.fiber = host::fiber_t::create(64 * 1024, bounce, &pair);
    for (auto _ : state) host::fiber_t::switch_to(*pair.main, *pair.fiber);
    state.SetLabel("main -> fiber -> main");
}
BENCHMARK(BM_HostSwitchPair);

struct set_rig_t {
    fiber_set_t* fibers;
};

// The machine's switch: the host switch plus the canary and cancellation tests.
void BM_FiberSetSwitchPair(benchmark::State& state) {
    fiber_set_t fibers;
    set_rig_t rig{&fibers};
    fiber_t* f = fibers.create(
        [](void* argument) {
            fiber_set_t* set = static_cast<set_rig_t*>(argument)->fibers;
            for (;;) set->switch_to(set->main.get());
        },
        &rig);
    for (auto _ : state) fibers.switch_to(f);
    state.SetLabel("main -> cothread -> main");
}
BENCHMARK(BM_FiberSetSwitchPair);

// A whole call as the dispatcher makes it: take a cothread from the free
// list, run an empty handler on it, give it back.
void BM_CothreadCall(benchmark::State& state) {
    fiber_set_t fibers;
    uint64_t calls = 0;
    windows::cothread_pool_t pool(fibers, [&](windows::cothread_t&) { ++calls; });
    int token = 0;
    windows::windows_process_t* process = reinterpret_cast<windows::windows_process_t*>(&token);
    for (auto _ : state) pool.run(pool.take(), process, nullptr);
    benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_CothreadCall);

} // namespace
