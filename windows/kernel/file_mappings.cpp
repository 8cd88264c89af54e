// CreateFileMappingA/W for the one case games use: a named block of shared
// memory backed by the paging file, often made only to learn from the last
// error whether another copy of the program runs. Views are not served.
#include "windows/core/dispatcher.h"
#include "windows/core/guest_strings.h"
#include "windows/core/machine.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/kernel.h"
#include "windows/kernel/kernel_api.h"
#include "windows/kernel/named_objects.h"
#include "windows/kernel/sync_objects.h"

namespace windows {

namespace {

} // namespace

uint32_t create_file_mapping(windows_process_t& process, uint32_t file, uint32_t size_high, uint32_t size_low,
                             const qel::wstring_t* name) {
    if (file != invalid_handle_value) fatal_report(process.machine, "CreateFileMapping called with handle");
    if (size_high != 0) fatal_report(process.machine, "CreateFileMapping called with non-zero maxsizehi");
    // The range is reserved and made to exist only for a mapping really made,
    // in the calling process; no range is no error, the mapping is just empty.
    auto make = [&] {
        const virtual_range_t range = process.alloc_virtual(size_low, 0);
        std::unique_ptr<mapping_t> mapping =
            range.start ? std::make_unique<mapping_t>(process.handles, range.start, range.start + size_low,
                                                      range.host)
                        : std::make_unique<mapping_t>(process.handles, 0, 0, nullptr);
        if (range.start && process.machine) {
            for (const live_handle_t<process_t>& p : process.machine->processes) {
                if (p && p->environment.get() == &process) {
                    mapping->reserving_process = p->handle;
                    mapping->reserving_serial = p->serial;
                }
            }
        }
        return mapping;
    };
    if (!name) {
        const uint32_t handle = process.handles->allocate(make());
        if (!handle) process.set_last_error(error_not_enough_memory);
        return handle;
    }
    const named_create_result_t<mapping_t> result = create_named<mapping_t>(*process.handles, *name, make);
    process.set_last_error(!result.handle   ? error_not_enough_memory
                           : result.existed ? error_already_exists
                                            : 0);
    return result.handle;
}

uint32_t CreateFileMappingA(windows_process_t& process, uint32_t file, uint32_t, uint32_t, uint32_t size_high,
                            uint32_t size_low, uint32_t name) {
    if (!name) return create_file_mapping(process, file, size_high, size_low, nullptr);
    const qel::wstring_t text = read_guest_string_a(process, name);
    return create_file_mapping(process, file, size_high, size_low, &text);
}

uint32_t CreateFileMappingW(windows_process_t& process, uint32_t file, uint32_t, uint32_t, uint32_t size_high,
                            uint32_t size_low, uint32_t name) {
    if (!name) return create_file_mapping(process, file, size_high, size_low, nullptr);
    const qel::wstring_t text = read_guest_string_w(process, name);
    return create_file_mapping(process, file, size_high, size_low, &text);
}

} // namespace windows
