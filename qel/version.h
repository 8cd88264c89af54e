// The running program's version text: one value for the banner, the update
// check and the host's feedback report and "lastversion" setting. It lives in
// qel because every library that needs it already links qel.
#pragma once

namespace qel {

inline constexpr const char* program_version_text = "0.1";
// Its release date, in the C preprocessor's form ("Dec  6 2023" for a
// single-digit day): the banner shows it and feedback reports carry it.
inline constexpr const char* program_date_text = "Dec 14 2026";

} // namespace qel
