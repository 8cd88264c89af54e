// win-run's --input script reader on any text: it either reads events or
// names a line, never reads past the text, and the events it reads are
// sorted by time and within their ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/win-run/input_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<win_run::input_event_t> events;
    std::string error;
    if (!win_run::parse_input_script(text, events, error)) {
        if (error.rfind("line ", 0) != 0) std::abort();
        return 0;
    }
    for (std::size_t i = 0; i < events.size(); ++i) {
        const win_run::input_event_t& e = events[i];
        if (i > 0 && events[i - 1].ms > e.ms) std::abort();
        if (e.ms > 0xFFFFFFFFull) std::abort();
        if (e.key) {
            if (e.vk == 0) std::abort();
        } else if (e.joystick) {
            // Any 32 buttons; a hat of 0 to 15; axes within -1 and 1.
            if (e.hat > 15 || !(e.axis_x >= -1.0f && e.axis_x <= 1.0f) || !(e.axis_y >= -1.0f && e.axis_y <= 1.0f))
                std::abort();
        } else if (e.x > 0xFFFF || e.y > 0xFFFF || e.buttons > 7) {
            std::abort();
        }
    }
    return 0;
}
