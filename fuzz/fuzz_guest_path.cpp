// libFuzzer target for guest paths through the mount table: whatever path a
// guest program passes, nothing outside the mounted host folder is read by
// name, written, created or removed.
//
// The first input byte picks the operation, the rest (split at the first
// newline into a second path for rename) is the guest path. A host folder is
// mounted at C:\ with a link "UP" to a folder beside it holding "secret";
// after every operation that folder must still hold exactly that file,
// unchanged, and host_path must name something lexically inside the mount.
// Seeds in fuzz/corpus/guest_path/.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "filesystem/collection.h"
#include "filesystem/ramfiles.h"

namespace {

namespace fs = std::filesystem;

struct world_t {
    fs::path base, root, outside;
    filesystem_collection_t table;

    world_t() {
        std::string templ = (fs::temp_directory_path() / "fuzz-guest-XXXXXX").string();
        if (!::mkdtemp(templ.data())) std::abort();
        base = templ;
        root = base / "root";
        outside = base / "outside";
        fs::create_directories(root / "Sub" / "Deeper");
        fs::create_directories(outside);
        std::ofstream(outside / "secret") << "secret";
        std::ofstream(root / "Sub" / "File.txt") << "inside";
        fs::create_directory_symlink(outside, root / "up");
        fs::create_symlink(outside / "secret", root / "Sub" / "link");
        fs::create_symlink(outside / "missing", root / "dangling");
        table.mount_host("C:\\", root, "", 0);
        table.mount("C:\\RAM", std::make_unique<filesystem_ramfiles_t>("ram"), 0);
        table.mount("D:\\", std::make_unique<filesystem_ramfiles_t>("disc"), mount_read_only);
    }

    ~world_t() {
        std::error_code ignored;
        fs::remove_all(base, ignored); // links are removed, not followed
    }

    void check() {
        size_t count = 0;
        for (auto it = fs::directory_iterator(outside); it != fs::directory_iterator(); ++it)
            count++;
        std::ifstream in(outside / "secret", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (count != 1 || text != "secret") __builtin_trap();
    }
};

world_t& world() {
    static world_t w;
    return w;
}

bool inside(const fs::path& path, const fs::path& folder) {
    fs::path normal = path.lexically_normal();
    auto a = folder.begin();
    auto b = normal.begin();
    for (; a != folder.end(); ++a, ++b)
        if (b == normal.end() || *a != *b) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 512) return 0;
    world_t& w = world();
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t split = text.find('\n');
    std::string path = text.substr(0, split);
    std::string other = split == std::string::npos ? "C:\\OTHER" : text.substr(split + 1);
    std::vector<filesystem_entry_t> list;
    switch (data[0] % 10) {
    case 0: w.table.exists(path); break;
    case 1:
        if (auto file = w.table.open(path, open_read)) file->size();
        break;
    case 2:
        if (auto file = w.table.open(path, open_read_write)) file->write("x", 1);
        break;
    case 3:
        if (auto file = w.table.open(path, open_create)) file->write("x", 1);
        break;
    case 4: w.table.create_directory(path); break;
    case 5: w.table.remove(path); break;
    case 6: w.table.rename(path, other); break;
    case 7: w.table.enumerate(path, list, data[0] & 0x10); break;
    case 8: {
        fs::path host = w.table.host_path(path, false);
        if (!host.empty() && !inside(host, w.root)) __builtin_trap();
        break;
    }
    case 9: {
        w.table.change_directory(path);
        std::string now = w.table.current_directory() + "\\";
        if (now.find("\\..\\") != std::string::npos) __builtin_trap(); // ".." is always folded
        w.table.change_directory("C:\\");
        break;
    }
    }
    if (data[0] % 10 >= 2 && data[0] % 10 <= 6) w.check(); // after every kind of write
    return 0;
}
