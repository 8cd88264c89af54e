// The scheduler of guest threads: the Windows model of 16 priority levels on
// one emulated CPU.
//
// A thread's priority is the base priority of its process's class and its
// relative priority, plus a decaying increment (not for realtime bases),
// clamped to 1-15. Threads of one level take turns at the end of their
// quanta; a thread made ready at a higher level takes over at once. A 10 ms
// timer charges 3 quantum units to the running thread; a quantum is 6 units,
// 18 for the process that owns the active window. Waiting threads stay in
// their ready list and are polled whenever the scheduler looks for a thread.
//
// The members live on windows::windows_t (machine.h); the code is in
// scheduler.cpp. Everything runs on the emulation thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace windows::scheduling {

inline constexpr int32_t priority_levels = 16;
// Quantum units the scheduler tick charges, and the refills.
inline constexpr int32_t units_per_tick = 3;
inline constexpr int32_t foreground_quantum = 18;
inline constexpr int32_t background_quantum = 6;
// Relative priorities from this value up are not charged for waits that did
// not have to wait (time-critical threads).
inline constexpr int32_t uncharged_relative_priority = 14;
// Scheduling requests below this are "a thread of the ready lists"; larger
// values are thread handles.
inline constexpr uint32_t request_none = 0;
inline constexpr uint32_t request_best = 1;
inline constexpr uint32_t request_other = 2;

// Base priority by process priority class (0 idle, 1 below normal, 2 normal,
// 3 above normal, 4 high, 5 realtime) and relative priority -3..3 (beyond
// that range the outer columns: idle -15 and time critical 15).
inline constexpr std::array<std::array<int32_t, 7>, 6> base_priorities{{
    {1, 2, 3, 4, 5, 6, 15},
    {1, 4, 5, 6, 7, 8, 15},
    {1, 6, 7, 8, 9, 10, 15},
    {1, 8, 9, 10, 11, 12, 15},
    {1, 11, 12, 13, 14, 15, 15},
    {16, 22, 23, 24, 25, 26, 31},
}};

inline int32_t base_priority(uint32_t priority_class, int32_t relative_priority) {
    const uint32_t row = std::min<uint32_t>(priority_class, 5);
    return base_priorities[row][std::clamp(relative_priority, -3, 3) + 3];
}

// The priority a thread runs at: realtime bases (16 and up) take no increment.
inline int32_t thread_priority(uint32_t priority_class, int32_t relative_priority, int32_t increment) {
    const int32_t base = base_priority(priority_class, relative_priority);
    const int32_t raised = base < 16 ? base + increment : base;
    return std::clamp(raised, 0, priority_levels - 1);
}

} // namespace windows::scheduling
