// The main page's game list: the scan of the install folder, the icons with
// their "new" badges and cache, the arch the icons stand on, the selection
// ring with the info text, and the tooltip.
#include <cmath>
#include <numbers>
#include <system_error>

#include "catalog/command_line.h"
#include "catalog/game_config.h"
#include "frontend/manager/frontend.h"
#include "host/sdl_host.h"

namespace fs = std::filesystem;

namespace {

// Resource files are never larger than this.
constexpr uint64_t resource_limit = 0x6400000;

// The program's own icon stands for every game whose icon cannot be read.
constexpr const char* program_icon = "BRANOX.png";

// Blends the badge into the icon's bottom-right corner, every channel
// (alpha too) weighted by the badge's alpha. A badge larger than the icon
// is cut at the icon's left and top edges.
void draw_badge(qel::direct_bitmap_t& icon, const qel::direct_bitmap_t& badge) {
    // Offsets go negative when the badge is wider or taller than the icon. Those rows and columns
    // are skipped, so no write lands outside the icon.
    const int64_t left = int64_t(icon.width) - int64_t(badge.width);
    const int64_t top = int64_t(icon.height) - int64_t(badge.height);
    for (uint32_t y = 0; y < badge.height; ++y) {
        const int64_t iy = top + y;
        if (iy < 0) continue;
        for (uint32_t x = 0; x < badge.width; ++x) {
            const int64_t ix = left + x;
            if (ix < 0) continue;
            const uint32_t over = badge.pixels[size_t(y) * badge.stride + x];
            uint32_t& under = icon.pixels[size_t(iy) * icon.stride + size_t(ix)];
            const uint32_t a = over >> 24;
            uint32_t mixed = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const uint32_t b = (over >> shift) & 0xFF, i = (under >> shift) & 0xFF;
                // Weights are a and 256 − a, shifted right by 8. For a = 255, badge 200 and icon
                // 100 this gives (51000 + 100) >> 8 = 199. For a = 0 the icon's value comes back
                // exactly.
                mixed |= ((b * a + i * (256 - a)) >> 8) << shift;
            }
            under = mixed;
        }
    }
}

// Where the icons of a list of three or more stand: icon size and the
// rectangle their path spans.
struct arch_t {
    int32_t size, x0, width, y0, height;
};

arch_t arch_for(int32_t n) {
    if (n == 3) return {208, 384, 512, 352, 256};
    if (n == 4) return {512 / 3, 352, 576, 320, 384};
    // For five or more icons the size is 512 / k. With n = 7, k = clamp(4, 3, 8) = 4, so icons are
    // 128 wide. From n = 18 on, k stays at 8 and icons are 64 wide.
    const int32_t k = std::clamp(n / 3 + 2, 3, 8);
    return {512 / k, 352, 576, 288, 512};
}

} // namespace

// Rebuilds games from the install folder's subfolders. Entries are grouped by icon name, and the
// earlier list is remembered so that later scans can mark new variants.
void frontend_t::scan_installed_games(bool initial) {
    listed_before_t listed;
    remember_listed(listed, games);
    games.clear();
    unrecognized_folders.clear();
    const fs::path root = install_path(game_host);
    for (const qel::string_t& folder : installed_game_folders(game_host)) {
        const game_selection_t selection =
            line->database.find_installed(std::string_view(folder.c_str(), folder.size()));
        // Folders with no matching game, or with a game but no variant, are not listed; they only
        // count as unrecognized.
        if (selection.empty() || selection.variant == nullptr) {
            unrecognized_folders.push_back(folder);
            continue;
        }
        // Installers and updaters are run from the add flow, never listed.
        if (!selection.game->installid.empty() || !selection.game->upgradeid.empty()) continue;
        // A copy with a nonzero install id is listed and also counted as unrecognized, so
        // re-verify can offer it on its own.
        if (selection.install_id != 0) unrecognized_folders.push_back(folder);
        if (folder != selection.full_id()) {
            // "(0000002A)" names the same copy as "(0000002a)": the folder
            // takes its proper name when nothing is there yet.
            const fs::path proper = game_install_folder(selection, game_host);
            std::error_code error;
            // symlink_status makes a dangling link at the proper name count as taken. Errors while
            // creating or renaming are collected in error and ignored, so the folder keeps its old
            // name.
            if (!fs::exists(fs::symlink_status(proper, error))) {
                fs::create_directories(proper.parent_path(), error);
                fs::rename(root / folder.c_str(), proper, error);
            }
        }
        game_list_entry_t* entry = nullptr;
        // Variants whose games share an icon name land in one list entry, which is shown as one
        // icon.
        for (game_list_entry_t& existing : games)
            if (existing.icon == selection.game->icon) entry = &existing;
        if (entry == nullptr) {
            games.emplace_back();
            entry = &games.back();
            entry->icon = selection.game->icon;
        }
        game_list_variant_t variant;
        variant.selection = selection;
        entry->variants.push_back(std::move(variant));
    }
    // The first scan marks nothing as new.
    if (!initial) mark_new_variants(games, listed);
}

