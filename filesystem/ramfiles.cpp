/*
 * Keeps in-memory files and folders as a list of shared entries, searched front to back with
 * same_path. add_file appends, and find, open, remove and rename each act on the first matching
 * entry, so a later entry with the same path stays hidden until the earlier one is removed. open
 * returns one of two files: a plain qel::ram_file_t over external bytes, or a ram_entry_file_t
 * that shares the entry, so that writes land in the entry's own vector and outlast the file.
 */
#include "filesystem/ramfiles.h"

#include "qel/vpath.h"

namespace {

// A file over an entry's own bytes. It shares ownership of the entry, so the
// bytes outlive a remove of the entry while the file is open, and it takes the
// vector's data pointer and length afresh before every transfer: another
// file on the same entry may have grown (and so moved) the bytes meanwhile.
class ram_entry_file_t : public qel::ram_file_t {
public:
    // The base class is initialized before the member, so entry_in still holds the entry when its
    // bytes are handed to the base; it is moved into `entry` only afterwards.
    explicit ram_entry_file_t(std::shared_ptr<ram_file_entry_t> entry_in)
        : qel::ram_file_t(entry_in->bytes, false), entry(std::move(entry_in)) {}

    // The size is taken from the vector as it is now, so growth made through another file on the
    // same entry shows here at once.
    uint64_t size() override {
        refresh();
        return length;
    }
    uint32_t read(void* destination, uint32_t count) override {
        refresh();
        return qel::ram_file_t::read(destination, count);
    }
    uint32_t write(const void* source, uint32_t count) override {
        refresh();
        return qel::ram_file_t::write(source, count);
    }
    uint64_t seek(uint64_t position_in) override {
        refresh();
        return qel::ram_file_t::seek(position_in);
    }

private:
    // An empty vector is paired with a null pointer and length 0, so the base is never given the
    // data() of an empty vector.
    void refresh() {
        data = entry->bytes.empty() ? nullptr : entry->bytes.data();
        length = entry->bytes.size();
    }

    std::shared_ptr<ram_file_entry_t> entry;
};

} // namespace

// A null name becomes empty text, so name() always returns a valid C string.
filesystem_ramfiles_t::filesystem_ramfiles_t(const char* name) : name_text(name ? name : "") {}

filesystem_ramfiles_t::~filesystem_ramfiles_t() = default;

ram_file_entry_t& filesystem_ramfiles_t::add_file(const qel::string_t& path, uint8_t attributes,
                                                  uint32_t time, const void* data, size_t size) {
    auto entry = std::make_shared<ram_file_entry_t>();
    entry->path = path;
    entry->attributes = attributes;
    entry->time = time;
    // With a size of 0, `data` is not read at all; open's create path relies on this when it
    // passes null.
    if (size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        entry->bytes.assign(bytes, bytes + size);
    }
    files.push_back(entry);
    // The entry lives on the heap behind its shared pointer, so growth of `files` moves only the
    // pointer and the returned reference stays valid.
    return *files.back();
}

ram_file_entry_t* filesystem_ramfiles_t::find(const qel::string_t& path) {
    for (auto& entry : files)
        if (same_path(entry->path, path)) return entry.get();
    return nullptr;
}

bool filesystem_ramfiles_t::exists(const qel::string_t& path) {
    return find(path) != nullptr;
}

std::unique_ptr<qel::file_interface_t> filesystem_ramfiles_t::open(const qel::string_t& path, int mode) {
    // The shared pointer is copied here, instead of using find's raw pointer, so that the returned
    // file co-owns the entry.
    std::shared_ptr<ram_file_entry_t> entry;
    for (auto& candidate : files)
        if (same_path(candidate->path, path)) {
            entry = candidate;
            break;
        }
    if (!entry) {
        // Only open_create makes a missing file: empty, with attributes 0 and the current time.
        // Since no entry matched, files.back() is the one just added.
        if (mode != open_create) return nullptr;
        add_file(path, 0, current_time(), nullptr, 0);
        entry = files.back();
    }
    // A folder is refused in every mode, including a folder that was found rather than created.
    if (entry->attributes & attribute_directory) return nullptr;
    if (entry->external_data) {
        if (mode != open_read) return nullptr;
        return std::make_unique<qel::ram_file_t>(entry->external_data, entry->external_size);
    }
    // Own bytes of a read-only entry open for reading only; any other mode gives null.
    if ((entry->attributes & attribute_read_only) && mode != open_read) return nullptr;
    return std::make_unique<ram_entry_file_t>(std::move(entry));
}

bool filesystem_ramfiles_t::remove(const qel::string_t& path) {
    for (auto it = files.begin(); it != files.end(); ++it)
        if (same_path((*it)->path, path)) {
            // Only the first match is erased, so a shadowed duplicate with the same path becomes
            // visible afterwards. An open ram_entry_file_t still owns the erased entry.
            files.erase(it);
            return true;
        }
    return false;
}

bool filesystem_ramfiles_t::rename(const qel::string_t& new_path, const qel::string_t& existing_path) {
    ram_file_entry_t* entry = find(existing_path);
    if (!entry) return false;
    // A file of the new name is replaced, as a host folder's rename does (an
    // open one keeps its bytes); a folder of that name is not.
    ram_file_entry_t* target = find(new_path);
    // target equals entry when both names find the same entry, for example a case-only rename from
    // "a.txt" to "A.TXT". In that case only the stored path changes.
    if (target && target != entry) {
        if (target->attributes & attribute_directory) return false;
        // Erasing by address removes just the target; `entry` points to a separate heap object and
        // stays valid.
        std::erase_if(files, [target](const std::shared_ptr<ram_file_entry_t>& e) { return e.get() == target; });
    }
    entry->path = new_path;
    return true;
}

void filesystem_ramfiles_t::enumerate(const qel::string_t& pattern_text,
                                      std::vector<filesystem_entry_t>& list, bool dos_names) {
    vpath_t pattern(pattern_text);
    for (const auto& entry : files) {
        vpath_t path(entry->path);
        if (!(dos_names ? path.matches_pattern_83(pattern) : path.matches_pattern(pattern))) continue;
        filesystem_entry_t record;
        // The own-bytes length is cut to 32 bits for the record.
        record.size = entry->external_data ? entry->external_size : uint32_t(entry->bytes.size());
        record.time = entry->time;
        record.attributes = entry->attributes;
        record.filesystem_id = id;
        // Only the last path component is reported as the name.
        record.name = path.filename();
        list.push_back(std::move(record));
    }
}

bool filesystem_ramfiles_t::is_directory(const qel::string_t& path) {
    ram_file_entry_t* entry = find(path);
    // A missing path counts as no folder.
    return entry && (entry->attributes & attribute_directory);
}
