#include "qel/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "qel/exception.h"
#include "qel/json.h"
#include "qel/safe_buffer.h"
#include "qel/text_scanner.h"

namespace qel {

namespace {

constexpr const char* version_key = "global/version";

// Writes all of `text` to a new file at `path` and forces it to the disk, so
// that the rename that follows can never expose a partly written file. The
// new file takes the permissions of the file it is about to replace. (Plain
// POSIX calls rather than qel::output_file_t, which cannot flush to disk.)
bool write_whole_file(const string_t& path, const string_t& text, const string_t& replaced) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    struct stat old_file;
    if (::stat(replaced.c_str(), &old_file) == 0 && S_ISREG(old_file.st_mode))
        (void)::fchmod(fd, old_file.st_mode & 07777);

    bool ok = true;
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    return ok;
}

// Makes the rename itself durable. Failure here is not a failed save: the new
// file is complete under its final name either way.
void sync_folder(const string_t& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// The objects a stored name lies in and where its member name starts:
// "a/b/c" lies in "a" and "b" and is written as "c"; "x" lies in no object;
// "/x" lies in one object with an empty name.
//
// The reader refuses documents nested deeper than json_reader_t::max_depth,
// so a name with more slashes than that stops being split: the rest stays in
// the member name, slashes and all, which reads back as the same full key.
struct split_name_t {
    std::vector<string_t> objects;
    size_t leaf_start = 0;
};

split_name_t split_name(std::string_view name) {
    constexpr size_t max_objects = json_reader_t::max_depth - 1; // the outer object is one level
    split_name_t split;
    size_t start = 0;
    for (size_t slash = name.find('/'); slash != std::string_view::npos && split.objects.size() < max_objects;
         slash = name.find('/', start)) {
        split.objects.emplace_back(name.substr(start, slash - start));
        start = slash + 1;
    }
    split.leaf_start = start;
    return split;
}

} // namespace

// --- Keys -----------------------------------------------------------------------

string_t settings_t::full_key(const char* section, const char* key) {
    string_t full(section != nullptr ? section : "");
    full += '/';
    if (key != nullptr) full += key;
    return full;
}

string_t settings_t::map_key(const string_t& full) {
    // Byte by byte through the C library's lower-casing in the "C" locale the
    // program runs in: only A-Z fold; bytes of UTF-8 sequences stay as they are.
    string_t key(full);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

// --- Values ---------------------------------------------------------------------

const char* settings_t::get_string(const char* section, const char* key, const char* default_value) {
    std::lock_guard lock(mutex);
    const auto found = entries.find(map_key(full_key(section, key)));
    return found != entries.end() ? found->second.value.c_str() : default_value;
}

int32_t settings_t::get_int(const char* section, const char* key, int32_t default_value) {
    std::lock_guard lock(mutex);
    int32_t value = 0;
    return string_t(get_string(section, key, "")).to_int(value) ? value : default_value;
}

void settings_t::set_string(const char* section, const char* key, const char* value) {
    if (section == nullptr || *section == 0) return;
    std::lock_guard lock(mutex);
    string_t full = full_key(section, key);
    settings_entry_t& entry = entries[map_key(full)];
    entry.name = std::move(full);
    entry.value = value != nullptr ? value : "";
    changed = true;
}

bool settings_t::is_changed() {
    std::lock_guard lock(mutex);
    return changed;
}

void settings_t::reset_to_version_only() {
    entries.clear();
    entries[version_key] = settings_entry_t{version_key, current_version};
}

// --- Reading --------------------------------------------------------------------

bool settings_t::load(const string_t& file_path) {
    std::lock_guard lock(mutex);
    path = file_path;
    file_buffer_t file;
    try {
        file.load(file_path);
    } catch (const file_error_t&) {
        reset_to_version_only();
        return false;
    }
    return parse(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
}

bool settings_t::parse(const char* text, size_t length) {
    std::lock_guard lock(mutex);
    // The values are collected aside and take effect only when the whole
    // document has been read, so a broken file is never half applied.
    entry_map_t parsed;
    try {
        json_reader_t reader(text != nullptr ? text : "", text != nullptr ? length : 0);
        parse_object(reader, string_t(), parsed);
    } catch (const parse_error_t&) {
        reset_to_version_only();
        return false;
    }
    entries.swap(parsed);
    changed = false;
    const auto version = entries.find(version_key);
    if (version == entries.end() || version->second.value != current_version) {
        // A file of another format version is not understood: start afresh,
        // and rewrite the file in the current form at the next save.
        reset_to_version_only();
        changed = true;
    }
    return true;
}

void settings_t::parse_object(json_reader_t& reader, const string_t& prefix, entry_map_t& into) {
    for (;;) {
        if (reader.kind == json_reader_t::end_of_data)
            throw parse_error_t(reader.scanner, "Unexpected end of data");
        if (reader.kind == json_reader_t::object_end) {
            reader.next();
            return;
        }
        string_t key = prefix;
        key += reader.name_string();
        if (reader.kind == json_reader_t::string_token) {
            string_t value;
            reader.read_string(nullptr, value);
            // The first of several spellings of one key wins.
            string_t lower = map_key(key);
            if (into.find(lower) == into.end())
                into.emplace(std::move(lower), settings_entry_t{std::move(key), std::move(value)});
        } else if (reader.kind == json_reader_t::object_start) {
            reader.begin_object(nullptr);
            key += '/';
            parse_object(reader, key, into);
        } else {
            throw parse_error_t(reader.scanner, "Invalid data type, expected string or object");
        }
    }
}

// --- Writing --------------------------------------------------------------------

void settings_t::to_json(string_t& out) {
    std::lock_guard lock(mutex);
    std::vector<const settings_entry_t*> sorted;
    sorted.reserve(entries.size());
    for (const auto& [key, entry] : entries)
        sorted.push_back(&entry);
    // Byte order of the names as written (not of the lower-cased map keys):
    // all names below one object share its prefix, so each object is opened
    // once and its members stay together.
    std::sort(sorted.begin(), sorted.end(),
              [](const settings_entry_t* a, const settings_entry_t* b) { return a->name < b->name; });

    json_writer_t writer;
    writer.begin_object(nullptr);
    std::vector<string_t> open_path;
    for (const settings_entry_t* entry : sorted) {
        const split_name_t split = split_name(entry->name);
        const std::vector<string_t>& entry_path = split.objects;
        size_t common = 0;
        while (common < open_path.size() && common < entry_path.size() &&
               open_path[common] == entry_path[common])
            ++common;
        while (open_path.size() > common) {
            writer.end_object();
            open_path.pop_back();
        }
        while (open_path.size() < entry_path.size()) {
            writer.begin_object(entry_path[open_path.size()].c_str());
            open_path.push_back(entry_path[open_path.size()]);
        }
        const char* leaf = entry->name.c_str() + split.leaf_start;
        writer.write_string(leaf, entry->value.c_str());
    }
    for (size_t i = 0; i < open_path.size(); ++i)
        writer.end_object();
    writer.end_object();
    out = writer.finish();
}

bool settings_t::save() {
    std::lock_guard lock(mutex);
    if (path.empty()) return false;
    string_t text;
    to_json(text);

    // The new text is written in full to "~" + name in the same folder and then
    // renamed over the settings file. rename replaces the old file in one step,
    // so at every moment the settings file is either the old or the new one;
    // a failed write only ever damages the temporary file.
    const size_t last_slash = path.rfind('/');
    const size_t name_start = last_slash == string_t::npos ? 0 : last_slash + 1;
    string_t folder(path.data(), name_start);
    // On a first start the folder ($XDG_CONFIG_HOME/branox) may not exist
    // yet: it is made, or nothing would ever be kept.
    if (!folder.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(folder.c_str()), ignored);
    }
    string_t temporary = folder;
    temporary += '~';
    temporary.append(path.data() + name_start, path.size() - name_start);

    if (!write_whole_file(temporary, text, path) || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    sync_folder(folder);
    changed = false;
    return true;
}

settings_t::~settings_t() {
    try {
        if (changed) save();
    } catch (...) {
        // Nothing can be reported this late; the previous file is intact.
    }
}

// --- Sections -------------------------------------------------------------------

settings_section_t::settings_section_t(settings_t& store) : settings(&store), name("global") {
    settings->mutex.lock();
}

settings_section_t::settings_section_t(settings_t& store, const char* configuration_id) : settings(&store) {
    if (configuration_id != nullptr && *configuration_id != 0) {
        name = "config/";
        name += configuration_id;
    }
    settings->mutex.lock();
}

settings_section_t::settings_section_t(const settings_section_t& other)
    : settings(other.settings), name(other.name) {
    settings->mutex.lock();
}

settings_section_t::~settings_section_t() {
    settings->mutex.unlock();
}

void settings_section_t::set_int(const char* key, int32_t value) const {
    string_t text;
    text.format("%d", value);
    settings->set_string(name.c_str(), key, text.c_str());
}

} // namespace qel
