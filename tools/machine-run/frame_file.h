// The final frame of a run as a PNG file, apart from the host headers (the
// bitmap type and the host interface's forward declaration of it do not meet
// in one translation unit).
#pragma once

#include <string>

struct video_frame_t;

// Throws qel::string_exception_t (or a subclass) when the frame holds no
// picture or the file cannot be written.
void write_frame_file(video_frame_t& frame, const std::string& path);
