/*
 * Tests the message helpers without SDL, with times passed in as ticks. message_lines_t keeps
 * three timed text lines, chosen by the sign of a line number. Box buttons get a marked first
 * letter and a hot key. message_box_queue_t hands boxes and their completions to the UI thread in
 * posting order. console_output_t writes and counts console text up to a cap, and trim_report
 * strips a report's ends.
 */
#include "host/console_output.h"
#include "host/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using host::message_lines_t;

// Ticks per second for every call; durations and times below are in ticks.
constexpr uint64_t frequency = 1000;

TEST(MessageLines, TheSignOfTheLineChoosesTopMiddleOrBottom) {
    // Only the sign matters: any negative line is index 0, zero is 1, any positive line is 2.
    EXPECT_EQ(message_lines_t::index_of(-5), 0);
    EXPECT_EQ(message_lines_t::index_of(0), 1);
    EXPECT_EQ(message_lines_t::index_of(3), 2);
}

TEST(MessageLines, ATextShowsUntilItsExpiry) {
    message_lines_t lines;
    // The expiry is now plus duration: 500 + 3000 = 3500.
    lines.show(1, 3 * frequency, nullptr, "Saved", 500, frequency);
    host::message_line_t bottom = lines.line(2);
    EXPECT_EQ(bottom.text, "Saved");
    EXPECT_TRUE(bottom.visible);
    EXPECT_EQ(bottom.expiry, 3500u);
    // expire() is true only when something changed since its previous call: first the new text,
    // then nothing, then at 3500 the line is hidden, emptied and its expiry zeroed.
    EXPECT_TRUE(lines.expire(3499)); // changed since the last tick
    EXPECT_FALSE(lines.expire(3499));
    EXPECT_TRUE(lines.line(2).visible);
    EXPECT_TRUE(lines.expire(3500));
    EXPECT_FALSE(lines.line(2).visible);
    EXPECT_EQ(lines.line(2).expiry, 0u);
    EXPECT_TRUE(lines.line(2).text.empty());
}

TEST(MessageLines, DurationZeroMeansAnHourAndNullClearsAtOnce) {
    message_lines_t lines;
    lines.show(0, 0, nullptr, "Game Paused.", 10, frequency);
    // Duration 0 gives an hour: 10 + 3600 x 1000.
    EXPECT_EQ(lines.line(1).expiry, 10 + 3600 * frequency);
    lines.expire(11);
    // A null text hides the line and zeroes its expiry at once, and the next expire() counts that
    // as a change.
    lines.show(0, 0, nullptr, nullptr, 12, frequency);
    EXPECT_FALSE(lines.line(1).visible);
    EXPECT_EQ(lines.line(1).expiry, 0u);
    EXPECT_TRUE(lines.expire(13));
    // Clearing an empty line changes nothing.
    lines.show(0, 0, nullptr, nullptr, 14, frequency);
    EXPECT_FALSE(lines.expire(15));
}

TEST(MessageLines, TheSameTextAgainOnlyExtendsTheExpiry) {
    message_lines_t lines;
    lines.show(-1, 100, nullptr, "Hello", 0, frequency);
    lines.expire(1);
    // The same text again moves the expiry to 50 + 100 = 150 without counting as a change; a
    // different text does count.
    lines.show(-1, 100, nullptr, "Hello", 50, frequency);
    EXPECT_EQ(lines.line(0).expiry, 150u);
    EXPECT_FALSE(lines.expire(51));
    lines.show(-1, 100, nullptr, "Goodbye", 60, frequency);
    EXPECT_TRUE(lines.expire(61));
}

TEST(MessageLines, IconsAreKeptWithTheText) {
    message_lines_t lines;
    host::icon_list_t icons{nullptr, nullptr};
    // The line keeps its own copy of the icon list; a null list leaves it empty.
    lines.show(1, 10, &icons, "two icons", 0, frequency);
    EXPECT_EQ(lines.line(2).icons.size(), 2u);
    lines.show(1, 10, nullptr, "none", 0, frequency);
    EXPECT_TRUE(lines.line(2).icons.empty());
}

