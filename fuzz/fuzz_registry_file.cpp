// libFuzzer target for the registry file's reader and writer, and for the
// value text of a game description's registry entry.
//
// The input is read as the file's UTF-16LE bytes (a last odd byte dropped).
// Whatever the reader keeps is written back and read again: the second store
// must equal the first, entry for entry and spelling for spelling, since every
// name is written with escapes and no path the reader makes holds a line end.
// The same bytes are then read as a description's 8-bit value text.
//
// Seeds in fuzz/corpus/registry_file/ (see its README).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "windows/services/registry_file.h"
#include "windows/services/registry_store.h"

namespace {

bool same_entries(const windows::registry_t& a, const windows::registry_t& b) {
    if (a.keys.size() != b.keys.size()) return false;
    for (auto x = a.keys.begin(), y = b.keys.begin(); x != a.keys.end(); ++x, ++y) {
        if (x->first != y->first || x->second.size() != y->second.size()) return false;
        for (auto v = x->second.begin(), w = y->second.begin(); v != x->second.end(); ++v, ++w)
            if (v->first != w->first || !(v->second == w->second)) return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string text(size / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);

    windows::registry_t first;
    first.read_text(text);
    const qel::wstring_t written = first.write_text();
    windows::registry_t second;
    if (second.read_text(written) != windows::registry_load_t::loaded || !same_entries(first, second)) {
        std::fprintf(stderr, "registry text did not read back as written\n");
        std::abort();
    }
    if (second.write_text() != written) {
        std::fprintf(stderr, "registry text changed on its second writing\n");
        std::abort();
    }

    windows::registry_value_t value;
    windows::parse_registry_default(std::string_view(reinterpret_cast<const char*>(data), size), value);
    return 0;
}
