// win-run on tests/guest/win32/flood.c: a program that leans on the host's
// memory through its calls, and the bounds that hold it. Each case checks
// the program's answers and the largest resident set win-run reached against
// that of the same program doing nothing ("idle"), so the host's own size does
// not enter the bound.
//
// Expected values by hand: 64 MiB of queued wave output are 64 buffers of
// 1 MiB, the 65th refused with MMSYSERR_NOMEM (7), a header written again
// while queued WAVERR_STILLPLAYING (21h); 128 MiB are 8000000h bytes; a
// 320-byte DirectMusic buffer holds 320 / 32 = 10 structured events
// (DMUS_EVENTHEADER and the message dword each), the 11th refused with
// DMUS_E_BUFFER_FULL (88781136h), and a room of 7FFFFFFFh bytes is refused
// with E_OUTOFMEMORY (8007000Eh). CompareString answers CSTR_LESS_THAN (1),
// CSTR_EQUAL (2) or CSTR_GREATER_THAN (3) by the first character that differs
// ("apple" < "apricot" at 'p' < 'r'; "app" is a prefix of "apple"); with a
// count it compares that many characters, terminators included, so strings
// equal up to memory the program does not have fault there.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "measured_command.h"
#include "win_run_rig.h"

namespace {

constexpr long mib_kb = 1024;

class HostBoundsWinRun : public win_run_test::WinRun {
protected:
    void SetUp() override {
        WinRun::SetUp();
        put("flood", "flood.exe");
    }

    // win-run on flood.exe with `arguments`, its standard error kept in `err`.
    test_command::measured_t flood(const std::string& arguments, std::string& err) {
        test_command::measured_t m;
#ifdef WIN_RUN
        const std::string err_file = dir + ".err";
        // Under AddressSanitizer freed memory waits in a quarantine of up to
        // 256 MB before it is reused, which would count as the program's
        // own: the measured runs keep it to a megabyte.
        const std::string small_quarantine =
            "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}quarantine_size_mb=1\" ";
        m = test_command::run_measured(small_quarantine + std::string(WIN_RUN) + " --limit 60 " +
                                       win_run_test::shell_quoted(dir) + " flood.exe " + arguments + " 2>" +
                                       win_run_test::shell_quoted(err_file));
        err = win_run_test::read_file(err_file);
        std::remove(err_file.c_str());
#else
        ADD_FAILURE() << "win-run was not built";
#endif
        return m;
    }

    // The resident set of the program doing nothing, in KB.
    long idle_peak_kb() {
        std::string err;
        const test_command::measured_t idle = flood("idle", err);
        EXPECT_EQ(idle.exit_code, 0) << err;
        EXPECT_GT(idle.peak_kb, 0);
        return idle.peak_kb;
    }

