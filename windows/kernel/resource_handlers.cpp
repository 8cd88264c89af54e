// A 32-bit program's own resources: FindResource(Ex), LoadResource,
// LockResource, SizeofResource and FreeResource.
//
// What FindResource hands out is the offset of the resource's data entry in
// its module's resource directory; LoadResource turns it into the handle of
// the one resource object the search made for that entry; LockResource gives
// the data's address inside the mapped image, used in place. None of these
// sets a last error.
#include "windows/core/dispatcher.h"
#include "windows/core/module.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"
#include "windows/core/resources.h"
#include "windows/kernel/kernel_api.h"

namespace windows {

uint32_t FindResource(windows_process_t& process, uint32_t module, uint32_t type, uint32_t name,
                      uint16_t language, bool wide) {
    const uint32_t handle = module ? module : process.program_base;
    const live_handle_t<resource_t> found = wide ? FindResourceW(process, handle, type, name, language)
                                                 : FindResourceA(process, handle, type, name, language);
    return found ? found->data_entry : 0;
}

// LoadResource creates nothing: only a value that a search of this module
// returned finds the object that search made.
const live_handle_t<resource_t>* loaded_resource(const windows_process_t& process, uint32_t module,
                                                 uint32_t information) {
    const module_t* owner = module_of_handle(process, module ? module : process.program_base);
    if (!owner) return nullptr;
    auto found = process.resources.find(owner->base() + information);
    if (found == process.resources.end() || !found->second || found->second->module != owner) return nullptr;
    return &found->second;
}

uint32_t LoadResource(windows_process_t& process, uint32_t module, uint32_t information) {
    const live_handle_t<resource_t>* object = loaded_resource(process, module, information);
    return object ? object->handle : 0;
}

uint32_t LockResource(windows_process_t& process, uint32_t resource) {
    const resource_t* object = process.handles->find<resource_t>(resource);
    // A resource whose module was unloaded has no data any more.
    if (!object || !object->module) return 0;
    return object->module->resource_address(object->data_entry).address;
}

uint32_t SizeofResource(windows_process_t& process, uint32_t module, uint32_t information) {
    const live_handle_t<resource_t>* object = loaded_resource(process, module, information);
    return object ? (*object)->module->resource_address((*object)->data_entry).size : 0;
}

uint32_t FreeResource(windows_process_t& process, uint32_t resource) {
    // Nothing is released: the data stay where they are for the module's life.
    const resource_t* object = process.handles->find<resource_t>(resource);
    return object && object->module ? 1 : 0;
}

// --- Exported calls ----------------------------------------------------------------------------

uint32_t FindResourceA(windows_process_t& process, uint32_t module, uint32_t name, uint32_t type) {
    return FindResource(process, module, type, name, 0, false);
}

uint32_t FindResourceW(windows_process_t& process, uint32_t module, uint32_t name, uint32_t type) {
    return FindResource(process, module, type, name, 0, true);
}

uint32_t FindResourceExA(windows_process_t& process, uint32_t module, uint32_t type, uint32_t name,
                         uint32_t language) {
    return FindResource(process, module, type, name, uint16_t(language), false);
}

uint32_t FindResourceExW(windows_process_t& process, uint32_t module, uint32_t type, uint32_t name,
                         uint32_t language) {
    return FindResource(process, module, type, name, uint16_t(language), true);
}

} // namespace windows
