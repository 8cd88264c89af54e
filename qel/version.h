// The running program's version text: one value for the banner, the update
// check and the host's feedback report and "lastversion" setting. It lives in
// qel because every library that needs it already links qel.
#pragma once

namespace qel {

inline constexpr const char* program_version_text = "0.1";

} // namespace qel
