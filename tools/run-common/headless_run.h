// What the headless run tools (dos-run, win-run) share: their own exit codes,
// numeric option values, and the echo of a program's output channels to the
// host's standard streams.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "i386/log_type.h"

namespace headless_run {

// Exit codes of the tools themselves, above the codes programs commonly use.
constexpr int exit_limit = 124;
constexpr int exit_failed = 125;
constexpr int exit_usage = 126;

// A decimal number from 1 to `max`; false for anything else.
inline bool parse_number(const char* text, uint64_t max, uint64_t& out) {
    if (!text || !*text || text[0] == '-') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno || *end || v > max || v == 0) return false;
    out = v;
    return true;
}

// Sends a log channel's text to a stream as it comes (level 2), and knows
// whether the last text ended a line, so the tool can end an open one.
class echo_t {
public:
    echo_t(log_type_t* channel, std::FILE* stream) : channel(channel), stream(stream) {
        channel->level = 2;
        channel->output = [this](const char* text) {
            const size_t n = std::strlen(text);
            std::fwrite(text, 1, n, this->stream);
            std::fflush(this->stream);
            if (n) line_ended = text[n - 1] == '\n';
        };
    }
    // The channel outlives the echo (the machine owns it): it writes nowhere
    // from then on.
    ~echo_t() {
        channel->output = [](const char*) {};
    }
    echo_t(const echo_t&) = delete;
    echo_t& operator=(const echo_t&) = delete;

    // Ends an open line.
    void finish() {
        if (!line_ended) std::fputc('\n', stream);
        line_ended = true;
        std::fflush(stream);
    }

private:
    log_type_t* channel;
    std::FILE* stream;
    bool line_ended = true;
};

} // namespace headless_run
