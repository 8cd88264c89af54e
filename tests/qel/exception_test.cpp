/*
 * Checks the library's formatted exception types. A printf-style constructor turns a format and
 * its arguments into the text that what() returns and that the message member holds. File and
 * buffer errors can be caught through the string_exception_t base and through std::exception.
 * Copies, assignment and catching by value keep the text. module_error_t shows how another module
 * derives its own error by inheriting the base constructors.
 */
#include "qel/exception.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

// How another module declares its own kind of failure.
class module_error_t : public qel::string_exception_t {
public:
    using string_exception_t::string_exception_t;
};

// The same error is thrown three times and caught at three levels of the hierarchy. Each handler
// must see the identical formatted text, and the second one also shows that message holds it
// alongside what().
TEST(Exception, FileErrorReachesEveryHandler) {
    try {
        throw qel::file_error_t("Error reading %d bytes from file", 512);
    } catch (const qel::file_error_t& e) {
        EXPECT_STREQ(e.what(), "Error reading 512 bytes from file");
    }
    try {
        throw qel::file_error_t("Error reading %d bytes from file", 512);
    } catch (const qel::string_exception_t& e) {
        EXPECT_STREQ(e.what(), "Error reading 512 bytes from file");
        EXPECT_EQ(e.message, "Error reading 512 bytes from file");
    }
    try {
        throw qel::file_error_t("Error reading %d bytes from file", 512);
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Error reading 512 bytes from file");
    }
}

TEST(Exception, SafeBufferMessage) {
    qel::safe_buffer_error_t e("Out of bounds reading size %d from offset %d/%d", 4, 10, 12);
    EXPECT_STREQ(e.what(), "Out of bounds reading size 4 from offset 10/12");
    // A non-null dynamic_cast proves safe_buffer_error_t derives from string_exception_t, so a
    // handler for the base also catches buffer errors.
    EXPECT_NE(dynamic_cast<const qel::string_exception_t*>(&e), nullptr);
}

TEST(Exception, MessagesFromTheLibrary) {
    struct case_t {
        std::string message, expected;
    };
    // Each message is built during initialisation and only compared in the loop. The %I64d and
    // %lld cases need 64-bit arguments: -(2^33) = -8589934592 and 5000000000 would not fit in 32
    // bits. The module_error_t case prints 0xABCD through %X as ABCD.
    const case_t cases[] = {
        {qel::file_error_t("Unknown access mode").message, "Unknown access mode"},
        {qel::file_error_t("Error setting file position to %I64d", int64_t(-1) << 33).message,
         "Error setting file position to -8589934592"},
        {qel::file_error_t("Unable to map such a large file chunk (%lld bytes)", 5000000000ll).message,
         "Unable to map such a large file chunk (5000000000 bytes)"},
        {qel::safe_buffer_error_t("Out of bounds (%d is past %d)", 13, 12).message,
         "Out of bounds (13 is past 12)"},
        {qel::safe_buffer_error_t("Out of bounds advancing %d bits", 7).message,
         "Out of bounds advancing 7 bits"},
        {module_error_t("%X-%u", 0xABCDu, 3u).message, "ABCD-3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.message, c.expected);
}

TEST(Exception, ArgumentsAreWidenedAndStringsPassed) {
    const qel::string_t path = "C:\\GAME\\DATA.DAT";
    const std::string name = "data";
    const uint8_t byte = 0xF0;
    const int8_t negative = -3;
    const uint16_t word = 0xBEEF;
    const bool flag = true;
    const float half = 0.5f;
    // %s accepts both qel::string_t and std::string. The expected text shows 0xF0 printed as 240
    // (not negative), -3 keeping its sign, true as 1, and 0.5f as 0.5 under %.1f.
    qel::string_exception_t e("%s %s %d %d %X %d %.1f %c", path, name, byte, negative, word, flag, half, 'q');
    EXPECT_STREQ(e.what(), "C:\\GAME\\DATA.DAT data 240 -3 BEEF 1 0.5 q");
}

TEST(Exception, LongMessageArrivesComplete) {
    // The path is 400 + 17 = 417 characters, so a message cut to a small fixed buffer would fail
    // the comparison.
    std::string path = "/games/" + std::string(400, 'p') + "/setup.exe";
    qel::file_error_t e("File '%s' not found", path);
    EXPECT_EQ(std::string(e.what()), "File '" + path + "' not found");
}

TEST(Exception, ReadyMessageIsNotFormatted) {
    // Given only a string_t and no arguments, the text is stored as it is, so "%" and "%s" stay
    // literal. The second case checks an empty message.
    qel::string_exception_t e(qel::string_t("100% done %s"));
    EXPECT_STREQ(e.what(), "100% done %s");
    qel::string_exception_t empty("");
    EXPECT_STREQ(empty.what(), "");
}

TEST(Exception, CopyOutlivesTheOriginal) {
    // original is destroyed before copy is read, so copy's what() must not depend on original's
    // storage.
    auto original = std::make_unique<qel::file_error_t>("File '%s' not found", std::string(300, 'x').c_str());
    qel::file_error_t copy(*original);
    std::string expected = original->what();
    original.reset();
    EXPECT_EQ(std::string(copy.what()), expected);

    qel::string_exception_t assigned("a");
    {
        qel::string_exception_t source("b%d", 2);
        // source goes out of scope right after the assignment, so assigned must hold its own copy
        // of "b2".
        assigned = source;
    }
    EXPECT_STREQ(assigned.what(), "b2");
}

TEST(Exception, ThrownCopyCaughtByValueSlicesToTheRootWithMessage) {
    try {
        throw module_error_t("module failed: %s", "reason");
    } catch (qel::string_exception_t e) {
        EXPECT_STREQ(e.what(), "module failed: reason");
    }
}

} // namespace
