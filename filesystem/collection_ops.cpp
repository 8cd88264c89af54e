// The ten file operations of the mount table: which mounts are asked, in
// which order, with which path, and what becomes of their answers.
#include "filesystem/collection.h"
#include "filesystem/collection_walk.h"

#include <unordered_set>

namespace {

constexpr uint32_t copy_block = 1 << 20;

// Copies the source's whole length to the target in blocks of at most 1 MiB;
// false when a read or a write moves fewer bytes than asked.
bool copy_file_data(qel::file_interface_t& source, qel::file_interface_t& target) {
    uint64_t remaining = source.size();
    if (remaining == 0) return true;
    std::vector<uint8_t> buffer(std::min<uint64_t>(remaining, copy_block));
    while (remaining) {
        uint32_t block = uint32_t(std::min<uint64_t>(remaining, copy_block));
        if (source.read(buffer.data(), block) != block) return false;
        if (target.write(buffer.data(), block) != block) return false;
        remaining -= block;
    }
    return true;
}

// A file of a read-only mount. Some file systems hand out writable files even
// for mode 0 (a RAM file's bytes can always be written); through the table a
// read-only mount stays unchanged whatever the caller does with the file.
class read_only_file_t : public qel::file_interface_t {
public:
    explicit read_only_file_t(std::unique_ptr<qel::file_interface_t> inner_in) : inner(std::move(inner_in)) {}
    uint64_t size() override { return inner->size(); }
    uint32_t read(void* destination, uint32_t count) override { return inner->read(destination, count); }
    uint32_t write(const void*, uint32_t) override { return 0; }
    uint64_t seek(uint64_t position) override { return inner->seek(position); }
    uint64_t tell() override { return inner->tell(); }

private:
    std::unique_ptr<qel::file_interface_t> inner;
};

// A name as the path comparison sees it: every byte through the path
// character table, at most 10,000 of them.
std::string comparison_key(const qel::string_t& name) {
    std::string key(std::min<size_t>(name.size(), 10000), '\0');
    for (size_t i = 0; i < key.size(); i++)
        key[i] = char(qel::path_char_table[uint8_t(name[i])]);
    return key;
}

} // namespace

bool filesystem_collection_t::exists(const qel::string_t& path) {
    return walk(path, 0, true, [&](mount_entry_t& entry, const qel::string_t& inner) {
        return inner.empty() || entry.filesystem->exists(inner);
    });
}

bool filesystem_collection_t::is_directory(const qel::string_t& path) {
    return walk(path, 0, true, [&](mount_entry_t& entry, const qel::string_t& inner) {
        return inner.empty() || entry.filesystem->is_directory(inner);
    });
}

bool filesystem_collection_t::remove(const qel::string_t& path) {
    return walk(path, mount_read_only, false, [&](mount_entry_t& entry, const qel::string_t& inner) {
        return entry.filesystem->remove(inner);
    });
}

bool filesystem_collection_t::create_directory(const qel::string_t& path) {
    return walk(path, mount_read_only, true, [&](mount_entry_t& entry, const qel::string_t& inner) {
        return inner.empty() || entry.filesystem->create_directory(inner);
    });
}

bool filesystem_collection_t::remove_directory(const qel::string_t& path) {
    // A mount point answers true and stays: there is nothing to remove.
    return walk(path, mount_read_only, true, [&](mount_entry_t& entry, const qel::string_t& inner) {
        return inner.empty() || entry.filesystem->remove_directory(inner);
    });
}

std::unique_ptr<qel::file_interface_t> filesystem_collection_t::open_walk(const qel::string_t& path, int mode,
                                                                          uint32_t skip_flags) {
    std::unique_ptr<qel::file_interface_t> file;
    walk(path, skip_flags, false, [&](mount_entry_t& entry, const qel::string_t& inner) {
        file = entry.filesystem->open(inner, mode);
        if (file && (entry.flags & mount_read_only))
            file = std::make_unique<read_only_file_t>(std::move(file));
        return file != nullptr;
    });
    return file;
}

