// The machine's services to its parts: processor objects (with their spare
// storage), CD audio, the Windows machine's close request, log types and
// reports.
#include "machine/system.h"

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "audio/cd_audio.h"
#include "audio/mixer.h"
#include "i386/storage.h"

namespace {

// The storage of processor objects that machines built with
// reuse_cpu_storage left behind (destroyed; the memory kept), for the next,
// by model: paged, flat. A Windows machine has a flat object for the desktop
// and one for each program, so a few are kept of each. A flat object's
// storage comes with its reservation of guest memory, recycled (every page
// inaccessible again and reading as zero), so that the next object neither
// maps 4 GB of host address space again nor faults in the pages a process
// always touches.
constexpr size_t spare_cpu_limit = 4;
struct spare_cpu_t {
    void* storage = nullptr;
    i386::i386_memory_interface_t* window = nullptr; // flat only; may be null
};
std::mutex spare_cpu_lock;
// Under spare_cpu_lock; a stack, so the storage a machine gave back last is
// the next one's.
spare_cpu_t spare_cpus[2][spare_cpu_limit] = {};
size_t spare_cpu_count[2] = {};

spare_cpu_t take_spare(bool flat) {
    std::lock_guard hold(spare_cpu_lock);
    if (spare_cpu_count[flat] == 0) return {};
    return std::exchange(spare_cpus[flat][--spare_cpu_count[flat]], spare_cpu_t{});
}

// A processor constructed in spare storage, or null when there is none (or,
// flat, when the host refuses the reservation: i386_t::create then reports
// it); it starts as a freshly constructed one would.
i386::i386_t* construct_in_spare(i386::i386_interface_t* machine, uint32_t ram, bool flat) {
    const spare_cpu_t spare = take_spare(flat);
    if (!spare.storage) return nullptr;
    if (!flat) return i386::construct_in_storage(spare.storage, machine, ram); // a throw releases it
    i386::i386_memory_interface_t* window =
        spare.window ? spare.window : machine->create_memory_interface(i386::flat_reservation_size);
    if (!window) {
        ::operator delete(spare.storage);
        return nullptr;
    }
    return i386::construct_flat_in_storage(spare.storage, machine, window);
}

// Destroys a processor and keeps its storage (and reservation) when there is
// room.
void keep_spare(i386::i386_t* cpu) {
    const bool flat = cpu->flat;
    std::unique_lock hold(spare_cpu_lock);
    if (spare_cpu_count[flat] < spare_cpu_limit) {
        spare_cpu_t& spare = spare_cpus[flat][spare_cpu_count[flat]++];
        spare.storage = i386::release_storage(cpu, &spare.window);
        return;
    }
    hold.unlock();
    cpu->destroy();
}

} // namespace

cdda_generator_t& system_t::cd_audio() {
    if (!cdda) {
        // A game folder on a real disc plays the disc's audio from the drive.
        os_interface_t* host = config.host;
        auto drive_opener = [this, host](const qel::string_t& root) -> std::unique_ptr<cdda_backend_t> {
            if (!host || !host->is_cd_drive(root)) return nullptr;
            std::unique_ptr<cdda_backend_t> drive(host->open_cd_drive(this, root));
            if (drive) drive->load_tracks();
            return drive;
        };
        cdda = std::make_unique<cdda_generator_t>(*mixer, config.mounts, drive_opener);
        std::lock_guard hold(cd_record_lock);
        if (cd_gain_waiting >= 0.0f) cdda->post_event(audio_gain_event(cd_gain_waiting));
        cd_gain_waiting = -1.0f;
        cdda_published.store(cdda.get(), std::memory_order_release);
    }
    return *cdda;
}

void system_t::set_cd_audio_gain(float gain) {
    std::lock_guard hold(cd_record_lock);
    if (cdda_generator_t* generator = cdda_published.load(std::memory_order_acquire))
        generator->post_event(audio_gain_event(gain));
    else
        cd_gain_waiting = gain;
}

i386::i386_t* system_t::create_cpu(uint32_t ram_size, bool flat) {
    if (config.reuse_cpu_storage)
        if (i386::i386_t* cpu = construct_in_spare(this, ram_size, flat)) return cpu;
    return i386::i386_t::create(this, ram_size, flat);
}

void system_t::destroy_cpu(i386::i386_t* cpu) {
    if (!cpu) return;
    if (config.reuse_cpu_storage)
        keep_spare(cpu);
    else
        cpu->destroy();
}

bool system_t::request_windows_close() {
    if (config.osenv != osenv_t::win32 || !config.win32crop) return false;
    windows_close_requested.store(true, std::memory_order_release);
    return true;
}

// --- Log types and reports ---------------------------------------------------------------

log_type_t* system_t::get_log_type(const char* name) {
    auto it = log_types.find(std::string_view(name));
    if (it == log_types.end()) {
        it = log_types.emplace(std::string(name), log_type_t()).first;
        log_type_t& type = it->second;
        // The map's key lives as long as the entry, so the name never dangles.
        type.name = it->first.c_str();
        type.output = [this](const char* text) { printf("%s", text); };
    }
    return &it->second;
}

log_type_t* system_t::find_log_type(const char* name) {
    auto it = log_types.find(std::string_view(name));
    return it == log_types.end() ? nullptr : &it->second;
}

void system_t::printf(const char* format, ...) {
    qel::string_t text;
    va_list args;
    va_start(args, format);
    text.vappendf(format, args);
    va_end(args);
    host->print("%s", text.c_str());
}

void system_t::fatal_error(const char* format, ...) {
    qel::string_t text;
    va_list args;
    va_start(args, format);
    text.vappendf(format, args);
    va_end(args);
    host->post_feedback(text, {});
    if (i386::i386_t* c = current_cpu ? current_cpu : cpu.get()) {
        // The recent instructions, oldest first, then where the CPU stands.
        const uint64_t history = std::max(c->history_snapshots.size(), c->history_eips.size());
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(uint32_t(c->instruction_count), history));
        for (uint32_t i = n; i-- > 0;)
            printf("%s", c->format_history_entry(i).c_str());
        if (c->instruction_count) printf("%s", c->format_registers(*c, c->eip).c_str());
    }
    if (text.empty() || text.back() != '\n') text += '\n';
    host->fatal("%s", text.c_str());
}

void system_t::show_message(int line, uint64_t duration, const std::vector<const qel::direct_bitmap_t*>* icons,
                            const char* format, ...) {
    if (!format) {
        host->show_message(line, 0, nullptr, nullptr);
        return;
    }
    qel::string_t text;
    va_list args;
    va_start(args, format);
    text.vappendf(format, args);
    va_end(args);
    host->show_message(line, duration, icons, text.c_str());
}
