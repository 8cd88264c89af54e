// Hooks: one chain of hook handles per thread and hook type, newest first.
// The window manager calls the newest hook of a chain, and CallNextHookEx
// hands on to the one behind it; of the types only WH_MSGFILTER,
// WH_CALLWNDPROC and WH_CBT are ever called, the others are kept unused.
#include <algorithm>
#include <optional>
#include <utility>

#include "windows/core/dispatcher.h"
#include "windows/core/guest_calls.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/errors.h"
#include "windows/user/message_queue.h"
#include "windows/user/user_api.h"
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

uint32_t SetWindowsHookExA(windows_process_t& process, int32_t hook_type, uint32_t procedure, uint32_t,
                           uint32_t thread_id) {
    if (!valid_hook_type(hook_type) || !process.handles) {
        process.set_last_error(error_invalid_parameter);
        return 0;
    }
    const uint32_t hook =
        process.handles->allocate(std::make_unique<hook_t>(process.handles, procedure, hook_type, thread_id));
    if (!hook) {
        process.set_last_error(8); // ERROR_NOT_ENOUGH_MEMORY
        return 0;
    }
    // Only the threads alive now get the hook; a thread made later starts
    // with empty chains.
    for (uint32_t slot = 0; slot < handle_table_t::slot_count; ++slot) {
        const handle_table_t::slot_t& entry = process.handles->slots[slot];
        if (!entry.object || entry.object->type != handle_type::thread ||
            entry.tag != process.handles->current_tag)
            continue;
        thread_t& thread = *static_cast<thread_t*>(entry.object);
        if (thread_id == 0 || thread.thread_id == thread_id) push_hook(thread, hook_type, hook);
    }
    return hook;
}

uint32_t UnhookWindowsHookEx(windows_process_t& process, uint32_t hook) {
    hook_t* object = process.handles ? process.handles->find<hook_t>(hook) : nullptr;
    if (!object) {
        process.set_last_error(error_invalid_parameter);
        return 0;
    }
    const uint32_t chain = uint32_t(object->hook_type) + 1;
    for (uint32_t slot = 0; slot < handle_table_t::slot_count; ++slot) {
        const handle_table_t::slot_t& entry = process.handles->slots[slot];
        if (!entry.object || entry.object->type != handle_type::thread ||
            entry.tag != process.handles->current_tag)
            continue;
        std::deque<uint32_t>& hooks = static_cast<thread_t*>(entry.object)->hook_chains[chain];
        auto found = std::find(hooks.begin(), hooks.end(), hook);
        if (found != hooks.end()) hooks.erase(found);
    }
    // The handle dies with the hook: a second unhook fails, and a program
    // that hooks and unhooks in a loop does not fill the handle table.
    object->unpin();
    return 1;
}

namespace {

// Marks `hook` as the thread's running hook for the life of the guard; the
// one before it is back on every way out, a guest call that raises included.
struct running_hook_t {
    thread_t& thread;
    uint32_t before;
    running_hook_t(thread_t& thread, uint32_t hook) : thread(thread), before(thread.running_hook) {
        thread.running_hook = hook;
    }
    ~running_hook_t() { thread.running_hook = before; }
    running_hook_t(const running_hook_t&) = delete;
    running_hook_t& operator=(const running_hook_t&) = delete;
};

// The position of `hook` in the thread's chain of its type, when it is there.
std::optional<std::pair<uint32_t, size_t>> chain_position(const handle_table_t& handles,
                                                          const thread_t& thread, uint32_t hook) {
    const hook_t* object = handles.find<hook_t>(hook);
    if (!object || !valid_hook_type(object->hook_type)) return std::nullopt;
    const uint32_t index = uint32_t(object->hook_type) + 1;
    const std::deque<uint32_t>& chain = thread.hook_chains[index];
    const auto found = std::find(chain.begin(), chain.end(), hook);
    if (found == chain.end()) return std::nullopt;
    return std::pair{index, size_t(found - chain.begin())};
}

} // namespace

uint32_t CallNextHookEx(windows_process_t& process, uint32_t hook, uint32_t code, uint32_t wparam,
                        uint32_t lparam) {
    return call_next_hook(process, hook, code, wparam, lparam, false);
}

uint32_t call_next_hook(windows_process_t& process, uint32_t hook, uint32_t code, uint32_t wparam,
                        uint32_t lparam, bool words16) {
    thread_t* thread = process.current_thread.get();
    if (!thread || !process.handles) return 0;
    // The chain goes on behind the hook that runs now, whatever handle it
    // passes (Windows documents the handle as ignored); outside a hook the
    // handle says where.
    auto position = chain_position(*process.handles, *thread, thread->running_hook);
    if (!position) position = chain_position(*process.handles, *thread, hook);
    if (!position) return 0;
    const auto [index, at] = *position;
    // The next entry that still names a hook; none: the chain ends here.
    const std::deque<uint32_t>& chain = thread->hook_chains[index];
    const hook_t* next = nullptr;
    uint32_t next_handle = 0;
    for (size_t i = at + 1; i < chain.size() && !next; ++i) {
        next_handle = chain[i];
        next = process.handles->find<hook_t>(next_handle);
    }
    if (!next) return 0;
    const uint32_t procedure = next->procedure;
    const int32_t hook_type = next->hook_type;
    live_handle_t<thread_t> hold = process.current_thread;
    const running_hook_t running(*hold, next_handle);
    if (!process.is_16bit) {
        const uint32_t args[3] = {code, wparam, lparam};
        return call_guest32(process, procedure, args, 3);
    }
    if (words16) {
        // Already in the 16-bit layouts the previous hook was given.
        const uint16_t words[4] = {uint16_t(code), uint16_t(wparam), uint16_t(lparam >> 16),
                                   uint16_t(lparam)};
        return call_guest16(process, procedure, words, 4);
    }
    return call_hookproc16_from_32(process, procedure, hook_type, code, wparam, lparam);
}

uint32_t call_hook(windows_process_t& process, int32_t hook_type, uint32_t code, uint32_t wparam,
                   uint32_t lparam) {
    thread_t* thread = process.current_thread.get();
    if (!thread || !valid_hook_type(hook_type) || !process.handles) return 0;
    const uint32_t index = uint32_t(hook_type) + 1;
    const std::deque<uint32_t>& chain = thread->hook_chains[index];
    if (chain.empty()) return 0;
    const uint16_t bit = uint16_t(1u << index);
    if (thread->hooks_running & bit) return 0;
    const uint32_t handle = chain.front();
    const hook_t* hook = process.handles->find<hook_t>(handle);
    if (!hook) return 0;
    const uint32_t procedure = hook->procedure;
    const uint32_t args[3] = {code, wparam, lparam};
    live_handle_t<thread_t> hold = process.current_thread;
    hold->hooks_running |= bit;
    // A 16-bit hook procedure gets its data in the 16-bit layouts. The bit
    // is cleared on every way out, a guest call that raises included.
    struct running_t {
        thread_t& thread;
        uint16_t bit;
        ~running_t() { thread.hooks_running &= uint16_t(~bit); }
    } running{*hold, bit};
    const running_hook_t current(*hold, handle);
    return process.is_16bit ? call_hookproc16_from_32(process, procedure, hook_type, code, wparam, lparam)
                            : call_guest32(process, procedure, args, 3);
}

} // namespace windows
