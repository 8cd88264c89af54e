// Web requests of the host: the feedback reports and anything else the
// program asks of a web server, each carried out on a worker thread of its
// own.
//
// Nothing here opens a connection. A request goes through a web_transport_t;
// the program's own transport sends nothing and answers every request with
// status 408 and no body, and tests plug in one that records what it is
// given. The host keeps the futures of started requests until they finish,
// and waits for the unfinished ones when it is destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <span>
#include <vector>

#include "qel/string.h"

namespace host {

// The status of a request that got no answer (network down, no transport).
inline constexpr uint32_t http_status_no_answer = 408;
// A response body longer than this is cut here: nothing the program asks
// for is anywhere near as long.
inline constexpr size_t max_response_bytes = size_t(1) << 20;

struct http_result_t {
    uint32_t status = http_status_no_answer;
    std::vector<uint8_t> body;
};

// Carries one request out of the process. Called on the request's worker
// thread; may block. `headers` are whole header lines, each ending in
// "\r\n"; an empty body asks for a GET, any other a POST.
class web_transport_t {
public:
    virtual ~web_transport_t() = default;
    virtual http_result_t send(const qel::string_t& url, const std::vector<qel::string_t>& headers,
                               std::span<const uint8_t> body) = 0;
};

// Sends nothing anywhere: every request is answered with status 408 and no
// body, as a request with the network down would be.
class offline_web_transport_t final : public web_transport_t {
public:
    http_result_t send(const qel::string_t&, const std::vector<qel::string_t>&, std::span<const uint8_t>) override {
        return {};
    }
};

// The host name and object path of a URL: the text after the first "://",
// split at its first "/" (the path without that "/"). A URL with no "/"
// after its scheme gives both empty.
void split_url(const qel::string_t& url, qel::string_t& host_name, qel::string_t& path);

// The header lines of a request to `host_name`, in the order servers are
// sent them; "Content-Type: application/json" only for a body that begins
// with "{".
std::vector<qel::string_t> request_headers(const qel::string_t& host_name, std::span<const uint8_t> body);

// The started requests of one host. Finished requests leave the list when
// the next one starts, so a long session does not collect them.
class web_requests_t {
public:
    web_requests_t() = default;
    web_requests_t(const web_requests_t&) = delete;
    web_requests_t& operator=(const web_requests_t&) = delete;
    ~web_requests_t() { wait_all(); }

    // Runs `task` on a worker thread of its own; the result lets the caller
    // wait for this one request.
    std::shared_future<void> start(std::function<void()> task);
    // Waits for every started request (their completions included).
    void wait_all();
    // Requests started and not yet dropped from the list (finished ones
    // leave it at the next start).
    size_t held();

private:
    std::mutex mutex;
    std::vector<std::shared_future<void>> futures;
};

} // namespace host
