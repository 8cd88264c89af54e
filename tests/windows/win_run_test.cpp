// win-run on Win32 programs built with MinGW at test time (tests/guest/win32/
// k1_*.c): output on both standard handles and the console, exit codes, the
// command line, a program in a folder with a blank, the time limit, a call
// the machine cannot serve, files that are no program, and structured
// exceptions as the programs' own handlers and filters see them.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "fault_rig.h"
#include "filesystem/collection.h"
#include "host/headless_host.h"
#include "machine/system.h"
#include "win_run_rig.h"
#include "windows/core/machine.h"
#include "windows/kernel/kernel_state.h"

namespace {

using win_run_test::outcome_t;
using win_run_test::read_file;
using win_run_test::shell_quoted;
using win_run_test::WinRun;

TEST_F(WinRun, HelloOnEveryOutputWithItsExitCode) {
    put("k1_hello", "HELLO.EXE");
    struct case_t {
        const char* argument;
        int code;
    };
    // ExitProcess's code, low 8 bits: 300 = 12Ch gives 2Ch.
    for (const case_t& c : {case_t{"", 0}, case_t{"3", 3}, case_t{"300", 44}}) {
        const outcome_t o = run_program("HELLO.EXE", c.argument);
        EXPECT_EQ(o.exit_code, c.code) << c.argument << "\n" << o.err;
        EXPECT_EQ(o.out, "Hello from Win32!\nconsole A\nconsole W \xC3\xA9\xE2\x82\xAC\n") << c.argument;
        EXPECT_NE(o.err.find("to stderr\n"), std::string::npos) << o.err;
    }
}

// What a program writes to its standard output reaches win-run's byte for
// byte, NULs and all.
TEST_F(WinRun, BinaryOutputPassesUnchanged) {
    put("binary_out", "BINARY.EXE");
    const outcome_t o = run_program("BINARY.EXE");
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(o.out, std::string("bin\0\xFF\x01\0end\n", 11));
}

TEST_F(WinRun, CommandLineInBothForms) {
    struct case_t {
        const char* program;
        const char* arguments;
        const char* line;
    };
    const case_t cases[] = {
        // The path, one blank, the arguments: a blank at the end without any.
        {"ARGS.EXE", "", "C:\\ARGS.EXE "},
        {"ARGS.EXE", "one two", "C:\\ARGS.EXE one two"},
        // A folder with a blank: the path in quotes.
        {"my games/ARGS.EXE", "x", "\"C:\\my games\\ARGS.EXE\" x"},
    };
    for (const case_t& c : cases) {
        put("k1_args", c.program);
        const outcome_t o = run_program(c.program, c.arguments);
        EXPECT_EQ(o.exit_code, 0) << c.program << "\n" << o.err;
        EXPECT_EQ(o.out, std::string("A[") + c.line + "]\nW[" + c.line + "]\n") << c.program;
    }
}

TEST_F(WinRun, EndlessProgramMeetsTheLimit) {
    put("k1_loop", "LOOP.EXE");
    const outcome_t o = run("--limit 1 " + shell_quoted(dir) + " LOOP.EXE");
    EXPECT_EQ(o.exit_code, 124) << o.err;
    EXPECT_EQ(o.out, "looping\n");
}

TEST_F(WinRun, CallWithoutImplementationStopsTheMachine) {
    put("k1_unbound", "T.EXE");
    const outcome_t o = run_program("T.EXE");
    EXPECT_EQ(o.exit_code, 125);
    EXPECT_NE(o.err.find("Unimplemented call: AddAtomA (called from T.EXE:"), std::string::npos) << o.err;
}

// Broadcast and WM_COPYDATA messages, overlapped file I/O, extended menu
// templates and OpenGL are not served: each stops the machine with its
// report, and the program goes no further.
TEST_F(WinRun, UnservedCallsStopTheMachine) {
    put("k1_stops", "STOPS.EXE");
    struct case_t {
        const char* argument;
        const char* report;
    };
    for (const case_t& c : {case_t{"broadcast", "Broadcast messages not supported"},
                            case_t{"copydata", "COPYDATA messages not supported"},
                            case_t{"read", "Overlapped ReadFile"}, case_t{"write", "Overlapped WriteFile"},
                            case_t{"menuex", "Extended menu template"},
                            case_t{"opengl", "Unimplemented call: glClear (called from STOPS.EXE:"}}) {
        const outcome_t o = run_program("STOPS.EXE", c.argument);
        EXPECT_EQ(o.exit_code, 125) << c.argument << "\n" << o.err;
        EXPECT_EQ(o.out, "before\n") << c.argument;
        EXPECT_NE(o.err.find(c.report), std::string::npos) << c.argument << "\n" << o.err;
    }
}

TEST_F(WinRun, FilesThatAreNoProgram) {
    {
        std::ofstream text(dir + "/README.EXE");
        text << "This is a text file, not a program.\n";
    }
    for (const char* program : {"MISSING.EXE", "README.EXE"}) {
        const outcome_t o = run_program(program);
        EXPECT_EQ(o.exit_code, 126) << program << "\n" << o.err;
        EXPECT_EQ(o.out, "") << program;
    }
}

TEST_F(WinRun, UsageErrors) {
    EXPECT_EQ(run("").exit_code, 126);
    EXPECT_EQ(run(shell_quoted(dir)).exit_code, 126);
    EXPECT_EQ(run("--limit 0 " + shell_quoted(dir) + " X.EXE").exit_code, 126);
    EXPECT_EQ(run("--frobnicate " + shell_quoted(dir) + " X.EXE").exit_code, 126);
    EXPECT_EQ(run(shell_quoted(dir + "/none") + " X.EXE").exit_code, 126);
}

TEST_F(WinRun, StructuredExceptionsReachTheProgram) {
    put("k1_seh", "SEH.EXE");
    // Each case checks what its handler or filter saw itself and says ok.
    for (const char* name :
         {"div", "write", "read", "highwrite", "highread", "int3", "clts", "hlt", "selector", "int68", "pci", "filter"}) {
        const outcome_t o = run_program("SEH.EXE", name);
        EXPECT_EQ(o.exit_code, 0) << name << "\n" << o.out << o.err;
        EXPECT_EQ(o.out, std::string(name) + ": ok\n") << name;
    }
}

TEST_F(WinRun, UnhandledExceptionsEndTheProgram) {
    put("k1_seh", "SEH.EXE");
    // The process ends with the exception code, and win-run stops with 125
    // and one line naming the fault and its address.
    const std::string line = "win-run: the program ended on an unhandled exception C0000094h (integer divide by zero) at ";
    for (const char* name : {"unhandled", "declined", "nostack"}) {
        const outcome_t o = run_program("SEH.EXE", name);
        EXPECT_EQ(o.exit_code, 125) << name << "\n" << o.err;
        const size_t at = o.err.find(line);
        ASSERT_NE(at, std::string::npos) << name << "\n" << o.err;
        EXPECT_EQ(o.err.find(line, at + 1), std::string::npos) << name << "\n" << o.err;
        // Eight hex digits, then the line's end.
        const std::string where = o.err.substr(at + line.size());
        EXPECT_EQ(where.size(), 9u) << o.err;
        EXPECT_EQ(where.find_first_not_of("0123456789ABCDEF"), 8u) << o.err;
        EXPECT_EQ(o.out, "") << name;
        EXPECT_NE(o.err.find("Unhandled Exception"), std::string::npos) << name;
        EXPECT_NE(o.err.find("The application encountered an unhandled exception."), std::string::npos)
            << name;
        EXPECT_NE(o.err.find("0xc0000094"), std::string::npos) << name;
    }
}

TEST_F(WinRun, UndefinedOpcodeStopsTheMachine) {
    put("k1_seh", "SEH.EXE");
    const outcome_t o = run_program("SEH.EXE", "ud");
    EXPECT_EQ(o.exit_code, 125) << o.err;
    ASSERT_EQ(o.out.rfind("ud at ", 0), 0u) << o.out;
    const std::string address = o.out.substr(6, 8);
    EXPECT_NE(o.err.find("Illegal instruction @ " + address + ": D6 12 34 56"), std::string::npos) << o.err;
}

// --- The calls win-run's programs make, on the dispatcher rig ---------------------------------

class StartupCalls : public fault_test::fault_rig_t {
protected:
    static constexpr uint32_t return_address = 0x401234;
    static constexpr uint32_t buffer = 0x401800;
    static constexpr uint32_t written = 0x401900;

