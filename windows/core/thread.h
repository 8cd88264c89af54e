// A guest thread: a register context of the emulated CPU with its own guest
// stack, its thread information block (TEB) in guest memory, its scheduling
// state, its wait, and the message queues USER keeps on it.
//
// The scheduler of the Windows machine switches the one CPU between these
// contexts (scheduler.cpp); the kernel's thread services create, suspend and
// end them (windows/kernel/threads.cpp); waits record themselves here and are
// polled by poll_wait (windows/kernel/waits.cpp).
//
// Pins: one for the handle CreateThread returns, one that the thread's own
// exit drops. A thread is signalled once it has exited.
//
// Everything here runs on the emulation thread, except that another host
// thread may wake a waiting thread (wake), which touches only the deadline.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <future>
#include <utility>
#include <vector>

#include "i386/cpu_state.h"
#include "windows/core/address_space.h"
#include "windows/core/handles.h"

namespace windows {

class process_t;
class event_t;
class windows_process_t;
class cothread_t;

// A window message as the guest's MSG holds it.
struct guest_message_t {
    uint32_t hwnd = 0;
    uint32_t message = 0;
    uint32_t wparam = 0;
    uint32_t lparam = 0;
    uint32_t time = 0;
    int32_t x = 0;
    int32_t y = 0;
    bool operator==(const guest_message_t&) const = default;
};

// What a sent-message record asks of the receiving thread. The kind is its
// own field rather than a reserved message number, so any number a guest
// sends is delivered as an ordinary message.
enum class sent_kind_t : uint8_t {
    // Deliver to the window's procedure (WM_DESTROY across threads: destroy it).
    message = 0,
    // Call the callback wparam on this thread with (sender, extra0, lparam,
    // extra1): the answered window, its message, the data and its result.
    callback_reply = 1,
};

// A message sent to the thread's windows from another thread.
struct sent_message_t {
    uint32_t hwnd = 0;
    uint32_t message = 0;
    uint32_t wparam = 0;
    uint32_t lparam = 0;
    // The sending thread's handle; 0 when no reply is awaited.
    uint32_t sender = 0;
    uint32_t extra0 = 0;
    uint32_t extra1 = 0;
    // 1 for SendMessageW, 0 for SendMessageA.
    uint8_t wide = 0;
    sent_kind_t kind = sent_kind_t::message;
    // SendMessageCallback: the callback and its data travel with the message,
    // and its reply goes to callback_thread once this message is answered.
    uint32_t callback = 0;
    uint32_t callback_data = 0;
    uint32_t callback_thread = 0;
    // The sender's serial of a plain send, which its reply carries.
    uint32_t serial = 0;
    bool operator==(const sent_message_t&) const = default;
};

// A timer of SetTimer: the window given (0 for a thread timer), its id, the
// interval in milliseconds (10 to 7FFFFFFFh), the clock value at which it
// fires next (FFFFFFFFh when the sum overflowed) and the TIMERPROC (0: none),
// which WM_TIMER carries in lParam. A thread keeps them in creation order.
struct window_timer_t {
    uint32_t window = 0;
    uint32_t id = 0;
    uint32_t period = 0;
    uint32_t due = 0;
    uint32_t callback = 0;
    bool operator==(const window_timer_t&) const = default;
};

// The layout of a thread information block.
namespace teb {
inline constexpr uint32_t size = 4096;
inline constexpr uint32_t exception_list = 0x00;
// NT_TIB's StackBase, the top of the stack (one past its highest byte), and
// StackLimit, its lowest committed address: a thread's stack is committed
// whole, so the limit is the start of its block.
inline constexpr uint32_t stack_base = 0x04;
inline constexpr uint32_t stack_limit = 0x08;
inline constexpr uint32_t self = 0x18;
inline constexpr uint32_t process_id = 0x20;
inline constexpr uint32_t thread_id = 0x24;
inline constexpr uint32_t tls_pointer = 0x2C;
// Where the process block would be found: a small area inside the TEB itself.
inline constexpr uint32_t process_block_pointer = 0x30;
inline constexpr uint32_t process_block = 0x44;
inline constexpr uint32_t tls_slots = 0x48;
// The first index TlsAlloc hands out, and the last whose slot lies in the block.
inline constexpr uint32_t first_tls_index = 12;
inline constexpr uint32_t last_tls_index = (size - tls_slots) / 4 - 1;
} // namespace teb

// Wait results.
namespace wait_result {
inline constexpr uint32_t object_0 = 0;
inline constexpr uint32_t abandoned_0 = 128;
inline constexpr uint32_t timeout = 258;
inline constexpr uint32_t failed = 0xFFFFFFFF;
} // namespace wait_result

class thread_t : public syncobj_t {
public:
    static constexpr uint8_t type_id = handle_type::thread;
    static constexpr uint8_t category_id = handle_category::waitable;

