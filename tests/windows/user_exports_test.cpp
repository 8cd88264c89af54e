// The USER32 export handlers: every user32 row is bound; each handler reads
// as many arguments as its row's stub removes, which is the @N of the same
// export in MinGW's import library (N / 4 dwords); the formatter's rows leave
// their arguments to the caller; a handler without arguments reads nothing
// and still traces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/outside_references.h"
#include "tests/windows/dispatch_rig.h"
#include "tests/windows/thread_rig.h"
#include "windows/core/exports/export_table.h"
#include "windows/core/handler_registry.h"
#include "windows/core/exports/typed_exports.h"

namespace {

using windows::api_export_t;
using windows::export_table_id_t;

const windows::export_module_t& user32() {
    static const windows::export_module_t module = [] {
        windows::bind_all_export_handlers();
        return windows::find_export_module(export_table_id_t::win32, "user32.dll");
    }();
    return module;
}

// The typed handlers that user32 rows name.
std::map<std::string, windows::typed_export_t> list_by_handler() {
    std::set<std::string> named;
    for (const api_export_t& row : user32().rows)
        if (row.handler_name) named.insert(row.handler_name);
    std::map<std::string, windows::typed_export_t> out;
    for (const windows::typed_export_t& entry : windows::typed_exports(export_table_id_t::win32))
        if (named.count(entry.handler_name)) out[entry.handler_name] = entry;
    return out;
}

TEST(UserExports, EveryRowIsBound) {
    ASSERT_NE(user32().header, nullptr);
    size_t rows = 0;
    for (const api_export_t& row : user32().rows) {
        if (!row.handler_name) continue;
        ++rows;
        EXPECT_NE(row.handler, nullptr) << row.name;
    }
    // 236 handlers of the window manager plus three KERNEL shared ones serve
    // these rows; some serve several.
    EXPECT_EQ(rows, 257u);
    std::set<std::string> handlers;
    for (const api_export_t& row : user32().rows)
        if (row.handler_name) handlers.insert(row.handler_name);
    EXPECT_EQ(handlers.size(), 239u);
    // Typed implementations serve them all.
    EXPECT_EQ(list_by_handler().size(), 239u);
}

TEST(UserExports, ListCountsMatchTheRows) {
    const auto list = list_by_handler();
    for (const api_export_t& row : user32().rows) {
        if (!row.handler_name) continue;
        const auto it = list.find(row.handler_name);
        if (it == list.end()) continue;
        if (row.flags & windows::export_flags::caller_pops)
            EXPECT_EQ(row.stack_bytes(4), 0u) << row.name;
        else
            EXPECT_EQ(it->second.reads, row.arg_size) << row.name;
    }
}

// Caller-pops exactly for the formatter's variable-argument and C-runtime
// rows; wvsprintfA removes its three dwords like every other user32 export.
TEST(UserExports, StackConventions) {
    struct case_t {
        const char* module;
        const char* name;
        unsigned handler_reads;
        unsigned stub_removes;
    };
    const case_t cases[] = {
        {"user32.dll", "wsprintfA", 2, 0},         {"msvcrt.dll", "sprintf", 2, 0},
        {"msvcrt.dll", "vsprintf", 3, 0},          {"user32.dll", "wvsprintfA", 3, 12},
        {"user32.dll", "GetFocus", 0, 0},          {"user32.dll", "CharUpperA", 1, 4},
        {"user32.dll", "CreateWindowExA", 12, 48},
    };
    const auto list = list_by_handler();
    for (const case_t& c : cases) {
        const windows::export_module_t module =
            windows::find_export_module(export_table_id_t::win32, c.module);
        const api_export_t* row = module.find(c.name);
        ASSERT_NE(row, nullptr) << c.name;
        EXPECT_EQ(row->stack_bytes(4, module.header->flags), c.stub_removes) << c.name;
        ASSERT_TRUE(list.count(row->handler_name)) << c.name;
        EXPECT_EQ(list.at(row->handler_name).reads, c.handler_reads) << c.name;
    }
}

// The symbols of an archive's index (its first member, "/"): a big-endian
// count, as many member offsets, then the NUL-terminated names. Reading the
// index alone is much faster than listing every member.
std::vector<std::string> archive_symbols(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> names;
    if (data.size() < 8 + 60 + 4 || data.compare(0, 8, "!<arch>\n") != 0 || data[8] != '/' || data[9] != ' ')
        return names;
    const size_t size = std::strtoul(data.substr(8 + 48, 10).c_str(), nullptr, 10);
    const size_t begin = 8 + 60;
    if (begin + size > data.size() || size < 4) return names;
    const auto byte = [&](size_t i) { return uint32_t(uint8_t(data[begin + i])); };
    const uint32_t count = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    size_t at = 4 + 4 * size_t(count);
    while (at < size && names.size() < count) {
        const size_t end = data.find('\0', begin + at);
        if (end == std::string::npos || end > begin + size) break;
        names.push_back(data.substr(begin + at, end - begin - at));
        at = end - begin + 1;
    }
    return names;
}

// MinGW's import library names each stdcall export _Name@N with N the bytes
// of its arguments; the variable-argument wsprintfA is undecorated.
TEST(UserExports, CountsMatchMingwImportLibrary) {
    const char* library = "/usr/i686-w64-mingw32/lib/libuser32.a";
    if (!std::ifstream(library)) BRANOX_MISSING_REFERENCE("mingw-w64-i686-dev's libuser32.a is not installed");
    std::map<std::string, std::string> decorated; // name -> text after it ("@16" or "")
    for (const std::string& symbol : archive_symbols(library)) {
        if (symbol.size() < 2 || symbol[0] != '_' || symbol[1] == '_') continue;
        const size_t at = symbol.rfind('@');
        if (at == std::string::npos)
            decorated[symbol.substr(1)] = "";
        else
            decorated[symbol.substr(1, at - 1)] = symbol.substr(at);
    }
    ASSERT_FALSE(decorated.empty());
    EXPECT_EQ(decorated["GetMessageA"], "@16");
    EXPECT_EQ(decorated["wvsprintfA"], "@12");
    ASSERT_TRUE(decorated.count("wsprintfA"));
    EXPECT_EQ(decorated["wsprintfA"], "");

    const auto list = list_by_handler();
    size_t compared = 0;
    for (const api_export_t& row : user32().rows) {
        if (!row.handler_name) continue;
        const auto it = decorated.find(row.name);
        // The built-in window procedures (__ButtonWndProc...) are ours alone.
        if (it == decorated.end()) continue;
        ++compared;
        if (it->second.empty()) {
            EXPECT_TRUE(row.flags & windows::export_flags::caller_pops) << row.name;
            continue;
        }
        const unsigned bytes = unsigned(std::stoul(it->second.substr(1)));
        EXPECT_EQ(row.arg_size * 4u, bytes) << row.name;
        const auto entry = list.find(row.handler_name);
        if (entry != list.end()) EXPECT_EQ(entry->second.reads * 4u, bytes) << row.name;
    }
    // Every user32 row but the 17 built-in procedures and DialogBoxA/W (which
    // Windows' headers make macros of DialogBoxParamA/W) is a Windows export.
    EXPECT_EQ(compared, 238u);
}

// --- Calls -------------------------------------------------------------------

class UserExportCalls : public thread_test::kernel_rig_t {
protected:
    void SetUp() override {
        kernel_rig_t::SetUp();
        user32();
        saved_level = process->log->level;
        saved_output = process->log->output;
        process->log->level = 2;
        process->log->output = [this](const char* text) { trace += text; };
    }
    void TearDown() override {
        process->log->level = saved_level;
        process->log->output = saved_output;
        kernel_rig_t::TearDown();
    }
    const api_export_t& row(const char* name) {
        const api_export_t* r = user32().find(name);
        EXPECT_NE(r, nullptr) << name;
        return *r;
    }
    std::string trace;
    uint8_t saved_level = 1;
    std::function<void(const char*)> saved_output;
};

TEST_F(UserExportCalls, NoArgumentHandlersReadNothingAndTrace) {
    // Recognisable dwords where arguments would lie: the trace shows none.
    for (uint32_t k = 1; k <= 4; ++k)
        cpu().write_linear32(cpu().regs[4] + 4 * k, 0xA1A1A1A0 + k);
    for (const char* name : {"GetFocus", "GetDesktopWindow"}) {
        trace.clear();
        const api_export_t& r = row(name);
        const uint32_t esp = cpu().regs[4];
        (process->*r.handler)(r);
        EXPECT_EQ(cpu().regs[4], esp) << name;
        EXPECT_NE(trace.find("00000000 00000000"), std::string::npos) << name << ": " << trace;
        EXPECT_EQ(trace.find("A1A1A1A"), std::string::npos) << name << ": " << trace;
        EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 1) << name << ": " << trace;
    }
}

TEST_F(UserExportCalls, ArgumentsReachTheTraceInOrder) {
    const uint32_t text = process->alloc_virtual(0x1000, 0).start;
    cpu().write_linear32(text, 0);
    call(row("CharPrevA").handler, {text, text + 5});
    EXPECT_NE(trace.find(qel::string_t().format("%08X %08X", text, text + 5)), std::string::npos) << trace;
}

TEST_F(UserExportCalls, FocusAndDesktop) {
    EXPECT_EQ(call(row("GetFocus").handler, {}), 0u);
    EXPECT_EQ(call(row("GetDesktopWindow").handler, {}),
              machine->handles.desktop_window ? machine->handles.desktop_window.handle : 0u);
}

} // namespace
