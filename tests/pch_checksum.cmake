# The checksum ccache hashes in place of a test program's precompiled header
# (see branox_test_pch_checksum in tests/CMakeLists.txt): GoogleTest's
# preprocessed text, without line markers (they hold paths), and the
# force-included test_paths.h.
#   cmake -DCOMPILER=... -DHEADER=<cmake_pch.hxx> -DPATHS=<test_paths.h> -DOUTPUT=<file> -P pch_checksum.cmake
# A list of the headers read lets the build remake the checksum when one changes.
execute_process(COMMAND "${COMPILER}" -std=c++20 -x c++ -w -E -P -MD -MF "${OUTPUT}.d" -MT "${OUTPUT}" "${HEADER}"
                OUTPUT_VARIABLE text RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "could not preprocess ${HEADER}")
endif()
file(READ "${PATHS}" paths)
string(SHA256 sum "${text}${paths}")
# Rewritten only when it changes, so that an unchanged header rebuilds nothing.
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" kept)
    if(kept STREQUAL "${sum}\n")
        return()
    endif()
endif()
file(WRITE "${OUTPUT}" "${sum}\n")
