// The two ways the host tells the player something over the game picture:
// three message lines (top, middle, bottom) that expire by themselves, and
// a modal message box queued for the UI thread.
//
// Both are fed from any thread. Each keeps its own mutex and takes no other
// lock, so the emulation thread can post while the UI thread holds the host
// mutex. The overlay elements that draw them are built from what is kept
// here when the UI thread rebuilds the overlay.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "qel/bitmap.h"
#include "qel/string.h"

namespace host {

using icon_list_t = std::vector<const qel::direct_bitmap_t*>;

struct message_line_t {
    qel::string_t text;
    icon_list_t icons;   // inline images in the text, not owned
    uint64_t expiry = 0; // performance-counter value; 0 = empty line
    bool visible = false;
    bool changed = false; // the overlay must be rebuilt
};

class message_lines_t {
public:
    static constexpr int count = 3;

    // line < 0 is the top line, 0 the middle, > 0 the bottom one.
    static int index_of(int line) { return line < 0 ? 0 : line == 0 ? 1 : 2; }

    // Shows `text` for `duration` ticks (0: an hour) from `counter`,
    // replacing what the line held; a null text clears the line. A line
    // counts as changed only when what it shows differs.
    void show(int line, uint64_t duration, const icon_list_t* icons, const char* text, uint64_t counter,
              uint64_t frequency);
    // The UI tick: clears every line whose expiry has passed; true when any
    // line changed since the last call (the changed flags are then cleared).
    bool expire(uint64_t counter);
    // A copy of line 0 (top), 1 (middle) or 2 (bottom).
    message_line_t line(int index) const;

private:
    mutable std::mutex mutex;
    message_line_t lines[count];
};

struct message_box_button_t {
    qel::string_t label; // with the first letter marked as the hot key
    int hot_key = 0;     // SDL key code
};

struct message_box_t {
    qel::string_t title;
    qel::string_t text;
    // Button i carries label i; an absent label leaves its button hidden, so
    // the index the completion receives is the label's own position.
    std::optional<message_box_button_t> buttons[3];
};

// A button's label with its first character underlined ("*_" ... "_*") and
// that character's key: upper-case letters give their lower-case key code,
// other ASCII characters their own. An empty label, or one that begins with
// a character beyond ASCII, has no hot key.
message_box_button_t make_message_box_button(const char* label);

class message_box_queue_t {
public:
    using completion_t = std::function<void(int button)>;

    // Any thread. Boxes wait in the order they were posted: a second box
    // posted before the UI thread took the first never drops the first (nor
    // its completion, which a caller may be waiting on). Labels may be null.
    void post(const char* title, const char* text, const char* label0, const char* label1, const char* label2,
              completion_t completion);
    // UI thread: takes the oldest pending box and its completion; false when
    // none.
    bool take(message_box_t& box, completion_t& completion);
    bool pending() const;

private:
    struct entry_t {
        message_box_t box;
        completion_t completion;
    };
    mutable std::mutex mutex;
    std::deque<entry_t> waiting;
};

} // namespace host
