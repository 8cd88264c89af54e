// A test whose outside reference (a Debian program, library or data file the
// expectations come from) is missing must not pass by testing nothing. Unless
// the build was configured with BRANOX_WITHOUT_REFERENCE_LIBRARIES=ON (never
// in CI), or whenever CI is set, the missing reference fails the test; only
// that explicit opt-out lets it skip.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace outside_references {

inline bool required() {
#ifdef BRANOX_REFERENCES_REQUIRED
    return true;
#else
    const char* ci = std::getenv("CI");
    return ci && *ci && std::strcmp(ci, "0") != 0 && std::strcmp(ci, "false") != 0;
#endif
}

} // namespace outside_references

// Ends the test: a failure, or a skip under the opt-out. `why` names the
// missing reference and its Debian package.
#define BRANOX_MISSING_REFERENCE(why)                                                                        \
    do {                                                                                                     \
        if (outside_references::required()) GTEST_FAIL() << (why) << " (run scripts/setup.sh)";              \
        GTEST_SKIP() << (why);                                                                               \
    } while (0)
