// The desktop host's window: creating it, presenting the game picture through
// the screen texture, screenshots and the window title.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <system_error>

#include "host/sdl_host.h"
#include "machine/system.h"
#include "qel/exception.h"
#include "qel/png.h"
#include "qel/settings.h"
#include "video/cga.h"
#include "video/frame_png.h"
#include "video/output.h"
#include "video/vga.h"

namespace {

// Each side of the screen texture carries a margin the picture never uses.
constexpr int texture_margin = 4;

// A standing stretch of the picture, a second at least: the title's
// per-second figures refresh this often.
bool a_second_passed(uint64_t since, uint64_t now, uint64_t frequency) {
    // The difference is unsigned and must exceed the frequency: with a frequency of 1000 ticks,
    // since 0 and now 1000 gives false, while now 1001 gives true.
    return now - since > frequency;
}

bool text_is_true(const char* text) {
    // Only the exact text "true" counts; null, empty or other spellings are false.
    return text != nullptr && std::strcmp(text, "true") == 0;
}

} // namespace

void os_interface_sdl_base_t::open_window() {
    // The window is created only on the first call; later calls keep it and only reapply the
    // title, icon and mode.
    screenshot_counter = 0;
    load_window_settings();
    if (window == nullptr) {
        host::rect_t bounds = window_settings.bounds;
        // Without stored bounds, the first bounds are derived from the frame display size and the
        // bounds of the display that display_bounds_for_rect picks.
        if (bounds.width <= 0 || bounds.height <= 0)
            bounds = host::first_window_bounds(frame_display_size(), display_bounds_for_rect({100, 100, 99, 99}));
        const char* title = wanted_title.empty() ? "BRANOX" : wanted_title.c_str();
        // The window is created hidden and shown only after its mode and bounds are applied.
        window = SDL_CreateWindow(title, bounds.x, bounds.y, bounds.width, bounds.height,
                                  SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (window == nullptr) fatal("Failed to create window: %s\n", SDL_GetError());
        SDL_SetHint("SDL_MOUSE_FOCUS_CLICKTHROUGH", "1");
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        // A renderer the player chose (SDL_RENDER_DRIVER) is taken as it is;
        // otherwise an accelerated one with vsync, and without one (a virtual
        // display, a remote session) whatever SDL offers, its software
        // renderer at least.
        const char* chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
        if (chosen == nullptr || *chosen == 0)
            renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        // This attempt also runs when a driver was chosen by hint, since the accelerated attempt
        // above is skipped then.
        if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, 0);
        if (renderer == nullptr) {
            // The error is copied before SDL_DestroyWindow so a later SDL call cannot replace the
            // message.
            const qel::string_t error = SDL_GetError();
            SDL_DestroyWindow(window);
            window = nullptr;
            fatal("Failed to create renderer: %s\n", error.c_str());
        }
        // The release store lets other threads that load window_open with acquire see the window
        // and renderer.
        window_open.store(true, std::memory_order_release);
    }
    shown_title = wanted_title.empty() ? qel::string_t("BRANOX") : wanted_title;
    SDL_SetWindowTitle(window, shown_title.c_str());
    apply_window_icon();
    // The mode the window had when it was last saved: full screen,
    // maximised, or windowed at the stored bounds.
    bool stored_full_screen = false, stored_maximized = false;
    // Without settings, the window opens windowed.
    if (settings != nullptr) {
        const qel::settings_section_t section(*settings, game_section.c_str());
        stored_full_screen = text_is_true(section.get_string("window/fullscreen", ""));
        stored_maximized = text_is_true(section.get_string("window/maximized", ""));
    }
    apply_window_mode(stored_full_screen, stored_maximized);
    // The stored bounds are applied only when the window ended up neither full screen nor
    // maximised.
    if ((SDL_GetWindowFlags(window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED)) == 0) {
        const host::rect_t& b = window_settings.bounds;
        if (b.width > 0 && b.height > 0) {
            SDL_SetWindowPosition(window, b.x, b.y);
            SDL_SetWindowSize(window, b.width, b.height);
        }
    }
    SDL_ShowWindow(window);
    refresh_view();
    // A first frame cleared to dark blue is presented before any picture exists.
    SDL_SetRenderDrawColor(renderer, 0, 0, 64, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
}

void os_interface_sdl_base_t::set_window_icon(const qel::direct_bitmap_t& bitmap) {
    // The icon is resampled to 64 by 64 and kept so apply_window_icon can set it again once a
    // window exists.
    qel::direct_bitmap_t icon(64, 64);
    qel::resample_argb(icon, bitmap);
    window_icon_ = std::move(icon);
    apply_window_icon();
}

void os_interface_sdl_base_t::apply_window_icon() {
    // A zero width means no icon has been set yet.
    if (window == nullptr || window_icon_.width == 0) return;
    // The surface points at the bitmap's pixels with ARGB masks; its pitch in bytes is the stride
    // in pixels times 4.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceFrom(window_icon_.pixels.data(), int(window_icon_.width), int(window_icon_.height), 32,
                                 int(window_icon_.stride * 4), 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    if (surface == nullptr) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

void os_interface_sdl_base_t::apply_window_mode(bool full, bool maximized) {
    if (window == nullptr) return;
    const uint32_t flags = SDL_GetWindowFlags(window);
    // A minimised window is left as it is.
    if ((flags & SDL_WINDOW_MINIMIZED) != 0) return;
    // The moves and resizes below are not the player's: nothing of them is
    // recorded as the windowed bounds.
    window_mode_changing = true;
    const bool was_full = full_screen();
    const bool was_maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
    // The window is hidden only when the mode really changes, so the steps in between stay out of
    // sight.
    if (full != was_full || (!full && maximized != was_maximized)) SDL_HideWindow(window);
    const host::rect_t& b = window_settings.bounds;
    bool settled = false;
    if (full != was_full) {
        if (full) {
            // Full screen on the display that holds the stored centre.
            if (was_maximized) SDL_RestoreWindow(window);
            // A 100 by 100 window is centred on the stored full-screen point so desktop full
            // screen opens on that display.
            SDL_SetWindowPosition(window, window_settings.fullscreen_x - 50, window_settings.fullscreen_y - 50);
            SDL_SetWindowSize(window, 100, 100);
            SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
            settled = true;
        } else {
            SDL_SetWindowFullscreen(window, 0);
            SDL_SetWindowPosition(window, b.x, b.y);
            SDL_SetWindowSize(window, b.width, b.height);
        }
    } else if (full) {
        // A window that is and stays full screen needs no change.
        settled = true;
    }
    if (!settled) {
        const bool now_maximized = (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) != 0;
        if (maximized && !now_maximized) {
            // The same 100 by 100 placement around the stored point chooses the display to
            // maximise on.
            SDL_SetWindowPosition(window, window_settings.maximized_x - 50, window_settings.maximized_y - 50);
            SDL_SetWindowSize(window, 100, 100);
            SDL_MaximizeWindow(window);
        } else if (!maximized && now_maximized) {
            SDL_RestoreWindow(window);
            SDL_SetWindowPosition(window, b.x, b.y);
            SDL_SetWindowSize(window, b.width, b.height);
        }
    }
    // The flag is cleared before the window is shown again, so moves made after this are recorded
    // as the player's.
    window_mode_changing = false;
    SDL_ShowWindow(window);
    refresh_view();
    request_present();
    SDL_RaiseWindow(window);
}

void os_interface_sdl_base_t::present_window(bool reuse) {
    if (renderer == nullptr) return;
    // With a machine, the game frame is presented; otherwise only the overlay is drawn on black.
    if (machine() != nullptr) {
        present_game_frame(reuse);
        return;
    }
    last_present = clock.counter();
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    draw_overlay();
    SDL_RenderPresent(renderer);
    // present_count counts both kinds of present; frame_count counts only game frames.
    ++present_count;
}

void os_interface_sdl_base_t::present_game_frame(bool reuse) {
    const uint64_t t0 = clock.counter();
    last_present = t0;
    refresh_view();
    const view_t v = view_snapshot();
    const host::rect_t source = update_screen_texture(reuse);
    const uint64_t t1 = clock.counter();
    // expand_ticks accumulates the time from refreshing the view to filling the screen texture.
    expand_ticks += t1 - t0;

    const host::rect_t target =
        host::window_to_renderer_rect(game_rect(), v.window_width, v.window_height, v.output_width, v.output_height);
    // last_blit is the target in renderer pixels, which build_title reports among the video
    // figures.
    last_blit = target;
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    if (screen_texture != nullptr && source.width > 0 && source.height > 0) {
        const SDL_Rect from{source.x, source.y, source.width, source.height};
        const SDL_Rect to{target.x, target.y, target.width, target.height};
        SDL_RenderCopy(renderer, screen_texture, &from, &to);
    }
    system_t* m = machine();
    // The whole output is darkened at alpha 0xC0 while paused, while boxes are waiting in the
    // queue or while the machine is not running.
    const bool dimmed = m == nullptr || is_paused() || boxes.pending() ||
                        m->run_state.load(std::memory_order_acquire) != system_t::state_running;
    if (dimmed) {
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 0xC0);
        SDL_RenderFillRect(renderer, nullptr);
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    }
    draw_overlay();
    const uint64_t t2 = clock.counter();
    SDL_RenderPresent(renderer);
    // blit_ticks measures only SDL_RenderPresent.
    blit_ticks += clock.counter() - t2;
    ++frame_count;
    ++present_count;
}

host::rect_t os_interface_sdl_base_t::update_screen_texture(bool reuse) {
    system_t* m = machine();
    video_output_t* output = m != nullptr ? m->video_output.get() : nullptr;
    if (output == nullptr || renderer == nullptr) return {};
    // The frame's mutex is held for the whole upload, so the frame cannot change while it is
    // copied.
    std::lock_guard lock(output->frame.mutex);
    const int w = output->frame.width, h = output->frame.height;
    // Width and height are packed into one word, width in the high 16 bits: 640 by 400 gives
    // 0x02800190.
    shown_frame.store(uint32_t(w) << 16 | uint32_t(h), std::memory_order_release);
    const host::scale_choice_t choice =
        host::choose_scale(w, h, integral_scale(), window_settings.smoothing, window_settings.fixed_aspect);
    // The filter name is kept for the video figures in the title.
    filter_name_ = choice.name;
    const output_size_t size = output->output_size(choice.mode, choice.aspect);
    if (size.width == 0 || size.height == 0) return {};
    // The texture adds the margin on every side: a 640 by 400 output gives a 648 by 408 texture.
    const int tw = int(size.width) + 2 * texture_margin, th = int(size.height) + 2 * texture_margin;
    if (screen_texture != nullptr && (tw != screen_texture_width || th != screen_texture_height)) {
        SDL_DestroyTexture(screen_texture);
        screen_texture = nullptr;
    }
    // When locking fails, the texture is destroyed and the loop makes a new one, two tries in all.
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool created = false;
        if (screen_texture == nullptr) {
            // The hint is read when a texture is made: the game picture is
            // sampled nearest-neighbour, everything else linearly.
            SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
            screen_texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, tw, th);
            SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
            if (screen_texture == nullptr) return {};
            SDL_SetTextureBlendMode(screen_texture, SDL_BLENDMODE_NONE);
            screen_texture_width = tw;
            screen_texture_height = th;
            created = true;
        }
        // reuse skips the upload into a texture that already exists; a newly created texture is
        // always filled.
        if (reuse && !created) break;
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(screen_texture, nullptr, &pixels, &pitch) != 0) {
            SDL_DestroyTexture(screen_texture);
            screen_texture = nullptr;
            continue;
        }
        // pitch is in bytes; dividing by 4 gives 32-bit pixels per row, and origin skips the
        // margin rows and columns.
        const size_t pitch_pixels = size_t(pitch) / 4;
        uint32_t* origin = static_cast<uint32_t*>(pixels) + pitch_pixels * texture_margin + texture_margin;
        // The converter writes 00RRGGBBh; the texture is shown opaque.
        output->copy_to_host(choice.mode, choice.aspect, origin, pitch_pixels);
        SDL_UnlockTexture(screen_texture);
        break;
    }
    if (screen_texture == nullptr) return {};
    // The source rectangle excludes the margin.
    return {texture_margin, texture_margin, int(size.width), int(size.height)};
}

