/*
 * Implements the Linux host's system-facing operations over the replaceable functions set in the
 * constructor. CD questions parse the mount table text through host::cd_device_for_path, and
 * opening a drive goes through the device opener. Desktop requests go through the URL opener and
 * fall back to the SDL base class when it reports failure.
 */
#include "host/platform/linux_host.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/platform/crash_handler.h"
#include "qel/exception.h"

namespace {

// When the file cannot be opened, no characters are copied and the result is empty text.
std::string read_own_mountinfo() {
    std::ifstream file("/proc/self/mountinfo");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

os_interface_sdl_linux_t::os_interface_sdl_linux_t(qel::string_t program_folder, qel::string_t user_folder,
                                                   filesystem_base_t* resources, qel::settings_t* settings,
                                                   web_access_t web)
    : os_interface_sdl_base_t(std::move(program_folder), std::move(user_folder), resources, settings, std::move(web)),
      url_opener([](const qel::string_t& url) { return SDL_OpenURL(url.c_str()) == 0; }),
      mountinfo_reader(read_own_mountinfo), cd_device_opener(host::open_cd_device) {}

cdda_backend_t* os_interface_sdl_linux_t::open_cd_drive(system_t*, const qel::string_t& drive) {
    const qel::string_t device = host::cd_device_for_path(mountinfo_reader(), drive);
    // An empty device name means the path is on no cdrom device, so the opener is not called and
    // the null result reaches the throw below.
    std::unique_ptr<host::cd_device_t> opened = device.empty() ? nullptr : cd_device_opener(device);
    if (!opened) throw qel::string_exception_t("Unable to open CD-ROM %s for audio access", drive.c_str());
    return new host::cdda_drive_backend_t(std::move(opened), drive, nullptr);
}

std::vector<qel::string_t> os_interface_sdl_linux_t::game_search_roots() {
    return host::game_search_roots(search_places ? *search_places : host::current_search_places());
}

bool os_interface_sdl_linux_t::is_cd_drive(const qel::string_t& path) {
    return !host::cd_device_for_path(mountinfo_reader(), path).empty();
}

void os_interface_sdl_linux_t::show_path(const qel::string_t& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(std::filesystem::path(path.c_str()), error);
    // A status error is treated as a missing path, so an unreadable location gets the same box as
    // an absent one.
    if (error || !std::filesystem::exists(status)) {
        message_box("PATH LOCATION", (qel::string_t("The location does not exist:\n") + path).c_str(), nullptr,
                    nullptr, nullptr, {});
        return;
    }
    if (!std::filesystem::is_directory(status)) {
        message_box("PATH LOCATION", (qel::string_t("The location is not a folder:\n") + path).c_str(), nullptr,
                    nullptr, nullptr, {});
        return;
    }
    // The folder goes to the opener as a file URL; the base class handles it only when the opener
    // returns false.
    if (!url_opener(host::file_url(path))) os_interface_sdl_base_t::show_path(path);
}

void os_interface_sdl_linux_t::open_url(const qel::string_t& url) {
    if (!url_opener(url)) os_interface_sdl_base_t::open_url(url);
}

qel::string_t os_interface_sdl_linux_t::backtrace() {
    return host::linux_backtrace();
}
