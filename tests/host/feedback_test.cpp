// Feedback reports, the telemetry id and the web requests that carry them,
// through a transport that records what it is given instead of sending it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "host/feedback.h"
#include "host/sdl_host.h"
#include "host/web_requests.h"
#include "qel/settings.h"
#include "sdl_env.h"

namespace {

// The reserved .invalid domain; requests only reach the recording transport.
constexpr const char* feedback_address = "https://reports.example.invalid/branox/feedback.php";

// Plain string copies, so requests can be compared after the host that made them is gone.
struct recorded_request_t {
    std::string url;
    std::vector<std::string> headers;
    std::string body;
};

// Answers every request with `status` (and `reply` as its body) and keeps a
// copy of what it was asked.
class recording_transport_t final : public host::web_transport_t {
public:
    // The fixture and the transport share this state. The fixture still reads it after resetting
    // the host, which owns the transport. The mutex guards requests against sends from other
    // threads while the test reads.
    struct shared_t {
        std::mutex mutex;
        std::vector<recorded_request_t> requests;
        uint32_t status = 200;
        std::vector<uint8_t> reply;
    };
    explicit recording_transport_t(std::shared_ptr<shared_t> shared) : shared(std::move(shared)) {}
    // Records the request under the lock, then answers with the current status and a copy of reply
    // at its full length. Cutting long bodies is left to the host.
    host::http_result_t send(const qel::string_t& url, const std::vector<qel::string_t>& headers,
                             std::span<const uint8_t> body) override {
        std::lock_guard lock(shared->mutex);
        recorded_request_t r;
        r.url = url;
        for (const qel::string_t& h : headers) r.headers.push_back(h);
        r.body.assign(body.begin(), body.end());
        shared->requests.push_back(std::move(r));
        return {shared->status, shared->reply};
    }

private:
    std::shared_ptr<shared_t> shared;
};

// Members come in a fixed order, with descvar only when a game is set and msg last. The text ends
// at the closing brace with no newline. A newline in the message is written as the escape \n.
TEST(FeedbackJson, MembersInOrderEndingWithTheBrace) {
    struct case_t {
        const char* game;
        const char* message;
        const char* expected;
    };
    const case_t cases[] = {
        {"", "Version change:  -> 0.1",
         "{\n  \"uid\": \"0\",\n  \"platform\": \"Linux\",\n  \"architecture\": \"x64\",\n  \"appver\": \"0.1\",\n"
         "  \"appdate\": \"Dec 14 2026\",\n  \"sdlver\": \"2.30.1\",\n  \"msg\": \"Version change:  -> 0.1\"\n}"},
        {"sample/dos-cd", "Unimplemented\nINT 2Fh",
         "{\n  \"uid\": \"0\",\n  \"platform\": \"Linux\",\n  \"architecture\": \"x64\",\n  \"appver\": \"0.1\",\n"
         "  \"appdate\": \"Dec 14 2026\",\n  \"sdlver\": \"2.30.1\",\n  \"descvar\": \"sample/dos-cd\",\n"
         "  \"msg\": \"Unimplemented\\nINT 2Fh\"\n}"},
    };
    for (const case_t& c : cases) {
        host::feedback_sender_t sender;
        sender.sdl_version = "2.30.1";
        sender.game_id = c.game;
        EXPECT_EQ(std::string(host::feedback_json(sender, c.message)), c.expected) << c.game;
    }
    host::feedback_sender_t sender;
    // The uid is printed as unsigned decimal, so 4000000000 is not shown as negative.
    sender.telemetry_id = 4000000000u; // above the signed range, still decimal
    sender.sdl_version = "2.0.0";
    EXPECT_TRUE(std::string(host::feedback_json(sender, "x")).starts_with("{\n  \"uid\": \"4000000000\",\n"));
}

// The host runs from after "://" to the next slash, and the path is everything after that slash. A
// URL with no slash after the host gives both empty. Only the first "://" counts. Both outputs are
// overwritten, which is why they start as "stale".
TEST(WebRequests, UrlsSplitIntoHostAndPath) {
    struct case_t {
        const char* url;
        const char* host;
        const char* path;
    };
    const case_t cases[] = {
        {"https://example.invalid/branox/feedback.php", "example.invalid", "branox/feedback.php"},
        {"https://example.invalid/", "example.invalid", ""},
        {"https://example.invalid", "", ""},
        {"http://a.b/c?d=https://e/f", "a.b", "c?d=https://e/f"},
    };
    for (const case_t& c : cases) {
        qel::string_t h = "stale", p = "stale";
        host::split_url(c.url, h, p);
        EXPECT_EQ(std::string(h), c.host) << c.url;
        EXPECT_EQ(std::string(p), c.path) << c.url;
    }
}

// Seven fixed headers in order, with Host taken from the argument. Content-Type is added only when
// the body's first byte is '{': " {}" is not JSON by this rule and a lone "{" is.
TEST(WebRequests, HeadersNameTheHostAndJsonBodiesOnly) {
    const std::vector<std::string> common = {
        "Host: example.invalid\r\n",        "User-Agent: BRANOX\r\n", "Accept: text/*\r\n",
        "Accept-Language: en-us,en\r\n",    "Accept-Charset: ISO-8859-1,utf-8\r\n",
        "Keep-Alive: 300\r\n",              "Connection: keep-alive\r\n",
    };
    struct case_t {
        std::string body;
        bool json;
    };
    const case_t cases[] = {{"", false}, {"{\"a\":1}", true}, {"[1,2]", false}, {" {}", false}, {"{", true}};
    for (const case_t& c : cases) {
        const std::vector<uint8_t> body(c.body.begin(), c.body.end());
        const std::vector<qel::string_t> got = host::request_headers("example.invalid", body);
        std::vector<std::string> expected = common;
        if (c.json) expected.push_back("Content-Type: application/json\r\n");
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), expected) << c.body;
    }
}

