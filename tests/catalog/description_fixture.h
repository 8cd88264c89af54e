// Helpers shared by the game description tests: a minimal valid body to build
// descriptions around, and the parse outcome as text.
#pragma once

#include <string>

#include "catalog/game_description.h"
#include "qel/text_scanner.h"

namespace catalog_test {

// Everything a description needs besides its variants.
inline const std::string base_keys = R"("osenv": "dos", "rootpath": "C:\\G", "launch": "G.EXE")";

// One plain variant.
inline const std::string one_variant =
    R"("variants": [{"name": "V", "id": "v", "anchorfiles": ["G.EXE"],
                     "files": [{"name": "G.EXE", "size": 10, "crc": "1234abcd"}]}])";

// A complete description: the given members, then the base keys and, unless
// `variants` is false, one variant.
inline std::string describe(const std::string& members, bool variants = true) {
    std::string text = "{" + members;
    if (!members.empty()) text += ",\n";
    text += base_keys;
    if (variants) text += ",\n" + one_variant;
    return text + "}";
}

// The error message of parsing the text, or "ok".
inline std::string parse_outcome(const std::string& text) {
    try {
        game_description_t description(text);
        return "ok";
    } catch (const qel::parse_error_t& e) {
        return e.what();
    }
}

} // namespace catalog_test
