#include "windows/core/resources.h"

#include <memory>

#include "windows/core/guest_strings.h"
#include "windows/core/module.h"
#include "windows/core/process.h"

namespace windows {

live_handle_t<resource_t> find_resource(windows_process_t& process, uint32_t module_handle,
                                        const qel::wstring_t& type, const qel::wstring_t& name, uint16_t language) {
    // Module handles are image bases, aligned far beyond the two low bits that
    // some callers set.
    auto found = process.modules.find(module_handle & ~uint32_t(3));
    if (found == process.modules.end() || !found->second)
        return {};
    module_t& module = *found->second;

    qel::wstring_t key = u"\\";
    key += type;
    key += u"\\";
    key += name;
    const module_t::resource_entry_t* match = nullptr;
    for (auto [it, end] = module.resources.equal_range(key); it != end; ++it) {
        if (language == 0 || it->second.language == language) {
            match = &it->second;
            break;
        }
    }
    if (!match || match->entry_offset == 0)
        return {};

    const uint32_t cache_key = found->first + match->entry_offset;
    auto cached = process.resources.find(cache_key);
    // An object made for a module that has since been unloaded and replaced
    // by another at the same base would name the old module: it is replaced.
    if (cached != process.resources.end() && cached->second && cached->second->module == &module)
        return cached->second;

    const uint32_t handle = process.handles->allocate(
        std::make_unique<resource_t>(process.handles, &module, match->entry_offset));
    live_handle_t<resource_t> reference(process.handles, handle);
    if (!reference)
        return {};
    process.resources.insert_or_assign(cache_key, reference);
    return reference;
}

live_handle_t<resource_t> FindResourceA(windows_process_t& process, uint32_t module_handle, uint32_t type,
                                        uint32_t name, uint16_t language) {
    return find_resource(process, module_handle, read_guest_string_a(process, type),
                         read_guest_string_a(process, name), language);
}

live_handle_t<resource_t> FindResourceW(windows_process_t& process, uint32_t module_handle, uint32_t type,
                                        uint32_t name, uint16_t language) {
    return find_resource(process, module_handle, read_guest_string_w(process, type),
                         read_guest_string_w(process, name), language);
}

} // namespace windows
