// Environment variables: GetEnvironmentStrings(W), GetEnvironmentVariableA/W
// and SetEnvironmentVariableA/W over the process's case-insensitive map. The
// blocks handed out come from the process heap and are the caller's to free
// (FreeEnvironmentStrings shares the heap-free handler of GlobalFree).
#include "windows/kernel/environment.h"

#include <algorithm>
#include <array>
#include <vector>

#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_strings.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/errors.h"
#include "windows/kernel/kernel_api.h"

namespace windows {

namespace {

// A run of units that fold by adding `offset`: every unit of the run, or
// (alternate) only those of the parity of `first`, the capitals of a block
// where capital and small letter alternate.
struct fold_range_t {
    char16_t first;
    char16_t last;
    int16_t offset;
    bool alternate;
};

constexpr fold_range_t fold_ranges[] = {
    {0x0041, 0x005A, 0x20, false}, // A-Z
    {0x00C0, 0x00D6, 0x20, false}, // Latin-1 capitals before the multiplication sign
    {0x00D8, 0x00DE, 0x20, false}, // and after it
    {0x0100, 0x012F, 1, true},     // Latin Extended-A pairs
    {0x0132, 0x0137, 1, true},     {0x0139, 0x0148, 1, true},
    {0x014A, 0x0177, 1, true},     {0x0178, 0x0178, -0x79, false}, // Y with diaeresis -> U+00FF
    {0x0179, 0x017E, 1, true},     {0x0386, 0x0386, 0x26, false},  // Greek capitals with tonos
    {0x0388, 0x038A, 0x25, false}, {0x038C, 0x038C, 0x40, false},
    {0x038E, 0x038F, 0x3F, false}, {0x0391, 0x03A1, 0x20, false}, // Greek capitals
    {0x03A3, 0x03AB, 0x20, false}, {0x0400, 0x040F, 0x50, false}, // Cyrillic capitals
    {0x0410, 0x042F, 0x20, false}, {0x0460, 0x0481, 1, true},
    {0x048A, 0x04BF, 1, true},     {0xFF21, 0xFF3A, 0x20, false}, // full-width A-Z
};

// The table itself for the first 600h units (where nearly every name lives);
// the ranges above for the rest.
constexpr std::array<char16_t, 0x600> low_fold_table = [] {
    std::array<char16_t, 0x600> table{};
    for (unsigned unit = 0; unit < table.size(); ++unit) {
        char16_t folded = char16_t(unit);
        for (const fold_range_t& range : fold_ranges) {
            if (unit < range.first || unit > range.last) continue;
            if (range.alternate && (unit - range.first) % 2 != 0) continue;
            folded = char16_t(int(unit) + range.offset);
            break;
        }
        table[unit] = folded;
    }
    return table;
}();

bool is_blank(char16_t unit) {
    return unit == u' ' || unit == u'\r' || unit == u'\n' || unit == u'\t';
}

// One text per variable, "name=value", in map order.
std::vector<qel::wstring_t> environment_texts(const environment_map_t& map) {
    std::vector<qel::wstring_t> texts;
    texts.reserve(map.size());
    for (const auto& [name, value] : map) {
        qel::wstring_t text = name;
        text.push_back(u'=');
        text.append(value);
        texts.push_back(std::move(text));
    }
    return texts;
}

} // namespace

char16_t environment_fold(char16_t unit) {
    if (unit < low_fold_table.size()) return low_fold_table[unit];
    if (unit >= 0xFF21 && unit <= 0xFF3A) return char16_t(unit + 0x20);
    return unit;
}

bool environment_name_less_t::operator()(std::u16string_view a, std::u16string_view b) const {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        const char16_t x = environment_fold(a[i]);
        const char16_t y = environment_fold(b[i]);
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

qel::wstring_t& string_map_subscript(environment_map_t& map, const qel::wstring_t& name) {
    auto found = map.lower_bound(std::u16string_view(name));
    if (found != map.end() && !map.key_comp()(std::u16string_view(name), std::u16string_view(found->first)))
        return found->second;
    return map.emplace_hint(found, name, qel::wstring_t())->second;
}

qel::wstring_t trim_environment_text(std::u16string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && is_blank(text[begin]))
        ++begin;
    while (end > begin && is_blank(text[end - 1]))
        --end;
    return qel::wstring_t(text.substr(begin, end - begin));
}

// --- The calls ---------------------------------------------------------------------------

uint32_t get_environment_strings(windows_process_t& process, bool wide) {
    const std::vector<qel::wstring_t> texts = environment_texts(process.environment);
    uint64_t characters = 1;
    for (const qel::wstring_t& text : texts)
        characters += text.size() + 1;
    const uint64_t bytes = wide ? 2 * characters : characters;
    if (bytes > 0xFFFFFFFFu || !process.process_heap) return 0;
    const uint32_t block = HeapAlloc(process, process.process_heap.handle, 0, uint32_t(bytes));
    if (!block) return 0;
    // Built whole here and written in one piece: every text with its
    // terminator, then the final one, so the block is filled exactly (an
    // empty environment too).
    if (wide) {
        std::vector<char16_t> units;
        units.reserve(size_t(characters));
        for (const qel::wstring_t& text : texts) {
            units.insert(units.end(), text.begin(), text.end());
            units.push_back(0);
        }
        units.push_back(0);
        process.cpu->write_linear(block, units.data(), uint32_t(bytes));
    } else {
        std::vector<uint8_t> narrow;
        narrow.reserve(size_t(characters));
        for (const qel::wstring_t& text : texts) {
            for (char16_t unit : text)
                narrow.push_back(wide_to_cp1252(unit, '?'));
            narrow.push_back(0);
        }
        narrow.push_back(0);
        process.cpu->write_linear(block, narrow.data(), uint32_t(bytes));
    }
    return block;
}

uint32_t GetEnvironmentVariable(windows_process_t& process, uint32_t name, uint32_t buffer, uint32_t size,
                                bool wide) {
    const qel::wstring_t key =
        trim_environment_text(wide ? read_guest_string_w(process, name) : read_guest_string_a(process, name));
    const auto found = process.environment.find(std::u16string_view(key));
    if (found == process.environment.end()) {
        process.set_last_error(error_envvar_not_found);
        return 0;
    }
    return wide ? write_guest_string_w(process, buffer, size, found->second)
                : write_guest_string_a(process, buffer, size, found->second);
}

uint32_t SetEnvironmentVariable(windows_process_t& process, uint32_t name, uint32_t value, bool wide) {
    auto read = [&](uint32_t address) {
        return trim_environment_text(wide ? read_guest_string_w(process, address)
                                          : read_guest_string_a(process, address));
    };
    const qel::wstring_t key = read(name);
    // A null value empties the variable; nothing ever removes one.
    string_map_subscript(process.environment, key) = read(value);
    return 1;
}

uint32_t GetEnvironmentStrings(windows_process_t& process) {
    return get_environment_strings(process, false);
}

uint32_t GetEnvironmentStringsW(windows_process_t& process) {
    return get_environment_strings(process, true);
}

uint32_t GetEnvironmentVariableA(windows_process_t& process, uint32_t name, uint32_t buffer, uint32_t size) {
    return GetEnvironmentVariable(process, name, buffer, size, false);
}

uint32_t GetEnvironmentVariableW(windows_process_t& process, uint32_t name, uint32_t buffer, uint32_t size) {
    return GetEnvironmentVariable(process, name, buffer, size, true);
}

uint32_t SetEnvironmentVariableA(windows_process_t& process, uint32_t name, uint32_t value) {
    return SetEnvironmentVariable(process, name, value, false);
}

uint32_t SetEnvironmentVariableW(windows_process_t& process, uint32_t name, uint32_t value) {
    return SetEnvironmentVariable(process, name, value, true);
}

} // namespace windows
