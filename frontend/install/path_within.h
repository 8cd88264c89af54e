// Whether one folder lies within another. Nesting is decided by whole path
// components, never by text: "Z:\GAME2" is not inside "Z:\GAME", and a game
// found in a sibling folder whose name merely extends another's must neither
// be dropped as nested nor removed with the other's clean-up.
#pragma once

#include <filesystem>

#include "qel/string.h"

// Guest paths ("Z:\GAME\DATA"), letters compared without regard to case and
// "/" taken as "\": whether `candidate` equals `folder` or continues it after
// a separator. Trailing separators do not count; an empty folder holds every
// path.
bool guest_path_is_within(const qel::string_t& folder, const qel::string_t& candidate);

// Host paths, compared component by component after lexical normalisation
// (repeated separators, "." and ".." folded; names compared exactly): whether
// `candidate` equals `folder` or lies below it. A relative path is never
// within an absolute one, nor the other way round; an empty folder holds
// nothing.
bool path_is_within(const std::filesystem::path& folder, const std::filesystem::path& candidate);

// Whether two host paths name the same folder by the same rule.
bool same_host_path(const std::filesystem::path& a, const std::filesystem::path& b);
