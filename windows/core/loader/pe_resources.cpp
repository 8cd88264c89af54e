// The resource index of a loaded image: the directory tree walked breadth
// first, each leaf entered under the path of the directories above it.
#include <deque>
#include <set>
#include <utility>

#include "windows/core/loader/pe_loader.h"
#include "windows/core/module.h"

namespace windows {

void pe_read_resources(module_t& module, const safe_buffer_t& view) {
    struct pending_t {
        qel::wstring_t path;
        uint32_t offset;
    };
    std::deque<pending_t> queue;
    queue.push_back({u"\\", 0});
    // Every directory is read once: an entry that points back at a directory
    // already seen (its parent, itself) would otherwise grow the queue for ever.
    std::set<uint32_t> seen{0};
    // The directories of a real tree do not overlap, so it has at most one
    // entry per eight bytes, and its keys and paths come to a few UTF-16
    // units per byte. A tree whose directories share their entries so as to
    // read or build vastly more is refused.
    const uint64_t entry_limit = view.size() / 8;
    const uint64_t unit_limit = view.size() * 8 + (uint64_t(1) << 20);
    uint64_t entries = 0;
    uint64_t units = 0;
    auto account = [&](uint64_t n) {
        units += n;
        if (units > unit_limit)
            throw qel::file_error_t("Invalid file");
    };

    qel::wstring_t component;
    while (!queue.empty()) {
        const pending_t directory = std::move(queue.front());
        queue.pop_front();
        const uint64_t base = directory.offset;
        const uint32_t named = view.read_u16le(base + 0x0C);
        const uint32_t ids = view.read_u16le(base + 0x0E);
        for (uint32_t t = 0; t < named + ids; t++) {
            const safe_buffer_t entry = view.subset(base + 0x10 + uint64_t(8) * t, 8);
            if (++entries > entry_limit)
                throw qel::file_error_t("Invalid file");
            const uint32_t name_or_id = entry.read_u32le(0);
            const uint32_t offset_to_data = entry.read_u32le(4);
            // Named entries come first; the position decides, not bit 31.
            if (t < named) {
                const uint64_t at = name_or_id & 0x7FFFFFFF;
                const uint16_t length = view.read_u16le(at);
                view.read_wstring(at + 2, component, length);
            } else {
                component = u"#";
                for (char c : std::to_string(name_or_id))
                    component.push_back(char16_t(c));
            }
            if (offset_to_data & 0x80000000) {
                const uint32_t child = offset_to_data & 0x7FFFFFFF;
                if (!seen.insert(child).second)
                    continue;
                qel::wstring_t path = directory.path + component + u"\\";
                account(path.size());
                queue.push_back({std::move(path), child});
            } else {
                qel::wstring_t key = directory.path;
                while (!key.empty() && key.back() == u'\\')
                    key.pop_back();
                account(key.size() + 1);
                module.resources.emplace(std::move(key), module_t::resource_entry_t{offset_to_data, name_or_id});
            }
        }
    }
}

} // namespace windows
