// Tests wait for a state (a window, a file, a line of output, a flag another
// thread sets), never for a fixed time: a machine running many tests side by
// side may take far longer than one running a test alone. The short pause
// between two looks only spares the processor; the deadline is generous and
// reached only when the state never comes.
#pragma once

#include <chrono>
#include <thread>

namespace test_wait {

constexpr std::chrono::seconds generous_deadline{60};

// Looks at `done` until it holds or `deadline` has passed; whether it held.
template <class Condition>
bool wait_until(Condition&& done, std::chrono::milliseconds deadline = generous_deadline,
                std::chrono::milliseconds pause = std::chrono::milliseconds(10)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return done();
        std::this_thread::sleep_for(pause);
    }
}

} // namespace test_wait
