// MT-32 music on the MT-32 emulation library: the two ROM images from the
// sound data folders, 44,100 Hz float output, short messages and Roland
// system-exclusive messages passed straight through.
#pragma once

#include <functional>
#include <vector>

#include "audio/midi.h"
#include "audio/mt32emu_service.h"

class midi_mt32emu_backend_t final : public midi_backend_t {
public:
    static constexpr size_t max_rom_size = 104'857'600;
    // Reads a file of the sound data folders whole; empty when it is missing.
    using rom_reader_t = std::function<std::vector<uint8_t>(const char* name)>;

    // A null service means the library is not loaded. Throws
    // qel::string_exception_t on every failure, leaving nothing behind.
    midi_mt32emu_backend_t(system_t* system, const mt32emu_service_i* service, const rom_reader_t& read_rom);
    ~midi_mt32emu_backend_t() override;

    void render(float* destination, uint32_t frames, float gain) override;
    void send(uint32_t message, const std::vector<uint8_t>& data) override;

    const mt32emu_functions_t* functions = nullptr;
    void* context = nullptr;
    std::vector<float> buffer;

private:
    void release();
};
