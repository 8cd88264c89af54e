// The scheduler's members of windows_t: ready lists, priorities, quanta,
// switches within and across processes, and the end of processes.
#include "windows/core/scheduler.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "i386/i386.h"
#include "machine/keyboard.h"
#include "machine/mscdex.h"
#include "machine/system.h"
#include "video/output.h"
#include "windows/core/cothread.h"
#include "windows/core/machine.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"
#include "windows/directx/directx_state.h"
#include "windows/kernel/sync_objects.h"
#include "windows/services/winmm_state.h"

namespace windows {

namespace {

// A thread the scan may offer: queued, not suspended, not exited, and either
// not waiting or with a wait that has just ended.
bool runnable(thread_t& thread, uint64_t now) {
    if (thread.suspend_count != 0 || thread.exited) return false;
    if (!thread.is_waiting()) return true;
    return !thread.poll_wait(now);
}

uint32_t tag_of(const handle_base_t* object) {
    return object->handle >> 20;
}

} // namespace

i386::i386_t* windows_t::current_cpu() const {
    return system ? system->current_cpu : nullptr;
}

bool windows_t::on_cothread() const {
    return fibers && !fibers->on_main();
}

uint32_t windows_t::set_current_process(uint32_t process) {
    const uint32_t previous = current_process;
    current_process = process;
    process_t* object = handles.find<process_t>(process);
    if (object && system) {
        // Emulated time never runs backwards across processes: a CPU object
        // made current starts at the highest cycle count seen so far.
        if (i386::i386_t* leaving = system->current_cpu)
            cycle_floor = std::max(cycle_floor, leaving->instruction_count);
        if (i386::i386_t* cpu = object->environment ? object->environment->cpu : nullptr) {
            system->current_cpu = cpu;
            if (cpu->instruction_count < cycle_floor) {
                cpu->instruction_count = cycle_floor;
                cpu->keep_running = 0;
            }
        }
    }
    handles.current_tag = object ? uint32_t(object->process_id) << 20 : 0;
    return previous;
}

namespace {

// Whether the thread's process is ending: its end waits for another process
// to become current, and the thread must not run on (it would only ask to end
// again).
bool process_ending(const std::deque<live_handle_t<process_t>>& pending, const thread_t& thread) {
    const process_t* process = thread.process.get();
    return std::any_of(pending.begin(), pending.end(),
                       [process](const live_handle_t<process_t>& p) { return p.get() == process; });
}

} // namespace

live_handle_t<thread_t> windows_t::next_ready_thread(bool skip_running) {
    const uint64_t now = milliseconds();
    thread_t* running = running_thread.get();
    // List 0 is never scanned: no computed priority is below 1.
    for (int32_t level = scheduling::priority_levels - 1; level >= 1; --level) {
        std::vector<live_handle_t<thread_t>>& list = ready_lists[level];
        for (size_t i = 0; i < list.size(); ++i) {
            thread_t* thread = list[i].get();
            if (!thread || (skip_running && thread == running)) continue;
            if (runnable(*thread, now)) return list[i];
        }
    }
    if (running && !running->exited && !process_ending(pending_terminations, *running)) return running_thread;
    // The running thread has ended and nothing is runnable: a waiting thread
    // tests its wait again when it runs and yields again, which is better
    // than letting the ended thread go on.
    for (int32_t level = scheduling::priority_levels - 1; level >= 1; --level) {
        for (const live_handle_t<thread_t>& entry : ready_lists[level]) {
            thread_t* thread = entry.get();
            if (thread && thread != running && thread->suspend_count == 0 && !thread->exited && thread->process)
                return entry;
        }
    }
    return {};
}

void windows_t::set_current_thread(uint32_t request) {
    if (on_cothread()) {
        // Never inside a handler: the router makes the switch after it. A
        // request of 0 asks for nothing and is dropped there.
        deferred_switch = request;
        return;
    }
    if (request <= scheduling::request_other)
        selected_thread = next_ready_thread(request == scheduling::request_other);
    else
        selected_thread = live_handle_t<thread_t>(&handles, request);
    // The run slice ends now; the run loop's idle handling completes the switch.
    if (system) system->request_idle(system_t::idle_end_slice);
}

void windows_t::switch_thread(uint32_t request) {
    live_handle_t<thread_t> target = request <= scheduling::request_other
                                         ? next_ready_thread(request == scheduling::request_other)
                                         : live_handle_t<thread_t>(&handles, request);
    if (!target || target.get() == running_thread.get()) return;
    thread_t& thread = *target;
    process_t* process = thread.process.get();
    if (!process || !process->environment) return;

    if (process != current()) {
        // Another process: its CPU object takes over at the next stop at
        // privilege level 3.
        selected_thread = std::move(target);
        if (current_process) {
            if (system) system->request_idle(system_t::idle_end_slice);
        } else {
            complete_pending_switch();
        }
        return;
    }

    i386::i386_t* cpu = current_cpu();
    if (cpu && running_thread) running_thread->context = static_cast<const i386::register_file_t&>(*cpu);
    // The environment's current thread, with FS pointing at its TEB.
    process->environment->set_current_thread(target);
    if (cpu) {
        cpu->copy_registers(thread.context);
        cpu->update_dispatch();
        cpu->keep_running = 0;
    }
    running_thread = std::move(target);
}

bool windows_t::complete_pending_switch() {
    if (!selected_thread) return false;
    // Only between guest instructions of user code: never inside an
    // interrupt stub. A thread whose process is ending never resumes, so
    // where it stopped does not matter: a fault in the exception dispatch
    // leaves it in the stub for good.
    if (i386::i386_t* cpu = current_cpu();
        cpu && cpu->cpl != 3 && !(running_thread && process_ending(pending_terminations, *running_thread)))
        return false;
    live_handle_t<thread_t> thread = std::move(selected_thread);
    process_t* process = thread->process.get();
    if (!process) return false;
    if (running_thread) {
        if (i386::i386_t* cpu = current_cpu())
            running_thread->context = static_cast<const i386::register_file_t&>(*cpu);
        running_thread.reset();
    }
    if (process != current()) set_current_process(process->handle);

    // Ends asked while a process was current complete once it is not.
    while (!pending_terminations.empty()) {
        if (pending_terminations.front().get() == current()) {
            selected_thread = handles.desktop_thread;
            if (!selected_thread || selected_thread->process.get() == current()) {
                // Nothing else can run: the ending process keeps the CPU.
                selected_thread.reset();
                break;
            }
            // The thread chosen first belongs to the ending process, whose
            // objects go in the switch below: it is let go first.
            thread.reset();
            return complete_pending_switch();
        }
        live_handle_t<process_t> ending = std::move(pending_terminations.front());
        pending_terminations.pop_front();
        terminate_process(std::move(ending));
    }
    switch_thread(thread->handle);
    return true;
}

bool windows_t::update_priority(live_handle_t<thread_t> reference, bool force) {
    thread_t* thread = reference.get();
    if (!thread) return false;
    const int32_t running = running_thread ? running_thread->priority : 0;
    const process_t* process = thread->process.get();
    const int32_t priority = scheduling::thread_priority(process ? process->priority_class : 2,
                                                         thread->relative_priority, thread->priority_increment);
    if (priority == thread->priority && !force) return false;
    if (thread->exited) {
        // An ended thread has left the ready lists for good.
        thread->priority = priority;
        return true;
    }
    std::vector<live_handle_t<thread_t>>& old_list = ready_lists[std::clamp(thread->priority, 0, 15)];
    for (auto it = old_list.begin(); it != old_list.end(); ++it) {
        if (it->get() == thread) {
            old_list.erase(it);
            break;
        }
    }
    thread->priority = priority;
    ready_lists[priority].push_back(reference);
    if (priority > running) set_current_thread(scheduling::request_best);
    return true;
}

bool windows_t::charge_quantum(live_handle_t<thread_t> reference, int32_t units) {
    thread_t* thread = reference.get();
    if (!thread) return false;
    thread->quantum -= units;
    if (thread->quantum >= 1) {
        if (thread->priority >= scheduling::priority_levels - 1) return false;
        const uint64_t now = milliseconds();
        for (int32_t level = scheduling::priority_levels - 1; level > thread->priority; --level) {
            std::vector<live_handle_t<thread_t>>& list = ready_lists[level];
            for (size_t i = 0; i < list.size(); ++i) {
                thread_t* candidate = list[i].get();
                if (candidate && runnable(*candidate, now)) {
                    set_current_thread(candidate->handle);
                    return true;
                }
            }
        }
        return false;
    }
    // The quantum is used up: the increment decays, the thread goes to the
    // end of its level, and the next thread of the level gets its turn.
    if (thread->priority_increment > 0) --thread->priority_increment;
    update_priority(reference, true);
    const process_t* foreground = foreground_thread ? foreground_thread->process.get() : nullptr;
    thread->quantum = foreground && foreground == thread->process.get() ? scheduling::foreground_quantum
                                                                        : scheduling::background_quantum;
    set_current_thread(scheduling::request_best);
    return true;
}

void windows_t::dequeue_thread(uint32_t handle) {
    thread_t* thread = handles.find<thread_t>(handle);
    if (!thread) return;
    for (std::vector<live_handle_t<thread_t>>& list : ready_lists) {
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->get() == thread) {
                // Moved out first: the entry may hold the last reference.
                live_handle_t<thread_t> entry = std::move(*it);
                list.erase(it);
                return;
            }
        }
    }
}

