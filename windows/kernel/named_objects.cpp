/*
 * Builds the named event and mutex creates on create_named, each passing a builder that runs only
 * when the name is not registered yet. open_named_event looks the name up and never makes an
 * object.
 */
#include "windows/kernel/named_objects.h"

#include "windows/kernel/sync_objects.h"

namespace windows {

named_create_result_t<event_t> create_named_event(handle_table_t& table, const qel::wstring_t& name,
                                                  bool initial_state, bool manual_reset) {
    return create_named<event_t>(table, name,
                                 [&] { return std::make_unique<event_t>(&table, manual_reset, initial_state); });
}

named_create_result_t<mutex_t> create_named_mutex(handle_table_t& table, const qel::wstring_t& name,
                                                  uint32_t owner) {
    // Given an owner, the mutex starts held once (recursion count 1); with owner 0 it starts free
    // at 0.
    return create_named<mutex_t>(table, name,
                                 [&] { return std::make_unique<mutex_t>(&table, owner, owner ? 1u : 0u); });
}

named_create_result_t<event_t> open_named_event(handle_table_t& table, const qel::wstring_t& name) {
    named_create_result_t<event_t> result;
    if (const uint32_t existing = table.find_name(name)) {
        result.existed = true;
        // If duplicating fails, existed stays true while handle is 0 and no object is set.
        result.handle = table.duplicate(existing);
        if (result.handle) result.object = live_handle_t<event_t>(&table, result.handle);
    }
    return result;
}

} // namespace windows
