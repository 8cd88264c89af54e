// The three volume levels (master, MIDI, CD audio), 0 to 10, and the gauge
// glyphs a menu shows them with. Plain functions, checked alone.
#pragma once

#include <string>

namespace host {

// 0.0 at level 0, 1.0 at level 10, 4 dB per level in between (10 to the
// power -0.2 x (10 - level)).
float volume_gain(int level);

// The level after a step of `delta`: past either end it wraps to the other
// with `wrap`, else stops there.
int step_volume_level(int level, int delta, bool wrap);

// The gauge glyph of a level (U+E801 for 0 to U+E80B for 10) in UTF-8; the
// level is clamped to 0..10 first.
std::string volume_glyph(int level);

// The level a text's leading gauge glyph shows; -1 when it starts with none.
int volume_glyph_level(const char* text);

} // namespace host
