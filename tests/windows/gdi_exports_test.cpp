// The gdi32 entry points: every handled row is bound, the four rows that
// share another's handler run it, and each handler reads as many dwords as
// its row's stub removes.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "windows/core/exports/export_table.h"
#include "windows/core/handler_registry.h"
#include "windows/core/exports/typed_exports.h"

namespace {

using windows::api_export_t;
using windows::export_table_id_t;

// Built once per process: the lambda binds every export handler before looking up gdi32.dll in the
// win32 table, and later calls return that same module.
const windows::export_module_t& gdi32() {
    static const windows::export_module_t module = [] {
        windows::bind_all_export_handlers();
        return windows::find_export_module(export_table_id_t::win32, "gdi32.dll");
    }();
    return module;
}

// Linear scan that skips rows without a name; it returns the first match, or nullptr when no row
// has that name.
const api_export_t* row_named(const char* name) {
    for (const api_export_t& row : gdi32().rows)
        if (row.name && std::string(row.name) == name) return &row;
    return nullptr;
}

TEST(GdiExports, EveryHandledRowIsBound) {
    ASSERT_NE(gdi32().header, nullptr);
    size_t handled = 0;
    std::set<std::string> handlers;
    for (const api_export_t& row : gdi32().rows) {
        if (!row.handler_name) continue;
        ++handled;
        handlers.insert(row.handler_name);
        EXPECT_NE(row.handler, nullptr) << row.name;
    }
    // 64 handled rows but only 60 distinct handler names, so four names are used by more than one
    // row.
    EXPECT_EQ(handled, 64u);
    EXPECT_EQ(handlers.size(), 60u);
    // Each is a typed implementation.
    for (const windows::typed_export_t& entry : windows::typed_exports(export_table_id_t::win32))
        handlers.erase(entry.handler_name);
    EXPECT_TRUE(handlers.empty());
}

TEST(GdiExports, CountsMatchTheRows) {
    // Maps each handler name to the number of dwords it reads; a repeated name keeps its last
    // entry.
    std::map<std::string, unsigned> list;
    for (const windows::typed_export_t& entry : windows::typed_exports(export_table_id_t::win32))
        list[entry.handler_name] = entry.reads;
    for (const api_export_t& row : gdi32().rows) {
        if (!row.handler_name) continue;
        // Stops at the first unknown handler, because the lookup on the next line would otherwise
        // insert a zero and report a misleading count.
        ASSERT_TRUE(list.count(row.handler_name)) << row.name;
        EXPECT_EQ(list[row.handler_name], row.arg_size) << row.name;
        EXPECT_EQ(row.flags, 0u) << row.name;
    }
}

TEST(GdiExports, SharedHandlers) {
    const struct {
        const char* row;
        const char* runs;
    } cases[] = {
        {"GetTextMetricsW", "GetTextMetricsA"},
        {"GetCharABCWidthsW", "GetCharABCWidthsA"},
        {"GetTextExtentPointA", "GetTextExtentPoint32A"},
        {"GetTextExtentPointW", "GetTextExtentPoint32W"},
    };
    for (const auto& c : cases) {
        const api_export_t* row = row_named(c.row);
        const api_export_t* runs = row_named(c.runs);
        ASSERT_TRUE(row && runs) << c.row;
        // Compares the bound function pointers, not the names, so the shared row must actually run
        // the other row's handler.
        EXPECT_TRUE(row->handler == runs->handler) << c.row;
    }
}

} // namespace