void windows_t::set_foreground_thread(live_handle_t<thread_t> thread) {
    foreground_thread = std::move(thread);
}

void windows_t::release_foreground(const thread_t* ending) {
    // While no other program takes it the screen shows the desktop again,
    // not nothing: a frame composed now holds what the ended program left.
    if (destroying || (foreground_thread && foreground_thread.get() != ending)) return;
    if (handles.desktop_thread.get() == ending) return;
    foreground_thread = handles.desktop_thread;
}

uint64_t windows_t::next_wake_tick() const {
    if (!system || !system->host || system->tick_frequency == 0) return 0;
    // The audio tick wakes a thread only through a sound object, the retrace
    // only through a vertical blank event a thread waits for; host keys and
    // the mouse, which the retrace and the keyboard tick also take, do not
    // come where the clock may jump.
    bool sound = false, blank = false;
    std::vector<uint32_t> blank_events;
    for (const live_handle_t<process_t>& entry : processes) {
        const process_t* process = entry.get();
        if (!process || !process->environment) continue;
        const windows_process_t& environment = *process->environment;
        sound = sound || !environment.winmm_state->waveout_devices.empty() ||
                !environment.directx_state->directsound_objects.empty();
        if (environment.directx_state->vertical_blank_event)
            blank_events.push_back(environment.directx_state->vertical_blank_event);
    }
    const thread_t* idle = handles.idle_thread.get();
    uint64_t deadline_ms = thread_t::no_deadline;
    for (const std::vector<live_handle_t<thread_t>>& list : ready_lists) {
        for (const live_handle_t<thread_t>& entry : list) {
            const thread_t* thread = entry.get();
            if (!thread || thread == idle || thread->exited) continue;
            // A worker on the host ends this wait in host time.
            if (thread->pending_host_call.valid()) return 0;
            // A suspended thread needs another thread to resume it.
            if (thread->suspend_count != 0) continue;
            if (!thread->is_waiting()) return 0;
            deadline_ms = std::min(deadline_ms, thread->wait_deadline.load(std::memory_order_acquire));
            for (const live_handle_t<syncobj_t>& object : thread->wait_list) {
                if (object && std::find(blank_events.begin(), blank_events.end(), object->handle) != blank_events.end())
                    blank = true;
            }
        }
    }
    std::vector<timers_t::id_t> quiet = {scheduler_timer};
    if (!sound) quiet.push_back(audio_timer);
    if (!blank && system->video_output)
        quiet.insert(quiet.end(), {system->video_output->vsync_begin_timer, system->video_output->vsync_end_timer});
    if (system->keyboard) quiet.push_back(system->keyboard->delivery_timer);
    // The disc watch stops the music of a disc taken out of the drive; while
    // none plays, a change waits for its first poll after the jump, which
    // wakes no thread.
    if (system->mscdex && !system->mscdex->audio_playing()) quiet.push_back(system->mscdex->disc_timer);

    const uint64_t now = system->host->now();
    uint64_t wake = ~uint64_t(0);
    if (deadline_ms != thread_t::no_deadline) {
        // The first tick at which milliseconds() reaches the deadline.
        const unsigned __int128 ticks =
            ((unsigned __int128)deadline_ms * system->tick_frequency + 999) / 1000 + start_ticks;
        wake = ticks > ~uint64_t(0) ? ~uint64_t(0) : uint64_t(ticks);
    }
    const timers_t& timers = system->timers;
    for (size_t id = 0; id < timers.size(); ++id) {
        const timer_entry_t& timer = timers.entry(timers_t::id_t(id));
        if (!timer.callback || std::find(quiet.begin(), quiet.end(), id) != quiet.end()) continue;
        wake = std::min(wake, timer.expiry);
    }
    return wake <= now ? 0 : wake;
}

