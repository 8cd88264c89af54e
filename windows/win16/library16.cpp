// KERNEL.EXE's run-time linking for 16-bit programs: LOADLIBRARY,
// FREELIBRARY and GETPROCADDRESS.
//
// A library's handle is its instance handle, the image base >> 12, as the
// task start gives it to the library's initialisation entry in DI. A module
// stays loaded while a LOADLIBRARY reference or an importing module holds it;
// the two are counted apart, so a program can only give back the references
// it was given, once each, and never unload a module something imports.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "filesystem/collection.h"
#include "i386/i386.h"
#include "machine/system.h"
#include "qel/exception.h"
#include "qel/vpath.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_calls.h"
#include "windows/core/guest_strings.h"
#include "windows/core/loader/ne_loader.h"
#include "windows/core/module.h"
#include "windows/core/process.h"
#include "windows/core/task16.h"
#include "windows/core/win_constants/errors.h"
#include "windows/kernel/kernel_api.h"
#include "windows/win16/frame.h"
#include "windows/win16/kernel16.h"
#include "windows/win16/win16_state.h"

namespace windows {

namespace {

// Where the DOS header keeps the offset of the new header.
constexpr uint32_t new_header_offset = 0x3C;

// The kind of executable a file's first bytes announce.
enum class file_kind_t { invalid, ne_library, ne_program, pe };

file_kind_t kind_of(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < new_header_offset + 4 || bytes[0] != 'M' || bytes[1] != 'Z')
        return file_kind_t::invalid;
    uint32_t offset = 0;
    std::memcpy(&offset, bytes.data() + new_header_offset, 4);
    if (offset > bytes.size() - 2) return file_kind_t::invalid;
    const uint8_t* header = bytes.data() + offset;
    if (header[0] == 'P' && header[1] == 'E') return file_kind_t::pe;
    if (header[0] != 'N' || header[1] != 'E') return file_kind_t::invalid;
    // The program flags: word 0Ch of the NE header.
    if (offset + 0x0E > bytes.size()) return file_kind_t::invalid;
    const uint16_t flags = uint16_t(header[0x0C] | header[0x0D] << 8);
    return (flags & ne_flag_library) ? file_kind_t::ne_library : file_kind_t::ne_program;
}

qel::string_t narrow_of(const qel::wstring_t& text) {
    qel::string_t out;
    for (const char16_t unit : text) out.push_back(char(unit < 0x100 ? unit : '?'));
    return out;
}

qel::string_t upper_ascii(qel::string_t text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

// The registers a Win16 callee keeps for its caller, and the ones the
// initialisation entries are handed: all put back after the entries ran, so
// the program finds its own again when LOADLIBRARY returns.
class saved_registers16_t {
public:
    explicit saved_registers16_t(windows_process_t& process) : process(process) {
        std::memcpy(regs, process.cpu->regs, sizeof regs);
        ds = process.cpu->segs[i386::seg_ds].selector;
        es = process.cpu->segs[i386::seg_es].selector;
    }
    ~saved_registers16_t() {
        std::memcpy(process.cpu->regs, regs, sizeof regs);
        load_segment(process, *process.cpu, i386::seg_ds, ds);
        load_segment(process, *process.cpu, i386::seg_es, es);
    }
    saved_registers16_t(const saved_registers16_t&) = delete;
    saved_registers16_t& operator=(const saved_registers16_t&) = delete;

private:
    windows_process_t& process;
    uint32_t regs[8];
    uint16_t ds, es;
};

} // namespace

uint32_t load_library16(windows_process_t& process, const qel::string_t& name) {
    // A name without an extension means a .DLL file; a module already loaded
    // is found by its file name, the built-in ones (KERNEL.EXE, USER.EXE,
    // MMSYSTEM.DLL, ...) also without their extension.
    const vpath_t asked(name);
    vpath_t file = asked;
    if (file.filename().find('.') == qel::string_t::npos) file = vpath_t(file + ".DLL");
    module_t* module = find_module(process, file.filename());
    if (!module && asked.filename().find('.') == qel::string_t::npos) {
        for (const char* suffix : {".EXE", ".DRV"}) {
            module = find_module(process, vpath_t(asked.filename() + suffix));
            if (module) break;
        }
    }
    if (module) {
        if (module->base() == (process.program_base & ~uint32_t(3))) return load_error_task;
        ++module->library_count;
        return (module->base() >> 12) & 0xFFFF;
    }

    // The file is looked for and read on a worker.
    filesystem_collection_t* mounts = process.system ? process.system->config.mounts : nullptr;
    const qel::string_t current = process.current_directory;
    const std::vector<qel::string_t> folders = ne_search_folders(process);
    auto path = std::make_shared<qel::string_t>();
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    run_host_call(process, "LOADLIBRARY", [mounts, current, folders, file, path, bytes]() -> uint32_t {
        *path = ne_find_file(mounts, current, file, folders);
        if (!path->empty()) *bytes = mounts->load_file(*path, ne_max_file_size);
        return 0;
    });
    if (path->empty() || bytes->empty()) return load_error_file_not_found;
    switch (kind_of(*bytes)) {
    case file_kind_t::invalid: return load_error_invalid_executable;
    case file_kind_t::pe: return load_error_needs_win32s;
    case file_kind_t::ne_program: return load_error_task;
    case file_kind_t::ne_library: break;
    }

    std::vector<uint32_t> before;
    for (const auto& [base, owned] : process.modules)
        before.push_back(base);
    const auto added = [&] {
        std::vector<uint32_t> bases;
        for (const auto& [base, owned] : process.modules)
            if (std::find(before.begin(), before.end(), base) == before.end()) bases.push_back(base);
        return bases;
    };
    try {
        module = ne_load_file(process, *path, safe_buffer_t(*bytes));
    } catch (const qel::string_exception_t&) {
        // A half-made image, and whatever it brought in, must not be found
        // later as if it had loaded; the modules it was bound to before it
        // failed lose that importer again.
        const std::vector<uint32_t> fresh = added();
        for (const uint32_t base : fresh)
            if (module_t* other = module_of_handle(process, base)) other->library_count = 0;
        for (const uint32_t base : fresh)
            if (module_t* other = module_of_handle(process, base)) unload_module(process, *other);
        return load_error_invalid_executable;
    }
    module->library_count = 1;
    const uint32_t base = module->base();

    // Each new library's initialisation runs once, the ones it imports first.
    std::vector<uint32_t> libraries;
    for (const uint32_t other : added())
        if (other != base) libraries.push_back(other);
    libraries.push_back(base);
    bool refused = false;
    {
        const saved_registers16_t saved(process);
        for (const uint32_t library_base : libraries) {
            const module_t* library = module_of_handle(process, library_base);
            // A header without an entry segment leaves only its offset: no entry.
            if (!library || (library->entry >> 16) == 0) continue;
            if ((init_library16(process, *library) & 0xFFFF) == 0) {
                refused = true;
                break;
            }
        }
    }
    if (refused) {
        // The library goes again, and with it what it alone brought in.
        if (module_t* loaded = module_of_handle(process, base)) {
            loaded->library_count = 0;
            if (module_unused(process, *loaded)) unload_module(process, *loaded);
        }
        return load_error_invalid_library;
    }
    return (base >> 12) & 0xFFFF;
}

void free_library16(windows_process_t& process, uint16_t handle) {
    if (handle == 0) return;
    const auto found = process.win16_state->instances.find(handle);
    if (found == process.win16_state->instances.end() || found->second == 0) return;
    module_t* module = module_of_handle(process, found->second);
    // A handle that LOADLIBRARY never gave, or gave back already, holds
    // nothing to drop.
    if (!module || module->library_count == 0) return;
    --module->library_count;
    if (module_unused(process, *module)) unload_module(process, *module);
}

// --- Exports ---------------------------------------------------------------------------------

uint32_t LOADLIBRARY(windows_process_t& process, far16_t name) {
    return load_library16(process, narrow_of(read_guest_string_a(process, name.linear, -1)));
}

uint32_t FREELIBRARY(windows_process_t& process, uint16_t handle) {
    free_library16(process, handle);
    return 0;
}

uint32_t GETPROCADDRESS(windows_process_t& process, uint16_t handle, far16_t name) {
    auto found = process.win16_state->instances.find(handle);
    const module_t* module = found != process.win16_state->instances.end() && found->second
                                 ? module_of_handle(process, found->second)
                                 : nullptr;
    if (!module) return 0;
    // 0000:n names ordinal n.
    if ((name.pointer >> 16) == 0) return module->find_ordinal(uint16_t(name.pointer));
    // Exported names are upper case in the name tables; the name asked for
    // matches whatever its case.
    const qel::string_t text = narrow_of(read_guest_string_a(process, name.linear, -1));
    uint32_t address = module->find_export(text);
    if (!address) address = module->find_export(upper_ascii(text));
    return address;
}

} // namespace windows
