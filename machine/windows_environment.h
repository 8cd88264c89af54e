// The Windows environment as the machine sees it: what a "win32" machine's
// assembly, launch and teardown ask of it, and nothing more.
//
// The machine sits below the Windows environment: the windows library uses
// system_t (its timers, CPU objects, log channels, devices), while the
// machine names none of the environment's own types. A program that links
// the windows library gets the environment's factory registered before main
// (windows/core/environment_registration.cpp, which that library hands to
// every program linking it); a "win32" machine in a program without it stops
// its assembly with a message saying so.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "qel/string.h"

class system_t;

class windows_environment_t {
public:
    // Defined in machine/windows_environment.cpp, so that this class's
    // virtual table and type information are the machine's, whichever
    // library implements the interface.
    virtual ~windows_environment_t();

    // Starts a program of the launch text in a new process: its path, the
    // command-line tail, the current directory and the environment
    // variables (UTF-8). Returns the process handle, 0 when none was made;
    // throws what the loader throws.
    virtual uint32_t create_process(const qel::string_t& path, const qel::wstring_t& tail,
                                    const qel::string_t& cwd,
                                    const std::map<qel::string_t, qel::string_t>& environment) = 0;

    // The launch started this process. The first one it started is the
    // machine's program: its end is the machine's result.
    virtual void record_launched_program(uint32_t process) = 0;

    // How the machine's program ended, read when the launch is over.
    struct program_result_t {
        bool started = false;   // whether the launch started a program at all
        uint32_t exit_code = 0; // what it passed to ExitProcess
        std::string fault;      // the fault nothing handled that ended it (empty: none)
    };
    virtual program_result_t program_result() const = 0;
};

// Makes the Windows environment of a "win32" machine, which the machine owns.
using windows_environment_factory_t = std::unique_ptr<windows_environment_t> (*)(system_t& system);

// The windows library's registration calls this before main in every program
// that links it (a program that received the registration twice registers
// the same factory twice, which changes nothing).
void register_windows_environment(windows_environment_factory_t factory);

// The Windows environment of a "win32" machine being assembled; throws
// qel::string_exception_t when the program was built without it.
std::unique_ptr<windows_environment_t> make_windows_environment(system_t& system);
