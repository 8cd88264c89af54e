// CreateProcessA/W and WinExec: the program search, the candidate test, the
// environment block and the wide-string routines on their own, then parent
// and child programs (tests/guest/win32/k8_parent.c, k8_child.c) through
// win-run. The child prints its command line, program path, current
// directory and environment; the expected lines are worked out by hand from
// the documented search (names grow a word a pass, ".exe" tried after each
// name, the new directory before the caller's).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "filesystem/collection.h"
#include "filesystem/diskpath.h"
#include "wide_text.h"
#include "win_run_rig.h"
#include "windows/kernel/process_creation.h"
#include "windows/kernel/wide_strings.h"

namespace {

using win_run_test::outcome_t;
using win_run_test::shell_quoted;
using win_run_test::WinRun;

using wide_text::narrow;
using wide_text::wide;

// --- The wide-string routines ---

TEST(K8WideStrings, SubstrSplitAndTrim) {
    struct substr_case_t {
        const char* source;
        int32_t start;
        int32_t count;
        const char* expected;
    };
    const substr_case_t substr_cases[] = {
        {"abcdef", -2, -1, "ef"}, {"abc", 5, 2, ""},    {"abcdef", 1, 3, "bcd"}, {"abcdef", -9, 2, "ab"},
        {"abcdef", 4, 10, "ef"},  {"abcdef", 0, 0, ""}, {"", 0, -1, ""},
    };
    for (const substr_case_t& c : substr_cases)
        EXPECT_EQ(narrow(windows::wstring_substr(wide(c.source), c.start, c.count)), c.expected)
            << c.source << " " << c.start << " " << c.count;

    struct split_case_t {
        const char* source;
        int32_t index;
        int32_t separator;
        const char* head;
        const char* tail;
    };
    const split_case_t split_cases[] = {
        {"ab cd", 2, 1, "ab", "cd"},  {"ab cd", -1, 1, "", "ab cd"}, {"ab cd", 9, 1, "ab cd", ""},
        {"ab cd", 5, 1, "ab cd", ""}, {"ab cd", 3, 0, "ab ", "cd"},  {"\"x y\" z", 5, 0, "\"x y\"", " z"},
    };
    for (const split_case_t& c : split_cases) {
        qel::wstring_t head, tail;
        windows::wstring_split_at(wide(c.source), c.index, head, tail, c.separator);
        EXPECT_EQ(narrow(head), c.head) << c.source << " at " << c.index;
        EXPECT_EQ(narrow(tail), c.tail) << c.source << " at " << c.index;
    }
    // The tail may be the source itself (the search splits its rest so).
    qel::wstring_t rest = wide("SETUP.EXE /S");
    qel::wstring_t token;
    windows::wstring_split_at(rest, 9, token, rest, 1);
    EXPECT_EQ(narrow(token), "SETUP.EXE");
    EXPECT_EQ(narrow(rest), "/S");

    struct trim_case_t {
        const char* text;
        const char16_t* set;
        const char* expected;
    };
    const trim_case_t trim_cases[] = {
        {" \t\r\nab ", u" \r\n\t", "ab "}, {"\"\"x\"", u"\"", "x\""}, {"ab", u" ", "ab"}, {"", u" ", ""},
        {"   ", u" ", ""},
    };
    for (const trim_case_t& c : trim_cases) {
        qel::wstring_t text = wide(c.text);
        EXPECT_EQ(&windows::wstring_trim_left(text, c.set), &text);
        EXPECT_EQ(narrow(text), c.expected) << c.text;
    }
}

// --- The program search on its own ---

struct search_case_t {
    const char* name;
    const char* application; // null: none
    const char* command_line;
    const char* new_directory; // null: none
    std::vector<std::string> programs;
    bool found;
    const char* path;
    const char* arguments;
    std::vector<std::string> tried;
};

TEST(K8ProgramSearch, CandidatesInOrder) {
    const search_case_t cases[] = {
        {"growing words", nullptr, "C:\\GAMES\\MY GAME\\SETUP.EXE /S", nullptr, {"C:\\GAMES\\MY GAME\\SETUP.EXE"},
         true, "C:\\GAMES\\MY GAME\\SETUP.EXE", "/S",
         {"C:\\GAMES\\MY", "C:\\GAMES\\MY.exe", "C:\\GAMES\\MY GAME\\SETUP.EXE"}},
        {"bare name", nullptr, "GAME", nullptr, {"C:\\DIR\\GAME.exe"}, true, "C:\\DIR\\GAME.exe", "",
         {"C:\\DIR\\GAME", "C:\\DIR\\GAME.exe"}},
        {"quoted", nullptr, " \"C:\\A B\\P.EXE\"  -x ", nullptr, {"C:\\A B\\P.EXE"}, true, "C:\\A B\\P.EXE", "-x",
         {"C:\\A B\\P.EXE"}},
        {"quoted grows", nullptr, "\"C:\\A\" B.EXE z", nullptr, {"C:\\A B.EXE"}, true, "C:\\A B.EXE", "z",
         {"C:\\A", "C:\\A.exe", "C:\\A B.EXE"}},
        {"unclosed quote", nullptr, "\"C:\\A B\\P.EXE -x", nullptr, {"C:\\A B\\P.EXE"}, false, "", "", {}},
        {"application name", "C:\\X.EXE", "X.EXE -a", nullptr, {"C:\\X.EXE"}, true, "C:\\X.EXE", "X.EXE -a",
         {"C:\\X.EXE"}},
        {"application not found", "Y", "Y -a", nullptr, {}, false, "", "", {"C:\\DIR\\Y", "C:\\DIR\\Y.exe"}},
        {"new directory first", nullptr, "RUN", "D:\\SUB", {}, false, "", "",
         {"D:\\SUB\\RUN", "D:\\SUB\\RUN.exe", "C:\\DIR\\RUN", "C:\\DIR\\RUN.exe"}},
        {"found in the caller's folder", nullptr, "RUN x", "D:\\SUB", {"C:\\DIR\\RUN.exe"}, true,
         "C:\\DIR\\RUN.exe", "x", {"D:\\SUB\\RUN", "D:\\SUB\\RUN.exe", "C:\\DIR\\RUN", "C:\\DIR\\RUN.exe"}},
        {"empty command line", nullptr, "", nullptr, {}, false, "", "", {"C:\\DIR\\", "C:\\DIR\\.exe"}},
    };
    const qel::string_t caller = "C:\\DIR";
    for (const search_case_t& c : cases) {
        std::vector<std::string> tried;
        const windows::program_test_t accept = [&](const vpath_t& path) {
            tried.push_back(path);
            for (const std::string& program : c.programs)
                if (program == std::string(path)) return true;
            return false;
        };
        const qel::wstring_t application = c.application ? wide(c.application) : qel::wstring_t();
        const qel::string_t new_directory = c.new_directory ? c.new_directory : "";
        const windows::program_search_t result =
            windows::search_program(c.application ? &application : nullptr, wide(c.command_line),
                                    c.new_directory ? &new_directory : nullptr, caller, accept);
        EXPECT_EQ(result.found, c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(std::string(result.path), c.path) << c.name;
            EXPECT_EQ(narrow(result.arguments), c.arguments) << c.name;
        }
        EXPECT_EQ(tried, c.tried) << c.name;
    }
}

TEST(K8ProgramSearch, EnvironmentBlock) {
    struct block_case_t {
        std::vector<const char*> strings;
        std::vector<std::pair<std::string, std::string>> expected;
    };
    const block_case_t cases[] = {
        {{"A=1", "a=2", "NOEQUALS"}, {{"A", "2"}}},
        {{"=C:=C:\\", "B=x=y", "EMPTY="}, {{"", "C:=C:\\"}, {"B", "x=y"}, {"EMPTY", ""}}},
        {{}, {}},
    };
    for (const block_case_t& c : cases) {
        std::vector<qel::wstring_t> strings;
        for (const char* s : c.strings) strings.push_back(wide(s));
        const std::map<qel::string_t, qel::string_t> got = windows::environment_from_block(strings);
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const auto& [name, value] : got) pairs.emplace_back(name, value);
        EXPECT_EQ(pairs, c.expected);
    }
}

