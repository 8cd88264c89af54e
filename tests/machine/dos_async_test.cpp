// Calls that wait: the guest stays inside INT 21h with interrupts on while a
// key wait or a background request pends, its timer handler keeps running
// (and may call DOS itself), and the result arrives in the registers and
// memory of the call that started it. Background bodies work on host
// buffers; the copy into guest memory happens on the emulation thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "dos_rig.h"

namespace {

using machine_test::dos_rig_t;

// The program hooks the user tick, counts ticks and, on the second tick,
// calls DOS from the handler: AH=30h (answered at once) and AH=07h (which
// would need the request slot). The main line calls AH=<FUNCTION> with
// DS:DX = a buffer and CX = 16, keeps AX and the flags, waits two more ticks
// (the handler still returns) and ends.
constexpr const char* waiting_program = R"(
bits 16
org 0x100
ticks equ 0xF000
nested_version equ 0xF002
nested_key equ 0xF004
nested_flags equ 0xF006
result equ 0xF008
result_flags equ 0xF00A
ticks_at_return equ 0xF00C
buffer equ 0xF100

    mov word [ticks], 0
    mov word [nested_version], 0xEEEE
    mov ax, 0x251C
    mov dx, tick
    int 0x21
    sti
    mov ah, FUNCTION
    mov dx, buffer
    mov cx, 16
    int 0x21
    mov [result], ax
    pushf
    pop ax
    mov [result_flags], ax
    mov ax, [ticks]
    mov [ticks_at_return], ax
    add ax, 2
    mov bx, ax
more:
    hlt
    cmp [ticks], bx
    jb more
    mov ax, 0x4C00
    int 0x21

tick:
    inc word [cs:ticks]
    cmp word [cs:ticks], 2
    jne .done
    push ax
    mov ah, 0x30
    int 0x21
    mov [cs:nested_version], ax
    mov ah, 0x07
    int 0x21
    mov [cs:nested_key], ax
    pushf
    pop ax
    mov [cs:nested_flags], ax
    pop ax
.done:
    iret
)";

struct waiting_rig_t : dos_rig_t {
    uint16_t psp = 0;
    explicit waiting_rig_t(const char* function) {
        const std::vector<uint8_t> image =
            machine_test::assemble_text(waiting_program, "dos_waiting", std::string("-DFUNCTION=") + function);
        EXPECT_FALSE(image.empty());
        psp = load(image);
    }
    uint16_t word(uint16_t offset) { return cpu().read_linear16(psp * 16u + offset); }
    // Runs `action` on the emulation thread once `seconds` of emulated time passed.
    void at(double seconds, std::function<void()> action) {
        const timers_t::id_t id = machine->timers.add("test", [action](timers_t::id_t, uint64_t) { action(); });
        machine->timers.arm(id, host->now() + uint64_t(seconds * host->tick_frequency()), 0);
    }
};

// The key arrives half a second after the program starts waiting for it.
TEST(DosWait, KeyWaitLetsInterruptsRunAndANestedCallKeepsItsRegisters) {
    waiting_rig_t rig("0x08");
    rig.at(0.5, [&rig] { rig.machine->bios->push_key(0x256B); });
    ASSERT_TRUE(rig.run(20'000'000)) << rig.result.error;
    EXPECT_EQ(rig.word(0xF008), 0x086B);               // AL = 'k'
    EXPECT_EQ(rig.word(0xF00A) & 1, 0);                // CF clear
    EXPECT_GE(rig.word(0xF00C), 5);                    // ticks during the wait
    EXPECT_EQ(rig.word(0xF002), 0x0005);               // the handler's own AH=30h
    EXPECT_EQ(rig.word(0xF004), dos_t::error_access_denied); // refused, not the main line's result
    EXPECT_EQ(rig.word(0xF006) & 1, 1);
    EXPECT_GE(rig.word(0xF000), rig.word(0xF00C) + 2); // the handler kept returning
}

