// Runs the built program in a folder of the test's own, with TZ=UTC and the
// player's folders redirected below that folder, and collects what it wrote
// and its exit code.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

struct program_run_t {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// A shell word for any text.
inline std::string shell_word(const std::string& text) {
    std::string word = "'";
    for (char c : text) {
        if (c == '\'')
            word += "'\\''";
        else
            word += c;
    }
    return word + "'";
}

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh folder per test below $BRANOX_TEST_TMP (per process: mkdtemp), with
// "home" as the player's home; removed afterwards.
class ProgramFolder : public ::testing::Test {
protected:
    void SetUp() override {
        const char* base_env = std::getenv("BRANOX_TEST_TMP");
        std::filesystem::path base =
            base_env && *base_env ? std::filesystem::path(base_env) : std::filesystem::temp_directory_path();
        std::filesystem::create_directories(base);
        std::string templ = (base / ("cli-" + std::to_string(::getpid()) + "-XXXXXX")).string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir = templ;
        home = dir / "home";
        std::filesystem::create_directories(home);
        work = dir / "work";
        std::filesystem::create_directories(work);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Runs `program` with the arguments in `cwd` (default: work).
    program_run_t run_program(const std::string& program, const std::vector<std::string>& args,
                              std::filesystem::path cwd = {}) {
        if (cwd.empty()) cwd = work;
        const std::filesystem::path out = dir / "stdout.txt", err = dir / "stderr.txt";
        std::string command = "cd " + shell_word(cwd.string()) + " && env TZ=UTC MTOOLS_SKIP_CHECK=1 HOME=" +
                              shell_word(home.string()) + " XDG_CONFIG_HOME=" +
                              shell_word((home / "config").string()) + " XDG_DATA_HOME=" +
                              shell_word((home / "data").string()) + " " + shell_word(program);
        for (const auto& a : args) command += " " + shell_word(a);
        command += " >" + shell_word(out.string()) + " 2>" + shell_word(err.string());
        program_run_t result;
        const int status = std::system(command.c_str());
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = read_text(out);
        result.err = read_text(err);
        return result;
    }

    std::filesystem::path dir, home, work;
};

// The lines of a text (without their '\n'); a last line without one counts.
inline std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}