// The candidate test on a real mount table: a folder, short and DOS files
// are refused (the search goes on past them), NE/PE programs accepted.
TEST(K8ProgramSearch, CandidateTest) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("k8-candidates." + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "FOLDER");
    auto write = [&](const char* name, std::string bytes) {
        std::ofstream(root / name, std::ios::binary) << bytes;
    };
    std::string dos(128, '\0');
    dos[0] = 'M', dos[1] = 'Z', dos[24] = 0x1C;
    std::string pe(256, '\0');
    pe[0] = 'M', pe[1] = 'Z', pe[60] = char(0x80);
    pe[0x80] = 'P', pe[0x81] = 'E';
    std::string ne(256, '\0');
    ne[0] = 'M', ne[1] = 'Z', ne[24] = 0x40, ne[60] = char(0x80);
    ne[0x80] = 'N', ne[0x81] = 'E';
    write("DOS.EXE", dos);
    write("SHORT.EXE", "MZ\x01\x02");
    write("ONE.EXE", "M");
    write("EMPTY.EXE", "");
    write("PE.EXE", pe);
    write("NE.EXE", ne);
    {
        const auto mounts = filesystem_collection_t::create();
        mounts->mount("C:\\", std::make_unique<filesystem_diskpath_t>(root), 0);
        const std::pair<const char*, bool> cases[] = {
            {"C:\\FOLDER", false}, {"C:\\DOS.EXE", false}, {"C:\\SHORT.EXE", false}, {"C:\\ONE.EXE", false},
            {"C:\\EMPTY.EXE", false}, {"C:\\NONE.EXE", false}, {"C:\\PE.EXE", true}, {"C:\\NE.EXE", true},
        };
        for (const auto& [path, accepted] : cases)
            EXPECT_EQ(windows::is_program_file(mounts.get(), vpath_t(path)), accepted) << path;
        EXPECT_FALSE(windows::is_program_file(nullptr, vpath_t("C:\\PE.EXE")));
    }
    std::error_code error;
    std::filesystem::remove_all(root, error);
}

