// Feedback reports and the telemetry id they carry.
//
// A report is a small JSON object of strings: who sends it (the telemetry
// id, 0 when the player turned telemetry off), what sends it (platform,
// architecture, program version and date, SDL version), the game being
// played when there is one, and the text. The id is a random number made
// once and kept in the settings as "uid"; "notelemetry" = "true" turns it
// off, and then no report leaves the program at all.
#pragma once

#include <cstdint>

#include "qel/string.h"

namespace qel {
class settings_section_t;
} // namespace qel

namespace host {

struct feedback_sender_t {
    uint32_t telemetry_id = 0;
    qel::string_t sdl_version; // "major.minor.patch"
    qel::string_t game_id;     // the selected game's full id; empty: no game
};

// The report's JSON text: members "uid", "platform", "architecture",
// "appver", "appdate", "sdlver", "descvar" (only with a game) and "msg", in
// that order, one per line indented by two; the text ends with its closing
// brace.
qel::string_t feedback_json(const feedback_sender_t& sender, const qel::string_t& message);

// The telemetry id of a settings section: 0 when "notelemetry" is "true";
// else the stored "uid" when it is a non-zero decimal number; else a new id
// from the clocks (calendar seconds XOR host ticks, low 32 bits), stored as
// "uid" (the caller saves the settings).
uint32_t derive_telemetry_id(const qel::settings_section_t& section, uint64_t calendar_seconds, uint64_t host_ticks);

// The linked SDL library's version as "major.minor.patch".
qel::string_t linked_sdl_version();

} // namespace host