void windows_t::scheduler_tick() {
    if (destroying) return;
    if (!running_thread)
        set_current_thread(scheduling::request_best);
    else
        charge_quantum(running_thread, scheduling::units_per_tick);
}

void windows_t::finish_service() {
    if (deferred_switch != scheduling::request_none) switch_thread(deferred_switch);
}

bool windows_t::terminate_process(live_handle_t<process_t> reference) {
    process_t* process = reference.get();
    if (!process) return false;
    // Waiting to end already: nothing more to do.
    for (const live_handle_t<process_t>& pending : pending_terminations) {
        if (pending.get() == process) return false;
    }

    for (auto it = processes.begin(); it != processes.end();) {
        if (it->get() == process) {
            live_handle_t<process_t> entry = std::move(*it);
            it = processes.erase(it);
        } else {
            ++it;
        }
    }
    for (std::vector<live_handle_t<thread_t>>& list : ready_lists) {
        for (size_t i = list.size(); i-- > 0;) {
            if (list[i] && list[i]->process.get() == process) {
                live_handle_t<thread_t> entry = std::move(list[i]);
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }

    // Ended already (its creation pin is gone with it).
    if (process->exited && !process->environment) return false;

    if (current_process && process == current()) {
        // Its CPU state is in use: the end waits until another process is current.
        pending_terminations.push_back(std::move(reference));
        set_current_thread(scheduling::request_best);
        return false;
    }

    const uint32_t id = process->process_id;
    windows_process_t* environment = process->environment.get();
    // Parked calls of the process unwind while their process still exists.
    if (cothreads && environment) cothreads->destroy_process(environment);

    // The process's handles are released below, which destroys their objects
    // whatever holds them; nothing the machine keeps may still point at one.
    auto of_process = [id](const handle_base_t* object) {
        return object && object->type != handle_type::process && tag_of(object) == id;
    };
    for (live_handle_t<thread_t>* member : {&running_thread, &selected_thread, &foreground_thread,
                                            &handles.desktop_thread, &handles.idle_thread}) {
        if (*member && ((*member)->process.get() == process || of_process(member->base()))) member->reset();
    }
    release_foreground(nullptr);
    // Process objects registered while this process was current (its
    // children) leave its tag for the machine's own (0): a child outlives its
    // parent, and an ended one goes when nothing holds it any more. The same
    // for the process object itself should it carry its own tag.
    // (The objects rather than the 4,096 slots: a slot counts only when it is
    // its object's own, and a machine holds a few hundred objects.)
    for (const std::unique_ptr<handle_base_t>& owned : handles.objects) {
        handle_base_t* object = owned.get();
        if (object->type != handle_type::process || tag_of(object) != id) continue;
        const int32_t slot = handle_table_t::slot_of(object->handle);
        if (slot < 0 || handles.slots[slot].object != object) continue;
        handles.slots[slot].tag = 0;
        object->handle = handle_table_t::value_of(uint32_t(slot), 0);
    }

    // A thread of the process that another process holds a handle of (the
    // creator's thread handle from CreateProcess, or a duplicate) stays after
    // it as an ended thread, under that handle: the holder's wait on it ends
    // with the thread signalled and its CloseHandle succeeds, as on Windows.
    // So do the kernel objects the process made (events, mutexes, file
    // mappings, files) while another process holds a handle of them: Windows
    // keeps an object while any handle to it is open, and its name with it.
    // Collected first: letting go of the process's objects may release some.
    auto outlives = [process](const handle_base_t* object) {
        switch (object->type) {
        case handle_type::thread: return static_cast<const thread_t*>(object)->process.get() == process;
        case handle_type::event:
        case handle_type::mutex:
        case handle_type::mapping:
        case handle_type::file: return true;
        default: return false;
        }
    };
    std::vector<std::pair<uint32_t, uint32_t>> outliving; // own handle, holder's value
    std::vector<const handle_base_t*> candidates;
    for (const std::unique_ptr<handle_base_t>& owned : handles.objects) {
        const handle_base_t* object = owned.get();
        if (tag_of(object) == id && outlives(object)) candidates.push_back(object);
    }
    if (!candidates.empty()) {
        // The first slot, in slot order, by which another process holds each
        // object: one pass over the table for all of them.
        // Only the candidates are looked up: holding every held slot in the
        // map cost an allocation per slot at every process end.
        std::unordered_map<const handle_base_t*, uint32_t> first_holder;
        for (const handle_base_t* object : candidates)
            first_holder.emplace(object, 0);
        for (uint32_t slot = 0; slot < handle_table_t::slot_count; ++slot) {
            const handle_table_t::slot_t& held = handles.slots[slot];
            if (!held.object || held.open_count == 0 || (held.tag >> 20) == id) continue;
            const auto it = first_holder.find(held.object);
            if (it != first_holder.end() && it->second == 0)
                it->second = handle_table_t::value_of(slot, held.tag);
        }
        for (const handle_base_t* object : candidates)
            if (auto it = first_holder.find(object); it != first_holder.end() && it->second != 0)
                outliving.emplace_back(object->handle, it->second);
    }
    for (const auto& [own, holder] : outliving) {
        handle_base_t* object = handles.lookup(own);
        if (!object || object->handle != own) continue;
        if (object->type == handle_type::thread) static_cast<thread_t*>(object)->outlive_process();
        object->handle = holder;
    }

    // Dropping references here may release objects, so the waitable objects
    // are visited by handle value and looked up again each time.
    std::vector<uint32_t> waitables;
    for (const std::unique_ptr<handle_base_t>& owned : handles.objects) {
        const handle_base_t* object = owned.get();
        const int32_t slot = handle_table_t::slot_of(object->handle);
        if (object->category == handle_category::waitable && slot >= 0 && handles.slots[slot].object == object)
            waitables.push_back(object->handle);
    }
    for (uint32_t value : waitables) {
        handle_base_t* object = handles.lookup(value);
        if (!object || object->category != handle_category::waitable) continue;
        // Held while it is worked on.
        live_handle_t<syncobj_t> hold(&handles, value);
        syncobj_t& waitable = *hold;
        if (object->type == handle_type::thread) {
            thread_t& thread = static_cast<thread_t&>(waitable);
            if (thread.process.get() == process || of_process(&thread)) {
                // Its wait ends with it, and with it the references it holds;
                // its window references (active, focus, capture) go before
                // the process's windows are taken apart below.
                thread.exit_cleanup();
                thread.drop_user_references();
            } else {
                // A wait of another process on an object that goes away now
                // finds no object there any more.
                for (live_handle_t<syncobj_t>& entry : thread.wait_list) {
                    if (of_process(entry.base())) {
                        const uint32_t handle = entry.handle;
                        entry.reset();
                        entry.handle = handle;
                    }
                }
            }
        }
        for (size_t i = waitable.waiters.size(); i-- > 0;) {
            if (i >= waitable.waiters.size()) continue;
            thread_t* waiter = waitable.waiters[i].get();
            if (waiter && (waiter->process.get() == process || of_process(waiter))) {
                live_handle_t<thread_t> entry = std::move(waitable.waiters[i]);
                waitable.waiters.erase(waitable.waiters.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }

    // The process's own CPU object goes with it; the machine's current CPU
    // is the main one again first, so it never points at a destroyed one.
    if (environment && system && system->current_cpu == environment->cpu) system->current_cpu = system->cpu.get();
    process->destroy_environment();
    handles.release_process_handles(id);

    process->unpin();
    reference.reset();
    if (processes.size() == 1 && system && !destroying) system->request_exit(system_t::state_program_ended);
    return true;
}

} // namespace windows
