// machine-run on small guest programs assembled at test time.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>

#include "machine_rig.h"
#include "tools/machine-run/debug_console.h"

namespace {

using outcome_t = machine_test::command_outcome_t;

outcome_t run_tool(const std::string& arguments) {
#ifdef MACHINE_RUN
    // A guest that goes astray stops at the limit instead of hanging the test.
    return machine_test::run_command(std::string(MACHINE_RUN) + " --instructions 20000000 " + arguments +
                                     " 2>/dev/null");
#else
    ADD_FAILURE() << "machine-run was not built";
    return {};
#endif
}

std::string binary(const std::string& name) {
    return machine_test::assemble_file(std::string(BRANOX_SOURCE_DIR) + "/tests/machine/guest/" + name + ".asm",
                                       name);
}

// The value of a register in the tool's final lines.
std::string reg(const std::string& out, const std::string& name) {
    std::smatch m;
    if (std::regex_search(out, m, std::regex("\\b" + name + "=([0-9A-F]+)"))) return m[1];
    return "?";
}

struct guest_case_t {
    const char* name;
    const char* arguments; // before the binary
    const char* output;    // the guest's debug output
    std::vector<std::pair<const char*, const char*>> registers;
};

class MachineRunGuests : public ::testing::TestWithParam<guest_case_t> {};

TEST_P(MachineRunGuests, DebugOutputAndFinalRegisters) {
    const guest_case_t& k = GetParam();
    const outcome_t o = run_tool(std::string(k.arguments) + " " + binary(k.name));
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.out.substr(0, std::strlen(k.output)), k.output);
    EXPECT_NE(o.out.find("machine-run: stopped after"), std::string::npos);
    for (const auto& [name, value] : k.registers)
        EXPECT_EQ(reg(o.out, name), value) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, MachineRunGuests,
    ::testing::Values(
        // One byte per custom opcode E9h.
        guest_case_t{"hello", "--load 0000:0100", "Hello\n", {{"EAX", "00001234"}, {"EBX", "00005678"}, {"CS", "0000"}}},
        // LOOP, CALL/RET, DIV, INT/IRET through its own vector, at segment 1000h.
        guest_case_t{"arithmetic",
                     "--osenv dos --load 1000:0100",
                     "sum=55\n",
                     {{"EAX", "00000037"},
                      {"EBX", "00000016"},
                      {"ECX", "00000000"},
                      {"EDX", "00000005"},
                      {"ESP", "0000FFFE"},
                      {"DS", "1000"}}},
        // The x87 unit, with a service between a rounding-mode change and the
        // store that uses it.
        guest_case_t{"x87", "--load 0000:0100", "#1415\n", {{"EAX", "00000587"}, {"EBX", "00003800"}}},
        // From the reset vector of a ROM at F0000h.
        guest_case_t{"rom", "--rom", "ROM\n", {{"EDX", "0000BEEF"}, {"CS", "F000"}}},
        // A ROM finds the chipset at power-on: no timer interrupt before it
        // initialises the interrupt controller and starts the timer.
        guest_case_t{"rom_chipset", "--rom", "quiet\ntick\n", {{"CS", "F000"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MachineRun, InstructionLimit) {
    const outcome_t o = run_tool("--mips 5 --instructions 12345 --load 0000:1000 " + binary("spin"));
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_NE(o.out.find("stopped after 12345 instructions"), std::string::npos);
    EXPECT_EQ(reg(o.out, "EIP"), "00001000");
}

TEST(MachineRun, FailureAndUsageErrors) {
    // Custom opcode 99h has no service: the fatal report, exit code 1.
    const std::string path = machine_test::temp_dir() + "/unserved.bin";
    FILE* f = std::fopen(path.c_str(), "wb");
    const unsigned char code[] = {0x0F, 0x0B, 0x99, 0x00};
    std::fwrite(code, 1, sizeof code, f);
    std::fclose(f);
    const outcome_t failed = run_tool("--load 0000:0100 " + path);
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_NE(failed.out.find("machine-run: failed after"), std::string::npos);
    const char* bad[] = {"",
                         "--load 0000:0100",
                         "--load 12345 x",
                         "--osenv os2 --load 0000:0100 x",
                         "--mips 1000 --load 0000:0100 x",
                         "--ramkb abc --load 0000:0100 x",
                         "--load 0000:0100 /nonexistent/file",
                         "--load FFFF:0100 x --ramkb 64",
                         "--rom x --load 0000:0100 x",
                         "--png out.png --load 0000:0100 x"};
    for (const char* args : bad)
        EXPECT_EQ(run_tool(args).exit_code, 2) << args;
}

TEST(MachineRun, CgaScreenAsTextAndPng) {
    const std::string source = std::string(BRANOX_SOURCE_DIR) + "/tests/video/guest/cga_frames.asm";
    const std::string program = machine_test::assemble_file(source, "machine_run_cga", "-DMODE=3");
    ASSERT_FALSE(program.empty());
    const std::string png = machine_test::temp_dir() + "/machine_run_cga.png";
    std::remove(png.c_str());
    const outcome_t run = run_tool("--video cga --screen --png " + png + " --load 0000:1000 " + program);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.out.find("\nCGA text through INT 10h\n"), std::string::npos) << run.out;
    FILE* f = std::fopen(png.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char signature[8] = {};
    EXPECT_EQ(std::fread(signature, 1, 8, f), 8u);
    std::fclose(f);
    EXPECT_EQ(std::memcmp(signature, "\x89PNG\r\n\x1a\n", 8), 0);
    EXPECT_EQ(run_tool("--video ega --load 0000:1000 " + program).exit_code, 2);
}

TEST(DebugConsole, ServiceAndPortReachTheSink) {
    machine_test::rig_t rig;
    std::string bytes;
    debug_console_t console(*rig.machine, [&](uint8_t b) { bytes += char(b); });
    console.install_port(0xE9);
    rig.cpu().regs[0] = 0x1241; // AL = 'A'
    rig.machine->custom_opcode(debug_console_t::service);
    rig.cpu().port_out8_paged(0xE9, 'B');
    rig.cpu().port_out16_paged(0xE9, 0x4443); // "CD"
    rig.cpu().port_out32_paged(0xE9, 0x0A474645); // "EFG\n"
    EXPECT_EQ(bytes, "ABCDEFG\n");
    EXPECT_EQ(rig.cpu().port_in8_paged(0xE9), 0xE9);
}

} // namespace
