// The game manager's daily look for a newer version, and the one-time offer
// to verify unrecognised folders again after the program was updated.
#include <ctime>

#include "catalog/command_line.h"
#include "catalog/version.h"
#include "frontend/manager/frontend.h"
#include "host/sdl_host.h"

namespace {

// Today in UTC as "%Y-%m-%d": the check runs at most once per such day.
qel::string_t utc_date_today() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

} // namespace

void frontend_t::start_update_check() {
    const qel::string_t today = utc_date_today();
    const qel::settings_section_t global(line->settings);
    // Folders an older version did not recognise may be known now.
    reverify_pending =
        parse_version(global.get_string("reverifyversion", "")) < parse_version(program_version_t::text);
    if (today == global.get_string("lastcheck", "")) return;
    pending_check_date = today;
    if (version_check) version_check();
}

void frontend_t::poll_update_check() {
    if (reverify_pending) {
        reverify_pending = false;
        if (!unrecognized_folders.empty()) {
            const size_t count = unrecognized_folders.size();
            qel::string_t text;
            text.appendf(
                "BRANOX found %zu%s in the installation folder. Do you want to check them now to see if "
                "this new version of BRANOX recognizes them?\n\n(Tip: You can perform this check at any "
                "time by choosing \xE2\x80\x9CRe-Verify Games\xE2\x80\x9D from the BRANOX Options "
                "screen.)",
                count, count >= 2 ? " unrecognized games" : " unrecognized game");
            message_box("RE-VERIFY UNRECOGNIZED GAMES?", text.c_str(), "*_C_*heck Now", 'c', "*_S_*kip Check",
                        's', [this](int answer) {
                            // Asked once per version, whatever the answer.
                            const qel::settings_section_t global(line->settings);
                            global.set_string("reverifyversion", program_version_t::text);
                            if (answer == 0) verify_folders(unrecognized_folders);
                        });
        }
    }
    if (pending_check_date.empty() || !version_check) return;
    const update_info_t* reply = version_check();
    if (reply == nullptr) return;
    if (reply->message.empty()) {
        const version_number_t current = parse_version(program_version_t::text);
        qel::string_t text;
        // A release hears of releases, a test build of test builds. The
        // program names no download address: the player knows where it
        // came from.
        if (version_kind(current) == version_kind_release) {
            if (current < reply->latest_release)
                text.appendf("A new stable release is now available: %s\n(Current version is %s)",
                             format_version(reply->latest_release).c_str(), format_version(current).c_str());
        } else if (current < reply->latest_version) {
            text.appendf("A new test release is now available: %s\n(Current version is %s)",
                         format_version(reply->latest_version).c_str(), format_version(current).c_str());
        }
        if (!text.empty()) message_box("NEW VERSION ALERT", text.c_str(), "*_O_*K", 'o', nullptr, 0, {});
        const qel::settings_section_t global(line->settings);
        global.set_string("lastcheck", pending_check_date.c_str());
        if (line->settings.is_changed()) line->settings.save();
    }
    // A failed check is tried again at the next start, not at the next tick.
    pending_check_date.clear();
}
