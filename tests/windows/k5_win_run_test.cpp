// win-run on the programs of tests/guest/win32/k5_*.c: the address-space
// services, heaps and global/local memory, run-time modules and resources.
// The programs print "name value [last error]" lines whose values do not
// depend on where anything landed (offsets, flags, counts, text); each
// expected table below is worked out by hand from the documented behaviour
// of the functions, with the reason where it is not plain.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "win_run_rig.h"

namespace {

using win_run_test::outcome_t;

struct line_t {
    const char* name;
    const char* value;
};

std::string text_of(const std::vector<line_t>& lines) {
    std::string text;
    for (const line_t& line : lines)
        text += std::string(line.name) + " " + line.value + "\n";
    return text;
}

class K5WinRun : public win_run_test::WinRun {
protected:
    // Copies a guest file (any extension) into the folder as `as`.
    void put_file(const std::string& file, const std::string& as) {
        const std::filesystem::path target = std::filesystem::path(dir) / as;
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(std::string(BRANOX_WIN32_GUESTS) + "/" + file, target,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // A program that loads DLLs: the file search runs on a host worker while
    // the headless clock stands still, so it takes no emulated time and the
    // usual limit holds.
    outcome_t run_loading(const std::string& program, const std::string& arguments = "") {
        return run("--limit 10 " + win_run_test::shell_quoted(dir) + " " + win_run_test::shell_quoted(program) +
                   (arguments.empty() ? "" : " " + arguments));
    }
};

// Last errors: 87 = 57h invalid parameter, 12 = 0Ch invalid access, 6
// invalid handle, 126 = 7Eh module not found, 127 = 7Fh procedure not found,
// 122 = 7Ah insufficient buffer.
const std::vector<line_t> memory_lines = {
    {"one_placed", "00000001"},
    {"one_zero", "00000001"},
    {"large_zero", "00000001"},
    // An empty range is refused with 87.
    {"size_zero", "00000000 00000057"},
    // 8: not enough memory.
    {"below_half", "00000000 00000008"},
    {"above_half", "00000000 00000008"},
    {"overlap", "00000000 00000057"},
    {"release", "00000001"},
    // r + 1234h aligned down: r + 1000h.
    {"again", "00001000"},
    {"commit", "00001000"},
    {"commit_kept", "0000005A"},
    // [k + 2000h, k + 4000h) runs past the 3000h-byte reservation.
    {"commit_outside", "00000000 00000057"},
    {"release_inside", "00000000 00000057"},
    {"release_any_size", "00000001"},
    {"released_state", "00010000"},
    {"neighbour", "00002000"},
    {"decommit", "00000001"},
    {"decommit_zero", "00000001"},
    {"decommit_rest", "00000001"},
    {"decommit_state", "00001000"},
    // 10000h bytes from d: cleared only up to the range's end (2000h).
    {"decommit_past", "00000001"},
    {"decommit_all_zero", "00000001"},
    {"neighbour_kept", "00000001"},
    // 28 bytes; the page t + 1000h; two pages to the end; MEM_COMMIT, MEM_PRIVATE.
    {"query_count", "0000001C"},
    {"query_base", "00001000"},
    {"query_allocation_base", "00000000"},
    {"query_allocation_protect", "00000000"},
    {"query_size", "00002000"},
    {"query_state", "00001000"},
    {"query_protect", "00000000"},
    {"query_type", "00020000"},
    // dwLength 40: still 28 bytes; MEM_FREE.
    {"free_count", "0000001C"},
    {"free_base", "00050000"},
    {"free_allocation_base", "00000000"},
    {"free_state", "00010000"},
    {"free_type", "00000000"},
    {"free_reaches_allocation", "00000001"},
    {"walk_done", "00000001"},
    // 16 bytes: RegionSize (offset 12) written, State (offset 16) left as filled.
    {"short_count", "00000010"},
    {"short_region", "00003000"},
    {"short_state", "EEEEEEEE"},
    {"protect", "00000001"},
    {"protect_old", "00000004"},
    {"protect_past", "00000000 00000057"},
    {"bad_across", "00000001"},
    {"bad_within", "00000000"},
    {"bad_write_last", "00000000"},
    {"bad_empty", "00000000"},
    {"bad_code_null", "00000001"},
    {"bad_code_here", "00000000"},
    // 40 of 100 bytes copied.
    {"read_partial", "00000000 0000000C"},
    {"read_count", "00000028"},
    {"read_bytes", "00000001"},
    {"read_empty", "00000001"},
    {"read_empty_count", "00000000"},
    // A handle that names no process: no count written (999 = 3E7h stays).
    {"read_bad_process", "00000000 00000057"},
    {"read_bad_count", "000003E7"},
    // 10h bytes from each of two neighbouring allocations.
    {"read_across", "00000001"},
    {"read_across_count", "00000020"},
    {"write", "00000001"},
    {"write_count", "00000003"},
    {"write_bytes", "00000001"},
    // 32, 50 %, 64 MiB, 32 MiB, 128 MiB, 64 MiB, 2 GiB, 1 GiB.
    {"status0", "00000020"},
    {"status1", "00000032"},
    {"status2", "04000000"},
    {"status3", "02000000"},
    {"status4", "08000000"},
    {"status5", "04000000"},
    {"status6", "80000000"},
    {"status7", "40000000"},
};

TEST_F(K5WinRun, VirtualMemory) {
    put("k5_memory", "MEM.EXE");
    const outcome_t o = run_program("MEM.EXE");
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(o.out, text_of(memory_lines)) << o.err;
    // The walk over the address space queries many free stretches: no line
    // for any of them unless their trace channel is on.
    EXPECT_EQ(o.err.find("VirtualQuery"), std::string::npos) << o.err;
}

TEST_F(K5WinRun, FreeRegionQueriesTraceOnTheMemoryChannel) {
    put("k5_memory", "MEM.EXE");
    const outcome_t o = run("--limit 10 --log win32-memory " + win_run_test::shell_quoted(dir) + " MEM.EXE");
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_NE(o.err.find("VirtualQuery on a free region 00050000"), std::string::npos) << o.err;
}

TEST_F(K5WinRun, TopDownAllocationStopsTheMachine) {
    put("k5_memory", "MEM.EXE");
    const outcome_t o = run_program("MEM.EXE", "topdown");
    EXPECT_EQ(o.exit_code, 125) << o.err;
    EXPECT_EQ(o.out.find("still running"), std::string::npos) << o.out;
    EXPECT_NE(o.err.find("Unhandled VirtualAlloc type 103000h"), std::string::npos) << o.err;
}

const std::vector<line_t> heap_lines = {
    {"create", "00000001"},
    {"empty", "00000001"},
    {"empty_size", "00000000"},
    {"empty_valid", "00000001"},
    {"zeroed_same_place", "00000001"},
    {"zeroed", "00000001"},
    // 10 bytes take two 8-byte units.
    {"zeroed_size", "00000010"},
    {"free", "00000001"},
    {"free_again", "00000000 00000057"},
    {"free_bad_heap", "00000000 00000006"},
    {"size_bad_heap", "FFFFFFFF"},
    {"overrun_block", "00000000"},
    {"overrun_heap", "00000000"},
    {"repaired_heap", "00000001"},
    // HeapCreate(0, 0, 0): 16 MiB; HeapCreate(0, 0, 100): 4 KiB.
    {"first_block_none", "01000000"},
    {"first_block_small", "00001000"},
    {"grown", "00000001"},
    // 10,000 = 2710h usable; the 10,016-byte growth block takes three pages.
    {"grown_size", "00002710"},
    {"grown_block", "00003000"},
    // 32 bytes and 16 of guards.
    {"neighbours", "00000030"},
    {"same_units", "00000001"},
    {"same_units_size", "00000020"},
    {"smaller", "00000001"},
    {"smaller_size", "00000008"},
    {"regrown", "00000001"},
    {"in_place_only", "00000000"},
    {"in_place_only_kept", "00000020"},
    {"in_place_only_valid", "00000001"},
    {"moved", "00000001"},
    {"moved_kept", "00000001"},
    {"moved_zero", "00000001"},
    {"moved_old_freed", "00000000 00000057"},
    {"zero_growth", "00000001"},
    {"realloc_free", "00000000"},
    {"realloc_freed_size", "00000000"},
    {"realloc_new", "00000001"},
    {"realloc_bad_heap", "00000000"},
    {"joined", "00000001"},
    // n + 16 beyond 32 bits: refused, no last error, the old block (64
    // bytes) kept.
    {"wrap_alloc", "00000000 00000000"},
    {"wrap_alloc_max", "00000000"},
    {"wrap_realloc", "00000000"},
    {"wrap_realloc_kept", "00000040"},
    {"destroy", "00000001"},
    {"destroy_again", "00000000"},
    {"destroyed_alloc", "00000000 00000006"},
    {"global", "00000001"},
    {"global_lock", "00000001"},
    {"global_free", "00000000"},
    {"global_free_again", "00000001 00000057"},
    {"local_zero", "00000001"},
    {"local_realloc", "00000001"},
    {"local_free", "00000000"},
    {"process_heap", "00000001"},
    {"process_heap_alloc", "00000001"},
    {"process_heap_size", "00000018"},
    {"global_in_process_heap", "00000008"},
    {"process_heap_free", "00000001"},
};

TEST_F(K5WinRun, HeapsAndGlobalMemory) {
    put("k5_heap", "HEAP.EXE");
    const outcome_t o = run_program("HEAP.EXE");
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(o.out, text_of(heap_lines)) << o.err;
}

const std::vector<line_t> module_lines = {
    // The first load runs DllMain with DLL_PROCESS_ATTACH; the second not.
    {"dllmain", "00000001"},
    {"load", "00000001"},
    {"load_again", "00000001"},
    {"by_name", "0000002A"},
    {"by_ordinal", "00000001"},
    {"no_ordinal", "00000000 0000007F"},
    {"wrong_case", "00000000 0000007F"},
    {"free1", "00000001"},
    // The second FreeLibrary unloads: DLL_PROCESS_DETACH first.
    {"dllmain", "00000000"},
    {"free2", "00000001"},
    {"free3", "00000000 00000006"},
    // Data file: no DllMain lines.
    {"data_file", "00000001"},
    {"data_found", "00000001"},
    {"data_text", "hello"},
    // "hello" and the NUL the script writes.
    {"data_size", "00000006"},
    {"data_free", "00000001"},
    {"after_load", "00000000"},
    {"after_size", "00000000"},
    {"after_lock", "00000000"},
    {"after_free", "00000000"},
    {"find", "00000001"},
    {"find_w", "00000001"},
    {"load_same", "00000001"},
    {"lock_inside", "00000001"},
    {"lock_text", "hello"},
    {"size", "00000006"},
    {"unknown_value", "00000000"},
    {"lock_not_resource", "00000000"},
    {"free_not_resource", "00000000"},
    {"free_resource", "00000001"},
    {"lock_after_free", "00000001"},
    {"language_missing", "00000000"},
    {"language_german", "deutsch"},
    {"language_english", "english"},
    // Language 0: the first entry, and the directory lists 0407h before 0409h.
    {"language_first", "00000001"},
    {"language_first_text", "deutsch"},
    {"kernel32", "00000001"},
    {"ddraw", "00000001"},
    {"user32", "00000001"},
    {"proc", "00000001"},
    {"proc_case", "00000000 0000007F"},
    {"proc_module_0", "00000000 0000007E"},
    {"free_builtin", "00000001"},
    {"builtin_kept", "00000001"},
    {"program", "00000001"},
    // Only "K5MOD.EXE.DLL" is looked for in a 32-bit process.
    {"program_by_name", "00000000 0000007E"},
    // "C:\BIN\K5MOD.EXE": 16 characters.
    {"file_name_length", "00000010"},
    {"file_name", "C:\\BIN\\K5MOD.EXE"},
    {"file_name_w_length", "00000010"},
    {"file_name_w", "00000001"},
    {"kernel_file_name", "C:\\Windows\\System32\\kernel32.dll"},
    // Four characters and the NUL in a 5-character buffer.
    {"file_name_short", "00000005 0000007A"},
    {"file_name_short_text", "C:\\W"},
    {"file_name_bad", "00000000 00000006"},
    {"free_program", "00000001"},
    {"program_kept", "00000001"},
};

TEST_F(K5WinRun, ModulesAndResources) {
    put("k5_modules", "BIN/K5MOD.EXE");
    put_file("k5dll.dll", "BIN/K5DLL.DLL");
    const outcome_t o = run_loading("BIN\\K5MOD.EXE");
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(o.out, text_of(module_lines)) << o.err;
}

// The program imports K5DLL.DLL: LoadLibrary adds a reference that the first
// FreeLibrary takes back, and the ones after it find none of the program's to
// drop. No DLL_PROCESS_DETACH (a "dllmain 00000000" line) comes, and the DLL
// answers 42 (2Ah) throughout. The import is found beside the program, in the
// current directory (C:\) or a folder below it.
TEST_F(K5WinRun, FreeLibraryLeavesAnImportedModuleLoaded) {
    for (const char* folder : {"", "BIN/"}) {
        put("k5_imports", std::string(folder) + "K5IMP.EXE");
        put_file("k5dll.dll", std::string(folder) + "K5DLL.DLL");
        std::string program = std::string(folder) + "K5IMP.EXE";
        std::replace(program.begin(), program.end(), '/', '\\');
        const outcome_t o = run_loading(program);
        EXPECT_EQ(o.exit_code, 0) << program << "\n" << o.err;
        EXPECT_EQ(o.out, text_of({{"dllmain", "00000001"},
                                  {"same_module", "00000001"},
                                  {"free1", "00000001"},
                                  {"free2", "00000001"},
                                  {"free3", "00000001"},
                                  {"still_loaded", "00000001"},
                                  {"proc", "00000001"},
                                  {"call", "0000002A"},
                                  {"load_again", "00000001"},
                                  {"free4", "00000001"},
                                  {"call_again", "0000002A"}}))
            << program << "\n" << o.err;
        std::filesystem::remove(std::filesystem::path(dir) / folder / "K5DLL.DLL");
    }
}

// "mydll" is tried as given in the current directory (C:\) and beside the
// program, and with ".dll" only beside the program.
TEST_F(K5WinRun, NameWithoutExtensionIsCompletedBesideTheProgramOnly) {
    struct case_t {
        const char* dll_at;
        std::vector<line_t> lines;
    } cases[] = {
        {"BIN/MYDLL.DLL", {{"dllmain", "00000001"}, {"mydll", "00000001 00000000"}}},
        {"MYDLL.DLL",
         {{"mydll", "00000000 0000007E"}, {"dllmain", "00000001"}, {"mydll_with_extension", "00000001"}}},
    };
    for (const case_t& c : cases) {
        std::filesystem::remove_all(dir);
        put("k5_modules", "BIN/K5MOD.EXE");
        put_file("k5dll.dll", c.dll_at);
        const outcome_t o = run_loading("BIN\\K5MOD.EXE", "mydll");
        EXPECT_EQ(o.exit_code, 0) << c.dll_at << "\n" << o.err;
        EXPECT_EQ(o.out, text_of(c.lines)) << c.dll_at << "\n" << o.err;
    }
}

TEST_F(K5WinRun, RefusingEntryPointAndSystemFolderNames) {
    put("k5_modules", "BIN/K5MOD.EXE");
    put_file("k5dll.dll", "BIN/K5DLL.DLL");
    put_file("k5refuse.dll", "BIN/K5REFUSE.DLL");
    const outcome_t o = run_loading("BIN\\K5MOD.EXE", "refuse");
    EXPECT_EQ(o.exit_code, 0) << o.err;
    // The refusal fails the load without a last error and keeps the module;
    // "C:\WINDOWS\SYSTEM\K5DLL.DLL" is looked for by its path (not there),
    // then as K5DLL.DLL beside the program.
    EXPECT_EQ(o.out, text_of({{"dllmain", "00000001"},
                              {"refused", "00000000 00000000"},
                              {"refused_kept", "00000001"},
                              {"dllmain", "00000001"},
                              {"system_folder", "00000001"}}))
        << o.err;
}

TEST_F(K5WinRun, AlteredSearchPathStopsTheMachine) {
    put("k5_modules", "BIN/K5MOD.EXE");
    put_file("k5dll.dll", "BIN/K5DLL.DLL");
    const outcome_t o = run_loading("BIN\\K5MOD.EXE", "flag8");
    EXPECT_EQ(o.exit_code, 125) << o.err;
    EXPECT_EQ(o.out.find("still running"), std::string::npos) << o.out;
    EXPECT_NE(o.err.find("Unsupported LoadLibraryEx flags 8"), std::string::npos) << o.err;
}

} // namespace
