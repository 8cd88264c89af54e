// The one rule every golden file (pictures and sounds kept beside the tests)
// follows, so that a golden can change only on purpose:
//   - BRANOX_UPDATE_GOLDEN=1 writes the golden afresh and the case reports
//     itself skipped (look at or listen to the new file before keeping it);
//     any other value compares as usual;
//   - under CI (the environment variable CI set, as CI services do) the
//     update is refused and fails the case, so a run can never bless itself;
//   - a missing golden fails the case: it is never silently passed over.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace golden_files {

// True when the run is a CI run: CI set to anything but empty, "0" or "false".
inline bool running_under_ci() {
    const char* ci = std::getenv("CI");
    return ci && *ci && std::strcmp(ci, "0") != 0 && std::strcmp(ci, "false") != 0;
}

// True when the golden at `path` is to be written instead of compared.
// Under CI the request adds a failure and the golden is compared instead.
inline bool update_requested(const std::string& path) {
    const char* update = std::getenv("BRANOX_UPDATE_GOLDEN");
    if (!update || std::strcmp(update, "1") != 0) return false;
    if (running_under_ci()) {
        ADD_FAILURE() << "BRANOX_UPDATE_GOLDEN=1 is refused under CI: " << path
                      << " can only be remade on a developer's machine and looked at before it is committed";
        return false;
    }
    return true;
}

// Whether the golden at `path` is there; a failure naming the way to make it
// when it is not.
inline ::testing::AssertionResult exists(const std::string& path) {
    if (std::filesystem::is_regular_file(path)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path << " is missing: make it with BRANOX_UPDATE_GOLDEN=1, "
                                         << "look at it, and commit it";
}

} // namespace golden_files
