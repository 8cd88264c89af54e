// The desktop host: os_interface_t on SDL2. One per process, created on the
// thread that initialised SDL (video, audio, joystick and events), which
// becomes the UI thread; machines come and go under it.
//
// What it owns: the clock with its pauses and the throttle, the mouse, key
// and joystick state, the three message lines and the message-box queue,
// the overlay drawn over the game (message boxes, menus, message lines),
// the media that dropped images add to the game's drives, console output
// with its cap, the window settings, the window, and the audio device that
// drains the running machine.
//
// Threads: every SDL call that touches the window or events runs on the UI
// thread; other threads hand work over through three SDL user events
// (present, pointer warp, message box). now(), tick_frequency(),
// show_message(), message_box(), print() and the reports may be called from
// any thread; the input operations and throttle() from the emulation thread.
#pragma once

#include <SDL.h>

#include <atomic>
#include <bitset>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "frontend/ui/element.h"
#include "frontend/ui/fill_element.h"
#include "frontend/ui/menu.h"
#include "frontend/ui/message_box.h"
#include "frontend/ui/text_element.h"
#include "host/audio_output.h"
#include "host/console_output.h"
#include "host/dropped_files.h"
#include "host/feedback.h"
#include "host/host_clock.h"
#include "host/input_state.h"
#include "host/joystick.h"
#include "host/messages.h"
#include "host/os_interface.h"
#include "host/presentation.h"
#include "host/title_statistics.h"
#include "host/ui_only.h"
#include "host/web_requests.h"
#include "host/window_geometry.h"
#include "qel/version.h"

class audio_mixer_t;
class filesystem_base_t;
class filesystem_collection_t;
class game_config_t;
class game_host_t;

namespace qel {
class settings_t;
class settings_section_t;
} // namespace qel

class os_interface_sdl_base_t : public os_interface_t {
public:
    // The running version, reported with feedback and stored as "lastversion".
    static constexpr const char* version = qel::program_version_text;

    // How requests leave the process, and where feedback reports go: the
    // program's transport sends nothing, and with no feedback address no
    // report is built into a request at all.
    struct web_access_t {
        std::unique_ptr<host::web_transport_t> transport;
        qel::string_t feedback_url;
    };

    // `settings` may be null (nothing is then read or saved); the resource
    // file system may be null until the resource drive exists. Construction
    // derives the telemetry id from "global" and, when "lastversion" is not
    // the running version, reports the change (through `web`).
    os_interface_sdl_base_t(qel::string_t program_folder, qel::string_t user_folder, filesystem_base_t* resources,
                            qel::settings_t* settings, web_access_t web = {});
    ~os_interface_sdl_base_t() override;
    os_interface_sdl_base_t(const os_interface_sdl_base_t&) = delete;
    os_interface_sdl_base_t& operator=(const os_interface_sdl_base_t&) = delete;

    // --- os_interface_t ---

    bool start(system_t* machine) override;
    host_run_result_t& run(host_run_result_t& result, const qel::string_t& launch) override;
    void stop(bool hide_window) override;
    void request_present() override;
    void show_message(int line, uint64_t duration, const std::vector<const qel::direct_bitmap_t*>* icons,
                      const char* text) override;
    cdda_backend_t* open_cd_drive(system_t*, const qel::string_t&) override { return nullptr; }
    midi_backend_t* create_midi_port_backend(system_t* machine, bool mt32_music, const qel::string_t& port) override;
    bool get_mt32emu_service(mt32emu_service_i& service) override;
    void get_mouse(host_mouse_state_t& state, bool relative) override;
    void set_mouse(float x, float y) override;
    void get_joystick(host_joystick_state_t& state) override;
    void joystick_caps(int& buttons, int& hats, int& axes) override;
    uint64_t now() override { return clock.now(); }
    uint64_t tick_frequency() override { return clock.tick_frequency(); }
    uint64_t throttle(uint64_t until) override;
    qel::string_t program_folder() override { return program_folder_; }
    qel::string_t user_folder() override { return user_folder_; }
    std::vector<qel::string_t> game_search_roots() override { return {}; }
    bool is_cd_drive(const qel::string_t&) override { return false; }
    void show_path(const qel::string_t& path) override;
    // The Linux reservation of host address space for the flat memory model.
    i386::i386_memory_interface_t* reserve_guest_memory(uint64_t size) override;
    // Builds the report and posts it on a worker thread. Nothing is posted
    // while telemetry is off or without a feedback address: the completion
    // then hears at once that nothing was delivered.
    void post_feedback(const qel::string_t& text, std::function<void(bool delivered)> completion) override;
    void message_box(const char* title, const char* text, const char* button0, const char* button1,
                     const char* button2, std::function<void(int button)> completion) override;

