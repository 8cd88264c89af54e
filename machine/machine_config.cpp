// The osenv names as the game descriptions spell them.
#include "machine/machine_config.h"

// The match is exact and case-sensitive, so "DOS" is refused. On false, out keeps its previous
// value.
bool parse_osenv(const qel::string_t& text, osenv_t& out) {
    static constexpr struct {
        const char* name;
        osenv_t osenv;
    } names[] = {{"bios", osenv_t::bios}, {"dos", osenv_t::dos}, {"fmtowns", osenv_t::fmtowns}, {"win32", osenv_t::win32}};
    for (const auto& n : names) {
        if (text == n.name) {
            out = n.osenv;
            return true;
        }
    }
    return false;
}

// Returns "?" for none and for any value outside the enumeration.
const char* osenv_name(osenv_t osenv) {
    switch (osenv) {
    case osenv_t::bios: return "bios";
    case osenv_t::dos: return "dos";
    case osenv_t::fmtowns: return "fmtowns";
    case osenv_t::win32: return "win32";
    case osenv_t::none: break;
    }
    return "?";
}
