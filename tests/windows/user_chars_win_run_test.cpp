// win-run on tests/guest/win32/user_chars.c: USER32's character functions and
// wsprintfA/wvsprintfA called by a MinGW program through its imports. The
// expected lines are worked out by hand: bytes as two hex digits each, the
// formatted texts character by character, and the bytes each formatter left
// pushed when it returned (12 for the caller-pops wsprintfA, 0 for wvsprintfA).
#include <gtest/gtest.h>

#include <string>

#include "win_run_rig.h"

namespace {

class UserCharsWinRun : public win_run_test::WinRun {};

TEST_F(UserCharsWinRun, CharacterFunctions) {
    put("user_chars", "user_chars.exe");
    const win_run_test::outcome_t outcome = run_program("user_chars.exe");
    const std::string expected =
        // 'a' becomes 'A', e acute (E9h) E acute (C9h), in Windows-1252.
        "upper_char_a 00000041\n"
        "upper_char_e9 000000C9\n"
        "upper_string 4142C94300 same\n"
        // Five bytes counted, the NUL among them; the sixth stays.
        "upper_buff 00000005 410042434465\n"
        "upper_wide 41005A007B00C900\n"
        "next_char 00000001\n"
        "next_nul 00000001\n"
        "prev_same 00000000\n"
        "prev_one 00000000\n"
        "prev_three 00000002\n"
        // 81h, 8Dh, 8Fh, 90h, 9Dh pass unchanged and do not cut the text.
        "oem_a 00000001 818D8F909D4100\n"
        // 300 characters: 255 stored, still TRUE.
        "oem_long 00000001 000000FF\n"
        // 'h', 80h as U+20AC, the NUL, the untouched fourth unit.
        "oem_w 00000001 6800AC200000FFFF\n"
        "oem_w_same 00000000\n"
        // 65 characters.
        "format 0000003F [-42|    7|ab  |001F|str|Z|-1|4000000000|deadbeef|123|ff|abc|%]\n"
        "vformat 0000000B -05 ok | 2a\n"
        // 1,023 of 2,000 characters, the NUL at 1,023 and byte 1,024 untouched.
        "format_long 000003FF 000003FF 0023\n"
        "esp_wsprintf 0000000C 00000002 77\n"
        "esp_wvsprintf 00000000 00000002 88\n";
    EXPECT_EQ(outcome.out, expected) << outcome.err;
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
}

} // namespace
