// The run loop: the CPU runs in slices of 1/8192 s of emulated time, paced so
// that emulated time never runs ahead of host time; the timers fire between
// slices; idle requests end a slice early or let the loop sleep until the next
// timer. Also the exit and idle requests that other threads make.
//
// Emulated time is the CPU's instruction count at `clock` instructions per
// second. Products of ticks and instruction counts are taken in 128 bits: a
// clock of 4e9 times a few seconds of 1 GHz ticks already leaves 64 bits.
#include <algorithm>
#include <utility>

#include "i386/interp/interp.h"
#include "machine/system.h"
#include "qel/exception.h"
#include "qel/file.h"

namespace {

using u128 = unsigned __int128;

// a x b / c without overflow in the product; saturates at all ones.
uint64_t mul_div(uint64_t a, uint64_t b, uint64_t c) {
    if (c == 0) return ~uint64_t(0);
    const u128 q = u128(a) * b / c;
    return q > ~uint64_t(0) ? ~uint64_t(0) : uint64_t(q);
}

} // namespace

bool system_t::on_emulation_thread() const {
    return std::this_thread::get_id() == emulation_thread_id.load(std::memory_order_acquire);
}

void system_t::arm_exit_timer(uint64_t expiry) {
    if (exit_timer == timers_t::none) return;
    // A request made again (the player closing the window twice, a host that
    // asks on every tick) keeps the first one's deadline: were each to move
    // it a second on, the machine would never stop.
    if (timers.entry(exit_timer).expiry <= expiry) return;
    timers.arm(exit_timer, expiry, 0);
}

void system_t::request_exit(int32_t state) {
    run_state.store(state, std::memory_order_release);
    const uint64_t expiry = host->now() + tick_frequency;
    // The timer list belongs to the emulation thread; any other thread hands
    // the arming over, and the loop takes it at the end of the slice. An
    // earlier deadline handed over already stays.
    if (on_emulation_thread()) {
        arm_exit_timer(expiry);
        return;
    }
    uint64_t pending = pending_exit_expiry.load(std::memory_order_acquire);
    while ((pending == 0 || expiry < pending) &&
           !pending_exit_expiry.compare_exchange_weak(pending, expiry, std::memory_order_acq_rel)) {
    }
}

void system_t::take_exit_request() {
    const uint64_t expiry = pending_exit_expiry.exchange(0, std::memory_order_acq_rel);
    if (expiry) arm_exit_timer(expiry);
}

void system_t::request_idle(int32_t level) {
    int32_t current = idle_request.load(std::memory_order_relaxed);
    while (current < level && !idle_request.compare_exchange_weak(current, level, std::memory_order_acq_rel)) {
    }
    // The CPU's run flag is the emulation thread's: others wait for the
    // slice to end (at most 1/8192 s of emulated time).
    if (run_loop_active.load(std::memory_order_relaxed) && on_emulation_thread()) current_cpu->keep_running = 0;
}

bool system_t::run_due_timers() {
    take_exit_request();
    const uint64_t now = host->now();
    timers.catch_up_if_behind(now);
    if (now < timers.earliest_expiry()) return false;
    return timers.fire_due(now);
}

// The slept ticks count as executed instructions, so the loop's pacing sees
// no debt after a sleep.
void system_t::credit_instructions(uint64_t ticks) {
    current_cpu->instruction_count += mul_div(cpu_clock_, ticks, tick_frequency);
}

// Sleeps towards `until` (0: about a millisecond, one pass) and accounts it.
void system_t::idle_sleep(uint64_t until) {
    const uint64_t start = host->now();
    uint64_t t = start;
    do {
        host->throttle(until);
        const uint64_t n = host->now();
        if (n - t >= tick_frequency / 1000) sleep_ticks += n - t;
        t = n;
    } while (t < until && run_state.load(std::memory_order_relaxed) < state_stop_now &&
             !pending_exit_expiry.load(std::memory_order_relaxed) &&
             // Another thread raised a request meanwhile (a finished host
             // call, a pause): the loop should see it now, not at the timer.
             idle_request.load(std::memory_order_relaxed) == idle_none);
    idle_ticks += t - start;
    current_cpu->keep_running = 0;
    credit_instructions(t - start);
}

