// The machine's assembly and teardown, its log types and its reports.
#include "machine/system.h"

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#include "audio/cd_audio.h"
#include "audio/fm.h"
#include "audio/mixer.h"
#include "audio/saa1099.h"
#include "audio/speaker.h"
#include "audio/tandy.h"
#include "i386/storage.h"
#include "machine/fmtowns.h"
#include "machine/mpu401.h"
#include "machine/sound_blaster.h"
#include "machine/windows_environment.h"
#include "qel/exception.h"
#include "video/cga.h"
#include "video/hercules.h"
#include "video/output.h"
#include "video/tandy.h"
#include "video/vga.h"

namespace {

os_interface_t& checked_host(const machine_config_t& config) {
    if (!config.host) throw qel::string_exception_t("A machine needs a host");
    return *config.host;
}

uint32_t clock_of(const machine_config_t& config) {
    const uint64_t clock = uint64_t(config.effective_mips()) * 1'000'000;
    if (clock == 0 || clock > 0xFFFFFFFFull)
        throw qel::string_exception_t("Unsupported speed of %u MIPS", config.effective_mips());
    return static_cast<uint32_t>(clock);
}

// MSCDEX speaks in the CD-audio device's events; the generator takes them as
// calls so that its status reflects them before the audio thread applies them.
class generator_player_t final : public cd_audio_player_t {
public:
    explicit generator_player_t(cdda_generator_t& generator) : generator(generator) {}

    std::vector<uint32_t> track_starts() override {
        std::vector<uint32_t> starts;
        for (const cdda_track_t& track : generator.tracks()) starts.push_back(track.start);
        return starts;
    }
    void post_event(uint64_t event) override {
        // The machine keeps the player's CD-audio level and gives it to the
        // generator the moment it is made (set_cd_audio_gain); the drive's
        // own default would put the level back to full.
        if ((event & event_gain) == event_gain) return;
        switch (event & 0xFF) {
        case event_play: {
            const uint32_t start = uint32_t(event >> 8) & 0xFFFFFF, end = uint32_t(event >> 32);
            generator.play(start, end > start ? end - start : 0);
            break;
        }
        case event_pause: generator.pause(); break;
        case event_resume: generator.resume(); break;
        }
    }
    uint32_t current_sector() override { return generator.current_sector(); }
    bool is_playing() override { return generator.is_playing(); }
    void disc_changed() override { generator.reload_disc(); }

private:
    cdda_generator_t& generator;
};

// The video library's view of the machine (video/video_services.h): the
// output, the adapters and their BIOS print, report and keep time through it.
// Its timer ids are the timer list's own, handed through unchanged.
static_assert(std::is_same_v<video_services_t::timer_id_t, timers_t::id_t> &&
              video_services_t::no_timer == timers_t::none);
class machine_video_services_t final : public video_services_t {
public:
    explicit machine_video_services_t(system_t& machine)
        : video_services_t(*machine.host, machine.tick_frequency, machine.config, *machine.cpu),
          machine(machine) {}

