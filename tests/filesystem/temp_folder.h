// A fresh host folder per test (under BRANOX_TEST_TMP, else the system's
// temporary folder), removed afterwards, with helpers to put files in it and
// read them back with the standard library alone.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "qel/file.h"

namespace fs = std::filesystem;

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base_env = std::getenv("BRANOX_TEST_TMP");
        fs::path base = base_env && *base_env ? fs::path(base_env) : fs::temp_directory_path();
        fs::create_directories(base);
        std::string templ = (base / "fs-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir = templ;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // A subfolder of the test's folder, created.
    fs::path folder(const std::string& name) const {
        fs::path p = dir / name;
        fs::create_directories(p);
        return p;
    }

    static void write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }

    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path dir;
};

// Reads a whole guest file object from its current position.
inline std::string read_all(qel::file_interface_t& file) {
    std::string text;
    char buffer[4096];
    for (;;) {
        uint32_t got = file.read(buffer, sizeof buffer);
        if (!got) break;
        text.append(buffer, got);
    }
    return text;
}

inline bool write_text(qel::file_interface_t& file, const std::string& text) {
    return file.write(text.data(), uint32_t(text.size())) == text.size();
}