// start returns a shared_future for the task. Starting a new task drops those already finished;
// held counts the rest, and wait_all waits for them and empties the list.
TEST(WebRequests, FinishedRequestsLeaveTheListAndTheRestAreWaitedFor) {
    host::web_requests_t requests;
    std::shared_future<void> first = requests.start([] {});
    first.wait();
    // The first is finished: starting another drops it.
    std::promise<void> gate;
    // The gate keeps the three tasks from finishing until they have been counted.
    std::shared_future<void> open = gate.get_future().share();
    std::atomic<int> ran{0};
    for (int i = 0; i < 3; ++i)
        requests.start([open, &ran] {
            open.wait();
            ran.fetch_add(1);
        });
    // Three, not four: the finished first task was dropped by the next start.
    EXPECT_EQ(requests.held(), 3u);
    gate.set_value();
    requests.wait_all();
    EXPECT_EQ(ran.load(), 3);
    EXPECT_EQ(requests.held(), 0u);
}

TEST(Telemetry, IdsComeFromTheSettingsOrTheClocks) {
    struct case_t {
        const char* notelemetry; // null: unset
        const char* uid;         // null: unset
        uint32_t expected;
        const char* stored_after; // "uid" afterwards; null: unset
    };
    // Clocks 0x1_0000_0F0F seconds and 0xFF ticks: 0x0F0F ^ 0xFF = 0x0FF0 = 4080.
    const case_t cases[] = {
        {"true", "77", 0, "77"},           // off: the stored id is ignored, not removed
        {"true", nullptr, 0, nullptr},     // off: no id is made
        {"false", "77", 77, "77"},         // a stored id is kept
        {nullptr, "4000000000", 4000000000u, "4000000000"},
        {nullptr, nullptr, 4080, "4080"},  // a new one, stored
        {nullptr, "0", 4080, "4080"},      // 0 is no id
        {nullptr, "12ab", 4080, "4080"},   // nor is text
    };
    // Each case starts from empty settings. The values are written through a section that is gone
    // before the one the call reads through.
    for (const case_t& c : cases) {
        qel::settings_t settings;
        {
            qel::settings_section_t global(settings);
            if (c.notelemetry) global.set_string("notelemetry", c.notelemetry);
            if (c.uid) global.set_string("uid", c.uid);
        }
        qel::settings_section_t global(settings);
        EXPECT_EQ(host::derive_telemetry_id(global, 0x100000F0Full, 0xFF), c.expected);
        const char* stored = global.get_string("uid", nullptr);
        if (c.stored_after) {
            ASSERT_NE(stored, nullptr);
            EXPECT_STREQ(stored, c.stored_after);
        } else {
            EXPECT_EQ(stored, nullptr);
        }
        // Asked again with other clocks, the id does not change.
        EXPECT_EQ(host::derive_telemetry_id(global, 12345, 678), c.expected);
    }
}