    log_type_t* get_log_type(const char* name) override { return machine.get_log_type(name); }
    timer_id_t add_timer(const char* name, timer_callback_t callback) override {
        return machine.timers.add(name, std::move(callback));
    }
    void arm_timer(timer_id_t id, uint64_t expiry, uint64_t period) override {
        machine.timers.arm(id, expiry, period);
    }
    void remove_timer(timer_id_t id) override { machine.timers.remove(id); }
    uint64_t timer_expiry(timer_id_t id) const override { return machine.timers.entry(id).expiry; }

protected:
    void print(const qel::string_t& text) override { machine.printf("%s", text.c_str()); }
    [[noreturn]] void fatal(const qel::string_t& text) override { machine.fatal_error("%s", text.c_str()); }

private:
    system_t& machine;
};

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

system_t::system_t(const machine_config_t& config_)
    : host(&checked_host(config_)), config(config_), timers(this, *host), emulation_thread_id(std::this_thread::get_id()),
      tick_frequency(host->tick_frequency()), cpu_clock_(clock_of(config_)) {
    try {
        assemble();
    } catch (...) {
        teardown();
        throw;
    }
}

system_t::~system_t() {
    teardown();
}

// Construction order. The timer list (a member) exists before everything
// else, so any part may add its timers while it is built. Each device that a
// later step names joins at its place; the machine kinds differ only in step 7.
void system_t::assemble() {
    // 1. Log types of the machine itself.
    joystick_log = get_log_type("joystick");
    spinloop_log = get_log_type("spinloop");
    ports_log = get_log_type("ports");

    // 2. The CPU with guest memory: the flat model for Windows programs
    //    (paged when the host refuses the reservation), paged otherwise.
    const bool flat = config.osenv == osenv_t::win32;
    const uint64_t ram = flat ? 0 : uint64_t(config.effective_ramkb()) * 1024;
    if (ram > 0xFFFFF000ull) throw qel::string_exception_t("Unsupported memory size of %u KB", config.effective_ramkb());
    if (config.reuse_cpu_storage) cpu.reset(construct_in_spare(this, static_cast<uint32_t>(ram), flat));
    if (!cpu) cpu.reset(i386::i386_t::create(this, static_cast<uint32_t>(ram), flat));
    if (!cpu) throw qel::string_exception_t("Out of memory allocating %u KB of guest memory", config.effective_ramkb());
    current_cpu = cpu.get();

    // 3. The video output with its retrace timers; INT 10h reaches its device.
    video_services = std::make_unique<machine_video_services_t>(*this);
    video_output = std::make_unique<video_output_t>(*video_services);
    register_service(0x10, [this] {
        if (video_output && video_output->device) video_output->device->int10(*cpu);
    });
    // 4. The mixer (sound generators register with it, so it precedes them).
    mixer = std::make_unique<audio_mixer_t>(audio_clock);
    // 5. The interrupt controllers (line 0 of the master replays up to 8
    //    missed edges).
    pic = std::make_unique<pic_t>(this);
    pic->chips[pic_t::master].replay_limit[0] = 8;
    acknowledge_source = [this] { return pic->acknowledge(); };
    replay_missed_edges = [this] { pic->replay_missed_edges(); };
    // 6. The PPI, then the keyboard controller.
    ppi = std::make_unique<ppi_t>(this);
    keyboard = std::make_unique<keyboard_t>(this);
    // 7. By osenv:
    switch (config.osenv) {
    case osenv_t::none: throw qel::string_exception_t("A machine needs an osenv");
    case osenv_t::fmtowns:
        // BIOS; interval timer; DOS; the FM Towns machine; CD-ROM extensions.
        bios = std::make_unique<bios_t>(this);
        pit = std::make_unique<pit_t>(this);
        dos = std::make_unique<dos_t>(this, config.mounts);
        fmtowns = std::make_unique<fmtowns_t>(*this);
        fmtowns_service = [this](uint16_t service) { fmtowns->bios_call(service); };
        mscdex = std::make_unique<mscdex_t>(this);
        connect_cd_audio();
        break;
    case osenv_t::win32:
        // The Windows machine; CD-ROM extensions (the drive record alone:
        // no DOS, so no device header and no INT 2Fh); the MIDI device when
        // the audio flags have mt32 or gmidi.
        windows = make_windows_environment(*this);
        mscdex = std::make_unique<mscdex_t>(this);
        connect_cd_audio();
        if (config.audio_flags & (audio_mt32 | audio_gmidi))
            midi = std::make_unique<mpu401_t>(this, (config.audio_flags & audio_mt32) != 0);
        break;
    case osenv_t::bios:
    case osenv_t::dos:
        // BIOS; interval timer; DMA controller; one video adapter by the video
        // flags (hercules; cga, tandy on a "tandy" machine; else VGA: EGA kind
        // with ega, SVGA with svga, VGA otherwise); for "dos" DOS and the
        // CD-ROM extensions; the speaker (always); the Tandy sound chip on a
        // "tandy" machine; by the audio flags CMS, AdLib, Sound Blaster and
        // the MIDI device.
        bios = std::make_unique<bios_t>(this);
        pit = std::make_unique<pit_t>(this);
        dma = std::make_unique<dma_t>(this);
        if (config.video_flags & video_hercules)
            hercules = std::make_unique<hercules_t>(*video_services, *video_output);
        else if (config.tandy && (config.video_flags & video_cga))
            tandy = std::make_unique<tandy_t>(*video_services, *video_output);
        else if (config.video_flags & video_cga)
            cga = std::make_unique<cga_t>(*video_services, *video_output);
        else
            vga = std::make_unique<vga_t>(*video_services, *video_output,
                                          (config.video_flags & video_ega)    ? vga_kind_ega
                                          : (config.video_flags & video_svga) ? vga_kind_svga
                                                                              : vga_kind_vga);
        if (config.osenv == osenv_t::dos) {
            dos = std::make_unique<dos_t>(this, config.mounts);
            mscdex = std::make_unique<mscdex_t>(this);
            connect_cd_audio();
            // Expanded memory needs at least one page above the first
            // megabyte. Without it INT 67h points at a bare IRET, so neither
            // the call nor the device name behind the vector finds a manager.
            if (ems_t::pool_pages(cpu->ram_size))
                ems = std::make_unique<ems_t>(this);
            else
                cpu->write_linear32(0x67 * 4, uint32_t(dos->stub_segment) << 16 | dos_t::iret_stub_offset);
        }
        // Every PC has its speaker; the speaker audio flag only names the
        // game's choice of the speaker alone for its sound, which needs no
        // device of its own.
        speaker = std::make_unique<speaker_t>(*mixer);
        ppi->speaker = speaker.get();
        if (config.tandy) tandy_sound = std::make_unique<tandy_generator_t>(*mixer);
        if (config.audio_flags & audio_cms) cms = std::make_unique<cms_t>(*mixer);
        // The Sound Blaster 16 decodes the AdLib's ports itself (its OPL
        // answers there), so a separate AdLib card would only fight it.
        if ((config.audio_flags & audio_adlib) && !(config.audio_flags & audio_sb16))
            adlib = std::make_unique<adlib_t>(*mixer);
        if (config.audio_flags & audio_sb16) sound_blaster = std::make_unique<sound_blaster_t>(this, *mixer);
        if (config.audio_flags & (audio_mt32 | audio_gmidi))
            midi = std::make_unique<mpu401_t>(this, (config.audio_flags & audio_mt32) != 0);
        break;
    }
    // 8. The mouse driver, on every machine.
    mouse = std::make_unique<mouse_t>(this);
}

// The generator is made on first need, so a game that never plays CD audio
// never starts its decode thread.
void system_t::connect_cd_audio() {
    mscdex->player_factory = [this] { return std::make_unique<generator_player_t>(cd_audio()); };
}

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

// Destruction order, roughly the reverse: devices before the services they
// use, every sound device before the mixer, the CPU (and guest memory) after
// everything that may still touch it. Also runs after a failed assembly, so
// every step copes with parts that were never built.
void system_t::teardown() {
    // 1. CD-ROM extensions, mouse driver.
    mscdex.reset();
    {
        std::lock_guard hold(cd_record_lock);
        cdda_published.store(nullptr, std::memory_order_release);
    }
    cdda.reset();
    mouse.reset();
    // 2. By osenv: "fmtowns": FM Towns machine, DOS. "win32": MIDI device,
    //    Windows machine (then on at step 4). Others: MIDI device, Sound
    //    Blaster, AdLib, CMS, Tandy sound chip, speaker, DOS, the video
    //    adapter, DMA controller.
    midi.reset();
    windows.reset();
    sound_blaster.reset();
    adlib.reset();
    cms.reset();
    tandy_sound.reset();
    if (ppi) ppi->speaker = nullptr;
    speaker.reset();
    ems.reset();
    fmtowns_service = nullptr;
    fmtowns.reset();
    dos.reset();
    cga.reset();
    hercules.reset();
    tandy.reset();
    vga.reset();
    dma.reset();
    // 3. Interval timer, BIOS.
    pit.reset();
    bios.reset();
    // 4. Keyboard controller, PPI, interrupt controllers, mixer.
    keyboard.reset();
    ppi.reset();
    pic.reset();
    mixer.reset();
    // 5. Video output, then the view of the machine the display devices had.
    video_output.reset();
    video_services.reset();
    // 6. The CPU with guest memory (its storage kept for the next machine
    //    when asked).
    current_cpu = nullptr;
    if (cpu) destroy_cpu(cpu.release());
    // 7. Services and hooks that devices left behind; the timer list and the
    //    log types go with the object itself.
    for (auto& s : services)
        s = nullptr;
    fmtowns_service = nullptr;
    windows_service = nullptr;
    acknowledge_source = nullptr;
    replay_missed_edges = nullptr;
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

void system_t::release_windows() {
    windows.reset();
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
