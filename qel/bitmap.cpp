#include "qel/bitmap.h"

#include "qel/exception.h"

namespace qel {

template <typename pixel_type, int a_shift, int a_bits, int r_shift, int r_bits, int g_shift, int g_bits,
          int b_shift, int b_bits>
basic_direct_bitmap_t<pixel_type, a_shift, a_bits, r_shift, r_bits, g_shift, g_bits, b_shift,
                      b_bits>::basic_direct_bitmap_t(uint32_t width, uint32_t height) {
    // The pixel count is a 32-bit number throughout the program (texture
    // uploads, screenshot code); a size beyond it would silently wrap.
    if (!this->size_fits(width, height))
        throw string_exception_t("Bitmap of %ux%u pixels is too large", width, height);
    this->resize(width, height);
}

template class basic_direct_bitmap_t<uint32_t, 24, 8, 16, 8, 8, 8, 0, 8>;

} // namespace qel