    void SetUp() override {
        fault_rig_t::SetUp();
        if (HasFatalFailure()) return;
        code(return_address, {0xEB, 0xFE});
        for (int32_t number : {-11, -12}) {
            log_type_t* channel = system->get_log_type(number == -11 ? "stdout" : "stderr");
            channel->level = 2;
            std::string* sink = number == -11 ? &out : &err;
            channel->output = [sink](const char* text) { *sink += text; };
            const uint32_t handle = machine->handles.allocate(std::make_unique<windows::file_t>(
                &machine->handles, std::make_unique<windows::standard_out_handle_t>(channel, number)));
            ASSERT_NE(handle, 0u);
            (number == -11 ? process->standard_output : process->standard_error) =
                windows::live_handle_t<windows::file_t>(&machine->handles, handle);
        }
    }
    // Calls the kernel32 export with stdcall arguments through its stub; EAX.
    uint32_t call(const char* name, std::initializer_list<uint32_t> args) {
        return call_export("kernel32.dll", name, args, return_address);
    }
    void text_at(uint32_t address, const std::vector<uint8_t>& bytes) {
        cpu().write_linear(address, bytes.data(), uint32_t(bytes.size()));
    }

    std::string out, err;
};

TEST_F(StartupCalls, StandardHandlesAndTheirOutput) {
    const uint32_t output = call("GetStdHandle", {uint32_t(-11)});
    const uint32_t error = call("GetStdHandle", {uint32_t(-12)});
    EXPECT_EQ(output, process->standard_output.handle);
    EXPECT_EQ(error, process->standard_error.handle);
    EXPECT_EQ(call("GetStdHandle", {uint32_t(-5)}), 0xFFFFFFFFu);
    EXPECT_EQ(thread->last_error, 6u);

    text_at(buffer, {'h', 'e', 'l', 'l', 'o'});
    EXPECT_EQ(call("WriteFile", {output, buffer, 5, written, 0}), 1u);
    EXPECT_EQ(read32(written), 5u);
    EXPECT_EQ(call("WriteFile", {error, buffer, 4, written, 0}), 1u);
    EXPECT_EQ(call("WriteFile", {0x1234, buffer, 4, written, 0}), 0u);
    EXPECT_EQ(thread->last_error, 6u);
    EXPECT_EQ(call("WriteConsoleA", {output, buffer, 2, written, 0}), 1u);
    EXPECT_EQ(read32(written), 2u);
    // U+00E9, U+1F600 (a surrogate pair), a lone low surrogate: UTF-8 with
    // U+FFFD for the stray unit.
    text_at(buffer, {0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0xDC});
    EXPECT_EQ(call("WriteConsoleW", {output, buffer, 4, written, 0}), 1u);
    EXPECT_EQ(read32(written), 4u);
    EXPECT_EQ(out, "hellohe\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD");
    EXPECT_EQ(err, "hell");
}

TEST_F(StartupCalls, CommandLinesAreTheProcessOwn) {
    process->command_line_a = 0x401700;
    process->command_line_w = 0x401701;
    EXPECT_EQ(call("GetCommandLineA", {}), 0x401700u);
    EXPECT_EQ(call("GetCommandLineW", {}), 0x401701u);
}

TEST_F(StartupCalls, ExitProcessRecordsTheCodeAndStaysOnTheCall) {
    machine->first_program = process_handle;
    const uint32_t stub = stub_address("kernel32.dll", "ExitProcess");
    push_call({300}, return_address);
    start_at(stub);
    run_slice();
    EXPECT_EQ(cpu().eip, stub);
    EXPECT_TRUE(process_ending());
    EXPECT_EQ(machine->first_program_exit_code, 300u);
    EXPECT_EQ(machine->handles.find<windows::process_t>(process_handle)->exit_code, 300u);
}

TEST_F(StartupCalls, SetUnhandledExceptionFilterReturnsThePreviousOne) {
    const uint32_t built_in = stub_address("kernel32.dll", "UnhandledExceptionFilter");
    EXPECT_EQ(call("SetUnhandledExceptionFilter", {filter_address}), built_in);
    EXPECT_EQ(process->kernel_state->exception_filter, filter_address);
    EXPECT_EQ(call("SetUnhandledExceptionFilter", {0}), filter_address);
}

// --- The machine's program start on "win32" ---------------------------------------------------

TEST_F(WinRun, ProgramStartGivesTheSystemEnvironment) {
    put("k1_loop", "LOOP.EXE");
    filesystem_collection_t mounts;
    ASSERT_NE(mounts.mount_host("C:\\", dir, "", 0), 0xFFFF);
    mounts.change_directory("C:\\");
    headless_host_t host;
    machine_config_t config;
    config.host = &host;
    config.osenv = osenv_t::win32;
    config.mounts = &mounts;
    // A name that differs only in case replaces the value; a new one is added.
    config.environment = {{"windir", "D:\\W"}, {"GAME", "1"}};
    system_t machine(config);
    ASSERT_NE(machine.windows, nullptr);
    ASSERT_TRUE(machine.start_program("C:\\LOOP.EXE", "a b"));
    const uint32_t handle = windows::windows_of(machine)->first_program;
    ASSERT_NE(handle, 0u);
    const windows::process_t* process =
        windows::windows_of(machine)->handles.find<windows::process_t>(handle);
    ASSERT_NE(process, nullptr);
    ASSERT_NE(process->environment, nullptr);
    const windows::environment_map_t expected = {
        {u"COMSPEC", u"C:\\WINDOWS\\system32\\cmd.exe"},
        {u"SystemDrive", u"C:"},
        {u"SystemRoot", u"C:\\WINDOWS"},
        {u"WINDIR", u"D:\\W"},
        {u"TEMP", u"C:\\TEMP"},
        {u"GAME", u"1"},
    };
    EXPECT_EQ(process->environment->environment, expected);
}

} // namespace
