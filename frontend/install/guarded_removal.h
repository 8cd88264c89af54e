// Recursive removal of host folders that the program made itself (an old
// install folder, an installer's temporary folder, a game's data folder).
// Every such folder lies inside the install folder or the player's folder;
// a wrong setting or a description whose ids are empty must never turn a
// removal into the loss of those folders themselves or of anything outside
// them. The check is by whole path components of canonical paths, so that
// "..", symbolic links and a sibling whose name merely extends a root's
// ("install2") cannot pass it.
#pragma once

#include <filesystem>
#include <span>
#include <system_error>

// Whether `folder` lies strictly inside one of `roots` and equals none of
// them. The roots are resolved through their links; `folder` through the
// links of its parent only, so that a link inside a root is judged by where
// it lies, not by where it points (the removal takes the link, never its
// target). A root that is the file system's own root admits nothing.
bool removal_allowed(const std::filesystem::path& folder, std::span<const std::filesystem::path> roots);

// Removes `folder` with everything in it when removal_allowed holds.
// Nothing there is success. A folder outside the roots, or a root itself,
// is refused with std::errc::operation_not_permitted and left untouched;
// otherwise the error of the recursive removal (0 on success).
std::error_code remove_tree_guarded(const std::filesystem::path& folder,
                                    std::span<const std::filesystem::path> roots);