void system_t::idle_wait() {
    const int32_t level = idle_request.exchange(idle_none, std::memory_order_acq_rel);
    // The Windows machine first offers the time to another guest thread.
    if (windows_idle) windows_idle();
    if (level <= idle_end_slice) return;
    if (level == idle_pause) host->throttle(os_interface_t::throttle_while_paused);
    if (run_due_timers() || current_cpu->interrupt_request || idle_mode >= 2) return;
    if (level == idle_until_timer) {
        if (!timers.any_armed()) {
            // Nothing is armed that could end the wait: sleep a millisecond
            // and let the loop look again, rather than spin.
            idle_sleep(0);
            return;
        }
        if (host->now() >= timers.earliest_expiry()) return;
        idle_sleep(timers.earliest_expiry());
        return;
    }
    if (const uint64_t wake = std::exchange(idle_wake_tick, 0); wake && jump_idle_time) {
        // No further than the instruction limit: the run ends there.
        const uint64_t now = host->now();
        uint64_t until = wake;
        if (instruction_limit != ~uint64_t(0)) {
            const uint64_t left = instruction_limit > current_cpu->instruction_count
                                      ? instruction_limit - current_cpu->instruction_count
                                      : 0;
            until = std::min(until, now + mul_div(left, tick_frequency, cpu_clock_) + 1);
        }
        if (until > now && until != ~uint64_t(0)) {
            idle_sleep(until);
            return;
        }
    }
    idle_sleep(0);
}