// --- Parent and child through win-run ---

std::vector<std::string> lines_of(const std::string& text, bool child) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const bool from_child = line.rfind("child ", 0) == 0;
        if (from_child == child) lines.push_back(line);
    }
    return lines;
}

// The child's lines without its environment line.
std::vector<std::string> child_lines(const std::string& text) {
    std::vector<std::string> lines;
    for (const std::string& line : lines_of(text, true))
        if (line.rfind("child env[", 0) != 0) lines.push_back(line);
    return lines;
}

std::vector<std::string> environment_lines(const std::string& text) {
    std::vector<std::string> lines;
    for (const std::string& line : lines_of(text, true))
        if (line.rfind("child env[", 0) == 0) lines.push_back(line);
    return lines;
}

class K8Processes : public WinRun {
protected:
    void SetUp() override {
        WinRun::SetUp();
        drive_d = dir + ".d";
        std::filesystem::create_directories(drive_d + "/SUB");
        put("k8_parent", "PARENT.EXE");
        put("k8_child", "CHILD.EXE");
        put("k8_child", "GAMES/MY GAME/SETUP.EXE");
        std::filesystem::create_directories(dir + "/GAMES/MY");
        put("k8_child", "DIR/GAME.EXE");
        std::filesystem::create_directories(dir + "/DIR/GAME");
        put("k8_child", "X.EXE");
        put("k8_child", "RUN.EXE");
        put("k8_child", "ONLYC.EXE");
        std::filesystem::copy_file(std::string(BRANOX_WIN32_GUESTS) + "/k8_child.exe", drive_d + "/SUB/RUN.EXE");
        // A DOS program (MZ, relocations at 1Ch, no new header) and an MZ
        // file too short for any header field.
        std::string dos(128, '\0');
        dos[0] = 'M', dos[1] = 'Z', dos[24] = 0x1C;
        std::ofstream(dir + "/DOSPROG.EXE", std::ios::binary) << dos;
        std::ofstream(dir + "/SHORT.EXE", std::ios::binary) << "MZ\x01\x02\x03\x04\x05\x06";
    }
    void TearDown() override {
        std::error_code error;
        std::filesystem::remove_all(drive_d, error);
        WinRun::TearDown();
    }
    outcome_t parent(const std::string& which) {
        return run("--limit 20 --mount D: " + shell_quoted(drive_d) + " " + shell_quoted(dir) + " PARENT.EXE " +
                   which);
    }

