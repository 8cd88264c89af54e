/*
 * Implements the background version check and the text that reports its result. check moves the
 * atomic state from idle to running once, then hands the address to the transport, whose
 * completion runs on_version_reply. That reply stores its result in info and then moves the state
 * to failed or done. Callers poll check until it stops returning null, and version_report turns
 * the finished info into the printed lines.
 */
#include "catalog/update_check.h"

#include <utility>

namespace {

// Where the newer builds would be downloaded from.
constexpr const char* stable_download_page = "https://branox.invalid/download";
constexpr const char* test_download_page = "https://branox.invalid/download/test";

} // namespace

// Answers at once, on the caller's thread, with the fixed failure status and no body. With this
// transport, the first check call therefore already returns the failed result.
void offline_transport_t::request(const qel::string_t&, completion_t completion) {
    completion(status, {});
}

update_check_t::update_check_t(std::unique_ptr<version_transport_t> transport)
    : transport(std::move(transport)) {}

const update_info_t* update_check_t::check(const qel::string_t& url) {
    uint8_t expected = state_idle;
    // Only the call that moves the state from idle to running starts the check; every later or
    // concurrent call only reports the current state.
    if (state_.compare_exchange_strong(expected, state_running, std::memory_order_acq_rel)) {
        if (url.empty() || !transport) {
            info.message = off_message;
            state_.store(state_failed, std::memory_order_release);
        } else {
            // The callback holds this, so the object must still exist when the transport answers,
            // which may be on another thread after check has returned.
            transport->request(url, [this](uint32_t status, std::span<const uint8_t> body) {
                on_version_reply(status, body);
            });
        }
    }
    // state_failed and state_done are the two highest values, so anything below them is idle or
    // running and yields null. The acquire load in state() pairs with the release stores, so info
    // is complete when it is returned.
    return state() < state_failed ? nullptr : &info;
}

void update_check_t::on_version_reply(uint32_t status, std::span<const uint8_t> body) {
    // Example: the offline transport's 503 gives "Error 503 fetching version information."
    if (status >= 300) {
        info.message.format("Error %d fetching version information.", int(status));
        state_.store(state_failed, std::memory_order_release);
        return;
    }
    if (body.empty()) {
        info.message = "Error: got empty response from server.";
        state_.store(state_failed, std::memory_order_release);
        return;
    }
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        // "\r\n" is one separator; a lone "\r" or "\n" is one too.
        start = end + ((end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ? 2 : 1);
        constexpr std::string_view prefix = "Version:";
        // The number must follow the colon directly, because parse_version skips no blank:
        // "Version: 2.1" parses as 0.0.
        if (!line.starts_with(prefix)) continue;
        const version_number_t v = parse_version(qel::string_t(line.substr(prefix.size())).c_str());
        // Example: with the body "Version:2.2b7\nVersion:2.1.2\n", the first line sets
        // latest_version to 2.2b7, which is a beta, so the loop goes on. The second line is a
        // release: it sets latest_release to 2.1.2 and stops. With no Version line, both stay
        // version_zero and the check still ends as done.
        if (info.latest_version == version_zero) info.latest_version = v;
        if (version_kind(v) == version_kind_release) {
            info.latest_release = v;
            break;
        }
    }
    state_.store(state_done, std::memory_order_release);
}

qel::string_t version_report(version_number_t running, const update_info_t& info) {
    qel::string_t out;
    // A failed check prints only its message, never version lines.
    if (!info.message.empty()) {
        out.appendf("%s\n", info.message.c_str());
        return out;
    }
    // Comparisons are plain integer ones on the packed value, so 2.2b7 sorts below 2.2. Example: a
    // release build 2.1, with latest_release 2.1.2 and latest_version 2.2b7, prints both the
    // new-stable line and the testing line.
    if (version_kind(running) == version_kind_release) {
        if (running < info.latest_release)
            out.appendf("A new stable release is available: %s. Download from %s\n",
                        format_version(info.latest_release).c_str(), stable_download_page);
        else
            out += "You are running the latest stable version.\n";
        if (running < info.latest_version)
            out.appendf("\nBRANOX is also testing version %s, which you can download at %s.\n",
                        format_version(info.latest_version).c_str(), test_download_page);
    } else {
        // A test build compares itself with latest_version and always names the stable release as
        // well.
        if (running < info.latest_version)
            out.appendf("A new test release is available: %s. Download from %s\n",
                        format_version(info.latest_version).c_str(), test_download_page);
        else
            out += "You are running the latest test version.\n";
        out.appendf("\nThe most recent stable release is %s.\n", format_version(info.latest_release).c_str());
    }
    return out;
}
