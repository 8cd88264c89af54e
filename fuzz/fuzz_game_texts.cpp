// libFuzzer target for the small texts of a game description that the
// machine reads itself: idle-loop match texts, "relmouse" values, launch text
// and the UTF-8 text of a Windows command line. The first byte picks the
// reader; the rest is the text. Each either gives a result or throws its own
// exception. A compiled pattern keeps its tables consistent: a byte under
// each mask bit only, a zero word at the end, offsets within the length.
// Seeds in fuzz/corpus/game_texts/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "machine/idle_patches.h"
#include "machine/launch.h"
#include "machine/mouse.h"
#include "qel/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const qel::string_t text(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        switch (data[0] & 3) {
        case 0: {
            const idle_pattern_t p({text, idle_match_t::patchoffs_not_given, false});
            if (p.bytes.size() != p.masks.size() || p.bytes.empty()) std::abort();
            if (p.bytes.back() != 0 || p.masks.back() != 0) std::abort();
            if (p.bytes.size() < (p.length + 3) / 4 + 1) std::abort();
            for (size_t i = 0; i < p.bytes.size(); ++i)
                if (p.bytes[i] & ~p.masks[i]) std::abort();
            for (uint32_t o : p.offsets)
                if (o > p.length) std::abort();
            break;
        }
        case 1: {
            mouse_t::coordinate_t x, y;
            if (mouse_t::parse_relmouse(text, x, y) && x.size && x.size != 2 && x.size != 4) std::abort();
            break;
        }
        case 2: {
            for (const qel::string_t& token : split_launch_text(text))
                if (!token.empty() && (token.front() == '"' || token.back() == '"')) std::abort();
            break;
        }
        default: {
            const std::u16string wide = wstring_from_utf8(text.c_str());
            // A code unit never comes from more than one byte of text.
            if (wide.size() > text.size()) std::abort();
            break;
        }
        }
    } catch (const qel::string_exception_t&) {
    }
    return 0;
}