    std::string drive_d;
};

using lines_t = std::vector<std::string>;

// The parent's wait on the child's thread handle ends when the child ends
// (WAIT_OBJECT_0), and both of the parent's handles stay open until it
// closes them.
const std::string joined = "joined 0 1 1";

TEST_F(K8Processes, SecondPassFindsAPathWithASpace) {
    const outcome_t o = parent("search");
    ASSERT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(lines_of(o.out, false), (lines_t{"search 1 1234", "ids 1 1 1", joined})) << o.out;
    EXPECT_EQ(child_lines(o.out), (lines_t{"child cmd[\"C:\\GAMES\\MY GAME\\SETUP.EXE\" /S]",
                                           "child path[C:\\GAMES\\MY GAME\\SETUP.EXE]", "child cwd[C:\\]"}))
        << o.out;
}

TEST_F(K8Processes, BareNameGetsExeInTheCallersFolder) {
    const outcome_t o = parent("bare");
    ASSERT_EQ(o.exit_code, 0) << o.err;
    // C:\DIR\GAME is a folder: passed over, then GAME.exe beside it.
    EXPECT_EQ(lines_of(o.out, false), (lines_t{"cd 1 1234", "bare 1 1234", "ids 1 1 1", joined})) << o.out;
    EXPECT_EQ(child_lines(o.out),
              (lines_t{"child cmd[C:\\DIR\\GAME.exe ]", "child path[C:\\DIR\\GAME.exe]", "child cwd[C:\\DIR]"}))
        << o.out;
}

TEST_F(K8Processes, QuotedNameAndMissingClosingQuote) {
    const outcome_t o = parent("quoted");
    ASSERT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(lines_of(o.out, false), (lines_t{"quoted 1 1234", "ids 1 1 1", joined, "unclosed 0 2"}))
        << o.out;
    EXPECT_EQ(child_lines(o.out), (lines_t{"child cmd[\"C:\\GAMES\\MY GAME\\SETUP.EXE\" -x]",
                                           "child path[C:\\GAMES\\MY GAME\\SETUP.EXE]", "child cwd[C:\\]"}))
        << o.out;
}

TEST_F(K8Processes, ApplicationNameKeepsTheWholeCommandLine) {
    const outcome_t o = parent("application");
    ASSERT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(lines_of(o.out, false),
              (lines_t{"application 1 1234", "ids 1 1 1", joined, "application-missing 0 2"}))
        << o.out;
    EXPECT_EQ(child_lines(o.out),
              (lines_t{"child cmd[C:\\X.EXE X.EXE -a]", "child path[C:\\X.EXE]", "child cwd[C:\\]"}))
        << o.out;
}

TEST_F(K8Processes, NewDirectoryIsSearchedFirst) {
    const outcome_t o = parent("directory");
    ASSERT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(lines_of(o.out, false),
              (lines_t{"directory 1 1234", "ids 1 1 1", joined, "caller 1 1234", "ids 1 1 1",
                       joined, "fallback 1 1234", "ids 1 1 1", joined}))
        << o.out;
    EXPECT_EQ(child_lines(o.out),
              (lines_t{"child cmd[D:\\SUB\\RUN.exe ]", "child path[D:\\SUB\\RUN.exe]", "child cwd[D:\\SUB]",
                       "child cmd[C:\\RUN.exe ]", "child path[C:\\RUN.exe]", "child cwd[C:\\]",
                       "child cmd[C:\\ONLYC.exe ]", "child path[C:\\ONLYC.exe]", "child cwd[D:\\SUB]"}))
        << o.out;
}

TEST_F(K8Processes, NonWindowsProgramsAreRefused) {
    const outcome_t o = parent("refused");
    // The short MZ file is passed over like any other non-program.
    ASSERT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(lines_of(o.out, false), (lines_t{"dos 0 2", "short 0 2", "empty 0 2", "missing 0 2"})) << o.out;
    EXPECT_TRUE(lines_of(o.out, true).empty()) << o.out;
}

