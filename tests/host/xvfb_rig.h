// An X display of its own for a test: Xvfb (Debian's xvfb) on the first
// free display number, which it reports through a pipe.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/outside_references.h"

namespace host_test {

constexpr const char* xvfb_program = "/usr/bin/Xvfb";

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRANOX_X11_UNDER_ASAN 1
#endif
#endif

#ifdef BRANOX_X11_UNDER_ASAN
// SDL's X11 driver loads the system's GL and D-Bus libraries, which keep
// allocations past SDL_Quit, some in libraries already unloaded, beyond any
// suppression. A process that talks to an X display therefore ends without
// the leak check, it and the programs it starts; the address and undefined
// behaviour checks stay on.
inline std::atomic<bool> x_display_used{false};
inline void leave_x_display_leaks_unchecked() {
    x_display_used = true;
    const char* given = std::getenv("ASAN_OPTIONS");
    std::string options = given != nullptr ? given : "";
    if (!options.empty()) options += ':';
    setenv("ASAN_OPTIONS", (options + "detect_leaks=0").c_str(), 1);
}
#else
inline void leave_x_display_leaks_unchecked() {}
#endif

class xvfb_t {
public:
    // `framebuffer_folder`, when given, is where the server keeps its screen
    // as a file (an XWD image it maps into memory), which screen() reads: a
    // test sees there what the program drew.
    bool start(const std::string& framebuffer_folder = {}) {
        leave_x_display_leaks_unchecked();
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid = fork();
        if (pid == 0) {
            // The server goes with the test process, however that ends: an
            // orphan would keep the test's output pipe open.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            if (framebuffer_folder.empty())
                execl(xvfb_program, xvfb_program, "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                      "1024x768x24", static_cast<char*>(nullptr));
            else
                execl(xvfb_program, xvfb_program, "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                      "1024x768x24", "-fbdir", framebuffer_folder.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            return false;
        }
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return false;
        display = ":" + number;
        if (!framebuffer_folder.empty()) screen_file = framebuffer_folder + "/Xvfb_screen0";
        return true;
    }
    // The whole screen file as it is now (its header, then the pixels, the
    // software pointer drawn among them); empty without a framebuffer folder.
    std::string screen() const {
        if (screen_file.empty()) return {};
        std::ifstream in(screen_file, std::ios::binary | std::ios::ate);
        std::string bytes(size_t(std::max<std::streamoff>(in.tellg(), 0)), '\0');
        in.seekg(0);
        in.read(bytes.data(), std::streamsize(bytes.size()));
        bytes.resize(size_t(std::max<std::streamsize>(in.gcount(), 0)));
        return bytes;
    }
    ~xvfb_t() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    pid_t pid = -1;
    std::string display;
    std::string screen_file;
};

// Why a test cannot have its own X display here; empty when it can.
inline std::string x_display_unavailable() {
    if (access(xvfb_program, X_OK) != 0) return "Xvfb is not installed (Debian package xvfb)";
    return {};
}

} // namespace host_test

#ifdef BRANOX_X11_UNDER_ASAN
// Asked by the leak checker at the end of the process.
extern "C" __attribute__((used)) inline int __lsan_is_turned_off() {
    return host_test::x_display_used ? 1 : 0;
}
#endif

// Ends a test that cannot have its own X display: a missing Xvfb, as
// tests/outside_references.h says.
#define BRANOX_NEED_X_DISPLAY()                                                                              \
    do {                                                                                                     \
        if (const std::string why = host_test::x_display_unavailable(); !why.empty())                        \
            BRANOX_MISSING_REFERENCE(why);                                                                   \
    } while (0)