bool os_interface_sdl_base_t::take_screenshot() {
    system_t* m = machine();
    if (m == nullptr || !m->video_output) return false;
    const uint64_t frequency = clock.tick_frequency();
    try {
        // Any exception from building the bitmap, choosing the path or writing the PNG ends in the
        // handler below.
        const qel::direct_bitmap_t bitmap = frame_to_bitmap(m->video_output->frame);
        std::error_code ignored; // a folder that cannot be made fails below, with the file
        std::filesystem::create_directories(screenshot_folder, ignored);
        const std::filesystem::path path = host::next_screenshot_path(screenshot_folder, screenshot_id, screenshot_counter);
        qel::png_streamer_t png(bitmap, path.string());
    } catch (const std::exception& e) {
        // A full disk or a read-only folder costs the picture, not the game.
        qel::string_t text("Screenshot failed: ");
        text += e.what();
        // Trailing spaces and line breaks are trimmed from the exception text before it is shown
        // and printed.
        text.trim_right(" \r\n\t");
        // A failure is shown for three seconds' worth of ticks, a success for one.
        show_message(-1, 3 * frequency, nullptr, text.c_str());
        print("%s\n", text.c_str());
        return false;
    }
    show_message(-1, frequency, nullptr, "Screenshot saved.");
    return true;
}

