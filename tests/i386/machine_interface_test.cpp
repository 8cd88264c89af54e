// The machine interface: its default bodies, the guarded entries through which
// the handlers call the machine, guest exceptions as thrown values, and CPUID.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/i386/cpu_fixture.h"

namespace i386_test {
namespace {

using namespace i386;

// Keeps every default body but records error().
class default_machine_t : public i386_interface_t {
public:
    // The text of each error() call, formatted and in call order, so a test can compare the whole
    // list at once.
    std::vector<std::string> errors;
    // Formats the printf-style arguments into a qel::string_t and appends it; the format attribute
    // counts the implicit this as argument 1, which makes the format argument 2 and the variadic
    // arguments start at 3.
    void error(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        qel::string_t text;
        text.vappendf(format, args);
        va_end(args);
        errors.push_back(text);
    }
};

// With no override, the interface gives no memory interface and one log record (level 1) for "cpu"
// and "cpupage"; acknowledge_interrupt gives 0; idle_trap and divide_overflow hand back the value
// passed; halt and custom_opcode go through error().
TEST(MachineInterface, DefaultBodies) {
    default_machine_t machine;
    EXPECT_EQ(machine.create_memory_interface(flat_reservation_size), nullptr);
    log_type_t* log = machine.log_type("cpu");
    EXPECT_EQ(machine.log_type("cpupage"), log);
    EXPECT_EQ(log->level, 1);
    EXPECT_EQ(machine.acknowledge_interrupt(), 0);
    machine.on_iret();
    EXPECT_EQ(machine.idle_trap(0xFEF1), 0xFEF1);
    EXPECT_EQ(machine.divide_overflow(true, 8, 0x80), 0x80);
    machine.halt();
    machine.custom_opcode(0x21);
    EXPECT_EQ(machine.errors,
              (std::vector<std::string>{"Unimplemented: HLT", "Unimplemented: custom 21h\n"}));

    // The plain interface ignores errors.
    i386_interface_t quiet;
    // The base error() has no observable effect, so both calls must simply return.
    quiet.error("%s", "nothing happens");
    quiet.halt();
}

TEST(MachineInterface, ExceptionValues) {
    // Each error code is the selector with its low two bits cleared, plus any flag: 0x1B gives
    // 0x18, and error_code_ext adds 1 for 0x19; NP(0x0F, error_code_idt) gives 0x0C plus 2, which
    // is 0x0E.
    const GP gp(0x1B, error_code_ext);
    EXPECT_EQ(gp.vector, 13);
    EXPECT_EQ(gp.error_code, 0x19u);
    EXPECT_EQ(TS(0x2B).vector, 10);
    EXPECT_EQ(TS(0x2B).error_code, 0x28u);
    EXPECT_EQ(NP(0x0F, error_code_idt).vector, 11);
    EXPECT_EQ(NP(0x0F, error_code_idt).error_code, 0x0Eu);
    EXPECT_EQ(SS(0).vector, 12);
    EXPECT_EQ(SS(0).error_code, 0u);
    // A guest exception is not a host error: a catch of std::exception must not
    // take it.
    bool caught_as_guest = false;
    // If the inner catch of std::exception matched a GP, FAIL() would report it; only the outer
    // i386_exception_t handler may see the vector.
    try {
        try {
            throw GP(0);
        } catch (const std::exception&) {
            FAIL();
        }
    } catch (const i386_exception_t& e) {
        caught_as_guest = e.vector == 13;
    }
    EXPECT_TRUE(caught_as_guest);
}

class MachineEntries : public paged_cpu_test {};

TEST_F(MachineEntries, CustomOpcodeAndHalt) {
    // The hook rewinds EIP from 104h to 100h; the check below shows that call_custom_opcode keeps
    // a service's change to EIP.
    machine.on_custom_opcode = [this](uint16_t) { cpu->eip -= 4; };
    cpu->eip = 0x104;
    EXPECT_EQ(cpu->call_custom_opcode(0x21), 0u);
    EXPECT_EQ(machine.custom_opcodes, (std::vector<uint16_t>{0x21}));
    EXPECT_EQ(cpu->eip, 0x100u);
    EXPECT_EQ(cpu->call_halt(), 0u);
    EXPECT_EQ(machine.halts, 1);
    EXPECT_EQ(cpu->pending_vector, 0u);
}

TEST_F(MachineEntries, GuardedEntriesCatchEverything) {
    struct case_t {
        const char* what;
        std::function<void()> service;
        uint32_t vector, error_code;
        const char* pending_error; // null: keep_running untouched, no text
    };
    // Guest exceptions become the pending vector and error code and leave the run going. Any other
    // thrown value becomes vector 2 with its text and clears keep_running. An empty message or a
    // value that is not an exception gives "Unexpected exception".
    const case_t cases[] = {
        {"page fault from a service", [] { throw i386_exception_t(14, 6); }, 14, 6, nullptr},
        {"GP with a selector", [] { throw GP(0x1B); }, 13, 0x18, nullptr},
        {"library failure", [] { throw qel::string_exception_t("Disk %d failed", 3); }, 2, 0,
         "Disk 3 failed"},
        {"standard exception", [] { throw std::runtime_error("boom"); }, 2, 0, "boom"},
        {"empty message", [] { throw std::runtime_error(""); }, 2, 0, "Unexpected exception"},
        {"anything else", [] { throw 42; }, 2, 0, "Unexpected exception"},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so a fault pending from the previous case cannot satisfy this
        // one.
        cpu->pending_vector = cpu->pending_error_code = 0;
        cpu->pending_error.clear();
        cpu->keep_running = 1;
        // The lambda captures c by reference; it is only called within this iteration, while c is
        // still alive.
        machine.on_custom_opcode = [&](uint16_t) { c.service(); };
        EXPECT_EQ(cpu->call_custom_opcode(0x1000), 0u) << c.what;
        EXPECT_EQ(cpu->pending_vector, c.vector) << c.what;
        EXPECT_EQ(cpu->pending_error_code, c.error_code) << c.what;
        if (c.pending_error) {
            EXPECT_EQ(cpu->pending_error, c.pending_error) << c.what;
            EXPECT_EQ(cpu->keep_running, 0u) << c.what;
        } else {
            EXPECT_TRUE(cpu->pending_error.empty()) << c.what;
            EXPECT_EQ(cpu->keep_running, 1u) << c.what;
        }
    }
}

TEST_F(MachineEntries, IdleTrapAndDivideOverflow) {
    EXPECT_EQ(cpu->call_idle_trap(0xF1F1), 0xF1F1);
    machine.idle_reply = 0xFE75; // JNZ to itself
    EXPECT_EQ(cpu->call_idle_trap(0xF1F1), 0xFE75);
    EXPECT_EQ(machine.idle_words, (std::vector<uint16_t>{0xF1F1, 0xF1F1}));

    EXPECT_EQ(cpu->call_divide_overflow(true, 8, 0x80), 0x80);
    // Saturation gives the largest value of the width and signedness: FFh for unsigned 8-bit,
    // 7FFFh for signed 16-bit, FFFFFFFFh for unsigned 32-bit.
    machine.saturate_divide = true;
    EXPECT_EQ(cpu->call_divide_overflow(false, 8, 0x1000), 0xFF);
    EXPECT_EQ(cpu->call_divide_overflow(true, 16, 0x8000), 0x7FFF);
    EXPECT_EQ(cpu->call_divide_overflow(false, 32, 0x100000000ull), 0xFFFFFFFF);
    ASSERT_EQ(machine.divide_calls.size(), 4u);
    EXPECT_TRUE(machine.divide_calls[2].is_signed);
    EXPECT_EQ(machine.divide_calls[2].width, 16);

    // After a failure the idle trap gives its word back and the division gets a
    // quotient that never fits.
    struct failing_machine_t : recording_interface_t {
        uint16_t idle_trap(uint16_t) override { throw std::runtime_error("idle"); }
        int64_t divide_overflow(bool, int, uint64_t) override { throw std::runtime_error("divide"); }
    } broken;
    cpu->interface = &broken;
    // A failing service still gives the idle trap its original word (12F1h) and pends vector 2;
    // the divide entry returns -1 instead.
    EXPECT_EQ(cpu->call_idle_trap(0x12F1), 0x12F1);
    EXPECT_EQ(cpu->pending_vector, 2u);
    EXPECT_EQ(cpu->call_divide_overflow(false, 8, 0x100), -1);
    EXPECT_EQ(cpu->pending_error, "divide");
    // Points the CPU back at the fixture's machine, since broken is destroyed when this test
    // returns.
    cpu->interface = &machine;
}

TEST_F(MachineEntries, UnsupportedOpcodes) {
    EXPECT_EQ(cpu->unsupported_opcode(0x080F), 0u);
    EXPECT_EQ(machine.errors, (std::vector<std::string>{"Unsupported opcode 80Fh"}));
    // The machine's error stops the run with the text.
    machine.errors_throw = true;
    cpu->keep_running = 1;
    EXPECT_EQ(cpu->unsupported_opcode(0xA165), 0u);
    EXPECT_EQ(cpu->pending_error, "Unsupported opcode A165h");
    EXPECT_EQ(cpu->keep_running, 0u);
}

TEST_F(MachineEntries, Cpuid) {
    struct case_t {
        uint32_t leaf;
        uint32_t eax, ebx, ecx, edx;
    };
    // Registers still holding junk after CPUID show that the leaf leaves them unwritten.
    const uint32_t junk = 0xDDDDDDDD;
    const case_t cases[] = {
        {0, 1, 0x756E6547, 0x6C65746E, 0x49656E69},
        // EBX and ECX are written as zero, as the processor does.
        {1, 0x529, 0, 0, 0x800011},
        {2, 2, junk, junk, junk},
        {0x80000000, 0x80000000, junk, junk, junk},
    };
    for (const auto& c : cases) {
        cpu->regs[0] = c.leaf;
        cpu->regs[1] = cpu->regs[2] = cpu->regs[3] = junk;
        cpu->cpuid();
        // The register array follows the x86 encoding order: 0 is EAX, 1 is ECX, 2 is EDX and 3 is
        // EBX.
        EXPECT_EQ(cpu->regs[0], c.eax) << c.leaf;
        EXPECT_EQ(cpu->regs[3], c.ebx) << c.leaf;
        EXPECT_EQ(cpu->regs[1], c.ecx) << c.leaf;
        EXPECT_EQ(cpu->regs[2], c.edx) << c.leaf;
    }
    // The vendor text in the order EBX, EDX, ECX.
    cpu->regs[0] = 0;
    cpu->cpuid();
    // 13 zeroed bytes, so the 12 vendor characters end in a terminator for EXPECT_STREQ.
    char vendor[13] = {};
    std::memcpy(vendor, &cpu->regs[3], 4);
    std::memcpy(vendor + 4, &cpu->regs[2], 4);
    std::memcpy(vendor + 8, &cpu->regs[1], 4);
    EXPECT_STREQ(vendor, "GenuineIntel");
}

TEST_F(MachineEntries, ControlRegisterEntry) {
    // The free entry point writes CR3 as given and sets CR0.PE through the same path.
    i386_write_control_register(cpu.get(), 3, 0x1000);
    EXPECT_EQ(cpu->cr[3], 0x1000u);
    i386_write_control_register(cpu.get(), 0, cpu->cr[0] | cr0_pe);
    EXPECT_EQ(cpu->cr[0] & cr0_pe, cr0_pe);
}

} // namespace
} // namespace i386_test