    // --- The SDL host's own operations ---

    // UI thread: asks the running machine to exit (a restart when
    // `restart`) and ends the UI loop; the run result carries the restart.
    void request_exit(bool restart);
    // The game manager's loop, with no machine: the front end's tree drawn
    // under the overlay, its tick 60 times a second, keys, drops, clicks
    // and the close button routed to it, until a quit event. Every box and
    // menu is closed when it returns. Always true.
    bool run_ui_loop(os_interface_uionly_t& front_end);
    // The logo and volume gauges of the overlay, from the resource drive's
    // "png" folder (once per process).
    void load_overlay_images();
    // Empties SDL's queue (keys and clicks meant for what came before), and
    // keeps a present that was waiting in it.
    void drop_queued_events();
    // The front end whose loop runs; null while a game runs or outside it.
    os_interface_uionly_t* front_end() const { return front_end_; }
    // Called on every pause and resume; nothing here.
    virtual void on_pause_changed(bool paused) {}
    // One 60 Hz step of the UI thread while a game runs: expires message
    // lines, re-presents a picture older than half a second, and sets the
    // window title (the game's, or the statistics page).
    virtual void ui_tick();
    struct midi_port_t {
        qel::string_t name;
        int kind = 0;
    };
    // The host's MIDI output ports (for the MIDI configuration menus).
    virtual std::vector<midi_port_t> list_midi_ports();
    // No browser is opened: a message box says so.
    virtual void open_url(const qel::string_t& url);
    using http_result_t = host::http_result_t;
    // One request through the transport, on the calling thread: the header
    // lines for the URL's host, the body (POST when not empty, else GET),
    // the answer with its body cut at host::max_response_bytes.
    virtual http_result_t& http_request(http_result_t& result, const qel::string_t& url,
                                        const std::vector<uint8_t>& body);
    virtual qel::string_t backtrace() { return "(No backtrace available.)"; }

    // --- Web requests and reports (any thread) ---

    // Runs http_request on a worker thread of its own, then the completion
    // there with the status and body.
    void http_request_async(const qel::string_t& url, std::vector<uint8_t> body,
                            std::function<void(uint32_t status, const std::vector<uint8_t>& body)> completion);
    // 0 while telemetry is off.
    uint32_t telemetry_id() const { return telemetry_id_.load(std::memory_order_acquire); }
    // Derives the telemetry id again from `section` after the player turned
    // telemetry on or off.
    void load_telemetry_id(const qel::settings_section_t& section);
    // The game whose full id feedback reports carry as "descvar"; empty: none.
    void set_feedback_game(const qel::string_t& full_id);
    // Reports an exception that is not a standard one, with the backtrace,
    // and waits up to five seconds for the report to go, a spinner on
    // standard error meanwhile.
    void report_unexpected_exception();
    // Waits for every request started so far; requests still held.
    void wait_for_web_requests() { web_requests.wait_all(); }
    size_t web_requests_held() { return web_requests.held(); }

    // --- Events and input (UI thread) ---

