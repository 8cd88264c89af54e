// Fixtures of the multimedia tests, made at test time: MIDI files from CSV
// text by csvmidi (midicsv), sound files and CD audio by sox, a data track by
// genisoimage; and a way to put bytes on the rig's drives.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "filesystem/collection.h"

namespace mm_test {

// A fresh host folder for one test's files.
inline std::filesystem::path scratch_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "branox-mm-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

inline bool shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::vector<uint8_t> read_host_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_host_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A Standard MIDI File made by csvmidi from its CSV form.
inline std::vector<uint8_t> midi_from_csv(const std::string& csv) {
    const std::filesystem::path folder = scratch_folder();
    write_host_file(folder / "song.csv", csv);
    const bool made =
        shell("csvmidi '" + (folder / "song.csv").string() + "' '" + (folder / "song.mid").string() + "'");
    std::vector<uint8_t> bytes = made ? read_host_file(folder / "song.mid") : std::vector<uint8_t>();
    std::filesystem::remove_all(folder);
    return bytes;
}

inline void put_guest_file(filesystem_collection_t& drives, const char* path,
                           const std::vector<uint8_t>& bytes) {
    auto file = drives.open(path, open_create);
    ASSERT_TRUE(file) << path;
    ASSERT_EQ(file->write(bytes.data(), uint32_t(bytes.size())), bytes.size());
}

} // namespace mm_test
