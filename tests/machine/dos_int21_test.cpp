// INT 21h rows from small COM programs: each program prints what a call
// returned (registers as four hex digits and a blank) and the test compares
// the text with values worked out by hand.
#include <gtest/gtest.h>

#include "dos_rig.h"

namespace {

using machine_test::dos_rig_t;

// A COM program around `body`, which starts with the general registers
// clear. "show" prints AX; "flags" prints CF and ZF of the flags (AX = FLAGS
// & 41h), "carry" CF alone.
std::string com_program(const std::string& body) {
    return "bits 16\norg 0x100\n    jmp main\n"
           "show:\n    push ax\n    push cx\n    push dx\n    mov cx, 4\n"
           ".digit:\n    rol ax, 4\n    push ax\n    and al, 0x0F\n    add al, '0'\n    cmp al, '9'\n"
           "    jbe .out\n    add al, 'A' - '9' - 1\n.out:\n    mov dl, al\n    mov ah, 0x02\n    int 0x21\n"
           "    pop ax\n    loop .digit\n    mov ah, 0x02\n    mov dl, ' '\n    int 0x21\n    pop dx\n    pop cx\n"
           "    pop ax\n    ret\n"
           "%macro flags 0\n    pushf\n    pop ax\n    and ax, 0x41\n    call show\n%endmacro\n"
           "%macro carry 0\n    pushf\n    pop ax\n    and ax, 0x01\n    call show\n%endmacro\n"
           "main:\n    xor ax, ax\n    xor bx, bx\n    xor cx, cx\n    xor dx, dx\n" +
           body + "\n    mov ax, 0x4C00\n    int 0x21\n";
}

struct int21_case_t {
    const char* name;
    std::vector<uint16_t> keys; // in the BIOS buffer at the start
    const char* body;
    const char* output;
};

class Int21Rows : public ::testing::TestWithParam<int21_case_t> {};

TEST_P(Int21Rows, ReturnWhatTheRowSays) {
    const int21_case_t& k = GetParam();
    const std::string text = com_program(k.body);
    const std::vector<uint8_t> image = machine_test::assemble_text(text, std::string("dos_int21_") + k.name);
    ASSERT_FALSE(image.empty());
    dos_rig_t rig;
    for (uint16_t key : k.keys)
        rig.machine->bios->push_key(key);
    rig.load(image);
    EXPECT_TRUE(rig.run()) << rig.result.error;
    EXPECT_EQ(rig.output, k.output);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Int21Rows,
    ::testing::Values(
        int21_case_t{"version", {}, "mov ax, 0x3000\nint 0x21\ncall show", "0005 "},
        // Break flag: on at start, switched off, boot drive C: (3).
        int21_case_t{"break_flag",
                     {},
                     "mov ax, 0x3300\nint 0x21\nmov ax, dx\ncall show\n"
                     "mov ax, 0x3301\nmov dl, 0\nint 0x21\nmov ax, 0x3300\nint 0x21\nmov ax, dx\ncall show\n"
                     "mov ax, 0x3305\nint 0x21\nmov ax, dx\ncall show",
                     "0001 0000 0003 "},
        // The in-DOS flag lives in the stub block at 0902:012F.
        int21_case_t{"in_dos_address", {}, "mov ah, 0x34\nint 0x21\nmov ax, es\ncall show\nmov ax, bx\ncall show",
                     "0902 012F "},
        int21_case_t{"vectors",
                     {},
                     "mov ax, 0x1234\nmov ds, ax\nmov dx, 0x5678\nmov ax, 0x2560\nint 0x21\npush cs\npop ds\n"
                     "mov ax, 0x3560\nint 0x21\nmov ax, es\ncall show\nmov ax, bx\ncall show",
                     "1234 5678 "},
        int21_case_t{"switch_char", {}, "mov ax, 0x3700\nmov dx, 0xAAAA\nint 0x21\nmov ax, dx\ncall show", "AA2F "},
        // AH=50h does not change the current PSP (the program's, 092Bh).
        int21_case_t{"psp",
                     {},
                     "mov bx, 0x1234\nmov ah, 0x50\nint 0x21\nmov ah, 0x51\nint 0x21\nmov ax, bx\ncall show\n"
                     "mov ah, 0x62\nint 0x21\nmov ax, bx\ncall show",
                     "092B 092B "},
        int21_case_t{"dbcs_and_handle_count",
                     {},
                     "mov ax, 0x6300\nint 0x21\npush ax\ncarry\npop ax\ncall show\n"
                     "mov ah, 0x67\nmov bx, 0x20\nint 0x21\ncarry",
                     "0001 63FF 0000 "},
        int21_case_t{"last_return_code", {}, "mov ah, 0x4D\nint 0x21\ncall show", "0000 "},
        // Exec subfunctions other than 00h and 03h load nothing and succeed.
        int21_case_t{"exec_other_subfunction", {}, "mov ax, 0x4B01\nint 0x21\npush ax\ncarry\npop ax\ncall show",
                     "0000 0001 "},
        // Direct console input: a key clears ZF and returns it; no key sets
        // ZF and leaves AL.
        int21_case_t{"direct_console_input",
                     {0x1E61},
                     "mov ah, 0x06\nmov dl, 0xFF\nint 0x21\npush ax\nflags\npop ax\ncall show\n"
                     "mov ax, 0x0655\nmov dl, 0xFF\nint 0x21\npush ax\nflags\npop ax\ncall show",
                     "0000 0661 0040 0655 "},
        // An extended key is 00h, then its scan code, which AH=0Bh sees as a key.
        int21_case_t{"extended_key",
                     {0x4800, 0x1E61},
                     "mov ah, 0x07\nint 0x21\ncall show\nmov ah, 0x0B\nint 0x21\ncall show\n"
                     "mov ah, 0x07\nint 0x21\ncall show\nmov ah, 0x08\nint 0x21\ncall show\n"
                     "mov ah, 0x0B\nint 0x21\ncall show",
                     "0700 0BFF 0748 0861 0B00 "},
        int21_case_t{"read_with_echo", {0x1E61}, "mov ah, 0x01\nint 0x21\ncall show", "a0161 "},
        // Line input: "ab", Backspace, "c", Enter; the buffer holds 2, "ac", 0Dh.
        int21_case_t{"buffered_input",
                     {0x1E61, 0x3062, 0x0E08, 0x2E63, 0x1C0D},
                     "mov byte [buf], 10\nmov dx, buf\nmov ah, 0x0A\nint 0x21\n"
                     "mov ax, [buf + 1]\ncall show\nmov ax, [buf + 3]\ncall show\njmp done\n"
                     "buf: times 12 db 0\ndone:",
                     "ab\b \bc\r6102 0D63 "},
        // A read from the console in cooked mode is a line typed as for
        // AH=0Ah, echoed and closed with CR LF; a short read leaves the rest
        // of the line for the next one.
        int21_case_t{"read_console_line",
                     {0x1E61, 0x3062, 0x0E08, 0x2E63, 0x1C0D},
                     "mov ah, 0x3F\nmov bx, 0\nmov cx, 2\nmov dx, buf\nint 0x21\ncall show\nmov ax, [buf]\ncall show\n"
                     "mov ah, 0x3F\nmov bx, 0\nmov cx, 10\nmov dx, buf\nint 0x21\ncall show\nmov ax, [buf]\ncall show\n"
                     "jmp done\nbuf: times 12 db 0\ndone:",
                     "ab\b \bc\r\n0002 6361 0002 0A0D "},
        // In raw mode (bit 5 of CON's device word) keys come as typed, unechoed.
        int21_case_t{"read_console_raw",
                     {0x2D78, 0x1579},
                     "mov ax, 0x4401\nmov bx, 0\nmov dx, 0x00F3\nint 0x21\n"
                     "mov ax, 0x4400\nmov bx, 1\nint 0x21\nmov ax, dx\ncall show\n"
                     "mov ah, 0x3F\nmov bx, 0\nmov cx, 2\nmov dx, buf\nint 0x21\ncall show\nmov ax, [buf]\ncall show\n"
                     "mov ax, 0x4401\nmov bx, 0\nmov dx, 0x01D3\nint 0x21\ncarry\n"
                     "jmp done\nbuf: times 12 db 0\ndone:",
                     "80F3 0002 7978 0001 "},
        // Set the time and read it back; a bad hour is refused with AL=FFh.
        int21_case_t{"time",
                     {},
                     "mov cx, 0x0C22\nmov dx, 0x3800\nmov ah, 0x2D\nint 0x21\ncall show\n"
                     "mov ah, 0x2C\nint 0x21\nmov ax, cx\ncall show\nmov ax, dx\ncall show\n"
                     "mov cx, 0x1800\nmov dx, 0\nmov ah, 0x2D\nint 0x21\ncall show",
                     "2D00 0C22 3800 2DFF "},
        // 3 February 2001 was a Saturday (6); 30 February is refused.
        int21_case_t{"date",
                     {},
                     "mov cx, 2001\nmov dx, 0x0203\nmov ah, 0x2B\nint 0x21\ncall show\n"
                     "mov ah, 0x2A\nint 0x21\ncall show\nmov ax, cx\ncall show\nmov ax, dx\ncall show\n"
                     "mov cx, 2001\nmov dx, 0x021E\nmov ah, 0x2B\nint 0x21\ncall show",
                     "2B00 2A06 07D1 0203 2BFF "},
        // Handles of the character devices: CON's device word, output status.
        int21_case_t{"ioctl_devices",
                     {},
                     "mov ax, 0x4400\nmov bx, 1\nint 0x21\nmov ax, dx\ncall show\n"
                     "mov ax, 0x4407\nmov bx, 1\nint 0x21\ncall show\n"
                     "mov ax, 0x4400\nmov bx, 64\nint 0x21\ncall show",
                     "80D3 44FF 0006 "},
        // A missing file: error 2 with the carry set.
        int21_case_t{"file_rows_refuse",
                     {},
                     "mov ax, 0x3D00\nmov dx, name\nint 0x21\npush ax\ncarry\npop ax\ncall show\njmp done\n"
                     "name: db 'X.TXT', 0\ndone:",
                     "0001 0002 "},
        // A string without '$' ends at the end of its segment instead of
        // reading on (and wrapping) for ever.
        int21_case_t{"string_without_dollar",
                     {},
                     "mov ax, 0x5000\nmov es, ax\nmov di, 0xFFF8\nmov al, 'x'\nmov cx, 8\ncld\nrep stosb\n"
                     "mov byte [es:0], 'W'\nmov byte [es:1], '$'\n"
                     "mov ax, 0x5000\nmov ds, ax\nmov dx, 0xFFF8\nmov ah, 0x09\nint 0x21\npush cs\npop ds",
                     "xxxxxxxx"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Int21, Int20EndsLikeFunction4C00) {
    dos_rig_t rig;
    rig.dos().return_code = 0x55;
    rig.load(machine_test::assemble_text("bits 16\norg 0x100\nint 0x20\n", "dos_int20"));
    EXPECT_TRUE(rig.run());
    EXPECT_EQ(rig.dos().return_code, 0);
    EXPECT_EQ(rig.dos().current_psp, rig.dos().stub_segment);
}

TEST(Int21, Function4CEndsWithItsCodeAndFreesTheProgram) {
    dos_rig_t rig;
    rig.load(machine_test::assemble_text("bits 16\norg 0x100\nmov ax, 0x4C2A\nint 0x21\n", "dos_exit"));
    EXPECT_TRUE(rig.run());
    EXPECT_EQ(rig.dos().return_code, 0x2A);
    // The program's block and its environment are free again.
    EXPECT_EQ(rig.cpu().read_linear8(0x9280), 'Z');
    EXPECT_EQ(rig.cpu().read_linear16(0x9283), 0x96D7);
}

// Ctrl-C read by AH=08h enters INT 23h, whose default handler ends the
// program with code 1.
TEST(Int21, CtrlCThroughFunction08EndsTheProgram) {
    dos_rig_t rig;
    rig.machine->bios->push_key(0x2E03);
    rig.load(machine_test::assemble_text("bits 16\norg 0x100\nmov ah, 0x08\nint 0x21\nmov ax, 0x4C09\nint 0x21\n",
                                         "dos_ctrl_c"));
    EXPECT_TRUE(rig.run());
    EXPECT_EQ(rig.dos().return_code, 1);
}

// Keep resident: the block shrinks to DX paragraphs and stays the program's.
TEST(Int21, KeepResidentKeepsTheShrunkBlock) {
    dos_rig_t rig;
    const uint16_t psp = rig.load(
        machine_test::assemble_text("bits 16\norg 0x100\nmov dx, 0x20\nmov ax, 0x3104\nint 0x21\n", "dos_tsr"));
    EXPECT_TRUE(rig.run());
    EXPECT_EQ(rig.dos().return_code, 4);
    EXPECT_EQ(rig.dos().termination_type, 3);
    EXPECT_EQ(rig.cpu().read_linear16((psp - 1) * 16u + 1), psp);
    EXPECT_EQ(rig.dos().block_size(psp), 0x20);
}

// AH=00h, the oldest way out: the program ends with code 0.
TEST(Int21, FunctionZeroEndsTheProgram) {
    dos_rig_t rig;
    rig.load(machine_test::assemble_text("bits 16\norg 0x100\nmov ah, 0x00\nint 0x21\n", "dos_old_exit"));
    EXPECT_TRUE(rig.run()) << rig.result.error;
    EXPECT_EQ(rig.dos().return_code, 0);
}

} // namespace
