// Cothreads: the fiber set's switch protocol, the cothread body and the pool.
#include "windows/core/cothread.h"

#include <algorithm>
#include <exception>

#include "qel/exception.h"

namespace {

// Thrown at the park point of a fiber that is being destroyed, so that its
// frames unwind; caught only by the fiber's start routine. Not derived from
// std::exception, so handlers that catch standard exceptions let it pass.
struct fiber_cancel_t {};

} // namespace

// --- fiber_set_t ------------------------------------------------------------------------------

fiber_set_t::fiber_set_t() : main(std::make_unique<fiber_t>()) {
    main->set = this;
    current = main.get();
}

fiber_set_t::~fiber_set_t() {
    // Newest first: a fiber made by a call that nests in another is unwound
    // before the outer one.
    while (!fibers.empty()) {
        fiber_t* record = fibers.back().get();
        if (record == current) {
            // Destroyed off the main fiber: the running stack cannot go.
            (void)fibers.back().release();
            fibers.pop_back();
            continue;
        }
        destroy(record);
    }
    current = nullptr;
}

void fiber_set_t::switch_to(fiber_t* target) {
    fiber_t* from = current;
    if (target == from) return;
    if (from->cancelled) {
        // A fiber being destroyed goes nowhere: from a destructor run by the
        // unwinding the switch is skipped, elsewhere (a handler that caught
        // the unwinding exception and went on) the unwinding starts again.
        if (std::uncaught_exceptions() > 0) return;
        throw fiber_cancel_t{};
    }
    if (!target || !target->fiber || target->ended())
        throw qel::string_exception_t("Switch to a fiber that does not run");
    if (from->entry && *from->canary != canary_value) throw qel::string_exception_t("Cothread stack overrun!");
    transfer(from, target);
    // Resumed. A fiber parked here and destroyed since unwinds from here.
    if (from->cancelled && std::uncaught_exceptions() == 0) throw fiber_cancel_t{};
}

void fiber_set_t::transfer(fiber_t* from, fiber_t* target) {
    current = target;
    host::fiber_t::switch_to(*from->fiber, *target->fiber);
}

fiber_t* fiber_set_t::create(void (*entry)(void* argument), void* argument) {
    if (!main->fiber) main->fiber = host::fiber_t::from_thread();
    auto record = std::make_unique<fiber_t>();
    record->entry = entry;
    record->argument = argument;
    record->set = this;
    record->fiber = host::fiber_t::create(stack_size, &fiber_set_t::start, record.get());
    // The canary is the lowest word of the stack; under the sanitizers the
    // stack is larger and the depth with it.
    record->stack_depth = uint32_t(record->fiber->stack_size() / 8);
    record->canary = reinterpret_cast<uint64_t*>(record->fiber->stack_bottom());
    *record->canary = canary_value;
    fibers.push_back(std::move(record));
    return fibers.back().get();
}

void fiber_set_t::start(void* argument) {
    fiber_t* self = static_cast<fiber_t*>(argument);
    fiber_set_t* set = self->set;
    self->started = true;
    try {
        self->entry(self->argument);
    } catch (const fiber_cancel_t&) {
    } catch (const std::exception& e) {
        self->failure = e.what();
    } catch (...) {
        self->failure = "An unhandled exception has occurred.";
    }
    // The fiber is done: back to the fiber that destroys it, or to the main
    // fiber, where the failure is reported. No canary test: an overrun has
    // already been reported, and this stack is never used again.
    fiber_t* target = self->cancelled && self->return_to ? self->return_to : set->main.get();
    set->current = target;
    host::fiber_t::exit_to(*self->fiber, *target->fiber);
}

void fiber_set_t::destroy(fiber_t* record) {
    if (!record || record == main.get()) return;
    auto owned = [&] {
        return std::find_if(fibers.begin(), fibers.end(),
                            [&](const std::unique_ptr<fiber_t>& f) { return f.get() == record; });
    };
    if (owned() == fibers.end()) return;
    if (record == current) throw qel::string_exception_t("The running fiber cannot be destroyed");
    if (record->started && !record->ended()) {
        record->cancelled = true;
        record->return_to = current;
        transfer(current, record);
    }
    // The unwinding may have made or destroyed other fibers: find it again.
    auto it = owned();
    if (it == fibers.end()) return;
    std::unique_ptr<fiber_t> doomed = std::move(*it);
    fibers.erase(it);
}