    // Handles one SDL event; the UI loops call it for every event, under the
    // host mutex. True when the loop must end (a quit with no game running).
    bool handle_event(const SDL_Event& event);
    // A UI loop starts: keys pressed within a quarter second of `start` (host
    // ticks) are taken as held over from before and kept from the game until
    // released.
    void begin_input(uint64_t start);
    void set_run_start(uint64_t start) { run_start = start; }
    // False only while a machine runs with no message box or menu open: then
    // keys and the mouse go to the game.
    bool ui_has_focus() const { return machine() == nullptr || !box_stack.empty() || !menu_stack.empty(); }
    // The pointer and buttons from an event, handed to the emulation thread
    // through the mouse state's lock.
    void update_mouse(int x, int y, uint8_t buttons, int motion_x, int motion_y);
    // Each UI tick (`now` a performance-counter value): captures the pointer
    // while the game keeps reading it relatively or moving it, and lets it go
    // one second after the game stops; true while captured. Then the cursor:
    // blank over a game that uses the mouse, an arrow or a hand otherwise.
    bool update_mouse_capture(uint64_t now);
    void update_cursor(uint64_t now);
    bool mouse_captured() const { return captured; }
    // The player's pause (the pause key, or a key or click that resumes).
    void set_user_pause(bool pause) {
        user_pause = pause;
        update_pause();
    }
    // Pauses while the player asked for it or the overlay shows a message
    // box or a menu; resumes otherwise.
    void update_pause();
    // Every key-down while a game runs comes here first (host/hot_keys.h
    // has the table). A key that gives a command this host can carry out
    // releases the game's keys, runs the command and is handled (true);
    // the statistics keys step the title's pages and, like every other key,
    // go on to the overlay or the game.
    virtual bool handle_hot_key(const SDL_KeyboardEvent& key);
    // Whether the command has something to act on here: the commands that
    // open the in-game menus, the media menus and the disc choice have
    // not (a hot key for one of them is left to the game).
    virtual bool command_available(int32_t id) const;
    // Host commands (host/host_commands.h), from hot keys, menu items and
    // the drives' media. Ids of nothing this host has do nothing.
    virtual void on_command(int32_t id);
    // Opens a menu: over the in-game menu or CONFIGURE GAME it is their
    // sub-menu, with "Return To Previous Menu" (item 999); otherwise the
    // menus below close and it is the top one, with "Return To Game"
    // (4205) while a game runs. `select` 0 selects the return item.
    void open_menu(ui_menu_t* menu, int32_t select);
    // Steps the level a volume item shows (items 4219 master, 4220 MIDI,
    // 4221 CD audio) by `delta`, wrapping past the ends with `wrap`, else
    // stopping there; the sound follows and the level is stored.
    void step_volume(ui_menu_item_t& item, int delta, bool wrap);
    // Gives the running machine's sound the stored levels' gains.
    void apply_volumes();
    // The volume controls (built when a machine starts), or null.
    ui_menu_t* volume_controls() const { return volume_menu.get(); }
    // The "EXIT GAME?" box, unless one was shown in the last quarter
    // second; Exit ends the game.
    void confirm_exit();
    // One whole-number scale step (+1 grow, -1 shrink) of the window; in
    // full screen or maximised, of the largest scale allowed instead.
    void step_window_scale(int direction);
    void toggle_full_screen();
    // Windowed, maximised or full screen; the windowed bounds and the
    // stored centres place the window.
    void apply_window_mode(bool full_screen, bool maximized);
    bool full_screen() const {
        return window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
                                        SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    // The restart the last request_exit asked for.
    bool restart_pending() const { return restart_requested; }
    bool auto_paused() const { return auto_pause_active; }

    // --- The in-game menus (host/sdl_menus.cpp; UI thread) ---

    // The running game's configuration (its description, drives, discs and
    // choices), set by whoever starts the game, before start(); null for a
    // machine built without one (the menus then offer only what the
    // machine has).
    void set_game_configuration(game_config_t* configuration) { game_configuration = configuration; }
    game_config_t* game_configuration_in_use() const { return game_configuration; }
    // The builders. start() builds the fixed menus for the new machine; the
    // in-game menu again after a disc change; the media and MIDI menus each
    // time they open.
    void build_in_game_menu();
    void build_options_menu();
    void build_hercules_menu();
    // The menu of the drive's images: each one, and all at once.
    ui_menu_t* build_media_menu(bool cdrom);
    // CONFIGURE GAME with one sub-menu per configuration group; the
    // configuration becomes the one being configured. The count of group
    // and utility items.
    size_t build_configure_game_menu(game_config_t& configuration);
    // The MT-32 or General MIDI choices; `selected` gets the current one's
    // id (999 when none is).
    ui_menu_t* build_midi_menu(game_config_t& configuration, bool mt32, int32_t& selected);
    // The commands of the configuration menus and links; false when the id
    // is not one of them.
    bool on_host_command(int32_t id);
    // Option k of group g; `name` is the MIDI choice of an MT-32 or General
    // MIDI option (null: ask for it first).
    void choose_config_option(size_t group, size_t option, const char* name);
    // 0 green, 1 amber, 2 white.
    void set_hercules_colour(uint8_t colour);
    // The SoundFonts of the table's "C:\" and the host's MIDI ports, for
    // the MIDI menus.
    void refresh_midi_resources(filesystem_collection_t& table);
    // What the sound data folders hold (SoundFonts, MT-32 ROMs).
    qel::string_t midi_setup_text();
    // Puts disc index + 1 in the drive.
    void select_disc(int index);
    void show_about();
    void show_license_info();
    // The top line names the menu keys for three seconds, until the player
    // has once opened the in-game menu ("uihelp3").
    void show_menu_hint();
    // For tests: the id the boxes and reports use, as if derived.
    void set_telemetry_id(uint32_t id) { telemetry_id_.store(id, std::memory_order_release); }
    // A link of a box: web and mail addresses go to the browser, an
    // existing folder to the file manager, "Telemetry:Y" and "Telemetry:N"
    // opt in and out; anything else is logged and ignored.
    void follow_link(const qel::string_t& target);
    // Whether the MT-32 emulation library loads.
    virtual bool mt32_library_available();
    ui_menu_t* in_game_menu() const { return in_game_menu_.get(); }
    ui_menu_t* options_menu() const { return options_menu_.get(); }
    ui_menu_t* hercules_menu() const { return hercules_menu_.get(); }
    ui_menu_t* configure_menu() const { return configure_menu_.get(); }
    ui_menu_t* config_sub_menu(size_t group) const {
        return group < config_sub_menus.size() ? config_sub_menus[group].get() : nullptr;
    }
    ui_menu_t* midi_menu() const { return midi_menu_.get(); }
    ui_menu_t* media_menu(bool cdrom) const { return cdrom ? cdrom_menu_.get() : floppy_menu_.get(); }
    // The MIDI menus' lists.
    struct midi_choice_port_t {
        int index = 0;
        qel::string_t name;
    };
    const std::vector<qel::string_t>& soundfont_names() const { return soundfonts; }
    const std::vector<midi_choice_port_t>& midi_ports(bool mt32) const { return mt32 ? mt32_ports : gm_ports; }

    // --- Dropped files and the drives' media (UI thread) ---

    struct medium_t {
        uint16_t filesystem_id = 0xFFFF;
        qel::string_t drive; // "A:\\" or "D:\\"
    };
    // Files and folders dropped on a running game: floppy images (IMG, IMA,
    // VFD) go to A:, disc images (ISO, CUE) to D:, a folder where the game's
    // drives say (or where the player answers). Images are only mounted,
    // read-only; nothing dropped is ever run. Another kind of file stops the
    // list at an "UNRECOGNIZED IMAGE" box until the player closes it.
    void mount_dropped_paths(std::vector<std::filesystem::path> paths);
    // Mounts the image or folder as a new medium of the drive and makes it
    // the one in the drive; one mounted already is only made current. A
    // failure is shown in an "ADD ERROR" box, which the mounts of the rest
    // of the drop leave open.
    void mount_media_path(bool cdrom, const std::filesystem::path& path);
    // Puts medium `index` of the drive in (every other one out); -1 all.
    // Chosen from a menu, every box and menu closes; a medium a drop mounted
    // leaves open the boxes that report the drop's other files.
    void select_media(bool cdrom, int index, bool close_overlays = true);
    const std::vector<medium_t>& media(bool cdrom) const { return cdrom ? cdrom_media : floppy_media; }

    // --- The overlay: message boxes and menus (UI thread) ---

    static constexpr int32_t overlay_width = 1280;
    static constexpr int32_t overlay_height = 960;
    enum : int { pointer_move = 0, pointer_press = 1, pointer_release = 2 };

    // Rebuilds what is drawn over the game (the top message box, else the
    // top menu, else the message lines), selects `select` unless it is -1 and
    // asks for a present.
    void update_overlay(int32_t select);
    // A box with up to two buttons (label with its hot-key markup, and the
    // key), its first button selected; the completion hears the chosen
    // button's index (0 for a box with one button).
    ui_messagebox_t* show_message_box(const char* title, const char* text, const char* label1, int32_t key1,
                                      const char* label2, int32_t key2, std::function<void(int)> completion);
    // Closes the top box, then runs its completion with the button.
    void finish_message_box(int button);
    // Closes the top box without running its completion.
    void close_message_box();
    // Every box (completions not run) and every menu.
    void close_all_overlays();
    // The menu is owned by the caller and must outlive its place on the stack.
    void push_menu(ui_menu_t* menu, int32_t select);
    void activate_menu_item(int32_t id);
    void message_box_key(const SDL_KeyboardEvent& key);
    void menu_key(const SDL_KeyboardEvent& key);
    // The pointer at a window position: kind pointer_move, _press or _release.
    void overlay_pointer(int x, int y, int kind);
    size_t message_box_count() const { return box_stack.size(); }
    ui_messagebox_t* top_message_box() const { return box_stack.empty() ? nullptr : box_stack.back().box.get(); }
    size_t menu_count() const { return menu_stack.size(); }
    ui_menu_t* top_menu() const { return menu_stack.empty() ? nullptr : menu_stack.back().menu; }
    user_interface_t& overlay() { return overlay_root; }
    int32_t hovered_overlay_id() const { return hovered_id; }

    // --- UI thread ---

    // Reads the window settings from "global" and the game's section.
    void load_window_settings();
    // Records where the window is and writes every window key into the
    // game's section, and into "global" while a game runs.
    void save_window_settings();
    // The frame as shown (at 0, 0), the whole-number scale and the game
    // picture's rectangle in window coordinates. Any thread: they work on
    // the snapshot of the window that refresh_view() takes.
    host::rect_t frame_display_size();
    int integral_scale();
    host::rect_t game_rect();
    host::rect_t output_to_window_rect(host::rect_t r);
    // UI thread: takes a new snapshot of the window's size, its renderer's
    // output size, its mode and the scaling settings; called whenever one
    // of them changes.
    void refresh_view();
    // Where games are installed: the setting "installpath" of "global" when
    // set, else "install" in the user folder. Made (with its parents) when
    // the host is constructed, failures ignored.
    qel::string_t install_folder();
    // The usable bounds of the display the rectangle lies on most (display
    // 0 when it lies on none).
    static host::rect_t display_bounds_for_rect(host::rect_t r);
    // The mixer the audio device plays while the machine runs; null plays
    // silence. Set by whoever builds the machine, before start(), until
    // machines hand theirs over themselves.
    void attach_mixer(audio_mixer_t* mixer) { mixer_.store(mixer, std::memory_order_release); }
    // The section that holds the game's own window settings: "config/" and
    // this id ("uionly", the game manager's, unless a game sets its own).
    void set_game_section(const qel::string_t& configuration_id) { game_section = configuration_id; }

    // --- Window, presentation and screenshots (UI thread) ---

    // Draws and presents one picture: with a machine, the game frame scaled
    // into the window (dimmed while the game is paused or stopping); without
    // one, a black window. `reuse` presents the texture converted last
    // (window exposed or resized) instead of converting the newest frame.
    void present_window(bool reuse);
    // Brings the screen texture up to date (reuse: only when it was just
    // made) and returns where the picture lies inside it.
    host::rect_t update_screen_texture(bool reuse);
    // Writes the game's frame at 1x as the next free "<id>-NNNN.png" in the
    // screenshot folder and says "Screenshot saved." on the top line. A
    // screenshot that cannot be written (unwritable folder, full disk) says
    // why on the top line instead, and the game goes on. True when saved.
    bool take_screenshot();
    // The window's icon: the bitmap scaled to 64 x 64 by area averaging.
    // Kept for a window that does not exist yet; a window whose icon
    // surface cannot be made keeps the icon it has.
    void set_window_icon(const qel::direct_bitmap_t& bitmap);
    // The 64 x 64 icon last given; empty before the first.
    const qel::direct_bitmap_t& window_icon() const { return window_icon_; }
    // The game's title and its screenshot folder and id, set by whoever
    // starts the game, before start().
    void set_wanted_title(const qel::string_t& title) { wanted_title = title; }
    void set_screenshot_target(const std::filesystem::path& folder, const qel::string_t& id) {
        screenshot_folder = folder;
        screenshot_id = id;
    }
    // The statistics page (host::statistics_page_t) and its level.
    void set_statistics(uint8_t page, uint8_t level) {
        statistics_page = page;
        statistics_level = level;
    }
    uint8_t shown_statistics_page() const { return statistics_page; }
    uint8_t shown_statistics_level() const { return statistics_level; }
    // The title the next tick sets: the wanted title, or the page's figures.
    qel::string_t build_title();
    const qel::string_t& filter_name() const { return filter_name_; }
    SDL_Renderer* sdl_renderer() const { return renderer; }
    // Pictures presented in the window: game frames and the manager's pages.
    uint32_t presents() const { return present_count; }
    uint32_t screenshot_number() const { return screenshot_counter; }

    // --- State other parts of the host and the tests read ---

    system_t* machine() const { return machine_.load(std::memory_order_acquire); }
    bool is_paused() const { return paused.load(std::memory_order_acquire); }
    // UI thread. Pauses or resumes the machine: the run loop's idle wait
    // then sits in throttle() until the pause ends, and the audio output
    // holds its level.
    void set_paused(bool paused);
    SDL_Window* sdl_window() const { return window; }
    uint32_t present_event() const { return present_event_type; }
    uint32_t warp_event() const { return warp_event_type; }
    uint32_t message_box_event() const { return message_box_event_type; }
    host::message_lines_t& message_lines() { return lines; }
    host::message_box_queue_t& message_boxes() { return boxes; }
    host::console_output_t& console() { return console_; }
    host::window_settings_t window_settings;

protected:
    void print_text(const qel::string_t& text) override;
    void warning_text(const qel::string_t& text) override;
    [[noreturn]] void fatal_text(const qel::string_t& text) override;

    // Creates the window (hidden, resizable, with a renderer) when there is
    // none, titles and shows it; every call starts screenshots from 0000
    // again (UI thread).
    void open_window();
    void present_game_frame(bool reuse);
    void close_window();
    void ensure_install_folder();
    bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread; }

