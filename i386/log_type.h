// A named log channel. The CPU asks its machine for these by name ("cpu",
// "cpupage"); the machine owns them and gives each an output that prints
// through its own console. The type lives beside the CPU interface because the
// interface hands it out, and the CPU sits below the machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

struct log_type_t {
    // Where a message goes. A fresh channel writes to standard output.
    std::function<void(const char* text)> output = [](const char* text) { std::fputs(text, stdout); };
    // Where a channel that carries a program's own output (its standard
    // output and error) sends the bytes as written, NULs included, when
    // set; `output` gets them as text otherwise.
    std::function<void(const char* data, size_t size)> bytes;
    // The name it was created under; callers pass literals, so it is not copied.
    const char* name = "";
    // Code prints a message when this reaches the message's threshold (2 traces).
    uint8_t level = 1;

    log_type_t() = default;
    explicit log_type_t(const char* name) : name(name) {}
};
