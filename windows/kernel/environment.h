// The environment variables of a process: names compared without regard to
// case, as Windows compares them, through a lower-case folding table of our
// own (the host's locale never decides what a guest's names match), and the
// find-or-insert that keeps the first spelling of a name.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>

#include "qel/string.h"

namespace windows {

// The lower-case form of one UTF-16 unit: ASCII, Latin-1, Latin Extended-A,
// Greek, Cyrillic and the full-width Latin letters fold; every other unit
// stands for itself.
char16_t environment_fold(char16_t unit);

// Names in the order of their folded units, compared as unsigned 16-bit
// values; a name that begins a longer one comes first. Two names that differ
// only in case are the same variable.
struct environment_name_less_t {
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const;
};

using environment_map_t = std::map<qel::wstring_t, qel::wstring_t, environment_name_less_t>;

// The value of `name`: an existing variable whose name matches without regard
// to case (its spelling stays), else a new variable of that spelling with an
// empty value.
qel::wstring_t& string_map_subscript(environment_map_t& map, const qel::wstring_t& name);

// `text` without the spaces, CRs, LFs and TABs at either end.
qel::wstring_t trim_environment_text(std::u16string_view text);

} // namespace windows
