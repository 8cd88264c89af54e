// The host's MIDI output ports, reached through RtMidi (on Linux the ALSA
// sequencer: FluidSynth, TiMidity, hardware ports), and the optional MT-32
// emulation library, loaded at run time when it is installed.
#pragma once

#include <memory>
#include <vector>

#include "audio/midi_port.h"
#include "audio/mt32emu_service.h"
#include "qel/string.h"

namespace platform {

// The output service with no port open yet; null when the host's MIDI system
// cannot be started (no sequencer).
std::unique_ptr<midi_port_driver_t> open_midi_driver();

struct midi_port_entry_t {
    qel::string_t name;
    int kind = midi_port_other; // midi_port_kind of the name
};
// Every output port whose name can be read; empty without a MIDI system.
std::vector<midi_port_entry_t> list_midi_ports();

// Loads the MT-32 emulation library once per process: the program folder's
// "libmt32emu-branox.so", then its "libmt32emu.so", then "libmt32emu.so" and
// "libmt32emu.so.2" from the system's search path. A library lacking one of
// the entry points, or whose version query gives 0, counts as absent (null).
// Later calls return the first call's result.
const mt32emu_functions_t* load_mt32emu(const qel::string_t& program_folder);
// The same from an explicit list of candidate files, without the
// once-per-process memory (tests).
const mt32emu_functions_t* load_mt32emu_from(const std::vector<qel::string_t>& candidates);

} // namespace platform
