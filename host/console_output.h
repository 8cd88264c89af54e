// The program's console output: everything the machine, the devices and the
// game manager print goes to standard output through one writer that counts
// the bytes. A runaway guest (or a trace left on) must not fill the disk the
// output is redirected to, so the total is capped: the write that reaches
// the cap is the last; one line then says that output stops, and everything
// later is dropped while the program goes on running.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>

#include "qel/string.h"

namespace host {

class console_output_t {
public:
    static constexpr uint64_t default_cap = 100'000'000;

    // The stream must outlive the writer.
    explicit console_output_t(std::FILE* stream = stdout, uint64_t cap = default_cap);

    // Any thread. Writes and flushes the text whole (texts from different
    // threads never interleave); false when it was dropped because the cap
    // had been reached.
    bool write(const char* text, size_t length);
    bool write(const qel::string_t& text) { return write(text.data(), text.size()); }

    uint64_t total() const;
    bool capped() const;

private:
    mutable std::mutex mutex;
    std::FILE* stream;
    const uint64_t cap;
    uint64_t total_ = 0;
    bool capped_ = false;
};

// A report's text as printed and shown: without leading and trailing blanks,
// carriage returns, line feeds and tabs.
qel::string_t trim_report(const qel::string_t& text);

} // namespace host
