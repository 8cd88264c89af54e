// Builds the C++ include that holds the Windows environment's export tables
// from their row files.
//
//   export-tables [--bindings BINDINGS] OUTPUT ROWFILE...
//
// A row file is line-based; fields are separated by blanks, a line whose first
// non-blank character is '#' is a comment, blank lines are ignored.
//
//   [win32] | [win16] | [com]           the rows below belong to that table; a
//                                       table may continue in a later section
//                                       or file, rows append in reading order
//   header NAME FLAGS                   opens a module (an interface in [com]);
//                                       FLAGS 0, or 2 for a caller-pops module
//   NAME ARG_SIZE FLAGS ORDINAL HANDLER [IMPLEMENTATION [TRACE]]
//                                       an export row of the last module opened
//
// ARG_SIZE counts stack units of the table (4 bytes in [win32] and [com], 2 in
// [win16]), or holds the value of a constant row (flag 4). FLAGS: 1 quiet,
// 2 caller pops, 4 constant. ORDINAL 0 means exported by name only. HANDLER
// names the handler that the environment binds to the row at start-up, "-"
// for none; rows naming the same handler share it. Numbers are decimal or
// 0x-prefixed hexadecimal.
//
// IMPLEMENTATION makes the handler from a typed implementation: a member of
// windows_process_t ("GetPixel"), or a free function taking the process first
// ("::IDI_CreateDevice"). Its handler reads the row's ARG_SIZE argument words
// and hands them all to the implementation; "GetPixel(2)" hands it only the
// first 2 (the others are read and traced, not used; with TRACE "-" they are
// not read either: the implementation reads what it needs itself, as
// ExitProcess must). A caller-pops row removes nothing, so it must say how
// many words its implementation takes.
// Every row naming that handler shares it: they must agree in what they read,
// and a handler has one implementation. With --bindings, BINDINGS receives the
// handlers of the typed implementations, each table's as one array, and a
// static_assert per handler that its implementation takes the words the rows
// say: a row that disagrees with its code fails the build.
//
// In [win16] the implementation takes all of its row's words, "(N)" is
// refused, and the parameter types say the words (core/export_adapter16.h).
// TRACE chooses the values the call's trace line shows instead of the
// default ([win32] and [com]: the first two words, the interface pointer
// first; [win16], no arguments: 0 0; one: it; else arguments 1 and 2): one or two items separated by a comma,
// each
// "=V" (the constant V) or "K" (argument K), in [win16] also "K:J" (argument
// K's low word above argument J's), "K@" (the linear address far pointer K
// names) or "K#" (the 32-bit module handle of the Win16 handle K). A
// "message:", "sound:" or "memory:" prefix traces on that channel instead of
// the process's log. "-" leaves the trace to the implementation, for calls
// whose input is not on the stack. In [win32] and [com] one item makes the
// one-value trace line; an item names no word beyond those the row reads.
//
// Any fault in a row file is reported as FILE:LINE: message, and no output is
// written: the tables are part of the build, so a bad row fails the build.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

// The stub's return count is one byte, so a row's arguments are at most 255
// bytes; the dispatcher takes the row index from 12 bits of the service
// number, so a table holds at most 4095 rows besides its closing row.
constexpr unsigned max_argument_bytes = 255;
constexpr unsigned max_rows = 4095;
constexpr unsigned header_ordinal = 0xFFFF;
constexpr unsigned flag_quiet = 1, flag_caller_pops = 2, flag_constant = 4;
// A row's TRACE "-", as the generated code names it.
const std::string trace_by_implementation = "export_trace_t{trace_by_implementation}";

struct failure_t {
    std::string message;
};

struct row_t {
    std::string name;
    unsigned arg_size = 0;
    unsigned flags = 0;
    unsigned ordinal = 0;
    std::string handler; // empty: none
    // The typed implementation: empty for none; "::name" for a free function.
    std::string implementation;
    // The words handed to the implementation when the row said "(N)", else -1.
    int hands = -1;
    // The export_trace_t literal of the TRACE field, "export_trace_t{}" without.
    std::string trace = "export_trace_t{}";
    bool caller_pops = false; // by the row's flags or its module's
    std::string where;        // FILE:LINE, for the messages of the bindings
};

