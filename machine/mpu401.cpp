// The MPU-401 and the MIDI generator's ties to the machine.
#include "machine/mpu401.h"

#include "audio/midi_mt32emu.h"
#include "audio/midi_opl.h"
#include "audio/midi_sfont.h"
#include "audio/mixer.h"
#include "i386/byte_ports.h"
#include "machine/system.h"
#include "qel/exception.h"

namespace {

// What the MIDI generator asks of the machine while it chooses its backend.
class machine_midi_host_t final : public midi_host_t {
public:
    explicit machine_midi_host_t(system_t* system) : system(system) {}
    // The generator needs the host only while it is built: a temporary will do.
    midi_host_t& self() { return *this; }

    qel::string_t midi_setting(bool mt32) override {
        return system->config.midi_setting ? system->config.midi_setting(mt32) : qel::string_t();
    }
    void store_midi_setting(bool mt32, const qel::string_t& value) override {
        if (system->config.store_midi_setting) system->config.store_midi_setting(mt32, value);
    }
    std::unique_ptr<midi_backend_t> create_mt32emu_backend() override {
        mt32emu_service_i service{};
        if (!system->host->get_mt32emu_service(service))
            throw qel::string_exception_t("Error loading mt32emu library");
        return std::make_unique<midi_mt32emu_backend_t>(system, &service, system->config.read_sound_data);
    }
    std::unique_ptr<midi_backend_t> create_soundfont_backend(bool mt32) override {
        log_type_t* log = system->mixer->clock.log_type("midi");
        try {
            auto backend = std::make_unique<midi_sfont_backend_t>(system, mt32, midi_setting(mt32),
                                                                  system->config.mount_sound_data);
            for (const qel::string_t& warning : backend->font->warnings)
                log->output(qel::string_t().format("SoundFont: %s\n", warning.c_str()).c_str());
            log->output(qel::string_t().format("SoundFont: playing through '%s'\n", backend->name.c_str()).c_str());
            return backend;
        } catch (const qel::string_exception_t& e) {
            // The generator falls back to its next backend and reports the
            // text only when none can be made; the log keeps it either way.
            log->output(qel::string_t().format("SoundFont: %s\n", e.what()).c_str());
            throw;
        }
    }
    std::unique_ptr<midi_backend_t> create_port_backend(bool mt32, const qel::string_t& port) override {
        return std::unique_ptr<midi_backend_t>(system->host->create_midi_port_backend(system, mt32, port));
    }
    std::unique_ptr<midi_backend_t> create_opl_backend(bool mt32) override {
        return std::make_unique<midi_opl_backend_t>(system, *system->mixer, mt32);
    }
    void warning(const qel::string_t& text) override { system->host->warning("%s", text.c_str()); }
    void fatal(const qel::string_t& text) override { system->host->fatal("%s", text.c_str()); }

private:
    system_t* system;
};

} // namespace

mpu401_t::mpu401_t(audio_mixer_t& mixer, midi_host_t& host, bool mt32, std::function<void(bool)> set_irq)
    : generator(mixer, host, mt32), log(mixer.clock.log_type("midi")), set_irq(std::move(set_irq)) {}

mpu401_t::mpu401_t(system_t* system, bool mt32)
    : mpu401_t(*system->mixer, machine_midi_host_t(system).self(), mt32,
               [system](bool level) { system->pic->set_irq_line(irq_line, level); }) {}

uint8_t mpu401_t::read8(uint32_t port) {
    if (port == command_port) return replies.empty() ? 0x80 : 0x00; // bit 7: nothing to read
    if (port != data_port || replies.empty()) return acknowledge;
    const uint8_t value = replies.front();
    replies.pop_front();
    set_irq(!replies.empty());
    return value;
}

void mpu401_t::write8(uint32_t port, uint8_t value) {
    if (port == data_port) {
        output.bytes.push_back(value);
        while (generator.parse_midi_stream(output)) {
        }
        return;
    }
    if (port != command_port) return;
    if (value == 0xFF || value == 0x3F) {
        // Reset and UART mode: acknowledged, and nothing else changes; the
        // data port is a MIDI output either way.
        // The acknowledge FIFO holds a few bytes: when full, the oldest goes.
        if (replies.size() >= reply_limit) replies.pop_front();
        replies.push_back(acknowledge);
        set_irq(true);
    } else if (log->level >= 2) {
        log->output(
            qel::string_t().format("MPU-401: command %02Xh ignored (UART mode only)\n", value).c_str());
    }
}

i386::io_handler_t mpu401_t::callbacks() {
    // A wider access is that many byte accesses to the one port, lowest byte
    // first: OUT DX,AX at 330h sends two MIDI bytes.
    return i386::byte_ports_t<mpu401_t, &mpu401_t::read8, &mpu401_t::write8, i386::wide_rule_t::same_port>::callbacks();
}

void mpu401_t::install(system_t& system) {
    system.map_ports(system.claim_handler(this, callbacks()), data_port, 2);
}