std::unique_ptr<qel::file_interface_t> filesystem_collection_t::open(const qel::string_t& path, int mode) {
    std::unique_ptr<qel::file_interface_t> file =
        open_walk(path, mode, mode != open_read ? mount_read_only : 0);
    if (file || mode != open_read_write) return file;

    // Reading and writing a file that only a read-only source has (or that a
    // writable mount holds but will not open for writing): copy it to the
    // first writable mount that can take it, then open the copy.
    std::unique_ptr<qel::file_interface_t> source;
    filesystem_base_t* source_filesystem = nullptr;
    walk(path, 0, false, [&](mount_entry_t& entry, const qel::string_t& inner) {
        source = entry.filesystem->open(inner, open_read);
        source_filesystem = entry.filesystem.get();
        return source != nullptr;
    });
    if (!source) return nullptr;

    // The target never holds the file already: creating over it would empty
    // the very file being copied (a host file that refuses writing, a RAM
    // file marked read-only).
    std::unique_ptr<qel::file_interface_t> target;
    filesystem_base_t* target_filesystem = nullptr;
    qel::string_t target_inner;
    walk(path, mount_read_only, false, [&](mount_entry_t& entry, const qel::string_t& inner) {
        if (entry.filesystem.get() == source_filesystem || entry.filesystem->exists(inner)) return false;
        target = entry.filesystem->open(inner, open_create);
        if (!target) return false;
        target_filesystem = entry.filesystem.get();
        target_inner = inner;
        return true;
    });

    // Streamed in blocks, so a large file never needs its whole size in memory.
    bool copied = target && copy_file_data(*source, *target);
    target.reset();
    source.reset();
    if (target_filesystem && !copied) {
        // A half copy would shadow the original for every later open.
        std::lock_guard guard(lock);
        for (mount_entry_t& entry : mounts)
            if (entry.filesystem.get() == target_filesystem) {
                entry.filesystem->remove(target_inner);
                break;
            }
    }
    if (copied) return open_walk(path, open_read_write, mount_read_only);
    // Nowhere to copy to: the caller gets the file for reading only, and
    // writes through it move nothing.
    std::unique_ptr<qel::file_interface_t> reading = open_walk(path, open_read, 0);
    if (reading && !dynamic_cast<read_only_file_t*>(reading.get()))
        reading = std::make_unique<read_only_file_t>(std::move(reading));
    return reading;
}

bool filesystem_collection_t::rename(const qel::string_t& new_path, const qel::string_t& existing_path) {
    filesystem_base_t* from = nullptr;
    qel::string_t from_inner;
    walk(existing_path, 0, false, [&](mount_entry_t& entry, const qel::string_t& inner) {
        if (!entry.filesystem->exists(inner)) return false;
        from = entry.filesystem.get();
        from_inner = inner;
        return true;
    });
    if (!from) return false;

    filesystem_base_t* to = nullptr;
    qel::string_t to_inner;
    walk(new_path, mount_read_only, false, [&](mount_entry_t& entry, const qel::string_t& inner) {
        to = entry.filesystem.get();
        to_inner = inner;
        return true;
    });

    if (from == to) {
        // Under the lock, like every other call into a mounted file system: a
        // host folder's name cache is not safe to share otherwise.
        std::lock_guard guard(lock);
        for (mount_entry_t& entry : mounts)
            if (entry.filesystem.get() == from) return from->rename(to_inner, from_inner);
        return false;
    }

    // Another file system: move by copying through the table's own slots.
    std::unique_ptr<qel::file_interface_t> source = open(existing_path, open_read);
    if (!source) return false;
    if (open(new_path, open_read)) return false; // never replaces a file on another file system
    std::unique_ptr<qel::file_interface_t> target = open(new_path, open_create);
    if (!target) return false;
    bool complete = copy_file_data(*source, *target);
    target.reset();
    source.reset();
    if (!complete) {
        remove(new_path); // what was created here, not a file that was there
        return false;
    }
    remove(existing_path); // a source on a read-only mount stays where it is
    return true;
}

void filesystem_collection_t::enumerate_mounts(const qel::string_t& pattern,
                                               std::vector<filesystem_entry_t>& list, bool dos_names) {
    walk(pattern, 0, false, [&](mount_entry_t& entry, const qel::string_t& inner) {
        entry.filesystem->enumerate(inner, list, dos_names);
        return false;
    });
}

void filesystem_collection_t::enumerate(const qel::string_t& pattern, std::vector<filesystem_entry_t>& list,
                                        bool dos_names) {
    const size_t start = list.size();
    size_t boundary = 0; // where the second contributing mount's records begin
    walk(pattern, 0, false, [&](mount_entry_t& entry, const qel::string_t& inner) {
        size_t before = list.size();
        entry.filesystem->enumerate(inner, list, dos_names);
        if (!boundary && before > start && list.size() > before) boundary = before;
        return false;
    });
    if (!boundary) return;

    // The first mount to list a name supplies its record; records of the first
    // contributing mount are not compared among themselves. One pass with a
    // set of the names seen, in their compared form.
    std::unordered_set<std::string> seen;
    for (size_t i = start; i < boundary; i++)
        seen.insert(comparison_key(list[i].name));
    size_t kept = boundary;
    for (size_t i = boundary; i < list.size(); i++) {
        if (!seen.insert(comparison_key(list[i].name)).second) continue;
        if (kept != i) list[kept] = std::move(list[i]);
        kept++;
    }
    list.resize(kept);
}
