// Version numbers, the reading of the version reply and what "-version"
// reports. Expected values are written out by hand from the bit layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "catalog/update_check.h"

namespace {

// Builds the layout the table spells out by hand: major, minor and patch in the top three bytes,
// then the kind letter's byte, then the build in the low 32 bits. For example, v(2, 2, 0, 'b', 4)
// is 0x0202006200000004, and a release uses 'r'.
constexpr version_number_t v(uint64_t major, uint64_t minor, uint64_t patch, char kind, uint32_t build) {
    return major << 56 | minor << 48 | patch << 40 | uint64_t(uint8_t(kind)) << 32 | build;
}

TEST(Version, ParseAndFormat) {
    struct version_case_t {
        const char* text;
        version_number_t value;
        const char* formatted;
    };
    const version_case_t cases[] = {
        {"2.1.2", 0x0201027200000000ull, "2.1.2"},
        {"2.1", 0x0201007200000000ull, "2.1"},
        {"3", 0x0300007200000000ull, "3.0"},
        {"2.2b7", 0x0202006200000007ull, "2.2b7"},
        {"1.0.5a12", 0x0100056100000000ull + 12, "1.0.5a12"},
        {"2.1.2x", 0x0201027200000000ull, "2.1.2"},  // another letter: a release
        {" 2.1", 0x0000007200000000ull, "0.0"},       // no blank is skipped
        {"257.1", 0x0101007200000000ull, "1.1"},     // 8 bits each
        {"", 0x0000007200000000ull, "0.0"},
    };
    // Each case parses to the packed value, and formatting that value gives the text shown. For
    // "257.1", 257 keeps only its low byte, 1, so the major byte is 0x01.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_version(c.text), c.value);
        EXPECT_EQ(format_version(c.value), c.formatted);
    }
    // A release orders after the test builds of the same number.
    EXPECT_LT(parse_version("2.2a9"), parse_version("2.2b1"));
    // The kind byte sits above the build bits and 'b' is below 'r', so any test build orders
    // before the release with the same number, whatever its build.
    EXPECT_LT(parse_version("2.2b99"), parse_version("2.2"));
    // Minor and patch sit above the kind byte, so 2.1.2 release still orders before 2.2a1.
    EXPECT_LT(parse_version("2.1.2"), parse_version("2.2a1"));
}

// Answers with a fixed reply, at once.
class canned_transport_t final : public version_transport_t {
public:
    // `calls` points to the caller's counter, so the count survives the transport, which the check
    // owns and destroys.
    canned_transport_t(uint32_t status, std::string body, int* calls) : status(status), body(std::move(body)), calls(calls) {}
    void request(const qel::string_t& url, completion_t completion) override {
        ++*calls;
        last_url = url;
        // The completion runs inside request itself, so the result already exists when check()
        // returns.
        completion(status, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
    }
    uint32_t status;
    std::string body;
    int* calls;
    qel::string_t last_url;
};

// Runs one check against a canned reply and expects exactly one request and the given state. When
// a result comes back, it checks that the same pointer is returned again.
update_info_t run_check(uint32_t status, const std::string& body, uint8_t expected_state) {
    int calls = 0;
    update_check_t check(std::make_unique<canned_transport_t>(status, body, &calls));
    const update_info_t* info = check.check("http://updates.invalid/branox/version.txt");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(check.state(), expected_state);
    // With no result, a default update_info_t is returned, so callers read an empty message.
    if (info == nullptr) return {};
    // Asked again, the check reports the same result and asks nobody.
    EXPECT_EQ(check.check("http://updates.invalid/branox/version.txt"), info);
    EXPECT_EQ(calls, 1);
    return *info;
}

TEST(UpdateCheck, FailuresCarryTheirMessage) {
    EXPECT_EQ(run_check(404, "Version: 9.9", update_check_t::state_failed).message,
              "Error 404 fetching version information.");
    EXPECT_EQ(run_check(300, "", update_check_t::state_failed).message, "Error 300 fetching version information.");
    // A 200 status with an empty body still fails, with a message of its own.
    EXPECT_EQ(run_check(200, "", update_check_t::state_failed).message, "Error: got empty response from server.");
}

TEST(UpdateCheck, ReadsTheFirstVersionAndTheFirstRelease) {
    // The lines end in \r\n, \n and \r. The first Version line, 2.3b4, is the latest version, and
    // the first release after it, 2.2.1, is the latest release. The lowercase line and the later
    // 3.0 do not replace it.
    const auto info = run_check(200, "hello\r\nVersion:2.3b4\nversion:9.9\rVersion:2.2.1\r\nVersion:3.0\n",
                                update_check_t::state_done);
    EXPECT_EQ(info.message, "");
    EXPECT_EQ(info.latest_version, v(2, 3, 0, 'b', 4));
    EXPECT_EQ(info.latest_release, v(2, 2, 1, 'r', 0));

    // No version line: done, nothing newer.
    const auto none = run_check(200, "nothing here", update_check_t::state_done);
    EXPECT_EQ(none.latest_version, version_zero);
    EXPECT_EQ(none.latest_release, version_zero);
    // A blank after the colon reads as 0.0.0 release.
    EXPECT_EQ(run_check(200, "Version: 2.5", update_check_t::state_done).latest_release, version_zero);
}

TEST(UpdateCheck, OffWithoutAnAddressAndTheOfflineTransportFails) {
    int calls = 0;
    update_check_t off(std::make_unique<canned_transport_t>(200, "Version:9.0", &calls));
    // An empty address gives the off message without asking the transport at all.
    const update_info_t* info = off.check("");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(info->message, update_check_t::off_message);

    // The offline transport answers with status 503, which takes the same failure path as the 404
    // above.
    update_check_t offline(std::make_unique<offline_transport_t>());
    info = offline.check("http://updates.invalid/branox/version.txt");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->message, "Error 503 fetching version information.");
}

TEST(UpdateCheck, ReportForEachOutcome) {
    // The running versions are release 2.1.2 and test build 2.2b3.
    const version_number_t release = v(2, 1, 2, 'r', 0), test = v(2, 2, 0, 'b', 3);
    update_info_t same{"", release, release};
    EXPECT_EQ(version_report(release, same), "You are running the latest stable version.\n");

    // A newer stable release and a newer test build are both reported, each with its own download
    // address.
    update_info_t newer{"", v(2, 1, 3, 'r', 0), v(2, 2, 0, 'a', 1)};
    EXPECT_EQ(version_report(release, newer),
              "A new stable release is available: 2.1.3. Download from https://branox.invalid/download\n"
              "\nBRANOX is also testing version 2.2a1, which you can download at "
              "https://branox.invalid/download/test.\n");

    // The latest test build, 2.2b1, is older than the running 2.2b3, so 2.2b3 counts as the latest
    // test version.
    update_info_t older_test{"", release, v(2, 2, 0, 'b', 1)};
    EXPECT_EQ(version_report(test, older_test),
              "You are running the latest test version.\n\nThe most recent stable release is 2.1.2.\n");
    update_info_t newer_test{"", release, v(2, 2, 0, 'b', 4)};
    EXPECT_EQ(version_report(test, newer_test),
              "A new test release is available: 2.2b4. Download from https://branox.invalid/download/test\n"
              "\nThe most recent stable release is 2.1.2.\n");

    // A non-empty message replaces the whole report and is printed followed by a newline.
    update_info_t failed{"Error 503 fetching version information.", version_zero, version_zero};
    EXPECT_EQ(version_report(release, failed), "Error 503 fetching version information.\n");
}

} // namespace