void frontend_t::reload_games(bool initial) {
    scan_installed_games(initial);
    for (game_list_entry_t& entry : games)
        set_game_list_keys(entry);
    sort_game_list(games);
    // Sorting can move entries, so an index past the new end is dropped. The last icon saved in
    // the settings then picks the selection, and index 0 is used when no entry has that icon.
    if (selected_game >= int32_t(games.size())) selected_game = -1;
    if (selected_game < 0 && !games.empty()) {
        const qel::settings_section_t section(line->settings, "uionly");
        const qel::string_t last = section.get_string("lasticon", program_icon);
        selected_game = 0;
        for (size_t n = 0; n < games.size(); ++n)
            if (games[n].icon == last) {
                selected_game = int32_t(n);
                break;
            }
    }
    if (page == page_main) show_page(page_main, true);
}

// Results are cached under the icon name plus "1" or "0", so an icon with a badge and the same
// icon without one are kept as separate bitmaps.
qel::direct_bitmap_t* frontend_t::get_icon(const qel::string_t& icon_name, bool badge) {
    const qel::string_t key = icon_name + (badge ? "1" : "0");
    if (const auto found = icon_cache.find(key); found != icon_cache.end()) return found->second.get();
    png_bitmap_ptr_t image;
    if (icon_name != program_icon) {
        try {
            image =
                make_png_bitmap(line->drives.load_file(qel::string_t("json\\") + icon_name, resource_limit));
        } catch (const qel::string_exception_t&) {
            // No file, or not a picture: the program's own icon stands in.
        }
        // Any icon that fails to load falls back through this recursion to the program icon, with
        // the same badge choice. Load failures for the program icon or the badge are not caught
        // here.
        if (!image) return get_icon(program_icon, badge);
    } else {
        image = make_png_bitmap(line->drives.load_file("png\\branox_icon.png", resource_limit));
    }
    if (badge) {
        const png_bitmap_ptr_t mark =
            make_png_bitmap(line->drives.load_file("png\\new_badge.png", resource_limit));
        draw_badge(*image, *mark);
    }
    return icon_cache_insert(icon_cache, key, image).first;
}

// Each icon gets the id cmd_first_icon + i. command and update_tooltip turn that id back into the
// game index.
void frontend_t::build_game_icons() {
    const int32_t n = int32_t(games.size());
    // A selection past the end of a shrunken list goes back to the first game; -1 is left as it
    // is.
    if (selected_game >= n) selected_game = 0;
    game_icons.clear();
    for (int32_t i = 0; i < n; ++i) {
        auto icon = std::make_unique<ui_bitmap_element_t>();
        icon->id = cmd_first_icon + i;
        icon->visible = true;
        icon->image = get_icon(games[size_t(i)].icon, games[size_t(i)].is_new);
        game_icons.push_back(std::move(icon));
    }
    info_panel.visible = true;
    info_text.visible = true;
    info_panel.set_bounds(450, 408, 360, 308);
    info_text.set_bounds(450, 408, 360, 308);
    auto narrow_info = [this] {
        info_panel.visible = false;
        info_text.set_bounds(240, 528, 780, 188);
    };
    // One icon sits at x 512 (352 + 288 − 128). Two sit at x 320 and 704. Both cases use 256-wide
    // icons and the narrow info text. An empty list keeps the wide info panel.
    if (n <= 2) {
        if (n == 1) game_icons[0]->set_bounds(352 + 576 / 2 - 128, 288, 256, 256);
        if (n == 2) {
            game_icons[0]->set_bounds(352 - 128 + 576 / 6, 288, 256, 256);
            game_icons[1]->set_bounds(352 - 128 + 576 - 576 / 6, 288, 256, 256);
        }
        if (n > 0) narrow_info();
        return;
    }
    if (n == 3) narrow_info();
    const arch_t arch = arch_for(n);
    const double pi = std::numbers::pi;
    double start, step;
    // Angles are spread along the arch. With n = 3, start = pi/2 and step = pi/2, giving pi/2, pi
    // and 3pi/2, all on the elliptic part. From n = 12 on, the angles span pi/8 to 15pi/8.
    if (n <= 12) {
        start = (12 - n) * pi / 24 + pi / 8;
        step = (7 * pi / 4 - (12 - n) * pi / 12) / (n - 1);
    } else {
        start = pi / 8;
        step = (7 * pi / 4) / (n - 1);
    }
    const int32_t h = arch.size / 2, w2 = arch.width / 2, h2 = arch.height / 2;
    for (int32_t i = 0; i < n; ++i) {
        const double theta = start + i * step;
        double dx, dy;
        // Below pi/2 and above 3pi/2 the icons run down straight side columns, moving further down
        // as the angle leaves the bend. In between they follow a half ellipse whose top is at pi.
        // For n = 3, the angle pi gives x = 384 + 256 − 104 = 536 and y = 352 + 128 − 128 − 104 =
        // 248.
        if (theta < pi / 2) {
            dx = -w2;
            dy = (960 - h2 - arch.y0) * (pi / 2 - theta) * 2 / pi;
        } else if (theta > 3 * pi / 2) {
            dx = w2;
            dy = (960 - h2 - arch.y0) * (theta - 3 * pi / 2) * 2 / pi;
        } else {
            dx = -w2 * std::sin(theta);
            dy = h2 * std::cos(theta);
        }
        game_icons[size_t(i)]->set_bounds(arch.x0 + w2 + int32_t(dx) - h, arch.y0 + h2 + int32_t(dy) - h,
                                          std::max(2 * h, 1), std::max(2 * h, 1));
    }
}