namespace windows {

// --- cothread_t -------------------------------------------------------------------------------

cothread_t::~cothread_t() {
    if (fiber) fibers->destroy(fiber);
}

void cothread_t::body(void* argument) {
    cothread_t& self = *static_cast<cothread_t*>(argument);
    for (;;) {
        self.runner_(self);
        self.process = nullptr;
        self.fibers->switch_to(self.fibers->main.get());
    }
}

// --- cothread_pool_t --------------------------------------------------------------------------

cothread_pool_t::cothread_pool_t(fiber_set_t& fibers, runner_t runner)
    : fibers_(fibers), runner_(std::move(runner)) {}

cothread_pool_t::~cothread_pool_t() {
    while (!free_.empty()) {
        std::unique_ptr<cothread_t> doomed = std::move(free_.back());
        free_.pop_back();
    }
    while (!busy_.empty()) {
        std::unique_ptr<cothread_t> doomed = std::move(busy_.back());
        busy_.pop_back();
    }
}

cothread_t* cothread_pool_t::take() {
    if (free_.empty()) {
        std::unique_ptr<cothread_t> cothread(new cothread_t(fibers_, runner_));
        cothread->fiber = fibers_.create(&cothread_t::body, cothread.get());
        free_.push_back(std::move(cothread));
    }
    busy_.push_back(std::move(free_.back()));
    free_.pop_back();
    return busy_.back().get();
}

void cothread_pool_t::run(cothread_t* cothread, windows_process_t* process, const api_export_t* row) {
    if (!fibers_.on_main()) throw qel::string_exception_t("Cothreads are run from the main fiber only");
    if (!process) throw qel::string_exception_t("A cothread runs a call of a process");
    const auto busy = std::find_if(busy_.rbegin(), busy_.rend(),
                                   [&](const std::unique_ptr<cothread_t>& c) { return c.get() == cothread; });
    if (busy == busy_.rend()) throw qel::string_exception_t("Only a busy cothread can run");

    cothread->process = process;
    cothread->row = row;
    fibers_.switch_to(cothread->fiber);

    if (cothread->fiber->ended()) {
        const qel::string_t failure = cothread->fiber->failure;
        destroy(cothread);
        if (!failure.empty()) throw qel::string_exception_t(failure);
        return;
    }
    give_back(cothread);
}

void cothread_pool_t::give_back(cothread_t* cothread) {
    if (!cothread || cothread->process) return;
    for (auto it = busy_.end(); it != busy_.begin();) {
        --it;
        if (it->get() == cothread) {
            free_.push_back(std::move(*it));
            busy_.erase(it);
            return;
        }
    }
}

void cothread_pool_t::destroy(cothread_t* cothread) {
    // Found by address first: a pointer that is in neither list is not
    // looked at.
    for (std::vector<std::unique_ptr<cothread_t>>* list : {&busy_, &free_}) {
        auto it = std::find_if(list->begin(), list->end(),
                               [&](const std::unique_ptr<cothread_t>& c) { return c.get() == cothread; });
        if (it == list->end()) continue;
        if (cothread->fiber && cothread->fiber == fibers_.current)
            throw qel::string_exception_t("The running cothread cannot be destroyed");
        // Out of the list before the unwinding runs, so the lists stay whole
        // whatever the unwinding handler does.
        std::unique_ptr<cothread_t> doomed = std::move(*it);
        list->erase(it);
        doomed.reset();
        return;
    }
}

void cothread_pool_t::destroy_process(const windows_process_t* process) {
    if (!process) return;
    std::vector<cothread_t*> doomed;
    for (const std::unique_ptr<cothread_t>& c : busy_)
        if (c->process == process && c->fiber != fibers_.current) doomed.push_back(c.get());
    // Innermost first.
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) destroy(*it);
}

} // namespace windows
