// CreateMutexA/W, ReleaseMutex and the critical sections, which are mutexes
// in disguise: a guest CRITICAL_SECTION only holds the handle of its mutex in
// LockSemaphore, and ownership and recursion live in the mutex object.
#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_strings.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"
#include "windows/core/win_constants/errors.h"
#include "windows/kernel/events.h"
#include "windows/kernel/kernel_api.h"
#include "windows/kernel/named_objects.h"
#include "windows/kernel/sync_objects.h"

namespace windows {

namespace {

// The guest's CRITICAL_SECTION: DebugInfo, LockCount, RecursionCount,
// OwningThread, LockSemaphore, SpinCount.
constexpr uint32_t critical_section_dwords = 6;
constexpr uint32_t lock_semaphore = 4;

struct critical_section_t {
    uint32_t fields[critical_section_dwords] = {};
};

critical_section_t read_section(i386::i386_t& cpu, uint32_t address) {
    critical_section_t section;
    for (uint32_t i = 0; i < critical_section_dwords; ++i) section.fields[i] = cpu.read_linear32(address + 4 * i);
    return section;
}

void write_section(i386::i386_t& cpu, uint32_t address, const critical_section_t& section) {
    for (uint32_t i = 0; i < critical_section_dwords; ++i) cpu.write_linear32(address + 4 * i, section.fields[i]);
}

} // namespace

uint32_t create_mutex(windows_process_t& process, uint32_t initial_owner, const qel::wstring_t* name) {
    // A mutex records its owner by the thread object's own handle, as a wait
    // that takes it does.
    const uint32_t owner = initial_owner && process.current_thread ? process.current_thread->handle : 0;
    if (!name) {
        const uint32_t handle =
            process.handles->allocate(std::make_unique<mutex_t>(process.handles, owner, owner ? 1u : 0u));
        if (!handle) process.set_last_error(error_not_enough_memory);
        return handle;
    }
    // An existing mutex is not acquired, whatever initial_owner says.
    const named_create_result_t<mutex_t> result = create_named_mutex(*process.handles, *name, owner);
    process.set_last_error(!result.handle   ? error_not_enough_memory
                           : result.existed ? error_already_exists
                                            : 0);
    return result.handle;
}

uint32_t CreateMutexA(windows_process_t& process, uint32_t, uint32_t initial_owner, uint32_t name) {
    if (!name) return create_mutex(process, initial_owner, nullptr);
    const qel::wstring_t text = read_guest_string_a(process, name);
    return create_mutex(process, initial_owner, &text);
}

uint32_t CreateMutexW(windows_process_t& process, uint32_t, uint32_t initial_owner, uint32_t name) {
    if (!name) return create_mutex(process, initial_owner, nullptr);
    const qel::wstring_t text = read_guest_string_w(process, name);
    return create_mutex(process, initial_owner, &text);
}

uint32_t release_mutex(windows_process_t& process, uint32_t mutex) {
    live_handle_t<mutex_t> object(process.handles, mutex);
    if (!object) return 0;
    // Only the owner changes the mutex; anyone else's release still answers
    // TRUE and wakes the first waiter.
    if (process.current_thread && object->owner == process.current_thread->handle) {
        if (object->recursion_count != 0) --object->recursion_count;
        if (object->recursion_count == 0) object->owner = 0;
    }
    if (process.machine) wake_first_waiter(*process.machine, *object);
    return 1;
}

void initialize_critical_section(windows_process_t& process, uint32_t section) {
    // Whatever the structure held is overwritten: a second initialisation
    // leaves the first mutex registered but no longer named by it.
    critical_section_t fields;
    fields.fields[lock_semaphore] =
        process.handles->allocate(std::make_unique<mutex_t>(process.handles, 0, 0));
    write_section(*process.cpu, section, fields);
}

void enter_critical_section(windows_process_t& process, uint32_t section) {
    const critical_section_t fields = read_section(*process.cpu, section);
    thread_t* thread = process.current_thread.get();
    if (!thread || !process.machine) return;
    // A wait on the one handle, without time limit. A handle without a
    // waitable object (a structure never initialised, or deleted) ends the
    // wait at once, without ownership.
    std::vector<live_handle_t<syncobj_t>> entries;
    entries.emplace_back(process.handles, fields.fields[lock_semaphore]);
    thread->wait_list = std::move(entries);
    thread->wait_all = 0;
    thread->waiting = 1;
    thread->wait_deadline.exchange(thread_t::no_deadline, std::memory_order_acq_rel);
    wait_and_yield(process, false);
}

void delete_critical_section(windows_process_t& process, uint32_t section) {
    critical_section_t fields = read_section(*process.cpu, section);
    const uint32_t handle = fields.fields[lock_semaphore];
    // Only a mutex handle of this process is closed; the table's close also
    // refuses a slot whose handles are all closed already.
    if (handle != 0) {
        const int32_t slot = handle_table_t::slot_of(handle);
        if (slot >= 0 && process.handles->slots[slot].object &&
            process.handles->slots[slot].object->type == mutex_t::type_id &&
            process.handles->slots[slot].tag == process.handles->current_tag)
            process.handles->close(handle, mutex_t::type_id);
    }
    fields.fields[lock_semaphore] = 0;
    write_section(*process.cpu, section, fields);
}

uint32_t InitializeCriticalSection(windows_process_t& process, uint32_t section) {
    initialize_critical_section(process, section);
    return 0;
}

uint32_t EnterCriticalSection(windows_process_t& process, uint32_t section) {
    enter_critical_section(process, section);
    return 0;
}

uint32_t LeaveCriticalSection(windows_process_t& process, uint32_t section) {
    release_mutex(process, read_section(*process.cpu, section).fields[lock_semaphore]);
    return 0;
}

uint32_t DeleteCriticalSection(windows_process_t& process, uint32_t section) {
    delete_critical_section(process, section);
    return 0;
}

} // namespace windows