void system_t::run_loop() {
    run_loop_active.store(true, std::memory_order_relaxed);
    emulation_thread_id.store(std::this_thread::get_id(), std::memory_order_release);
    try {
        // The CPU object may change at a switch of Windows processes (in the
        // idle handling); emulated time carries over, never backwards.
        i386::i386_t* c = current_cpu;
        const uint64_t freq = tick_frequency;
        const uint64_t clock = cpu_clock_;
        uint64_t window_start = host->now();
        uint64_t instruction_base = c->instruction_count;
        uint64_t base_count = c->instruction_count;
        uint64_t normal_slice = clock >> 13;
        const uint64_t joystick_slice = config.timedjoystick ? clock / 1'193'181 : normal_slice;
        uint64_t slice_target = base_count + normal_slice;
        uint64_t sync_time = window_start;
        // A program starts running, not waiting in a HLT of the one before.
        halted = false;
        // The keyboard byte at the PPI empties and delivery is rescheduled.
        keyboard->acknowledge();
        run_state.store(state_running, std::memory_order_release);
        // An exit handed over before this program started belonged to the one before.
        pending_exit_expiry.store(0, std::memory_order_relaxed);
        if (exit_timer != timers_t::none) timers.disarm(exit_timer);
        uint32_t jitter = 0;

        while (run_state.load(std::memory_order_acquire) < state_stop_now) {
            // Idle patches another thread asked to write or remove.
            take_idle_mode_request();
            // 1. Execute up to the slice's end.
            while (int64_t(slice_target - c->instruction_count) > 0 && idle_request.load(std::memory_order_relaxed) == 0 &&
                   run_state.load(std::memory_order_relaxed) < state_stop_now) {
                if (c->instruction_count >= instruction_limit) {
                    run_state.store(state_stop_now);
                    break;
                }
                if (c->interrupt_request) c->deliver_pending_interrupt();
                if (halted) {
                    // Still waiting for an interrupt: sleep until the next
                    // timer, or spin the slice out when idle sleeping is off.
                    if (idle_mode >= 2)
                        c->instruction_count = slice_target;
                    else
                        request_idle(idle_until_timer);
                    break;
                }
                jitter += 7;
                uint64_t budget = (slice_target - c->instruction_count) + (jitter % 32);
                budget = std::min(budget, instruction_limit - c->instruction_count);
                budget = std::min<uint64_t>(budget, 0x7FFFFFFF);
                c->in_execute = 1;
                const uint64_t before = c->instruction_count;
                if (c->flat)
                    i386::execute_flat(c, int32_t(budget));
                else
                    i386::execute_paged(c, int32_t(budget));
                c->in_execute = 0;
                // A run that retired nothing (a fault delivered again and
                // again, a thread kept on a stub) still takes time: the
                // clock, and with it the slice's end and the instruction
                // limit, moves on whatever the guest does.
                if (c->instruction_count == before) ++c->instruction_count;
            }
            // 2. Idle requests.
            if (idle_request.load(std::memory_order_relaxed) != idle_none) idle_wait();
            c = current_cpu;
            // 3-4. Statistics, about once a second.
            uint64_t now = host->now();
            if (now - window_start > freq) {
                const uint64_t window = now - window_start;
                const uint64_t executed = c->instruction_count - instruction_base;
                stats[0].store(uint32_t(executed), std::memory_order_relaxed);
                stats[1].store(uint32_t(mul_div(idle_ticks, 1'000'000, window)), std::memory_order_relaxed);
                stats[2].store(uint32_t(mul_div(sleep_ticks, 1'000'000, window)), std::memory_order_relaxed);
                stats[3].store(uint32_t(mul_div(throttle_ticks, 1'000'000, window)), std::memory_order_relaxed);
                // Unthrottled, the slice follows the measured speed.
                if (clock >= 1'000'000'000) normal_slice = std::max<uint64_t>(uint32_t(executed) >> 13, 100);
                instruction_base = c->instruction_count;
                idle_ticks = sleep_ticks = throttle_ticks = 0;
                window_start = now;
            }
            // 5-6. The slice of the next pass; with the game port's one-shots
            // running and no slice of their own, this pass is not throttled.
            const bool unthrottled = clock >= 1'000'000'000 || idle_mode >= 3;
            uint64_t slice = normal_slice;
            bool skip_throttle = unthrottled;
            if (joystick_active(now)) {
                if (joystick_slice == normal_slice)
                    skip_throttle = true;
                else
                    slice = joystick_slice;
            }
            // 7. Throttle: wait until host time reaches what the executed
            // instructions represent.
            if (!skip_throttle) {
                const uint64_t target = sync_time + mul_div(c->instruction_count - base_count, freq, clock);
                const uint64_t start = now;
                while (now < target) {
                    host->throttle(target);
                    const uint64_t t = host->now();
                    if (t - now >= freq / 1000) sleep_ticks += t - now;
                    now = t;
                }
                throttle_ticks += now - start;
            }
            // 8. The next slice starts here; time the host lost is not made up.
            sync_time = now;
            base_count = c->instruction_count;
            slice_target = base_count + slice;
            // 9. Timers.
            take_exit_request();
            timers.fire_due(host->now());
            // 10. The interrupt controllers replay missed edges.
            if (replay_missed_edges) replay_missed_edges();
        }
    } catch (...) {
        run_loop_active.store(false, std::memory_order_relaxed);
        run_state.store(state_failed, std::memory_order_release);
        throw;
    }
    run_loop_active.store(false, std::memory_order_relaxed);
    write_visited_listing();
}

// With the execution profile on, the code the program ran goes to
// "visited.asm" in the program's folder.
void system_t::write_visited_listing() {
    if (cpu->profile_counts.empty()) return;
    qel::string_t path = host->program_folder();
    if (!path.empty() && path.back() != '/') path += '/';
    path += "visited.asm";
    try {
        qel::output_file_t file(path);
        if (!file.is_open()) {
            printf("Cannot write %s\n", path.c_str());
            return;
        }
        cpu->write_visited_listing(file);
    } catch (const qel::file_error_t& e) {
        printf("Cannot write %s: %s\n", path.c_str(), e.what());
    }
}
