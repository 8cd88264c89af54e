// win-run on tests/guest/win32/system_dlls.c: the start-up services of
// wsock32, winspool and ole32 as a program imports them (ntohl and ntohs by
// ordinal). Expected values: WSADATA's published layout for version 1.1,
// the host's own byte-order functions, the Windows Sockets error codes
// WSAENETDOWN (10050) and WSAEINVAL (10022), E_NOINTERFACE (80004002h).
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdio>
#include <string>

#include "win_run_rig.h"

namespace {

// Fixture providing put, run and the directory the guest program runs from.
class SystemDllsWinRun : public win_run_test::WinRun {};

// The guest prints labelled hex values for each call. The test passes only if it exits with code 0
// and every label matches.
TEST_F(SystemDllsWinRun, SocketsPrintersAndComClassesAnswerAtStartUp) {
    // Puts the guest build named system_dlls into the run directory as system_dlls.exe.
    put("system_dlls", "system_dlls.exe");
    // The directory path is shell-quoted so a path with spaces still forms one argument.
    const win_run_test::outcome_t outcome = run(win_run_test::shell_quoted(dir) + " system_dlls.exe");
    // A nonzero exit fails at once and shows both output streams for diagnosis.
    ASSERT_EQ(outcome.exit_code, 0) << outcome.out << outcome.err;
    // The host's htons works on 16 bits: the guest's upper half is dropped
    // and the result zero-extended.
    const uint32_t swapped16 = htons(uint16_t(0x12345678));
    // On a little-endian host, htonl gives 0x78563412 and htons gives 0x7856. The ntoh results
    // must equal the hton ones because each byte swap is its own inverse.
    const uint32_t swapped32 = htonl(0x12345678);
    // The version 00000101 has major 1 in the low byte and minor 1 in the high byte. "after" is
    // the guest's EEEEEEEE fill beyond the structure. The socket call fails with FFFFFFFF and
    // error 10050, which stays set but is not seen from another thread. The printer enumerations
    // succeed with zero counts and an untouched buffer. The two loaders are distinct, and AddRef
    // on one returns 2. Unsupported interfaces give 80004002 without touching the out-pointer.
    win_run_test::expect_labelled_values(outcome, {
                                                      {"startup", "00000000"},
                                                      {"version", "00000101"},
                                                      {"high_version", "00000101"},
                                                      {"description", "00000001"},
                                                      {"description_tail", "00000000"},
                                                      {"status", "00000001"},
                                                      {"max_sockets", "00000010"},
                                                      {"max_datagram", "00001000"},
                                                      {"vendor", "00000000"},
                                                      // Nothing past the 400 bytes.
                                                      {"after", "EEEEEEEE"},
                                                      {"htons", win_run_test::hex(swapped16)},
                                                      {"htonl", win_run_test::hex(swapped32)},
                                                      {"ntohs", win_run_test::hex(swapped16)},
                                                      {"ntohl", win_run_test::hex(swapped32)},
                                                      {"fresh_error", "00000000"},
                                                      {"socket", "FFFFFFFF"},
                                                      {"socket_error", win_run_test::hex(10050)},
                                                      {"after_set_last_error", win_run_test::hex(10050)},
                                                      {"other_thread_error", "00000000"},
                                                      // SOCKET_ERROR with the error set, never
                                                      // the error code as the result.
                                                      {"async_select", "FFFFFFFF"},
                                                      {"async_select_error", win_run_test::hex(10022)},
                                                      {"closesocket", "FFFFFFFF"},
                                                      {"cleanup", "00000000"},
                                                      {"enum_printers", "00000001"},
                                                      {"printers_needed", "00000000"},
                                                      {"printers_returned", "00000000"},
                                                      {"enum_printers_w", "00000001"},
                                                      {"printers_w_counts", "00000000"},
                                                      {"printers_buffer_untouched", "00000001"},
                                                      {"co_initialize", "00000000"},
                                                      {"create_loader", "00000000"},
                                                      {"create_loader2", "00000000"},
                                                      {"loaders_differ", "00000001"},
                                                      {"loader_add_ref", "00000002"},
                                                      {"create_play", "00000000"},
                                                      {"play_made", "00000001"},
                                                      {"create_music2", "80004002"},
                                                      {"music_untouched", "00000001"},
                                                      {"create_sound", "80004002"},
                                                  });
}

} // namespace
