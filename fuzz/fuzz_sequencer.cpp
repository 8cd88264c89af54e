// libFuzzer target for the MCI sequencer's clock over MIDI file bytes.
//
// The input is a MIDI file and, in its last four bytes, a patch: a position
// (three bytes, modulo the file's size) and a byte written there once the
// file was read and its sequence made, so that the sequencer also meets track
// data the reader never checked (short tempo events, tracks cut before their
// end). Playing must then end without an exception and with song times that
// always move on, and skipping a twin sequence to the end (as seek and a
// play between points do) must reach the same song time.
//
// The starting inputs in corpus/sequencer are the MIDI reader's (format 0
// and 1 files, and the RMID file), each with four zero bytes added.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "qel/exception.h"
#include "qel/midi_file.h"
#include "windows/services/mci.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_sequencer: %s\n", what);
    std::abort();
}

// Enough passes for any file the fuzzer makes; each sends at least one event
// or ends a track, so a file of n bytes needs fewer than n.
constexpr int pass_limit = 1 << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    std::vector<uint8_t> file(data, data + size - 4);
    const uint8_t* patch = data + size - 4;
    qel::midi::reader_t reader{safe_buffer_t(file)};
    try {
        reader.parse(safe_buffer_t(file));
    } catch (const qel::string_exception_t&) {
        return 0;
    }
    // The sequence reads each track's first event as it is made, from data
    // the reader checked; the patch comes after.
    std::unique_ptr<qel::midi::sequence_t> sequence = windows::mci_new_sequence(reader);
    std::unique_ptr<qel::midi::sequence_t> twin = windows::mci_new_sequence(reader);
    if (!file.empty()) file[(patch[0] | patch[1] << 8 | patch[2] << 16) % file.size()] = patch[3];

    midi_stream_t out;
    uint64_t elapsed = 0, next = 0;
    int passes = 0;
    try {
        while (windows::mci_sequence_advance(*sequence, elapsed, out, next)) {
            if (next <= elapsed) fail("the next event is not later than the time played");
            elapsed = next;
            if (++passes > pass_limit) fail("the song does not end");
            out.bytes.clear();
        }
        if (windows::mci_sequence_skip(*twin, ~uint64_t(0)) != sequence->microseconds())
            fail("skipping to the end and playing to the end disagree");
    } catch (const std::exception&) {
        fail("an exception left the sequencer");
    }
    return 0;
}
