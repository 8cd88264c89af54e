// The gdi32.dll entry points (gdi_exports.cpp): the list of handled rows and
// their registration list.
#pragma once

#include <cstdint>
#include <span>

#include "windows/core/exports/export_table.h"

namespace windows {

struct gdi_export_t {
    const char* handler_name;
    // The dwords the adapter reads from the guest stack.
    uint8_t argument_count;
};

// Every handler of the gdi32 rows, once each.
std::span<const gdi_export_t> gdi_exports();

} // namespace windows
