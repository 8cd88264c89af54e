// The game manager's daily version check through a canned transport, the
// version numbers it compares, and the one-time re-verify prompt.
#include <chrono>

#include "catalog/version.h"
#include "frontend/ui/message_box.h"
#include "tests/frontend/manager_rig.h"

namespace {

using namespace manager_test;

// Answers every request at once with a fixed status and body, counting them.
class canned_transport_t final : public version_transport_t {
public:
    canned_transport_t(uint32_t status, std::string body, int* calls)
        : status(status), body(std::move(body)), calls(calls) {}
    // Ignores the address and calls the completion before returning, so a check ends inside
    // start_update_check and the next poll sees its result. The span points into `body`, so it is
    // only valid while this transport lives.
    void request(const qel::string_t&, completion_t completion) override {
        // The counter is owned by the fixture and reached through a pointer, so the count survives
        // after the transport is moved into an update_check_t; the fixture's counter must outlive
        // the transport.
        ++*calls;
        completion(status,
                   std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
    }
    uint32_t status;
    std::string body;
    int* calls;
};

// Today in UTC, from the standard library's calendar.
std::string utc_today() {
    // system_clock counts UTC, so flooring to whole days gives the UTC date whatever the local
    // time zone is.
    const auto days = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const std::chrono::year_month_day date{days};
    char text[16];
    // Zero-padded year-month-day, as in 2000-01-01, the same form the tests write into
    // "lastcheck". The 16-byte buffer holds the 10 characters and the terminator.
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(date.year()), unsigned(date.month()),
                  unsigned(date.day()));
    return text;
}

TEST(ManagerVersions, ParsedAndCompared) {
    // Each version must compare below the next one: a9 and b1 suffixes on 2.1.3 sort under plain
    // 2.1.3, and all three sort above 2.1.2.
    const char* ascending[] = {"2.1.2", "2.1.3a9", "2.1.3b1", "2.1.3"};
    for (size_t n = 1; n < std::size(ascending); ++n)
        EXPECT_LT(parse_version(ascending[n - 1]), parse_version(ascending[n])) << ascending[n];
    struct round_trip_t {
        const char* text;
        const char* formatted;
    } trips[] = {{"2.1", "2.1"}, {"2.0.5a12", "2.0.5a12"}, {"2.1.0", "2.1"}, {"2.2b3", "2.2b3"}, {"", "0.0"}};
    for (const round_trip_t& t : trips)
        EXPECT_EQ(format_version(parse_version(t.text)), t.formatted) << t.text;
}

class ManagerUpdate : public manager_rig_t {
protected:
    void SetUp() override {
        manager_rig_t::SetUp();
        // Stops before building the manager if the rig itself failed.
        if (HasFatalFailure()) return;
        manager = std::make_unique<frontend_t>(*line);
        // The prompt of a first start is the other test's.
        manager->reverify_pending = false;
        // The constructor's check goes through the command line's, which has
        // no "updateurl": it fails at once, and the first tick sees that.
        manager->poll_update_check();
    }
    void TearDown() override {
        manager.reset();
        manager_rig_t::TearDown();
    }
    // The check answered by `status` and `body`.
    void answer_with(uint32_t status, const std::string& body) {
        // Each call replaces the previous check and its transport. The lambda reads `check` only
        // when run, so it always uses the latest answer, while `calls` keeps counting across
        // answers within one test.
        check = std::make_unique<update_check_t>(std::make_unique<canned_transport_t>(status, body, &calls));
        manager->version_check = [this] { return check->check("http://updates.invalid/version.txt"); };
    }
    std::string global(const char* key) {
        const qel::settings_section_t section(line->settings);
        return section.get_string(key, "<none>");
    }
    std::string box_title() {
        ui_messagebox_t* box = host->top_message_box();
        // Gives an empty title when no box is open, so callers compare strings instead of
        // dereferencing null.
        return box != nullptr ? std::string(box->title.text.c_str()) : std::string();
    }