qel::string_t os_interface_sdl_base_t::build_title() {
    system_t* m = machine();
    // With no machine, or statistics off, the title is the wanted title or "BRANOX" when that is
    // empty.
    if (m == nullptr || statistics_page == host::statistics_off) return wanted_title.empty() ? "BRANOX" : wanted_title;
    qel::string_t title;
    const uint64_t now = clock.counter();
    const uint64_t frequency = clock.tick_frequency();
    switch (statistics_page) {
    case host::statistics_cpu: {
        host::cpu_figures_t f;
        f.flat = m->cpu && m->cpu->flat;
        // The four statistics slots are read in order as cycles per second, idle, sleep and
        // throttle time.
        f.cycles_per_second = m->stats[0].load(std::memory_order_relaxed);
        f.idle_us = m->stats[1].load(std::memory_order_relaxed);
        f.sleep_us = m->stats[2].load(std::memory_order_relaxed);
        f.throttle_us = m->stats[3].load(std::memory_order_relaxed);
        host::append_cpu_statistics(title, f, statistics_level);
        break;
    }
    case host::statistics_video: {
        // The host never touches the Windows machine itself (its emulation
        // thread ends it): what it shows comes from the machine's figures.
        const bool windows = m->config.osenv == osenv_t::win32;
        // Level 0, or level 3 and above outside Windows, shows the adapter and frame figures,
        // built fresh for every title.
        if (statistics_level == 0 || (statistics_level >= 3 && !windows)) {
            host::video_figures_t f;
            // An EGA-kind VGA is named "EGA"; a machine with none of these adapters gives a null
            // name.
            f.adapter = m->vga        ? (m->vga->kind == vga_kind_ega ? "EGA" : "VGA")
                        : m->hercules ? "Hercules"
                        : m->tandy    ? "Tandy"
                        : m->cga      ? "CGA"
                                      : nullptr;
            if (m->video_output) {
                std::lock_guard lock(m->video_output->frame.mutex);
                f.width = m->video_output->frame.width;
                f.height = m->video_output->frame.height;
                f.depth = m->video_output->frame.depth;
            }
            // Under Windows, the desktop depth replaces the frame's depth.
            if (windows) f.depth = int(m->windows_figures.desktop_depth.load(std::memory_order_relaxed));
            f.filter = filter_name_;
            f.blit_width = last_blit.width;
            f.blit_height = last_blit.height;
            host::append_video_statistics(title, f);
            break;
        }
        // The other levels refresh the cached text at most once a second, and titles in between
        // repeat the cache.
        if (a_second_passed(statistics_refresh, now, frequency)) {
            const uint64_t interval = now - statistics_refresh;
            statistics_cache.clear();
            if (statistics_level == 1) {
                host::append_present_statistics(statistics_cache, frame_count, expand_ticks, blit_ticks, interval);
                // The presentation counters restart after each report, so each report covers one
                // interval.
                frame_count = 0;
                expand_ticks = blit_ticks = 0;
            } else if (statistics_level >= 3) {
                host::append_render3d_statistics(
                    statistics_cache, m->windows_figures.take_render_totals(),
                    m->windows_figures.render_workers.load(std::memory_order_relaxed), interval);
            } else if (m->video_output) {
                video_output_t& o = *m->video_output;
                // exchange(0) reads each counter and restarts it in one step.
                host::append_render_statistics(statistics_cache, o.frames_presented.exchange(0), o.frames_skipped.exchange(0),
                                               o.render_ticks.exchange(0), interval);
            }
            statistics_refresh = now;
        }
        title = statistics_cache;
        break;
    }
    case host::statistics_audio:
        // The machine's generators join the figures with its mixer.
        if (statistics_level == 0)
            host::append_audio_statistics(title, {});
        else
            host::set_audio_adjustments(title, {}, frequency);
        break;
    // Any other page shows the wanted title as it is.
    default: title = wanted_title;
    }
    return title;
}