    // Quantum units of a new thread, and refills.
    static constexpr int32_t initial_quantum = 6;
    // Wait deadline of a wait without a time limit.
    static constexpr uint64_t no_deadline = ~uint64_t(0);

    // A bare thread: no process, stack or TEB (tests and host-made threads
    // fill in what they need).
    explicit thread_t(handle_table_t* table);
    // A guest thread of `process` (the current process of its machine, whose
    // process object `owner` is): takes the stack block, allocates the TEB and
    // fills it, and creates the queue event.
    thread_t(windows_process_t& process, live_handle_t<process_t> owner, guest_block_t stack, uint32_t thread_id,
             uint32_t suspend_count);
    ~thread_t() override;

    // "%Xh[Thread]".
    void describe(qel::string_t& out, uint32_t value) const override;
    // Pins reached 0: exit clean-up when it has not run, then the window
    // references are dropped.
    void on_close() override;
    // Signalled once it has exited; waiting on it then succeeds for every waiter.
    bool is_signalled() const override { return exited != 0; }
    bool try_acquire(live_handle_t<thread_t>) override { return exited != 0; }

    // Marks the thread exited, answers with 0 every thread that waits for a
    // message it was sent, and takes it out of the waiter lists of the
    // objects of its current wait; runs once.
    void exit_cleanup();
    // The thread stays, ended, after its process: another process holds a
    // handle of it. Everything of the process it refers to is let go (its
    // windows, queues, queue event and parked calls), since those go with the
    // process.
    void outlive_process();
    // Lets go of the windows and USER objects the thread refers to.
    void drop_user_references();
    // The sent messages it will never deliver: each waiting sender gets the
    // reply 0 (part of exit_cleanup).
    void answer_waiting_senders();

    // --- Waits (windows/kernel/waits.cpp) ---

    // One test of the thread's wait at millisecond `now`: true while it is
    // still blocked. When the wait ends (an object acquired, an entry without
    // object, the deadline reached) its result is in the saved EAX, the wait
    // list is empty and the thread no longer waits.
    bool poll_wait(uint64_t now);
    // Starts a wait on `count` handles read from guest memory at `handles`,
    // until `deadline` (no_deadline: none).
    void begin_wait(i386::i386_t& cpu, uint32_t handles, uint32_t count, uint64_t deadline);
    // Ends the wait with `result`: the list is dropped, the result stored.
    void end_wait(uint32_t result);
    // Any thread: the wait ends at its next poll as if its time were up.
    void wake() { wait_deadline.store(0, std::memory_order_release); }
    bool is_waiting() const { return waiting != 0; }

    // --- Message queues ---

    // The oldest message of the posted (which 0) or input (1) queue whose
    // number lies in first..last and whose window matches the filter (0: any;
    // FFFFFFFFh: only messages without window; else equal low 16 bits).
    // Copied to out; with remove it also becomes the last message and leaves
    // the queue. False when none matches.
    bool find_queued_message(guest_message_t& out, uint32_t which, uint32_t filter, uint32_t first, uint32_t last,
                             bool remove);
    void queue_sent_message(uint32_t hwnd, uint32_t message, uint32_t wparam, uint32_t lparam, uint32_t sender,
                            uint32_t extra0, uint32_t extra1);
    void queue_sent_message_w(uint32_t hwnd, uint32_t message, uint32_t wparam, uint32_t lparam, uint32_t sender);

    // TLS slot `index` in the TEB (an index TlsAlloc handed out).
    uint32_t tls_value(uint32_t index) const;
    void set_tls_value(uint32_t index, uint32_t value);

    // --- Members ---

