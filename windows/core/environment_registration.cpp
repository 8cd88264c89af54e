// Registers the Windows environment with the machine, which names none of
// this library's symbols (the machine sits below it). This file is not
// compiled into the windows library: an archive member that nothing refers to
// never reaches a program, so a registration inside the library would be
// dropped from every program. windows/CMakeLists.txt hands it, as an object
// file, to every program that links the library instead.
#include "machine/windows_environment.h"
#include "windows/core/machine.h"

namespace {

struct registration_t {
    registration_t() { register_windows_environment(&windows::make_windows_machine); }
} registration;

} // namespace
