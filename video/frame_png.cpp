/*
 * Screenshots take the frame's mutex, reject an empty frame, convert the visible area at 1x into a
 * bitmap, make it opaque and stream it to a PNG.
 */
#include "video/frame_png.h"

#include "qel/png.h"
#include "video/scale.h"

qel::direct_bitmap_t frame_to_bitmap(video_frame_t& frame) {
    std::lock_guard lock(frame.mutex);
    if (frame.width == 0 || frame.height == 0 || frame.depth == 0)
        throw video_format_error_t("The frame holds no picture");
    qel::direct_bitmap_t bitmap(frame.width, frame.height);
    frame_converter_t converter;
    converter.convert(frame, scale_1x, false, bitmap.pixels.data(), bitmap.stride);
    // The alpha byte is forced on every pixel so that the written PNG is fully opaque.
    for (uint32_t& pixel : bitmap.pixels) pixel |= 0xFF000000u;
    return bitmap;
}

void write_frame_png(video_frame_t& frame, const qel::string_t& path) {
    const qel::direct_bitmap_t bitmap = frame_to_bitmap(frame);
    qel::png_streamer_t png(bitmap, path);
    png.flush();
}
