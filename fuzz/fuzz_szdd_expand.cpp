// libFuzzer target for the SZDD expander (files compressed by the MS-DOS
// COMPRESS tool on game installation disks).
//
// The first input byte picks the caller's output limit; the rest is the
// compressed file. The output must be empty for anything that is not an SZDD
// file, and otherwise exactly as long as the smallest of the header's
// expanded size, the limit and nine bytes per compressed data byte; a smaller
// limit must give a prefix of the unlimited result.
//
// The seeds in corpus/szdd_expand: three files written by Debian's mscompress
// (a sentence, a read-me text of repeated lines, 600 varied bytes) with the
// dropped letter set, each behind a limit byte; a header claiming 4 GiB over
// eight literals; and eight 18-byte pairs with a half pair after them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "frontend/install/szdd.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_szdd_expand: %s\n", what);
    std::abort();
}

constexpr size_t limits[] = {SIZE_MAX, 0, 1, 17, 4096, 0x200000, 100, 65536};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t limit = limits[data[0] % (sizeof limits / sizeof limits[0])];
    const std::span<const uint8_t> input(data + 1, size - 1);
    const std::vector<uint8_t> out = szdd_expand(input, limit);
    if (!is_szdd_header(input)) {
        if (!out.empty()) fail("output from bytes that are no SZDD file");
        return 0;
    }
    const size_t expected =
        std::min({size_t(szdd_expanded_size(input)), limit, (input.size() - szdd_header_size) * 9});
    if (out.size() != expected) fail("output size is not the smallest of claim, limit and yield");
    const std::vector<uint8_t> whole = szdd_expand(input, SIZE_MAX);
    if (whole.size() < out.size() || !std::equal(out.begin(), out.end(), whole.begin()))
        fail("a limited expansion is no prefix of the whole");
    return 0;
}
