// Modules at run time: LoadLibrary(Ex), FreeLibrary, GetProcAddress,
// GetModuleHandle and GetModuleFileName.
//
// A module's handle is its image base; a data-file load hands out the base
// with bit 0 set, so every lookup by handle clears the two low bits first.
// Built-in modules (the emulated system DLLs) are found by name like files
// and are never unloaded; neither is the program's own image, nor a module
// that a loaded module imports.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filesystem/collection.h"
#include "machine/system.h"
#include "qel/vpath.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_calls.h"
#include "windows/core/guest_strings.h"
#include "windows/core/loader/pe_loader.h"
#include "windows/core/module.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"
#include "windows/core/process_setup.h"
#include "windows/core/task16.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/kernel.h"
#include "windows/kernel/kernel_api.h"
#include "windows/win16/win16_state.h"

namespace windows {

namespace {

qel::string_t utf8_of(const qel::wstring_t& text) {
    qel::string_t out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t code = text[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        out.append_utf8(code);
    }
    return out;
}

bool starts_with_path(const qel::string_t& text, const char* prefix) {
    const size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (qel::path_char_table[uint8_t(text[i])] != qel::path_char_table[uint8_t(prefix[i])]) return false;
    return true;
}

// "X:\" at the front.
bool absolute_path(const qel::string_t& text) {
    return text.size() >= 3 && text[1] == ':' && text[2] == '\\';
}

} // namespace

module_t* module_of_handle(const windows_process_t& process, uint32_t handle) {
    auto found = process.modules.find(handle & ~uint32_t(3));
    return found == process.modules.end() ? nullptr : found->second.get();
}

uint32_t LoadLibraryEx(windows_process_t& process, const qel::wstring_t& file_name, uint32_t flags) {
    if (flags & ~load_library_as_datafile) {
        if (process.system) process.system->fatal_error("Unsupported LoadLibraryEx flags %d\n", flags);
        return 0;
    }
    vpath_t name(utf8_of(file_name));
    // Anything asked for in the system folder, or below it, is a built-in
    // module (or nothing): only its file name counts.
    if (name.size() >= 11 && starts_with_path(name, "C:\\Windows\\")) name = vpath_t(name.filename());
    const vpath_t dll_name = name.ends_with(".dll") ? name : vpath_t(name + ".dll");
    const uint32_t handle_bit = (flags & load_library_as_datafile) ? 1 : 0;

    module_t* module = find_module(process, name);
    if (!module) module = find_module(process, dll_name);
    if (module) {
        ++module->library_count;
        return module->base() | handle_bit;
    }

    // The file is looked for on a worker: the current directory first, where
    // the name is taken as given, then the program's folder, as given and
    // with ".dll". An absolute name is taken even when it does not exist, so
    // that its load fails rather than some other file of that name loading.
    filesystem_collection_t* mounts = process.system ? process.system->config.mounts : nullptr;
    const qel::string_t current = process.current_directory;
    const vpath_t program_folder = vpath_t(utf8_of(process.program_path)).directory();
    auto path = std::make_shared<qel::string_t>();
    run_host_call(
        process, "LoadLibrary", [mounts, current, program_folder, name, dll_name, path]() -> uint32_t {
            vpath_t here = name;
            here.make_absolute(current);
            const auto exists = [mounts](const qel::string_t& candidate) {
                return mounts && mounts->exists(candidate);
            };
            if (exists(here) || absolute_path(name)) {
                *path = here;
            } else if (const vpath_t beside = vpath_t::combine(program_folder, name); exists(beside)) {
                *path = beside;
            } else if (const vpath_t beside_dll = vpath_t::combine(program_folder, dll_name);
                       exists(beside_dll)) {
                *path = beside_dll;
            }
            return 0;
        });
    if (path->empty()) {
        process.set_last_error(error_mod_not_found);
        return 0;
    }

    std::vector<uint32_t> before;
    for (const auto& [base, owned] : process.modules)
        before.push_back(base);
    try {
        module = pe_load(process, *path, flags);
    } catch (const qel::string_exception_t&) {
        // A half-made image (and whatever it pulled in) must not be found by
        // later lookups as if it had loaded: every module the attempt added
        // goes again.
        for (auto it = process.modules.begin(); it != process.modules.end();) {
            if (std::find(before.begin(), before.end(), it->first) == before.end())
                it = process.modules.erase(it);
            else
                ++it;
        }
        process.set_last_error(error_mod_not_found);
        return 0;
    }
    if (!module) {
        process.set_last_error(error_mod_not_found);
        return 0;
    }
    module->library_count = 1;
    const uint32_t base = module->base();
    if (handle_bit || module->entry == 0) return base | handle_bit;
    const uint32_t args[] = {base, dll_process_attach, 0};
    // A DllMain that refuses leaves its module loaded, but the load fails.
    return call_guest32(process, module->entry, args, 3) ? base : 0;
}

uint32_t FreeLibrary(windows_process_t& process, uint32_t handle) {
    module_t* module = module_of_handle(process, handle);
    if (!module) {
        process.set_last_error(error_invalid_handle);
        return 0;
    }
    // Only the references LoadLibrary gave are the program's to drop, each
    // once: a module that the program or another module imports stays while
    // its importer is there, and the running program's image stays always.
    if (module->library_count == 0) return 1;
    --module->library_count;
    if (!module_unused(process, *module)) return 1;

    const uint32_t base = module->base();
    if ((handle & 3) == 0 && module->entry != 0) {
        const uint32_t args[] = {base, dll_process_detach, 0};
        call_guest32(process, module->entry, args, 3);
        // The entry point may have freed or reloaded modules meanwhile.
        module = module_of_handle(process, base);
        if (!module) return 1;
    }
    unload_module(process, *module);
    return 1;
}

bool module_unused(const windows_process_t& process, const module_t& module) {
    return module.library_count == 0 && module.importer_count == 0 && !module.built_in &&
           module.base() != (process.program_base & ~uint32_t(3));
}

void unload_module(windows_process_t& process, module_t& module) {
    const uint32_t base = module.base();
    // Resource objects outlive their module in the handle table: they are
    // told it is gone, and the values that found them find nothing more.
    for (auto it = process.resources.begin(); it != process.resources.end();) {
        if (it->second && it->second->module == &module) {
            it->second->module = nullptr;
            it = process.resources.erase(it);
        } else {
            ++it;
        }
    }
    if (process.is_16bit && !module.built_in) {
        // An NE image's selectors: one per segment (record 0, the whole
        // file, has none of its own) and the run over the file, whose size
        // record 0 holds; a load that failed half-way may lack the latter.
        // A local heap set up in one of its segments goes with it.
        for (size_t i = 1; i < module.sections.size(); ++i) {
            const uint16_t selector = uint16_t(module.sections[i].characteristics);
            if (!selector) continue;
            process.win16_state->local_heaps16.erase(selector);
            clear_descriptors(process.descriptor_host, selector, 1);
        }
        if (module.selector) {
            const uint32_t file_size = module.sections.empty() ? 0 : module.sections[0].size;
            clear_descriptors(process.descriptor_host, module.selector, selector_count16(file_size));
        }
        process.win16_state->instances.erase((base >> 12) & 0xFFFF);
    }
    const std::vector<uint32_t> imported = std::move(module.imported);
    process.modules.erase(base);
    // The modules it imported lose one importer per reference; one that
    // nothing holds any more goes as well.
    for (const uint32_t other_base : imported) {
        module_t* other = module_of_handle(process, other_base);
        if (!other || other->importer_count == 0) continue;
        --other->importer_count;
        if (module_unused(process, *other)) unload_module(process, *other);
    }
}

uint32_t GetProcAddress(windows_process_t& process, uint32_t handle, uint32_t name) {
    const module_t* module = module_of_handle(process, handle);
    if (!module) {
        process.set_last_error(error_mod_not_found);
        return 0;
    }
    // Below 10000h the "name" is an ordinal.
    const uint32_t address = name < 0x10000 ? module->find_ordinal(uint16_t(name))
                                            : module->find_export(read_guest_cstring(process, name));
    if (!address) process.set_last_error(error_proc_not_found);
    return address;
}

uint32_t GetModuleHandle(windows_process_t& process, const qel::wstring_t* module_name) {
    if (!module_name) return process.program_base;
    vpath_t name(utf8_of(*module_name));
    const vpath_t as_dll = name.ends_with(".DLL") ? name : vpath_t(name + ".DLL");
    if (const module_t* module = find_module(process, as_dll)) return module->base();
    if (process.is_16bit) {
        const vpath_t as_exe = name.ends_with(".EXE") ? name : vpath_t(name + ".EXE");
        if (const module_t* module = find_module(process, as_exe)) return module->base();
    }
    process.set_last_error(error_mod_not_found);
    return 0;
}

uint32_t GetModuleFileName(windows_process_t& process, uint32_t handle, uint32_t buffer, uint32_t size,
                           bool wide) {
    const module_t* module = module_of_handle(process, handle ? handle : process.program_base);
    if (!module) {
        process.set_last_error(error_invalid_handle);
        return 0;
    }
    const qel::wstring_t name = wide_from_utf8(module->name);
    const uint32_t written = wide ? write_guest_string_w(process, buffer, size, name)
                                  : write_guest_string_a(process, buffer, size, name);
    return std::min(written, size);
}

// --- Implementations of export rows ------------------------------------------------------

uint32_t LoadLibraryA(windows_process_t& process, uint32_t name) {
    return LoadLibraryEx(process, read_guest_string_a(process, name), 0);
}

uint32_t LoadLibraryW(windows_process_t& process, uint32_t name) {
    return LoadLibraryEx(process, read_guest_string_w(process, name), 0);
}

uint32_t LoadLibraryExA(windows_process_t& process, uint32_t name, uint32_t, uint32_t flags) {
    return LoadLibraryEx(process, read_guest_string_a(process, name), flags);
}

uint32_t LoadLibraryExW(windows_process_t& process, uint32_t name, uint32_t, uint32_t flags) {
    return LoadLibraryEx(process, read_guest_string_w(process, name), flags);
}

uint32_t GetModuleHandleA(windows_process_t& process, uint32_t name) {
    if (!name) return GetModuleHandle(process, nullptr);
    const qel::wstring_t text = read_guest_string_a(process, name);
    return GetModuleHandle(process, &text);
}

uint32_t GetModuleHandleW(windows_process_t& process, uint32_t name) {
    if (!name) return GetModuleHandle(process, nullptr);
    const qel::wstring_t text = read_guest_string_w(process, name);
    return GetModuleHandle(process, &text);
}

uint32_t GetModuleFileNameA(windows_process_t& process, uint32_t handle, uint32_t buffer, uint32_t size) {
    return GetModuleFileName(process, handle, buffer, size, false);
}

uint32_t GetModuleFileNameW(windows_process_t& process, uint32_t handle, uint32_t buffer, uint32_t size) {
    return GetModuleFileName(process, handle, buffer, size, true);
}

} // namespace windows
