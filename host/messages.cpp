/*
 * Keeps the three message lines and the message box queue, each behind its own mutex. show writes
 * a line and marks it changed. expire clears lines whose expiry has passed and reports whether
 * anything changed. post queues boxes, and take hands them out oldest first.
 */
#include "host/messages.h"

#include <cstring>

namespace host {

void message_lines_t::show(int line, uint64_t duration, const icon_list_t* icons, const char* text, uint64_t counter,
                           uint64_t frequency) {
    std::lock_guard lock(mutex);
    message_line_t& l = lines[index_of(line)];
    if (text != nullptr) {
        // Changed is judged before the line is overwritten, so the same text on a visible line
        // only refreshes its expiry and icons.
        l.changed = l.text != text || !l.visible;
        // A zero duration becomes 3600 seconds' worth of ticks at the given frequency.
        if (duration == 0) duration = 3600 * frequency;
        l.expiry = duration + counter;
        l.icons = icons != nullptr ? *icons : icon_list_t{};
        l.text = text;
        l.visible = true;
    } else {
        l.changed = l.visible;
        l.icons.clear();
        l.text.clear();
        l.visible = false;
        l.expiry = 0;
    }
}

bool message_lines_t::expire(uint64_t counter) {
    std::lock_guard lock(mutex);
    bool any = false;
    for (message_line_t& l : lines) {
        if (l.expiry != 0 && counter >= l.expiry) {
            l.changed = l.changed || l.visible;
            l.icons.clear();
            l.text.clear();
            l.visible = false;
            l.expiry = 0;
        }
        any = any || l.changed;
        // Every flag is reset here, so each change is reported by one call only.
        l.changed = false;
    }
    return any;
}

message_line_t message_lines_t::line(int index) const {
    std::lock_guard lock(mutex);
    return lines[index];
}

message_box_button_t make_message_box_button(const char* label) {
    message_box_button_t button;
    if (label == nullptr || *label == 0) return button;
    // The whole first character, however many UTF-8 bytes it takes.
    size_t first = 1;
    while (label[first] != 0 && (uint8_t(label[first]) & 0xC0) == 0x80) ++first;
    button.label = "*_";
    button.label.append(label, first);
    button.label += "_*";
    button.label += label + first;
    uint8_t c = uint8_t(label[0]);
    // For "Yes" the label is "*_Y_*es" and the key is 0x59 + 0x20, 'y'; a lead byte of 0x80 or
    // more gives 0.
    button.hot_key = c >= 'A' && c <= 'Z' ? c + 0x20 : c < 0x80 ? c : 0;
    return button;
}

void message_box_queue_t::post(const char* title, const char* text, const char* label0, const char* label1,
                               const char* label2, completion_t completion) {
    message_box_t next;
    next.title = title != nullptr ? title : "";
    next.text = text != nullptr ? text : "";
    const char* labels[3] = {label0, label1, label2};
    for (int i = 0; i < 3; ++i)
        if (labels[i] != nullptr) next.buttons[i] = make_message_box_button(labels[i]);
    // The box is built before locking, so the mutex covers only the push.
    std::lock_guard lock(mutex);
    waiting.push_back({std::move(next), std::move(completion)});
}

bool message_box_queue_t::take(message_box_t& taken, completion_t& taken_completion) {
    std::lock_guard lock(mutex);
    if (waiting.empty()) return false;
    taken = std::move(waiting.front().box);
    taken_completion = std::move(waiting.front().completion);
    waiting.pop_front();
    return true;
}

bool message_box_queue_t::pending() const {
    std::lock_guard lock(mutex);
    return !waiting.empty();
}

} // namespace host
