// The update check: one question per process for the newest published
// version, asked in the background, answered through an atomic state.
//
// The question goes through a version_transport_t. This program has no
// update server, so the transport it ships with sends nothing and answers
// every request with a failure; the check runs only when the settings name
// an address ("updateurl" in "global"), and is off otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "catalog/version.h"
#include "qel/string.h"

struct update_info_t {
    qel::string_t message; // why the check failed; empty otherwise
    version_number_t latest_release = version_zero;
    version_number_t latest_version = version_zero;
};

// How a version text is fetched. `request` may answer at once on the calling
// thread or later on another one; it calls `completion` exactly once with an
// HTTP-style status (300 or more: failure) and the reply's bytes.
class version_transport_t {
public:
    using completion_t = std::function<void(uint32_t status, std::span<const uint8_t> body)>;
    virtual ~version_transport_t() = default;
    virtual void request(const qel::string_t& url, completion_t completion) = 0;
};

// Sends nothing anywhere: every request fails at once with
// offline_transport_t::status.
class offline_transport_t final : public version_transport_t {
public:
    // "Service unavailable".
    static constexpr uint32_t status = 503;
    void request(const qel::string_t& url, completion_t completion) override;
};

class update_check_t {
public:
    // States; the value only moves forward.
    static constexpr uint8_t state_idle = 0;
    static constexpr uint8_t state_running = 1;
    static constexpr uint8_t state_failed = 2;
    static constexpr uint8_t state_done = 3;

    // The message of a check that is off because no address is set.
    static constexpr const char* off_message = "The update check is off (no \"updateurl\" setting).";

    explicit update_check_t(std::unique_ptr<version_transport_t> transport);

    // Starts the check on the first call (an empty url turns it off: it fails
    // at once with off_message). Null while the check runs, then the result,
    // which no longer changes.
    const update_info_t* check(const qel::string_t& url);
    // The completion of the request: reads the reply into the result and
    // publishes it.
    void on_version_reply(uint32_t status, std::span<const uint8_t> body);

    uint8_t state() const { return state_.load(std::memory_order_acquire); }

private:
    std::unique_ptr<version_transport_t> transport;
    std::atomic<uint8_t> state_{state_idle};
    // Written only before the final state is stored; read only after it.
    update_info_t info;
};

// What "-version" prints after its banner for the running version and a
// finished check's result.
qel::string_t version_report(version_number_t running, const update_info_t& info);
