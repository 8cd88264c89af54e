// The host the program creates on Linux: the SDL host with the operations
// that need the operating system itself (real CD drives, the places games
// are searched for, folders and addresses opened on the desktop, the
// backtrace of reports).
//
// What reaches the system goes through small replaceable functions, so tests
// can answer for it: the URL opener (SDL_OpenURL), the text of
// /proc/self/mountinfo, the cdrom device opener and the search places.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/platform/cd_drive.h"
#include "host/platform/desktop.h"
#include "host/sdl_host.h"

class os_interface_sdl_linux_t final : public os_interface_sdl_base_t {
public:
    using url_opener_t = std::function<bool(const qel::string_t& url)>;
    using mountinfo_reader_t = std::function<std::string()>;
    using cd_device_opener_t = std::function<std::unique_ptr<host::cd_device_t>(const qel::string_t& device)>;

    os_interface_sdl_linux_t(qel::string_t program_folder, qel::string_t user_folder, filesystem_base_t* resources,
                             qel::settings_t* settings, web_access_t web = {});

    // The drive behind `drive` (a cdrom device, or a folder on a disc in
    // one) as a CD-audio source; throws "Unable to open CD-ROM <path> for
    // audio access" when there is none or it answers no table of contents.
    cdda_backend_t* open_cd_drive(system_t* machine, const qel::string_t& drive) override;
    std::vector<qel::string_t> game_search_roots() override;
    // True when the path is a cdrom device or lies on a disc mounted from one.
    bool is_cd_drive(const qel::string_t& path) override;
    // A folder opens in the desktop's file manager; when that fails, a box
    // names it. A file or a missing path opens nothing: a box says which.
    void show_path(const qel::string_t& path) override;
    // The desktop's browser; only when that fails, "CAN'T OPEN BROWSER".
    void open_url(const qel::string_t& url) override;
    qel::string_t backtrace() override;

    void set_url_opener(url_opener_t opener) { url_opener = std::move(opener); }
    void set_mountinfo_reader(mountinfo_reader_t reader) { mountinfo_reader = std::move(reader); }
    void set_cd_device_opener(cd_device_opener_t opener) { cd_device_opener = std::move(opener); }
    void set_search_places(const host::search_places_t& places) { search_places = places; }

private:
    url_opener_t url_opener;
    mountinfo_reader_t mountinfo_reader;
    cd_device_opener_t cd_device_opener;
    std::optional<host::search_places_t> search_places;
};
