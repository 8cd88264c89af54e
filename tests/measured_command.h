// A shell command run as a child of the test, with what it wrote to standard
// output, its exit code and the largest resident set it reached: the figure
// the tests of the host's memory bounds compare. The peak comes from wait4,
// which reports the child and every process it waited for (a shell and the
// tool it started), in kilobytes.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace test_command {

struct measured_t {
    int exit_code = -1;
    std::string out;
    long peak_kb = 0;
};

inline measured_t run_measured(const std::string& command) {
    measured_t m;
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return m;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
        return m;
    }
    if (child == 0) {
        ::dup2(pipe_ends[1], 1);
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipe_ends[1]);
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipe_ends[0], buffer, sizeof buffer);
        if (n > 0) {
            m.out.append(buffer, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    ::close(pipe_ends[0]);
    int status = 0;
    rusage usage{};
    pid_t waited;
    do {
        waited = ::wait4(child, &status, 0, &usage);
    } while (waited < 0 && errno == EINTR);
    if (waited != child) return m;
    m.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m.peak_kb = usage.ru_maxrss;
    return m;
}

} // namespace test_command
