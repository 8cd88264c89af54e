// A frame as a picture without a window: the 1x conversion of the host into an
// ARGB bitmap, and that bitmap written as a PNG (screenshots, the headless
// runner's --png, tests).
#pragma once

#include "qel/bitmap.h"
#include "qel/string.h"
#include "video/frame.h"

// The visible picture at 1x without aspect stretch, opaque. Takes the frame's
// mutex. Throws video_format_error_t for a frame without pixels.
qel::direct_bitmap_t frame_to_bitmap(video_frame_t& frame);

// Writes frame_to_bitmap to a PNG file at `path` (UTF-8), replacing it.
// Throws qel::streamer_error_t when the file cannot be written.
void write_frame_png(video_frame_t& frame, const qel::string_t& path);