// The first character is wrapped in *_ and _*. The hot key is that character in lower case, so a
// multi-byte UTF-8 first character is marked whole but gets key 0, and an empty label stays empty
// with key 0.
TEST(MessageBoxButtons, TheFirstLetterIsMarkedAndIsTheHotKey) {
    struct {
        const char* label;
        const char* marked;
        int key;
    } const cases[] = {
        {"Yes", "*_Y_*es", 'y'},
        {"No", "*_N_*o", 'n'},
        {"OK", "*_O_*K", 'o'},
        {"retry", "*_r_*etry", 'r'}, // already lower case: its own key
        {"1 player", "*_1_* player", '1'},
        {"\xC3\x9C" "bernehmen", "*_\xC3\x9C_*bernehmen", 0}, // a whole UTF-8 character; no key
        {"", "", 0},
    };
    for (const auto& c : cases) {
        host::message_box_button_t b = host::make_message_box_button(c.label);
        EXPECT_EQ(b.label, c.marked);
        EXPECT_EQ(b.hot_key, c.key) << c.label;
    }
}

TEST(MessageBoxQueue, ABoxWaitsForTheUiThread) {
    host::message_box_queue_t queue;
    int chosen = -1;
    // post stores up to three buttons and a completion. take moves both out for the UI thread, and
    // calling the completion delivers the chosen button index.
    queue.post("RESTART GAME?", "Really?", "Yes", "No", nullptr, [&](int button) { chosen = button; });
    EXPECT_TRUE(queue.pending());
    host::message_box_t box;
    host::message_box_queue_t::completion_t completion;
    ASSERT_TRUE(queue.take(box, completion));
    EXPECT_FALSE(queue.pending());
    EXPECT_EQ(box.title, "RESTART GAME?");
    EXPECT_EQ(box.text, "Really?");
    ASSERT_TRUE(box.buttons[0] && box.buttons[1]);
    EXPECT_FALSE(box.buttons[2]);
    EXPECT_EQ(box.buttons[0]->hot_key, 'y');
    EXPECT_EQ(box.buttons[1]->hot_key, 'n');
    completion(1);
    EXPECT_EQ(chosen, 1);
    // After the one box is taken the queue is empty, so take fails.
    EXPECT_FALSE(queue.take(box, completion));
}

TEST(MessageBoxQueue, BoxesPostedBeforeTheUiThreadTakesThemWaitInOrder) {
    host::message_box_queue_t queue;
    int first_chosen = -1;
    // A second post does not replace the first; both wait and are taken in posting order.
    queue.post("PATH LOCATION", "The location is:\n/x", nullptr, nullptr, nullptr,
               [&](int button) { first_chosen = button; });
    queue.post("WARNING", "Low memory", "OK", nullptr, nullptr, {});
    host::message_box_t box;
    host::message_box_queue_t::completion_t completion;
    // The first box and its completion are still there.
    ASSERT_TRUE(queue.take(box, completion));
    EXPECT_EQ(box.title, "PATH LOCATION");
    // A box posted with no labels has no buttons at all.
    for (const auto& b : box.buttons) EXPECT_FALSE(b);
    ASSERT_TRUE(completion);
    completion(0);
    EXPECT_EQ(first_chosen, 0);
    ASSERT_TRUE(queue.take(box, completion));
    EXPECT_EQ(box.title, "WARNING");
    EXPECT_TRUE(box.buttons[0]);
    EXPECT_FALSE(completion); // an empty completion stays empty
    EXPECT_FALSE(queue.take(box, completion));
}

TEST(MessageBoxQueue, AnAbsentMiddleLabelKeepsTheOthersInPlace) {
    host::message_box_queue_t queue;
    // Buttons keep their slots, so a null middle label leaves slot 1 empty and CD-ROM in slot 2,
    // with hot key 'c'.
    queue.post("T", "x", "Floppy", nullptr, "CD-ROM", {});
    host::message_box_t box;
    host::message_box_queue_t::completion_t completion;
    ASSERT_TRUE(queue.take(box, completion));
    ASSERT_TRUE(box.buttons[0] && box.buttons[2]);
    EXPECT_FALSE(box.buttons[1]);
    EXPECT_EQ(box.buttons[2]->hot_key, 'c');
}

