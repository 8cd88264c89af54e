// LoadString: one string of a module's string table, in the 32-bit block
// layout (counted UTF-16) or, in a 16-bit process, the 16-bit one (counted
// ANSI). Reads go through a bounds-checked view of the block; a length that
// crosses its end ends the call with the view's error.
#include <algorithm>

#include "i386/i386.h"
#include "windows/core/guest_strings.h"
#include "windows/core/module.h"
#include "windows/core/process.h"
#include "windows/core/resources.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/user/user_resource_api.h"
#include "windows/user/user_resources.h"

namespace windows {

uint32_t load_string(windows_process_t& process, uint32_t instance, uint32_t id, uint32_t buffer,
                     uint32_t size, bool wide) {
    if (instance == 0) instance = process.system_module;
    const auto module_entry = process.modules.find(instance & ~uint32_t(3));
    if (module_entry == process.modules.end() || !module_entry->second) return 0;
    const uint32_t block_id = string_block_id(id);
    const live_handle_t<resource_t> resource = wide
                                                   ? FindResourceW(process, instance, rt_string, block_id, 0)
                                                   : FindResourceA(process, instance, rt_string, block_id, 0);
    if (!resource) return 0;
    const module_t& module = *resource->module;
    const safe_buffer_t block = module.resource_bytes(resource->data_entry);
    const uint32_t index = string_block_index(id);

    auto write = [&](const qel::wstring_t& text) {
        const uint32_t written = wide ? write_guest_string_w(process, buffer, size, text)
                                      : write_guest_string_a(process, buffer, size, text);
        return std::min(size - 1, written);
    };
    if (process.is_16bit) return write(read_block_string16(block, index).text);

    const block_string_t found = read_block_string32(block, index);
    if (size != 0) return write(found.text);
    // Size 0 asks for where the text lies in the image, not a copy: it is
    // not terminated there, and LoadStringA hands it out as UTF-16 too.
    process.cpu->write_linear32(buffer,
                                module.resource_address(resource->data_entry).address + found.text_offset);
    return uint32_t(found.text.size());
}

uint32_t LoadStringA(windows_process_t& process, uint32_t instance, uint32_t id, uint32_t buffer,
                     uint32_t size) {
    return load_string(process, instance, id, buffer, size, false);
}

uint32_t LoadStringW(windows_process_t& process, uint32_t instance, uint32_t id, uint32_t buffer,
                     uint32_t size) {
    return load_string(process, instance, id, buffer, size, true);
}

} // namespace windows