// A background request of a row plugged into the table: the body fills its
// own buffer on its thread (held back until 0.3 s of emulated time passed);
// the finish copies it to DS:DX on the emulation thread.
TEST(DosWait, BackgroundBodyFillsAHostBufferThatIsCopiedAtCollection) {
    waiting_rig_t rig("0xF0");
    auto gate = std::make_shared<std::atomic<bool>>(false);
    dos_t& dos = rig.dos();
    i386::i386_t& c = rig.cpu();
    std::thread::id body_thread;
    dos.set_service(0xF0, [&dos, &c, gate, &body_thread] {
        const uint32_t target = c.segs[i386::seg_ds].base + (c.regs[2] & 0xFFFF);
        const uint32_t count = c.regs[1] & 0xFFFF;
        auto buffer = std::make_shared<std::vector<uint8_t>>();
        return dos.start_async(
            [buffer, count, gate, &body_thread] {
                while (!gate->load(std::memory_order_acquire))
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                body_thread = std::this_thread::get_id();
                const char text[] = "from the host";
                buffer->assign(text, text + std::min<uint32_t>(count, sizeof text - 1));
            },
            [&c, buffer, target](i386::register_file_t& saved) {
                c.write_linear(target, buffer->data(), uint32_t(buffer->size()));
                saved.regs[0] = (saved.regs[0] & 0xFFFF0000u) | uint32_t(buffer->size());
                return true;
            });
    });
    rig.at(0.3, [gate] { gate->store(true, std::memory_order_release); });
    ASSERT_TRUE(rig.run(20'000'000)) << rig.result.error;
    EXPECT_NE(body_thread, std::this_thread::get_id());
    EXPECT_EQ(rig.word(0xF008), 13);
    EXPECT_EQ(rig.word(0xF00A) & 1, 0);
    EXPECT_GE(rig.word(0xF00C), 3);
    char text[14] = {};
    c.read_linear(text, rig.psp * 16u + 0xF100, 13);
    EXPECT_STREQ(text, "from the host");
    EXPECT_EQ(rig.word(0xF002), 0x0005);
}

TEST(DosWait, AnExceptionOfABodyStopsTheMachineWithItsMessage) {
    waiting_rig_t rig("0xF0");
    dos_t& dos = rig.dos();
    dos.set_service(0xF0, [&dos] {
        return dos.start_async([] { throw qel::string_exception_t("Disc image unreadable"); }, nullptr);
    });
    EXPECT_FALSE(rig.run(5'000'000));
    EXPECT_EQ(rig.result.error, "Disc image unreadable");
}

// Tearing the machine down while a body waits for release returns.
TEST(DosWait, DestructionReleasesAWaitingBody) {
    auto rig = std::make_unique<waiting_rig_t>("0xF0");
    dos_t& dos = rig->dos();
    std::atomic<bool> body_ended{false};
    dos.set_service(0xF0, [&dos, &body_ended] {
        return dos.start_async(
            [&dos, &body_ended] {
                while (!dos.release_waiters.load(std::memory_order_acquire))
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                body_ended = true;
            },
            nullptr);
    });
    EXPECT_FALSE(rig->run(300'000));
    EXPECT_TRUE(rig->dos().task_pending());
    rig.reset();
    EXPECT_TRUE(body_ended.load());
}

// The first program's end leaves the guest waiting inside INT 21h; loading
// the next program lets go of that wait.
TEST(DosWait, NextProgramReleasesTheEndedOne) {
    dos_rig_t rig;
    rig.write_file("A.COM", machine_test::assemble_text(
                                "bits 16\norg 0x100\nmov ah, 2\nmov dl, 'a'\nint 0x21\nmov ax, 0x4C05\nint 0x21\n", "dos_a"));
    rig.write_file("B.COM", machine_test::assemble_text(
                                "bits 16\norg 0x100\nmov ah, 2\nmov dl, 'b'\nint 0x21\nmov ax, 0x4C06\nint 0x21\n", "dos_b"));
    rig.dos().load_exe("A.COM", "", "C:\\", {});
    ASSERT_TRUE(rig.run());
    EXPECT_TRUE(rig.dos().task_pending());
    EXPECT_EQ(rig.dos().return_code, 5);
    rig.dos().load_exe("B.COM", "", "C:\\", {});
    EXPECT_FALSE(rig.dos().task_pending());
    ASSERT_TRUE(rig.run());
    EXPECT_EQ(rig.dos().return_code, 6);
    EXPECT_EQ(rig.output, "ab");
}

} // namespace
