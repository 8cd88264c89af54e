#include "machine/windows_environment.h"

#include "qel/exception.h"

namespace {

// Constant-initialised, so that a registration running before this file's
// own dynamic initialisation (the order between files is unspecified) still
// finds it in place.
constinit windows_environment_factory_t registered_factory = nullptr;

} // namespace

windows_environment_t::~windows_environment_t() = default;

void register_windows_environment(windows_environment_factory_t factory) {
    registered_factory = factory;
}

std::unique_ptr<windows_environment_t> make_windows_environment(system_t& system) {
    if (!registered_factory)
        throw qel::string_exception_t(
            "This program was built without the Windows environment, which a \"win32\" "
            "machine needs");
    return registered_factory(system);
}
