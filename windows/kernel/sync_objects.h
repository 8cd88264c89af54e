// The waitable kernel objects that guest threads create and wait on: mutexes,
// events and file mappings, and the acquire protocol every waitable object
// answers a wait through.
//
// A wait polls its objects (try_wait) whenever the scheduler considers the
// waiting thread. A poll that fails lists the thread in the object's waiters,
// once however often it polls; a poll that succeeds takes the object for the
// thread and removes its entry. Entries of a thread that later waits on
// something else stay until a poll of that object succeeds for it, its exit
// clean-up removes them, or the object dies.
//
// Everything here runs on the emulation thread: one API call at a time, so
// the state changes are atomic for the guest without host locks.
#pragma once

#include <cstdint>

#include "qel/string.h"
#include "windows/core/handles.h"

namespace windows {

// One poll of `object` for the waiting thread; consumes the reference. True
// when the thread obtained the object.
bool try_wait(syncobj_t& object, live_handle_t<thread_t> waiter);
// Removes the entry of thread object `thread` (compared by object, not by
// handle value) from the object's waiters; nothing when it has none.
void remove_waiter(syncobj_t& object, const handle_base_t* thread);

// A mutex: free (owner 0) or owned by a thread, with the number of
// acquisitions that owner has not released yet. A mutex whose owner ends
// stays owned (there is no abandonment).
class mutex_t : public syncobj_t {
public:
    static constexpr uint8_t type_id = handle_type::mutex;
    static constexpr uint8_t category_id = handle_category::waitable;

    mutex_t(handle_table_t* table, uint32_t owner, uint32_t recursion_count)
        : syncobj_t(table, type_id), owner(owner), recursion_count(recursion_count) {}

    // "%Xh[Mutex]".
    void describe(qel::string_t& out, uint32_t value) const override;
    bool is_signalled() const override { return owner == 0; }
    // Free: the thread takes it with count 1. Its own: the count grows.
    bool try_acquire(live_handle_t<thread_t> thread) override;

    // Handle value of the owning thread; 0 while free.
    uint32_t owner;
    uint32_t recursion_count;
};

// An event. A successful wait clears an auto-reset event and leaves a
// manual-reset one signalled.
class event_t : public syncobj_t {
public:
    static constexpr uint8_t type_id = handle_type::event;
    static constexpr uint8_t category_id = handle_category::waitable;

    event_t(handle_table_t* table, bool manual_reset, bool initial_state)
        : syncobj_t(table, type_id), signalled(initial_state ? 1 : 0), manual_reset(manual_reset ? 1 : 0) {}

    // "%Xh[Event]".
    void describe(qel::string_t& out, uint32_t value) const override;
    bool is_signalled() const override { return signalled != 0; }
    bool try_acquire(live_handle_t<thread_t> thread) override;

    uint8_t signalled;
    uint8_t manual_reset;
};

// A file mapping: the guest range reserved for it. It is never signalled, so
// a wait on a mapping handle ends only by its time-out. The range goes back
// to the process that reserved it when the mapping is released, unless that
// process has ended (its memory went with it).
class mapping_t : public syncobj_t {
public:
    static constexpr uint8_t type_id = handle_type::mapping;
    static constexpr uint8_t category_id = handle_category::waitable;

    // start, end and host are 0 when no range could be reserved.
    mapping_t(handle_table_t* table, uint32_t start, uint32_t end, uint8_t* host_address)
        : syncobj_t(table, type_id), start(start), end(end), host_address(host_address) {}
    ~mapping_t() override;

    // "%Xh[Mapping:%Xh@%Xh]": handle, start, size.
    void describe(qel::string_t& out, uint32_t value) const override;
    bool is_signalled() const override { return false; }
    bool try_acquire(live_handle_t<thread_t> thread) override;

    uint32_t start;
    uint32_t end;
    // Where guest memory keeps the range; kept for the mapping's users.
    uint8_t* host_address;
    // The process whose address space holds the range: its handle and its
    // object's serial (a slot used again by another process is not it).
    uint32_t reserving_process = 0;
    uint32_t reserving_serial = 0;
};

} // namespace windows
