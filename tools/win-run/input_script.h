// win-run's --input file: host input at set times of the emulated
// millisecond clock (the value GetTickCount gives the program), one event a
// line:
//   MS mouse X Y BUTTONS   the host pointer is now at screen pixel (X, Y)
//                          with the buttons BUTTONS (bit 0 left, 1 right,
//                          2 middle) held
//   MS key VK down|up      the key of virtual-key code VK (decimal, 0x hex,
//                          or one letter or digit) went down or up
//   MS joystick BUTTONS HAT X Y
//                          the host joystick now holds the buttons BUTTONS
//                          (bit i button i), its first hat reads HAT (bit 0
//                          up, 1 right, 2 down, 3 left) and its first two
//                          axes X and Y (-1 to 1, 0 centred)
// Blank lines and lines starting with '#' are skipped. Events keep their
// file order among equal times. Like the desktop host's own input, the
// pointer is read once per retrace, so a press and its release need a
// retrace between them (20 ms is plenty).
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace win_run {

struct input_event_t {
    uint64_t ms = 0;
    bool key = false;
    // mouse: the point and the buttons.
    int32_t x = 0;
    int32_t y = 0;
    uint32_t buttons = 0;
    // key: the virtual-key code and its direction.
    uint8_t vk = 0;
    bool down = false;
    // joystick: the buttons (in `buttons`), the hat and two axes.
    bool joystick = false;
    uint8_t hat = 0;
    float axis_x = 0;
    float axis_y = 0;
};

namespace detail {

inline bool parse_unsigned(const std::string& word, uint64_t max, uint64_t& out) {
    if (word.empty() || word[0] == '-' || word[0] == '+') return false;
    const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    const char* start = word.c_str() + (hex ? 2 : 0);
    if (!*start || *start == '-' || *start == '+' || *start == ' ') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(start, &end, hex ? 16 : 10);
    if (errno || *end || v > max) return false;
    out = v;
    return true;
}

inline bool parse_axis(const std::string& word, float& out) {
    if (word.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(word.c_str(), &end);
    if (errno || *end || !(v >= -1.0 && v <= 1.0)) return false;
    out = float(v);
    return true;
}

} // namespace detail

// The events of `text`, sorted by time; false with `error` ("line N: ...")
// at the first line that is not one of the forms above.
inline bool parse_input_script(const std::string& text, std::vector<input_event_t>& events, std::string& error) {
    events.clear();
    std::istringstream lines(text);
    std::string line;
    unsigned number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;) words.push_back(w);
        if (words.empty() || words[0][0] == '#') continue;
        const auto fail = [&](const char* why) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        input_event_t e;
        // About 49 days: the 32-bit clock's range.
        if (!detail::parse_unsigned(words[0], 0xFFFFFFFFull, e.ms)) return fail("bad time");
        if (words.size() < 2) return fail("an event needs a kind (mouse or key)");
        if (words[1] == "mouse") {
            if (words.size() != 5) return fail("mouse needs X Y BUTTONS");
            uint64_t x = 0, y = 0, buttons = 0;
            if (!detail::parse_unsigned(words[2], 0xFFFF, x) || !detail::parse_unsigned(words[3], 0xFFFF, y))
                return fail("bad mouse position");
            if (!detail::parse_unsigned(words[4], 7, buttons)) return fail("buttons are 0 to 7");
            e.x = int32_t(x);
            e.y = int32_t(y);
            e.buttons = uint32_t(buttons);
        } else if (words[1] == "key") {
            if (words.size() != 4) return fail("key needs VK and down or up");
            uint64_t vk = 0;
            const std::string& name = words[2];
            if (name.size() == 1 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= '0' && name[0] <= '9')))
                vk = uint8_t(name[0]);
            else if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z')
                vk = uint8_t(name[0] - 'a' + 'A');
            else if (!detail::parse_unsigned(name, 0xFF, vk) || vk == 0)
                return fail("bad virtual-key code");
            if (words[3] != "down" && words[3] != "up") return fail("key direction is down or up");
            e.key = true;
            e.vk = uint8_t(vk);
            e.down = words[3] == "down";
        } else if (words[1] == "joystick") {
            if (words.size() != 6) return fail("joystick needs BUTTONS HAT X Y");
            uint64_t buttons = 0, hat = 0;
            if (!detail::parse_unsigned(words[2], 0xFFFFFFFFull, buttons)) return fail("bad joystick buttons");
            if (!detail::parse_unsigned(words[3], 15, hat)) return fail("a hat is 0 to 15");
            if (!detail::parse_axis(words[4], e.axis_x) || !detail::parse_axis(words[5], e.axis_y))
                return fail("axes are -1 to 1");
            e.joystick = true;
            e.buttons = uint32_t(buttons);
            e.hat = uint8_t(hat);
        } else {
            return fail("unknown event kind");
        }
        events.push_back(e);
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const input_event_t& a, const input_event_t& b) { return a.ms < b.ms; });
    return true;
}

} // namespace win_run