class FeedbackHostTest : public testing::Test {
protected:
    // Each test gets SDL video and events and a new user directory under BRANOX_TEST_TMP, or the
    // system temp directory when that is unset or empty. mkdtemp fills in the XXXXXX.
    void SetUp() override {
        host_test::init_sdl(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        const char* scratch = std::getenv("BRANOX_TEST_TMP");
        std::filesystem::path base =
            scratch != nullptr && *scratch != 0 ? scratch : std::filesystem::temp_directory_path();
        std::filesystem::create_directories(base);
        std::string pattern = (base / "feedback-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        user = pattern;
        shared = std::make_shared<recording_transport_t::shared_t>();
    }
    // The host is destroyed before SDL_Quit. The user directory is removed, with errors ignored.
    void TearDown() override {
        host.reset();
        SDL_Quit();
        std::error_code ignored;
        std::filesystem::remove_all(user, ignored);
    }
    // The transport shares this fixture's state. Waiting after construction lets any post the host
    // starts on its own, such as a version change, reach the transport before the test reads it.
    void make_host(const char* url = feedback_address) {
        os_interface_sdl_base_t::web_access_t web;
        web.transport = std::make_unique<recording_transport_t>(shared);
        web.feedback_url = url;
        host = std::make_unique<os_interface_sdl_base_t>("/opt/branox", user.c_str(), nullptr, &settings,
                                                         std::move(web));
        host->wait_for_web_requests();
    }
    // set and get use a short-lived section each time. get gives "(unset)" for a missing key so it
    // compares as a string.
    void set(const char* key, const char* value) { qel::settings_section_t(settings).set_string(key, value); }
    std::string get(const char* key) {
        const char* v = qel::settings_section_t(settings).get_string(key, nullptr);
        return v ? v : "(unset)";
    }
    // The copy is taken under the lock, so the test reads it without racing a send.
    std::vector<recorded_request_t> requests() {
        std::lock_guard lock(shared->mutex);
        return shared->requests;
    }

    std::filesystem::path user;
    qel::settings_t settings;
    std::shared_ptr<recording_transport_t::shared_t> shared;
    std::unique_ptr<os_interface_sdl_base_t> host;
};

// The current version is 0.1. A differing or missing lastversion is posted as "Version change:
// <last> -> 0.1", with an empty last leaving two spaces. lastversion is stored only when the post
// is answered with a success status.
TEST_F(FeedbackHostTest, AVersionChangeIsReportedAndStoredOnceDelivered) {
    struct case_t {
        const char* last; // null: unset
        uint32_t status;
        size_t posts;
        const char* stored;
    };
    const case_t cases[] = {
        {nullptr, 200, 1, "0.1"},
        {"0.0.9", 200, 1, "0.1"},
        {"0.0.9", 503, 1, "0.0.9"}, // not delivered: asked again at the next start
        {"0.1", 200, 0, "0.1"},
    };
    for (const case_t& c : cases) {
        // Parsing "{}" (2 bytes) clears the settings between cases.
        settings.parse("{}", 2);
        set("uid", "31337");
        if (c.last) set("lastversion", c.last);
        shared->requests.clear();
        shared->status = c.status;
        make_host();
        const std::vector<recorded_request_t> got = requests();
        ASSERT_EQ(got.size(), c.posts) << (c.last ? c.last : "unset");
        if (c.posts) {
            EXPECT_EQ(got[0].url, feedback_address);
            const std::string expected_msg =
                std::string("\"msg\": \"Version change: ") + (c.last ? c.last : "") + " -> 0.1\"\n}";
            EXPECT_TRUE(got[0].body.ends_with(expected_msg)) << got[0].body;
            EXPECT_TRUE(got[0].body.starts_with("{\n  \"uid\": \"31337\",\n")) << got[0].body;
        }
        EXPECT_EQ(get("lastversion"), c.stored);
        // The check runs when a host is constructed, so each case needs a fresh one.
        host.reset();
    }
}

// Status 200 and 299 count as delivered; 300 and 408 do not. The promise blocks until the host's
// callback reports the outcome.
TEST_F(FeedbackHostTest, ReportsCarryTheGameAndHearWhetherTheyWereDelivered) {
    set("uid", "5");
    set("lastversion", "0.1");
    make_host();
    // The id comes from the stored uid "5".
    EXPECT_EQ(host->telemetry_id(), 5u);
    host->set_feedback_game("sample/dos-cd");
    struct case_t {
        uint32_t status;
        bool delivered;
    };
    for (const case_t c : {case_t{200, true}, case_t{299, true}, case_t{300, false}, case_t{408, false}}) {
        shared->requests.clear();
        shared->status = c.status;
        std::promise<bool> heard;
        host->post_feedback("Unimplemented", [&](bool ok) { heard.set_value(ok); });
        EXPECT_EQ(heard.get_future().get(), c.delivered) << c.status;
        host->wait_for_web_requests();
        const std::vector<recorded_request_t> got = requests();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_NE(got[0].body.find("\n  \"descvar\": \"sample/dos-cd\",\n  \"msg\": \"Unimplemented\"\n}"),
                  std::string::npos);
        // The JSON body brings Content-Type last, and Host names the feedback URL's host.
        EXPECT_EQ(got[0].headers.back(), "Content-Type: application/json\r\n");
        EXPECT_EQ(got[0].headers.front(), "Host: reports.example.invalid\r\n");
    }
}

// With telemetry off or an empty URL, post_feedback calls back false before returning and sends
// nothing. No lastversion is stored either, although it was unset.
TEST_F(FeedbackHostTest, NothingIsPostedWithTelemetryOffOrWithoutAnAddress) {
    struct case_t {
        bool off;
        const char* url;
    };
    for (const case_t c : {case_t{true, feedback_address}, case_t{false, ""}}) {
        settings.parse("{}", 2);
        set("uid", "5");
        if (c.off) set("notelemetry", "true");
        shared->requests.clear();
        make_host(c.url);
        bool delivered = true;
        host->post_feedback("report", [&](bool ok) { delivered = ok; });
        // Answered at once, on this thread.
        EXPECT_FALSE(delivered);
        host->wait_for_web_requests();
        EXPECT_TRUE(requests().empty());
        EXPECT_EQ(get("lastversion"), "(unset)");
        host.reset();
    }
}

// A reply of 1048577 + 4096 bytes is cut to exactly 1048576. Shorter replies, including an empty
// one, are kept whole.
TEST_F(FeedbackHostTest, ResponseBodiesStopAtOneMebibyte) {
    set("uid", "5");
    set("lastversion", "0.1");
    make_host();
    struct case_t {
        size_t sent;
        size_t kept;
    };
    for (const case_t c : {case_t{0, 0}, case_t{4096, 4096}, case_t{1048576, 1048576}, case_t{1048577 + 4096, 1048576}}) {
        shared->reply.assign(c.sent, 'v');
        os_interface_sdl_base_t::http_result_t result;
        host->http_request(result, "https://example.invalid/version.txt", {});
        EXPECT_EQ(result.status, 200u);
        EXPECT_EQ(result.body.size(), c.kept) << c.sent;
    }
    // A GET: no body and no Content-Type.
    EXPECT_EQ(requests().back().headers.size(), 7u);
    EXPECT_TRUE(requests().back().body.empty());
}

} // namespace

namespace {

// The posted message carries "(No backtrace available.)" after its first line. Standard error ends
// with "Done" followed by spaces.
TEST_F(FeedbackHostTest, AnUnexpectedExceptionIsReportedWithTheBacktrace) {
    set("uid", "5");
    set("lastversion", "0.1");
    make_host();
    testing::internal::CaptureStderr();
    host->report_unexpected_exception();
    const std::string said = testing::internal::GetCapturedStderr();
    const std::vector<recorded_request_t> got = requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].body.find("\"msg\": \"Unexpected exception caught\\n(No backtrace available.)\"\n}"),
              std::string::npos)
        << got[0].body;
    EXPECT_TRUE(said.ends_with("Done                 \n")) << said;

    // Nothing posted (telemetry off): nothing waited for, nothing said.
    host.reset();
    set("notelemetry", "true");
    // With telemetry off the report is not posted, and nothing is written to standard error.
    make_host();
    testing::internal::CaptureStderr();
    host->report_unexpected_exception();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
