// Hooks: one chain of hook handles per thread and hook type, newest first.
// The window manager calls only the newest hook of a chain, and
// CallNextHookEx passes nothing on; of the types only WH_MSGFILTER,
// WH_CALLWNDPROC and WH_CBT are ever called, the others are kept unused.
#include <algorithm>

#include "windows/core/dispatcher.h"
#include "windows/core/guest_calls.h"
#include "windows/core/process.h"
#include "windows/user/message_queue.h"
#include "windows/win16/thunks.h"

namespace windows {

namespace {

// The chain index of a hook type; types run from -1 to 14.
constexpr uint32_t chain_count = 16;

bool valid_hook_type(int32_t hook_type) {
    return uint32_t(hook_type) + 1 < chain_count;
}

} // namespace

void hook_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[Hook:%d]", value, hook_type);
}

void push_hook(thread_t& thread, int32_t hook_type, uint32_t hook) {
    if (!valid_hook_type(hook_type)) return;
    thread.hook_chains[uint32_t(hook_type) + 1].push_front(hook);
}

uint32_t windows_process_t::SetWindowsHookExA(int32_t hook_type, uint32_t procedure, uint32_t, uint32_t thread_id) {
    if (!valid_hook_type(hook_type) || !handles) {
        set_last_error(queue_error::invalid_parameter);
        return 0;
    }
    const uint32_t hook = handles->allocate(std::make_unique<hook_t>(handles, procedure, hook_type, thread_id));
    if (!hook) {
        set_last_error(8); // ERROR_NOT_ENOUGH_MEMORY
        return 0;
    }
    // Only the threads alive now get the hook; a thread made later starts
    // with empty chains.
    for (uint32_t slot = 0; slot < handle_table_t::slot_count; ++slot) {
        const handle_table_t::slot_t& entry = handles->slots[slot];
        if (!entry.object || entry.object->type != handle_type::thread || entry.tag != handles->current_tag)
            continue;
        thread_t& thread = *static_cast<thread_t*>(entry.object);
        if (thread_id == 0 || thread.thread_id == thread_id) push_hook(thread, hook_type, hook);
    }
    return hook;
}

uint32_t windows_process_t::UnhookWindowsHookEx(uint32_t hook) {
    const hook_t* object = handles ? handles->find<hook_t>(hook) : nullptr;
    if (!object) {
        set_last_error(queue_error::invalid_parameter);
        return 0;
    }
    const uint32_t chain = uint32_t(object->hook_type) + 1;
    for (uint32_t slot = 0; slot < handle_table_t::slot_count; ++slot) {
        const handle_table_t::slot_t& entry = handles->slots[slot];
        if (!entry.object || entry.object->type != handle_type::thread || entry.tag != handles->current_tag)
            continue;
        std::deque<uint32_t>& hooks = static_cast<thread_t*>(entry.object)->hook_chains[chain];
        auto found = std::find(hooks.begin(), hooks.end(), hook);
        if (found != hooks.end()) hooks.erase(found);
    }
    // The object stays registered: a second unhook answers 1 again.
    return 1;
}

uint32_t windows_process_t::CallNextHookEx(uint32_t, uint32_t, uint32_t, uint32_t) {
    return 0;
}

uint32_t windows_process_t::call_hook(int32_t hook_type, uint32_t code, uint32_t wparam, uint32_t lparam) {
    thread_t* thread = current_thread.get();
    if (!thread || !valid_hook_type(hook_type) || !handles) return 0;
    const uint32_t index = uint32_t(hook_type) + 1;
    const std::deque<uint32_t>& chain = thread->hook_chains[index];
    if (chain.empty()) return 0;
    const uint16_t bit = uint16_t(1u << index);
    if (thread->hooks_running & bit) return 0;
    const hook_t* hook = handles->find<hook_t>(chain.front());
    if (!hook) return 0;
    const uint32_t procedure = hook->procedure;
    const uint32_t args[3] = {code, wparam, lparam};
    live_handle_t<thread_t> hold = current_thread;
    hold->hooks_running |= bit;
    // A 16-bit hook procedure gets its data in the 16-bit layouts. The bit
    // is cleared on every way out, a guest call that raises included.
    struct running_t {
        thread_t& thread;
        uint16_t bit;
        ~running_t() { thread.hooks_running &= uint16_t(~bit); }
    } running{*hold, bit};
    return is_16bit ? call_hookproc16_from_32(*this, procedure, hook_type, code, wparam, lparam) :
                      call_guest32(*this, procedure, args, 3);
}

} // namespace windows
