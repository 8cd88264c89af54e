// The game manager's ownership of its background operations and of the
// selected game's configuration. Each is held by an owning pointer, null
// while there is none. Destroying an operation first waits for its job (the
// job uses the record's members, its messages and its lock), without asking
// it to stop; a replacement is stored before the record it replaces is
// destroyed, so the owner never holds a record that is being torn down.
#pragma once

#include <memory>

#include "catalog/game_config.h"
#include "frontend/install/copy_operation.h"
#include "frontend/install/identify_operation.h"
#include "frontend/install/verify_operation.h"

// The deleters of the owning pointers: nothing for null, else the record is
// destroyed (after its job has ended) and freed.
void identify_operation_delete(identify_operation_t* operation);
void copy_operation_delete(copy_operation_t* operation);
void verify_operation_delete(verify_operation_t* operation);
void game_config_delete(game_config_t* config);

template <typename T, void (*Delete)(T*)>
struct record_deleter_t {
    void operator()(T* record) const { Delete(record); }
};
using identify_operation_ptr =
    std::unique_ptr<identify_operation_t, record_deleter_t<identify_operation_t, identify_operation_delete>>;
using copy_operation_ptr =
    std::unique_ptr<copy_operation_t, record_deleter_t<copy_operation_t, copy_operation_delete>>;
using verify_operation_ptr =
    std::unique_ptr<verify_operation_t, record_deleter_t<verify_operation_t, verify_operation_delete>>;
using game_config_ptr = std::unique_ptr<game_config_t, record_deleter_t<game_config_t, game_config_delete>>;

// A verification's record before its first run: no folder series, empty
// lists and file cache. `context` is the creator's text output.
verify_operation_ptr make_verify_operation(os_interface_t* owner, void* context);

// What the game manager owns. Destroyed in the order verify, copy, identify
// (the reverse of declaration), then the selected configuration.
struct operation_records_t {
    operation_records_t() = default;
    operation_records_t(const operation_records_t&) = delete;
    operation_records_t& operator=(const operation_records_t&) = delete;

    // A new run of the same kind: the new record is in place before the old
    // one (and its results) is destroyed.
    void replace(identify_operation_ptr next) { identify_operation.reset(next.release()); }
    void replace(copy_operation_ptr next) { copy_operation.reset(next.release()); }
    void replace(verify_operation_ptr next) { verify_operation.reset(next.release()); }

    game_config_ptr selected_config;
    identify_operation_ptr identify_operation;
    copy_operation_ptr copy_operation;
    verify_operation_ptr verify_operation;
};