TEST_F(K8Processes, EnvironmentBlockAndInheritance) {
    const outcome_t o = parent("environment");
    ASSERT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(lines_of(o.out, false), (lines_t{"environment 1 1234", "ids 1 1 1", joined, "inherited 1 1234",
                                               "ids 1 1 1", joined, "wide 1 1234"}))
        << o.out;
    const lines_t environments = environment_lines(o.out);
    ASSERT_EQ(environments.size(), 3u) << o.out;
    EXPECT_EQ(environments[0], "child env[A=2;]");
    // The caller's own variables (win-run's system set) when no block is given.
    EXPECT_NE(environments[1].find("COMSPEC=C:\\WINDOWS\\system32\\cmd.exe;"), std::string::npos) << environments[1];
    EXPECT_NE(environments[1].find("WINDIR=C:\\WINDOWS;"), std::string::npos) << environments[1];
    EXPECT_EQ(environments[2], "child env[W=1;]");
    EXPECT_EQ(child_lines(o.out)[6], "child cmd[C:\\CHILD.exe w]") << o.out;
}

TEST_F(K8Processes, NoProcessInformationAndNoWait) {
    const outcome_t o = parent("nowait");
    ASSERT_EQ(o.exit_code, 0) << o.err;
    const size_t started = o.out.find("nowait 1 ");
    const size_t goes_on = o.out.find("parent goes on\n");
    const size_t ends = o.out.find("child ends\n");
    ASSERT_NE(started, std::string::npos) << o.out;
    ASSERT_NE(ends, std::string::npos) << o.out;
    EXPECT_LT(started, goes_on) << o.out;
    // The child sleeps before it ends; the parent did not wait for it.
    EXPECT_LT(goes_on, ends) << o.out;
}

// The child creates a named event and ends with code 5 while the parent
// holds a handle of the event and of the child's process: both stay, as
// Windows keeps an object while a handle to it is open.
TEST_F(K8Processes, ObjectsOutliveTheProcessThatMadeThem) {
    const outcome_t o = parent("outlive");
    ASSERT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(lines_of(o.out, false), (lines_t{
                                "outlive 1 0",
                                // Found by name; GetExitCodeProcess succeeds with STILL_ACTIVE.
                                "running 1 1 259",
                                // WAIT_OBJECT_0 on the process, then its exit code.
                                "ended 0 1 5",
                                // Unsignalled (WAIT_TIMEOUT 258), SetEvent, signalled
                                // (manual reset), ResetEvent, unsignalled again.
                                "event 258 1 0 1 258",
                                // Its name opens it while a handle is open, and no
                                // more once the last one is closed.
                                "named 1 1 1 0 1 1",
                            }))
        << o.out;
}

TEST_F(K8Processes, StartupFlagsBeyondShowWindowStopTheMachine) {
    const outcome_t o = parent("stdhandles");
    EXPECT_EQ(o.exit_code, 125) << o.err;
    EXPECT_NE(o.err.find("Unknown flags in STARTUPINFO"), std::string::npos) << o.err;
    EXPECT_EQ(o.out.find("not reached"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("child cmd"), std::string::npos) << o.out;
}

TEST_F(K8Processes, WinExecWaitsForTheMessageLoopOrTheEnd) {
    const outcome_t o = parent("winexec");
    ASSERT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(lines_of(o.out, false), (lines_t{"winexec-loop 32 0", "winexec-end 32 0", "winexec-missing 0 2"}))
        << o.out;
    // First child: its loop starts, WinExec returns, then the child ends.
    const size_t loop = o.out.find("child loop\n");
    const size_t first_return = o.out.find("winexec-loop 32");
    const size_t first_end = o.out.find("child ends\n");
    ASSERT_NE(loop, std::string::npos) << o.out;
    EXPECT_LT(loop, first_return) << o.out;
    EXPECT_LT(first_return, first_end) << o.out;
    // Second child: never asks for a message; WinExec returns after its end.
    const size_t second_end = o.out.find("child ends\n", first_end + 1);
    const size_t second_return = o.out.find("winexec-end 32");
    ASSERT_NE(second_end, std::string::npos) << o.out;
    EXPECT_LT(second_end, second_return) << o.out;
}

} // namespace
