// Running a machine's launch text on the emulation thread, as every host does.
#pragma once

#include <exception>

#include "machine/system.h"
#include "qel/string.h"

// Runs `launch` on the calling thread and gives the error that ended the
// machine: empty when it ended normally, the exception's message otherwise,
// "Unexpected exception" when there is none to show.
inline qel::string_t run_launch(system_t& machine, const qel::string_t& launch) {
    try {
        machine.launch(launch);
    } catch (const std::exception& e) {
        return (e.what() != nullptr && *e.what() != 0) ? e.what() : "Unexpected exception";
    } catch (...) {
        return "Unexpected exception";
    }
    return {};
}
