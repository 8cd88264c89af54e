// 16-bit Windows programs under win-run: nasm-built NE files
// (tests/guest/win16) start as Windows 3.x starts a task, call KERNEL.EXE and
// report what they saw through DOS3CALL, one "label=hex" line per value. The
// expected values are worked out by hand from each program's header and code.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "win_run_rig.h"
#include "windows/win16/kernel16.h"

namespace {

using win_run_test::WinRun;

class Win16Run : public WinRun {
protected:
    // Copies the NE module `name`.bin into the folder as `as`.
    void put16(const std::string& name, const std::string& as) {
        const std::filesystem::path target = std::filesystem::path(dir) / as;
        std::filesystem::copy_file(std::string(BRANOX_WIN16_MODULES) + "/" + name + ".bin", target,
                                   std::filesystem::copy_options::overwrite_existing);
    }
};

TEST_F(Win16Run, TaskStartsWithItsRegistersAndPsp) {
    put16("hello16", "HELLO16.EXE");
    const win_run_test::outcome_t o = run_program("HELLO16.EXE", "a b c");
    EXPECT_EQ(o.exit_code, 7) << o.err;
    win_run_test::expect_labelled_values(o, {
                                                {"ax", "0000"},
                                                {"bx", "0800"}, // the header's stack size
                                                {"cx", "0300"}, // its heap size
                                                {"si", "0000"},
                                                {"bp", "0000"},
                                                // "a b c": the arguments alone, then CR
                                                {"tail", "0005"},
                                                {"end", "000D"},
                                                // INITTASK: CX the stack size given in
                                                // BX, DX SW_SHOWNORMAL, AX 1, ES:BX the
                                                // arguments at 81h, SI no previous
                                                // instance, DI the task's instance.
                                                {"inittask_cx", "1234"},
                                                {"inittask_dx", "0001"},
                                                {"inittask_ax", "0001"},
                                                {"inittask_bx", "0081"},
                                                {"inittask_si", "0000"},
                                                {"inittask_di_instance", "0001"},
                                                {"inittask_es_psp", "0001"},
                                                {"cmdline", "a b c"},
                                                {"version", "0303"},
                                            });
}

TEST_F(Win16Run, FirstUnboundKernelCallNamesRowAndProgram) {
    put16("unbound16", "UNBOUND.EXE");
    const win_run_test::outcome_t o = run_program("UNBOUND.EXE");
    EXPECT_EQ(o.exit_code, 125);
    // The far return address of the call: the code segment's selector and
    // offset 7, past PUSH 1 (two bytes) and the far CALL (five).
    EXPECT_TRUE(std::regex_search(
        o.err, std::regex(R"(Unimplemented call: FATALEXIT \(called from UNBOUND\.EXE:[0-9A-F]{4}:0007h\))")))
        << o.err;
}

} // namespace

