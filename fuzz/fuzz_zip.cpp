// libFuzzer target for the ZIP reader and its shrink and implode decoders.
//
// Every input is opened as an archive (from memory) and each member is read.
// Archives reach the legacy decoders only past a matching CRC now and then,
// so the input is also handed to one decoder directly: the first byte picks
// the decoder (its value modulo 5: unshrink, or explode with a 4 or 8 KB
// window, with or without a literal tree), the next two give the output size
// (little-endian), and the rest is the compressed stream.
//
// Whatever the input, the only way out is a library exception; the sanitizers
// report anything else. The corpus in fuzz/corpus/zip/ is written by the unit
// test ZipFuzzCorpus.SmallArchivesOfEveryMethod when BRANOX_ZIP_CORPUS_DIR
// names that folder.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "qel/file.h"
#include "qel/safe_buffer.h"
#include "qel/zip.h"
#include "qel/zip_legacy.h"

namespace {

void read_archive(const uint8_t* data, size_t size) {
    qel::ram_file_t file(data, size);
    try {
        qel::zip_archive_t archive(file);
        for (const auto& entry : archive.entries()) {
            try {
                archive.read_entry(entry);
            } catch (const qel::string_exception_t&) {
            }
        }
    } catch (const qel::string_exception_t&) {
    }
}

void decode_stream(const uint8_t* data, size_t size) {
    if (size < 3) return;
    const unsigned mode = data[0] % 5;
    std::vector<uint8_t> output(data[1] | (size_t(data[2]) << 8));
    qel::safe_bit_reader_t input{qel::safe_buffer_t(data + 3, size - 3)};
    // The decoders set up their state afresh on every call; keeping it
    // between inputs saves the fuzzer a few hundred kilobytes of allocation
    // per run.
    static auto table = std::make_unique<qel::shrink_table_t>();
    static std::unique_ptr<qel::implode_state_t> states[4] = {
        std::make_unique<qel::implode_state_t>(12, false), std::make_unique<qel::implode_state_t>(12, true),
        std::make_unique<qel::implode_state_t>(13, false), std::make_unique<qel::implode_state_t>(13, true)};
    try {
        if (mode == 0)
            qel::zip_archive_t::unshrink(*table, output, input);
        else
            qel::zip_archive_t::explode(*states[mode - 1], output, input);
    } catch (const qel::string_exception_t&) {
        return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    read_archive(data, size);
    decode_stream(data, size);
    return 0;
}
