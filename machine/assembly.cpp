// The machine by kind: its assembly by osenv (the video output and adapter,
// the FM Towns machine, the Windows machine), the installation of its
// devices' ports, and its teardown.
#include "machine/system.h"

#include "audio/cd_audio.h"
#include "audio/fm.h"
#include "audio/mixer.h"
#include "audio/saa1099.h"
#include "audio/speaker.h"
#include "audio/tandy.h"
#include "i386/byte_ports.h"
#include "machine/fmtowns.h"
#include "machine/mpu401.h"
#include "machine/sound_blaster.h"
#include "qel/exception.h"
#include "video/cga.h"
#include "video/hercules.h"
#include "video/output.h"
#include "video/tandy.h"
#include "video/vga.h"
#include "windows/core/machine.h"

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

// --- Traced ports -------------------------------------------------------------------------
//
// CMOS/RTC (70h, 71h, 76h, 77h), system control (92h, 93h) and the floppy
// controller's digital output (3F2h): nothing answers them, reads give all
// ones. Accesses are printed only when the "ports" log asks for tracing: a
// game that polls the RTC would otherwise flood the console up to its cap.

uint8_t trace_read(system_t& machine, uint32_t port) {
    if (machine.ports_log->level >= 2) machine.printf("Port %Xh read\n", port);
    return 0xFF;
}

void trace_write(system_t& machine, uint32_t port, uint8_t value) {
    if (machine.ports_log->level >= 2) machine.printf("Port %Xh = %Xh\n", port, unsigned(value));
}

// Wider accesses reach successive ports.
using traced_ports_t = i386::byte_ports_t<system_t, trace_read, trace_write>;

// --- Tandy sound chip ------------------------------------------------------------------------

uint8_t read_nothing(tandy_generator_t&, uint32_t) { return 0xFF; }

void tandy_sound_write(tandy_generator_t& chip, uint32_t, uint8_t value) { chip.write(value); }

// --- Game port ------------------------------------------------------------------------------
//
// Wider accesses are that many byte accesses, each a joystick read or write.

uint8_t joystick_port_read(system_t& machine, uint32_t) {
    return machine.joystick_read();
}

void joystick_port_write(system_t& machine, uint32_t, uint8_t) {
    machine.joystick_write();
}

using game_port_t =
    i386::byte_ports_t<system_t, joystick_port_read, joystick_port_write, i386::wide_rule_t::same_port>;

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
    cpu.reset(create_cpu(static_cast<uint32_t>(ram), flat));
    if (!cpu) throw qel::string_exception_t("Out of memory allocating %u KB of guest memory", config.effective_ramkb());
    current_cpu = cpu.get();

    // 3. The video output with its retrace timers; INT 10h reaches its device.
    video_output = std::make_unique<video_output_t>(*this);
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
        windows = std::make_unique<windows::windows_t>(this);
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
            hercules = std::make_unique<hercules_t>(*this, *video_output);
        else if (config.tandy && (config.video_flags & video_cga))
            tandy = std::make_unique<tandy_t>(*this, *video_output);
        else if (config.video_flags & video_cga)
            cga = std::make_unique<cga_t>(*this, *video_output);
        else
            vga = std::make_unique<vga_t>(*this, *video_output,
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

// Before the emulation thread starts. Each device that a later step names
// installs its ports at its place.
void system_t::install_io_handlers() {
    if (io_installed) throw qel::string_exception_t("The machine's handlers are installed already");
    io_installed = true;

    // 1. Traced ports.
    const i386::io_handler_t* traced = claim_handler(this, traced_ports_t::callbacks());
    for (uint32_t port : {0x70u, 0x71u, 0x76u, 0x77u, 0x92u, 0x93u, 0x3F2u})
        map_ports(traced, port);
    // 2. Game port.
    map_ports(claim_handler(this, game_port_t::callbacks()), 0x201);
    // 3. Interrupt controllers.
    pic->install();
    // 4. Interval timer, when the machine has one.
    if (pit) pit->install();
    // 5. PPI at ports 60h and 61h.
    ppi->install();
    // 6. The video adapter that exists.
    if (cga) cga->install(*cpu);
    if (hercules) hercules->install(*cpu);
    if (tandy) tandy->install(*cpu);
    if (vga) vga->install(*cpu);
    // 7. DMA controller, when present.
    if (dma) dma->install();
    // 8. Keyboard controller.
    keyboard->install();
    // 9. Tandy sound chip at C0h-C7h (writes), when present.
    if (tandy_sound) {
        // Every byte written to any of the ports is one byte for the chip;
        // reads stay with the null device.
        i386::io_handler_t record;
        i386::byte_ports_t<tandy_generator_t, read_nothing, &tandy_sound_write, i386::wide_rule_t::same_port>::set_writes(
            record);
        map_ports(claim_handler(tandy_sound.get(), record), 0xC0, 8);
    }
    // 10. CMS, Sound Blaster, when present.
    if (cms) cms->install(*cpu);
    if (sound_blaster) sound_blaster->install();
    // 11. AdLib at 388h (all) and 389h (writes), when present. 388h has one
    //     owner: with the Sound Blaster 16 configured too, the SB16's own OPL
    //     keeps 388h-38Bh (step 10) and no AdLib card is installed, as on a
    //     real SB16 machine, where the card decodes those ports itself and a
    //     second card there would only fight it on the bus.
    if (adlib) adlib->install(*cpu);
    // 12. MIDI device at 330h and 331h, when present.
    if (midi) midi->install(*this);
    // 13. The FM Towns machine's ports and pages, after every other device.
    if (fmtowns) fmtowns->install_io(*cpu);
    // 14. The "Exit" timer: stop now. It only raises the state: a program
    //     end (or a failure) stays what it is. The end of the machine's
    //     program credits a million instructions, which at 1 MIPS is the
    //     timer's whole second, so the timer can fire in the pass that saw
    //     the end, before the loop's test of the state.
    exit_timer = timers.add("Exit", [this](timers_t::id_t, uint64_t) {
        int32_t state = run_state.load(std::memory_order_relaxed);
        while (state < state_stop_now && !run_state.compare_exchange_weak(state, state_stop_now)) {
        }
    });
    // 15. The three on-screen message lines start clear.
    for (int line : {-1, 0, 1})
        show_message(line, 0, nullptr, nullptr);
    // 16. The description's idle patterns.
    compile_idle_patterns();
    // 17. The CD drive's disc watch, on a machine whose drive learns of a
    //     disc change at no driver request (the Windows machine).
    if (mscdex) mscdex->start_disc_watch();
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
    // 5. Video output.
    video_output.reset();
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

void system_t::release_windows() {
    windows.reset();
}
