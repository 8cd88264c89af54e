// Helpers for tests over disk images and archives made at test time with
// Debian tools (dosfstools, mtools, zip): running a command, and reading and
// patching the made files byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Runs a shell command; its output is shown only when it fails.
inline ::testing::AssertionResult run_command(const std::string& command) {
    const std::string full = "(export MTOOLS_SKIP_CHECK=1; " + command + ") >/dev/null 2>&1";
    const int status = std::system(full.c_str());
    if (status == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "command failed (" << status << "): " << command;
}

// Text of the shell word for a path, in single quotes.
inline std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void put_u16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
    bytes.at(offset) = uint8_t(value);
    bytes.at(offset + 1) = uint8_t(value >> 8);
}

inline void put_u32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    put_u16(bytes, offset, uint16_t(value));
    put_u16(bytes, offset + 2, uint16_t(value >> 16));
}

inline uint16_t get_u16(const std::vector<uint8_t>& bytes, size_t offset) {
    return uint16_t(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

// Replaces every occurrence of `from` by `to` (same length); returns the count.
inline int replace_all_bytes(std::vector<uint8_t>& bytes, const std::string& from, const std::string& to) {
    int count = 0;
    for (size_t i = 0; i + from.size() <= bytes.size(); i++)
        if (std::equal(from.begin(), from.end(), bytes.begin() + std::ptrdiff_t(i))) {
            std::copy(to.begin(), to.end(), bytes.begin() + std::ptrdiff_t(i));
            count++;
        }
    return count;
}

// Deterministic bytes that differ from cluster to cluster.
inline std::string pattern_text(size_t size, unsigned seed) {
    std::string text(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : text) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 16);
    }
    return text;
}
