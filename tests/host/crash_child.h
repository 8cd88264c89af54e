// Runs a body in a forked child and collects what a crash there leaves:
// the exit code and everything written to standard error.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace host_test {

struct child_result_t {
    int exit_code = -1; // -1: ended by a signal
    std::string error_text;
};

// The body runs in the child with standard error on a pipe; returning from
// it exits with code 0.
inline child_result_t run_in_child(const std::function<void()>& body) {
    child_result_t result;
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return result;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_ends[0]);
        dup2(pipe_ends[1], STDERR_FILENO);
        close(pipe_ends[1]);
        body();
        _exit(0);
    }
    close(pipe_ends[1]);
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(pipe_ends[0], buffer, sizeof buffer);
        if (n <= 0) break;
        result.error_text.append(buffer, size_t(n));
    }
    close(pipe_ends[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

// Where the program file is mapped first, from /proc/self/maps: the base
// that module offsets count from.
inline uint64_t program_base() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return 0;
    path[n] = 0;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    uint64_t lowest = 0;
    while (std::getline(maps, line)) {
        if (!line.ends_with(std::string(" ") + path)) continue;
        const uint64_t start = std::stoull(line.substr(0, line.find('-')), nullptr, 16);
        if (lowest == 0 || start < lowest) lowest = start;
    }
    return lowest;
}

inline std::string program_file_name() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    const std::string p(path, size_t(n));
    return p.substr(p.rfind('/') + 1);
}

} // namespace host_test