    // The overlay: drawing over the picture, and the searches of the drawn
    // list.
    void draw_overlay();
    void draw_overlay_element(ui_element_t& element, int32_t left, int32_t top, host::rect_t fit);
    // Where the 1280 x 960 overlay lies in the window.
    host::rect_t overlay_fit();
    // The id selected in the drawn list, topmost first; -1 when none.
    int32_t selected_in_drawn_list();
    ui_element_t* find_in_drawn_list(int32_t id);
    // The element that takes the pointer and the keys, and where it lies.
    ui_compositor_t* interactive_element();
    // Lets go of every SDL texture of the overlay (before the renderer goes).
    void release_overlay_textures();
    void on_key_down(const SDL_KeyboardEvent& key);
    void on_key_up(const SDL_KeyboardEvent& key);
    // Every key the game holds goes up (the window lost the keyboard).
    void release_game_keys();
    void on_window_event(const SDL_WindowEvent& event);
    void on_message_box_event();
    // The drive's media list brought up to date from the game's mount table:
    // the read-only mounts of that drive whose host file still exists.
    void refresh_media(bool cdrom);
    filesystem_collection_t* game_mounts() const;
    void issue_command(int32_t id);
    // The aspect-correction command: the picture changes shape and a
    // window that fitted it follows.
    void toggle_aspect();
    // The volume controls for the machine now running: the MIDI gauge only
    // with a MIDI device.
    void build_volume_menu();
    // The emulated frame's own size (at 0, 0): the one last converted, or
    // 320 x 200 before the first.
    host::rect_t raw_frame_size() const;
    // Asks the UI thread to warp the host pointer to (x, y) in the window.
    void push_warp(int x, int y);
    // Coordinate 0 (x) or 1 (y) of a warp event.
    static int warp_coordinate(const SDL_UserEvent& event, int which);

