// The Linux entry point: the arguments arrive as UTF-8 already, and the
// resource archive is part of the program file.
#include <cstdint>
#include <span>

#include "catalog/command_line.h"
#include "host/platform/crash_handler.h"

// The packed resources, linked in as an object file.
extern "C" const uint8_t _binary_resources_zip_start[];
extern "C" const uint8_t _binary_resources_zip_end[];

int main(int argc, char** argv) {
    // First, so that a crash anywhere after is reported.
    host::install_crash_handler();
    const std::span<const uint8_t> archive(_binary_resources_zip_start, _binary_resources_zip_end);
    return app_main(argc, argv, archive);
}
