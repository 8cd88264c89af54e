/*
 * Prepares requests, taking the host and path from a URL and building the fixed header lines, and
 * tracks the worker threads that carry them out. start launches a task, then under the mutex drops
 * finished futures and records the new one. wait_all takes the whole list and waits on it, and
 * held reports the list's size.
 */
#include "host/web_requests.h"

#include <chrono>
#include <utility>

namespace host {

void split_url(const qel::string_t& url, qel::string_t& host_name, qel::string_t& path) {
    host_name.clear();
    path.clear();
    const std::string_view text(url.c_str(), url.size());
    const size_t scheme = text.find("://");
    // The scheme is optional: without "://" the host is searched for from the start of the text.
    const std::string_view rest = scheme == std::string_view::npos ? text : text.substr(scheme + 3);
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return;
    host_name = qel::string_t(rest.substr(0, slash));
    path = qel::string_t(rest.substr(slash + 1));
}

std::vector<qel::string_t> request_headers(const qel::string_t& host_name, std::span<const uint8_t> body) {
    std::vector<qel::string_t> headers;
    headers.push_back("Host: " + host_name + "\r\n");
    headers.push_back("User-Agent: BRANOX\r\n");
    headers.push_back("Accept: text/*\r\n");
    headers.push_back("Accept-Language: en-us,en\r\n");
    headers.push_back("Accept-Charset: ISO-8859-1,utf-8\r\n");
    headers.push_back("Keep-Alive: 300\r\n");
    headers.push_back("Connection: keep-alive\r\n");
    if (!body.empty() && body[0] == '{') headers.push_back("Content-Type: application/json\r\n");
    return headers;
}

std::shared_future<void> web_requests_t::start(std::function<void()> task) {
    // Launched before the lock is taken. The list keeps its own copy of the shared state, so the
    // caller dropping its future does not wait for the task.
    std::shared_future<void> future = std::async(std::launch::async, std::move(task)).share();
    std::lock_guard lock(mutex);
    // A finished request's future holds nothing worth keeping.
    std::erase_if(futures, [](const std::shared_future<void>& f) {
        return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    futures.push_back(future);
    return future;
}

void web_requests_t::wait_all() {
    std::vector<std::shared_future<void>> taken;
    {
        std::lock_guard lock(mutex);
        // Requests started after the swap go into the fresh list and are not waited for by this
        // call.
        taken.swap(futures);
    }
    // Outside the lock: a completion may start another request.
    for (std::shared_future<void>& f : taken) f.wait();
}

size_t web_requests_t::held() {
    std::lock_guard lock(mutex);
    return futures.size();
}

} // namespace host