// A handler made from a typed implementation, with the words it reads and the
// words its implementation takes.
struct typed_handler_t {
    std::string name;
    std::string implementation;
    unsigned reads = 0;
    unsigned hands = 0;
    std::string trace;
    std::string where;
};

struct table_t {
    const char* section = nullptr;
    const char* array_name = nullptr;
    unsigned unit = 4; // bytes per arg_size step
    std::vector<row_t> rows = {};
    // The module being filled and its export names. (An ordinal may repeat:
    // a later row takes it over from an earlier one.)
    bool has_module = false;
    uint8_t module_flags = 0;
    std::set<std::string> names = {};
};

std::vector<std::string> split_fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (in >> field)
        fields.push_back(field);
    return fields;
}

// A number in 0..FFFFh, decimal or with a 0x prefix; false for anything else.
bool parse_number(const std::string& text, unsigned& value) {
    std::string_view digits = text;
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
        base = 16;
    }
    if (digits.empty()) return false;
    unsigned long parsed = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed, base);
    if (error != std::errc() || end != digits.data() + digits.size() || parsed > 0xFFFF) return false;
    value = static_cast<unsigned>(parsed);
    return true;
}

// Names become C++ string literals; anything but visible ASCII is refused.
bool is_name(const std::string& text) {
    for (unsigned char c : text)
        if (c <= 0x20 || c >= 0x7F) return false;
    return !text.empty();
}

class reader_t {
public:
    reader_t() {
        tables_.push_back({"win32", "win32_export_rows", 4});
        tables_.push_back({"win16", "win16_export_rows", 2});
        tables_.push_back({"com", "com_method_rows", 4});
    }

    void read_file(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw failure_t{path + ": cannot open the file"};
        path_ = path;
        line_number_ = 0;
        table_ = nullptr; // every file names its section before its rows
        std::string line;
        while (std::getline(in, line)) {
            ++line_number_;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            read_line(line);
        }
        if (in.bad()) throw failure_t{path + ": read error"};
    }

    const std::vector<table_t>& tables() const { return tables_; }

private:
    [[noreturn]] void fail(const std::string& message) const {
        throw failure_t{path_ + ":" + std::to_string(line_number_) + ": " + message};
    }

    void read_line(const std::string& line) {
        const std::vector<std::string> fields = split_fields(line);
        if (fields.empty() || fields[0][0] == '#') return;
        if (fields[0][0] == '[') {
            if (fields.size() != 1 || fields[0].back() != ']') fail("malformed section line");
            const std::string section = fields[0].substr(1, fields[0].size() - 2);
            table_ = nullptr;
            for (table_t& table : tables_)
                if (section == table.section) table_ = &table;
            if (!table_) fail("unknown section [" + section + "]");
            return;
        }
        if (!table_) fail("row outside a section");
        if (fields[0] == "header")
            read_header(fields);
        else
            read_row(fields);
    }

    void read_header(const std::vector<std::string>& fields) {
        if (fields.size() != 3) fail("malformed header line (expected: header NAME FLAGS)");
        if (!is_name(fields[1])) fail("malformed module name");
        unsigned flags = 0;
        if (!parse_number(fields[2], flags)) fail("malformed header flags \"" + fields[2] + "\"");
        if (flags != 0 && flags != flag_caller_pops) fail("header flags must be 0 or 2");
        table_->has_module = true;
        table_->module_flags = uint8_t(flags);
        table_->names.clear();
        row_t header;
        header.name = fields[1];
        header.flags = flags;
        header.ordinal = header_ordinal;
        append(std::move(header));
    }

