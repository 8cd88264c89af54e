// Guest paths: DOS and Windows paths as games write them ('C:\GAME\X.DAT',
// relative ones, '..' components, wildcard patterns, and '<n>\...' naming a
// mounted file system by number).
//
// A vpath_t is normalized whenever it is built from text: no blanks, CR, LF or
// tabs at either end, backslashes for every '/', and no character the path
// character table marks invalid. Letter case stays as written; comparisons
// ignore it through qel::path_char_table.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "qel/string.h"

class vpath_t : public qel::string_t {
public:
    vpath_t() = default;
    vpath_t(const char* text) : qel::string_t(text ? text : "") { normalize(); }
    vpath_t(const qel::string_t& text) : qel::string_t(text) { normalize(); }
    vpath_t(const std::string& text) : qel::string_t(text) { normalize(); }

    // Brings the path into normalized form in place.
    vpath_t& normalize();

    // The text before the last backslash ('C:' becomes 'C:\'); empty when there
    // is no backslash or nothing before it. Not normalized.
    vpath_t directory() const;
    // The text after the last backslash (all of it when there is none).
    vpath_t filename() const;
    // Adds a component with one backslash between; an empty one changes nothing.
    vpath_t& append(const char* component);
    vpath_t& append(const std::string& component) { return append(component.c_str()); }
    static vpath_t child(const vpath_t& path, const char* component);
    // directory + '\' + name without normalizing; no backslash is added after an
    // empty directory or one that ends in a backslash, nothing after an empty
    // name.
    static vpath_t combine(const qel::string_t& directory, const qel::string_t& name);
    // The path without a leading '<digits>' file-system prefix.
    vpath_t strip_fs_id() const;
    // Case-insensitive test of the end; an empty suffix always matches.
    bool ends_with(const char* suffix) const;

    // Makes the path absolute against `current_directory` (an absolute path of
    // at least 'X:\') and folds '.' and '..' components; '..' at the drive
    // root stays there. A trailing backslash is kept.
    vpath_t& make_absolute(const qel::string_t& current_directory);

    // Windows-style matching: the directories must be equal (ignoring case) and
    // the name must match the pattern's name, where '?' is one character and
    // '*' any run of characters.
    bool matches_pattern(const vpath_t& pattern) const;
    // DOS-style matching through the blank-filled 11-character 8.3 forms.
    bool matches_pattern_83(const vpath_t& pattern) const;
    // The name matcher of matches_pattern: whether `name` matches `pattern`
    // (both NUL-terminated), letters compared without regard to case.
    static bool match_wildcard_tail(const char* pattern, const char* name);

private:
    struct raw_t {};
    // Takes the text as it is, for the results documented as not normalized.
    vpath_t(raw_t, qel::string_t text) : qel::string_t(std::move(text)) {}
};

namespace qel {
using ::vpath_t;
} // namespace qel
