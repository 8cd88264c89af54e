// The guest fuzzer's runs are independent: an input ends the same whether it
// runs first or after another input that left the machine, the drive and the
// screen as changed as a program can leave them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dos_rig.h"
#include "fuzz/guest_input.h"

namespace {

// A program input (a leading 00h) of nasm text.
std::vector<uint8_t> program_input(const std::string& text, const std::string& name) {
    std::vector<uint8_t> input = {0};
    const std::vector<uint8_t> image = machine_test::assemble_text(text, name);
    input.insert(input.end(), image.begin(), image.end());
    return input;
}

guest_fuzz::outcome_t run(const std::vector<uint8_t>& input) {
    return guest_fuzz::run_input(input.data(), input.size(), true);
}

// Leaves behind whatever it can: graphics mode 13h, C:\F.TXT created and
// still open, INT 60h pointing into it, every interrupt line masked at the
// master controller, a word at 9000:0000, a memory block of its own, and
// 64 KB kept resident.
const char* const leaver = R"(bits 16
org 0x100
    mov ax, 0x0013
    int 0x10
    mov ah, 0x3C
    xor cx, cx
    mov dx, fname
    int 0x21
    mov bx, ax
    mov ah, 0x40
    mov cx, 1
    mov dx, fname
    int 0x21
    mov ax, 0x2560
    mov dx, 0x1234
    int 0x21
    mov al, 0xFF
    out 0x21, al
    mov ax, 0x9000
    mov es, ax
    mov word [es:0], 0xBEEF
    push cs
    pop es
    mov ah, 0x4A
    mov bx, 0x1000
    int 0x21
    mov ah, 0x48
    mov bx, 0x100
    int 0x21
    mov dx, 0x1000
    mov ax, 0x3111
    int 0x21
fname: db 'C:\F.TXT', 0
)";

// Looks at all of that and prints what it finds: the video mode, the open
// of C:\F.TXT (AX, then the carry as 0 or FFFFh), INT 60h (segment, offset),
// the master's mask, the word at 9000:0000 and the largest free block; then
// ends with code 22h.
const std::string looker = std::string(R"(bits 16
org 0x100
    mov ah, 0x0F
    int 0x10
    xor ah, ah
    call show
    mov ax, 0x3D00
    mov dx, fname
    int 0x21
    sbb cx, cx
    call show
    mov ax, cx
    call show
    mov ax, 0x3560
    int 0x21
    mov ax, es
    call show
    mov ax, bx
    call show
    in al, 0x21
    xor ah, ah
    call show
    mov ax, 0x9000
    mov es, ax
    mov ax, [es:0]
    call show
    push cs
    pop es
    mov ah, 0x4A
    mov bx, 0x1000
    int 0x21
    mov ah, 0x48
    mov bx, 0xFFFF
    int 0x21
    mov ax, bx
    call show
    mov ax, 0x4C22
    int 0x21
fname: db 'C:\F.TXT', 0
)") + machine_test::show_ax_routine;

TEST(GuestFuzzReset, InputsEndTheSameInEitherOrder) {
    const std::vector<uint8_t> a = program_input(leaver, "guest_fuzz_reset_leaver");
    const std::vector<uint8_t> b = program_input(looker, "guest_fuzz_reset_looker");

    // Each input after the other, and after itself.
    run(a);
    const guest_fuzz::outcome_t b_after_a = run(b);
    const guest_fuzz::outcome_t b_after_b = run(b);
    const guest_fuzz::outcome_t a_after_b = run(a);
    const guest_fuzz::outcome_t a_after_a = run(a);

    EXPECT_TRUE(b_after_a.ran);
    EXPECT_EQ(b_after_a.error, "");
    EXPECT_EQ(b_after_a.run_state, system_t::state_program_ended);
    EXPECT_EQ(b_after_a.return_code, 0x22);
    // Fields of five characters: text mode 3; the open finds no file (error
    // 2, carry); ...; nothing at 9000:0000.
    ASSERT_GE(b_after_a.output.size(), 40u) << b_after_a.output;
    EXPECT_EQ(b_after_a.output.substr(0, 15), "0003 0002 FFFF ") << b_after_a.output;
    EXPECT_EQ(b_after_a.output.substr(30, 5), "0000 ") << b_after_a.output;
    EXPECT_EQ(a_after_b.run_state, system_t::state_program_ended);
    EXPECT_EQ(a_after_b.return_code, 0x11);

    EXPECT_EQ(b_after_a.output, b_after_b.output);
    EXPECT_EQ(b_after_a.registers, b_after_b.registers);
    EXPECT_EQ(b_after_a.memory_hash, b_after_b.memory_hash);
    EXPECT_TRUE(b_after_a == b_after_b);
    EXPECT_EQ(a_after_b.output, a_after_a.output);
    EXPECT_EQ(a_after_b.memory_hash, a_after_a.memory_hash);
    EXPECT_TRUE(a_after_b == a_after_a);
}

TEST(GuestFuzzReset, SeedsEndTheSameAfterOtherInputs) {
    // Seeds, each once after the seed before it and once after itself: what
    // the guest leaves must not depend on what ran before. (Seeds that make
    // files are left out: DOS stamps them with the host's time.)
    const std::string folder = std::string(BRANOX_SOURCE_DIR) + "/fuzz/corpus/guest/";
    const std::vector<std::string> names = {"program_hello", "calls_video",  "calls_exec",       "calls_memory",
                                            "calls_vectors", "program_memory", "program_video_modes"};
    std::vector<std::vector<uint8_t>> inputs;
    for (const std::string& name : names) {
        std::ifstream in(folder + name, std::ios::binary);
        inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_FALSE(inputs.back().empty()) << name;
    }
    std::vector<guest_fuzz::outcome_t> after_other;
    for (const auto& input : inputs)
        after_other.push_back(run(input));
    for (size_t i = inputs.size(); i-- > 0;) {
        SCOPED_TRACE(names[i]);
        run(inputs[i]);
        const guest_fuzz::outcome_t again = run(inputs[i]);
        EXPECT_EQ(after_other[i].output, again.output);
        EXPECT_EQ(after_other[i].registers, again.registers);
        EXPECT_EQ(after_other[i].memory_hash, again.memory_hash);
        EXPECT_TRUE(after_other[i] == again);
    }
}

} // namespace
