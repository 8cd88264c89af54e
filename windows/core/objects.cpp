#include "windows/core/objects.h"

#include "machine/system.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"

namespace windows {

// --- process_t ---------------------------------------------------------------

uint8_t process_t::priority_class_of(uint32_t creation_flags) {
    // The order of the tests decides between several class bits.
    if (creation_flags & idle_priority_class) return 0;
    if (creation_flags & below_normal_priority_class) return 1;
    if (creation_flags & above_normal_priority_class) return 3;
    if (creation_flags & high_priority_class) return 4;
    if (creation_flags & realtime_priority_class) return 5;
    return 2;
}

uint32_t process_t::priority_class_bit(uint8_t priority_class) {
    static constexpr uint32_t bits[6] = {idle_priority_class,   below_normal_priority_class,
                                         normal_priority_class, above_normal_priority_class,
                                         high_priority_class,   realtime_priority_class};
    return priority_class < 6 ? bits[priority_class] : normal_priority_class;
}

process_t::process_t(handle_table_t* table, uint16_t process_id, uint32_t creation_flags,
                     live_handle_t<process_t> parent, std::unique_ptr<windows_process_t> environment)
    : syncobj_t(table, type_id), process_id(process_id), priority_class(priority_class_of(creation_flags)),
      parent(parent), environment(std::move(environment)) {
    this->creation_flags = (creation_flags & ~priority_class_mask) | priority_class_bit(priority_class);
}

process_t::~process_t() {
    destroy_environment();
    if (owner) owner->release_process_handles(process_id);
    parent.reset();
}

void process_t::destroy_environment() {
    exited = 1;
    if (!environment) return;
    i386::i386_t* cpu = environment->cpu;
    i386::i386_t* main_cpu = nullptr;
    system_t* system = environment->machine ? environment->machine->system : nullptr;
    if (system) main_cpu = system->cpu.get();
    // Taken out first: while it is destroyed the process already counts as
    // ended, and nothing reaches the half-destroyed environment through it.
    std::unique_ptr<windows_process_t> ending = std::move(environment);
    ending.reset();
    // A CPU object of the process's own goes with its guest memory.
    if (cpu && main_cpu && cpu != main_cpu) system->destroy_cpu(cpu);
}

void process_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[Process]", value);
}

// --- file_t ------------------------------------------------------------------

file_t::file_t(handle_table_t* table, std::unique_ptr<qel::file_interface_t> file)
    : syncobj_t(table, type_id), file(std::move(file)) {}

file_t::~file_t() = default;

void file_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[File]", value);
}

// --- resource_t --------------------------------------------------------------

void resource_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[Resource]", value);
}

// --- Standard handles --------------------------------------------------------

uint32_t standard_out_handle_t::write(const void* source, uint32_t count) {
    if (log && log->level >= 2 && source && count && log->bytes) {
        log->bytes(static_cast<const char*>(source), count);
    } else if (log && log->level >= 2 && source && count) {
        qel::string_t text;
        text.assign_chars(static_cast<const char*>(source), static_cast<int32_t>(count));
        // The channel's output takes C text: a NUL byte in the data would cut
        // the rest off, so each stretch between NULs goes on its own.
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\0', start);
            if (end == qel::string_t::npos) end = text.size();
            if (end > start)
                log->output(
                    text.substr(static_cast<int32_t>(start), static_cast<int32_t>(end - start)).c_str());
            start = end + 1;
        }
    }
    return count;
}

} // namespace windows
