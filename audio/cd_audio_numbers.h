// Track numbers of ripped Ogg Vorbis CD-audio files ("~OGGMUSIC" folders):
// the files carry their track number somewhere in their names, and the two
// first names listed show where. Pure text work, so that the fuzzer can
// compile it alone.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "qel/exception.h"
#include "qel/string.h"

class cdda_numbering_error_t : public qel::string_exception_t {
public:
    using string_exception_t::string_exception_t;
};

struct ogg_track_numbers_t {
    // Track number (2 to 99) to file name; a later file for the same number
    // replaces the earlier one.
    std::map<int, qel::string_t> files;
    // The highest valid number seen, at least 2.
    int last_track = 2;
    // One line per skipped or replaced file, each ending in a line feed.
    std::vector<std::string> warnings;
};

// Numbers the files of a folder, in the order listed:
// - one file is track 2, whatever its name;
// - otherwise the number starts at the first position that holds a decimal
//   digit in the first name and where the decimal numbers starting there in
//   the first two names differ; without one, cdda_numbering_error_t "Unable to
//   determine track numbers". Each name longer than that position is the
//   track given by the number starting there; a number outside 2..99 skips the
//   file with a warning.
// No names at all throw cdda_numbering_error_t "Error locating OGG files".
ogg_track_numbers_t number_ogg_tracks(const std::vector<qel::string_t>& names);
