// win-run on a program in a folder of its own: the fixture that copies guest
// programs (built with MinGW at test time into BRANOX_WIN32_GUESTS) into a
// temporary folder, runs win-run on it and collects the exit code, standard
// output and standard error.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

namespace win_run_test {

struct outcome_t {
    int exit_code = -1;
    std::string out;
    std::string err;
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The "label=rest" lines of a guest's output, by label.
inline std::map<std::string, std::string> labelled_values(const std::string& out) {
    std::map<std::string, std::string> values;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

// Each expected label with its value; a missing label fails showing the
// whole output.
inline void expect_labelled_values(const outcome_t& o, const std::map<std::string, std::string>& expected) {
    const std::map<std::string, std::string> got = labelled_values(o.out);
    for (const auto& [label, value] : expected) {
        const auto found = got.find(label);
        if (found == got.end()) {
            ADD_FAILURE() << label << " missing\n" << o.out << o.err;
            continue;
        }
        EXPECT_EQ(found->second, value) << label;
    }
}

inline std::string shell_quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// "0000ABCD": how the guest programs print their values.
inline std::string hex(uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

class WinRun : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        dir = (std::filesystem::temp_directory_path() /
               ("win-run." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1))))
                  .string();
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        std::error_code error;
        std::filesystem::remove_all(dir, error);
    }

    // Copies the guest program `name`.exe into the folder as `as`.
    void put(const std::string& name, const std::string& as) {
        const std::filesystem::path target = std::filesystem::path(dir) / as;
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(std::string(BRANOX_WIN32_GUESTS) + "/" + name + ".exe", target,
                                   std::filesystem::copy_options::overwrite_existing);
    }

    // win-run with `arguments` (already quoted for the shell). With a
    // deadline in seconds, a win-run still running then is killed, which
    // gives the exit code -1 (no exit status).
    outcome_t run(const std::string& arguments, unsigned deadline = 0) {
        outcome_t o;
#ifdef WIN_RUN
        const std::string err_file = dir + ".err";
        const std::string killer = deadline ? "exec timeout -s KILL " + std::to_string(deadline) + " " : "";
        const std::string command =
            killer + std::string(WIN_RUN) + " " + arguments + " 2>" + shell_quoted(err_file);
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return o;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            o.out.append(buffer, n);
        const int status = ::pclose(pipe);
        o.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // timeout reports a child it killed as 128 + SIGKILL.
        if (deadline && o.exit_code == 128 + SIGKILL) o.exit_code = -1;
        o.err = read_file(err_file);
        std::remove(err_file.c_str());
#else
        ADD_FAILURE() << "win-run was not built";
#endif
        return o;
    }
    outcome_t run_program(const std::string& program, const std::string& arguments = "") {
        return run("--limit 10 " + shell_quoted(dir) + " " + shell_quoted(program) +
                   (arguments.empty() ? "" : " " + arguments));
    }

    std::string dir;
};

} // namespace win_run_test
