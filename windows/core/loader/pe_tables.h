// Helpers the PE directory readers share: tables of an image, and a byte
// budget that keeps a hostile directory from reading the same bytes without
// end.
#pragma once

#include <cstdint>

#include "qel/safe_buffer.h"
#include "qel/string.h"

namespace windows {

class module_t;

namespace pe_detail {

// The image's bytes from an RVA, cut to count x width bytes (to the image's
// end when count is 0); empty when the RVA lies outside the image.
safe_buffer_t image_table(const module_t& module, uint32_t rva, uint32_t count, uint32_t width);

// Bytes a directory reader may still read. The tables and texts of a real
// image lie side by side in it, so a reader that needs more than the image
// holds is reading the same bytes again and again: "Invalid file".
struct read_budget_t {
    uint64_t left;
    void spend(uint64_t bytes);
};

// The text at the start of the view, up to its NUL or the view's end, paid
// for from the budget (its terminator included).
qel::string_t read_name(const safe_buffer_t& view, read_budget_t& budget);

} // namespace pe_detail
} // namespace windows