    std::unique_ptr<frontend_t> manager;
    std::unique_ptr<update_check_t> check;
    int calls = 0;
};

TEST_F(ManagerUpdate, OffWithoutAnAddressAndNothingSent) {
    // Only SetUp's tick has run, and it had no address, so nothing is pending, "lastcheck" was
    // never written and no box opened.
    EXPECT_TRUE(manager->pending_check_date.empty());
    EXPECT_EQ(global("lastcheck"), "<none>");
    EXPECT_EQ(host->message_box_count(), 0u);
}

TEST_F(ManagerUpdate, AlertsForANewerReleaseOnly) {
    // The replies reuse the running version so that a listed release equal to it must raise no
    // alert.
    const std::string running = program_version_t::text;
    struct alert_case_t {
        std::string reply;
        std::string alert; // empty: no box
    } cases[] = {
        {"Version:99.1b2\nVersion:99.0\n",
         "A new stable release is now available: 99.0\n(Current version is " + running + ")"},
        // A newer test build alone is not for a release.
        {"Version:99.1b2\nVersion:" + running + "\n", ""},
        {"Version:" + running + "\n", ""},
    };
    const std::string today = utc_today();
    for (const alert_case_t& c : cases) {
        SCOPED_TRACE(c.reply);
        // An old date before each case lets the once-a-day rule allow the request.
        line->settings.set_string("global", "lastcheck", "2000-01-01");
        answer_with(200, c.reply);
        manager->start_update_check();
        // start records today as pending. Only the poll consumes it and writes "lastcheck", so the
        // stored date changes after a finished check, not when it starts.
        EXPECT_EQ(manager->pending_check_date, today);
        manager->poll_update_check();
        EXPECT_TRUE(manager->pending_check_date.empty());
        EXPECT_EQ(global("lastcheck"), today);
        if (c.alert.empty()) {
            EXPECT_EQ(host->message_box_count(), 0u);
            continue;
        }
        // ASSERT ends this case here, since top_message_box would be null below if no box opened.
        ASSERT_EQ(box_title(), "NEW VERSION ALERT");
        EXPECT_EQ(host->top_message_box()->message.text, c.alert);
        // Closes the alert so the next case starts with no box open.
        host->finish_message_box(0);
    }
}

TEST_F(ManagerUpdate, NoSecondCheckTheSameDayAndFailuresRetryNextStart) {
    // With "lastcheck" already today, start must not send anything, which the zero call count
    // proves.
    line->settings.set_string("global", "lastcheck", utc_today().c_str());
    answer_with(200, "Version:99.0\n");
    manager->start_update_check();
    manager->poll_update_check();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(host->message_box_count(), 0u);

    // A failed request: no message, no date; the next start asks again.
    line->settings.set_string("global", "lastcheck", "2000-01-01");
    // A 404 with an empty body is the failing reply.
    answer_with(404, "");
    manager->start_update_check();
    manager->poll_update_check();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(global("lastcheck"), "2000-01-01");
    EXPECT_TRUE(manager->pending_check_date.empty());
    EXPECT_EQ(host->message_box_count(), 0u);
    // A failure leaves nothing pending, so a further tick sends no new request.
    manager->poll_update_check();
    EXPECT_EQ(calls, 1) << "not again at the next tick";
}

TEST_F(ManagerUpdate, ReverifyPromptSingularPluralAndOnce) {
    const std::string tail =
        " in the installation folder. Do you want to check them now to see if this new version of "
        "BRANOX recognizes them?\n\n(Tip: You can perform this check at any time by choosing "
        "\xE2\x80\x9CRe-Verify Games\xE2\x80\x9D from the BRANOX Options screen.)";
    struct prompt_case_t {
        std::vector<qel::string_t> folders;
        std::string text;
    } cases[] = {
        {{"a/b"}, "BRANOX found 1 unrecognized game" + tail},
        {{"a/b", "c/d"}, "BRANOX found 2 unrecognized games" + tail},
    };
    for (const prompt_case_t& c : cases) {
        SCOPED_TRACE(c.folders.size());
        // An old stored version makes start set reverify_pending again on each pass through the
        // loop.
        line->settings.set_string("global", "reverifyversion", "0.0");
        manager->start_update_check();
        EXPECT_TRUE(manager->reverify_pending);
        // The folders are filled between start and poll, and the prompt counts them: one gives
        // "game", two give "games".
        manager->unrecognized_folders = c.folders;
        manager->poll_update_check();
        ASSERT_EQ(box_title(), "RE-VERIFY UNRECOGNIZED GAMES?");
        EXPECT_EQ(host->top_message_box()->message.text, c.text);
        // A second tick of the same start must not open another prompt.
        manager->poll_update_check();
        EXPECT_EQ(host->message_box_count(), 1u) << "once per start";
        // Either answer stores the running version.
        host->finish_message_box(1);
        EXPECT_EQ(global("reverifyversion"), program_version_t::text);
        // With the stored version now equal to the running one, start no longer raises the flag.
        manager->start_update_check();
        EXPECT_FALSE(manager->reverify_pending);
    }
}

} // namespace
