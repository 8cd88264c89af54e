// Guarded recursive removal: see guarded_removal.h.
#include "frontend/install/guarded_removal.h"

#include "frontend/install/path_within.h"

namespace fs = std::filesystem;

namespace {

// The folder's parent resolved through its links, then its own last
// component; empty when the path cannot be resolved. A trailing separator
// does not count as a component.
fs::path resolved_location(const fs::path& folder) {
    std::error_code error;
    fs::path absolute = fs::absolute(folder, error);
    if (error) return {};
    absolute = absolute.lexically_normal();
    if (!absolute.has_filename()) absolute = absolute.parent_path();
    const fs::path name = absolute.filename();
    // "x/.." and "." have folded away above; what is left as a name is a
    // real component, or nothing at the root.
    if (name.empty() || name == "." || name == "..") return {};
    const fs::path parent = fs::weakly_canonical(absolute.parent_path(), error);
    if (error) return {};
    return parent / name;
}

} // namespace

bool removal_allowed(const fs::path& folder, std::span<const fs::path> roots) {
    const fs::path location = resolved_location(folder);
    if (location.empty()) return false;
    bool inside = false;
    for (const fs::path& root : roots) {
        if (root.empty()) continue;
        std::error_code error;
        const fs::path resolved = fs::weakly_canonical(fs::absolute(root, error), error);
        if (error) continue;
        // A file-system root set as the install folder would admit every
        // folder on the disk: it holds nothing that may be removed.
        if (resolved.relative_path().empty()) {
            if (same_host_path(resolved, location)) return false;
            continue;
        }
        // A root is never removed, even when it lies inside another root.
        if (same_host_path(resolved, location)) return false;
        if (path_is_within(resolved, location)) inside = true;
    }
    return inside;
}

std::error_code remove_tree_guarded(const fs::path& folder, std::span<const fs::path> roots) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(folder, error);
    if (error || !fs::exists(status)) return {};
    if (!removal_allowed(folder, roots)) return std::make_error_code(std::errc::operation_not_permitted);
    fs::remove_all(folder, error);
    return error;
}
