// A picture decoded from PNG, with optional pictures for the highlighted and
// selected states (the front end's backgrounds and highlight images).
#pragma once

#include <memory>

#include "frontend/ui/element.h"
#include "qel/png.h"
#include "qel/safe_buffer.h"

// Frees a decoded picture. png_bitmap_t has virtual members but, being never
// deleted through a base, no virtual destructor, so a plain delete of it is
// flagged; this ends it as exactly what it is.
struct png_bitmap_delete_t {
    void operator()(qel::png_bitmap_t* picture) const {
        picture->qel::png_bitmap_t::~png_bitmap_t();
        ::operator delete(picture);
    }
};
using png_bitmap_ptr_t = std::unique_ptr<qel::png_bitmap_t, png_bitmap_delete_t>;

class ui_bitmap_element_t : public ui_element_t {
public:
    // Decodes the PNG file in `data` and takes the picture's size. Throws the
    // PNG reader's exceptions.
    explicit ui_bitmap_element_t(qel::safe_buffer_t data);
    // Shows nothing until `image` is given (the owner keeps the picture).
    ui_bitmap_element_t() = default;

    // The texture holds the picture at its own size; the host stretches it.
    bool render() override;

    qel::direct_bitmap_t* image = nullptr;             // shown normally
    qel::direct_bitmap_t* highlighted_image = nullptr; // while highlighted; null: `image`
    qel::direct_bitmap_t* selected_image = nullptr;    // while selected and not highlighted
    png_bitmap_ptr_t decoded; // the constructor's picture
};
