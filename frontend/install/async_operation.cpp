/*
 * Runs the shared background-operation state. start() resets the shared fields and hands the job
 * to std::async, run_job() turns the job's outcome into the final state, messages and progress,
 * and the owner reads them through pop_message(), message_count() and display(). Title, detail,
 * the message queue and last_busy_step are read and written only under the recursive lock. So the
 * job's thread may call add_message() or set_detail() while the owner polls, and add_message() may
 * be called by code that already holds the lock.
 */
#include "frontend/install/async_operation.h"

#include <chrono>
#include <cmath>
#include <exception>

#include "qel/exception.h"

async_operation_t::async_operation_t(os_interface_t* owner, void* context) : owner(owner), context(context) {}

async_operation_t::~async_operation_t() {
    wait();
}

void async_operation_t::wait() {
    if (result.valid()) result.wait();
}

void async_operation_t::start(const qel::string_t& title, std::function<bool()> job) {
    // Resetting while an earlier job still ran would let it report into the
    // new run.
    wait();
    state.store(state_running);
    cancel_requested.store(false);
    {
        std::lock_guard guard(lock);
        messages.clear();
    }
    progress.store(0);
    set_title(title);
    set_detail(qel::string_t());
    // The job is moved into the thread's lambda; the future stored in `result` is what wait() and
    // the destructor block on.
    result = std::async(std::launch::async, [this, job = std::move(job)] { return run_job(job); });
}

bool async_operation_t::run_job(const std::function<bool()>& job) {
    try {
        const bool done = job();
        // A job that added messages while running stays failed.
        int32_t running = state_running;
        // Only a state still at running becomes idle: an add_message() during the job already set
        // failed, and that stays. Progress is set to 1 in both cases.
        state.compare_exchange_strong(running, state_idle);
        progress.store(1.0f);
        return done;
    } catch (const std::exception& e) {
        // Each exception path goes through add_message(), so the state ends as failed and the
        // job's result is false.
        add_message(qel::string_t(e.what()));
    } catch (...) {
        // For an exception of unknown type, a generic text is added only when the job has reported
        // nothing yet, so its own messages stand alone.
        std::lock_guard guard(lock);
        if (messages.empty()) add_message(qel::string_t("Unexpected exception error."));
    }
    return false;
}

void async_operation_t::add_message(const qel::string_t& text) {
    std::lock_guard guard(lock);
    messages.push_back(text);
    state.store(state_failed);
}

qel::string_t async_operation_t::pop_message() {
    std::lock_guard guard(lock);
    if (messages.empty()) return {};
    qel::string_t text = std::move(messages.front());
    messages.pop_front();
    return text;
}

size_t async_operation_t::message_count() {
    std::lock_guard guard(lock);
    return messages.size();
}

void async_operation_t::pulse() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    pulse_at(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

void async_operation_t::pulse_at(int64_t now_ns) {
    std::lock_guard guard(lock);
    if (now_ns - last_busy_step < busy_step_ns) return;
    // The magnitude grows by 0.01 on each step, whatever the sign it had: 0 gives -0.01, and a
    // fraction of 0.5 gives -0.51. Past -1 (for example -1.00 giving -1.01) it wraps to 0.
    float next = -std::fabs(progress.load()) - 0.01f;
    if (next < -1.0f) next = 0;
    progress.store(next);
    last_busy_step = now_ns;
}

void async_operation_t::set_title(const qel::string_t& text) {
    std::lock_guard guard(lock);
    title = text;
}

void async_operation_t::set_detail(const qel::string_t& text) {
    std::lock_guard guard(lock);
    detail = text;
}

async_operation_t::display_t async_operation_t::display() {
    std::lock_guard guard(lock);
    return {title, detail, progress.load()};
}

void check_cancelled(async_operation_t& operation) {
    if (operation.cancel_requested.load())
        throw qel::string_exception_t(qel::string_t(operation_cancelled_text));
}

void report_detail(async_operation_t& operation, const qel::string_t& text) {
    operation.set_detail(text);
    operation.pulse();
    check_cancelled(operation);
}