    void read_row(const std::vector<std::string>& fields) {
        if (fields.size() < 5 || fields.size() > 7)
            fail("malformed row (expected: NAME ARG_SIZE FLAGS ORDINAL HANDLER [IMPLEMENTATION [TRACE]])");
        row_t row;
        row.name = fields[0];
        if (!is_name(row.name)) fail("malformed export name");
        if (!parse_number(fields[1], row.arg_size)) fail("malformed argument size \"" + fields[1] + "\"");
        if (!parse_number(fields[2], row.flags)) fail("malformed flags \"" + fields[2] + "\"");
        if (!parse_number(fields[3], row.ordinal)) fail("malformed ordinal \"" + fields[3] + "\"");
        if (fields[4] != "-") {
            if (!is_name(fields[4])) fail("malformed handler name");
            row.handler = fields[4];
        }
        if (!table_->has_module)
            fail("row \"" + row.name + "\" before the first header of [" + table_->section + "]");
        if (row.flags & ~(flag_quiet | flag_caller_pops | flag_constant))
            fail("flags of \"" + row.name + "\" hold bits other than 1, 2 and 4");
        if (row.flags & flag_constant) {
            if (!row.handler.empty()) fail("constant row \"" + row.name + "\" names a handler");
        } else if (row.arg_size * table_->unit > max_argument_bytes) {
            fail("arguments of \"" + row.name + "\" take " + std::to_string(row.arg_size * table_->unit) +
                 " bytes, more than " + std::to_string(max_argument_bytes));
        }
        if (row.ordinal == header_ordinal) fail("ordinal FFFFh is reserved for header rows");
        row.caller_pops = ((row.flags | table_->module_flags) & flag_caller_pops) != 0;
        row.where = path_ + ":" + std::to_string(line_number_);
        if (fields.size() >= 6) read_implementation(fields[5], row);
        if (fields.size() == 7) read_trace(fields[6], row);
        if (!table_->names.insert(row.name).second) fail("\"" + row.name + "\" appears twice in its module");
        append(std::move(row));
    }

    // IMPLEMENTATION: [::]identifier, then optionally (N).
    void read_implementation(const std::string& field, row_t& row) const {
        if (row.handler.empty()) fail("row \"" + row.name + "\" names an implementation but no handler");
        if (row.flags & flag_constant) fail("constant row \"" + row.name + "\" names an implementation");
        std::string text = field;
        const size_t open = text.find('(');
        if (table_->unit == 2) {
            if (open != std::string::npos)
                fail("\"" + row.name + "\": a Win16 implementation takes all of its row's words");
            if (row.caller_pops)
                fail("caller-pops Win16 row \"" + row.name + "\" cannot name an implementation");
        }
        if (open != std::string::npos) {
            unsigned hands = 0;
            if (text.back() != ')' || !parse_number(text.substr(open + 1, text.size() - open - 2), hands) ||
                hands * table_->unit > max_argument_bytes)
                fail("malformed word count in \"" + field + "\"");
            if (!row.caller_pops && hands > row.arg_size)
                fail("\"" + row.name + "\" hands its implementation more words than its row reads");
            row.hands = int(hands);
            text.resize(open);
        }
        const std::string identifier = text.starts_with("::") ? text.substr(2) : text;
        bool valid = !identifier.empty() && !(identifier[0] >= '0' && identifier[0] <= '9');
        for (char c : identifier)
            valid = valid && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
        if (!valid) fail("malformed implementation \"" + field + "\"");
        if (row.caller_pops && row.hands < 0 && table_->unit != 2)
            fail("caller-pops row \"" + row.name + "\" must say the words its implementation takes, as NAME(N)");
        row.implementation = text;
    }

