// The player's settings for the whole process: one map of text values, kept in
// the JSON file "config.json".
//
// Values are addressed by a section ("global", or "config/" and a game's
// configuration id) and a key that may itself hold slashes ("window/bounds/x").
// Lookups ignore the case of ASCII letters; the file keeps the case in which a
// value was last written. Integers are stored as decimal text, flags as "true"
// and "false".
//
// Every thread reaches the store through a settings_section_t, which holds the
// store's recursive mutex for its whole life, so a series of reads and writes
// through one section is consistent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>

#include "qel/string.h"

namespace qel {

class json_reader_t;

struct settings_entry_t {
    string_t name;  // full key, in the letter case of its last writer
    string_t value; // UTF-8
};

class settings_t {
public:
    // The format version kept in "global/version"; a file with another one is
    // discarded when it is loaded.
    static constexpr const char* current_version = "4";

    settings_t() = default;
    settings_t(const settings_t&) = delete;
    settings_t& operator=(const settings_t&) = delete;
    // Saves a last time when something changed; a failure is not reported.
    ~settings_t();

    // The stored value for section/key, or `default_value` (which may be null).
    // The text stays valid while the caller holds its section and until the
    // value is written again.
    const char* get_string(const char* section, const char* key, const char* default_value);
    int32_t get_int(const char* section, const char* key, int32_t default_value);
    // Does nothing at all when the section name is null or empty.
    void set_string(const char* section, const char* key, const char* value);

    // Remembers `path` (UTF-8) as the settings file and reads it. False when it
    // cannot be read or parsed; the store then holds only the version entry.
    bool load(const string_t& path);
    // Replaces every value by those of the JSON text. False when the text is
    // not a settings document; the store then holds only the version entry.
    bool parse(const char* text, size_t length);
    // The whole store as JSON text.
    void to_json(string_t& out);
    // Writes the settings file: the new text goes to a temporary file beside
    // it, which replaces the old file only once it is completely on disk. On
    // any failure the previous file is left as it was and the store stays
    // changed. False without a path.
    bool save();

    bool is_changed();

    using entry_map_t = std::map<string_t, settings_entry_t>;
    // Reads the members of the object the reader stands in (up to and past its
    // closing brace) into `into`, nested objects as slash-separated keys below
    // `prefix`. Throws parse_error_t for anything but strings and objects.
    static void parse_object(json_reader_t& reader, const string_t& prefix, entry_map_t& into);

    bool changed = false;
    string_t path;
    std::recursive_mutex mutex;
    entry_map_t entries; // keyed by the lower-cased full key

private:
    static string_t full_key(const char* section, const char* key);
    static string_t map_key(const string_t& full_key);
    void reset_to_version_only();
};

class settings_section_t {
public:
    // The section "global".
    explicit settings_section_t(settings_t& store);
    // The section "config/" + id; a null or empty id gives the nameless
    // section, whose writes are ignored.
    settings_section_t(settings_t& store, const char* configuration_id);
    settings_section_t(const settings_section_t& other);
    settings_section_t& operator=(const settings_section_t&) = delete;
    ~settings_section_t();

    const char* get_string(const char* key, const char* default_value) const {
        return settings->get_string(name.c_str(), key, default_value);
    }
    int32_t get_int(const char* key, int32_t default_value) const {
        return settings->get_int(name.c_str(), key, default_value);
    }
    void set_string(const char* key, const char* value) const {
        settings->set_string(name.c_str(), key, value);
    }
    // The integer in decimal ("-" for negatives).
    void set_int(const char* key, int32_t value) const;

    settings_t* settings;
    string_t name;
};

} // namespace qel
