#include "qel/vpath.h"

#include <cctype>
#include <cstring>

namespace {

uint8_t canonical(char c) {
    return qel::path_char_table[uint8_t(c)];
}

// The C library's toupper on a byte (the program keeps the "C" locale, so
// only ASCII letters change).
char upper(char c) {
    return char(std::toupper(uint8_t(c)));
}

int32_t last_backslash(const qel::string_t& s) {
    size_t at = s.rfind('\\');
    return at == qel::string_t::npos ? -1 : int32_t(at);
}

// Steps 1 and 2 of both matchers: the last backslash at the same index and the
// text up to it equal through the path character table.
bool same_directory(const qel::string_t& path, const qel::string_t& pattern, int32_t& split) {
    int32_t a = last_backslash(path);
    int32_t b = last_backslash(pattern);
    if (a != b) return false;
    for (int32_t i = 0; i <= a; i++)
        if (canonical(path[size_t(i)]) != canonical(pattern[size_t(i)])) return false;
    split = a + 1;
    return true;
}

// The blank-filled 11-character 8.3 form of a name. Returns false for a path
// name that holds a separator.
bool form_83(const char* name, char out[11], bool is_pattern) {
    std::memset(out, ' ', 11);
    int k = 0;
    for (const char* p = name; *p; p++) {
        char c = *p;
        if (!is_pattern && (c == '\\' || c == '/')) return false;
        if (c == '.') {
            std::memset(out + 8, ' ', 3);
            k = 8;
        } else if (is_pattern && c == '*') {
            for (; k < 11; k++)
                out[k] = '?';
        } else {
            if (k < 11) out[k++] = upper(c);
        }
    }
    return true;
}

} // namespace

vpath_t& vpath_t::normalize() {
    trim_left(" \r\n\t");
    trim_right(" \r\n\t");
    for (size_t i = size(); i-- > 0;) {
        char c = (*this)[i];
        if (c == '/')
            (*this)[i] = '\\';
        else if (canonical(c) == 0)
            base_t::erase(i, 1);
    }
    return *this;
}

vpath_t vpath_t::directory() const {
    int32_t at = last_backslash(*this);
    if (at <= 0) return vpath_t();
    qel::string_t head(data(), size_t(at));
    if (head.back() == ':') head.push_back('\\');
    return vpath_t(raw_t{}, std::move(head));
}

vpath_t vpath_t::filename() const {
    int32_t at = last_backslash(*this);
    return vpath_t(qel::string_t(data() + (at + 1), size() - size_t(at + 1)));
}

vpath_t& vpath_t::append(const char* component) {
    if (!component || !*component) return *this;
    if (!empty() && back() != '\\') push_back('\\');
    base_t::append(component);
    return normalize();
}

vpath_t vpath_t::child(const vpath_t& path, const char* component) {
    vpath_t result(path);
    result.append(component);
    return result;
}

vpath_t vpath_t::combine(const qel::string_t& directory, const qel::string_t& name) {
    qel::string_t text(directory);
    if (!name.empty()) {
        if (!text.empty() && text.back() != '\\') text.push_back('\\');
        text.base_t::append(name);
    }
    return vpath_t(raw_t{}, std::move(text));
}

vpath_t vpath_t::strip_fs_id() const {
    if (size() >= 2 && (*this)[0] == '<' && (*this)[1] >= '0' && (*this)[1] <= '9') {
        size_t close = base_t::find('>');
        if (close == npos) return *this;
        return vpath_t(qel::string_t(data() + close + 1, size() - close - 1));
    }
    return *this;
}

bool vpath_t::ends_with(const char* suffix) const {
    size_t n = std::strlen(suffix);
    if (n > size()) return false;
    const char* tail = data() + (size() - n);
    for (size_t i = 0; i < n; i++)
        if (canonical(tail[i]) != canonical(suffix[i])) return false;
    return true;
}

vpath_t& vpath_t::make_absolute(const qel::string_t& current_directory) {
    bool absolute = size() >= 3 && (*this)[0] != 0 && (*this)[1] == ':' && (*this)[2] == '\\';
    if (!absolute) {
        if (!empty() && (*this)[0] == '\\') {
            insert(0, current_directory.data(), std::min<size_t>(2, current_directory.size()));
        } else {
            if (current_directory.empty() || current_directory.back() != '\\') insert(0, 1, '\\');
            insert(0, current_directory);
        }
    }

    // Fold the components after the root ("X:\", or "\" without a drive):
    // "." and empty ones go, ".." takes the one before it away and stops at
    // the root, so no path climbs above its drive.
    size_t root = size() >= 3 && (*this)[1] == ':' && (*this)[2] == '\\' ? 3 : (!empty() && (*this)[0] == '\\');
    const bool trailing = size() > root && back() == '\\';
    qel::string_t folded(data(), root);
    size_t start = root;
    while (start < size()) {
        size_t end = base_t::find('\\', start);
        if (end == npos) end = size();
        std::string_view part(data() + start, end - start);
        if (part == "..") {
            size_t cut = folded.size() > root ? folded.rfind('\\') : npos;
            folded.resize(cut == npos || cut < root ? root : cut);
        } else if (!part.empty() && part != ".") {
            if (folded.size() > root) folded.push_back('\\');
            folded.base_t::append(part);
        }
        start = end + 1;
    }
    if (trailing && folded.size() > root) folded.push_back('\\');
    assign(folded);
    return *this;
}

bool vpath_t::matches_pattern(const vpath_t& pattern) const {
    int32_t split;
    if (!same_directory(*this, pattern, split)) return false;
    const char* pattern_name = pattern.c_str() + split;
    if (std::strcmp(pattern_name, "*") == 0 || std::strcmp(pattern_name, "*.*") == 0) return true;
    return match_wildcard_tail(pattern_name, c_str() + split);
}

bool vpath_t::match_wildcard_tail(const char* pattern, const char* name) {
    // The classic matcher with one backtrack point: on a mismatch, let the most
    // recent '*' swallow one more character and retry. It accepts exactly what
    // trying every split of every '*' accepts, but in time proportional to
    // pattern x name instead of exponential in the number of stars, which a
    // guest's FindFirst pattern must not be able to exploit.
    const char* star = nullptr;   // pattern just after the latest '*'
    const char* resume = nullptr; // name position that '*' will swallow next
    while (*name) {
        if (*pattern == '*') {
            star = ++pattern;
            resume = name;
        } else if (*pattern && (*pattern == '?' || upper(*pattern) == upper(*name))) {
            pattern++;
            name++;
        } else if (star) {
            pattern = star;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        pattern++;
    return *pattern == 0;
}

bool vpath_t::matches_pattern_83(const vpath_t& pattern) const {
    int32_t split;
    if (!same_directory(*this, pattern, split)) return false;
    char mine[11], theirs[11];
    if (!form_83(c_str() + split, mine, false)) return false;
    form_83(pattern.c_str() + split, theirs, true);
    for (int i = 0; i < 11; i++)
        if (theirs[i] != '?' && theirs[i] != mine[i]) return false;
    return true;
}
