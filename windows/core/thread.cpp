#include "windows/core/thread.h"

#include <cstring>
#include <utility>

#include "qel/string.h"
#include "windows/core/machine.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"
#include "windows/kernel/events.h"
#include "windows/kernel/sync_objects.h"
#include "windows/user/window.h"

namespace windows {

namespace {

void put32(uint8_t* block, uint32_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        block[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t get32(const uint8_t* block, uint32_t offset) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= uint32_t(block[offset + i]) << (8 * i);
    return value;
}

} // namespace

thread_t::thread_t(handle_table_t* table) : syncobj_t(table, type_id) {
    context.reset_registers();
}

thread_t::thread_t(windows_process_t& environment, live_handle_t<process_t> owner, guest_block_t stack_block,
                   uint32_t id, uint32_t suspend)
    : syncobj_t(environment.handles, type_id), process(std::move(owner)), stack(std::move(stack_block)),
      teb_block(environment, teb::size), suspend_count(suspend), thread_id(id) {
    context.reset_registers();
    teb_address = teb_block.address;
    teb_limit = teb::size - 1;
    if (uint8_t* block = teb_block.host) {
        std::memset(block, 0, teb::size);
        put32(block, teb::exception_list, 0xFFFFFFFF);
        put32(block, teb::stack_base, stack.address + stack.size);
        put32(block, teb::stack_limit, stack.address);
        put32(block, teb::self, teb_address);
        put32(block, teb::process_id, process ? process->process_id : 0);
        put32(block, teb::thread_id, thread_id);
        put32(block, teb::tls_pointer, teb_address + teb::tls_slots);
        put32(block, teb::process_block_pointer, teb_address + teb::process_block);
    }
    // The member takes over the event's creation pin: the event closes when
    // the thread lets go of it.
    if (environment.handles) {
        const uint32_t event =
            environment.handles->allocate(std::make_unique<event_t>(environment.handles, false, false));
        if (event) queue_event.copy_assign(live_handle_t<event_t>(environment.handles, event));
    }
}

thread_t::~thread_t() {
    if (!exited) exit_cleanup();
}

void thread_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[Thread]", value);
}

void thread_t::on_close() {
    if (!exited) exit_cleanup();
    drop_user_references();
}

void thread_t::outlive_process() {
    exit_cleanup();
    drop_user_references();
    posted_messages.clear();
    input_messages.clear();
    sent_messages.clear();
    // The event goes with the process whatever holds it: only the reference
    // is let go, so that nothing unpins it once it is gone.
    queue_event.drop_reference();
    // The process's parked calls were unwound with it.
    cothreads.clear();
}

void thread_t::drop_user_references() {
    active_window.reset();
    focus_window.reset();
    capture_window.reset();
    while (!owned_windows.empty()) {
        live_handle_t<wnd_t> window = std::move(owned_windows.front());
        owned_windows.erase(owned_windows.begin());
    }
    user_references.clear();
}

void thread_t::exit_cleanup() {
    if (exited) return;
    exited = 1;
    waiting = 0;
    // No guest code of this thread runs any more: its hooks are gone, and
    // its windows, destroyed after this or taken apart with the process,
    // have no procedure left to call.
    for (std::deque<uint32_t>& chain : hook_chains)
        chain.clear();
    for (const live_handle_t<wnd_t>& window : owned_windows)
        if (wnd_t* w = window.get()) w->set_long(window_long::window_procedure, 0);
    answer_waiting_senders();
    // A host call still running writes this thread's deadline when it ends:
    // the thread is not taken apart before its task has finished.
    if (pending_host_call.valid()) pending_host_call.wait();
    // The thread leaves the waiter lists of its wait's objects, which would
    // otherwise keep it alive and offer it objects it no longer takes.
    std::vector<live_handle_t<syncobj_t>> entries = std::move(wait_list);
    wait_list.clear();
    for (live_handle_t<syncobj_t>& entry : entries) {
        if (syncobj_t* object = entry.get()) remove_waiter(*object, this);
    }
}

void thread_t::answer_waiting_senders() {
    // Nobody will deliver these any more: a sender waiting for one of them
    // would otherwise wait for ever.
    std::vector<std::pair<uint32_t, uint32_t>> senders = std::move(senders_in_delivery);
    senders_in_delivery.clear();
    for (const sent_message_t& record : sent_messages)
        if (record.kind == sent_kind_t::message) senders.emplace_back(record.sender, record.serial);
    sent_messages.clear();
    for (const auto& [sender, serial] : senders) {
        thread_t* waiter = sender && owner ? owner->find<thread_t>(sender) : nullptr;
        if (!waiter || waiter == this || waiter->exited) continue;
        waiter->replies.push_back({serial, 0});
        process_t* waiter_process = waiter->process.get();
        windows_process_t* environment = waiter_process ? waiter_process->environment.get() : nullptr;
        if (environment && environment->machine && waiter->queue_event)
            set_event(*environment->machine, waiter->queue_event.handle);
        else if (event_t* event = waiter->queue_event.get())
            event->signalled = 1;
    }
}

bool thread_t::find_queued_message(guest_message_t& out, uint32_t which, uint32_t filter, uint32_t first,
                                   uint32_t last, bool remove) {
    std::deque<guest_message_t>& queue = which == 1 ? input_messages : posted_messages;
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (it->message < first || it->message > last) continue;
        const bool window_matches = filter == 0 || (filter & 0xFFFF) == (it->hwnd & 0xFFFF) ||
                                    (filter == 0xFFFFFFFF && it->hwnd == 0);
        if (!window_matches) continue;
        out = *it;
        if (remove) {
            last_message = *it;
            queue.erase(it);
        }
        return true;
    }
    return false;
}

void thread_t::queue_sent_message(uint32_t hwnd, uint32_t message, uint32_t wparam, uint32_t lparam,
                                  uint32_t sender, uint32_t extra0, uint32_t extra1) {
    sent_messages.push_back({hwnd, message, wparam, lparam, sender, extra0, extra1, 0});
}

void thread_t::queue_sent_message_w(uint32_t hwnd, uint32_t message, uint32_t wparam, uint32_t lparam,
                                    uint32_t sender) {
    sent_messages.push_back({hwnd, message, wparam, lparam, sender, 0, 0, 1});
}

uint32_t thread_t::tls_value(uint32_t index) const {
    if (!teb_block.host || index > teb::last_tls_index) return 0;
    return get32(teb_block.host, teb::tls_slots + 4 * index);
}

void thread_t::set_tls_value(uint32_t index, uint32_t value) {
    if (!teb_block.host || index > teb::last_tls_index) return;
    put32(teb_block.host, teb::tls_slots + 4 * index, value);
}

} // namespace windows
