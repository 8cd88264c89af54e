/*
 * Pure arithmetic for presenting the emulated picture. choose_scale picks a converter mode and an
 * aspect flag and names them through scale_mode_name. first_window_bounds sizes and centres an
 * opening window, and window_to_renderer_rect and overlay_rect map and fit rectangles. The
 * screenshot functions build numbered names and probe for a free one. The functions share no
 * state; only the screenshot counter, owned by the caller and passed by reference, carries over
 * between calls.
 */
#include "host/presentation.h"

#include <algorithm>
#include <system_error>

namespace host {

namespace {

constexpr const char* mode_names[] = {"1\xC3\x97", "2\xC3\x97", "epx2", "3\xC3\x97", "epx3", "4\xC3\x97", "epx4"};

} // namespace

const char* scale_mode_name(uint32_t mode) {
    return mode < std::size(mode_names) ? mode_names[mode] : "?";
}

scale_choice_t choose_scale(int w, int h, int k, bool smoothing, bool fixed_aspect) {
    scale_choice_t choice;
    // Before the first picture the frame may have no size: nothing to
    // divide by, nothing to stretch.
    const bool sized = w > 0 && h > 0;
    // The test cross-multiplies in 64 bits. For 320 x 200, 1600 % 800 == 0, so the frame is
    // stretched; for 640 x 480, 3200 % 1920 == 1280, so it is not.
    choice.aspect = sized && fixed_aspect && k < 5 && (int64_t(w) * 5) % (int64_t(h) * 4) == 0;
    // Smoothing takes precedence over the aspect branch, but a set aspect flag still adds the
    // suffix: smoothing at scale 3 on a fixed-aspect 320 x 200 frame gives mode 4 and "epx3A".
    if (smoothing && k >= 2) {
        choice.mode = k >= 4 ? 6 : k == 3 ? 4 : 2;
    } else if (choice.aspect) {
        choice.mode = k == 4 ? 5 : k == 3 ? 3 : k == 2 ? 1 : 0;
    }
    choice.name = scale_mode_name(choice.mode);
    if (choice.aspect) choice.name += "A";
    return choice;
}

rect_t first_window_bounds(rect_t frame, rect_t display) {
    if (display.width <= 0 || display.height <= 0) display = {100, 100, 640, 480};
    if (frame.width <= 0 || frame.height <= 0) return display;
    // The +2 lets a scale that overshoots three quarters by up to two pixels still count. A 1280 x
    // 720 area and a 320 x 200 frame give min(962/320, 542/200) = 2, so the window is 640 x 400,
    // placed 320 and 160 in.
    int s = std::min((display.width * 3 / 4 + 2) / frame.width, (display.height * 3 / 4 + 2) / frame.height);
    s = std::max(s, frame.height <= 240 ? 2 : 1);
    rect_t w{0, 0, frame.width * s, frame.height * s};
    if (w.width < display.width && w.height < display.height) {
        w.x = display.x + (display.width - w.width) / 2;
        w.y = display.y + (display.height - w.height) / 2;
        return w;
    }
    rect_t fit;
    if (int64_t(display.height) * w.width < int64_t(display.width) * w.height) {
        fit.width = int(int64_t(display.height) * w.width / w.height);
        fit.height = display.height;
    } else {
        fit.width = display.width;
        fit.height = int(int64_t(display.width) * w.height / w.width);
    }
    fit.x = display.x + (display.width - fit.width) / 2;
    fit.y = display.y + (display.height - fit.height) / 2;
    return fit;
}

rect_t window_to_renderer_rect(rect_t r, int ww, int wh, int pw, int ph) {
    if (ww <= 0 || wh <= 0 || pw <= 0 || ph <= 0) return r;
    // Each edge is mapped separately and rounded to the nearest pixel, and the size comes from the
    // rounded edges, so rectangles that touch keep touching: 101 at 800 -> 1600 becomes (400 +
    // 161600) / 800 = 202.
    auto edge = [](int v, int window, int output) { return int((int64_t(window) / 2 + int64_t(v) * output) / window); };
    const int x0 = edge(r.x, ww, pw), x1 = edge(r.x + r.width, ww, pw);
    const int y0 = edge(r.y, wh, ph), y1 = edge(r.y + r.height, wh, ph);
    return {x0, y0, x1 - x0, y1 - y0};
}

rect_t overlay_rect(int ww, int wh) {
    if (ww <= 0 || wh <= 0) return {};
    rect_t r;
    if (int64_t(1280) * wh < int64_t(960) * ww) {
        r.width = int(int64_t(1280) * wh / 960);
        r.height = wh;
    } else {
        r.width = ww;
        r.height = int(int64_t(960) * ww / 1280);
    }
    r.x = (ww - r.width) / 2;
    r.y = (wh - r.height) / 2;
    return r;
}

qel::string_t screenshot_name(const qel::string_t& id, uint32_t number) {
    qel::string_t name(id);
    name.appendf("-%04u.png", number);
    return name;
}

std::filesystem::path next_screenshot_path(const std::filesystem::path& folder, const qel::string_t& id,
                                           uint32_t& counter,
                                           const std::function<bool(const std::filesystem::path&)>& exists) {
    for (;;) {
        std::filesystem::path path = folder / screenshot_name(id, counter).c_str();
        ++counter;
        bool taken;
        if (exists) {
            taken = exists(path);
        } else {
            std::error_code error;
            // symlink_status looks at a link itself, so a dangling link still takes its number.
            const auto status = std::filesystem::symlink_status(path, error);
            taken = !error && std::filesystem::exists(status);
        }
        if (!taken) return path;
    }
}

} // namespace host
