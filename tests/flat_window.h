// The flat memory model reserves a window of the host's address space for
// the guest's 4 GiB (nothing of it committed until used). Every 64-bit Linux
// host grants that unless its address space was limited (ulimit -v): a test
// of the flat model that does not get its window fails rather than skips.
#pragma once

#include <gtest/gtest.h>

#define BRANOX_NO_FLAT_WINDOW()                                                                              \
    GTEST_FAIL() << "the host refused the flat window's reservation (is the address space limited? ulimit -v)"
