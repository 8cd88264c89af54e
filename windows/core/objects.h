// The handle classes whose whole behaviour is small: the process object, the
// file object shell, the resource object, and the file interfaces that stand
// for a program's standard input, output and error.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "i386/log_type.h"
#include "qel/file.h"
#include "windows/core/handles.h"
#include "windows/core/win_constants/kernel.h"

namespace windows {

class windows_process_t;
class module_t;

// A process. It owns the process environment while the process runs and is
// signalled once the environment is gone, so a wait on a process handle ends
// when the process has ended.
class process_t : public syncobj_t {
public:
    static constexpr uint8_t type_id = handle_type::process;
    static constexpr uint8_t category_id = handle_category::waitable;

    // Priority class bits of the creation flags.
    static constexpr uint32_t priority_class_mask = idle_priority_class | below_normal_priority_class |
                                                    normal_priority_class | above_normal_priority_class |
                                                    high_priority_class | realtime_priority_class;

    // The class index (0 idle ... 5 realtime) for creation flags: the first of
    // 40h, 4000h, 8000h, 80h, 100h present wins; none gives normal.
    static uint8_t priority_class_of(uint32_t creation_flags);
    // The creation-flag bit of a class index.
    static uint32_t priority_class_bit(uint8_t priority_class);

    process_t(handle_table_t* table, uint16_t process_id, uint32_t creation_flags,
              live_handle_t<process_t> parent, std::unique_ptr<windows_process_t> environment);
    ~process_t() override;

    void describe(qel::string_t& out, uint32_t value) const override;
    bool is_signalled() const override { return environment == nullptr; }
    bool try_acquire(live_handle_t<thread_t> thread) override { return environment == nullptr; }
    // Ends the process's environment: exited is set, the environment is
    // destroyed and, when the process ran on a CPU object of its own, that
    // object with its guest memory. The process is signalled from then on.
    void destroy_environment();

    // The handles of this process carry the tag process_id << 20.
    uint16_t process_id;
    // The creation flags with exactly the chosen priority class bit.
    uint32_t creation_flags;
    uint8_t priority_class;
    uint8_t exited = 0;
    // GetExitCodeProcess: 259 (still active) until the process ends.
    uint32_t exit_code = 259;
    // Set by the process's first GetMessage; WinExec's wait ends on it. Kept
    // here rather than in the environment, which goes when the process ends.
    uint8_t get_message_called = 0;
    live_handle_t<process_t> parent;
    std::unique_ptr<windows_process_t> environment;
};

// A file handle: the host file interface behind it, and whether a host
// operation on it is pending (it is signalled when not).
class file_t : public syncobj_t {
public:
    static constexpr uint8_t type_id = handle_type::file;
    static constexpr uint8_t category_id = handle_category::waitable;

    file_t(handle_table_t* table, std::unique_ptr<qel::file_interface_t> file);
    ~file_t() override;

    void describe(qel::string_t& out, uint32_t value) const override;
    bool is_signalled() const override { return busy == 0; }
    bool try_acquire(live_handle_t<thread_t> thread) override { return busy == 0; }

    std::unique_ptr<qel::file_interface_t> file;
    uint8_t busy = 0;
    // What the handle was opened for (access_read, access_write): a transfer
    // the open mode does not allow is refused before it reaches the file.
    static constexpr uint8_t access_read = 1;
    static constexpr uint8_t access_write = 2;
    uint8_t access = access_read | access_write;
    // Held by every operation on `file` (transfers on a host worker, seeks
    // and size queries on the emulation thread), so two guest threads using
    // one handle never drive the file's position at the same time.
    std::mutex lock;
};

// One resource of a loaded image (FindResource keeps one per data entry).
class resource_t : public handle_base_t {
public:
    static constexpr uint8_t type_id = handle_type::resource;
    static constexpr uint8_t category_id = handle_category::other;

    resource_t(handle_table_t* table, module_t* module, uint32_t data_entry)
        : handle_base_t(table, type_id, category_id), module(module), data_entry(data_entry) {}

    void describe(qel::string_t& out, uint32_t value) const override;

    module_t* module;
    // Offset of the resource data entry within the module's resource directory.
    uint32_t data_entry;
};

// What the three standard handles have in common: their log channel and
// their number (-10 input, -11 output, -12 error).
class standard_handle_t {
public:
    standard_handle_t(log_type_t* log, int32_t number) : log(log), number(number) {}

    log_type_t* log;
    int32_t number;
};

// Standard input: there is no console to read, so every read yields nothing.
class standard_in_handle_t : public qel::file_interface_t, public standard_handle_t {
public:
    explicit standard_in_handle_t(log_type_t* log) : standard_handle_t(log, std_input_handle) {}
};

// Standard output and error: nothing is kept, but what is written is traced
// on the handle's channel ("stdout", "stderr") at level 2, and the write
// reports every byte as written.
class standard_out_handle_t : public qel::file_interface_t, public standard_handle_t {
public:
    standard_out_handle_t(log_type_t* log, int32_t number) : standard_handle_t(log, number) {}

    uint32_t write(const void* source, uint32_t count) override;
};

} // namespace windows
