// The handler the build made from a handler name's typed implementation (its
// rows' IMPLEMENTATION and TRACE): what a call through such a row runs.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "windows/core/exports/export_table.h"
#include "windows/core/exports/typed_exports.h"

inline windows::api_handler_t
typed_handler(std::string_view name, windows::export_table_id_t table = windows::export_table_id_t::win32) {
    for (const windows::typed_export_t& entry : windows::typed_exports(table))
        if (name == entry.handler_name) return entry.handler;
    ADD_FAILURE() << "no typed handler named " << name;
    return nullptr;
}