// Console output into a temporary file.
class ConsoleTest : public testing::Test {
protected:
    // tmpfile gives an anonymous file that is removed when closed; contents() flushes, rewinds and
    // reads it whole.
    void SetUp() override { ASSERT_NE(file = std::tmpfile(), nullptr); }
    void TearDown() override { std::fclose(file); }
    std::string contents() {
        std::fflush(file);
        std::string text;
        std::rewind(file);
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
        return text;
    }
    std::FILE* file = nullptr;
};

TEST_F(ConsoleTest, TextIsWrittenAndCounted) {
    host::console_output_t out(file);
    EXPECT_TRUE(out.write(qel::string_t("hello\n")));
    EXPECT_TRUE(out.write("world\n", 6));
    EXPECT_EQ(out.total(), 12u);
    EXPECT_FALSE(out.capped());
    EXPECT_EQ(contents(), "hello\nworld\n");
}

TEST_F(ConsoleTest, TheWriteThatReachesTheCapIsTheLastAndSaysSo) {
    // With a cap of 10, the first write brings the total to 5 and the second to 12. That passes
    // the cap, so it is written whole and followed by one notice line. Every later write returns
    // false and adds nothing, and total() counts only the text, not the notice.
    host::console_output_t out(file, 10);
    EXPECT_TRUE(out.write("12345", 5));
    EXPECT_TRUE(out.write("67890ab", 7)); // reaches the cap: written whole, then the notice
    EXPECT_TRUE(out.capped());
    EXPECT_FALSE(out.write("lost\n", 5));
    EXPECT_FALSE(out.write("lost\n", 5));
    std::string text = contents();
    EXPECT_EQ(text.rfind("1234567890ab\n", 0), 0u);
    EXPECT_NE(text.find("nothing more will be printed"), std::string::npos);
    EXPECT_EQ(text.find("lost"), std::string::npos);
    // Exactly one notice line after the capped text.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_EQ(out.total(), 12u);
}

TEST_F(ConsoleTest, TheDefaultCapIsOneHundredMillionBytes) {
    EXPECT_EQ(host::console_output_t::default_cap, 100'000'000u);
}

// Several threads print at once: every line arrives whole, the count is
// exact, and the cap notice is printed once.
TEST_F(ConsoleTest, ThreadsPrintWholeLines) {
    constexpr int threads = 4, lines = 500;
    const std::string line = "0123456789abcdefghijklmnopqrstuvwxyz\n"; // 37 bytes
    // The cap is 100 bytes below the 4 x 500 x 37 = 74000 bytes the threads try to write, so it is
    // reached near the end.
    host::console_output_t out(file, uint64_t(threads) * lines * line.size() - 100);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (int i = 0; i < lines; ++i) out.write(line.data(), line.size());
        });
    for (std::thread& t : pool) t.join();
    EXPECT_TRUE(out.capped());
    std::string text = contents();
    // The notice follows a newline. Before it must come whole lines totalling exactly the counted
    // bytes, and a second search, past the first notice, must find none.
    size_t notice = text.find("\nConsole output has reached");
    ASSERT_NE(notice, std::string::npos);
    std::string body = text.substr(0, notice);
    EXPECT_EQ(body.size(), out.total());
    EXPECT_EQ(body.size() % line.size(), 0u);
    for (size_t at = 0; at < body.size(); at += line.size()) ASSERT_EQ(body.compare(at, line.size(), line), 0) << at;
    EXPECT_EQ(text.find("Console output has reached", notice + 2), std::string::npos);
}

TEST(TrimReport, BlanksAndLineEndsGoFromBothEnds) {
    // Spaces, tabs, carriage returns and newlines go from both ends only; inner blanks stay, and
    // input of nothing but blanks becomes empty.
    EXPECT_EQ(host::trim_report(" \t\r\nDisk full\n\n"), "Disk full");
    EXPECT_EQ(host::trim_report("a b"), "a b");
    EXPECT_EQ(host::trim_report("\n"), "");
}

} // namespace
