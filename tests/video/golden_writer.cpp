// Writes a golden picture for the frame tests.
#include <string>

#include "video/frame_png.h"

namespace video_test {

void write_golden(video_frame_t& frame, const std::string& path) {
    write_frame_png(frame, path.c_str());
}

} // namespace video_test
