// libFuzzer target for the update check's reading of a version reply: any
// reply ends the check (done or failed) with a release that is a release,
// and the report over it can be formatted. The first byte picks the status.
// Seeds in fuzz/corpus/version_reply/.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "catalog/update_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint32_t status = (data[0] & 1) ? 200 : 200 + uint32_t(data[0]) * 2;
    update_check_t check(nullptr);
    check.on_version_reply(status, std::span<const uint8_t>(data + 1, size - 1));
    const uint8_t state = check.state();
    if (state != update_check_t::state_done && state != update_check_t::state_failed) std::abort();

    // parse_version over the same bytes as text, and the report.
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const version_number_t v = parse_version(text.c_str());
    update_info_t info;
    info.latest_release = (v & ~(uint64_t(0xFF) << 32) & ~uint64_t(0xFFFFFFFF)) | version_zero;
    info.latest_version = v;
    if (version_kind(info.latest_release) != version_kind_release) std::abort();
    (void)version_report(v, info);
    (void)format_version(v);
    return 0;
}