namespace {

TEST_F(Win16Run, KernelEdgeCases) {
    std::filesystem::create_directories(std::filesystem::path(dir) / "GAME");
    put16("kernel16", "GAME/K16.EXE");
    const win_run_test::outcome_t o = run_program("GAME\\K16.EXE");
    EXPECT_EQ(o.exit_code, 3) << o.err;
    win_run_test::expect_labelled_values(
        o, {
               // GLOBALALLOC(0, 70000): a 16-bit handle, GLOBALSIZE 0001:1170h,
               // and s + 8 reaches byte 65,536 (read back through s:FFFEh).
               {"alloc_dx", "0000"},
               {"size_high", "0001"},
               {"size_low", "1170"},
               {"huge", "BEEF"},
               // 300 locks stop at 255: 254 unlocks answer 1, the 255th 0.
               {"unlocks", "00FE"},
               // 1,000 -> 200,000 bytes moves to a new run; the handle locks
               // the new selector, is not handed out again, and keeps its size.
               {"realloc_same", "0000"},
               {"lock_moved", "0001"},
               {"new_is_handle", "0000"},
               {"moved_size_low", "0D40"},
               {"realloc_zero", "0001"},
               {"zero_size", "0000"},
               {"free_first", "0000"},
               {"free_second", "0001"},
               // LOCALINIT(DS, 0, 1000h) = [F000h, FFF0h); (DS, 2, 100h) =
               // [10h, 100h) in 4-byte units; another DS has no heap.
               {"localinit", "0001"},
               {"local_top", "F000"},
               {"local_zero", "0010"},
               {"zeroed", "0000"},
               {"local_next", "001C"},
               {"local_other", "0000"},
               {"localfree", "0000"},
               {"localfree_noheap", "1234"},
               {"lstrlen_id", "0002"},
               {"lstrlen_cp", "0007"},
               // The RCDATA's bytes "RCDA".
               {"resource", "4352"},
               {"resource_next", "4144"},
               {"profile_write", "0001"},
               {"profile_int", "000C"},
               {"profile_string", "0004"},
               {"profile_text", "6F6E"},
               {"modulehandle", "0001"},
               {"winflags", "2C29"},
               {"getversion", "0004"},
               // DOS3CALL's files: "hello" written, the end at 5, "ello" read
               // from 1; a closed handle fails with carry and 6; a missing
               // file opens with AL = 2 only.
               {"create_cf", "0000"},
               {"written", "0005"},
               {"seek_end", "0005"},
               {"read", "0004"},
               {"read_text", "6C65"},
               {"close_cf", "0000"},
               {"bad_read_cf", "0001"},
               {"bad_read_ax", "0006"},
               {"open_missing_cf", "0001"},
               {"open_create_cf", "0000"},
               // AL = 1 opens for writing; OPENFILE's handle reads through DOS3CALL.
               {"open_write_cf", "0000"},
               {"written_j", "0001"},
               {"openfile_read", "004A"},
               // "C:\GAME\K16.EXE"
               {"filename_length", "000F"},
               {"intstub", "0000"},
               // The program starts in C:\: the folder is the empty text.
               {"cwd", "0000"},
               {"cwd_d", "0000"},
               {"drive", "0002"},
           });
    EXPECT_EQ(win_run_test::read_file(dir + "/OUT.TXT"), "Jello");
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir) / "NEW.TXT"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir) / "MISSING.TXT"));
}

} // namespace

namespace {

TEST_F(Win16Run, LibraryEntryRunsOnceWithItsRegisters) {
    put16("lib16", "LIB16.DLL");
    put16("dlluse16", "DLLUSE.EXE");
    const win_run_test::outcome_t o = run_program("DLLUSE.EXE");
    EXPECT_EQ(o.exit_code, 0) << o.err;
    // DI its instance, DS its data selector, CX its heap size (0123h), ES the
    // task's PSP, SI 80h; one call.
    win_run_test::expect_labelled_values(o, {
                                                {"dll_di_ok", "0001"},
                                                {"dll_ds_ok", "0001"},
                                                {"dll_cx", "0123"},
                                                {"dll_es_ok", "0001"},
                                                {"dll_si", "0080"},
                                                {"dll_calls", "0001"},
                                            });
}

} // namespace

namespace {

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

TEST_F(Win16Run, LibrariesLoadedAtRunTime) {
    const std::filesystem::path game = std::filesystem::path(dir) / "GAME";
    std::filesystem::create_directories(game);
    put16("loadlib16", "GAME/LOADLIB.EXE");
    put16("lib16", "GAME/LIB16.DLL");
    put16("plus16", "GAME/PLUS16.DLL");
    put16("refuse16", "GAME/REFUSE16.DLL");
    // Found in the current directory (C:\) only.
    put16("plus16", "HERE16.DLL");
    // In the current directory, but the one beside the program comes first.
    write_bytes(std::filesystem::path(dir) / "PLUS16.DLL", "not the library");
    write_bytes(game / "NOTES.DLL", "MZ but nothing else of an executable");
    // A DOS header whose new header at 40h is a PE signature.
    std::string pe(0x48, '\0');
    pe[0] = 'M';
    pe[1] = 'Z';
    pe[0x3C] = 0x40;
    pe.replace(0x40, 4, std::string("PE\0\0", 4));
    write_bytes(game / "WIDE32.DLL", pe);

    const win_run_test::outcome_t o = run_program("GAME\\LOADLIB.EXE");
    EXPECT_EQ(o.exit_code, 0) << o.err;
    win_run_test::expect_labelled_values(o, {
                                                {"load_ok", "0001"},
                                                // ADDTWO(40, 2) found as "AddTwo"
                                                {"call_by_name", "002A"},
                                                {"ordinal_same", "0001"},
                                                // ADDTWO(1000h, 234h)
                                                {"call_by_ordinal", "1234"},
                                                {"missing_name", "0000"},
                                                {"missing_ordinal", "0000"},
                                                {"again_same", "0001"},
                                                {"inits", "0001"},
                                                {"held_after_first_free", "0001"},
                                                {"loaded_after_second_free", "0000"},
                                                {"proc_after_unload", "0000"},
                                                {"inits_reloaded", "0001"},
                                                // LIB16's import keeps it, and its
                                                // entry ran at the task start only.
                                                {"imported_loaded", "0001"},
                                                {"imported_calls", "0001"},
                                                {"bad_frees", "done"},
                                                // Windows 3.1's codes: file not found,
                                                // invalid executable, 32-bit extensions
                                                // needed, a task, DLL invalid.
                                                {"missing_file", "0002"},
                                                {"not_executable", "000B"},
                                                {"win32_dll", "0015"},
                                                {"task", "0005"},
                                                {"refused", "0014"},
                                                {"refused_loaded", "0000"},
                                                {"current_directory", "0001"},
                                            });
}

} // namespace