    filesystem_base_t* const resources;
    bool overlay_images_failed = false;
    qel::settings_t* const settings;
    // Guards the machine pointer's changes, the UI tick and event handling.
    std::recursive_mutex host_mutex;
    // Read without the host mutex by the audio thread and the input calls.
    std::atomic<system_t*> machine_{nullptr};
    const qel::string_t program_folder_;
    const qel::string_t user_folder_;
    qel::string_t game_section = "uionly";
    // Set by run_ui_loop for its duration.
    os_interface_uionly_t* front_end_ = nullptr;
    // Game-manager mode: a front end's loop, no machine.
    bool manager_mode() const { return front_end_ != nullptr && machine() == nullptr; }

    // Window state.
    bool window_inactive = false;
    bool window_maximized = false;
    bool restart_requested = false;
    bool window_mode_changing = false;
    // The quit SDL sends after the window manager's close request of the
    // last window: the close has asked the player already.
    bool swallow_next_quit = false;
    // Paused because the window went to the background.
    bool auto_pause_active = false;
    // Performance-counter time of the last exit prompt; 0: none yet.
    uint64_t last_exit_prompt = 0;
    // Performance-counter time of the last attempt to save the settings.
    uint64_t last_settings_save = 0;
    // The idle-patch mode last asked of the machine by the CPU statistics.
    uint8_t idle_patch_mode = 0;

