// The export rows of the built-in 16-bit modules and the method rows of the
// COM interfaces: counts, module and interface layout, the rows that guests and
// the environment reach by ordinal, by name and by vtable slot.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "windows/core/exports/export_table.h"

namespace {

using windows::api_export_t;
using windows::export_table_id_t;

// Header rows open a module or interface, and only they carry this ordinal. members() stops at the
// next one, and method rows carry ordinal 0 instead.
constexpr uint16_t header_ordinal = 0xFFFF;
// Bits of a row's flags. A constant row keeps its value in arg_size rather than an argument count,
// as ConstantRows checks.
constexpr uint8_t flag_quiet = 1;
constexpr uint8_t flag_caller_pops = 2;
constexpr uint8_t flag_constant = 4;

// Member pointers are bound at start-up; the rows carry the handler's name,
// and rows naming the same handler run the same member function.
bool has_handler(const api_export_t& row) { return row.handler_name != nullptr; }
// Both names must be non-null, so two rows without a handler never count as sharing one; the pair
// counts in SharedHandlers and SharedReleaseHandler rely on this.
bool same_handler(const api_export_t& a, const api_export_t& b) {
    return a.handler_name && b.handler_name && std::strcmp(a.handler_name, b.handler_name) == 0;
}

// Both tables are reached through these two; the table-pointer overload of find_by_name tells them
// apart by comparing against com().
const api_export_t* win16() { return windows::win16_export_table; }
const api_export_t* com() { return windows::com_method_table; }

// Rows before the closing row, the way every reader walks a table.
size_t rows_before_end(const api_export_t* table) {
    // Counting stops at the first row whose name is null. That closing row is not counted, so the
    // table holds one row more than this returns.
    size_t n = 0;
    while (table[n].name) ++n;
    return n;
}

// Index of the header row NAME, or -1.
int header_index(const api_export_t* table, const char* name) {
    // Only header rows can match, so an export that happened to share a module's name would not be
    // taken for its header.
    for (size_t i = 0; table[i].name; ++i)
        if (table[i].ordinal == header_ordinal && std::strcmp(table[i].name, name) == 0) return int(i);
    return -1;
}

// Row indexes of the module or interface whose header stands at HEADER.
std::vector<size_t> members(const api_export_t* table, int header) {
    std::vector<size_t> out;
    // The walk starts one past the header and ends at the next header or at the closing row, which
    // is how the last module or interface is bounded. A header followed directly by another gives
    // an empty list.
    for (size_t i = size_t(header) + 1; table[i].name && table[i].ordinal != header_ordinal; ++i)
        out.push_back(i);
    return out;
}

// An unknown name gives an empty list rather than a walk from index -1.
std::vector<size_t> members(const api_export_t* table, const char* name) {
    int h = header_index(table, name);
    if (h < 0) return {};
    return members(table, h);
}

// Row index of an export through the table's own lookup by exact name; -1 if absent.
int find_by_name(export_table_id_t id, const char* module, const char* name) {
    // The row pointer becomes an index by subtracting the table's base, which holds only while
    // find_export returns rows of export_table(id).
    const api_export_t* row = windows::find_export(id, module, name);
    return row ? int(row - windows::export_table(id)) : -1;
}
int find_by_name(const api_export_t* table, const char* module, const char* name) {
    // Any table other than com() is looked up as win16; win32 rows are reached only through the id
    // overload.
    return find_by_name(table == com() ? export_table_id_t::com : export_table_id_t::win16, module, name);
}

// Row index that an import by ordinal binds to; -1 if none.
int find_by_ordinal(const char* module, uint16_t ordinal) {
    // The module is looked up first. Without one the result is -1 and no ordinal is consulted, and
    // a found row is indexed from the start of win16().
    windows::export_module_t m = windows::find_export_module(export_table_id_t::win16, module);
    if (!m.header) return -1;
    const api_export_t* row = m.find_ordinal(ordinal);
    return row ? int(row - win16()) : -1;
}

// ---------------------------------------------------------------------------
// Win16 export table

TEST(Win16ExportTable, CountsAndClosingRow) {
    const api_export_t* t = win16();
    // The total is 1004 rows: 10 headers and 993 exports, then the closing row.
    ASSERT_EQ(rows_before_end(t) + 1, 1004u);
    // The closing row is all zero and has no handler, so readers can stop on its null name.
    const api_export_t& end = t[1003];
    EXPECT_EQ(end.name, nullptr);
    EXPECT_EQ(end.arg_size, 0);
    EXPECT_EQ(end.flags, 0);
    EXPECT_EQ(end.ordinal, 0);
    EXPECT_FALSE(has_handler(end));

    size_t headers = 0, exports = 0, handlers = 0;
    // Only the 1003 rows before the closing row are counted. Handlers are counted apart from the
    // row kind, so a header with a handler would show up here too.
    for (size_t i = 0; i < 1003; ++i) {
        if (t[i].ordinal == header_ordinal) ++headers;
        else ++exports;
        if (has_handler(t[i])) ++handlers;
    }
    EXPECT_EQ(headers, 10u);
    EXPECT_EQ(exports, 993u);
    EXPECT_EQ(handlers, 228u);
}

// One module of the win16 table, with the counts that ModulesInOrder checks against.
struct module_case_t {
    const char* name;
    int header;      // row index of the header
    size_t rows;     // export rows
    size_t handlers; // export rows with a handler
    // For USER.EXE the lowest ordinal is taken at its eleventh row, because its internal rows
    // carry ordinals from 10000 up.
    uint16_t lowest; // ordinals, USER.EXE's ten internal rows left out
    uint16_t highest;
};

// Header positions follow from the row counts: each header sits one past the
// previous module's last row.
const module_case_t win16_modules[] = {
    {"**INTERNAL.DLL", 0, 3, 3, 1, 3},
    {"KERNEL.EXE", 4, 231, 40, 1, 404},
    {"USER.EXE", 236, 421, 118, 1, 532},
    {"GDI.EXE", 658, 281, 35, 1, 486},
    {"COMMDLG.DLL", 940, 3, 3, 1, 27},
    {"KEYBOARD.DRV", 944, 2, 2, 5, 6},
    {"MMSYSTEM.DLL", 947, 19, 19, 2, 1224},
    {"SHELL.DLL", 967, 25, 0, 1, 103},
    {"WIN87EM.DLL", 993, 1, 1, 1, 1},
    {"WING.DLL", 995, 7, 7, 1001, 1010},
};

TEST(Win16ExportTable, ModulesInOrder) {
    const api_export_t* t = win16();
    for (const module_case_t& m : win16_modules) {
        SCOPED_TRACE(m.name);
        ASSERT_EQ(header_index(t, m.name), m.header);
        const api_export_t& h = t[m.header];
        EXPECT_EQ(h.arg_size, 0);
        EXPECT_EQ(h.flags, 0);
        EXPECT_FALSE(has_handler(h));

        std::vector<size_t> rows = members(t, m.header);
        ASSERT_EQ(rows.size(), m.rows);
        size_t handlers = 0;
        for (size_t i : rows) handlers += has_handler(t[i]);
        EXPECT_EQ(handlers, m.handlers);

        // Ascending ordinals, none 0, USER.EXE's internal rows first.
        size_t first = std::strcmp(m.name, "USER.EXE") == 0 ? 10 : 0;
        EXPECT_EQ(t[rows[first]].ordinal, m.lowest);
        EXPECT_EQ(t[rows.back()].ordinal, m.highest);
        // A strict less-than means no module repeats an ordinal within the checked rows.
        for (size_t k = first + 1; k < rows.size(); ++k)
            EXPECT_LT(t[rows[k - 1]].ordinal, t[rows[k]].ordinal) << t[rows[k]].name;
        // Every row, USER.EXE's internal ones included, needs a nonzero ordinal.
        for (size_t i : rows) EXPECT_NE(t[i].ordinal, 0) << t[i].name;
    }
    // WING.DLL's header at 995, plus 1, plus its 7 rows gives 1003, the index of the closing row.
    EXPECT_EQ(header_index(win16(), "WING.DLL") + 8, 1003); // the closing row follows WING.DLL
}

TEST(Win16ExportTable, ExplicitOrdinalSets) {
    auto ordinals = [](const char* module) {
        std::vector<uint16_t> out;
        for (size_t i : members(win16(), module)) out.push_back(win16()[i].ordinal);
        return out;
    };
    // Gaps such as 2 to 27 in COMMDLG.DLL mean an ordinal cannot be turned into a row by position;
    // binding has to search the module.
    EXPECT_EQ(ordinals("**INTERNAL.DLL"), (std::vector<uint16_t>{1, 2, 3}));
    EXPECT_EQ(ordinals("COMMDLG.DLL"), (std::vector<uint16_t>{1, 2, 27}));
    EXPECT_EQ(ordinals("KEYBOARD.DRV"), (std::vector<uint16_t>{5, 6}));
    EXPECT_EQ(ordinals("WING.DLL"), (std::vector<uint16_t>{1001, 1002, 1003, 1004, 1006, 1007, 1010}));
    EXPECT_EQ(ordinals("MMSYSTEM.DLL"),
              (std::vector<uint16_t>{2, 401, 402, 404, 405, 406, 407, 408, 409, 410, 411, 412, 607, 702, 1210,
                                     1211, 1212, 1223, 1224}));
}

TEST(Win16ExportTable, ConstantRows) {
    const api_export_t* t = win16();
    struct constant_case_t {
        const char* name;
        uint16_t ordinal;
        uint16_t value;
    };
    // Each value sits in arg_size; the flags are exactly flag_constant, and no handler is set.
    const constant_case_t constants[] = {{"__AHSHIFT", 113, 3}, {"__AHINCR", 114, 8}, {"__WINFLAGS", 178, 0x2C29}};
    for (const constant_case_t& c : constants) {
        SCOPED_TRACE(c.name);
        int i = find_by_name(t, "KERNEL.EXE", c.name);
        ASSERT_GE(i, 0);
        EXPECT_EQ(t[i].flags, flag_constant);
        EXPECT_EQ(t[i].ordinal, c.ordinal);
        EXPECT_EQ(t[i].arg_size, c.value);
        EXPECT_FALSE(has_handler(t[i]));
        // Constant rows bind by ordinal like any export and land on the same row that the name
        // lookup finds.
        EXPECT_EQ(find_by_ordinal("KERNEL.EXE", c.ordinal), i);
    }
    // These three are the only constants, and no row is quiet or pops by caller.
    size_t constant_rows = 0;
    // The walk takes in every row, headers included, so no row anywhere may set the quiet or
    // caller-pops bits.
    for (size_t i = 0; t[i].name; ++i) {
        EXPECT_EQ(t[i].flags & (flag_quiet | flag_caller_pops), 0) << t[i].name;
        constant_rows += (t[i].flags & flag_constant) != 0;
    }
    EXPECT_EQ(constant_rows, 3u);
}

TEST(Win16ExportTable, SelectorExportsAreRowsWithoutHandler) {
    const api_export_t* t = win16();
    // Selector exports are plain rows, with zero flags, zero arg_size and no handler, that still
    // carry their own ordinals.
    const std::pair<const char*, uint16_t> selectors[] = {
        {"__0000H", 183}, {"__0040H", 193}, {"__A000H", 174}, {"__B000H", 181}, {"__B800H", 182},
        {"__C000H", 195}, {"__D000H", 179}, {"__E000H", 190}, {"__F000H", 194}, {"__ROMBIOS", 173}};
    for (auto [name, ordinal] : selectors) {
        SCOPED_TRACE(name);
        int i = find_by_name(t, "KERNEL.EXE", name);
        ASSERT_GE(i, 0);
        EXPECT_EQ(t[i].flags, 0);
        EXPECT_EQ(t[i].ordinal, ordinal);
        EXPECT_EQ(t[i].arg_size, 0);
        EXPECT_FALSE(has_handler(t[i]));
    }
}

TEST(Win16ExportTable, RowsWithoutHandlerBindByOrdinal) {
    const api_export_t* t = win16();
    // Ordinal 57 binds even though the row it finds has no handler.
    int i57 = find_by_ordinal("KERNEL.EXE", 57);
    ASSERT_GE(i57, 0);
    const api_export_t& row = t[i57];
    EXPECT_STREQ(row.name, "GETPROFILEINT");
    EXPECT_FALSE(has_handler(row));
    EXPECT_EQ(row.arg_size, 0);

    // The one row without a handler that still carries an argument size.
    int u = find_by_name(t, "USER.EXE", "UNHOOKWINDOWSHOOK");
    ASSERT_GE(u, 0);
    EXPECT_FALSE(has_handler(t[u]));
    EXPECT_EQ(t[u].arg_size, 2);
    EXPECT_EQ(t[u].ordinal, 234);
    // Apart from the constants and UNHOOKWINDOWSHOOK, each row without a handler has arg_size 0.
    for (size_t i = 0; t[i].name; ++i)
        if (!has_handler(t[i]) && !(t[i].flags & flag_constant) && int(i) != u)
            EXPECT_EQ(t[i].arg_size, 0) << t[i].name;
}

TEST(Win16ExportTable, ArgumentWordsAndStubReturn) {
    const api_export_t* t = win16();
    struct size_case_t {
        const char* module;
        const char* name;
        uint16_t words;
        unsigned retf_bytes;
    };
    // The stub's return pops 2 bytes per argument word. For example CREATEWINDOWEX has 17 words,
    // giving 34 bytes, and rows of 0 words pop nothing.
    const size_case_t sizes[] = {
        {"USER.EXE", "_WSPRINTF", 0, 0},        {"KERNEL.EXE", "GETVERSION", 0, 0},
        {"USER.EXE", "CREATEWINDOWEX", 17, 34}, {"USER.EXE", "CREATEWINDOW", 15, 30},
        {"KERNEL.EXE", "GETPRIVATEPROFILESTRING", 11, 22}, {"MMSYSTEM.DLL", "WAVEOUTOPEN", 11, 22},
        {"GDI.EXE", "BITBLT", 10, 20},          {"WING.DLL", "WINGBITBLT", 8, 16},
        {"KERNEL.EXE", "INITTASK", 0, 0},       {"KERNEL.EXE", "DOS3CALL", 0, 0},
        {"WIN87EM.DLL", "__FPMATH", 0, 0},      {"KERNEL.EXE", "HMEMCPY", 6, 12},
    };
    for (const size_case_t& c : sizes) {
        SCOPED_TRACE(c.name);
        int i = find_by_name(t, c.module, c.name);
        ASSERT_GE(i, 0);
        EXPECT_TRUE(has_handler(t[i]));
        EXPECT_EQ(t[i].arg_size, c.words);
        EXPECT_EQ(2u * t[i].arg_size, c.retf_bytes);
    }
    // The stub keeps its return count in one byte; 17 words is the largest in use.
    uint16_t largest = 0;
    // Constants are skipped because their arg_size is a value, not a word count. __WINFLAGS holds
    // 0x2C29, which doubled would overflow the byte.
    for (size_t i = 0; t[i].name; ++i) {
        if (t[i].flags & flag_constant) continue;
        // Twice each word count must fit the stub's one-byte count; 17 words gives 34.
        EXPECT_LE(2u * t[i].arg_size, 255u) << t[i].name;
        if (t[i].arg_size > largest) largest = t[i].arg_size;
    }
    EXPECT_EQ(largest, 17);
}

TEST(Win16ExportTable, LastExportRowAndServiceNumber) {
    const api_export_t* t = win16();
    // The last export row sits at index 1002, directly before the closing row.
    EXPECT_STREQ(t[1002].name, "WINGBITBLT");
    EXPECT_EQ(t[1002].ordinal, 1010);
    EXPECT_EQ(find_by_name(t, "WING.DLL", "WINGBITBLT"), 1002);
    // The service number 0x13EA has to lead to this same row.
    EXPECT_EQ(windows::export_row_for_service(export_table_id_t::win16, 0x13EA), &t[1002]);
    EXPECT_STREQ(t[0].name, "**INTERNAL.DLL");
}

TEST(Win16ExportTable, NameLookupIsCaseSensitive) {
    const api_export_t* t = win16();
    // Names are matched exactly, so mixed- or lower-case spellings find nothing.
    EXPECT_LT(find_by_name(t, "KERNEL.EXE", "GetVersion"), 0);
    EXPECT_LT(find_by_name(t, "KERNEL.EXE", "getversion"), 0);
    int i = find_by_name(t, "KERNEL.EXE", "GETVERSION");
    ASSERT_GE(i, 0);
    EXPECT_EQ(t[i].ordinal, 3);
    // GETVERSION has ordinal 3 and sits at 4 + 3 = 7, the third row after KERNEL.EXE's header at
    // 4.
    EXPECT_EQ(i, 4 + 3);
    EXPECT_LT(find_by_name(t, "USER.EXE", "GETVERSION"), 0); // a name belongs to its own module
}

TEST(Win16ExportTable, NamesUniqueWithinModule) {
    const api_export_t* t = win16();
    for (const module_case_t& m : win16_modules) {
        std::map<std::string, int> seen;
        // map::operator[] inserts 0 on first sight, so a first occurrence reads 0 and any repeat
        // reads 1 and fails.
        for (size_t i : members(t, m.header)) EXPECT_EQ(seen[t[i].name]++, 0) << m.name << " " << t[i].name;
    }
}

TEST(Win16ExportTable, InternalRows) {
    const api_export_t* t = win16();
    struct internal_case_t {
        const char* module;
        const char* name;
        uint16_t ordinal;
        uint16_t words;
    };
    const internal_case_t internal[] = {
        {"**INTERNAL.DLL", "__INTERNALTHREADATTACH", 1, 0}, {"**INTERNAL.DLL", "__INTERNALINTSTUB", 2, 0},
        {"**INTERNAL.DLL", "__INTERNALTIMERTHREAD", 3, 0},  {"USER.EXE", "__BUTTONWNDPROC", 10000, 5},
        {"USER.EXE", "__STATICWNDPROC", 10001, 5},          {"USER.EXE", "__EDITWNDPROC", 10002, 5},
        {"USER.EXE", "__LISTBOXWNDPROC", 10003, 5},         {"USER.EXE", "__SCROLLBARWNDPROC", 10004, 5},
        {"USER.EXE", "__LISTVIEWWNDPROC", 10005, 5},        {"USER.EXE", "__MENUWNDPROC", 10006, 5},
        {"USER.EXE", "__MESSAGEBOXDIALOGPROC", 10007, 5},   {"USER.EXE", "__OPENSAVEDIALOGPROC", 10008, 5},
        {"USER.EXE", "DEFDLGPROCA", 10005, 5},
    };
    for (const internal_case_t& c : internal) {
        SCOPED_TRACE(c.name);
        int i = find_by_name(t, c.module, c.name);
        ASSERT_GE(i, 0);
        EXPECT_EQ(t[i].ordinal, c.ordinal);
        EXPECT_EQ(t[i].arg_size, c.words);
        EXPECT_TRUE(has_handler(t[i]));
    }
    // USER.EXE opens with its ten internal rows, DEFDLGPROCA last of them.
    std::vector<size_t> user = members(t, "USER.EXE");
    EXPECT_STREQ(t[user[0]].name, "__BUTTONWNDPROC");
    EXPECT_STREQ(t[user[9]].name, "DEFDLGPROCA");
    EXPECT_STREQ(t[user[10]].name, "MESSAGEBOX");
}

TEST(Win16ExportTable, Ordinal10005BindsTheDialogProcedure) {
    const api_export_t* t = win16();
    int listview = find_by_name(t, "USER.EXE", "__LISTVIEWWNDPROC");
    int dialog = find_by_name(t, "USER.EXE", "DEFDLGPROCA");
    ASSERT_GE(listview, 0);
    ASSERT_GE(dialog, 0);
    // __LISTVIEWWNDPROC lies at 236 + 6 and DEFDLGPROCA at 236 + 10, so ordinal 10005 is expected
    // to bind the later of the two rows that carry it.
    EXPECT_EQ(listview, 236 + 6);
    EXPECT_EQ(dialog, 236 + 10);
    EXPECT_EQ(find_by_ordinal("USER.EXE", 10005), dialog);
    // The two rows run different handlers, so binding the other row would run a different
    // function.
    EXPECT_FALSE(same_handler(t[listview], t[dialog]));
}

TEST(Win16ExportTable, SharedHandlers) {
    const api_export_t* t = win16();
    // On a miss the lambda falls back to row 0, the handlerless **INTERNAL.DLL header, so the
    // failed check never indexes at -1.
    auto row = [&](const char* module, const char* name) -> const api_export_t& {
        int i = find_by_name(t, module, name);
        EXPECT_GE(i, 0) << name;
        return t[i < 0 ? 0 : i];
    };
    const std::vector<std::vector<std::pair<const char*, const char*>>> groups = {
        {{"KERNEL.EXE", "UNLOCKSEGMENT"}, {"KERNEL.EXE", "WAITEVENT"}, {"USER.EXE", "INITAPP"},
         {"USER.EXE", "SETMESSAGEQUEUE"}},
        {{"KERNEL.EXE", "FREERESOURCE"}, {"KERNEL.EXE", "SETERRORMODE"}, {"USER.EXE", "ISICONIC"}},
        {{"USER.EXE", "GETNEXTWINDOW"}, {"USER.EXE", "GETWINDOW"}},
    };
    for (const auto& g : groups) {
        // The first member of each group is the reference and must have a handler; otherwise
        // same_handler would fail for the whole group.
        ASSERT_TRUE(has_handler(row(g[0].first, g[0].second)));
        for (const auto& [module, name] : g) {
            EXPECT_TRUE(same_handler(row(module, name), row(g[0].first, g[0].second))) << name;
            // Every row in these groups takes 1 argument word, except GETNEXTWINDOW and GETWINDOW,
            // which take 2.
            EXPECT_EQ(row(module, name).arg_size, std::strcmp(name, "GETNEXTWINDOW") == 0 ||
                                                          std::strcmp(name, "GETWINDOW") == 0
                                                      ? 2
                                                      : 1)
                << name;
        }
    }
    // Every other pair of rows with a handler runs two different handlers.
    size_t sharing_pairs = 0;
    // Each unordered pair is counted once. Checking t[i] for a handler is enough, since
    // same_handler also needs a name on t[j].
    for (size_t i = 0; t[i].name; ++i)
        for (size_t j = i + 1; t[j].name; ++j)
            if (has_handler(t[i]) && same_handler(t[i], t[j])) ++sharing_pairs;
    EXPECT_EQ(sharing_pairs, 6u + 3u + 1u); // C(4,2) + C(3,2) + C(2,2)
}

TEST(Win16ExportTable, TimerThreadSharesTheWin32InternalHandler) {
    // The same handler is looked up in both tables, under a different case and module name in
    // each.
    int w16 = find_by_name(win16(), "**INTERNAL.DLL", "__INTERNALTIMERTHREAD");
    int w32 = find_by_name(export_table_id_t::win32, "**internal", "__InternalTimerThread");
    ASSERT_GE(w16, 0);
    ASSERT_GE(w32, 0);
    EXPECT_TRUE(has_handler(win16()[w16]));
    // same_handler compares handler names, so it works across the two tables.
    EXPECT_TRUE(same_handler(win16()[w16], windows::win32_export_table[w32]));
}

// ---------------------------------------------------------------------------
// COM method table

struct interface_case_t {
    // The counts for one interface: methods are the rows after its header, and handlers leaves out
    // the shared AddRef row.
    const char* name;
    int header;
    size_t methods;
    size_t handlers;
};

// IDirectDraw2 and IDirectDraw7 each hold one more handler than their own
// rows list: GetDisplayMode (IDirectDraw2) and GetAvailableVidMem
// (IDirectDraw7) run the handler of the row of the same name.
const interface_case_t com_interfaces[] = {
    {"IDirectDraw", 0, 23, 14},
    {"IDirectDraw2", 24, 24, 14 + 1},
    {"IDirectDraw4", 49, 28, 14},
    {"IDirectDraw7", 78, 30, 13 + 1},
    {"IDirectDrawSurface", 109, 36, 22},
    {"IDirectDrawSurface2", 146, 39, 19},
    {"IDirectDrawSurface3", 186, 40, 19},
    {"IDirectDrawSurface4", 227, 45, 20},
    {"IDirectDrawSurface7", 273, 49, 21},
    {"IDirectDrawGammaControl", 323, 5, 3},
    {"IDirectDrawPalette", 329, 7, 2},
    {"IDirectDrawClipper", 337, 9, 1},
    {"IDirect3D", 347, 9, 4},
    {"IDirect3D2", 357, 9, 5},
    {"IDirect3D3", 367, 12, 5},
    {"IDirect3D7", 380, 8, 5},
    {"IDirect3DDevice", 389, 22, 8},
    {"IDirect3DDevice2", 412, 33, 13},
    {"IDirect3DDevice3", 446, 42, 16},
    {"IDirect3DDevice7", 489, 49, 20},
    {"IDirect3DExecuteBuffer", 539, 10, 4},
    {"IDirect3DTexture", 550, 8, 3},
    {"IDirect3DTexture2", 559, 6, 3},
    {"IDirect3DViewport3", 566, 21, 5},
    {"IDirect3DMaterial", 588, 9, 3},
    {"IDirect3DMaterial2", 598, 6, 3},
    {"IDirect3DVertexBuffer7", 605, 9, 4},
    {"IDirectSound", 615, 11, 5},
    {"IDirectSoundBuffer", 627, 21, 17},
    {"IDirectSoundNotify", 649, 4, 2},
    {"IDirectMusic", 654, 12, 5},
    {"IDirectMusicBuffer", 667, 16, 3},
    {"IDirectMusicCollection", 684, 5, 2},
    {"IDirectMusicInstrument", 690, 5, 1},
    {"IDirectMusicLoader", 696, 12, 2},
    {"IDirectMusicPort", 709, 20, 4},
    {"IReferenceClock", 730, 7, 2},
    {"IDirectInput", 738, 8, 3},
    {"IDirectInputDevice", 747, 18, 11},
    {"IDirectInputDevice2", 766, 27, 13},
    {"IDirectPlay2", 794, 32, 1},
    {"IDirectPlay3", 827, 47, 3},
    {"IDirectPlayLobby", 875, 14, 3},
    {"IDirectPlayLobby2", 890, 15, 3},
};

// The method row at SLOT of interface NAME.
const api_export_t& method(const char* name, size_t slot) {
    // When the slot is out of range, a static all-zero row comes back, so callers read a null name
    // instead of indexing past the list.
    static const api_export_t none{};
    std::vector<size_t> rows = members(com(), name);
    EXPECT_LT(slot, rows.size()) << name;
    return slot < rows.size() ? com()[rows[slot]] : none;
}

int find_method(const char* interface_name, const char* row_name) {
    return find_by_name(com(), interface_name, row_name);
}

TEST(ComMethodTable, CountsAndClosingRow) {
    const api_export_t* t = com();
    // The total is 907 rows: 44 headers and 862 methods, then the closing row.
    ASSERT_EQ(rows_before_end(t) + 1, 907u);
    EXPECT_EQ(t[906].name, nullptr);
    EXPECT_EQ(t[906].arg_size, 0);
    EXPECT_EQ(t[906].flags, 0);
    EXPECT_EQ(t[906].ordinal, 0);
    EXPECT_FALSE(has_handler(t[906]));

    size_t headers = 0, methods = 0, handlers = 0;
    for (size_t i = 0; i < 906; ++i) {
        if (t[i].ordinal == header_ordinal) {
            ++headers;
            EXPECT_EQ(t[i].arg_size, 0) << t[i].name;
            EXPECT_EQ(t[i].flags, 0) << t[i].name;
            EXPECT_FALSE(has_handler(t[i])) << t[i].name;
        } else {
            ++methods;
            // Method rows are reached by vtable slot, not by ordinal, so each carries ordinal 0,
            // and the only flag allowed is flag_quiet.
            EXPECT_EQ(t[i].ordinal, 0) << t[i].name;
            EXPECT_EQ(t[i].flags & ~flag_quiet, 0) << t[i].name;
        }
        handlers += has_handler(t[i]);
    }
    EXPECT_EQ(headers, 44u);
    EXPECT_EQ(methods, 862u);
    // Plus the two rows that take their namesake's handler and the 44 AddRef
    // rows, which share one.
    EXPECT_EQ(handlers, 343u + 2u + 44u);
}

TEST(ComMethodTable, InterfacesInOrder) {
    const api_export_t* t = com();
    int expected_header = 0;
    for (const interface_case_t& c : com_interfaces) {
        SCOPED_TRACE(c.name);
        // Each interface must start right where the previous one ended, so the header column
        // cannot drift from the row counts.
        EXPECT_EQ(c.header, expected_header);
        ASSERT_EQ(header_index(t, c.name), c.header);
        std::vector<size_t> rows = members(t, c.header);
        ASSERT_EQ(rows.size(), c.methods);
        size_t handlers = 0;
        for (size_t i : rows) handlers += has_handler(t[i]);
        // One more than the listed count, because each interface's AddRef row also has a handler.
        EXPECT_EQ(handlers, c.handlers + 1) << "the interface's own and the shared AddRef";

        // QueryInterface, AddRef and Release open every vtable; every AddRef
        // runs the shared handler and removes the interface pointer.
        auto ends_with = [](const char* s, const char* tail) {
            // True only when s is at least as long as tail and ends with it.
            size_t n = std::strlen(s), k = std::strlen(tail);
            return n >= k && std::strcmp(s + n - k, tail) == 0;
        };
        EXPECT_TRUE(ends_with(t[rows[0]].name, "_QueryInterface")) << t[rows[0]].name;
        EXPECT_TRUE(ends_with(t[rows[1]].name, "AddRef")) << t[rows[1]].name;
        EXPECT_TRUE(ends_with(t[rows[2]].name, "_Release")) << t[rows[2]].name;
        // Each interface's slot 1 runs the handler named "AddRef" with one argument slot, whatever
        // the row itself is called.
        EXPECT_STREQ(t[rows[1]].handler_name, "AddRef") << t[rows[1]].name;
        EXPECT_EQ(t[rows[1]].arg_size, 1) << t[rows[1]].name;
        EXPECT_TRUE(has_handler(t[rows[2]])) << t[rows[2]].name;
        EXPECT_EQ(t[rows[2]].arg_size, 1);

        std::map<std::string, int> seen;
        for (size_t i : rows) EXPECT_EQ(seen[t[i].name]++, 0) << t[i].name;
        // The next header follows this one, its methods and nothing else. For example IDirectDraw
        // at 0 plus 1 plus 23 gives 24.
        expected_header = c.header + 1 + int(c.methods);
    }
    EXPECT_EQ(expected_header, 906); // the closing row follows the last interface
    // Any row whose name contains AddRef must run the shared handler.
    for (size_t i = 0; t[i].name; ++i)
        if (std::strstr(t[i].name, "AddRef")) EXPECT_STREQ(t[i].handler_name, "AddRef") << t[i].name;
}

TEST(ComMethodTable, VtableSlots) {
    const api_export_t* t = com();
    // The vtable of IDirectDraw2 is slot 25 of the per-row slot array.
    EXPECT_EQ(header_index(t, "IDirectDraw2") + 1, 25);
    // IDirectDraw2's slot 0 is a row named IDD_QueryInterface, so the interface-name prefixes
    // differ between the two.
    EXPECT_STREQ(method("IDirectDraw2", 0).name, "IDD_QueryInterface");
    EXPECT_STREQ(method("IDirectDraw2", 21).name, "IDD2_SetDisplayMode");
    EXPECT_EQ(method("IDirectDraw2", 21).arg_size, 6);
    EXPECT_TRUE(has_handler(method("IDirectDraw2", 21)));
    EXPECT_STREQ(method("IDirectDraw", 21).name, "IDD_SetDisplayMode");
    EXPECT_EQ(method("IDirectDraw", 21).arg_size, 4);
    // Slot 21 of the two interfaces has different argument sizes (4 and 6 slots) and runs
    // different handlers.
    EXPECT_FALSE(same_handler(method("IDirectDraw", 21), method("IDirectDraw2", 21)));
    // The raw table index agrees: header 24 plus 1 puts slot 0 at 25 and slot 21 at 46.
    EXPECT_STREQ(t[25].name, "IDD_QueryInterface");
    EXPECT_STREQ(t[25 + 21].name, "IDD2_SetDisplayMode");

    std::vector<size_t> surface7 = members(t, "IDirectDrawSurface7");
    ASSERT_EQ(surface7.size(), 49u);
    EXPECT_STREQ(t[surface7.back()].name, "IDDS7_GetLOD");
    EXPECT_FALSE(has_handler(t[surface7.back()]));

    // Slot 1 of IDirectDrawGammaControl is named plain "AddRef", while IDirectDrawSoundBuffer's is
    // IDSB_AddRef; both run the shared handler.
    EXPECT_STREQ(method("IDirectDrawGammaControl", 1).name, "AddRef");
    EXPECT_STREQ(method("IDirectSoundBuffer", 1).name, "IDSB_AddRef");
    EXPECT_STREQ(method("IDirectDraw", 12).name, "IDD_GetDisplayMode");
}

TEST(ComMethodTable, ArgumentSlots) {
    struct size_case_t {
        const char* interface_name;
        const char* name;
        uint16_t slots;
        unsigned ret_bytes;
    };
    // Four bytes are popped per argument slot, and the slots include the interface pointer itself;
    // IDD_Release takes only that one slot, giving 4 bytes.
    const size_case_t sizes[] = {
        {"IDirectSoundBuffer", "IDSB_Lock", 8, 32},
        {"IDirect3DDevice7", "ID3D7_Clear", 7, 28},
        {"IDirectDraw", "IDD_Release", 1, 4},
        {"IDirectDraw", "IDD_QueryInterface", 3, 12},
        {"IDirect3DDevice2", "ID3D2_DrawIndexedPrimitive", 8, 32},
        {"IDirect3DVertexBuffer7", "ID3VB_ProcessVertices", 8, 32},
        {"IDirectMusicBuffer", "IDMB_PackStructured", 5, 20},
        {"IDirect3DViewport3", "ID3V3_Clear2", 7, 28},
    };
    for (const size_case_t& c : sizes) {
        SCOPED_TRACE(c.name);
        int i = find_method(c.interface_name, c.name);
        ASSERT_GE(i, 0);
        EXPECT_TRUE(has_handler(com()[i]));
        EXPECT_EQ(com()[i].arg_size, c.slots);
        EXPECT_EQ(4u * com()[i].arg_size, c.ret_bytes);
    }
    uint16_t largest = 0;
    // The largest count, 8 slots, makes 32 bytes, well inside the one-byte limit.
    for (size_t i = 0; com()[i].name; ++i) {
        EXPECT_LE(4u * com()[i].arg_size, 255u) << com()[i].name;
        if (com()[i].arg_size > largest) largest = com()[i].arg_size;
    }
    EXPECT_EQ(largest, 8);
}

TEST(ComMethodTable, QuietRows) {
    std::vector<std::string> quiet;
    for (size_t i = 0; com()[i].name; ++i)
        if (com()[i].flags & flag_quiet) quiet.push_back(com()[i].name);
    // Exactly these four rows are quiet, listed in table order.
    EXPECT_EQ(quiet, (std::vector<std::string>{"IDMB_Flush", "IDMB_PackStructured", "IDMP_PlayBuffer", "IRC_GetTime"}));
    EXPECT_EQ(com()[find_method("IDirectMusicBuffer", "IDMB_Flush")].arg_size, 1);
    EXPECT_EQ(com()[find_method("IDirectMusicPort", "IDMP_PlayBuffer")].arg_size, 2);
    EXPECT_EQ(com()[find_method("IReferenceClock", "IRC_GetTime")].arg_size, 2);
}

TEST(ComMethodTable, LastMethodRowAndServiceNumber) {
    // Row 905 is the last method, directly before the closing row at 906.
    EXPECT_STREQ(com()[905].name, "IDPL2_CreateCompoundAddress");
    EXPECT_EQ(find_method("IDirectPlayLobby2", "IDPL2_CreateCompoundAddress"), 905);
    // Service number 0x8389 has to lead to this last method row.
    EXPECT_EQ(windows::export_row_for_service(export_table_id_t::com, 0x8389), &com()[905]);
    EXPECT_STREQ(com()[0].name, "IDirectDraw");
}

TEST(ComMethodTable, SharedReleaseHandler) {
    struct release_t {
        const char* interface_name;
        const char* name;
    };
    const release_t group[] = {
        {"IDirect3D", "ID3_Release"},           {"IDirect3D2", "ID3_Release"},
        {"IDirect3D3", "ID3_Release"},          {"IDirect3D7", "ID3_Release"},
        {"IDirect3DTexture", "ID3T_Release"},   {"IDirect3DTexture2", "ID3T_Release"},
        {"IDirect3DViewport3", "ID3V_Release"}, {"IDirect3DMaterial", "ID3M_Release"},
        {"IDirect3DMaterial2", "ID3M_Release"}, {"IDirectSoundNotify", "IDSN_Release"},
        {"IDirectInput", "IDI_Release"},
    };
    // The first row of the group is the reference that all others are compared against.
    int first = find_method(group[0].interface_name, group[0].name);
    ASSERT_GE(first, 0);
    ASSERT_TRUE(has_handler(com()[first]));
    size_t members_of_group = 0;
    for (const release_t& r : group) {
        int i = find_method(r.interface_name, r.name);
        ASSERT_GE(i, 0) << r.interface_name;
        EXPECT_TRUE(same_handler(com()[i], com()[first])) << r.interface_name;
    }
    // No other row runs that handler.
    for (size_t i = 0; com()[i].name; ++i) members_of_group += same_handler(com()[i], com()[first]);
    EXPECT_EQ(members_of_group, std::size(group));
    // IDirectDraw's Release runs a handler of its own, outside the group.
    EXPECT_FALSE(same_handler(com()[find_method("IDirectDraw", "IDD_Release")], com()[first]));
}

TEST(ComMethodTable, RowsRunningAnotherRowsHandler) {
    struct share_case_t {
        const char* interface_name;
        const char* name;
        const char* owner_interface;
        const char* owner;
    };
    const share_case_t shares[] = {
        {"IDirectDraw4", "IDD4_EnumDisplayModes", "IDirectDraw", "IDD_EnumDisplayModes"},
        {"IDirectDraw7", "IDD4_EnumDisplayModes", "IDirectDraw", "IDD_EnumDisplayModes"},
        {"IDirectDraw4", "IDD4_GetAvailableVidMem", "IDirectDraw2", "IDD2_GetAvailableVidMem"},
        {"IDirectDraw7", "IDD4_GetAvailableVidMem", "IDirectDraw2", "IDD2_GetAvailableVidMem"},
        {"IDirectDraw2", "IDD_GetDisplayMode", "IDirectDraw", "IDD_GetDisplayMode"},
        {"IDirectDrawSurface7", "IDDS7_AddAttachedSurface", "IDirectDrawSurface", "IDDS_AddAttachedSurface"},
        {"IDirectDrawSurface7", "IDDS7_Flip", "IDirectDrawSurface", "IDDS_Flip"},
        {"IDirectDrawSurface7", "IDDS7_GetAttachedSurface", "IDirectDrawSurface", "IDDS_GetAttachedSurface"},
    };
    for (const share_case_t& s : shares) {
        SCOPED_TRACE(std::string(s.interface_name) + " " + s.name);
        int i = find_method(s.interface_name, s.name);
        int owner = find_method(s.owner_interface, s.owner);
        ASSERT_GE(i, 0);
        ASSERT_GE(owner, 0);
        EXPECT_TRUE(has_handler(com()[owner]));
        EXPECT_TRUE(same_handler(com()[i], com()[owner]));
        // A row that runs another row's handler also keeps that row's argument size.
        EXPECT_EQ(com()[i].arg_size, com()[owner].arg_size);
    }
    // The two rows that take their namesake's handler keep their stub sizes.
    EXPECT_EQ(method("IDirectDraw2", 12).arg_size, 2);
    EXPECT_EQ(method("IDirectDraw7", 23).arg_size, 4);
    EXPECT_STREQ(method("IDirectDraw7", 23).name, "IDD4_GetAvailableVidMem");

    // A row name that recurs keeps one handler wherever it has one.
    std::map<std::string, size_t> first_with_handler;
    // The map keeps the first index for each name that has a handler; headers and handlerless rows
    // are skipped.
    for (size_t i = 0; com()[i].name; ++i) {
        if (!has_handler(com()[i]) || com()[i].ordinal == header_ordinal) continue;
        // emplace returns false when the name is already there, and the row is then compared
        // against that first row's handler.
        auto [it, fresh] = first_with_handler.emplace(com()[i].name, i);
        if (!fresh) EXPECT_TRUE(same_handler(com()[i], com()[it->second])) << com()[i].name;
    }
}

} // namespace
