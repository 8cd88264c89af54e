// libFuzzer target for the reconstruction byte code (instruction files of the
// program drive's "recon" folder, which rebuild a file from others).
//
// The first input byte picks the output size, the second the length of the
// source data (a fixed pattern); the rest is the byte code. A run must either
// end with one of the byte code's own exceptions or leave the output at its
// size; bytes past the output and the source are never touched (the
// sanitizers watch the buffers, which are exactly as long as asked).
//
// The seeds in corpus/reconstruction: the example that turns ABCDEFGH into
// CDEFCAB, one instruction of every length, a five-byte source copy of
// 16,384 bytes, and a byte code cut inside a four-byte instruction.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "frontend/install/reconstruction.h"
#include "qel/exception.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_reconstruction: %s\n", what);
    std::abort();
}

constexpr size_t output_sizes[] = {7, 0, 1, 64, 1000, 16384, 20000, 65536};
constexpr size_t source_sizes[] = {8, 0, 1, 3, 100, 4096, 16384, 70000};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t out_size = output_sizes[data[0] % (sizeof output_sizes / sizeof output_sizes[0])];
    const size_t in_size = source_sizes[data[1] % (sizeof source_sizes / sizeof source_sizes[0])];
    // Heap blocks of the exact size, so that AddressSanitizer sees any
    // access past either end.
    std::unique_ptr<uint8_t[]> output(new uint8_t[out_size ? out_size : 1]);
    std::unique_ptr<uint8_t[]> source(new uint8_t[in_size ? in_size : 1]);
    for (size_t i = 0; i < in_size; ++i)
        source[i] = uint8_t('A' + i % 26);
    for (size_t i = 0; i < out_size; ++i)
        output[i] = 0;
    try {
        apply_reconstruction(std::span<uint8_t>(output.get(), out_size),
                             std::span<const uint8_t>(data + 2, size - 2),
                             std::span<const uint8_t>(source.get(), in_size));
    } catch (const qel::string_exception_t&) {
        return 0;
    }
    // Every byte comes from the source pattern or stays zero.
    for (size_t i = 0; i < out_size; ++i)
        if (output[i] != 0 && (output[i] < 'A' || output[i] > 'Z'))
            fail("a byte from neither source nor zero");
    if (size == 2) {
        for (size_t i = 0; i < out_size; ++i)
            if (output[i] != 0) fail("empty byte code wrote bytes");
    }
    return 0;
}
