// The program itself reports a crash: its handler is installed before
// anything else runs. The program is held while it writes a long folder
// listing into a small pipe that nobody reads, then sent a segmentation
// fault.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

TEST(BranoxCrash, AFaultInTheProgramIsReportedAndEndsItWithCodeOne) {
    const char* scratch = std::getenv("BRANOX_TEST_TMP");
    fs::path base = scratch != nullptr && *scratch != 0 ? scratch : fs::temp_directory_path();
    fs::create_directories(base);
    std::string pattern = (base / "crash-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    // Far more listing than the pipe holds.
    const fs::path tree = folder / "tree";
    fs::create_directories(tree);
    for (int i = 0; i < 400; ++i) std::ofstream(tree / ("FILE" + std::to_string(i) + ".DAT")) << i;

    int out_pipe[2], error_pipe[2];
    ASSERT_EQ(pipe(out_pipe), 0);
    ASSERT_EQ(pipe(error_pipe), 0);
    const int capacity = fcntl(out_pipe[1], F_SETPIPE_SZ, 4096);
    ASSERT_GT(capacity, 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(out_pipe[0]);
        close(error_pipe[0]);
        dup2(out_pipe[1], STDOUT_FILENO);
        dup2(error_pipe[1], STDERR_FILENO);
        setenv("HOME", folder.c_str(), 1);
        execl(BRANOX_PROGRAM, "branox", "-noconfig", "-dir", tree.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out_pipe[1]);
    close(error_pipe[1]);
    // A full pipe means the program is past its start and waits to write.
    bool ended_early = false;
    for (;;) {
        int queued = 0;
        ioctl(out_pipe[0], FIONREAD, &queued);
        if (queued >= capacity) break;
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            ended_early = true;
            break;
        }
        std::this_thread::yield();
    }
    ASSERT_FALSE(ended_early) << "the program ended before it filled the pipe";
    ASSERT_EQ(kill(pid, SIGSEGV), 0);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(error_pipe[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    close(error_pipe[0]);
    close(out_pipe[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 1) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("^Unhandled access violation at PC=[0-9a-f]{16} "
                                                   "address=[0-9a-f]{16} \\((read|write)\\)\nRAX=[0-9a-f]{16} ")))
        << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("\n[ 0-9][0-9]: [0-9a-f]{16} branox\\+0x[0-9a-f]+\n"))) << text;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

} // namespace
