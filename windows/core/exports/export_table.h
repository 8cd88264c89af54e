// The export tables: every function the emulated system modules offer to
// guests, one row each.
//
// Three tables share the row type api_export_t:
//   - win32_export_table: the 32-bit modules ("kernel32.dll", "user32.dll"...);
//   - win16_export_table: the 16-bit modules ("KERNEL.EXE", "USER.EXE"...);
//   - com_method_table:   the methods of the emulated COM interfaces, one block
//                         per interface in virtual-table order.
// A table is a run of modules, each a header row followed by its export rows,
// and ends in a closing row whose fields are all zero. A row's index is its
// position in the table, header rows included; a stub carries it in the low
// 12 bits of its service number, so a call finds its row without a name
// lookup.
//
// The rows are generated at build time from windows/core/exports/
// export_rows*.txt. Only the handler pointers are filled at start-up: each
// subsystem hands a list of (handler name, member function) bindings to
// bind_export_handlers, once, before the first process. From then on the
// tables are read-only and shared by all processes without locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace windows {

class windows_process_t;
struct api_export_t;

// Carries out one call for the calling process. Receives the row the call came
// through; the result becomes the guest's EAX.
using api_handler_t = uint32_t (windows_process_t::*)(const api_export_t& row);

namespace export_flags {
// A frequent call: the per-call trace passes over it below log level 3.
inline constexpr uint8_t quiet = 1;
// The caller removes the arguments (C convention): the stub's return removes
// nothing. On a header row it applies to the whole module.
inline constexpr uint8_t caller_pops = 2;
// Not a function but a number: arg_size is the export's value, no stub.
inline constexpr uint8_t constant = 4;
} // namespace export_flags

// The ordinal that marks a header row.
inline constexpr uint16_t export_header_ordinal = 0xFFFF;

struct api_export_t {
    // Export row: the exported name (matched case-sensitively). Header row:
    // the module's file name, or the interface name in the COM table. Closing
    // row: null.
    const char* name;
    // Stack units the stub removes on return (4-byte slots in the Win32 and COM
    // tables, the interface pointer included; 2-byte words in the Win16 table),
    // or the value of a constant row. 0 on header rows.
    uint16_t arg_size;
    uint8_t flags;
    // 0: exported by name only; 1 to FFFEh: also under this ordinal; FFFFh:
    // a header row.
    uint16_t ordinal;
    // Null until bound, and for ever on rows without an implementation: a call
    // through such a row is reported as unimplemented, by the row's name.
    api_handler_t handler;
    // The name under which the handler is bound; rows naming the same handler
    // share one member function. Null on rows without an implementation.
    const char* handler_name;

    bool is_header() const { return ordinal == export_header_ordinal; }
    bool is_closing() const { return name == nullptr; }
    // Bytes the stub removes on return in a table of the given unit (4 or 2),
    // for a row of a module with the given header flags.
    unsigned stack_bytes(unsigned unit, uint8_t module_flags = 0) const {
        return ((flags | module_flags) & export_flags::caller_pops) ? 0 : arg_size * unit;
    }
};

// The tables, each ending in its closing row. Read-only for everyone but the
// binding below.
extern const api_export_t* const win32_export_table;
extern const api_export_t* const win16_export_table;
extern const api_export_t* const com_method_table;

enum class export_table_id_t : uint8_t { win32, win16, com };

// A table's first row.
const api_export_t* export_table(export_table_id_t table);
// The rows of a table before its closing row.
std::span<const api_export_t> export_rows(export_table_id_t table);
// The row at an index, or null when the index is not below the row count (the
// closing row is no row).
const api_export_t* export_row(export_table_id_t table, size_t index);
// The row a stub's service number leads to: the index is its low 12 bits.
// Null when that index lies past the table's rows.
const api_export_t* export_row_for_service(export_table_id_t table, uint32_t service_number);

// A module of a table (an interface in the COM table): its header row and the
// rows after it up to the next header or the closing row.
struct export_module_t {
    const api_export_t* header = nullptr;
    std::span<const api_export_t> rows;
    // The header's row index; rows[i] has index header_index + 1 + i.
    size_t header_index = 0;

    const char* name() const { return header->name; }
    // The export row of that exact name (case-sensitive), or null.
    const api_export_t* find(std::string_view export_name) const;
    // The export row with that ordinal (1 to FFFEh), or null. When rows share
    // an ordinal the later one holds it.
    const api_export_t* find_ordinal(uint16_t ordinal) const;
};

// The rows of the module that the header row opens.
std::span<const api_export_t> module_rows(const api_export_t& header);
// The modules of a table in table order.
std::vector<export_module_t> export_modules(export_table_id_t table);
// The module whose header carries exactly this name (as the table spells it);
// header == null when there is none.
export_module_t find_export_module(export_table_id_t table, std::string_view module_name);
// The export row `export_name` of module `module_name`, or null.
const api_export_t* find_export(export_table_id_t table, std::string_view module_name,
                                std::string_view export_name);

// One entry of a subsystem's registration list: the member function that
// every row naming handler_name runs. Handler names are per table.
struct handler_binding_t {
    const char* handler_name;
    api_handler_t handler;
};

// Binds a list to a table. A name that no row of the table names, a name bound
// twice (within the list or by an earlier list), a binding without a name or a
// null handler are programming errors: qel::string_exception_t is thrown and
// nothing of the list is bound. Start-up only, before the first process.
void bind_export_handlers(export_table_id_t table, std::span<const handler_binding_t> bindings);
// The same on any rows (a copy of a table in tests).
void bind_export_handlers(std::span<api_export_t> rows, std::span<const handler_binding_t> bindings);

// The handler names of a table that no binding has reached, each once, in row
// order: the implementations still missing.
std::vector<const char*> unbound_export_handlers(export_table_id_t table);

} // namespace windows
