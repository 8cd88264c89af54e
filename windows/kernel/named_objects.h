// Named kernel objects: events, mutexes and file mappings that a second
// process (or a second instance of a program) finds by name.
//
// The names are the machine's one handle table's name map, so every process
// of the machine shares them. Names compare as UTF-16 code units: exact,
// case-sensitive, no namespace prefix interpreted, and an empty name is a
// name like any other. A name stays registered while its object lives,
// whichever of the object's handles are closed meanwhile.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "qel/string.h"
#include "windows/core/handles.h"

namespace windows {

class event_t;
class mutex_t;

template <class T>
struct named_create_result_t {
    // The caller's handle; 0 when nothing was found or no slot was free.
    uint32_t handle = 0;
    // The object when it is of class T; empty for another class.
    live_handle_t<T> object;
    // The name was registered already.
    bool existed = false;
};

// The named create of every class: a registered name gives a second handle
// to its object (whatever its class; nothing is acquired, signalled or
// resized), otherwise `make` builds the object, which is registered under
// the name. `make` runs only for a new name, so a mapping reserves its
// memory only when it is really made.
template <class T, class Make>
named_create_result_t<T> create_named(handle_table_t& table, const qel::wstring_t& name, Make&& make) {
    named_create_result_t<T> result;
    if (const uint32_t existing = table.find_name(name)) {
        result.existed = true;
        result.handle = table.duplicate(existing);
    } else {
        std::unique_ptr<handle_base_t> object = std::forward<Make>(make)();
        result.handle = table.allocate(std::move(object), &name);
    }
    if (result.handle) result.object = live_handle_t<T>(&table, result.handle);
    return result;
}

named_create_result_t<event_t> create_named_event(handle_table_t& table, const qel::wstring_t& name,
                                                  bool initial_state, bool manual_reset);
// The owner is a thread handle value (0: free); its recursion count is 1.
named_create_result_t<mutex_t> create_named_mutex(handle_table_t& table, const qel::wstring_t& name,
                                                  uint32_t owner);
// A second handle to the object registered under `name` (of any class); 0
// and no object when the name is not registered.
named_create_result_t<event_t> open_named_event(handle_table_t& table, const qel::wstring_t& name);

} // namespace windows
