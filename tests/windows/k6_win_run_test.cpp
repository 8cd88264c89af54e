// win-run on the programs of tests/guest/win32/k6_*.c: what a program learns
// about its process (command line, STARTUPINFO, standard handles, priority
// class, affinity, version), its environment, its clocks and time
// conversions, and the system. The programs print what they see; the
// expected lines are worked out by hand (dates and FILETIMEs checked with
// Python's datetime). Calendar results depend on the host's zone, so each
// run pins TZ for the win-run child.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "win_run_rig.h"
#include "scoped_zone.h"

namespace {

using win_run_test::outcome_t;
using win_run_test::WinRun;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The line that starts with `prefix` ("" when none).
std::string line_starting(const std::string& text, const std::string& prefix) {
    for (const std::string& line : lines_of(text))
        if (line.rfind(prefix, 0) == 0) return line;
    return "";
}

// The value after "key=" in a line of blank-separated fields.
std::string field(const std::string& line, const std::string& key) {
    const size_t at = line.find(" " + key + "=");
    if (at == std::string::npos) return "";
    const size_t start = at + key.size() + 2;
    return line.substr(start, line.find(' ', start) - start);
}

uint64_t hex64(const std::string& high_colon_low) {
    const size_t colon = high_colon_low.find(':');
    return std::stoull(high_colon_low.substr(0, colon), nullptr, 16) << 32 |
           std::stoull(high_colon_low.substr(colon + 1), nullptr, 16);
}

const std::string zeros13 = [] {
    std::string s;
    for (int i = 0; i < 13; ++i)
        s += " 00000000";
    return s;
}();

TEST_F(WinRun, K6ProcessStateAsTheProgramSeesIt) {
    put("k6_process", "T.EXE");
    const outcome_t o = run_program("T.EXE");
    EXPECT_EQ(o.exit_code, 0) << o.err;
    // cb = 68, thirteen zero dwords, the three standard-handle fields
    // FFFFFFFFh, and the bytes behind the 68 untouched.
    const std::string startup = " 00000044" + zeros13 + " FFFFFFFF FFFFFFFF FFFFFFFF CCCCCCCC\n";
    EXPECT_EQ(o.out, "cmd[C:\\T.EXE ]\n"
                     "wide-after-ansi=1 same-address-twice=1\n"
                     "startupA" +
                         startup + "startupW" + startup +
                         "stdout-twice=1 distinct=1 std0=FFFFFFFF error=6\n"
                         "pseudo=FFFFFFFF id=2\n"
                         "high result=1 error=0\n"
                         "zero result=1 error=0\n"
                         "idle result=1 error=0\n"
                         "normal result=1 error=0\n"
                         "idle|high result=1 error=0\n"
                         "thread result=0 error=87\n"
                         "file result=0 error=87\n"
                         "affinity result=1 process=00000001 result=1 system=00000001 file-result=0 error=87 "
                         "untouched=CCCCCCCC\n"
                         // MinGW links for Windows 4.0.
                         "version=00040000\n");
}

TEST_F(WinRun, K6CommandLineOfAPathWithABlank) {
    put("k6_process", "my games/T.EXE");
    const outcome_t o = run_program("my games/T.EXE");
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(line_starting(o.out, "cmd["), "cmd[\"C:\\my games\\T.EXE\" ]");
    EXPECT_EQ(line_starting(o.out, "wide-after-ansi"), "wide-after-ansi=1 same-address-twice=1");
}

TEST_F(WinRun, K6VersionOfItsOwnProcessIdStopsTheMachine) {
    put("k6_process", "T.EXE");
    const outcome_t o = run_program("T.EXE", "own");
    EXPECT_EQ(o.exit_code, 125) << o.err;
    EXPECT_EQ(o.out, "asking\n");
    EXPECT_NE(o.err.find("Unsupported GetProcessVersion"), std::string::npos) << o.err;
}

TEST_F(WinRun, K6EnvironmentBlockLookupsAndChanges) {
    put("k6_environment", "ENV.EXE");
    const outcome_t o = run_program("ENV.EXE");
    EXPECT_EQ(o.exit_code, 0) << o.err;
    const std::string stars = "********************";
    // The default block in case-insensitive order; its size: 36 + 15 + 22 +
    // 13 + 18 bytes of entries and the final NUL, 105; twice that wide.
    // After the changes: "EMPTY=" 7, "path=second" 12, "TRIM=v a l" 11 and
    // "Wide=wv" 8 more, 143.
    EXPECT_EQ(o.out, "initial\n"
                     "[COMSPEC=C:\\WINDOWS\\system32\\cmd.exe]\n"
                     "[SystemDrive=C:]\n"
                     "[SystemRoot=C:\\WINDOWS]\n"
                     "[TEMP=C:\\TEMP]\n"
                     "[WINDIR=C:\\WINDOWS]\n"
                     "sizes narrow=105 wide=210 freed=11\n"
                     "windir result=10 error=0 buffer[C:\\WINDOWS]\n"
                     "blanks result=10 error=0 buffer[C:\\WINDOWS]\n"
                     "size0 result=11 error=0 buffer[" +
                         stars +
                         "]\n"
                         "size4 result=11 error=122 buffer[C:\\]\n"
                         "size10 result=11 error=122 buffer[C:\\WINDOW]\n"
                         "size11 result=10 error=0 buffer[C:\\WINDOWS]\n"
                         "missing result=0 error=203 buffer[" +
                         stars +
                         "]\n"
                         "wide result=10 value[C:\\WINDOWS]\n"
                         "set path=1 PATH=1 null=1 trimmed=1 wide=1\n"
                         "empty result=0 error=0 buffer[]\n"
                         "trim result=5 error=0 buffer[v a l]\n"
                         "Path result=6 error=0 buffer[second]\n"
                         "changed\n"
                         "[COMSPEC=C:\\WINDOWS\\system32\\cmd.exe]\n"
                         "[EMPTY=]\n"
                         "[path=second]\n"
                         "[SystemDrive=C:]\n"
                         "[SystemRoot=C:\\WINDOWS]\n"
                         "[TEMP=C:\\TEMP]\n"
                         "[TRIM=v a l]\n"
                         "[Wide=wv]\n"
                         "[WINDIR=C:\\WINDOWS]\n"
                         "sizes narrow=143 wide=286\n");
}

// The lines of k6_time that do not depend on the zone.
const char* const fixed_time_lines =
    // 1970-01-01 a Thursday, 2000-01-01 a Saturday; 1,234,567,890 intervals
    // are 2 min 3.456789 s. The 17th and 18th bytes stay untouched.
    "1970 result=1 1970 1 4 1 0 0 0 0 after=0000CCCC\n"
    "2000 result=1 2000 1 6 1 0 0 0 0 after=0000CCCC\n"
    "2000+ result=1 2000 1 6 1 0 2 3 456 after=0000CCCC\n"
    // 125,911,585,234,567,890 less 288,000,000,000 is 125,911,297,234,567,890.
    "local result=1 01BF53A8:60E002D2 back result=1 01BF53EB:6F0342D2 in-place 01BF53A8:60E002D2\n";

struct zone_case_t {
    const char* zone;
    // DosDateTimeToFileTime of 1980-01-01 00:00:00, 00:00:02 (twice: the
    // second with bits above bit 15 set) and 1999-12-31 23:59:58, read as
    // local time with the daylight flag in force now.
    const char* dos;
    const char* dos_seconds;
    const char* dos_1999;
    const char* zone_line_head; // "zone result=... bias=..."
};

TEST_F(WinRun, K6TimeConversionsAndTheZone) {
    put("k6_time", "TIME.EXE");
    const std::string tail =
        " standard[Unknown Standard Time] standard-date 00000000 00000000 00000000 00000000 "
        "standard-bias=00000000 daylight[Unknown Daylight Time] daylight-date 00000000 00000000 "
        "00000000 00000000 daylight-bias=0000003C after=CCCCCCCC";
    const zone_case_t cases[] = {
        // 1980-01-01 00:00 UTC is 11,960,006,400 s after 1601.
        {"UTC", "01A8E79F:E1D58000", "01A8E79F:E306AD00", "01BF53EB:243C1300", "zone result=1 bias=00000000"},
        // Eight hours west, no daylight saving: 28,800 s later; Bias 480.
        {"XST8", "01A8E7E2:EFF8C000", "01A8E7E2:F129ED00", "01BF542E:325F5300",
         "zone result=1 bias=000001E0"},
        // Three hours west with daylight saving all year round: the fields
        // read as daylight time (two hours west), the result is 2 and the
        // Bias the standard 180.
        {"XST3XDT,J1/0,J365/25", "01A8E7B0:A55E5000", "01A8E7B0:A68F7D00", "01BF53FB:E7C4E300",
         "zone result=2 bias=000000B4"},
    };
    for (const zone_case_t& c : cases) {
        const scoped_zone_t zone(c.zone);
        const outcome_t o = run_program("TIME.EXE");
        ASSERT_EQ(o.exit_code, 0) << c.zone << "\n" << o.err;
        EXPECT_EQ(o.out.substr(0, std::string(fixed_time_lines).size()), fixed_time_lines) << c.zone;
        EXPECT_EQ(line_starting(o.out, "dos "), std::string("dos result=1 ") + c.dos) << c.zone;
        EXPECT_EQ(line_starting(o.out, "dos-seconds "), std::string("dos-seconds result=1 ") + c.dos_seconds);
        EXPECT_EQ(line_starting(o.out, "dos-high "), std::string("dos-high result=1 ") + c.dos_seconds);
        EXPECT_EQ(line_starting(o.out, "dos-1999 "), std::string("dos-1999 result=1 ") + c.dos_1999);
        EXPECT_EQ(line_starting(o.out, "zone "), c.zone_line_head + tail) << c.zone;
    }
}

// Field k (from 0) of the SYSTEMTIME that follows `label` in a line.
std::vector<int> system_time_after(const std::string& line, const std::string& label) {
    std::vector<int> fields;
    std::istringstream in(line.substr(line.find(" " + label + " ") + label.size() + 2));
    for (int i = 0, v = 0; i < 8 && in >> v; ++i)
        fields.push_back(v);
    return fields;
}

// Milliseconds since 1970 of a SYSTEMTIME read as UTC.
int64_t milliseconds_of(const std::vector<int>& t) {
    std::tm fields{};
    fields.tm_year = t[0] - 1900;
    fields.tm_mon = t[1] - 1;
    fields.tm_mday = t[3];
    fields.tm_hour = t[4];
    fields.tm_min = t[5];
    fields.tm_sec = t[6];
    return int64_t(timegm(&fields)) * 1000 + t[7];
}

TEST_F(WinRun, K6ClocksAgreeWithEachOther) {
    put("k6_time", "TIME.EXE");
    const scoped_zone_t zone("XST8");
    const int64_t host_now = int64_t(std::time(nullptr));
    const outcome_t o = run_program("TIME.EXE");
    ASSERT_EQ(o.exit_code, 0) << o.err;

    // The counter at 10 MHz, read between two tick counts.
    const std::string clocks = line_starting(o.out, "clocks ");
    EXPECT_EQ(field(clocks, "frequency"), "00000000:00989680") << clocks;
    EXPECT_EQ(field(clocks, "results"), "11") << clocks;
    const uint64_t before = std::stoull(field(clocks, "before"));
    const uint64_t after = std::stoull(field(clocks, "after"));
    const uint64_t counter_ms = hex64(field(clocks, "counter")) / 10'000;
    EXPECT_GE(before, 40u) << clocks;
    EXPECT_LE(before, counter_ms) << clocks;
    EXPECT_LE(counter_ms, after) << clocks;

    // GetSystemTimeAsFileTime and GetSystemTime agree to the millisecond; the
    // local time is eight hours behind; both near the host's time.
    const std::string now = line_starting(o.out, "now ");
    const int64_t file_ms = int64_t(hex64(now.substr(4, 17)) / 10'000) - 11'644'473'600'000;
    const int64_t utc_ms = milliseconds_of(system_time_after(now, "utc"));
    const int64_t local_ms = milliseconds_of(system_time_after(now, "local"));
    EXPECT_LE(utc_ms - file_ms, 1) << now;
    EXPECT_GE(utc_ms - file_ms, 0) << now;
    // GetLocalTime reads the clock after GetSystemTime.
    EXPECT_GE(local_ms + 8 * 3'600'000 - utc_ms, 0) << now;
    EXPECT_LE(local_ms + 8 * 3'600'000 - utc_ms, 1) << now;
    EXPECT_LE(std::llabs(file_ms / 1000 - host_now), 120) << now;
}

TEST_F(WinRun, K6SystemAsTheProgramSeesIt) {
    put("k6_system", "SYS.EXE");
    const outcome_t o = run_program("SYS.EXE");
    EXPECT_EQ(o.exit_code, 0) << o.err;
    const std::string untouched4 = "CCCCCCCC CCCCCCCC CCCCCCCC CCCCCCCC";
    EXPECT_EQ(
        o.out,
        "version=00000005\n"
        // 148 bytes: the text's last dword, then untouched bytes.
        "versionA size=148 result=1 error=0 head 00000094 00000005 00000000 000003E8 00000001 "
        "text[Emulated] tail 00000000 CCCCCCCC CCCCCCCC CCCCCCCC\n"
        // 156: wServicePackMajor 1, wServicePackMinor 0, wSuiteMask 0,
        // wProductType 1, wReserved 0.
        "versionA size=156 result=1 error=0 head 0000009C 00000005 00000000 000003E8 00000001 "
        "text[Emulated] tail 00000000 00000001 00010000 CCCCCCCC\n"
        "versionA size=150 result=0 error=87 head 00000096 CCCCCCCC CCCCCCCC CCCCCCCC CCCCCCCC "
        "text[] tail " +
            untouched4 +
            "\n"
            "versionW size=276 result=1 error=0 head 00000114 00000005 00000000 000003E8 00000001 "
            "text[Emulated] tail 00000000 CCCCCCCC CCCCCCCC CCCCCCCC\n"
            "versionW size=284 result=1 error=0 head 0000011C 00000005 00000000 000003E8 00000001 "
            "text[Emulated] tail 00000000 00000001 00010000 CCCCCCCC\n"
            "versionW size=148 result=0 error=87 head 00000094 CCCCCCCC CCCCCCCC CCCCCCCC CCCCCCCC "
            "text[] tail " +
            untouched4 +
            "\n"
            // Intel, page 4096, 100000h-7FFFFFFFh, one processor of type
            // 586, granularity 4096, level 15, revision 0; 36 bytes.
            "systeminfo 00000000 00001000 00100000 7FFFFFFF 00000001 00000001 0000024A 00001000 0000000F "
            "CCCCCCCC\n"
            "computer size=16 result=1 count=6 error=0 buffer[BRANOX]\n"
            "computer size=7 result=1 count=6 error=0 buffer[BRANOX]\n"
            "computer size=6 result=0 count=7 error=122 buffer[BRANO]\n"
            "computer size=0 result=0 count=7 error=0 buffer[**********]\n"
            "computerW result=1 count=6 name[BRANOX]\n"
            "features 3=1 8=1 0=0 6=0 10=0 35=0 40=0\n"
            "atom16 result=6 error=0 buffer[#49153]\n"
            "atom4 result=7 error=122 buffer[#49]\n"
            "atom0 result=7 error=0 buffer[**********]\n"
            "atom12 result=3 error=0 buffer[#12]\n"
            "atomW result=6 name[#49153]\n");
}

} // namespace
