// Window message names for traces: every named number carries the name that
// MinGW's winuser.h and mmsystem.h give the same value (compiled at test time
// with the MinGW cross compiler to assembly, whose data lines show each
// constant's value), and every other number is named by its range.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "tests/outside_references.h"
#include "windows/user/message_names.h"

namespace {

using windows::message_name;

// Each number maps to exactly its header name, across every family the names use, from WM_NULL at
// 0 up to the multimedia numbers near 3B9h to 3D7h.
TEST(UserMessageNames, PlainCases) {
    struct case_t {
        uint32_t message;
        const char* name;
    };
    const case_t cases[] = {
        {0x0000, "WM_NULL"},
        {0x000F, "WM_PAINT"},
        {0x0010, "WM_CLOSE"},
        {0x0012, "WM_QUIT"},
        {0x0111, "WM_COMMAND"},
        {0x0113, "WM_TIMER"},
        {0x020A, "WM_MOUSEWHEEL"},
        {0x00B0, "EM_GETSEL"},
        {0x0180, "LB_ADDSTRING"},
        {0x0143, "CB_ADDSTRING"},
        {0x00F5, "BM_CLICK"},
        {0x00E0, "SBM_SETPOS"},
        {0x0170, "STM_SETICON"},
        {0x01E1, "MN_GETHMENU"},
        {0x03B9, "MM_MCINOTIFY"},
        {0x03D7, "MM_STREAM_ERROR"},
        {0x033F, "WM_GETTITLEBARINFOEX"},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(std::string(message_name(c.message)), c.name) << c.message;
}

// A number without a name prints as its range, a colon, the value in uppercase hex without leading
// zeros, then h. WM_AFX covers 360h to 37Fh and WM_USER 400h to 7FFFh. WM_APP covers everything
// from 8000h up, even past 16 bits. Every other number below 400h is WM_UNKNOWN.
TEST(UserMessageNames, Ranges) {
    struct case_t {
        uint32_t message;
        const char* name;
    };
    const case_t cases[] = {
        {0x0004, "WM_UNKNOWN:4h"},   {0x0009, "WM_UNKNOWN:9h"},   {0x035F, "WM_UNKNOWN:35Fh"},
        {0x0360, "WM_AFX:360h"},     {0x0370, "WM_AFX:370h"},     {0x037F, "WM_AFX:37Fh"},
        {0x0380, "WM_UNKNOWN:380h"}, {0x03D8, "WM_UNKNOWN:3D8h"}, {0x03FF, "WM_UNKNOWN:3FFh"},
        {0x0400, "WM_USER:400h"},    {0x7FFF, "WM_USER:7FFFh"},   {0x8000, "WM_APP:8000h"},
        {0xC000, "WM_APP:C000h"},    {0x10000, "WM_APP:10000h"},  {0xFFFFFFFF, "WM_APP:FFFFFFFFh"},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(std::string(message_name(c.message)), c.name) << c.message;
}

TEST(UserMessageNames, CountsByFamily) {
    std::map<std::string, int> families;
    int named = 0;
    // Only numbers below 400h carry real names. A name containing a colon is a range name and is
    // skipped.
    for (uint32_t m = 0; m < 0x400; ++m) {
        const std::string name = message_name(m);
        if (name.find(':') != std::string::npos) continue;
        ++named;
        // The family is the text before the first underscore, so the nine counts add up to the
        // total: 185 + 38 + 40 + 34 + 9 + 8 + 4 + 1 + 35 = 354.
        families[name.substr(0, name.find('_'))]++;
    }
    EXPECT_EQ(named, 354);
    const std::map<std::string, int> expected = {{"WM", 185}, {"EM", 38}, {"LB", 40}, {"CB", 34}, {"BM", 9},
                                                 {"SBM", 8},  {"STM", 4}, {"MN", 1},  {"MM", 35}};
    EXPECT_EQ(families, expected);
}

// Reads the whole file as raw bytes. A file that could not be opened gives no characters.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(UserMessageNames, MatchMingwHeaders) {
    const char* compiler = "i686-w64-mingw32-gcc";
    // The compiler is probed through the shell, so a nonzero status means it could not be run at
    // all.
    if (std::system("i686-w64-mingw32-gcc --version >/dev/null 2>&1") != 0 ||
        !std::filesystem::exists("/usr/share/mingw-w64/include/winuser.h"))
        BRANOX_MISSING_REFERENCE("gcc-mingw-w64-i686 and mingw-w64-i686-dev are not installed");
    // BRANOX_TEST_TMP, when set and not empty, replaces the system temporary directory as the
    // parent of the work directory.
    const char* base_env = std::getenv("BRANOX_TEST_TMP");
    const std::filesystem::path base =
        base_env && *base_env ? std::filesystem::path(base_env) : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(base);
    // mkdtemp fills in the trailing XXXXXX in place, so the pattern becomes the created
    // directory's path. The process id keeps parallel runs apart.
    std::string pattern = (base / ("message-names-" + std::to_string(::getpid()) + "-XXXXXX")).string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path dir = pattern;

    std::map<std::string, uint32_t> ours;
    std::ostringstream source;
    // The version macros are set high so that winuser.h also declares the messages it gates by
    // version.
    source << "#define WINVER 0x0A00\n#define _WIN32_WINNT 0x0A00\n#include <windows.h>\n#include "
              "<mmsystem.h>\n";
    for (uint32_t m = 0; m < 0x400; ++m) {
        const std::string name = message_name(m);
        if (name.find(':') != std::string::npos) continue;
        ours[name] = m;
        // A name the headers do not define compiles to nothing under its #ifdef, so it never
        // reaches the assembly.
        source << "#ifdef " << name << "\nconst unsigned value_" << name << " = " << name << ";\n#endif\n";
    }
    std::ofstream(dir / "names.c") << source.str();
    // -S stops after the assembly and -O0 keeps each constant as its own labelled datum. Paths are
    // quoted for the shell, and stderr goes to a file so a failed compile can be reported.
    const std::string command = std::string(compiler) + " -S -O0 -o '" + (dir / "names.s").string() + "' '" +
                                (dir / "names.c").string() + "' 2>'" + (dir / "errors.txt").string() + "'";
    const int status = std::system(command.c_str());
    const std::string errors = read_text(dir / "errors.txt");
    const std::string assembly = read_text(dir / "names.s");
    // Both texts were read first, so the directory is gone before the status assertion can end the
    // test.
    std::filesystem::remove_all(dir);
    ASSERT_EQ(status, 0) << errors;

    // "_value_NAME:" and on a later line ".long N", or ".space 4" for 0.
    std::map<std::string, uint32_t> theirs;
    std::istringstream lines(assembly);
    std::string line, pending;
    while (std::getline(lines, line)) {
        // A label line starting with the prefix yields NAME by dropping the seven characters of
        // "_value_" and the trailing colon. The value then arrives on a later line.
        if (line.rfind("_value_", 0) == 0 && line.back() == ':') {
            pending = line.substr(7, line.size() - 8);
            continue;
        }
        const size_t at = line.find(".long");
        if (!pending.empty() && at != std::string::npos) {
            // Base 0 lets stoul read the value in decimal or with a 0x prefix.
            theirs[pending] = uint32_t(std::stoul(line.substr(at + 5), nullptr, 0));
            pending.clear();
        } else if (!pending.empty() && line.find(".space") != std::string::npos && line.back() == '4') {
            theirs[pending] = 0;
            pending.clear();
        }
    }
    // Every name the headers define must carry our number. ours.at cannot throw, since every label
    // was made from one of our names.
    for (const auto& [name, value] : theirs)
        EXPECT_EQ(ours.at(name), value) << name;
    std::string missing;
    for (const auto& [name, value] : ours)
        if (!theirs.count(name)) missing += name + " ";
    // Names the headers did not define make the two counts differ and are listed by name.
    EXPECT_EQ(theirs.size(), ours.size()) << "not in the headers: " << missing;
}

} // namespace
