// The Win32 export table: its modules, counts, ordinals, flags, argument
// sizes and shared handlers; row lookup by service number, by module and by
// name; binding handlers by name; and the generator's refusal of faulty row
// files. The expected values are written out here by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "qel/exception.h"
#include "windows/core/exports/export_table.h"
#include "windows/core/exports/typed_exports.h"
#include "windows/core/handler_registry.h"

namespace {

using windows::api_export_t;
using windows::export_module_t;
using windows::export_table_id_t;
using windows::handler_binding_t;

// Checks the export tables against counts and names fixed by hand: the Win32 table's modules,
// flags, ordinals, argument sizes and groups of rows sharing one handler; lookups by service
// number, module and name; binding handler functions to rows by handler name; and that every
// handler name in the Win32, Win16 and COM tables reaches exactly one typed implementation. The
// binding fixture works on a private copy with handlers cleared, while handlers_bound_by_hand
// binds the shared tables through bind_all_export_handlers, which changes what
// unbound_export_handlers later reports. Under EXPORT_TABLES, a fixture runs the generator through
// the shell in a fresh temporary directory, feeds it row files and reads back its generated
// include files and its stderr. A row added or removed in the real table changes several of the
// hand-written counts at once.
constexpr export_table_id_t win32 = export_table_id_t::win32;

// Looks a module up by its exact name; an unknown name yields a module whose header is null, as
// FindByName checks.
export_module_t module_named(const char* name) {
    return windows::find_export_module(win32, name);
}

// Returns null when the module or the name has no match, so callers assert non-null before
// dereferencing.
const api_export_t* row_of(const char* module, const char* name) {
    return windows::find_export(win32, module, name);
}

// Turns a null lookup into readable text, so a failed EXPECT_EQ prints "(none)" instead of
// dereferencing null.
std::string name_or_none(const api_export_t* row) {
    return row ? row->name : "(none)";
}

// --- Shape of the table ------------------------------------------------------

TEST(ExportTableWin32, RowCountsAndEnds) {
    // The span ends before the closing row, which is read separately below at data()[size()].
    const auto rows = windows::export_rows(win32);
    // 2087 rows are 21 module headers plus 2066 exports.
    ASSERT_EQ(rows.size(), 2087u);
    size_t headers = 0, exports = 0, with_handler = 0;
    for (const api_export_t& row : rows) {
        ASSERT_NE(row.name, nullptr);
        // A header only names its module: no argument size, no handler name and no handler.
        if (row.is_header()) {
            ++headers;
            EXPECT_EQ(row.arg_size, 0) << row.name;
            EXPECT_EQ(row.handler_name, nullptr) << row.name;
            EXPECT_EQ(row.handler, nullptr) << row.name;
        } else {
            ++exports;
            // Counts handler_name rather than handler, because whether handler is set depends on
            // whether binding has already run.
            if (row.handler_name) ++with_handler;
        }
    }
    EXPECT_EQ(headers, 21u);
    EXPECT_EQ(exports, 2066u);
    // 724 from the lists, WriteConsoleA/W, which write to the standard
    // handles, GetExitCodeProcess and GetProcessHeap.
    EXPECT_EQ(with_handler, 728u);

    // The closing row follows the last row, all fields zero.
    const api_export_t& closing = rows.data()[rows.size()];
    // Reading one past the span is valid only because the closing row sits right after the last
    // row in the same array.
    EXPECT_TRUE(closing.is_closing());
    EXPECT_EQ(closing.arg_size, 0);
    EXPECT_EQ(closing.flags, 0);
    EXPECT_EQ(closing.ordinal, 0);
    EXPECT_EQ(closing.handler, nullptr);
    EXPECT_EQ(closing.handler_name, nullptr);

    // The table opens with the **internal module's header, so service index 0 is a header row.
    EXPECT_STREQ(rows.front().name, "**internal");
    EXPECT_TRUE(rows.front().is_header());
    EXPECT_STREQ(rows.back().name, "DirectPlayLobbyCreateW");
    EXPECT_FALSE(rows.back().is_header());
    // The last export is the fifth dplayx.dll row, which also answers to ordinal 5.
    EXPECT_EQ(rows.back().ordinal, 5);

    // All three routes reach the same array; ExportBinding relies on this to map a row to its copy
    // by pointer subtraction.
    EXPECT_EQ(windows::win32_export_table, rows.data());
    EXPECT_EQ(windows::export_table(win32), rows.data());
    // The row layout is fixed at 40 bytes; the generator writes each row as a six-field
    // initializer in this layout.
    EXPECT_EQ(sizeof(api_export_t), 40u);
}

// Expected facts of one module: its header's flags, how many rows follow the header, and how many
// of those name a handler.
struct module_facts_t {
    const char* name;
    uint8_t flags;
    size_t rows;
    size_t with_handler;
};

TEST(ExportTableWin32, ModulesInOrder) {
    // In table order; the rows column sums to 2066 and the handler column to 728, matching
    // RowCountsAndEnds.
    const module_facts_t expected[] = {
        {"**internal", 0, 5, 5},     {"kernel32.dll", 0, 744, 229}, {"user32.dll", 0, 661, 257},
        {"gdi32.dll", 0, 327, 64},   {"advapi32.dll", 0, 55, 23},   {"comdlg32.dll", 0, 6, 6},
        {"comctl32.dll", 0, 14, 11}, {"ole32.dll", 0, 3, 3},        {"shell32.dll", 0, 15, 4},
        {"winspool.drv", 0, 7, 2},   {"winmm.dll", 0, 63, 40},      {"version.dll", 0, 6, 6},
        {"crtdll.dll", 2, 4, 3},     {"msvcrt.dll", 2, 64, 53},     {"wsock32.dll", 0, 18, 10},
        {"opengl32.dll", 0, 58, 0},  {"ddraw.dll", 0, 4, 4},        {"dsound.dll", 0, 2, 2},
        {"dinput.dll", 0, 1, 1},     {"dsetup.dll", 0, 4, 1},       {"dplayx.dll", 0, 5, 4},
    };
    const std::vector<export_module_t> modules = windows::export_modules(win32);
    ASSERT_EQ(modules.size(), std::size(expected));
    // Running index of the current module's header in the whole table; **internal is at 0,
    // kernel32.dll at 6, user32.dll at 6 + 1 + 744 = 751.
    size_t index = 0;
    for (size_t m = 0; m < modules.size(); ++m) {
        const export_module_t& module = modules[m];
        const module_facts_t& facts = expected[m];
        SCOPED_TRACE(facts.name);
        // A module's name is its header row's name.
        EXPECT_STREQ(module.name(), facts.name);
        EXPECT_EQ(module.header->flags, facts.flags);
        EXPECT_EQ(module.header_index, index);
        EXPECT_EQ(module.rows.size(), facts.rows);
        EXPECT_EQ(std::count_if(module.rows.begin(), module.rows.end(),
                                [](const api_export_t& row) { return row.handler_name != nullptr; }),
                  static_cast<long>(facts.with_handler));
        // Names are unique within a module.
        std::set<std::string> names;
        // Duplicate names within one module would make find_export ambiguous, so each insert must
        // be new.
        for (const api_export_t& row : module.rows)
            EXPECT_TRUE(names.insert(row.name).second) << row.name;
        // Each module takes its header row plus its rows, so the next header starts right after.
        index += 1 + module.rows.size();
    }
    // Ending at 2087 shows the modules cover every row with no gap or overlap.
    EXPECT_EQ(index, 2087u);
}

// The rows that also answer to an ordinal; every other row is by name only.
TEST(ExportTableWin32, Ordinals) {
    // Modules left out of this map must have no ordinals at all.
    const std::map<std::string, std::map<std::string, uint16_t>> expected = {
        {"comctl32.dll", {{"InitCommonControls", 17}}},
        {"winmm.dll", {{"PlaySound", 2}, {"PlaySoundA", 12}, {"PlaySoundW", 13}}},
        {"wsock32.dll",
         {{"bind", 2},
          {"closesocket", 3},
          {"getsockname", 6},
          {"htonl", 8},
          {"htons", 9},
          {"inet_addr", 10},
          {"ntohl", 14},
          {"ntohs", 15},
          {"recvfrom", 17},
          {"sendto", 20},
          {"setsockopt", 21},
          {"socket", 23},
          {"gethostbyname", 52},
          {"gethostname", 57},
          {"WSAAsyncSelect", 101},
          {"WSAGetLastError", 111},
          {"WSAStartup", 115},
          {"WSACleanup", 116}}},
        {"dsound.dll", {{"DirectSoundCreate", 1}, {"DirectSoundEnumerateA", 2}}},
        {"dplayx.dll",
         {{"DirectPlayCreate", 1},
          {"DirectPlayEnumerateA", 2},
          {"DirectPlayEnumerateW", 3},
          {"DirectPlayLobbyCreateA", 4},
          {"DirectPlayLobbyCreateW", 5}}},
    };
    for (const export_module_t& module : windows::export_modules(win32)) {
        std::map<std::string, uint16_t> found;
        for (const api_export_t& row : module.rows)
            if (row.ordinal != 0) found[row.name] = row.ordinal;
        using ordinals_t = std::map<std::string, uint16_t>;
        const auto want = expected.find(module.name());
        // A module absent from the map is compared against an empty map, so a stray ordinal
        // anywhere fails.
        const ordinals_t expected_here = want == expected.end() ? ordinals_t{} : want->second;
        EXPECT_EQ(found, expected_here) << module.name();
    }

    // Header must be non-null before find_ordinal is used on this module.
    const export_module_t wsock = module_named("wsock32.dll");
    ASSERT_NE(wsock.header, nullptr);
    EXPECT_EQ(name_or_none(wsock.find_ordinal(3)), "closesocket");
    EXPECT_EQ(name_or_none(wsock.find_ordinal(111)), "WSAGetLastError");
    EXPECT_EQ(name_or_none(wsock.find_ordinal(2)), "bind");
    // wsock32.dll gives no row ordinal 1, so the lookup yields null rather than a nearby row.
    EXPECT_EQ(wsock.find_ordinal(1), nullptr);
    // 0 is the "no ordinal" value and must never match the many rows that carry it.
    EXPECT_EQ(wsock.find_ordinal(0), nullptr);
    // Headers carry ordinal 0xFFFF in generated tables, yet find_ordinal must not return the
    // header.
    EXPECT_EQ(wsock.find_ordinal(0xFFFF), nullptr);
    EXPECT_EQ(name_or_none(module_named("comctl32.dll").find_ordinal(17)), "InitCommonControls");
    EXPECT_EQ(name_or_none(module_named("winmm.dll").find_ordinal(12)), "PlaySoundA");
    // kernel32.dll has no ordinals, so any ordinal yields null there.
    EXPECT_EQ(module_named("kernel32.dll").find_ordinal(1), nullptr);
}

TEST(ExportTableWin32, Flags) {
    // A module-level caller_pops flag is recorded as the pair (module, "(header)") so headers and
    // rows share one set.
    std::set<std::pair<std::string, std::string>> quiet, caller_pops;
    for (const export_module_t& module : windows::export_modules(win32)) {
        if (module.header->flags & windows::export_flags::caller_pops)
            caller_pops.insert({module.name(), "(header)"});
        // A header may carry caller_pops and nothing else.
        EXPECT_EQ(module.header->flags & ~windows::export_flags::caller_pops, 0) << module.name();
        for (const api_export_t& row : module.rows) {
            // A row may carry only quiet and caller_pops.
            EXPECT_EQ(row.flags & ~(windows::export_flags::quiet | windows::export_flags::caller_pops), 0)
                << row.name;
            if (row.flags & windows::export_flags::quiet) quiet.insert({module.name(), row.name});
            if (row.flags & windows::export_flags::caller_pops) caller_pops.insert({module.name(), row.name});
        }
    }
    // Only eight kernel32.dll rows are quiet.
    const std::set<std::pair<std::string, std::string>> expected_quiet = {
        {"kernel32.dll", "EnterCriticalSection"}, {"kernel32.dll", "GetLastError"},
        {"kernel32.dll", "InterlockedDecrement"}, {"kernel32.dll", "InterlockedIncrement"},
        {"kernel32.dll", "LeaveCriticalSection"}, {"kernel32.dll", "SetLastError"},
        {"kernel32.dll", "TlsGetValue"},          {"kernel32.dll", "TlsSetValue"},
    };
    // Caller-pops is set on two whole modules through their headers and on one single row,
    // wsprintfA.
    const std::set<std::pair<std::string, std::string>> expected_caller_pops = {
        {"crtdll.dll", "(header)"}, {"msvcrt.dll", "(header)"}, {"user32.dll", "wsprintfA"}};
    EXPECT_EQ(quiet, expected_quiet);
    EXPECT_EQ(caller_pops, expected_caller_pops);
}

// arg_size counts argument words; stack_bytes is the bytes the row removes with 4-byte words, for
// example CreateFontA 14 × 4 = 56.
struct size_case_t {
    const char* module;
    const char* name;
    uint16_t arg_size;
    unsigned stack_bytes;
};

TEST(ExportTableWin32, ArgumentSizes) {
    const size_case_t cases[] = {
        {"gdi32.dll", "CreateFontA", 14, 56},
        {"gdi32.dll", "CreateFontW", 14, 56},
        {"gdi32.dll", "StretchBlt", 11, 44},
        {"gdi32.dll", "BitBlt", 9, 36},
        {"gdi32.dll", "GdiFlush", 0, 0},
        {"user32.dll", "CreateWindowExA", 12, 48},
        {"user32.dll", "CreateWindowExW", 12, 48},
        {"user32.dll", "wvsprintfA", 3, 12},
        {"user32.dll", "PtInRect", 3, 12},
        {"user32.dll", "WindowFromPoint", 2, 8},
        {"user32.dll", "GetActiveWindow", 0, 0},
        {"user32.dll", "__ButtonWndProc", 4, 16},
        {"user32.dll", "__PropertySheetDialogProc", 4, 16},
        {"user32.dll", "DialogBoxA", 4, 16},
        {"kernel32.dll", "CreateProcessA", 10, 40},
        {"kernel32.dll", "CreateProcessW", 10, 40},
        {"kernel32.dll", "GetTickCount", 0, 0},
        {"kernel32.dll", "TlsSetValue", 2, 8},
        {"kernel32.dll", "TlsAlloc", 0, 0},
        {"kernel32.dll", "lstrcpyA", 2, 8},
        {"kernel32.dll", "WideCharToMultiByte", 8, 32},
        {"advapi32.dll", "RegQueryInfoKeyA", 12, 48},
        {"winmm.dll", "timeSetEvent", 5, 20},
        {"winmm.dll", "PlaySoundW", 3, 12},
        {"wsock32.dll", "socket", 3, 12},
        {"dsound.dll", "DirectSoundCreate", 3, 12},
        {"dplayx.dll", "DirectPlayLobbyCreateA", 5, 20},
        {"**internal", "__InternalThreadAttach", 0, 0},
    };
    for (const size_case_t& c : cases) {
        const api_export_t* row = row_of(c.module, c.name);
        ASSERT_NE(row, nullptr) << c.name;
        EXPECT_EQ(row->arg_size, c.arg_size) << c.name;
        // Rows here carry no caller_pops, so stack_bytes is arg_size times the word size.
        EXPECT_EQ(row->stack_bytes(4), c.stack_bytes) << c.name;
    }
    // Caller-pops rows and modules leave the arguments to the caller.
    EXPECT_EQ(row_of("user32.dll", "wsprintfA")->stack_bytes(4), 0u);
    for (const char* module : {"crtdll.dll", "msvcrt.dll"}) {
        const export_module_t m = module_named(module);
        for (const api_export_t& row : m.rows)
            EXPECT_EQ(row.stack_bytes(4, m.header->flags), 0u) << row.name;
    }
    // The stub's one-byte return count holds every row, CreateFontA/W being
    // the largest.
    uint16_t largest = 0;
    for (const api_export_t& row : windows::export_rows(win32)) {
        // Each row's byte count must fit in one byte, so arg_size can be at most 63 words; the
        // generator refuses 64 with "256 bytes".
        EXPECT_LE(row.arg_size * 4, 255) << row.name;
        largest = std::max(largest, row.arg_size);
    }
    // CreateFontA/W at 14 words, or 56 bytes, are the widest rows in the table.
    EXPECT_EQ(largest, 14);
}

TEST(ExportTableWin32, RowsWithAndWithoutHandler) {
    // Rows with a name but no handler, often the plain or A/W-less sibling of a handled row, such
    // as lstrcpy beside lstrcpyA.
    const std::pair<const char*, const char*> without[] = {
        {"kernel32.dll", "lstrcpy"},
        {"kernel32.dll", "AddAtomA"},
        {"kernel32.dll", "GetStringTypeA"},
        {"kernel32.dll", "LCMapStringA"},
        {"user32.dll", "DefDlgProcW"},
        {"user32.dll", "EditWndProc"},
        {"user32.dll", "TranslateAccelerator"},
        {"gdi32.dll", "SetDIBits"},
        {"gdi32.dll", "StretchDIBits"},
        {"crtdll.dll", "fgets"},
        {"wsock32.dll", "bind"},
        {"dplayx.dll", "DirectPlayCreate"},
        {"opengl32.dll", "glBegin"},
        {"msvcrt.dll", "_iob"},
    };
    // The handled siblings of several rows above, so each pair shows the difference is per row,
    // not per name stem.
    const std::pair<const char*, const char*> with[] = {
        {"kernel32.dll", "lstrcpyA"},
        {"kernel32.dll", "GetStringTypeW"},
        {"kernel32.dll", "LCMapStringW"},
        {"user32.dll", "DefDlgProcA"},
        {"user32.dll", "__EditWndProc"},
        {"user32.dll", "TranslateAcceleratorA"},
        {"user32.dll", "TranslateAcceleratorW"},
        {"gdi32.dll", "SetDIBColorTable"},
        {"crtdll.dll", "atoi"},
        {"msvcrt.dll", "qsort"},
    };
    for (const auto& [module, name] : without) {
        const api_export_t* row = row_of(module, name);
        ASSERT_NE(row, nullptr) << name;
        // A row without a handler name must never have a handler bound.
        EXPECT_EQ(row->handler_name, nullptr) << name;
        EXPECT_EQ(row->handler, nullptr) << name;
    }
    for (const auto& [module, name] : with) {
        const api_export_t* row = row_of(module, name);
        ASSERT_NE(row, nullptr) << name;
        // Only the name is checked, because handler is set only once binding has run.
        EXPECT_NE(row->handler_name, nullptr) << name;
    }
}

// Each group: the rows that run one member function. Names without a module
// are kernel32's.
const std::vector<std::vector<std::pair<const char*, const char*>>>& shared_handler_groups() {
    // Built once and kept static, so the name pointers of the A/W pairs below stay valid for every
    // test.
    static const std::vector<std::vector<std::pair<const char*, const char*>>> groups = [] {
        const char* k = "kernel32.dll";
        const char* u = "user32.dll";
        const char* g = "gdi32.dll";
        const char* c = "msvcrt.dll";
        // 28 groups listed by hand; the loop below adds 17 more A/W pairs, 45 in all. The first
        // group, the free group, is used by SharedHandlerReachesEveryRowOfItsGroup.
        std::vector<std::vector<std::pair<const char*, const char*>>> out = {
            {{k, "FreeEnvironmentStringsA"},
             {k, "FreeEnvironmentStringsW"},
             {k, "GlobalFree"},
             {k, "LocalFree"},
             {c, "free"}},
            {{k, "GetACP"}, {k, "GetOEMCP"}},
            {{k, "GetStartupInfoA"}, {k, "GetStartupInfoW"}},
            {{k, "GlobalAlloc"}, {k, "LocalAlloc"}},
            {{k, "GlobalHandle"}, {k, "GlobalLock"}, {k, "SetHandleCount"}, {u, "GetLastActivePopup"}},
            {{k, "GlobalUnlock"}, {k, "TlsFree"}, {u, "SetMessageQueue"}},
            {{k, "IsBadReadPtr"}, {k, "IsBadWritePtr"}},
            {{k, "IsDBCSLeadByte"}, {k, "SetErrorMode"}, {u, "IsIconic"}, {"ole32.dll", "CoInitialize"}},
            {{k, "IsDebuggerPresent"},
             {"comctl32.dll", "InitCommonControls"},
             {"ole32.dll", "CoUninitialize"},
             {"wsock32.dll", "WSACleanup"}},
            {{u, "DestroyCursor"}, {u, "DestroyIcon"}},
            {{u, "wsprintfA"}, {c, "sprintf"}},
            {{u, "wvsprintfA"}, {c, "vsprintf"}},
            {{g, "GdiFlush"},
             {"comctl32.dll", "ImageList_EndDrag"},
             {"winmm.dll", "auxGetNumDevs"},
             {"winmm.dll", "waveOutGetNumDevs"}},
            {{g, "GetCharABCWidthsA"}, {g, "GetCharABCWidthsW"}},
            {{g, "GetTextMetricsA"}, {g, "GetTextMetricsW"}},
            {{g, "GetTextExtentPoint32A"}, {g, "GetTextExtentPointA"}},
            {{g, "GetTextExtentPoint32W"}, {g, "GetTextExtentPointW"}},
            {{"winspool.drv", "EnumPrintersA"}, {"winspool.drv", "EnumPrintersW"}},
            {{"winmm.dll", "PlaySound"}, {"winmm.dll", "PlaySoundA"}},
            {{"crtdll.dll", "atoi"}, {c, "atoi"}, {c, "atol"}},
            {{"crtdll.dll", "fclose"}, {c, "fclose"}},
            {{"crtdll.dll", "fopen"}, {c, "fopen"}},
            {{c, "_strcmpi"}, {c, "_stricmp"}},
            {{c, "memcpy"}, {c, "memmove"}},
            {{"wsock32.dll", "htonl"}, {"wsock32.dll", "ntohl"}},
            {{"wsock32.dll", "htons"}, {"wsock32.dll", "ntohs"}},
            {{"dplayx.dll", "DirectPlayEnumerateA"}, {"dplayx.dll", "DirectPlayEnumerateW"}},
            {{"dplayx.dll", "DirectPlayLobbyCreateA"}, {"dplayx.dll", "DirectPlayLobbyCreateW"}},
        };
        // The A and W forms of one handler in user32.
        static std::deque<std::string> names; // keeps the texts in place
        // The deque keeps each built name in place as more are appended, so the c_str pointers
        // stored in out stay valid.
        for (const char* stem :
             {"CallWindowProc", "CreateDialogIndirectParam", "DialogBoxIndirectParam", "DispatchMessage",
              "GetClassLong", "GetKeyNameText", "GetMessage", "GetWindowLong", "LoadMenuIndirect",
              "MapVirtualKey", "PeekMessage", "PostMessage", "PostThreadMessage", "SetWindowsHookEx",
              "SystemParametersInfo", "TranslateAccelerator", "WinHelp"}) {
            const char* a = names.emplace_back(std::string(stem) + "A").c_str();
            const char* w = names.emplace_back(std::string(stem) + "W").c_str();
            out.push_back({{u, a}, {u, w}});
        }
        return out;
    }();
    return groups;
}

TEST(ExportTableWin32, SharedHandlers) {
    const auto& groups = shared_handler_groups();
    // 28 listed groups plus 17 A/W pairs.
    ASSERT_EQ(groups.size(), 45u);

    // Every row of the table by its handler name.
    std::map<std::string, std::set<std::pair<std::string, std::string>>> rows_by_handler;
    for (const export_module_t& module : windows::export_modules(win32))
        for (const api_export_t& row : module.rows)
            if (row.handler_name) rows_by_handler[row.handler_name].insert({module.name(), row.name});

    std::set<std::string> group_handlers;
    for (const auto& group : groups) {
        // A group's handler is whatever its first row names; the other rows must name the same
        // one.
        const api_export_t* first = row_of(group.front().first, group.front().second);
        ASSERT_NE(first, nullptr) << group.front().second;
        ASSERT_NE(first->handler_name, nullptr) << group.front().second;
        std::set<std::pair<std::string, std::string>> expected;
        for (const auto& [module, name] : group)
            expected.insert({module, name});
        // The rows naming this handler must be exactly the group: none left out and none extra.
        EXPECT_EQ(rows_by_handler[first->handler_name], expected) << group.front().second;
        // Two groups must not name one handler, or they would really be one group.
        EXPECT_TRUE(group_handlers.insert(first->handler_name).second) << first->handler_name;
    }
    // No other handler is shared.
    for (const auto& [handler, rows] : rows_by_handler)
        if (!group_handlers.count(handler)) EXPECT_EQ(rows.size(), 1u) << handler;
}

// --- Lookups -----------------------------------------------------------------

TEST(ExportTableWin32, RowsByServiceNumber) {
    // Every row's index, as the module walk counts it, leads back to the row.
    for (const export_module_t& module : windows::export_modules(win32)) {
        // A header also has a service index and is returned as the header row itself.
        EXPECT_EQ(windows::export_row(win32, module.header_index), module.header);
        for (size_t i = 0; i < module.rows.size(); ++i) {
            // Service number is 0x1000 plus the row index; for example GetLastError's index would
            // be its module's header_index + 1 + its position.
            const size_t index = module.header_index + 1 + i;
            EXPECT_EQ(windows::export_row(win32, index), &module.rows[i]);
            EXPECT_EQ(windows::export_row_for_service(win32, 0x1000 + static_cast<uint32_t>(index)),
                      &module.rows[i]);
        }
    }
    // 0x1000 reaches index 0, the **internal header.
    EXPECT_EQ(name_or_none(windows::export_row_for_service(win32, 0x1000)), "**internal");
    // Only the low 12 bits choose the row.
    EXPECT_EQ(name_or_none(windows::export_row_for_service(win32, 0x2001)), "__InternalThreadAttach");
    // 2086 is the last real index.
    EXPECT_EQ(name_or_none(windows::export_row_for_service(win32, 0x1000 + 2086)), "DirectPlayLobbyCreateW");
    // The closing row and everything past it is no row.
    EXPECT_EQ(windows::export_row(win32, 2087), nullptr);
    EXPECT_EQ(windows::export_row_for_service(win32, 0x1000 + 2087), nullptr);
    // Low 12 bits 0xFFF give index 4095, past this table's end; the generator allows at most 4095
    // rows, so that index is at most a closing row.
    EXPECT_EQ(windows::export_row_for_service(win32, 0x1FFF), nullptr);
    // An index far past the end also yields null.
    EXPECT_EQ(windows::export_row(win32, 1u << 20), nullptr);
    // The COM table's lookup also refuses index 0xFFF.
    EXPECT_EQ(windows::export_row_for_service(export_table_id_t::com, 0x8FFF), nullptr);
    EXPECT_EQ(windows::export_row_for_service(export_table_id_t::win16, 0x1FFF), nullptr);
}

TEST(ExportTableWin32, FindByName) {
    // GetLastError is a kernel32.dll row, used here as a known match.
    const api_export_t* last_error = row_of("kernel32.dll", "GetLastError");
    ASSERT_NE(last_error, nullptr);
    EXPECT_STREQ(last_error->name, "GetLastError");
    // Exact, case-sensitive names; a name belongs to its own module.
    EXPECT_EQ(row_of("kernel32.dll", "getlasterror"), nullptr);
    EXPECT_EQ(row_of("kernel32.dll", "GetLastErro"), nullptr);
    EXPECT_EQ(row_of("user32.dll", "GetLastError"), nullptr);
    // Module names are matched exactly, so changing their case finds nothing.
    EXPECT_EQ(row_of("KERNEL32.DLL", "GetLastError"), nullptr);
    EXPECT_EQ(row_of("nothing.dll", "GetLastError"), nullptr);
    EXPECT_EQ(module_named("nothing.dll").header, nullptr);
    // A module's header is no export, so its own name is not found among its rows.
    EXPECT_EQ(row_of("kernel32.dll", "kernel32.dll"), nullptr); // a header is no export
    // The same name in two modules is two rows.
    const api_export_t* crt_atoi = row_of("crtdll.dll", "atoi");
    // atoi exists in both C runtime modules; each lookup must stay within its module.
    const api_export_t* msvcrt_atoi = row_of("msvcrt.dll", "atoi");
    ASSERT_NE(crt_atoi, nullptr);
    ASSERT_NE(msvcrt_atoi, nullptr);
    EXPECT_NE(crt_atoi, msvcrt_atoi);
    // A header's rows run to the next header.
    const export_module_t internal = module_named("**internal");
    // module_rows takes a header and yields the rows up to the next header.
    const auto rows = windows::module_rows(*internal.header);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_STREQ(rows.front().name, "__InternalThreadAttach");
    EXPECT_STREQ(rows.back().name, "__InternalExceptionFilterReturn");
    // The element after the last **internal row is the next module's header.
    EXPECT_TRUE(rows.data()[rows.size()].is_header());
    // The last module's rows run to the closing row.
    const export_module_t dplay = module_named("dplayx.dll");
    // dplayx.dll is the last module, so its rows end at the closing row.
    EXPECT_TRUE(dplay.rows.data()[dplay.rows.size()].is_closing());
}

// --- Binding -------------------------------------------------------------------

// Stand-ins for members of windows_process_t: distinct member-function values
// that are only compared, never called.
struct fake_process_t {
    // Two members with different bodies so their member-function values differ; they are only
    // compared.
    uint32_t first(const api_export_t&) { return 1; }
    uint32_t second(const api_export_t&) { return 2; }
};
// Turns a member pointer into the table's handler type; 1 gives first, any other value second.
windows::api_handler_t fake_handler(int which) {
    return which == 1 ? reinterpret_cast<windows::api_handler_t>(&fake_process_t::first)
                      : reinterpret_cast<windows::api_handler_t>(&fake_process_t::second);
}

// Binding tests run on a private copy of the Win32 rows, indexed in step with the shared table.
class ExportBinding : public ::testing::Test {
protected:
    // A copy of the Win32 table: binding here leaves the shared tables alone.
    // It starts unbound whatever the program has bound in the shared table.
    std::vector<api_export_t> rows = [] {
        // Both calls return spans of one array, so the iterator pair is consistent.
        std::vector<api_export_t> copy{windows::export_rows(win32).begin(), windows::export_rows(win32).end()};
        // Clearing every handler makes counts of bound rows depend only on the test's own
        // bindings.
        for (api_export_t& row : copy) row.handler = nullptr;
        return copy;
    }();

