/*
 * Writes a video frame to a PNG file given by path string.
 */
#include "tools/machine-run/frame_file.h"

#include "video/frame_png.h"

void write_frame_file(video_frame_t& frame, const std::string& path) {
    write_frame_png(frame, path.c_str());
}
