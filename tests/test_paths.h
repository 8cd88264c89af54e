// Every test file sees this header first (the build passes it with -include).
// The path macros of the tests (BRANOX_SOURCE_DIR, the built programs and
// guest folders) are defined by the build as BRANOX_TEST_PATH(<macro>): a
// call answered by the one small source the build generates for each test
// program, so that no absolute path of the clone enters a test file's
// compile command and a fresh clone's build can reuse cached test objects.
// A macro is defined only in the programs that have its path, so #ifdef
// still tells whether the path is there.
#pragma once

// The absolute path recorded under the macro's name; "" for a name the
// program was not given.
const char* branox_test_path(const char* macro);

#define BRANOX_TEST_PATH(macro) branox_test_path(#macro)