// With wrap on, stepping past either end lands on index 0. For example, with 5 games, step +1 from
// index 4 gives 0.
void frontend_t::select_game(int32_t step, bool wrap) {
    const int32_t n = int32_t(games.size());
    if (n == 0) return;
    int32_t index = selected_game + step;
    if (index >= n || index < 0) index = wrap ? 0 : n - 1;
    selected_game = index;
    info_text.set_text(qel::string_t("*_Selected Game_*\n\n") + games[size_t(index)].title);
    if (size_t(index) < game_icons.size()) {
        const ui_bitmap_element_t& icon = *game_icons[size_t(index)];
        // The ring is 1.5 times the icon and centered on it. A 256 icon gets a 384 ring that
        // starts 64 left of and above it.
        const int32_t m = std::max(icon.width * 384 / 256, 1);
        selection_ring.set_bounds(icon.x - (m - icon.width) / 2, icon.y - (m - icon.height) / 2, m, m);
    }
    host->present_window(false);
}

// Returns true only when the tooltip's text or visibility changed. While a menu or message box is
// open the tooltip is cleared, and only hovered game icons give it text.
bool frontend_t::update_tooltip() {
    qel::string_t text;
    ui_element_t* hovered = nullptr;
    if (host->menu_count() == 0 && host->message_box_count() == 0) {
        for (auto it = ui.children.rbegin(); it != ui.children.rend() && hovered == nullptr; ++it) {
            ui_element_t* child = *it;
            if (child->id != -1 && !child->disabled && child->highlighted)
                hovered = child;
            else if (ui_compositor_t* inner = child->as_compositor())
                hovered = inner->highlighted_element();
            if (child->modal) break;
        }
        if (hovered != nullptr) {
            const int32_t index = hovered->id - cmd_first_icon;
            if (index >= 0 && index < int32_t(games.size()))
                text = games[size_t(index)].title;
            else
                hovered = nullptr;
        }
    }
    // An empty text with a hidden tooltip, or the same text already shown, needs no repaint.
    if (text == tooltip.text && tooltip.visible == !text.empty()) return false;
    if (!text.empty() && hovered != nullptr) {
        tooltip.set_text(text);
        tooltip.visible = true;
        const auto [w, h] = tooltip.measure();
        const int32_t width = w + 16, height = h + 8;
        const int32_t x = hovered->x + hovered->width / 2 - width / 2;
        // The tooltip goes under the icon unless its bottom would reach 965; then y is the icon's
        // top plus the tooltip's height. For example, an icon at y 820 with height 128 and a
        // tooltip 30 high gives 978, so y = 850.
        const int32_t y =
            hovered->y + hovered->height + height < 965 ? hovered->y + hovered->height : hovered->y + height;
        tooltip.set_bounds(x, y, width, height);
    } else {
        tooltip.set_text("");
        tooltip.visible = false;
    }
    tooltip.dirty = true;
    ui.dirty = true;
    return true;
}

// Sets is_new on every listed variant with the same icon and full id. A selection without a game
// changes nothing.
void frontend_t::mark_new(const game_selection_t& selection) {
    if (selection.game == nullptr) return;
    const qel::string_t id = selection.full_id();
    for (game_list_entry_t& entry : games) {
        if (entry.icon != selection.game->icon) continue;
        for (game_list_variant_t& variant : entry.variants)
            if (variant.selection.full_id() == id) variant.is_new = true;
    }
}
