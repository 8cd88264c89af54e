/*
 * Decides nesting for guest paths, normalised by vpath_t and compared without regard to case as a
 * prefix that must end at a separator, and for host paths, lexically normalised and compared
 * component by component; same_host_path uses the host rule.
 */
#include "frontend/install/path_within.h"

#include "qel/vpath.h"

namespace fs = std::filesystem;

namespace {

// The normalized guest path without trailing separators ("Z:\" becomes "Z:").
qel::string_t trimmed(const qel::string_t& path) {
    qel::string_t text = vpath_t(path);
    while (!text.empty() && text.back() == '\\')
        text.pop_back();
    return text;
}

// The components of a normalised host path, without the empty last one a
// trailing separator leaves.
std::vector<fs::path> components(const fs::path& path) {
    std::vector<fs::path> parts;
    for (const fs::path& part : path.lexically_normal())
        parts.push_back(part);
    // Lexical normalisation keeps a trailing separator as an empty last element, so without this
    // "C:/a/" would have one more component than "C:/a".
    if (!parts.empty() && parts.back().empty()) parts.pop_back();
    return parts;
}

} // namespace

bool guest_path_is_within(const qel::string_t& folder, const qel::string_t& candidate) {
    const qel::string_t outer = trimmed(folder);
    if (outer.empty()) return true;
    const qel::string_t inner = trimmed(candidate);
    if (inner.size() < outer.size()) return false;
    if (qel::compare_nocase_n(inner.c_str(), outer.c_str(), int32_t(outer.size())) != 0) return false;
    // A matching prefix counts only where it ends the candidate or a separator follows it:
    // "Z:\GAME" holds "Z:\GAME\DATA" but not "Z:\GAME2", whose next character is '2'.
    return inner.size() == outer.size() || inner[outer.size()] == '\\';
}

bool path_is_within(const fs::path& folder, const fs::path& candidate) {
    if (folder.empty() || folder.is_absolute() != candidate.is_absolute()) return false;
    const std::vector<fs::path> outer = components(folder);
    const std::vector<fs::path> inner = components(candidate);
    if (inner.size() < outer.size()) return false;
    for (size_t i = 0; i < outer.size(); ++i)
        if (outer[i] != inner[i]) return false;
    return true;
}

bool same_host_path(const fs::path& a, const fs::path& b) {
    return components(a) == components(b);
}