    qel::string_t error_text;
    const std::thread::id ui_thread;
    std::thread emulation_thread;
    std::atomic<bool> paused{false};

    host::sdl_tick_source_t tick_source;
    host::host_clock_t clock{tick_source};

    uint32_t present_event_type = 0;
    uint32_t warp_event_type = 0;
    uint32_t message_box_event_type = 0;
    std::atomic<bool> present_requested{false};

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    // The converted game frame with a margin of 4 pixels on every side.
    SDL_Texture* screen_texture = nullptr;
    int screen_texture_width = 0, screen_texture_height = 0;
    // The frame size last converted, for the geometry of other threads:
    // width in the high half, height in the low half; 0 before the first.
    std::atomic<uint32_t> shown_frame{0};
    qel::string_t filter_name_;
    qel::string_t wanted_title;
    qel::string_t shown_title;
    qel::direct_bitmap_t window_icon_;
    // Hands window_icon_ to SDL (UI thread, with a window).
    void apply_window_icon();
    std::filesystem::path screenshot_folder;
    qel::string_t screenshot_id = "screenshot";
    uint32_t screenshot_counter = 0;
    // Statistics for the title (UI thread).
    uint8_t statistics_page = host::statistics_off;
    uint8_t statistics_level = 0;
    qel::string_t statistics_cache;
    uint64_t statistics_refresh = 0;
    uint64_t last_present = 0;
    uint64_t expand_ticks = 0, blit_ticks = 0;
    uint32_t frame_count = 0;
    uint32_t present_count = 0;
    host::rect_t last_blit;
    // Whether the window exists, for threads other than the UI thread.
    std::atomic<bool> window_open{false};

