// Reading files of the source tree (the program's pictures, the golden
// pictures) in the frontend tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The bytes of a file below the source tree; empty when it is missing.
inline std::vector<uint8_t> read_source_file(const std::string& relative) {
    std::ifstream in(std::string(BRANOX_SOURCE_DIR) + "/" + relative, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A picture of resources/ui/png named by the last component of a guest path.
inline std::vector<uint8_t> read_ui_picture(const std::string& guest_path) {
    return read_source_file("resources/ui/png/" + guest_path.substr(guest_path.rfind('\\') + 1));
}