    // TRACE: [CHANNEL:]ITEM[,ITEM]; see the comment at the top.
    void read_trace(const std::string& field, row_t& row) const {
        if (field == "-") {
            row.trace = trace_by_implementation;
            return;
        }
        std::string text = field;
        std::string channel = "log";
        for (const char* name : {"message", "sound", "memory"})
            if (text.starts_with(std::string(name) + ":")) {
                channel = name;
                text = text.substr(channel.size() + 1);
            }
        // The encoding of core/export_adapter16.h: kind << 24 | j << 8 | k.
        enum : unsigned { constant, argument, pair, linear, module };
        auto index = [](const std::string& digits, unsigned& value) {
            return parse_number(digits, value) && value >= 1 && value <= 0xFF;
        };
        std::vector<unsigned> items;
        size_t start = 0;
        while (true) {
            const size_t comma = text.find(',', start);
            const std::string item =
                text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            const std::string head = item.empty() ? item : item.substr(0, item.size() - 1);
            const size_t colon = item.find(':');
            unsigned k = 0, j = 0, value = 0;
            const bool win16 = table_->unit == 2;
            // A 32-bit row reads the words it names: ARG_SIZE, or N of a
            // caller-pops row.
            const unsigned reads = row.caller_pops ? unsigned(std::max(row.hands, 0)) : row.arg_size;
            if (item.starts_with("=") && parse_number(item.substr(1), value))
                value = constant << 24 | value;
            else if (!win16 && index(item, k)) {
                if (k > reads) fail("the trace of \"" + row.name + "\" names a word its row does not read");
                value = argument << 24 | k;
            } else if (!win16)
                fail("malformed trace item \"" + item + "\" of \"" + row.name + "\"");
            else if (item.ends_with("@") && index(head, k))
                value = linear << 24 | k;
            else if (item.ends_with("#") && index(head, k))
                value = module << 24 | k;
            else if (colon != std::string::npos && index(item.substr(0, colon), k) &&
                     index(item.substr(colon + 1), j))
                value = pair << 24 | j << 8 | k;
            else if (index(item, k))
                value = argument << 24 | k;
            else
                fail("malformed trace item \"" + item + "\" of \"" + row.name + "\"");
            items.push_back(value);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        if (items.size() > 2) fail("the trace of \"" + row.name + "\" shows more than two values");
        const size_t count = items.size();
        items.resize(2, 0);
        row.trace = "export_trace_t{" + std::to_string(count) + ", trace_channel_t::" + channel + ", {" +
                    std::to_string(items[0]) + "u, " + std::to_string(items[1]) + "u}}";
    }

    void append(row_t row) {
        if (table_->rows.size() >= max_rows)
            fail(std::string("table [") + table_->section + "] holds more than " + std::to_string(max_rows) +
                 " rows");
        table_->rows.push_back(std::move(row));
    }

    std::vector<table_t> tables_;
    table_t* table_ = nullptr;
    std::string path_;
    unsigned line_number_ = 0;
};

std::string literal(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string generate(const std::vector<table_t>& tables) {
    std::string out = "// Generated by export-tables from the export row files; do not edit.\n"
                      "// Included by windows/core/exports/export_table.cpp inside its own namespace.\n";
    char number[32];
    for (const table_t& table : tables) {
        out += "\napi_export_t ";
        out += table.array_name;
        out += "[] = {\n";
        for (const row_t& row : table.rows) {
            std::snprintf(number, sizeof number, ", %u, %u, 0x%04X, nullptr, ", row.arg_size, row.flags,
                          row.ordinal);
            out += "    {" + literal(row.name) + number +
                   (row.handler.empty() ? "nullptr" : literal(row.handler)) + "},\n";
        }
        out += "    {nullptr, 0, 0, 0, nullptr, nullptr},\n};\n";
    }
    return out;
}

// The words a row's handler reads from the stack: those it hands on when its
// row is caller-pops, or when its implementation traces the call itself and
// was handed fewer (it reads what else it needs, if anything, itself); the
// row's ARG_SIZE otherwise.
unsigned row_reads(const row_t& row) {
    if (row.caller_pops || (row.hands >= 0 && row.trace == trace_by_implementation)) return unsigned(row.hands);
    return row.arg_size;
}

// The typed handlers of a table in the order of their first row; faults in
// how rows share them are reported by the later row.
std::vector<typed_handler_t> typed_handlers(const table_t& table) {
    std::vector<typed_handler_t> handlers;
    std::map<std::string, size_t> index;
    for (const row_t& row : table.rows)
        if (!row.implementation.empty()) {
            const auto [at, added] = index.emplace(row.handler, handlers.size());
            const unsigned reads = row_reads(row);
            const unsigned hands = row.hands >= 0 ? unsigned(row.hands) : reads;
            if (added) {
                handlers.push_back({row.handler, row.implementation, reads, hands, row.trace, row.where});
                continue;
            }
            const typed_handler_t& first = handlers[at->second];
            if (first.implementation != row.implementation || first.reads != reads || first.hands != hands ||
                first.trace != row.trace)
                throw failure_t{row.where + ": handler \"" + row.handler + "\" has another implementation at " +
                                first.where};
        }
    for (const row_t& row : table.rows) {
        const auto at = index.find(row.handler);
        if (at == index.end() || !row.implementation.empty()) continue;
        const typed_handler_t& typed = handlers[at->second];
        // A caller-pops row removes nothing, whatever its handler reads.
        if (!row.caller_pops && row.arg_size != typed.reads)
            throw failure_t{row.where + ": \"" + row.name + "\" reads other words than its handler \"" +
                            row.handler + "\" (" + typed.where + ")"};
    }
    return handlers;
}

std::string pointer_to(const std::string& implementation) {
    return implementation.starts_with("::") ? "&" + implementation.substr(2)
                                            : "&windows_process_t::" + implementation;
}

std::string generate_bindings(const std::vector<table_t>& tables) {
    std::string out = "// Generated by export-tables from the export row files; do not edit.\n"
                      "// Included by windows/core/exports/typed_exports.cpp inside namespace windows.\n";
    for (const table_t& table : tables) {
        const std::vector<typed_handler_t> handlers = typed_handlers(table);
        out += "\n";
        const bool win16 = table.unit == 2;
        for (const typed_handler_t& handler : handlers) {
            const std::string where = std::filesystem::path(handler.where).filename().string();
            out += (win16 ? "static_assert(implementation_words16<" + pointer_to(handler.implementation) + ">"
                          : "static_assert(implementation_traits<decltype(" +
                                pointer_to(handler.implementation) + ")>::arguments") +
                   " == " + std::to_string(handler.hands) + ",\n              " +
                   literal(where + ": " + handler.implementation + " takes other than " +
                           std::to_string(handler.hands) + " argument words") +
                   ");\n";
        }
        out += "\nconst typed_export_t ";
        out += table.section;
        out += "_typed_exports[] = {\n";
        for (const typed_handler_t& handler : handlers)
            out += "    {" + literal(handler.name) +
                   (win16 ? ", &windows_process_t::export_adapter16<" + pointer_to(handler.implementation) +
                                ", " + std::to_string(handler.reads) + ", " + handler.trace + ">, "
                          : ", &windows_process_t::export_adapter<" + pointer_to(handler.implementation) +
                                ", " + std::to_string(handler.reads) +
                                (handler.trace == "export_trace_t{}" ? "" : ", " + handler.trace) + ">, ") +
                   std::to_string(handler.reads) + "},\n";
        out += "    {nullptr, nullptr, 0},\n};\n";
    }
    return out;
}

// Written beside the target and renamed over it, so that a failed run never
// leaves a partial include behind.
void write_output(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) throw failure_t{temporary + ": cannot create the file"};
        out << text;
        out.flush();
        if (!out) throw failure_t{temporary + ": write error"};
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) throw failure_t{path + ": " + error.message()};
}

} // namespace

int main(int argc, char** argv) {
    int first = 1;
    std::string bindings;
    if (argc > 2 && std::string_view(argv[1]) == "--bindings") {
        bindings = argv[2];
        first = 3;
    }
    if (argc < first + 2) {
        std::fprintf(stderr, "usage: export-tables [--bindings BINDINGS] OUTPUT ROWFILE...\n");
        return 2;
    }
    try {
        reader_t reader;
        for (int i = first + 1; i < argc; ++i)
            reader.read_file(argv[i]);
        const std::string tables = generate(reader.tables());
        const std::string typed = generate_bindings(reader.tables());
        write_output(argv[first], tables);
        if (!bindings.empty()) write_output(bindings, typed);
    } catch (const failure_t& failure) {
        std::fprintf(stderr, "export-tables: %s\n", failure.message.c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "export-tables: %s\n", e.what());
        return 1;
    }
    return 0;
}
