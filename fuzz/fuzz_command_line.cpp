// libFuzzer target for the text a guest hands to CreateProcess and the
// profile functions: the program search over a command line, the environment
// block, the profile number parser, the quote rule, the profile key paths and
// the section listing.
//
// Input: the first byte's bit 0 gives an application name, bit 1 a new
// current directory; the rest splits at '\n' into the application name, the
// command line, the environment block (its strings separated by '\x01'), a
// profile text and a file name. Every candidate whose name starts with 'Z' is
// a program. The search must end within a pass per word, leave an argument
// text no longer than the command line, and every section name must be one
// key name. Seeds in fuzz/corpus/command_line/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "windows/kernel/process_creation.h"
#include "windows/kernel/profiles.h"

namespace {

qel::wstring_t wide(const std::string& text) {
    qel::wstring_t out;
    for (char c : text) out.push_back(char16_t(uint8_t(c)));
    return out;
}

std::vector<std::string> split(const std::string& text, char separator, size_t at_most) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (parts.size() + 1 < at_most) {
        const size_t end = text.find(separator, start);
        if (end == std::string::npos) break;
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    parts.push_back(text.substr(start));
    while (parts.size() < at_most) parts.emplace_back();
    return parts;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t flags = data[0];
    const std::vector<std::string> fields = split(std::string(reinterpret_cast<const char*>(data + 1), size - 1), '\n', 5);

    // The program search.
    const qel::wstring_t application = wide(fields[0]);
    const qel::wstring_t command_line = wide(fields[1]);
    const qel::string_t new_directory = "D:\\SUB";
    size_t tries = 0;
    const windows::program_test_t accept = [&](const vpath_t& path) {
        ++tries;
        const vpath_t name = path.filename();
        return !name.empty() && (name[0] == 'Z' || name[0] == 'z');
    };
    const windows::program_search_t found =
        windows::search_program(flags & 1 ? &application : nullptr, command_line, flags & 2 ? &new_directory : nullptr,
                                "C:\\GAME", accept);
    size_t words = 1;
    for (char16_t unit : command_line) words += unit == u' ' || unit == u'"';
    if (tries > 4 * words) std::abort();
    if (found.found && found.arguments.size() > command_line.size()) std::abort();

    // The environment block: a name never holds the '=' that ends it.
    std::vector<qel::wstring_t> block;
    for (const std::string& text : split(fields[2], '\x01', 64)) block.push_back(wide(text));
    for (const auto& [name, value] : windows::environment_from_block(block))
        if (name.find('=') != qel::string_t::npos) std::abort();

    // Profile texts.
    int32_t number = 0;
    windows::parse_wide_int(wide(fields[3]), number);
    const qel::wstring_t text = wide(fields[3]);
    if (windows::strip_profile_quotes(text).size() + 2 < text.size()) std::abort();
    const qel::wstring_t file_key = windows::profile_key_path(wide(fields[4]), u"");
    const qel::wstring_t root = qel::wstring_t(windows::ini_file_mapping_key) + u"\\";
    if (file_key.compare(0, root.size(), root) != 0) std::abort();
    std::vector<qel::wstring_t> keys;
    for (const std::string& section : split(fields[3], '\x01', 8)) keys.push_back(file_key + u"\\" + wide(section));
    for (const qel::wstring_t& name : windows::profile_section_names(keys, file_key))
        if (name.empty() || name.find(u'\\') != qel::wstring_t::npos) std::abort();
    return 0;
}