    // What the geometry needs of the window, copied on the UI thread so that
    // the emulation thread's mouse calls never touch SDL's window or renderer.
    struct view_t {
        int window_width = 640, window_height = 480;
        int output_width = 0, output_height = 0; // 0: unknown
        bool maximized_or_fullscreen = false;
        bool integral = true;
        bool fixed_aspect = true;
        int scale_max = 0;
    };
    view_t view_snapshot();
    std::mutex view_mutex;
    view_t view;

    host::mouse_state_t mouse;
    host::key_state_t keys;
    // By SDL scancode: keys whose press went to the game.
    std::bitset<host::key_state_t::size> game_keys;
    // Host ticks at which the current UI loop began.
    uint64_t run_start = 0;
    bool user_pause = false;
    bool pause_message_shown = false;
    // Relative mouse mode as this host asked for it.
    bool captured = false;
    SDL_Cursor* arrow_cursor = nullptr;
    SDL_Cursor* hand_cursor = nullptr;
    SDL_Cursor* blank_cursor = nullptr;
    SDL_Cursor* current_cursor = nullptr;
    int host_pointer_x = -1, host_pointer_y = -1;
    uint64_t host_pointer_moved = 0;
    std::vector<std::filesystem::path> drop_list;
    std::vector<medium_t> floppy_media;
    std::vector<medium_t> cdrom_media;

