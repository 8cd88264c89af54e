/*
 * Builds the JSON body of a feedback message from a sender's id, versions and game. Derives or
 * reloads a telemetry id kept in a settings section. Formats the SDL version linked at run time as
 * dotted text.
 */
#include "host/feedback.h"

#include <SDL.h>

#include <cerrno>
#include <cstdlib>

#include "qel/json.h"
#include "qel/settings.h"
#include "qel/version.h"

namespace host {

qel::string_t feedback_json(const feedback_sender_t& sender, const qel::string_t& message) {
    qel::json_writer_t writer;
    writer.begin_object(nullptr);
    qel::string_t uid;
    // The id is written as decimal text, not as a JSON number.
    uid.append_decimal(sender.telemetry_id);
    writer.write_string("uid", uid.c_str());
    writer.write_string("platform", "Linux");
    writer.write_string("architecture", "x64");
    writer.write_string("appver", qel::program_version_text);
    writer.write_string("appdate", qel::program_date_text);
    writer.write_string("sdlver", sender.sdl_version.c_str());
    if (!sender.game_id.empty()) writer.write_string("descvar", sender.game_id.c_str());
    writer.write_string("msg", message.c_str());
    writer.end_object();
    return writer.finish();
}

uint32_t derive_telemetry_id(const qel::settings_section_t& section, uint64_t calendar_seconds, uint64_t host_ticks) {
    // With notelemetry set to "true", 0 is returned and uid is neither read nor written.
    if (qel::string_t(section.get_string("notelemetry", "")) == "true") return 0;
    // Read as unsigned text: half of all ids lie above the signed range.
    const char* stored = section.get_string("uid", "");
    // Requiring a leading digit rules out the blanks and minus sign that strtoull would otherwise
    // accept and wrap.
    if (stored != nullptr && *stored >= '0' && *stored <= '9') {
        char* end = nullptr;
        errno = 0;
        const unsigned long long value = std::strtoull(stored, &end, 10);
        // Overflow, trailing text, 0 and values above 32 bits all fail, so a fresh id replaces
        // them. For example, "4294967296" fails the range check.
        if (errno == 0 && *end == 0 && value != 0 && value <= 0xFFFFFFFFull) return uint32_t(value);
    }
    // The two clock readings are XORed and truncated to 32 bits. The result is stored, so later
    // starts reuse it.
    uint32_t id = uint32_t(calendar_seconds ^ host_ticks);
    // 0 means "off"; an id made by chance as 0 would be made afresh at every start.
    if (id == 0) id = 1;
    qel::string_t text;
    text.append_decimal(id);
    section.set_string("uid", text.c_str());
    return id;
}

qel::string_t linked_sdl_version() {
    SDL_version v;
    SDL_GetVersion(&v);
    qel::string_t text;
    // Version 2.0.22 becomes "2.0.22".
    text.format("%u.%u.%u", unsigned(v.major), unsigned(v.minor), unsigned(v.patch));
    return text;
}

} // namespace host