    // Finds the row in the shared table by name, then takes the same index in the copy, using that
    // win32_export_table is the span's data.
    const api_export_t& row(const char* module, const char* name) const {
        // Returned when the lookup fails, so the test keeps running after the EXPECT failure
        // instead of indexing with a bad offset.
        static const api_export_t missing{};
        const api_export_t* original = row_of(module, name);
        EXPECT_NE(original, nullptr) << name;
        return original ? rows[original - windows::win32_export_table] : missing;
    }
    // Copy of the rows before a bind attempt, for comparing after it.
    std::vector<api_export_t> snapshot() const { return rows; }
    // Compares only the handler fields, which are the fields binding writes; the four-iterator
    // form also fails on unequal lengths.
    static bool same(const std::vector<api_export_t>& a, const std::vector<api_export_t>& b) {
        return std::equal(
            a.begin(), a.end(), b.begin(), b.end(),
            [](const api_export_t& x, const api_export_t& y) { return x.handler == y.handler; });
    }
};

TEST_F(ExportBinding, SharedHandlerReachesEveryRowOfItsGroup) {
    // Binds the handler names of GetACP and GlobalFree, each named by several rows.
    const handler_binding_t bindings[] = {{row("kernel32.dll", "GetACP").handler_name, fake_handler(1)},
                                          {row("kernel32.dll", "GlobalFree").handler_name, fake_handler(2)}};
    windows::bind_export_handlers(rows, bindings);
    // GetACP and GetOEMCP share one handler name, so one binding reaches both.
    EXPECT_EQ(row("kernel32.dll", "GetACP").handler, fake_handler(1));
    EXPECT_EQ(row("kernel32.dll", "GetOEMCP").handler, fake_handler(1));
    // The first group is the five rows sharing GlobalFree's handler name.
    for (const auto& [module, name] : shared_handler_groups().front())
        EXPECT_EQ(row(module, name).handler, fake_handler(2)) << name;
    // Nothing else was touched.
    size_t bound = 0;
    for (const api_export_t& r : rows)
        if (r.handler) ++bound;
    // Two GetACP-group rows plus five free-group rows: one binding per name, each reaching every
    // row that names it.
    EXPECT_EQ(bound, 2u + 5u);
    // Rows with other handler names stay unbound.
    EXPECT_EQ(row("kernel32.dll", "GetVersion").handler, nullptr);
}

TEST_F(ExportBinding, FaultyListsThrowAndBindNothing) {
    // Handler names read from the rows, so these bindings use exactly the names the table carries.
    const char* acp = row("kernel32.dll", "GetACP").handler_name;
    const char* tick = row("kernel32.dll", "GetTickCount").handler_name;
    // Each list except the duplicate one starts with a valid GetTickCount binding, so it would be
    // applied if binding wrote rows before checking the whole list.
    const std::vector<std::vector<handler_binding_t>> faulty = {
        {{tick, fake_handler(1)}, {"NoSuchHandler", fake_handler(2)}},             // named by no row
        {{tick, fake_handler(1)}, {"GetOEMCPX", fake_handler(2)}},                 // near miss
        {{tick, fake_handler(1)}, {"gettickcount", fake_handler(2)}},              // names are exact
        {{tick, fake_handler(1)}, {"AddAtomA", fake_handler(2)}},                  // a row without a handler
        {{acp, fake_handler(1)}, {tick, fake_handler(1)}, {acp, fake_handler(2)}}, // twice in one list
        {{tick, fake_handler(1)}, {nullptr, fake_handler(2)}},                     // no name
        {{tick, fake_handler(1)}, {acp, nullptr}},                                 // no function
    };
    // Taken once, since no failing call may change any handler.
    const auto before = snapshot();
    for (size_t i = 0; i < faulty.size(); ++i) {
        // Every list must throw; the trailing text names the failing list's index.
        EXPECT_THROW(windows::bind_export_handlers(rows, faulty[i]), qel::string_exception_t) << "list " << i;
        // Nothing bound, not even the valid entries before the fault.
        EXPECT_TRUE(same(rows, before)) << "list " << i;
    }
}

TEST_F(ExportBinding, SecondBindingOfANameThrows) {
    const char* acp = row("kernel32.dll", "GetACP").handler_name;
    // A first valid binding of GetACP's handler name.
    const handler_binding_t first[] = {{acp, fake_handler(1)}};
    windows::bind_export_handlers(rows, first);
    const handler_binding_t again[] = {{acp, fake_handler(2)}};
    // A name already bound cannot be bound again, even to a different function.
    EXPECT_THROW(windows::bind_export_handlers(rows, again), qel::string_exception_t);
    // The failed attempt leaves the earlier binding, seen through GetOEMCP, which shares the name.
    EXPECT_EQ(row("kernel32.dll", "GetOEMCP").handler, fake_handler(1));
}

TEST(ExportBindingShared, UnknownNameOnTheSharedTableThrows) {
    const handler_binding_t bindings[] = {{"NoSuchHandler", fake_handler(1)}};
    // An unknown name is refused when binding by table id, for Win32 and for COM.
    EXPECT_THROW(windows::bind_export_handlers(win32, bindings), qel::string_exception_t);
    EXPECT_THROW(windows::bind_export_handlers(export_table_id_t::com, bindings), qel::string_exception_t);
}

TEST(ExportBindingShared, UnboundHandlersAreListedOnce) {
    // Distinct handler names: the rows with a handler (728, counted in
    // export_rows.txt) less the rows that share one with an earlier row of
    // their group. Run alone, before any test binds a handler, every name is
    // unbound, so the list holds all of them.
    size_t shared_extra = 0;
    // Each group of n rows sharing one handler adds n - 1 rows beyond its one handler name; the 45
    // groups add 58.
    for (const auto& group : shared_handler_groups())
        shared_extra += group.size() - 1;
    // 728 - 58 = 670 distinct handler names in the Win32 table.
    const size_t distinct = 728 - shared_extra;
    EXPECT_EQ(distinct, 670u);

    const std::vector<const char*> unbound = windows::unbound_export_handlers(win32);
    std::set<std::string> names(unbound.begin(), unbound.end());
    // No name appears twice in the list, even though several rows may share it.
    EXPECT_EQ(names.size(), unbound.size());
    // LE rather than EQ, since tests that bind the shared table may have run first.
    EXPECT_LE(unbound.size(), distinct);
    // Each row naming a still-unbound handler must have its name in the list.
    for (const api_export_t& row : windows::export_rows(win32))
        if (row.handler_name && !row.handler) EXPECT_TRUE(names.count(row.handler_name)) << row.name;
}

// The handler names of a table's rows that are not made from a typed
// implementation, after checking that every row naming a handler reaches
// exactly one (the typed handler its rows make, or one bound otherwise) and that
// every typed handler is named by a row. `typed_count` receives the number of
// typed handlers.
std::set<std::string> handlers_bound_by_hand(export_table_id_t table, size_t& typed_count) {
    // Binds all handlers of all tables, so every named row should have a handler afterwards.
    windows::bind_all_export_handlers();
    std::map<std::string, windows::api_handler_t> typed;
    // Typed handlers by name; a repeated name or a null handler fails here.
    for (const windows::typed_export_t& entry : windows::typed_exports(table)) {
        EXPECT_TRUE(typed.emplace(entry.handler_name, entry.handler).second) << entry.handler_name;
        EXPECT_NE(entry.handler, nullptr) << entry.handler_name;
    }
    std::set<std::string> named, by_hand;
    for (const api_export_t& row : windows::export_rows(table)) {
        // Rows without a handler name need no implementation.
        if (!row.handler_name) continue;
        named.insert(row.handler_name);
        // msvcrt's qsort is guest code of the internal block, which the
        // process puts in the place of the row's stub: no handler runs it.
        if (std::string_view(row.handler_name) == "qsort") continue;
        // Every other named row must have been bound.
        EXPECT_NE(row.handler, nullptr) << row.name;
        const auto found = typed.find(row.handler_name);
        // A row with a typed handler must hold exactly that function; any other name counts as
        // bound by hand.
        if (found != typed.end())
            EXPECT_EQ(row.handler, found->second) << row.name;
        else
            by_hand.insert(row.handler_name);
    }
    // Every typed handler must be named by at least one row of the table.
    for (const auto& entry : typed)
        EXPECT_TRUE(named.count(entry.first)) << entry.first;
    // Reported through the reference so each table's test can check its own count.
    typed_count = typed.size();
    return by_hand;
}

TEST(ExportTableWin16, EveryHandlerNameResolvesToOneImplementation) {
    size_t typed = 0;
    const std::set<std::string> by_hand = handlers_bound_by_hand(export_table_id_t::win16, typed);
    // All 222 Win16 handlers are typed; none is bound by hand.
    EXPECT_EQ(typed, 222u);
    EXPECT_TRUE(by_hand.empty());
}

TEST(ExportTableWin32, EveryHandlerNameResolvesToOneImplementation) {
    size_t typed = 0;
    const std::set<std::string> by_hand = handlers_bound_by_hand(win32, typed);
    // With 670 distinct names, 669 typed handlers and an empty by_hand set leave qsort, which is
    // skipped, as the one name without a typed entry.
    EXPECT_EQ(typed, 669u);
    EXPECT_TRUE(by_hand.empty());
}

TEST(ExportTableCom, EveryHandlerNameResolvesToOneImplementation) {
    size_t typed = 0;
    const std::set<std::string> by_hand = handlers_bound_by_hand(export_table_id_t::com, typed);
    // All 164 COM method handlers are typed.
    EXPECT_EQ(typed, 164u);
    EXPECT_TRUE(by_hand.empty());
}

// --- The generator ---------------------------------------------------------------

#ifdef EXPORT_TABLES

std::string read_text(const std::filesystem::path& path) {
    // Reads the whole file unchanged; a file that cannot be opened reads as empty.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Quotes text as one POSIX shell word: wraps it in single quotes and writes each quote as '\'', so
// it's becomes 'it'\''s'.
std::string shell_word(const std::string& text) {
    std::string word = "'";
    for (char c : text)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

class ExportTablesGenerator : public ::testing::Test {
protected:
    void SetUp() override {
        // BRANOX_TEST_TMP, when set and not empty, chooses the base; otherwise the system
        // temporary directory is used.
        const char* base_env = std::getenv("BRANOX_TEST_TMP");
        const std::filesystem::path base =
            base_env && *base_env ? std::filesystem::path(base_env) : std::filesystem::temp_directory_path();
        std::filesystem::create_directories(base);
        // The process id plus mkdtemp's six random characters keep parallel runs from sharing a
        // directory.
        std::string templ = (base / ("export-tables-" + std::to_string(::getpid()) + "-XXXXXX")).string();
        // mkdtemp replaces the X's in place, so it needs the string's writable buffer.
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir = templ;
        // The generated tables are written here; tests check whether it exists after a failure.
        output = dir / "tables.inc";
    }
    void TearDown() override {
        // Removing the directory uses the error_code form, so a failed cleanup does not throw out
        // of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Returns the full path, which is passed to the generator and matched in its error text.
    std::string write(const std::string& name, const std::string& text) {
        const std::filesystem::path path = dir / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // Runs the generator on the files; its exit code, with its errors in `err`.
    // With `bindings`, the typed handlers are written there too.
    int run(const std::vector<std::string>& files, const std::string& bindings = {}) {
        // Generator path, then --bindings with its file when given, then the output path and the
        // row files, each quoted as one word.
        std::string command = shell_word(EXPORT_TABLES);
        if (!bindings.empty()) command += " --bindings " + shell_word(bindings);
        command += " " + shell_word(output.string());
        for (const std::string& file : files)
            command += " " + shell_word(file);
        // stderr goes to a file in the temporary directory and is read into err after the run.
        command += " 2>" + shell_word((dir / "stderr.txt").string());
        const int status = std::system(command.c_str());
        err = read_text(dir / "stderr.txt");
        // Gives the exit code, or -1 when the generator did not exit normally, so a crash never
        // matches an expected 0 or 1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Temporary directory and tables output, set in SetUp.
    std::filesystem::path dir, output;
    // The last run's stderr text.
    std::string err;
};

// One faulty row file, with the text its error message must contain.
struct bad_file_case_t {
    const char* what;
    std::string text;
    int line; // the line the error names
    const char* message_part;
};

TEST_F(ExportTablesGenerator, RefusesFaultyRowFiles) {
    // A header plus 4095 rows is 4096 table rows, one over the limit.
    std::string too_many = "[win32]\nheader big.dll 0\n";
    for (int i = 0; i < 4095; ++i)
        too_many += "f" + std::to_string(i) + " 0 0 0 -\n";
    // Header lines are "header NAME FLAGS"; rows give name, argument size, flags, ordinal, handler
    // name or -, then an optional implementation and trace. Each case breaks one rule and names
    // the line the error points at.
    const bad_file_case_t cases[] = {
        {"unknown section", "# rows\n[win64]\n", 2, "unknown section"},
        {"section line", "[win32] extra\n", 1, "malformed section"},
        {"row outside a section", "header a.dll 0\n", 1, "outside a section"},
        {"row before a header", "[win32]\nf 0 0 0 -\n", 2, "before the first header"},
        {"too few fields", "[win32]\nheader a.dll 0\nf 1 0 0\n", 3, "malformed row"},
        {"too many fields", "[win32]\nheader a.dll 0\nf 1 0 0 f x 1 y\n", 3, "malformed row"},
        {"implementation without handler", "[win32]\nheader a.dll 0\nf 1 0 0 - x\n", 3, "no handler"},
        {"implementation of a constant", "[win16]\nheader A.EXE 0\n__C 3 4 113 - x\n", 3, "no handler"},
        {"implementation name", "[win32]\nheader a.dll 0\nf 1 0 0 f 9x\n", 3, "malformed implementation"},
        {"implementation word count", "[win32]\nheader a.dll 0\nf 1 0 0 f x(1\n", 3, "malformed word count"},
        {"hands more than it reads", "[win32]\nheader a.dll 0\nf 1 0 0 f x(2)\n", 3, "more words"},
        {"caller pops without count", "[win32]\nheader a.dll 2\nf 0 0 0 f x\n", 3, "must say"},
        {"two implementations", "[win32]\nheader a.dll 0\nf 1 0 0 f x\ng 1 0 0 f y\n", 4,
         "another implementation"},
        {"sharing row reads other words", "[win32]\nheader a.dll 0\nf 1 0 0 f x\ng 2 0 0 f\n", 4,
         "reads other words"},
        {"header fields", "[win32]\nheader a.dll\n", 2, "malformed header"},
        {"size not a number", "[win32]\nheader a.dll 0\nf x 0 0 -\n", 3, "argument size"},
        {"negative size", "[win32]\nheader a.dll 0\nf -1 0 0 -\n", 3, "argument size"},
        {"empty hex", "[win32]\nheader a.dll 0\nf 0x 0 0 -\n", 3, "argument size"},
        {"flags not a number", "[win32]\nheader a.dll 0\nf 1 1q 0 -\n", 3, "flags"},
        {"ordinal too large", "[win32]\nheader a.dll 0\nf 1 0 65536 -\n", 3, "ordinal"},
        {"header ordinal", "[win32]\nheader a.dll 0\nf 1 0 0xFFFF -\n", 3, "reserved"},
        {"header flags", "[win32]\nheader a.dll 1\n", 2, "0 or 2"},
        {"duplicate name", "[win32]\nheader a.dll 0\nf 1 0 0 f\ng 1 0 0 g\nf 2 0 0 -\n", 5, "twice"},
        {"win32 size", "[win32]\nheader a.dll 0\nf 64 0 0 f\n", 3, "256 bytes"},
        {"com size", "[com]\nheader IFoo 0\nIF_QueryInterface 64 0 0 q\n", 3, "256 bytes"},
        {"win16 size", "[win16]\nheader A.EXE 0\nF 128 0 1 F\n", 3, "256 bytes"},
        {"flag bits", "[win32]\nheader a.dll 0\nf 1 8 0 f\n", 3, "bits other than"},
        {"constant with handler", "[win16]\nheader A.EXE 0\n__C 3 4 113 c\n", 3, "constant row"},
        {"win16 word count", "[win16]\nheader A.EXE 0\nF 2 0 1 F F16(1)\n", 3, "all of its row's words"},
        {"win16 caller pops", "[win16]\nheader A.EXE 2\nF 0 0 1 F F16\n", 3, "caller-pops"},
        {"com trace beyond the row", "[com]\nheader IFoo 0\nIF_Bar 1 0 0 IF_Bar IF_Bar 1,2\n", 3,
         "does not read"},
        {"com trace pair", "[com]\nheader IFoo 0\nIF_Bar 2 0 0 IF_Bar IF_Bar 1:2\n", 3,
         "malformed trace item"},
        {"win32 trace beyond the row", "[win32]\nheader a.dll 0\nf 2 0 0 f x 1,3\n", 3, "does not read"},
        {"win32 trace beyond a caller-pops row", "[win32]\nheader a.dll 2\nf 0 0 0 f x(1) 2\n", 3,
         "does not read"},
        {"win32 trace pair", "[win32]\nheader a.dll 0\nf 2 0 0 f x 1:2\n", 3, "malformed trace item"},
        {"win32 trace address", "[win32]\nheader a.dll 0\nf 2 0 0 f x memory:1@\n", 3,
         "malformed trace item"},
        {"win32 traces disagree", "[win32]\nheader a.dll 0\nf 2 0 0 f x 2\ng 2 0 0 f x\n", 4,
         "another implementation"},
        {"trace item", "[win16]\nheader A.EXE 0\nF 2 0 1 F F16 1,x\n", 3, "malformed trace item"},
        {"trace argument 0", "[win16]\nheader A.EXE 0\nF 2 0 1 F F16 0\n", 3, "malformed trace item"},
        {"trace channel", "[win16]\nheader A.EXE 0\nF 2 0 1 F F16 disk:1\n", 3, "malformed trace item"},
        {"three trace items", "[win16]\nheader A.EXE 0\nF 2 0 1 F F16 1,2,=0\n", 3, "more than two"},
        {"traces disagree", "[win16]\nheader A.EXE 0\nF 2 0 1 F F16\nG 2 0 2 F F16 1\n", 4,
         "another implementation"},
        {"too many rows", too_many, 4097, "more than 4095"},
    };
    // Each case runs alone, with its trace naming the case.
    for (const bad_file_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed first, so the existence check below is about this run only.
        std::filesystem::remove(output);
        const std::string path = write("bad.txt", c.text);
        EXPECT_EQ(run({path}), 1);
        // Errors are prefixed "path:line: ", so both the file and the line must be right.
        EXPECT_NE(err.find(path + ":" + std::to_string(c.line) + ": "), std::string::npos) << err;
        EXPECT_NE(err.find(c.message_part), std::string::npos) << err;
        // A refused file writes no tables at all.
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

// One handler per handler name that a row gives an implementation, with the
// words its rows read; a static_assert holds the implementation to the words
// it is handed. Rows without an implementation share the handler.
TEST_F(ExportTablesGenerator, WritesTheTypedHandlers) {
    // The typed handlers go to this second file.
    const std::filesystem::path bindings = dir / "bindings.inc";
    const std::string rows = write("rows.txt",
                                   "[win32]\n"
                                   "header a.dll 0\n"
                                   "F 3 0 0 F Fill\n"
                                   "FW 3 0 0 F\n"          // shares F's handler
                                   "G 6 0 0 G Mode(4)\n"   // reads 6 words, hands on 4
                                   "H 2 0 0 H ::free_h\n"  // a free function
                                   "K 1 0 0 K\n"           // no implementation: no typed handler
                                   "X 2 0 0 X ::exit_x(0) -\n" // reads nothing itself
                                   "header c.dll 2\n"
                                   "P 0 0 0 P Print(2)\n"  // caller pops: reads 2
                                   "[com]\n"
                                   "header IFoo 0\n"
                                   "IF_Bar 2 0 0 IF_Bar IF_Bar\n");
    // Exit code 0 is required, and the error text is shown if the run fails.
    ASSERT_EQ(run({rows}, bindings.string()), 0) << err;
    const std::string text = read_text(bindings);
    // Each static_assert holds an implementation to the words it is handed; the adapter gets the
    // words the row removes, so G is 6 words over Mode's 4. P's count comes from Print(2) since
    // its row removes none.
    const char* expected_parts[] = {
        "static_assert(implementation_traits<decltype(&windows_process_t::Fill)>::arguments == 3,\n"
        "              \"rows.txt:3: Fill takes other than 3 argument words\");\n",
        "static_assert(implementation_traits<decltype(&windows_process_t::Mode)>::arguments == 4,\n",
        "static_assert(implementation_traits<decltype(&free_h)>::arguments == 2,\n",
        "static_assert(implementation_traits<decltype(&exit_x)>::arguments == 0,\n",
        "static_assert(implementation_traits<decltype(&windows_process_t::Print)>::arguments == 2,\n",
        "const typed_export_t win32_typed_exports[] = {\n"
        "    {\"F\", &windows_process_t::export_adapter<&windows_process_t::Fill, 3>, 3},\n"
        "    {\"G\", &windows_process_t::export_adapter<&windows_process_t::Mode, 6>, 6},\n"
        "    {\"H\", &windows_process_t::export_adapter<&free_h, 2>, 2},\n"
        "    {\"X\", &windows_process_t::export_adapter<&exit_x, 0, "
        "export_trace_t{trace_by_implementation}>, 0},\n"
        "    {\"P\", &windows_process_t::export_adapter<&windows_process_t::Print, 2>, 2},\n"
        "    {nullptr, nullptr, 0},\n};\n",
        "const typed_export_t win16_typed_exports[] = {\n    {nullptr, nullptr, 0},\n};\n",
        "const typed_export_t com_typed_exports[] = {\n"
        "    {\"IF_Bar\", &windows_process_t::export_adapter<&windows_process_t::IF_Bar, 2>, 2},\n",
    };
    // Each part must appear verbatim; on failure the whole output is printed.
    for (const char* part : expected_parts)
        EXPECT_NE(text.find(part), std::string::npos) << part << "\nin\n" << text;
    // K names no implementation and FW shares F's entry, so neither gets its own line.
    EXPECT_EQ(text.find("\"K\""), std::string::npos);
    // The tables carry the handler names as before.
    EXPECT_NE(read_text(output).find("{\"FW\", 3, 0, 0x0000, nullptr, \"F\"}"), std::string::npos);
}

// A Win16 row's handler is the 16-bit adapter over its implementation, with
// the words the row removes and the trace its TRACE field chooses, encoded
// as kind << 24 | second argument << 8 | first argument.
TEST_F(ExportTablesGenerator, WritesTheWin16TypedHandlers) {
    // Typed handlers are written to this file beside the tables.
    const std::filesystem::path bindings = dir / "bindings.inc";
    // F: the default trace; G: an argument and a pair; H: one value on
    // another channel; M: a module handle and a constant; R: traced by its
    // implementation.
    const std::string rows = write("rows.txt", "[win16]\n"
                                               "header A.EXE 0\n"
                                               "F 3 0 1 F FILL\n"
                                               "G 4 0 2 G ::free16 1,2:3\n"
                                               "H 2 0 3 H HOLD message:1@\n"
                                               "M 1 0 4 M MODULE sound:1#,=258\n"
                                               "R 0 0 5 R REGS -\n");
    // The generator must accept every row here.
    ASSERT_EQ(run({rows}, bindings.string()), 0) << err;
    const std::string text = read_text(bindings);
    // Traces encode items as kind << 24 | second << 8 | first: G's 1 is 1 << 24 | 1 = 16777217 and
    // its 2:3 is 2 << 24 | 3 << 8 | 2 = 33555202; H's 1@ is kind 3 and M's 1# kind 4, with =258
    // kept as the bare value 258.
    const char* expected_parts[] = {
        "static_assert(implementation_words16<&windows_process_t::FILL> == 3,\n"
        "              \"rows.txt:3: FILL takes other than 3 argument words\");\n",
        "static_assert(implementation_words16<&free16> == 4,\n",
        "const typed_export_t win16_typed_exports[] = {\n"
        "    {\"F\", &windows_process_t::export_adapter16<&windows_process_t::FILL, 3, export_trace_t{}>, "
        "3},\n"
        "    {\"G\", &windows_process_t::export_adapter16<&free16, 4, export_trace_t{2, "
        "trace_channel_t::log, "
        "{16777217u, 33555202u}}>, 4},\n"
        "    {\"H\", &windows_process_t::export_adapter16<&windows_process_t::HOLD, 2, export_trace_t{1, "
        "trace_channel_t::message, {50331649u, 0u}}>, 2},\n"
        "    {\"M\", &windows_process_t::export_adapter16<&windows_process_t::MODULE, 1, export_trace_t{2, "
        "trace_channel_t::sound, {67108865u, 258u}}>, 1},\n"
        "    {\"R\", &windows_process_t::export_adapter16<&windows_process_t::REGS, 0, "
        "export_trace_t{trace_by_implementation}>, 0},\n"
        "    {nullptr, nullptr, 0},\n};\n",
    };
    // Each expected part must appear verbatim in the bindings file.
    for (const char* part : expected_parts)
        EXPECT_NE(text.find(part), std::string::npos) << part << "\nin\n" << text;
}

// A 32-bit row's TRACE picks argument words or constants, on a channel; a
// row without one keeps the adapter's default of its first two words.
TEST_F(ExportTablesGenerator, WritesTheWin32Traces) {
    // Typed handlers are written to this file beside the tables.
    const std::filesystem::path bindings = dir / "bindings.inc";
    // A: default; B: words 3 and 2 on the memory log; C: one word; D: a
    // constant and a word on the sound log; E: caller pops, reads 2.
    const std::string rows = write("rows.txt", "[win32]\n"
                                               "header a.dll 0\n"
                                               "A 2 0 0 A Aa\n"
                                               "B 3 0 0 B Bb memory:3,2\n"
                                               "C 4 0 0 C Cc(1) 4\n"
                                               "D 1 0 0 D ::dd sound:=0x10,1\n"
                                               "header c.dll 2\n"
                                               "E 0 0 0 E Ee(2) message:2\n");
    // The generator must accept every row here.
    ASSERT_EQ(run({rows}, bindings.string()), 0) << err;
    const std::string text = read_text(bindings);
    // An argument item is 1 << 24 | K, a constant its value.
    const char* expected_parts[] = {
        "const typed_export_t win32_typed_exports[] = {\n"
        "    {\"A\", &windows_process_t::export_adapter<&windows_process_t::Aa, 2>, 2},\n"
        "    {\"B\", &windows_process_t::export_adapter<&windows_process_t::Bb, 3, export_trace_t{2, "
        "trace_channel_t::memory, {16777219u, 16777218u}}>, 3},\n"
        "    {\"C\", &windows_process_t::export_adapter<&windows_process_t::Cc, 4, export_trace_t{1, "
        "trace_channel_t::log, {16777220u, 0u}}>, 4},\n"
        "    {\"D\", &windows_process_t::export_adapter<&dd, 1, export_trace_t{2, trace_channel_t::sound, "
        "{16u, 16777217u}}>, 1},\n"
        "    {\"E\", &windows_process_t::export_adapter<&windows_process_t::Ee, 2, export_trace_t{1, "
        "trace_channel_t::message, {16777218u, 0u}}>, 2},\n"
        "    {nullptr, nullptr, 0},\n};\n",
    };
    // Each expected part must appear verbatim in the bindings file.
    for (const char* part : expected_parts)
        EXPECT_NE(text.find(part), std::string::npos) << part << "\nin\n" << text;
}

// A COM method's row chooses its trace as a 32-bit row does, the interface
// pointer being word 1.
TEST_F(ExportTablesGenerator, WritesTheComTraces) {
    // Typed handlers are written to this file beside the tables.
    const std::filesystem::path bindings = dir / "bindings.inc";
    // A trace with no channel is written on the log channel; =0 becomes 0u, the same value as an
    // unused second slot, so the item count 2 tells them apart.
    const std::string rows = write("rows.txt", "[com]\n"
                                               "header IFoo 0\n"
                                               "IF_AddRef 1 0 0 IF_AddRef ::addref 1\n"
                                               "IF_Get 3 0 0 IF_Get IF_Get message:3,=0\n"
                                               "IF_Put 2 0 0 IF_Put IF_Put\n");
    // The generator must accept every row here.
    ASSERT_EQ(run({rows}, bindings.string()), 0) << err;
    // Only the bindings file is checked in this test.
    const std::string text = read_text(bindings);
    // IF_AddRef's item 1 is word 1, 1 << 24 | 1 = 16777217, the interface pointer; IF_Put has no
    // trace and gets no trace argument.
    const char* expected_parts[] = {
        "const typed_export_t com_typed_exports[] = {\n"
        "    {\"IF_AddRef\", &windows_process_t::export_adapter<&addref, 1, export_trace_t{1, "
        "trace_channel_t::log, {16777217u, 0u}}>, 1},\n"
        "    {\"IF_Get\", &windows_process_t::export_adapter<&windows_process_t::IF_Get, 3, "
        "export_trace_t{2, "
        "trace_channel_t::message, {16777219u, 0u}}>, 3},\n"
        "    {\"IF_Put\", &windows_process_t::export_adapter<&windows_process_t::IF_Put, 2>, 2},\n"
        "    {nullptr, nullptr, 0},\n};\n",
    };
    // Each expected part must appear verbatim in the bindings file.
    for (const char* part : expected_parts)
        EXPECT_NE(text.find(part), std::string::npos) << part << "\nin\n" << text;
}

TEST_F(ExportTablesGenerator, MissingFileIsAnError) {
    // The file is never written, so the generator cannot open it.
    EXPECT_EQ(run({(dir / "absent.txt").string()}), 1);
    // The error names the absent file.
    EXPECT_NE(err.find("absent.txt"), std::string::npos) << err;
    // No output is written when an input file cannot be read.
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(ExportTablesGenerator, AFailedRunLeavesTheOldOutput) {
    // An existing output that a failed run must not touch.
    std::ofstream(output) << "old";
    // 99 words is 396 bytes, over the 256-byte limit, so the run fails.
    EXPECT_EQ(run({write("bad.txt", "[win32]\nheader a.dll 0\nf 99 0 0 f\n")}), 1);
    // The old output is still there, so the generator writes its output only when every file
    // passes.
    EXPECT_EQ(read_text(output), "old");
}

TEST_F(ExportTablesGenerator, WritesTheTablesFromSeveralFiles) {
    // CRLF endings, a comment and a blank line must all be accepted.
    std::string rows = "# a comment\r\n\r\n[win32]\r\nheader a.dll 0\r\n";
    // 1 header + 4091 rows + shared here, then header b.dll and its shared row, 4095 rows, the
    // most allowed.
    for (int i = 0; i < 4091; ++i) // with the second file's header and row: 4095 rows
        rows += "f" + std::to_string(i) + " 63 1 0 f" + std::to_string(i) + "\r\n";
    // Ordinal 7, written as 0x0007, and a handler name shared with f0.
    rows += "shared 0 0 7 f0\r\n";
    const std::string first = write("first.txt", rows);
    // Leading spaces before a header are accepted; 0x2C29 is read as hex and written as 11305, and
    // ordinal 178 as 0x00B2.
    const std::string second = write("second.txt",
                                     "[win16]\n"
                                     "  header A.EXE 0\n"
                                     "__WINFLAGS 0x2C29 4 178 -\n"
                                     "WORDS 127 0 1 WORDS\n"
                                     "WORDS2 0 0 1 -\n" // a later row takes the ordinal over
                                     "[win32]\n"
                                     "header b.dll 2\n"
                                     "shared 3 2 0 shared\n" // the same name in another module
                                     "[com]\n"
                                     "header IFoo 0\n"
                                     "IF_QueryInterface 63 0 0 IF_QueryInterface\n");
    // Both files must be accepted together.
    ASSERT_EQ(run({first, second}), 0) << err;
    // Only the tables file is checked in this test.
    const std::string text = read_text(output);
    // Headers are written with ordinal 0xFFFF and no handler; rows written as -, such as
    // __WINFLAGS, get nullptr as handler name.
    const char* expected_lines[] = {
        "api_export_t win32_export_rows[] = {\n    {\"a.dll\", 0, 0, 0xFFFF, nullptr, nullptr},\n"
        "    {\"f0\", 63, 1, 0x0000, nullptr, \"f0\"},\n",
        "    {\"shared\", 0, 0, 0x0007, nullptr, \"f0\"},\n"
        "    {\"b.dll\", 0, 2, 0xFFFF, nullptr, nullptr},\n"
        "    {\"shared\", 3, 2, 0x0000, nullptr, \"shared\"},\n"
        "    {nullptr, 0, 0, 0, nullptr, nullptr},\n};\n",
        "api_export_t win16_export_rows[] = {\n    {\"A.EXE\", 0, 0, 0xFFFF, nullptr, nullptr},\n"
        "    {\"__WINFLAGS\", 11305, 4, 0x00B2, nullptr, nullptr},\n"
        "    {\"WORDS\", 127, 0, 0x0001, nullptr, \"WORDS\"},\n"
        "    {\"WORDS2\", 0, 0, 0x0001, nullptr, nullptr},\n"
        "    {nullptr, 0, 0, 0, nullptr, nullptr},\n};\n",
        "api_export_t com_method_rows[] = {\n    {\"IFoo\", 0, 0, 0xFFFF, nullptr, nullptr},\n"
        "    {\"IF_QueryInterface\", 63, 0, 0x0000, nullptr, \"IF_QueryInterface\"},\n"
        "    {nullptr, 0, 0, 0, nullptr, nullptr},\n};\n",
    };
    // Each expected block must appear verbatim in the tables file.
    for (const char* part : expected_lines)
        EXPECT_NE(text.find(part), std::string::npos) << part;
    // 4095 rows of [win32] and its closing row.
    const size_t start = text.find("win32_export_rows"), end = text.find("win16_export_rows");
    // The array's opening brace, one per row and one for the closing row: 1 + 4095 + 1.
    EXPECT_EQ(std::count(text.begin() + start, text.begin() + end, '{'), 1 + 4095 + 1);
}

TEST_F(ExportTablesGenerator, ATableContinuesInALaterFile) {
    // First file opens a.dll with row f.
    const std::string first = write("first.txt", "[win32]\nheader a.dll 0\nf 1 0 0 f\n");
    const std::string second = write("second.txt", "# more of a.dll\n[win32]\ng 2 0 0 -\nf 3 0 0 -\n");
    // The duplicate makes the whole run fail.
    EXPECT_EQ(run({first, second}), 1);
    // The error points at the second file and its fourth line.
    EXPECT_NE(err.find(second + ":4: "), std::string::npos) << err;
    EXPECT_NE(err.find("twice"), std::string::npos) << err;

    // A later file may add rows to the last header of the section without repeating it.
    const std::string third = write("third.txt", "[win32]\ng 2 0 0 -\n");
    // The two files together must be accepted.
    ASSERT_EQ(run({first, third}), 0) << err;
    // g follows f in a.dll and is written with no handler name.
    EXPECT_NE(read_text(output).find("    {\"f\", 1, 0, 0x0000, nullptr, \"f\"},\n"
                                     "    {\"g\", 2, 0, 0x0000, nullptr, nullptr},\n"
                                     "    {nullptr, 0, 0, 0, nullptr, nullptr},\n"),
              std::string::npos);
    // A file names its section before its rows.
    EXPECT_EQ(run({first, write("fourth.txt", "g 2 0 0 -\n")}), 1);
    // The refusal gives the same reason as a row outside any section in one file.
    EXPECT_NE(err.find("outside a section"), std::string::npos) << err;
}

TEST_F(ExportTablesGenerator, EmptyTablesStillClose) {
    // A file of only a comment leaves all three tables empty.
    ASSERT_EQ(run({write("none.txt", "# nothing\n")}), 0) << err;
    // Only the tables file is checked in this test.
    const std::string text = read_text(output);
    // Each array is still written, holding only its closing row.
    for (const char* array : {"win32_export_rows", "win16_export_rows", "com_method_rows"})
        EXPECT_NE(text.find(std::string("api_export_t ") + array +
                            "[] = {\n    {nullptr, 0, 0, 0, nullptr, nullptr},\n};\n"),
                  std::string::npos)
            << array;
}

#endif

} // namespace