    // The overlay. Boxes are owned by their entries; menus by whoever built
    // them.
    struct box_entry_t {
        std::unique_ptr<ui_messagebox_t> box;
        std::function<void(int)> completion;
        int32_t selected_before = -1;
    };
    struct menu_entry_t {
        ui_menu_t* menu = nullptr;
        int32_t selected_before = -1;
    };
    std::vector<box_entry_t> box_stack;
    std::vector<menu_entry_t> menu_stack;
    // The menus this host owns.
    std::unique_ptr<ui_menu_t> volume_menu;
    std::unique_ptr<ui_menu_t> in_game_menu_;
    std::unique_ptr<ui_menu_t> options_menu_;
    std::unique_ptr<ui_menu_t> hercules_menu_;
    std::unique_ptr<ui_menu_t> floppy_menu_;
    std::unique_ptr<ui_menu_t> cdrom_menu_;
    std::unique_ptr<ui_menu_t> configure_menu_;
    std::unique_ptr<ui_menu_t> midi_menu_;
    // Sub-menu n belongs to configuration group n (null for a group that
    // offers no choice).
    std::vector<std::unique_ptr<ui_menu_t>> config_sub_menus;
    // The item each sub-menu opens on: the current option's (0: none).
    std::vector<int32_t> config_sub_defaults;
    game_config_t* game_configuration = nullptr;
    game_config_t* configuring = nullptr;
    // The group and option whose MIDI device the MIDI menu chooses.
    size_t midi_group = 0, midi_option = 0;
    std::vector<qel::string_t> soundfonts;
    std::vector<midi_choice_port_t> mt32_ports;
    std::vector<midi_choice_port_t> gm_ports;
    // A menu the stack still holds is taken off it before it is rebuilt.
    void forget_menu(const ui_menu_t* menu);
    // Back to the menu below (command 999): the top menu goes and the item
    // selected under it is selected again.
    void pop_menu();
    // The game manager's settings access without a game: the host's own
    // folders and store.
    std::unique_ptr<game_host_t> own_game_host();
    // The link under the pointer in the selected text of the drawn list.
    qel::string_t link_under_pointer();
    user_interface_t overlay_root;
    ui_fill_element_t dimming_layer{0xC0000000};
    ui_text_element_t line_elements[host::message_lines_t::count];
    int32_t pointer_x = 0, pointer_y = 0; // logical overlay pixels
    int32_t hovered_id = -1;
    int32_t pressed_id = -1;
    host::joystick_t joystick;
    host::message_lines_t lines;
    host::message_box_queue_t boxes;
    host::console_output_t console_;

    // Web access and reports. The requests come last, so that they are
    // waited for before anything their completions touch goes away.
    std::unique_ptr<host::web_transport_t> web_transport;
    const qel::string_t feedback_url;
    std::atomic<uint32_t> telemetry_id_{0};
    std::mutex feedback_mutex;
    qel::string_t feedback_game; // under feedback_mutex
    qel::string_t sdl_version_text;
    void report_version_change();
    void store_last_version(bool delivered);
    // The running machine as the audio device's source.
    class machine_audio_t final : public host::audio_source_t {
    public:
        explicit machine_audio_t(os_interface_sdl_base_t& owner) : owner(owner) {}
        bool ready() override;
        void render(float* out, uint32_t frames) override;

    private:
        os_interface_sdl_base_t& owner;
    };
    std::atomic<audio_mixer_t*> mixer_{nullptr};
    machine_audio_t machine_audio{*this};
    host::audio_output_t audio;
    host::web_requests_t web_requests;
};