    void expect_lines(const test_command::measured_t& m, const std::string& err,
                      const std::map<std::string, std::string>& expected) {
        win_run_test::outcome_t o;
        o.exit_code = m.exit_code;
        o.out = m.out;
        o.err = err;
        win_run_test::expect_labelled_values(o, expected);
    }
};

TEST_F(HostBoundsWinRun, WaveOutputQueuedPastTheBoundIsRefused) {
    const long idle = idle_peak_kb();
    std::string err;
    // 512 MiB asked for: unbounded, the host would copy all of it.
    const test_command::measured_t m = flood("wave 512", err);
    EXPECT_EQ(m.exit_code, 0) << err;
    expect_lines(m, err,
                 {{"open", "00000000"},
                  {"again", "00000021"},
                  {"queued_count", "64"},
                  {"refused", "00000007"},
                  {"reset", "00000000"},
                  {"after_reset", "00000000"},
                  {"close", "00000000"}});
    // 64 MiB of host copies, the program's own 1 MiB, and room for the rest.
    EXPECT_LT(m.peak_kb - idle, 128 * mib_kb) << "peak " << m.peak_kb << " KB, idle " << idle << " KB";
}

TEST_F(HostBoundsWinRun, ProcessMemoryCopiesGoThroughASmallBuffer) {
    const long idle = idle_peak_kb();
    std::string err;
    const test_command::measured_t m = flood("copy 128", err);
    EXPECT_EQ(m.exit_code, 0) << err;
    expect_lines(m, err,
                 {{"allocated", "00000001"},
                  {"read", "00000001"},
                  {"read_bytes", "08000000"},
                  {"write", "00000001"},
                  {"write_bytes", "08000000"},
                  {"ends", "00005AA5"}});
    // The copy writes every page of the 128 MiB block, so those pages are
    // resident; a host buffer of the range's size would double that.
    EXPECT_LT(m.peak_kb - idle, 192 * mib_kb) << "peak " << m.peak_kb << " KB, idle " << idle << " KB";
}

// CompareStringA and W over two 128 MiB blocks counted to their ends:
// CSTR_LESS_THAN (1) where "abc" meets "abd", CSTR_EQUAL (2) when the blocks
// match all through. The guest writes every page of both blocks, so 256 MiB
// are resident whatever the host does; read whole, the four strings would
// add host copies of 256 MiB each (a unit per byte of the A text).
TEST_F(HostBoundsWinRun, CountedStringComparesReadInPieces) {
    const long idle = idle_peak_kb();
    std::string err;
    const test_command::measured_t m = flood("blocks 128", err);
    EXPECT_EQ(m.exit_code, 0) << err;
    expect_lines(m, err,
                 {{"allocated", "00000001"},
                  {"a_less", "00000001"},
                  {"w_less", "00000001"},
                  {"a_equal", "00000002"},
                  {"w_equal", "00000002"}});
    EXPECT_LT(m.peak_kb - idle, (256 + 64) * mib_kb) << "peak " << m.peak_kb << " KB, idle " << idle << " KB";
}

TEST_F(HostBoundsWinRun, MusicBufferKeepsTheRoomItWasMadeWith) {
    std::string err;
    const test_command::measured_t m = flood("music", err);
    EXPECT_EQ(m.exit_code, 0) << err;
    expect_lines(m, err,
                 {{"create_music", "00000000"},
                  {"buffer", "00000000"},
                  {"packed_count", "10"},
                  {"full", "88781136"},
                  {"flush", "00000000"},
                  {"after_flush", "00000000"},
                  // One event after the flush, then the nine that still fit.
                  {"flood_packed_count", "9"},
                  {"huge", "8007000E"},
                  {"huge_out", "00000000"}});
}

TEST_F(HostBoundsWinRun, CompareStringWithAHugeCountReadsOnlyWhatItCompares) {
    const long idle = idle_peak_kb();
    std::string err;
    const test_command::measured_t m = flood("compare", err);
    EXPECT_EQ(m.exit_code, 0) << err;
    expect_lines(m, err,
                 {{"committed", "00000001"},
                  {"less_a", "00000001"},
                  {"greater_a", "00000003"},
                  {"equal_a", "00000002"},
                  {"prefix_a", "00000001"},
                  {"less_w", "00000001"},
                  {"greater_w", "00000003"},
                  {"equal_w", "00000002"},
                  // The guest's handler sends it on with EAX 0000FA17h.
                  {"fault_a", "0000FA17"},
                  {"fault_w", "0000FA17"},
                  {"caught_count", "2"}});
    // A gigabyte named, a few bytes there: a host copy of the count would be
    // one to two gigabytes.
    EXPECT_LT(m.peak_kb - idle, 64 * mib_kb) << "peak " << m.peak_kb << " KB, idle " << idle << " KB";
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRANOX_BOUNDS_UNDER_ASAN 1
#endif
#endif
#ifdef BRANOX_BOUNDS_UNDER_ASAN
// Measured: about 360 MB over the idle run for the 4,096 levels.
constexpr long nesting_bound_mib = 448;
#else
constexpr long nesting_bound_mib = 160;
#endif

TEST_F(HostBoundsWinRun, EndlesslyNestedCallsStopTheMachineWithALine) {
    const long idle = idle_peak_kb();
    std::string err;
    const test_command::measured_t m = flood("nest", err);
    EXPECT_EQ(m.exit_code, 125) << err;
    EXPECT_NE(m.out.find("window=00000001\n"), std::string::npos) << m.out;
    EXPECT_EQ(m.out.find("deepest_count"), std::string::npos) << m.out;
    EXPECT_NE(err.find("Calls nested too deep: SendMessageA (called from flood.exe:"), std::string::npos)
        << err;
    // At most 4,096 host stacks of 64 KB, of which only the used part is
    // resident; under AddressSanitizer each level's frames are larger and
    // carry their shadow, over twice as much. Without
    // the cap the host ran out of fiber stacks past 30,000 levels.
    EXPECT_LT(m.peak_kb - idle, nesting_bound_mib * mib_kb)
        << "peak " << m.peak_kb << " KB, idle " << idle << " KB";
}

TEST_F(HostBoundsWinRun, HandledFaultsAreCountedNotListed) {
    std::string err;
    const test_command::measured_t m = flood("faults 5000", err);
    EXPECT_EQ(m.exit_code, 0) << err.substr(0, 2000);
    expect_lines(m, err, {{"caught_count", "5000"}});
    // A line or two per fault would be some 400 KB.
    EXPECT_LT(err.size(), 4096u) << err.substr(0, 2000);
    size_t full_lines = 0;
    for (size_t at = err.find("Exit code exception (PF) @"); at != std::string::npos;
         at = err.find("Exit code exception (PF) @", at + 1))
        ++full_lines;
    EXPECT_EQ(full_lines, 5u) << err;
    EXPECT_NE(err.find("Exit code exception (PF): 1000 so far\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Exit code exception (PF): 5000 in all, the first 5 written\n"), std::string::npos)
        << err;
}

} // namespace