namespace {

// How win-run reports a program that a fault nothing handled ended.
const std::string fault_line = "win-run: the program ended on an unhandled exception ";

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST_F(Win16Run, Int21TerminateEndsTheTaskWithItsCode) {
    put16("ending16", "ENDING16.EXE");
    // INT 21h AH=4Ch, AL=2Ah after one line of output; the DOS3CALL behind
    // it (exit code 3) is never reached.
    const win_run_test::outcome_t o = run("--limit 10 " + win_run_test::shell_quoted(dir) + " ENDING16.EXE e", 300);
    EXPECT_EQ(o.exit_code, 0x2A) << o.err;
    EXPECT_EQ(o.out, "ending\n");
    EXPECT_EQ(o.err, "");
}

TEST_F(Win16Run, EndlessLoopStopsAtTheLimit) {
    put16("ending16", "ENDING16.EXE");
    const win_run_test::outcome_t o = run("--limit 2 " + win_run_test::shell_quoted(dir) + " ENDING16.EXE l", 300);
    EXPECT_EQ(o.exit_code, 124) << o.err;
    EXPECT_NE(o.err.find("win-run: the limit of 2 seconds passed"), std::string::npos) << o.err;
}

TEST_F(Win16Run, UnhandledFaultsEndTheRunWithOneLine) {
    put16("ending16", "ENDING16.EXE");
    struct case_t {
        const char* mode;
        const char* fault;
        const char* offset; // of the faulting instruction in its segment (nasm's listing)
    };
    const case_t cases[] = {
        {"d", "C0000094h (integer divide by zero)", "004B"},
        // A selector with no descriptor: a protection fault that is not a
        // privileged instruction is an access violation.
        {"g", "C0000005h (access violation)", "0052"},
        {"h", "C0000096h (privileged instruction)", "0056"},
    };
    for (const case_t& c : cases) {
        const win_run_test::outcome_t o =
            run("--limit 10 " + win_run_test::shell_quoted(dir) + " ENDING16.EXE " + c.mode, 300);
        EXPECT_EQ(o.exit_code, 125) << c.mode << "\n" << o.err;
        EXPECT_EQ(count_of(o.err, fault_line), 1u) << c.mode << "\n" << o.err;
        const size_t at = o.err.find(fault_line + c.fault + " at ");
        ASSERT_NE(at, std::string::npos) << c.mode << "\n" << o.err;
        // selector:offset, then the line's end.
        const std::string where = o.err.substr(at + fault_line.size() + std::strlen(c.fault) + 4);
        ASSERT_GE(where.size(), 10u) << o.err;
        EXPECT_EQ(where[4], ':') << o.err;
        EXPECT_EQ(where.substr(5, 5), std::string(c.offset) + "\n") << c.mode << "\n" << o.err;
        EXPECT_EQ(o.err.find("Unmapped"), std::string::npos) << o.err;
    }
}

} // namespace