    live_handle_t<process_t> process;
    guest_block_t stack;
    guest_block_t teb_block;
    // Guest address and limit (highest valid offset) of the thread's
    // information block, which FS addresses while the thread runs.
    uint32_t teb_address = 0;
    uint32_t teb_limit = 0;
    // Not scheduled while above 0.
    uint32_t suspend_count = 0;
    uint8_t exited = 0;
    // GetLastError.
    uint32_t last_error = 0;
    // WSAGetLastError: the socket layer's own error, which SetLastError
    // leaves alone.
    uint32_t socket_error = 0;
    // The C runtime's strtok: where the next call without a string goes on
    // (0: no string in progress).
    uint32_t strtok_position = 0;
    uint32_t thread_id = 0;
    // Scheduling: remaining quantum units; SetThreadPriority's value (-15,
    // -2..2, 15; clamped to -3..3 where the base priority is looked up); the
    // decaying increment; the ready list (0-15) that holds the thread.
    int32_t quantum = initial_quantum;
    int32_t relative_priority = 0;
    int32_t priority_increment = 0;
    int32_t priority = 0;
    uint32_t exit_code = 0;
    // The wait: set while the thread waits; the millisecond of the machine's
    // clock at which it times out (no_deadline: never), which another host
    // thread may move to 0 to wake it; the objects (an entry without object
    // ends the wait with 128 + its index); wait for all (never served: only
    // the deadline ends such a wait).
    uint8_t waiting = 0;
    std::atomic<uint64_t> wait_deadline{0};
    // The blocking host call the thread waits for (host_calls.cpp): the
    // worker's result. Declared after wait_deadline, which the worker writes
    // when it ends, so that destroying a thread first waits for its task.
    std::future<uint32_t> pending_host_call;
    uint32_t wait_all = 0;
    std::vector<live_handle_t<syncobj_t>> wait_list;
    // The result of the last wait that ended (also put in the saved EAX).
    uint32_t wait_result = 0;
    // An auto-reset event USER sets when it queues a message for the thread.
    handle_allocation_t<event_t> queue_event;
    // USER's windows of the thread.
    live_handle_t<wnd_t> active_window;
    live_handle_t<wnd_t> focus_window;
    live_handle_t<wnd_t> capture_window;
    std::vector<live_handle_t<wnd_t>> owned_windows;
    std::vector<live_handle_t<handle_base_t>> user_references;
    // The dialogs whose modal loops run on this thread, innermost last, and
    // the one end request they share: EndDialog sets it, the innermost loop
    // that looks next takes it. Handle values: a thread may end with its
    // loops still open, after the windows are gone.
    std::vector<uint32_t> modal_dialogs;
    uint8_t end_dialog_pending = 0;
    uint32_t end_dialog_result = 0;
    std::deque<guest_message_t> posted_messages;
    std::deque<guest_message_t> input_messages;
    // Set when the cursor moved over one of the thread's windows: the next
    // message retrieval makes a WM_MOUSEMOVE of it.
    uint8_t mouse_moved = 0;
    guest_message_t last_message;
    std::deque<sent_message_t> sent_messages;
    // Replies to this thread's plain sends across threads, by the send's
    // serial: set by the receiver (or by the receiver's exit, with 0), taken
    // by the waiting send of that serial. A send that waits inside another
    // one (its thread delivered a message meanwhile) so never takes the
    // outer send's reply.
    struct reply_t {
        uint32_t serial = 0;
        uint32_t value = 0;
    };
    std::vector<reply_t> replies;
    uint32_t next_send_serial = 0;
    // The senders and send serials of the sent messages whose procedures run
    // now, innermost last: a thread that ends inside one answers them as it
    // answers the senders still queued.
    std::vector<std::pair<uint32_t, uint32_t>> senders_in_delivery;
    // Hook handles per hook type (type + 1, types -1..14), newest first.
    std::array<std::deque<uint32_t>, 16> hook_chains;
    // The chains whose hook runs now (bit = chain index): a hook is not
    // called again from inside itself, so a hook that sends to its own
    // window does not recurse without end.
    uint16_t hooks_running = 0;
    // The hook whose procedure runs now on this thread (0: none): where
    // CallNextHookEx goes on from.
    uint32_t running_hook = 0;
    // Set once host input was dropped on a full input queue (logged once).
    uint8_t input_drop_logged = 0;
    // SetTimer's timers of the thread (user/timers.cpp); message retrieval
    // turns a due one into WM_TIMER.
    std::vector<window_timer_t> timers;
    // The CPU registers while the thread is not running; EAX receives the
    // result of a wait.
    i386::register_file_t context{};
    // The cothreads that run this thread's pending API calls, innermost call
    // last; the return-from-guest stub resumes the last one (dispatcher.cpp).
    std::vector<cothread_t*> cothreads;
};

} // namespace windows
